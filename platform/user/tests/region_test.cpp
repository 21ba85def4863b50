// The window system's visible regions are the engine's: exact banded
// rectangle lists for the shapes window stacking produces.
#include <gtest/gtest.h>
#include <kmx/region.h>

// Found by argument lookup: RECTL lives in the global namespace.
static bool operator==(const RECTL& a, const RECTL& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace kmx::user {
namespace {

using kmx::gdi::Region;

// One operation on two regions, each given as boxes for Make to unite. The expected rectangles are
// compared in order: bands from top to bottom, and left to right inside a band.
struct RegionCase {
  const char* name;
  std::vector<RECTL> a, b;
  char op;  // '|', '&', '-'
  std::vector<RECTL> expected;
};

Region Make(const std::vector<RECTL>& boxes) {
  Region r;
  // Starts from an empty region, so an empty list gives an empty region and a box without width,
  // such as {5, 5, 5, 10}, adds nothing.
  for (const RECTL& b : boxes) r = r.Union(Region(b));
  return r;
}

TEST(Region, OperationsGiveBandedRectangles) {
  const RegionCase cases[] = {
      {"disjoint union keeps both", {{0, 0, 10, 10}}, {{20, 0, 30, 10}}, '|', {{0, 0, 10, 10}, {20, 0, 30, 10}}},
      {"touching union merges", {{0, 0, 10, 10}}, {{10, 0, 20, 10}}, '|', {{0, 0, 20, 10}}},
      {"stacked equal spans merge", {{0, 0, 10, 5}}, {{0, 5, 10, 10}}, '|', {{0, 0, 10, 10}}},
      {"overlap union splits into bands",
       {{0, 0, 10, 10}},
       {{5, 5, 15, 15}},
       '|',
       {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
      {"intersection", {{0, 0, 10, 10}}, {{5, 5, 15, 15}}, '&', {{5, 5, 10, 10}}},
      {"hole punched in the middle",
       {{0, 0, 30, 30}},
       {{10, 10, 20, 20}},
       '-',
       {{0, 0, 30, 10}, {0, 10, 10, 20}, {20, 10, 30, 20}, {0, 20, 30, 30}}},
      {"subtract everything", {{0, 0, 10, 10}}, {{-5, -5, 20, 20}}, '-', {}},
      {"empty rectangle is nothing", {{5, 5, 5, 10}}, {}, '|', {}},
  };
  for (const RegionCase& c : cases) {
    const Region a = Make(c.a), b = Make(c.b);
    // An operator other than '|' and '&' subtracts b from a.
    const Region r = c.op == '|' ? a.Union(b) : c.op == '&' ? a.Intersect(b) : a.Subtract(b);
    EXPECT_EQ(r.Rects(), c.expected) << c.name;
  }
}

TEST(Region, OffsetAndContains) {
  // The box moves to columns 10 to 13 and rows 20 to 23. Right and bottom are exclusive, so (13,
  // 23) is the last point inside and x = 14 is out.
  const Region r = Region(RECTL{0, 0, 4, 4}).Offset(10, 20);
  EXPECT_TRUE(r.Contains(10, 20));
  EXPECT_TRUE(r.Contains(13, 23));
  EXPECT_FALSE(r.Contains(14, 23));
  EXPECT_EQ(r.Bounds(), (RECTL{10, 20, 14, 24}));
}

}  // namespace
}  // namespace kmx::user
