// EngStrokePath: the cosmetic line rule of README.md and cosmetic styles.
#include <kmx/engine_private.h>

#include <set>
#include <utility>

#include "test_bitmaps.h"

using kmx::gdi::Brush;
using kmx::gdi::ClipObject;
using kmx::gdi::Path;
using kmx::gdi::Region;
using kmx::gdi::test::TestBitmap;

namespace {

using Pixels = std::set<std::pair<LONG, LONG>>;

// Collects the nonzero pixels as a set, so comparisons ignore drawing order. It shows neither the
// colour nor whether a pixel was written twice; tests that care about those compare Rows()
// instead.
Pixels Lit(const TestBitmap& b) {
  Pixels out;
  for (LONG y = 0; y < b.get()->sizlBitmap.cy; ++y)
    for (LONG x = 0; x < b.get()->sizlBitmap.cx; ++x)
      if (b.At(x, y)) out.insert({x, y});
  return out;
}

struct SegmentCase {
  const char* name;
  // The order of a and b matters, since ties are settled toward b. From (0, 0) to (4, 2) the line
  // is at y = 0.5 for x = 1 and takes row 1. Drawn from (4, 2) back to (0, 0), it is at the same
  // height there but takes row 0.
  POINTL a, b;
  Pixels expected;
};

// Both end points are covered; a half-way tie steps toward the end point.
const SegmentCase kSegments[] = {
    {"x-major down, ties go down", {0, 0}, {4, 2}, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
    {"x-major up, ties go up", {0, 2}, {4, 0}, {{0, 2}, {1, 1}, {2, 1}, {3, 0}, {4, 0}}},
    {"x-major reversed", {4, 2}, {0, 0}, {{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
    {"y-major", {0, 0}, {1, 3}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
    {"y-major tie goes right", {0, 0}, {1, 2}, {{0, 0}, {1, 1}, {1, 2}}},
    {"y-major tie goes left, leftwards", {1, 0}, {0, 2}, {{1, 0}, {0, 1}, {0, 2}}},
    {"diagonal", {0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
    {"anti-diagonal", {3, 0}, {0, 3}, {{3, 0}, {2, 1}, {1, 2}, {0, 3}}},
    {"horizontal", {0, 1}, {3, 1}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
    {"vertical upwards", {1, 3}, {1, 0}, {{1, 3}, {1, 2}, {1, 1}, {1, 0}}},
    {"one step", {2, 2}, {3, 2}, {{2, 2}, {3, 2}}},
    {"no length", {2, 1}, {2, 1}, {{2, 1}}},
};

// Shortens the call for tests that need no transform and no brush origin. A null la draws a solid
// line; otherwise the style state in la is updated by the call.
BOOL Stroke(SURFOBJ* pso, Path& path, CLIPOBJ* pco, BRUSHOBJ* pbo, LINEATTRS* la,
            MIX mix = R2_COPYPEN) {
  return EngStrokePath(pso, path, pco, nullptr, pbo, nullptr, la, mix);
}

TEST(CosmeticLines, SegmentsFollowTheRule) {
  Brush pen = Brush::Solid(1);
  for (const SegmentCase& c : kSegments) {
    SCOPED_TRACE(c.name);
    TestBitmap dst(6, 5, BMF_8BPP);
    Path path;
    path.AddPolyline({c.a, c.b});
    ASSERT_TRUE(Stroke(dst, path, nullptr, pen, nullptr));
    EXPECT_EQ(Lit(dst), c.expected);
  }
}

TEST(CosmeticLines, FixedPointIsTakenAtItsPixel) {
  // 28.4 points inside a pixel, negative ones included, land on that pixel.
  Brush pen = Brush::Solid(1);
  TestBitmap a(6, 5, BMF_8BPP), b(6, 5, BMF_8BPP);
  Path fine, whole;
  // Coordinates here are in sixteenths of a pixel and are rounded down, not to the nearest: 4 * 16
  // + 9 is pixel 4. The -1 is a sixteenth left of zero and belongs to pixel -1; cutting toward
  // zero would put it on pixel 0 and bend the last segment.
  fine.AddSubpath({{0 * 16 + 15, 0 * 16 + 7}, {4 * 16 + 9, 2 * 16 + 15}, {-1, 4 * 16 + 1}}, false);
  whole.AddPolyline({{0, 0}, {4, 2}, {-1, 4}});
  ASSERT_TRUE(Stroke(a, fine, nullptr, pen, nullptr));
  ASSERT_TRUE(Stroke(b, whole, nullptr, pen, nullptr));
  EXPECT_EQ(Lit(a), Lit(b));
}

TEST(CosmeticLines, SharedVerticesAreDrawnTwice) {
  // Every segment covers both its ends, so with xor the corners vanish, as
  // they do on the board.
  Brush pen = Brush::Solid(1);
  TestBitmap dst(6, 6, BMF_8BPP);
  Path path;
  // The closing flag adds the segment from (0, 4) back to (0, 0), so all four corners are shared
  // by two segments and cancel out under xor.
  path.AddPolyline({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, true);
  ASSERT_TRUE(Stroke(dst, path, nullptr, pen, nullptr, R2_XORPEN));
  EXPECT_EQ(dst.Rows(), (std::vector<std::string>{"011100", "100010", "100010", "100010",
                                                  "011100", "000000"}));
  // Split into records of two points, the same figure comes out.
  TestBitmap split(6, 6, BMF_8BPP);
  // The path now hands out its points two at a time. The renderer has to carry the last point of
  // one record over to the next, or the segments between records would be missing.
  path.SetRecordLimit(2);
  ASSERT_TRUE(Stroke(split, path, nullptr, pen, nullptr, R2_XORPEN));
  EXPECT_EQ(split.Rows(), dst.Rows());
}

TEST(CosmeticLines, ClipKeepsPixelsInPlace) {
  Brush pen = Brush::Solid(3);
  TestBitmap clipped(8, 4, BMF_8BPP), full(8, 4, BMF_8BPP);
  Path path;
  path.AddPolyline({{0, 0}, {8, 3}});
  Region region{RECTL{0, 0, 3, 4}, RECTL{5, 0, 8, 4}};
  ClipObject clip(region);
  ASSERT_TRUE(Stroke(clipped, path, clip, pen, nullptr));
  ASSERT_TRUE(Stroke(full, path, nullptr, pen, nullptr));
  Pixels expected;
  // The expected pixels come from the unclipped line, so the clipped one must keep the same steps.
  // Starting the line afresh at the edge of a clip rectangle could shift pixels to another row.
  for (const auto& p : Lit(full))
    if (region.Contains(p.first, p.second)) expected.insert(p);
  EXPECT_EQ(Lit(clipped), expected);
  // Makes sure the clip really removed something; otherwise the comparison above would prove
  // little.
  EXPECT_LT(expected.size(), Lit(full).size());
}

TEST(CosmeticLines, HugeCoordinatesOnlyWalkTheBitmap) {
  // 260,000,000 pixels long, one row down: half-way at x = 2, which steps
  // toward the end.
  Brush pen = Brush::Solid(1);
  TestBitmap dst(4, 8, BMF_8BPP);
  Path path;
  // The middle is at -129999998 + 130000000 = 2, where the line is exactly between rows 5 and 6.
  // The row depends on exact arithmetic over the full length, though only four pixels lie in the
  // bitmap.
  path.AddPolyline({{-129999998, 5}, {130000002, 6}});
  ASSERT_TRUE(Stroke(dst, path, nullptr, pen, nullptr));
  EXPECT_EQ(Lit(dst), (Pixels{{0, 5}, {1, 5}, {2, 6}, {3, 6}}));
  // The same line upwards, drawn from its other end.
  TestBitmap back(4, 8, BMF_8BPP);
  Path reversed;
  reversed.AddPolyline({{130000002, 6}, {-129999998, 5}});
  // From the other end the tie at x = 2 steps toward row 5 instead, so this pixel is the one that
  // differs from the forward line.
  ASSERT_TRUE(Stroke(back, reversed, nullptr, pen, nullptr));
  EXPECT_EQ(Lit(back), (Pixels{{0, 5}, {1, 5}, {2, 5}, {3, 6}}));
}

TEST(CosmeticLines, EveryFormatAndMix) {
  // A pen of all ones (24 of them at 32 bpp: 0xFFFFFFFF means "not solid"),
  // xor over a filled bitmap of each format.
  for (ULONG format : {BMF_1BPP, BMF_4BPP, BMF_8BPP, BMF_16BPP, BMF_24BPP, BMF_32BPP}) {
    // The last argument alternates the row order: the 4, 16 and 32 bpp bitmaps are top-down and
    // the others bottom-up.
    TestBitmap dst(9, 2, format, format % 2 == 0);
    ULONG ones = dst.Bpp() >= 24 ? 0xFFFFFFu : (1u << dst.Bpp()) - 1;
    // Xor with all ones flips each bit, so 0x5A must turn into 0xA5 along the line. Pixels 0 and 8
    // lie just beyond its ends and must keep the fill, which in the formats below 8 bpp also tests
    // writes to part of a byte.
    dst.Fill(ones & 0x5A5A5A5A);
    Brush pen = Brush::Solid(ones);
    Path path;
    path.AddPolyline({{1, 1}, {7, 1}});
    ASSERT_TRUE(Stroke(dst, path, nullptr, pen, nullptr, R2_XORPEN));
    EXPECT_EQ(dst.At(0, 1), ones & 0x5A5A5A5A) << format;
    EXPECT_EQ(dst.At(1, 1), ones & 0xA5A5A5A5) << format;
    EXPECT_EQ(dst.At(7, 1), ones & 0xA5A5A5A5) << format;
    EXPECT_EQ(dst.At(8, 1), ones & 0x5A5A5A5A) << format;
  }
  // R2_NOT reads no pen at all.
  TestBitmap dst(4, 1, BMF_8BPP);
  Path path;
  path.AddPolyline({{0, 0}, {2, 0}});
  ASSERT_TRUE(Stroke(dst, path, nullptr, nullptr, nullptr, R2_NOT));
  EXPECT_EQ(dst.At(1, 0), 0xFFu);
}

// ---- Styles ----------------------------------------------------------------
std::string StyledRow(Path& path, LINEATTRS& la, LONG width) {
  Brush pen = Brush::Solid(1);
  TestBitmap dst(width, 1, BMF_8BPP);
  EXPECT_TRUE(Stroke(dst, path, nullptr, pen, &la));
  return dst.Rows()[0];
}

struct StyleCase {
  const char* name;
  // Lengths alternate between on and off, in units of three pixels: {2, 1} means six on and three
  // off. LA_ALTERNATE uses no array and counts single pixels instead.
  std::vector<LONG> style;
  FLONG fl;
  // The high word counts whole units and the low word the pixels into the current unit. 0x00010002
  // is 1 * 3 + 2 = 5 pixels in, which for {1, 1} is the last pixel of the gap.
  ULONG state;
  const char* row;      // a horizontal line over the whole row
  // The position wraps after two runs of the array, because with an odd number of entries on and
  // off trade places in the second run. {2, 1, 1} is 4 units, so it returns to 0 after 8 units or
  // 24 pixels.
  ULONG stateAfter;
};

const StyleCase kStyles[] = {
    {"{1,1}", {1, 1}, 0, 0, "111000111000", 0},
    {"{1,1} start gap", {1, 1}, LA_STARTGAP, 0, "000111000111", 0},
    {"{2,1,1} swaps on the second round", {2, 1, 1}, 0, 0, "111111000111000000111000", 0},
    {"{1,1} from 1 unit 2 pixels", {1, 1}, 0, 0x00010002, "011100011100", 0x00010002},
    {"{1,1} stops half-way", {1, 1}, 0, 0, "1110", 0x00010001},
    {"alternate", {}, LA_ALTERNATE, 0, "10101", 0x00010000},
    {"alternate start gap", {}, LA_ALTERNATE | LA_STARTGAP, 0, "01010", 0x00010000},
    {"alternate from odd", {}, LA_ALTERNATE, 0x00010000, "0101", 0x00010000},
};

TEST(CosmeticStyles, PatternsAndStateWriteBack) {
  for (const StyleCase& c : kStyles) {
    SCOPED_TRACE(c.name);
    std::vector<FLOAT_LONG> style;
    for (LONG v : c.style) style.push_back(FLOAT_LONG{.l = v});
    LINEATTRS la = {};
    la.fl = c.fl;
    la.cstyle = ULONG(style.size());
    la.pstyle = style.empty() ? nullptr : style.data();
    la.elStyleState.l = LONG(c.state);
    LONG n = LONG(std::string(c.row).size());
    Path path;
    // The end point is drawn too, so n pixels end at n - 1. The last argument keeps the path from
    // resetting the style, which would throw away the starting state of the case.
    path.AddPolyline({{0, 0}, {n - 1, 0}}, false, false);
    EXPECT_EQ(StyledRow(path, la, n), c.row);
    EXPECT_EQ(ULONG(la.elStyleState.l), c.stateAfter);
  }
}

TEST(CosmeticStyles, StateCarriesAcrossCallsAndSegments) {
  std::vector<FLOAT_LONG> style = {{.l = 2}, {.l = 1}};  // 6 on, 3 off
  LINEATTRS la = {};
  la.cstyle = 2;
  la.pstyle = style.data();
  Brush pen = Brush::Solid(1);
  // Three calls of 5 pixels each, state carried by the line attributes.
  TestBitmap pieces(15, 1, BMF_8BPP);
  for (LONG start = 0; start < 15; start += 5) {
    Path path;
    // Only the first piece resets the style. The second starts at position 5, the last on pixel,
    // and the third at position 10, the second pixel of the next on run.
    path.AddPolyline({{start, 0}, {start + 4, 0}}, false, /*resetStyle=*/start == 0);
    ASSERT_TRUE(Stroke(pieces, path, nullptr, pen, &la));
  }
  EXPECT_EQ(pieces.Rows()[0], "111111000111111");
  // Three subpaths of one path, not resetting the style, give the same.
  la.elStyleState.l = 0;
  TestBitmap whole(15, 1, BMF_8BPP);
  Path path;
  path.AddPolyline({{0, 0}, {2, 0}})
      .AddPolyline({{3, 0}, {7, 0}}, false, false)
      .AddPolyline({{8, 0}, {14, 0}}, false, false);
  ASSERT_TRUE(Stroke(whole, path, nullptr, pen, &la));
  EXPECT_EQ(whole.Rows()[0], pieces.Rows()[0]);
  // 15 pixels into a period of 18: 5 units.
  EXPECT_EQ(ULONG(la.elStyleState.l), 0x00050000u);
  // A new subpath with PD_RESETSTYLE starts the pattern again.
  TestBitmap reset(12, 2, BMF_8BPP);
  Path two;
  // Both subpaths reset the style by default. The first leaves off after 5 pixels, yet the second
  // must begin with a full run of six.
  two.AddPolyline({{0, 0}, {4, 0}}).AddPolyline({{0, 1}, {11, 1}});
  ASSERT_TRUE(Stroke(reset, two, nullptr, pen, &la));
  EXPECT_EQ(reset.Rows()[1], "111111000111");
}

TEST(CosmeticStyles, SharedVertexTakesTwoPositions) {
  // {1, 1}: 3 on, 3 off. The corner (2, 0) ends the first segment at
  // position 2 and starts the second at 3, so the second segment's on
  // pixels begin at its fourth, (2, 3).
  std::vector<FLOAT_LONG> style = {{.l = 1}, {.l = 1}};
  LINEATTRS la = {};
  la.cstyle = 2;
  la.pstyle = style.data();
  Brush pen = Brush::Solid(1);
  TestBitmap dst(4, 5, BMF_8BPP);
  Path path;
  path.AddPolyline({{0, 0}, {2, 0}, {2, 4}});
  ASSERT_TRUE(Stroke(dst, path, nullptr, pen, &la));
  // The corner falls in the gap when the second segment starts, but it stays lit from the first: a
  // gap leaves pixels alone and does not clear them.
  EXPECT_EQ(dst.Rows(), (std::vector<std::string>{"1110", "0000", "0000", "0010", "0010"}));
  // Two runs of {1, 1} make 12 pixels, so position 8 has not wrapped yet and stays at 2 units and
  // 2 pixels.
  EXPECT_EQ(ULONG(la.elStyleState.l), 0x00020002u);  // 8 pixels: 2 units and 2
}

TEST(CosmeticStyles, ClippedPixelsStillCountAlongTheStyle) {
  std::vector<FLOAT_LONG> style = {{.l = 1}, {.l = 1}};
  LINEATTRS la = {};
  la.cstyle = 2;
  la.pstyle = style.data();
  Brush pen = Brush::Solid(1);
  TestBitmap dst(12, 1, BMF_8BPP);
  ClipObject clip(Region{RECTL{0, 0, 4, 1}, RECTL{7, 0, 12, 1}});
  Path path;
  path.AddPolyline({{0, 0}, {11, 0}});
  ASSERT_TRUE(Stroke(dst, path, clip, pen, &la));
  // Pixels 4 to 6 are clipped but still use up their positions, so x = 7 is at position 7, inside
  // the second on run. If only drawn pixels counted, it would be at position 4 and stay dark.
  EXPECT_EQ(dst.Rows()[0], "111000011000");
}

TEST(CosmeticStyles, BadStylesFail) {
  Brush pen = Brush::Solid(1);
  TestBitmap dst(4, 1, BMF_8BPP);
  Path path;
  path.AddPolyline({{0, 0}, {3, 0}});
  // The first style has no length at all, so no position could be found in it. The second adds up
  // to a positive length, so checking the sum is not enough and the negative entry itself must be
  // refused.
  for (std::vector<FLOAT_LONG> style : {std::vector<FLOAT_LONG>{{.l = 0}, {.l = 0}},
                                        std::vector<FLOAT_LONG>{{.l = 2}, {.l = -1}}}) {
    LINEATTRS la = {};
    la.cstyle = ULONG(style.size());
    la.pstyle = style.data();
    SetLastError(0);
    EXPECT_FALSE(Stroke(dst, path, nullptr, pen, &la));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // The refused calls must not have drawn any part of the line first.
  EXPECT_EQ(dst.Rows()[0], "0000");
  EXPECT_FALSE(EngStrokePath(dst, nullptr, nullptr, nullptr, pen, nullptr, nullptr, R2_COPYPEN));
  // A PATHOBJ that was not made by Path has no points the engine could read, so it is refused like
  // a missing path.
  PATHOBJ foreign = {};
  EXPECT_FALSE(EngStrokePath(dst, &foreign, nullptr, nullptr, pen, nullptr, nullptr, R2_COPYPEN));
  EXPECT_FALSE(Stroke(dst, path, nullptr, nullptr, nullptr, R2_COPYPEN));  // pen needed
  EXPECT_FALSE(Stroke(dst, path, nullptr, pen, nullptr, 0));
}

}  // namespace
