// The reference renderer's block transfers against hand-computed pixels.
#include <kmx/engine_private.h>

#include "test_bitmaps.h"

using kmx::gdi::Brush;
using kmx::gdi::ClipObject;
using kmx::gdi::Region;
using kmx::gdi::Xlate;
using kmx::gdi::test::TestBitmap;

namespace {

// Every rop3 is a truth table over P, S, D; on 8-bit pixels each bit of the
// result follows it. P = 0xF0, S = 0xCC, D = 0xAA makes the result the rop3
// code itself.
struct RopCase {
  const char* name;
  // The low byte is the rop3 used where the mask is 1 and the high byte the one used where it is
  // 0. In this table both bytes are equal, so the result does not depend on a mask and the test
  // can pass none.
  ROP4 rop4;
  BYTE expected;
};

// Two rows worked through: 0xA8 is D and (P or S), so 0xF0 | 0xCC = 0xFC and 0xFC & 0xAA = 0xA8.
// 0xB8 is P xor (S and (D xor P)), so 0xAA ^ 0xF0 = 0x5A, 0x5A & 0xCC = 0x48 and 0x48 ^ 0xF0 =
// 0xB8. A new row must keep expected equal to either byte of its rop4.
const RopCase kRops[] = {
    {"BLACKNESS", 0x0000, 0x00},  {"NOTSRCERASE", 0x1111, 0x11}, {"NOTSRCCOPY", 0x3333, 0x33},
    {"SRCERASE", 0x4444, 0x44},   {"DSTINVERT", 0x5555, 0x55},   {"PATINVERT", 0x5A5A, 0x5A},
    {"SRCINVERT", 0x6666, 0x66},  {"SRCAND", 0x8888, 0x88},      {"NOP", 0xAAAA, 0xAA},
    {"MERGEPAINT", 0xBBBB, 0xBB}, {"MERGECOPY", 0xC0C0, 0xC0},   {"SRCCOPY", 0xCCCC, 0xCC},
    {"SRCPAINT", 0xEEEE, 0xEE},   {"PATCOPY", 0xF0F0, 0xF0},     {"PATPAINT", 0xFBFB, 0xFB},
    {"WHITENESS", 0xFFFF, 0xFF},  {"DPSoa (odd one)", 0xA8A8, 0xA8}, {"PSDPxax", 0xB8B8, 0xB8},
};

TEST(EngBitBlt, EveryRop3RowOnEightBitPixels) {
  TestBitmap src(4, 3, BMF_8BPP), dst(4, 3, BMF_8BPP);
  Brush pattern = Brush::Solid(0xF0);
  src.Fill(0xCC);
  for (const RopCase& c : kRops) {
    SCOPED_TRACE(c.name);
    // Refilled for each code, because most of these rops read the destination and the last result
    // would otherwise stand in for D.
    dst.Fill(0xAA);
    // Right and bottom are exclusive, so this covers only (1, 1) and (2, 1). In a 4x3 bitmap that
    // leaves a margin of one pixel on all four sides for the checks below.
    RECTL r = {1, 1, 3, 2};
    POINTL from = {0, 0};
    ASSERT_TRUE(EngBitBlt(dst, src, nullptr, nullptr, nullptr, &r, &from, nullptr, pattern,
                          nullptr, c.rop4));
    EXPECT_EQ(dst.At(1, 1), c.expected);
    EXPECT_EQ(dst.At(2, 1), c.expected);
    // Outside the rectangle nothing changes.
    EXPECT_EQ(dst.At(0, 1), 0xAAu);
    EXPECT_EQ(dst.At(3, 1), 0xAAu);
    EXPECT_EQ(dst.At(1, 0), 0xAAu);
    EXPECT_EQ(dst.At(1, 2), 0xAAu);
  }
}

// The low byte of the rop4 belongs to mask pixels that are 1. For 0x5AF0 over P = 0xF0 and D =
// 0xAA that gives 0xF0 where the mask is 1 and 0xF0 ^ 0xAA = 0x5A where it is 0. The third case
// swaps the bytes of the first, so mixing up the two halves cannot pass.
TEST(EngBitBlt, MaskChoosesForegroundWhereOne) {
  // rop4 0xAACC: source copy where the mask is 1, destination kept where 0.
  // 0x5AF0 pattern where 1, pattern xor destination where 0.
  struct Case {
    ROP4 rop4;
    ULONG where1, where0;
  } cases[] = {{0xAACC, 0xCC, 0xAA}, {0x5AF0, 0xF0, 0x5A}, {0xCCAA, 0xAA, 0xCC}};
  TestBitmap src(8, 1, BMF_8BPP), dst(8, 1, BMF_8BPP), mask(16, 1, BMF_1BPP);
  src.Fill(0xCC);
  // Mask bits 10110010 from x = 2 on.
  const char* bits = "0010110010000000";
  mask.Paint([&](LONG x, LONG) { return ULONG(bits[x] - '0'); });
  Brush pattern = Brush::Solid(0xF0);
  for (const Case& c : cases) {
    dst.Fill(0xAA);
    RECTL r = {0, 0, 8, 1};
    // maskAt is the mask pixel that lies over the top left corner of the target rectangle. The
    // eight target pixels read mask bits 2 to 9, so the run starts inside one byte of the mask and
    // ends in the next.
    POINTL from = {0, 0}, maskAt = {2, 0};
    ASSERT_TRUE(EngBitBlt(dst, src, mask, nullptr, nullptr, &r, &from, &maskAt, pattern, nullptr,
                          c.rop4));
    for (LONG x = 0; x < 8; ++x)
      EXPECT_EQ(dst.At(x, 0), bits[x + 2] == '1' ? c.where1 : c.where0) << "x=" << x;
  }
}

// A target pixel takes the pattern pixel at its distance from the origin, modulo the pattern size,
// and this must also hold left of and above the origin. With origin (1, 0), x = 0 is at distance
// -1, which wraps to column 1 and gives 2, so row 0 reads 21212.
TEST(EngBitBlt, PatternBrushFollowsItsOrigin) {
  // A 2x2 pattern 1 2 / 3 4 tiled from origin (1, 0).
  TestBitmap pat(2, 2, BMF_8BPP), dst(5, 2, BMF_8BPP);
  pat.Paint([](LONG x, LONG y) { return ULONG(1 + x + 2 * y); });
  Brush brush = Brush::Pattern(pat, nullptr, dst);
  ASSERT_NE(brush.get(), nullptr);
  EXPECT_EQ(brush.get()->iSolidColor, BRUSHOBJ_NOT_SOLID);
  RECTL r = {0, 0, 5, 2};
  POINTL origin = {1, 0};
  // 0xF0F0 reads only the pattern, so the call needs neither a source bitmap nor a source point.
  ASSERT_TRUE(EngBitBlt(dst, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush,
                        &origin, 0xF0F0));
  EXPECT_EQ(dst.Rows(), (std::vector<std::string>{"21212", "43434"}));
  // A table translation on the pattern: 1 2 3 4 -> 5 6 7 8.
  Xlate table = Xlate::Table({0, 5, 6, 7, 8});
  Brush mapped = Brush::Pattern(pat, table, dst);
  // With the origin one row down, y = 0 is at distance -1 and wraps to pattern row 1, whose 3 4
  // becomes 7 8. The bitmap is not refilled because a pattern copy overwrites all of it.
  origin = {0, 1};
  ASSERT_TRUE(EngBitBlt(dst, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, mapped,
                        &origin, 0xF0F0));
  EXPECT_EQ(dst.Rows(), (std::vector<std::string>{"78787", "56565"}));
}

TEST(EngBitBlt, BrushMaskStandsInForAMissingMask) {
  // A 2x1 pattern 5 6 with mask 1 0: rop4 0xAAF0 paints where the brush mask
  // is 1 and keeps the destination elsewhere, tiled from the brush origin.
  TestBitmap pat(2, 1, BMF_8BPP), mask(2, 1, BMF_1BPP), dst(5, 1, BMF_8BPP);
  pat.Set(0, 0, 5);
  pat.Set(1, 0, 6);
  // Only pixel 0 is set; the expected row counts on pixel 1 of the new mask reading 0. The
  // pattern's 6 lies under that 0 and so must not appear in the result.
  mask.Set(0, 0, 1);
  Brush brush = Brush::Pattern(pat, nullptr, dst, 0, mask);
  ASSERT_NE(brush.get(), nullptr);
  dst.Fill(9);
  RECTL r = {0, 0, 5, 1};
  POINTL origin = {1, 0};
  // No mask is passed although the two halves of the rop4 differ, so the brush has to supply it.
  // From origin (1, 0), x = 0 falls on mask column 1 and keeps 9, while x = 1 falls on column 0
  // and takes 5.
  ASSERT_TRUE(EngBitBlt(dst, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush,
                        &origin, 0xAAF0));
  EXPECT_EQ(dst.Rows()[0], "95959");
  // A mask that is not 1 bpp makes no brush.
  EXPECT_EQ(Brush::Pattern(pat, nullptr, dst, 0, pat).get(), nullptr);
}

// The result must be as if the source had been read completely before the first write. The two
// copies shift in opposite directions, so no single fixed pixel order passes both.
TEST(EngBitBlt, OverlappingCopyWithinOneBitmap) {
  TestBitmap b(6, 1, BMF_8BPP);
  b.Paint([](LONG x, LONG) { return ULONG(x + 1); });
  RECTL r = {2, 0, 6, 1};
  POINTL from = {0, 0};
  // Moves 1 2 3 4 two pixels right. Going left to right would read pixels already overwritten and
  // leave 121212.
  ASSERT_TRUE(EngCopyBits(b, b, nullptr, nullptr, &r, &from));
  EXPECT_EQ(b.Rows()[0], "121234");
  r = {0, 0, 4, 1};
  from = {2, 0};
  // Moves the last four pixels two to the left. Here going right to left would be the wrong order
  // and leave 343434.
  ASSERT_TRUE(EngCopyBits(b, b, nullptr, nullptr, &r, &from));
  EXPECT_EQ(b.Rows()[0], "123434");
}

TEST(EngBitBlt, ComplexClipDrawsOnlyInsideTheRegion) {
  TestBitmap dst(6, 4, BMF_8BPP);
  // Three rectangles with gaps between them, two of them reaching past the blit rectangle below.
  // Column 0 and column 5 are in the region but not in r, so the blit must leave them at 0.
  Region region{RECTL{0, 0, 2, 2}, RECTL{3, 1, 6, 3}, RECTL{1, 3, 2, 4}};
  ClipObject clip(region);
  Brush brush = Brush::Solid(7);
  RECTL r = {1, 0, 5, 4};
  ASSERT_TRUE(EngBitBlt(dst, nullptr, nullptr, clip, nullptr, &r, nullptr, nullptr, brush, nullptr,
                        0xF0F0));
  EXPECT_EQ(dst.Rows(), (std::vector<std::string>{"070000", "070770", "000770", "070000"}));
  // EngPaint fills the clip region's bounds, limited to the region.
  dst.Fill(1);
  // There is no rectangle argument, so this time columns 0 and 5 are painted as well. Inside the
  // region 7 xor 1 gives 6, and outside it the 1 stays.
  ASSERT_TRUE(EngPaint(dst, clip, brush, nullptr, R2_XORPEN));
  EXPECT_EQ(dst.Rows(), (std::vector<std::string>{"661111", "661666", "111666", "161111"}));
}

// The R2 codes run from 1 to 16 in truth table order, so with this pen and destination the
// expected value is the code less one: R2_XORPEN is 7 and gives 0x6.
TEST(EngPaint, MixesOverPenAndDestination) {
  // Pen 0b1100, destination 0b1010: the mix's truth table in the low bits.
  struct Case {
    ULONG mix, expected;
  } cases[] = {{R2_BLACK, 0x0}, {R2_NOTMERGEPEN, 0x1}, {R2_MASKNOTPEN, 0x2}, {R2_NOTCOPYPEN, 0x3},
               {R2_MASKPENNOT, 0x4}, {R2_NOT, 0x5}, {R2_XORPEN, 0x6}, {R2_NOTMASKPEN, 0x7},
               {R2_MASKPEN, 0x8}, {R2_NOTXORPEN, 0x9}, {R2_NOP, 0xA}, {R2_MERGENOTPEN, 0xB},
               {R2_COPYPEN, 0xC}, {R2_MERGEPENNOT, 0xD}, {R2_MERGEPEN, 0xE}, {R2_WHITE, 0xF}};
  TestBitmap dst(3, 1, BMF_4BPP);
  // The clip is a single pixel. At 4 bpp pixel 0 shares a byte with it, so a renderer that wrote
  // whole bytes would damage that neighbour.
  ClipObject clip(Region(RECTL{1, 0, 2, 1}));
  Brush pen = Brush::Solid(0xC);
  for (const Case& c : cases) {
    dst.Fill(0xA);
    // The second byte holds the mix for mask pixels that are 0. The solid pen brings no mask, so
    // R2_NOP there must have no effect and the low byte alone decides.
    ASSERT_TRUE(EngPaint(dst, clip, pen, nullptr, c.mix | (R2_NOP << 8)));
    EXPECT_EQ(dst.At(1, 0), c.expected) << "mix " << c.mix;
    EXPECT_EQ(dst.At(0, 0), 0xAu);
    EXPECT_EQ(dst.At(2, 0), 0xAu);
  }
}

// One picture drawn through EngCopyBits into every format, with the
// translation each pair needs.
TEST(EngCopyBits, EveryFormatAndTranslation) {
  struct Case {
    const char* name;
    ULONG srcFormat, dstFormat;
    ULONG srcValue, expected;
    int xlate;  // 0 none, 1 table, 2 to mono, 3 red/blue swap
  } cases[] = {
      {"1 to 8 by table", BMF_1BPP, BMF_8BPP, 1, 0x42, 1},
      {"4 to 32 by table", BMF_4BPP, BMF_32BPP, 9, 0x00ABCDEF, 1},
      {"8 to 16 by table", BMF_8BPP, BMF_16BPP, 200, 0xF800, 1},
      {"1 to 1 plain", BMF_1BPP, BMF_1BPP, 1, 1, 0},
      {"4 to 4 plain", BMF_4BPP, BMF_4BPP, 0xB, 0xB, 0},
      {"8 to 4 by table", BMF_8BPP, BMF_4BPP, 1, 0x2, 1},
      {"8 to 8 plain", BMF_8BPP, BMF_8BPP, 0x5C, 0x5C, 0},
      {"16 to 16 plain", BMF_16BPP, BMF_16BPP, 0x1234, 0x1234, 0},
      {"24 to 24 plain", BMF_24BPP, BMF_24BPP, 0x123456, 0x123456, 0},
      {"32 to 32 plain", BMF_32BPP, BMF_32BPP, 0x89ABCDEF, 0x89ABCDEF, 0},
      {"32 to 24 plain", BMF_32BPP, BMF_24BPP, 0x00ABCDEF, 0xABCDEF, 0},
      {"32 to 1, background", BMF_32BPP, BMF_1BPP, 0x00FF00FF, 1, 2},
      {"32 to 1, other", BMF_32BPP, BMF_1BPP, 0x00FF00FE, 0, 2},
      {"24 to 1, background", BMF_24BPP, BMF_1BPP, 0x00FF00FF, 1, 2},
      {"32 to 32 swapped", BMF_32BPP, BMF_32BPP, 0x00112233, 0x00332211, 3},
      {"24 to 32 swapped", BMF_24BPP, BMF_32BPP, 0x00A0B0C0, 0x00C0B0A0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The false makes the source bottom-up, so the row order is exercised along with the formats.
    // The two bitmaps also differ in size, which keeps a mix-up of their strides from going
    // unnoticed.
    TestBitmap src(5, 3, c.srcFormat, false), dst(7, 4, c.dstFormat);
    src.Fill(0);
    src.Set(2, 1, c.srcValue);
    std::vector<ULONG> table(256, 0);
    // Entry 1 serves both the 8-bit and the 4-bit target. 0x42 does not fit in four bits, so the
    // 4-bit case gets a value that does.
    table[1] = c.dstFormat == BMF_4BPP ? 0x2 : 0x42;
    table[9] = 0x00ABCDEF;
    table[200] = 0xF800;
    Xlate x = c.xlate == 1   ? Xlate::Table(table)
              : c.xlate == 2 ? Xlate::ToMono(0x00FF00FF)
              : c.xlate == 3 ? Xlate::SwapRedBlue()
                             : Xlate::Trivial();
    // The cases without translation pass a null pointer rather than a trivial object, so the copy
    // has to accept a missing XLATEOBJ.
    XLATEOBJ* pxlo = c.xlate == 0 ? nullptr : x.get();
    dst.Fill(0x77);
    // Read back instead of compared with 0x77, since a 1-bit or 4-bit pixel cannot hold that
    // value.
    ULONG kept = dst.At(2, 2);
    // Target (3, 1) maps to source (1, 0), so a target pixel reads the source at x - 2, y - 1. The
    // one marked source pixel (2, 1) therefore lands on (4, 2).
    RECTL r = {3, 1, 6, 4};
    POINTL from = {1, 0};
    ASSERT_TRUE(EngCopyBits(dst, src, nullptr, pxlo, &r, &from));
    EXPECT_EQ(dst.At(4, 2), c.expected);
    // This pixel comes from a source pixel of 0, so it must hold the translation of 0 cut to the
    // target's depth. The shift is done on a 64-bit value because at 32 bpp shifting a 32-bit one
    // by its full width is undefined.
    EXPECT_EQ(dst.At(3, 1), XLATEOBJ_iXlate(pxlo, 0) & ((1ull << dst.Bpp()) - 1));
    EXPECT_EQ(dst.At(2, 2), kept);  // left of the rectangle
    EXPECT_EQ(dst.At(6, 2), kept);  // right of it
  }
}

TEST(EngCopyBits, PaletteTranslations) {
  ULONG gray[4] = {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};
  HPALETTE indexed = EngCreatePalette(PAL_INDEXED, 4, gray, 0, 0, 0);
  // A bit-field palette has no entries, only the red, green and blue masks. Red is the low byte
  // here but the high bits in the 565 palette, so going between them moves the channels as well as
  // changing their width.
  HPALETTE rgb32 = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xFF, 0xFF00, 0xFF0000);
  HPALETTE rgb565 = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xF800, 0x07E0, 0x001F);
  ASSERT_TRUE(indexed && rgb32 && rgb565);
  Xlate toTrue = Xlate::FromPalettes(indexed, rgb32);
  EXPECT_EQ(toTrue.get()->flXlate & XO_TABLE, XO_TABLE);
  EXPECT_EQ(toTrue.get()->cEntries, 4u);
  EXPECT_EQ(XLATEOBJ_iXlate(toTrue, 2), 0xAAAAAAu);
  // 565 from a red 0x00FF0000 pixel in the bit-field layout (blue high).
  Xlate to565 = Xlate::FromPalettes(rgb32, rgb565);
  EXPECT_EQ(XLATEOBJ_iXlate(to565, 0x000000FF), 0xF800u);
  EXPECT_EQ(XLATEOBJ_iXlate(to565, 0x00FF0000), 0x001Fu);
  Xlate back = Xlate::FromPalettes(rgb565, rgb32);
  // The six green bits are all ones and must widen to a full 0xFF, not to 0xFC as a plain shift
  // would give.
  EXPECT_EQ(XLATEOBJ_iXlate(back, 0x07E0), 0x0000FF00u);
  Xlate nearest = Xlate::FromPalettes(rgb32, indexed);
  // 0xA0 is 10 away from 0xAA and 75 away from 0x55, so the nearest gray is entry 2.
  EXPECT_EQ(XLATEOBJ_iXlate(nearest, 0x00A0A0A0), 2u);
  Xlate same = Xlate::FromPalettes(rgb32, rgb32);
  EXPECT_EQ(same.get()->flXlate, XO_TRIVIAL);
  EXPECT_FALSE(Xlate::FromPalettes(indexed, 12345).valid());

  TestBitmap src(2, 1, BMF_8BPP), dst(2, 1, BMF_16BPP);
  src.Set(0, 0, 3);
  src.Set(1, 0, 1);
  Xlate toDst = Xlate::FromPalettes(indexed, rgb565);
  RECTL r = {0, 0, 2, 1};
  POINTL from = {0, 0};
  ASSERT_TRUE(EngCopyBits(dst, src, nullptr, toDst, &r, &from));
  EXPECT_EQ(dst.At(0, 0), 0xFFFFu);
  EXPECT_EQ(dst.At(1, 0), 0x52AAu);  // 0x55 in 5/6/5 bits: 01010 010101 01010
  // The translations built from these palettes are still in scope here, and deleting the palettes
  // must succeed all the same.
  for (HPALETTE h : {indexed, rgb32, rgb565}) EXPECT_TRUE(EngDeletePalette(h));
}

TEST(EngCopyBits, BottomUpAndTopDownBitmapsAgree) {
  TestBitmap up(3, 3, BMF_8BPP, false), down(3, 3, BMF_8BPP, true);
  EXPECT_LT(up.get()->lDelta, 0);
  EXPECT_GT(down.get()->lDelta, 0);
  // Values run from 0 to 8 by row as seen from the top, so pixel (0, 2) is 6. That is the value
  // expected at the start of the memory below.
  up.Paint([](LONG x, LONG y) { return ULONG(x + 3 * y); });
  RECTL r = {0, 0, 3, 3};
  POINTL from = {0, 0};
  ASSERT_TRUE(EngCopyBits(down, up, nullptr, nullptr, &r, &from));
  EXPECT_EQ(down.Rows(), up.Rows());
  // Row 0 of a bottom-up bitmap is the last row of its memory.
  EXPECT_EQ(static_cast<BYTE*>(up.get()->pvBits)[0], 6);
}

TEST(EngCopyBits, NothingOutsideTheBitmapsIsTouched) {
  // Caller bits with guard bytes around a 4x2 8-bit bitmap of stride 4.
  std::vector<BYTE> memory(8 + 16, 0xEE);
  HBITMAP h = EngCreateBitmap({4, 2}, 4, BMF_8BPP, BMF_TOPDOWN, memory.data() + 8);
  ASSERT_NE(h, 0u);
  SURFOBJ* dst = EngLockSurface(h);
  TestBitmap src(2, 2, BMF_8BPP);
  src.Fill(1);
  // Target and source rectangles run past both bitmaps.
  RECTL r = {-3, -1, 9, 5};
  POINTL from = {-4, -2};
  ASSERT_TRUE(EngCopyBits(dst, src, nullptr, nullptr, &r, &from));
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(memory[i], 0xEE);
  // Target (x, y) reads source (x - 1, y - 1): only pixels 1 and 2 of row 1
  // have a source; the rest keeps the guard value.
  const BYTE expected[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 1, 1, 0xEE};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(memory[8 + i], expected[i]) << i;
  for (size_t i = 16; i < memory.size(); ++i) EXPECT_EQ(memory[i], 0xEE);
  EngUnlockSurface(dst);
  EXPECT_TRUE(EngDeleteSurface(h));
}

TEST(EngBitBlt, BadArgumentsFailWithTheLastError) {
  TestBitmap dst(4, 4, BMF_8BPP), src(4, 4, BMF_8BPP), wide(4, 4, BMF_8BPP);
  Brush brush = Brush::Solid(1);
  // In inverted the left edge 3 lies beyond the right edge 1, which is an error. That differs from
  // equal edges, which make an empty rectangle and succeed further down.
  RECTL good = {0, 0, 2, 2}, inverted = {3, 0, 1, 2};
  POINTL at = {0, 0};
  // Claims to be a pattern brush but was not made by Brush, so there is no pattern behind it to
  // read.
  BRUSHOBJ foreignPattern = {BRUSHOBJ_NOT_SOLID, nullptr};
  // Each row breaks one argument and leaves the others usable, so a failure points at that
  // argument. Whether an argument is required depends on the rop4: 0xCCCC needs the source and its
  // point, 0xF0F0 the brush, and 0xAACC a mask because its two bytes differ.
  struct Case {
    const char* name;
    SURFOBJ *trg, *src, *mask;
    RECTL* rect;
    POINTL* ptl;
    BRUSHOBJ* brush;
    ROP4 rop4;
  } cases[] = {
      {"no target", nullptr, src, nullptr, &good, &at, brush, 0xCCCC},
      {"no rectangle", dst, src, nullptr, nullptr, &at, brush, 0xCCCC},
      {"inverted rectangle", dst, src, nullptr, &inverted, &at, brush, 0xCCCC},
      {"rop4 out of range", dst, src, nullptr, &good, &at, brush, 0x1CCCC},
      {"source missing", dst, nullptr, nullptr, &good, &at, brush, 0xCCCC},
      {"source point missing", dst, src, nullptr, &good, nullptr, brush, 0xCCCC},
      {"brush missing", dst, src, nullptr, &good, &at, nullptr, 0xF0F0},
      {"pattern brush not the engine's", dst, src, nullptr, &good, &at, &foreignPattern, 0xF0F0},
      {"mask missing", dst, src, nullptr, &good, &at, brush, 0xAACC},
      {"mask not 1 bpp", dst, src, wide, &good, &at, brush, 0xAACC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so the code left by the previous failure cannot satisfy the check.
    SetLastError(0);
    EXPECT_FALSE(EngBitBlt(c.trg, c.src, c.mask, nullptr, nullptr, c.rect, c.ptl, nullptr, c.brush,
                           nullptr, c.rop4));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // A rop that reads no source or brush needs neither.
  EXPECT_TRUE(EngBitBlt(dst, nullptr, nullptr, nullptr, nullptr, &good, nullptr, nullptr, nullptr,
                        nullptr, 0x5555));
  // An empty rectangle draws nothing and succeeds.
  RECTL empty = {2, 2, 2, 3};
  EXPECT_TRUE(EngCopyBits(dst, src, nullptr, nullptr, &empty, &at));
  // EngPaint takes its area from the clip, so without one there is nothing to define what to paint
  // and it fails.
  EXPECT_FALSE(EngPaint(dst, nullptr, brush, nullptr, R2_COPYPEN));
  ClipObject clip{Region(good)};
  // Mix codes run from 1 to 16, so 0 and 17 are the nearest values outside the range.
  EXPECT_FALSE(EngPaint(dst, clip, brush, nullptr, 0));
  EXPECT_FALSE(EngPaint(dst, clip, brush, nullptr, 17));
}

}  // namespace
