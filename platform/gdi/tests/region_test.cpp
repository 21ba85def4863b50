// Regions stay banded under every operation, and clip objects enumerate
// exactly their region in each direction, eight rectangles at a time.
#include <gtest/gtest.h>
#include <kmx/region.h>

#include <set>
#include <utility>

using kmx::gdi::ClipObject;
using kmx::gdi::EnumerateClip;
using kmx::gdi::Region;

namespace {

using Pixels = std::set<std::pair<LONG, LONG>>;

// Right and bottom edges are exclusive, and a pixel covered twice is stored once. Comparing two
// sets thus compares the area, however it is cut into rectangles.
Pixels PixelsOf(const std::vector<RECTL>& rects) {
  Pixels out;
  for (const RECTL& r : rects)
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x) out.insert({x, y});
  return out;
}

// Top to bottom, left to right, bands share top and bottom, rectangles in a
// band do not touch, neighbouring bands that touch differ.
void ExpectBanded(const std::vector<RECTL>& rects) {
  // Each rectangle is checked against its predecessor only, which is enough because the list is
  // sorted. An empty list passes.
  for (size_t i = 0; i < rects.size(); ++i) {
    const RECTL& r = rects[i];
    ASSERT_LT(r.left, r.right);
    ASSERT_LT(r.top, r.bottom);
    if (i == 0) continue;
    const RECTL& p = rects[i - 1];
    // An equal top means the same band. The bottoms must then agree, and a strict gap is required,
    // since touching pieces should have been merged.
    if (p.top == r.top) {
      EXPECT_EQ(p.bottom, r.bottom);
      EXPECT_LT(p.right, r.left) << "touching rectangles in one band";
    } else {
      // Equality is allowed here: one band may start exactly where the previous one ends.
      EXPECT_GE(r.top, p.bottom) << "bands overlap";
    }
  }
}

// The lists are raw input and need not be banded; the test builds the regions from them by union.
struct OpCase {
  const char* name;
  std::vector<RECTL> a, b;
};

const OpCase kOps[] = {
    {"disjoint", {{0, 0, 4, 4}}, {{10, 10, 12, 12}}},
    {"overlap", {{0, 0, 10, 10}}, {{5, 5, 15, 15}}},
    {"inside", {{0, 0, 20, 20}}, {{5, 5, 8, 8}}},
    {"touching side by side", {{0, 0, 5, 5}}, {{5, 0, 9, 5}}},
    {"touching above", {{0, 0, 5, 5}}, {{0, 5, 5, 9}}},
    {"cross", {{4, 0, 6, 10}}, {{0, 4, 10, 6}}},
    {"many", {{0, 0, 3, 3}, {5, 1, 9, 2}, {2, 6, 7, 9}}, {{1, 1, 6, 7}, {8, 0, 9, 9}}},
};

TEST(Region, OperationsMatchPixelSetsAndStayBanded) {
  for (const OpCase& c : kOps) {
    SCOPED_TRACE(c.name);
    Region a, b;
    // Added one rectangle at a time, so the intermediate unions are exercised as well.
    for (const RECTL& r : c.a) a = a.Union(Region(r));
    for (const RECTL& r : c.b) b = b.Union(Region(r));
    // Computed from the raw lists without Region, so the expected sets do not depend on the code
    // under test.
    Pixels pa = PixelsOf(c.a), pb = PixelsOf(c.b);
    Pixels uni = pa, inter, diff;
    uni.insert(pb.begin(), pb.end());
    // Each pixel of a goes to one of the two sets. In the "inside" case the 400 pixels of a split
    // into 9 shared and 391 left over.
    for (const auto& p : pa) (pb.count(p) ? inter : diff).insert(p);

    // The operations return new regions and leave a and b as they were, so the three results start
    // from the same operands.
    Region u = a.Union(b), i = a.Intersect(b), d = a.Subtract(b);
    EXPECT_EQ(PixelsOf(u.Rects()), uni);
    EXPECT_EQ(PixelsOf(i.Rects()), inter);
    EXPECT_EQ(PixelsOf(d.Rects()), diff);
    ExpectBanded(u.Rects());
    ExpectBanded(i.Rects());
    ExpectBanded(d.Rects());
    // The same set has one representation, whatever the order of building.
    EXPECT_TRUE(u == b.Union(a));
  }
}

TEST(Region, EmptyAndInvertedRectanglesAreEmpty) {
  EXPECT_TRUE(Region(RECTL{5, 5, 5, 9}).Empty());
  EXPECT_TRUE(Region(RECTL{5, 5, 2, 9}).Empty());
  EXPECT_TRUE(Region(RECTL{0, 9, 4, 3}).Empty());
  Region r(RECTL{0, 0, 4, 4});
  // The operand is also the subtrahend, so the operation must cope with both being the same
  // object.
  EXPECT_TRUE(r.Subtract(r).Empty());
  RECTL b = Region().Bounds();
  // The OR is 0 only if all four edges are 0.
  EXPECT_EQ(b.left | b.top | b.right | b.bottom, 0);
}

TEST(Region, CoalescesEqualBands) {
  // Two halves of one rectangle become one rectangle.
  Region r{RECTL{0, 0, 8, 4}, RECTL{0, 4, 8, 8}};
  // Stops here on a wrong count, because the next line indexes the first rectangle.
  ASSERT_EQ(r.Rects().size(), 1u);
  EXPECT_EQ(r.Rects()[0].bottom, 8);
}

// A ring: 25 rectangles around a hole plus a few notches, so enumeration
// takes several batches.
Region Ring() {
  // The ten notches split rows 2 to 5 into eleven rectangles. Each further notch reaches one row
  // deeper, so the bands below differ from each other and cannot coalesce.
  Region r(RECTL{0, 0, 100, 100});
  r = r.Subtract(Region(RECTL{10, 10, 90, 90}));
  // From k = 6 on, a notch reaches past row 10 into the hole, where there is nothing left to
  // remove.
  for (LONG k = 0; k < 10; ++k) r = r.Subtract(Region(RECTL{5 + 9 * k, 2, 8 + 9 * k, 5 + k}));
  return r;
}

struct DirectionCase {
  ULONG direction;
  // The expected order: down for tops that grow from band to band, right for left edges that grow
  // within a band.
  bool down, right;
};

TEST(ClipEnumeration, EachDirectionCoversTheRegionInItsOrder) {
  Region region = Ring();
  ClipObject clip(region);
  ASSERT_EQ(clip.get()->iDComplexity, DC_COMPLEX);
  // More than 16 rectangles need at least three batches of eight, so the order is also checked
  // across batch borders.
  ASSERT_GT(region.Rects().size(), 16u);
  const DirectionCase cases[] = {{CD_RIGHTDOWN, true, true},
                                 {CD_LEFTDOWN, true, false},
                                 {CD_RIGHTUP, false, true},
                                 {CD_LEFTUP, false, false},
                                 {CD_ANY, true, true}};
  for (const DirectionCase& c : cases) {
    SCOPED_TRACE(c.direction);
    std::vector<RECTL> got = EnumerateClip(clip, c.direction);
    EXPECT_EQ(PixelsOf(got), PixelsOf(region.Rects()));
    // Equal pixels alone would let a rectangle appear twice; the equal count rules that out.
    ASSERT_EQ(got.size(), region.Rects().size());
    for (size_t i = 1; i < got.size(); ++i) {
      const RECTL& p = got[i - 1];
      const RECTL& r = got[i];
      // Two neighbours with the same top belong to one band and are judged by their left edges,
      // others by their tops. CD_ANY is expected to follow the region's own order.
      if (p.top == r.top) {
        EXPECT_EQ(c.right, p.left < r.left);
      } else {
        EXPECT_EQ(c.down, p.top < r.top);
      }
    }
  }
}

TEST(ClipEnumeration, BatchesOfEightAlwaysWriteTheCount) {
  Region region = Ring();
  ClipObject clip(region);
  ULONG n = ULONG(region.Rects().size());
  // A limit equal to the count returns the count; one less returns 0xFFFFFFFF, and so does 0,
  // which asks for no counting. The last of these starts also sets up the loop below.
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, n), n);
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, n - 1), 0xFFFFFFFFu);
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0), 0xFFFFFFFFu);
  ENUMRECTS8 batch;
  ULONG total = 0;
  BOOL more;
  do {
    // Overwritten before each call, so a count that was not written fails the check against 8.
    batch.c = 0xDEAD;
    more = CLIPOBJ_bEnum(clip, sizeof batch, reinterpret_cast<ULONG*>(&batch));
    ASSERT_LE(batch.c, 8u);
    total += batch.c;
    // A batch that announces more must be full; a short one is allowed only at the end.
    if (more) {
      EXPECT_EQ(batch.c, 8u);
    }
  } while (more);
  EXPECT_EQ(total, n);
  // After the end the count is still written, as 0.
  batch.c = 0xDEAD;
  EXPECT_FALSE(CLIPOBJ_bEnum(clip, sizeof batch, reinterpret_cast<ULONG*>(&batch)));
  EXPECT_EQ(batch.c, 0u);
}

TEST(ClipEnumeration, ComplexityFollowsTheRegion) {
  struct Case {
    Region region;
    // An empty region counts as DC_RECT with zero bounds and no rectangles, not as a kind of its
    // own.
    BYTE complexity;
  } cases[] = {{Region(), DC_RECT},
               {Region(RECTL{1, 2, 3, 4}), DC_RECT},
               {Region{RECTL{0, 0, 2, 2}, RECTL{5, 5, 6, 6}}, DC_COMPLEX}};
  for (const Case& c : cases) {
    ClipObject clip(c.region);
    EXPECT_EQ(clip.get()->iDComplexity, c.complexity);
    RECTL b = c.region.Bounds();
    EXPECT_EQ(clip.get()->rclBounds.left, b.left);
    EXPECT_EQ(clip.get()->rclBounds.bottom, b.bottom);
    EXPECT_EQ(EnumerateClip(clip).size(), c.region.Rects().size());
  }
  ClipObject trivial = ClipObject::Trivial({0, 0, 640, 480});
  EXPECT_EQ(trivial.get()->iDComplexity, DC_TRIVIAL);
  // A new region gives a new uniqueness value.
  ClipObject c(Region(RECTL{0, 0, 1, 1}));
  // Drivers compare this value to decide whether clip data they cached still holds, so a region
  // change has to alter it.
  ULONG before = c.get()->iUniq;
  c.SetRegion(Region(RECTL{0, 0, 2, 2}));
  EXPECT_NE(c.get()->iUniq, before);
}

TEST(ClipEnumeration, BadCallsStopTheLoop) {
  ClipObject clip(Ring());
  // No room for one rectangle: zero rectangles and FALSE, never an endless loop.
  ULONG small[4] = {0xDEAD, 0, 0, 0};
  CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, CD_ANY, 0);
  EXPECT_FALSE(CLIPOBJ_bEnum(clip, sizeof small, small));
  EXPECT_EQ(small[0], 0u);
  // A clip object the engine did not make is not read.
  CLIPOBJ foreign = {};
  // Marked complex so that the object would be worth enumerating if its fields were believed.
  foreign.iDComplexity = DC_COMPLEX;
  ENUMRECTS8 batch;
  batch.c = 0xDEAD;
  EXPECT_EQ(CLIPOBJ_cEnumStart(&foreign, FALSE, CT_RECTANGLES, CD_ANY, 0), 0xFFFFFFFFu);
  EXPECT_FALSE(CLIPOBJ_bEnum(&foreign, sizeof batch, reinterpret_cast<ULONG*>(&batch)));
  EXPECT_EQ(batch.c, 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // An unknown direction enumerates nothing.
  EXPECT_EQ(CLIPOBJ_cEnumStart(clip, FALSE, CT_RECTANGLES, 9, 100), 0xFFFFFFFFu);
  EXPECT_FALSE(CLIPOBJ_bEnum(clip, sizeof batch, reinterpret_cast<ULONG*>(&batch)));
  EXPECT_EQ(batch.c, 0u);
}

}  // namespace
