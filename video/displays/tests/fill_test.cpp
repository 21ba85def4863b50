// Brush realization, dithering, and the solid, pattern and masked fills
// against the engine's renderer.
#include <cstring>

#include "desk.h"
#include "mask.h"

using namespace kmxtest;
using kmx::gdi::Brush;
using kmx::gdi::Xlate;

namespace {

// ---- Realization ------------------------------------------------------------------
struct RealizeCase {
  const char* name;
  ULONG format;
  LONG size;
  // Whether the driver realizes the pattern at all; a refusal shows as a null realized brush.
  bool accepted;
};
// Some rows fail by size and some by format. mono_16 is too large and 4bpp_2 too small, while the
// 8, 16 and 24-bit rows are refused at size 8, which mono and 32-bit patterns pass.
const RealizeCase kRealizeCases[] = {
    {"mono_2", BMF_1BPP, 2, true},    {"mono_4", BMF_1BPP, 4, true},    {"mono_8", BMF_1BPP, 8, true},
    {"mono_16", BMF_1BPP, 16, false}, {"4bpp_2", BMF_4BPP, 2, false},   {"4bpp_4", BMF_4BPP, 4, true},
    {"8bpp_8", BMF_8BPP, 8, false},   {"16bpp_8", BMF_16BPP, 8, false}, {"24bpp_8", BMF_24BPP, 8, false},
    {"32bpp_2", BMF_32BPP, 2, true},  {"32bpp_8", BMF_32BPP, 8, true},
};

TEST(RealizeBrush, FormatsAndSizes) {
  Desk desk(kLayouts[1]);
  // Sixteen entries cover every 4-bit value, so no row is refused for a short table.
  std::vector<ULONG> table(16, 0x123456);
  Xlate xlate = Xlate::Table(table);
  for (const RealizeCase& c : kRealizeCases) {
    SCOPED_TRACE(c.name);
    EngineBitmap pattern(c.size, c.size, c.format);
    Brush brush = Brush::Pattern(pattern.so, xlate, desk.screen());
    // The first request for the realized brush makes GDI call the driver to realize it, so this
    // line is what runs the code under test.
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(brush) != nullptr, c.accepted);
  }
}

TEST(RealizeBrush, TwoByTwoMonoTilesAlternatingRows) {
  Desk desk(kLayouts[1]);
  EngineBitmap pattern(2, 2, BMF_1BPP);
  pattern.Row(0)[0] = 0x80;  // 10
  pattern.Row(1)[0] = 0x40;  // 01
  Xlate xlate = Xlate::Table({0x111111, 0x222222});
  Brush brush = Brush::Pattern(pattern.so, xlate, desk.screen());
  auto* rb = static_cast<RealizedBrush*>(BRUSHOBJ_pvGetRbrush(brush));
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(rb->kind, kBrushMono);
  // A 1 bit takes table entry 1 and a 0 bit entry 0, so the foreground is the second colour of the
  // table.
  EXPECT_EQ(rb->foreground, 0x222222u);
  EXPECT_EQ(rb->background, 0x111111u);
  // The realized row keeps its leftmost pixel in the lowest bit, the reverse of the bitmap. Row 0
  // has pixels 1 0 repeated across eight columns, 10101010 in the bitmap, which turns into
  // 01010101 or 0x55, and that byte is repeated to fill the word.
  for (int r = 0; r < 8; ++r) EXPECT_EQ(rb->pattern[r], r % 2 ? 0xAAAAAAAAu : 0x55555555u) << "row " << r;
}

// A mono brush's colours by its translation: none or a trivial one keeps the
// pattern's own 1 and 0; one without two entries to read is refused.
TEST(RealizeBrush, MonoColoursByTranslation) {
  Desk desk(kLayouts[0]);
  Xlate trivial = Xlate::Trivial(), toMono = Xlate::ToMono(0x123456), shortTable = Xlate::Table({0x44});
  Xlate table = Xlate::Table({0x11, 0x22});
  struct Case {
    const char* name;
    XLATEOBJ* xlate;
    bool accepted;
    ULONG fore, back;
  } cases[] = {{"none", nullptr, true, 1, 0},        {"trivial", trivial, true, 1, 0},
               {"table", table, true, 0x22, 0x11},   {"one_entry_table", shortTable, false, 0, 0},
               {"one_entry_vector", toMono, false, 0, 0}};
  EngineBitmap pattern(8, 8, BMF_1BPP);
  // 0x81 reads the same in both bit orders, so this test does not depend on the mirroring.
  pattern.Row(0)[0] = 0x81;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Brush brush = Brush::Pattern(pattern.so, c.xlate, desk.screen());
    auto* rb = static_cast<RealizedBrush*>(BRUSHOBJ_pvGetRbrush(brush));
    EXPECT_EQ(rb != nullptr, c.accepted);
    if (rb == nullptr) continue;
    EXPECT_EQ(rb->kind, kBrushMono);
    EXPECT_EQ(rb->foreground, c.fore);
    EXPECT_EQ(rb->background, c.back);
    EXPECT_EQ(rb->pattern[0], 0x81818181u);
  }
}

// A 4-bpp pattern colours its nibbles through the translation: one past the
// table's entries refuses the brush rather than reading beyond the table.
TEST(RealizeBrush, FourBitNibblesBeyondTheTableAreRefused) {
  struct Case {
    const char* name;
    BYTE pixels;  // every byte of the pattern
    bool accepted;
  } cases[] = {{"inside", 0x31, true}, {"high_nibble_past", 0x41, false}, {"low_nibble_past", 0x1F, false}};
  Desk desk(kLayouts[1]);
  // Four entries, so 3 is the last nibble allowed and 4 is the first one past the end.
  Xlate xlate = Xlate::Table({0x010101, 0x020202, 0x030303, 0x040404});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineBitmap pattern(8, 8, BMF_4BPP);
    // Eight pixels of four bits each take 4 bytes a row.
    for (LONG y = 0; y < 8; ++y) std::memset(pattern.Row(y), c.pixels, 4);
    Brush brush = Brush::Pattern(pattern.so, xlate, desk.screen());
    auto* rb = static_cast<RealizedBrush*>(BRUSHOBJ_pvGetRbrush(brush));
    EXPECT_EQ(rb != nullptr, c.accepted);
    if (rb != nullptr) {
      // The high nibble is the left pixel. In 0x31 that is 3, so the first pattern word is table
      // entry 3, 0x040404.
      EXPECT_EQ(rb->pattern[0], 0x040404u);
    }
  }
}

// The six hatch bitmaps the engine asks for, by the lines they draw.
TEST(StandardPatterns, HatchBitmapsDrawTheirLines) {
  struct Case {
    const char* name;
    bool (*on)(int x, int y);
  } cases[] = {{"horizontal", [](int, int y) { return y == 3; }},
               {"vertical", [](int x, int) { return x == 4; }},
               {"forward_diagonal", [](int x, int y) { return x + y == 7; }},
               {"backward_diagonal", [](int x, int y) { return x == y; }},
               {"cross", [](int x, int y) { return x == 4 || y == 3; }},
               {"diagonal_cross", [](int x, int y) { return x == y || x + y == 7; }}};
  Desk desk(kLayouts[1]);
  // The cases are matched to the patterns by index, so the driver has to create them in this same
  // order.
  ASSERT_EQ(desk.pdev()->cPatterns, std::size(cases));
  for (ULONG i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    SURFOBJ* so = EngLockSurface(desk.dev.patterns[i]);
    ASSERT_NE(so, nullptr);
    EXPECT_EQ(so->iBitmapFormat, ULONG(BMF_1BPP));
    EXPECT_EQ(so->sizlBitmap.cx, 8);
    EXPECT_EQ(so->sizlBitmap.cy, 8);
    int bad = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // lDelta is signed, and negative for a bottom-up bitmap, so the row offset is worked out
        // in a signed type.
        const BYTE* row = static_cast<const BYTE*>(so->pvScan0) + ptrdiff_t(y) * so->lDelta;
        // In the bitmap the leftmost pixel is the highest bit. The sum counts the pixels that
        // differ from the line's formula, so one number stands for the whole 8 x 8 cell.
        bad += bool(row[0] & (0x80 >> x)) != cases[i].on(x, y);
      }
    EXPECT_EQ(bad, 0);
    EngUnlockSurface(so);
  }
}

// The cell has 64 pixels, and the number lit follows the brightness: 255 lights all 64, 128 lights
// half of them, and 3 is enough for the first one.
TEST(DitherColor, SwitchesOnPixelsByBrightness) {
  struct Case {
    ULONG rgb;
    int bits;
  } cases[] = {{0xFFFFFF, 64}, {0x030303, 1}, {0x000000, 0}, {0x808080, 32}};
  for (const Case& c : cases) {
    ULONG rows[8];
    // Starts with bits set in each row, so that a row the driver does not write shows up in the
    // count. Black would pass on a zeroed buffer even if nothing were written.
    std::memset(rows, 0xEE, sizeof rows);
    ASSERT_EQ(DrvDitherColor(nullptr, 2, c.rgb, rows), 1u);
    int bits = 0;
    for (ULONG r : rows) bits += __builtin_popcount(r);
    EXPECT_EQ(bits, c.bits) << std::hex << c.rgb;
    if (c.bits == 1) {
      EXPECT_EQ(rows[0], 0x80u);
    }
  }
  // Mode 1 is declined with 0 where mode 2 answers 1.
  ULONG rows[8];
  EXPECT_EQ(DrvDitherColor(nullptr, 1, 0xFFFFFF, rows), 0u);
}

// ---- Fills against the renderer ------------------------------------------------------
enum class BrushKind { kSolid, kHatch, kColour };
const char* BrushName(BrushKind k) {
  return k == BrushKind::kSolid ? "solid" : k == BrushKind::kHatch ? "hatch" : "colour";
}

// Owns what the brushes are made from: the locked hatch surfaces, the colour pattern and the
// translations. It has to outlive every brush it makes, and be destroyed before the desk whose
// surfaces it has locked.
struct Brushes {
  std::vector<HSURF> hatches;
  std::vector<SURFOBJ*> hatchSo;
  std::unique_ptr<EngineBitmap> colour;
  std::unique_ptr<Xlate> colourXlate;
  // Grows with each hatch brush. The translations are held by pointer so that one already given to
  // a brush does not move when the vector reallocates.
  std::vector<std::unique_ptr<Xlate>> monoXlates;

  explicit Brushes(Desk& desk) {
    for (ULONG i = 0; i < desk.pdev()->cPatterns; ++i) hatchSo.push_back(EngLockSurface(desk.dev.patterns[i]));
    // On an 8-bit screen the colour pattern is 4 bits deep with a table of 16 random pixels; on
    // the others it is 32 bits deep and needs no translation, so colourXlate stays null.
    if (desk.layout.bpp == 8) {
      colour = std::make_unique<EngineBitmap>(8, 8, BMF_4BPP);
      std::vector<ULONG> table(16);
      for (ULONG& v : table) v = desk.RandomPixel();
      colourXlate = std::make_unique<Xlate>(Xlate::Table(table));
    } else {
      colour = std::make_unique<EngineBitmap>(8, 8, BMF_32BPP);
    }
    colour->Randomize(desk.rng);
  }
  ~Brushes() {
    for (SURFOBJ* so : hatchSo) EngUnlockSurface(so);
  }
  Brush Make(Desk& desk, BrushKind kind, ULONG fg, ULONG bg) {
    switch (kind) {
      case BrushKind::kSolid:
        return Brush::Solid(fg);
      case BrushKind::kHatch: {
        ULONG i = desk.rng() % hatchSo.size();
        // Entry 0 colours the 0 bits and entry 1 the 1 bits, hence background first.
        monoXlates.push_back(std::make_unique<Xlate>(Xlate::Table({bg, fg})));
        return Brush::Pattern(hatchSo[i], *monoXlates.back(), desk.screen(), i);
      }
      case BrushKind::kColour:
        return Brush::Pattern(colour->so, colourXlate ? colourXlate->get() : nullptr, desk.screen());
    }
    return Brush::Solid(fg);
  }
};

class Fills : public ::testing::TestWithParam<Layout> {};

TEST_P(Fills, RandomRectanglesMatchTheRenderer) {
  Desk desk(GetParam());
  Brushes brushes(desk);
  // Both bytes of each code are equal, so foreground and background are treated alike and no mask
  // is needed. None of the codes reads a source, which is why the source arguments can be null.
  const ROP4 rops[] = {0xF0F0, 0x5A5A, 0x0F0F, 0xA0A0, 0xFAFA, 0x5555, 0x0000, 0xFFFF};
  // Each combination is drawn twice, by the driver on the screen and by the engine on the
  // reference, with the same rectangle, clip, brush and origin. Any difference in a pixel is then
  // the driver's.
  for (bool quick : desk.HelperSets())
    for (BrushKind bk : {BrushKind::kSolid, BrushKind::kHatch, BrushKind::kColour})
      for (ClipKind ck : kClipKinds)
        for (ROP4 rop : rops) {
          SCOPED_TRACE(::testing::Message() << (quick ? "quick " : "full ") << BrushName(bk) << ", clip "
                                            << ClipName(ck) << ", rop4 " << std::hex << rop);
          desk.UseHelpers(quick);
          // Leaves screen and reference equal, so that what differs at the end comes from the
          // fills of this round.
          desk.Seed();
          Brush brush = brushes.Make(desk, bk, desk.RandomPixel(), desk.RandomPixel());
          // Three fills pile up before the comparison, so that a later one also meets the state an
          // earlier one left on the board.
          for (int n = 0; n < 3; ++n) {
            RECTL r = desk.RandomRect();
            // Gives origins from -20 to 19, so the pattern phase is also tried with negative
            // offsets. The remainder is cast to LONG before the subtraction, since an unsigned
            // value below 20 would wrap.
            POINTL org{LONG(desk.rng() % 40) - 20, LONG(desk.rng() % 40) - 20};
            Clip clip = Clip::Make(ck, r, desk.width, desk.height);
            ASSERT_TRUE(DrvBitBlt(desk.screen(), nullptr, nullptr, clip.get(), nullptr, &r, nullptr, nullptr, brush,
                                  &org, rop));
            ASSERT_TRUE(EngBitBlt(desk.reference(), nullptr, nullptr, clip.get(), nullptr, &r, nullptr, nullptr, brush,
                                  &org, rop));
          }
          // The full set gives way to the Quick one after its first state reload.
          if (quick) {
            EXPECT_TRUE(desk.QuickHelpers());
          }
          ASSERT_TRUE(desk.SameAsReference());
        }
}

// Transparent mono patterns draw their 1 bits only: the renderer draws the
// opaque fill with a background no pixel has, and the expected picture keeps
// the old pixel wherever that background shows.
TEST_P(Fills, TransparentHatchLeavesBackgroundPixels) {
  Desk desk(GetParam());
  Brushes brushes(desk);
  for (ClipKind ck : kClipKinds) {
    SCOPED_TRACE(ClipName(ck));
    desk.Clear(0x21);
    // These two and the clear value 0x21 all differ and fit in 8 bits, so they can be told apart
    // at each screen depth.
    ULONG sentinel = 0x5E, fg = 0x9C;
    Brush brush = brushes.Make(desk, BrushKind::kHatch, fg, sentinel);
    RECTL r = desk.RandomRect(4);
    POINTL org{-3, 5};
    Clip clip = Clip::Make(ck, r, desk.width, desk.height);
    // In 0xAAF0 the low byte paints the pattern for 1 bits and the high byte, 0xAA, keeps the
    // destination for 0 bits.
    ASSERT_TRUE(
        DrvBitBlt(desk.screen(), nullptr, nullptr, clip.get(), nullptr, &r, nullptr, nullptr, brush, &org, 0xAAF0));
    ASSERT_TRUE(
        EngBitBlt(desk.reference(), nullptr, nullptr, clip.get(), nullptr, &r, nullptr, nullptr, brush, &org, 0xF0F0));
    for (LONG y = 0; y < LONG(desk.height); ++y)
      for (LONG x = 0; x < LONG(desk.width); ++x)
        if (desk.RefPixel(x, y) == sentinel) desk.SetRefPixel(x, y, 0x21);
    EXPECT_TRUE(desk.SameAsReference());
    // The next opaque fill paints the background pixels again.
    ASSERT_TRUE(
        DrvBitBlt(desk.screen(), nullptr, nullptr, clip.get(), nullptr, &r, nullptr, nullptr, brush, &org, 0xF0F0));
    ASSERT_TRUE(
        EngBitBlt(desk.reference(), nullptr, nullptr, clip.get(), nullptr, &r, nullptr, nullptr, brush, &org, 0xF0F0));
    EXPECT_TRUE(desk.SameAsReference());
  }
}

TEST_P(Fills, MaskedFillPaintsThroughTheMaskAndTheNextFillIsNot) {
  Desk desk(GetParam());
  Brushes brushes(desk);
  for (BrushKind bk : {BrushKind::kSolid, BrushKind::kHatch}) {
    SCOPED_TRACE(BrushName(bk));
    desk.Seed();
    // Large enough for the whole rectangle from the mask point: the rectangle is 9 narrower than
    // the desk and the point is 11 in, so the width plus 2 is needed, and the width plus 16 is
    // there. The height works out the same way, 7 in and 5 shorter.
    EngineBitmap mask(LONG(desk.width) + 16, LONG(desk.height) + 16, BMF_1BPP);
    mask.Randomize(desk.rng);
    Brush brush = brushes.Make(desk, bk, desk.RandomPixel(), desk.RandomPixel());
    RECTL r{5, 3, LONG(desk.width) - 4, LONG(desk.height) - 2};
    POINTL at{11, 7}, org{1, 2};
    Clip clip = Clip::Make(ClipKind::kComplex, r, desk.width, desk.height);
    // With a mask the two bytes of the code go by the mask bit: pixels under a 1 get the brush,
    // and those under a 0 keep what they had.
    ASSERT_TRUE(DrvBitBlt(desk.screen(), nullptr, mask.so, clip.get(), nullptr, &r, nullptr, &at, brush, &org, 0xAAF0));
    ASSERT_TRUE(
        EngBitBlt(desk.reference(), nullptr, mask.so, clip.get(), nullptr, &r, nullptr, &at, brush, &org, 0xAAF0));
    EXPECT_TRUE(desk.SameAsReference());
    // A mask smaller than the rectangle: only what it covers is drawn.
    EngineBitmap small(20, 12, BMF_1BPP);
    small.Randomize(desk.rng);
    // From this point the 20 x 12 mask has 16 columns and 10 rows left, so just that much of the
    // rectangle's top-left corner may change.
    POINTL corner{4, 2};
    ASSERT_TRUE(
        DrvBitBlt(desk.screen(), nullptr, small.so, nullptr, nullptr, &r, nullptr, &corner, brush, &org, 0xAAF0));
    ASSERT_TRUE(
        EngBitBlt(desk.reference(), nullptr, small.so, nullptr, nullptr, &r, nullptr, &corner, brush, &org, 0xAAF0));
    EXPECT_TRUE(desk.SameAsReference());
    // Drawn with neither mask nor clip. If the masked fill had left its mask in force on the
    // board, this one would come out with holes.
    Brush solid = Brush::Solid(desk.RandomPixel());
    ASSERT_TRUE(
        DrvBitBlt(desk.screen(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, solid, nullptr, 0xF0F0));
    ASSERT_TRUE(
        EngBitBlt(desk.reference(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, solid, nullptr, 0xF0F0));
    EXPECT_TRUE(desk.SameAsReference());
  }
}

TEST_P(Fills, PaintByMix) {
  Desk desk(GetParam());
  Brushes brushes(desk);
  struct Case {
    // The low byte is the mix for the foreground and the next byte the one for the background.
    // Only when the two agree does the driver paint the hatch itself; a copy with an untouched
    // background goes back to the engine.
    MIX mix;
    bool handedBack;
  } cases[] = {{R2_COPYPEN | R2_COPYPEN << 8, false},
               {R2_XORPEN | R2_XORPEN << 8, false},
               {R2_NOT | R2_NOT << 8, false},
               {R2_COPYPEN | R2_NOP << 8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mix " << std::hex << c.mix);
    desk.Seed();
    desk.ClearLogs();
    Brush brush = brushes.Make(desk, BrushKind::kHatch, desk.RandomPixel(), desk.RandomPixel());
    Clip clip = Clip::Make(ClipKind::kComplex, desk.All(), desk.width, desk.height);
    POINTL org{3, 3};
    ASSERT_TRUE(DrvPaint(desk.screen(), clip.get(), brush, &org, c.mix));
    ASSERT_TRUE(EngPaint(desk.reference(), clip.get(), brush, &org, c.mix));
    EXPECT_EQ(desk.HandedBack(), c.handedBack);
    EXPECT_TRUE(desk.SameAsReference());
  }
  // Without a clip object there is nothing to hand a split mix to: it fails
  // and leaves the screen as it was.
  desk.Seed();
  Brush plain = Brush::Solid(desk.RandomPixel());
  EXPECT_FALSE(DrvPaint(desk.screen(), nullptr, plain, nullptr, R2_COPYPEN | R2_NOP << 8));
  EXPECT_TRUE(desk.SameAsReference());
  // Without a clip object the whole surface is painted.
  desk.Seed();
  Brush solid = Brush::Solid(desk.RandomPixel());
  ASSERT_TRUE(DrvPaint(desk.screen(), nullptr, solid, nullptr, R2_COPYPEN | R2_COPYPEN << 8));
  // The engine gets a clip object for the full surface, the equal of the null clip the driver was
  // given.
  kmx::gdi::ClipObject all = kmx::gdi::ClipObject::Trivial(desk.All());
  ASSERT_TRUE(EngPaint(desk.reference(), all, solid, nullptr, R2_COPYPEN | R2_COPYPEN << 8));
  EXPECT_TRUE(desk.SameAsReference());
}

INSTANTIATE_TEST_SUITE_P(Layouts, Fills, ::testing::ValuesIn(kLayouts), LayoutName);

// The mask must cover the rectangle from the mask point, whoever asks: a
// refused mask sends nothing to the board.
TEST(PatternMask, RefusesAMaskThatDoesNotCoverTheRectangle) {
  struct Case {
    const char* name;
    // The rectangle is 20 x 12 and the mask 32 x 20, so the point can go up to 12, 8. At 13 the
    // right edge would need column 33, and at 9 the bottom would need row 21.
    POINTL at;
    bool accepted;
  } cases[] = {{"fits", {4, 2}, true},         {"fits_exactly", {12, 8}, true}, {"left_of_mask", {-1, 2}, false},
               {"above_mask", {4, -1}, false}, {"past_right", {13, 2}, false},  {"past_bottom", {4, 9}, false}};
  Desk desk(kLayouts[2]);
  EngineBitmap mask(32, 20, BMF_1BPP);
  RECTL r{85, 10, 105, 22};  // 20 x 12, across both screens
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desk.ClearLogs();
    // A copy, because the case is const and the call takes a pointer to a plain POINTL.
    POINTL at = c.at;
    {
      // The mask routine is called directly here and not through DrvBitBlt, so the test takes the
      // driver lock itself.
      CritSecLock lock;
      EXPECT_EQ(ZqSetPatternMask(desk.pdev(), mask.so, &r, &at) != FALSE, c.accepted);
    }
    if (!c.accepted) {
      // The rectangle lies on both screens, so both logs are checked: a refusal found only after
      // the first screen was set up would leave words in one of them.
      EXPECT_TRUE(desk.dev.board->WordLog(0).empty());
      EXPECT_TRUE(desk.dev.board->WordLog(1).empty());
    }
  }
}

// ---- Commands ------------------------------------------------------------------------
TEST(SolidFill, CommandByFunctionAndClip) {
  struct Case {
    const char* name;
    ULONG function;
    bool missingClip;
    // The copy may use the fast fill, while xor depends on the old pixels and takes the plain one.
    uint32_t command;  // 0: nothing drawn
  } cases[] = {{"copy", 0x63, false, eng::FastRecFill(eng::kHostDrawing)}, {"xor", 0x66, false, eng::RecFill(eng::kHostDrawing)}, {"rect_missing", 0x63, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desk desk(kLayouts[1]);
    RECTL r{10, 10, 30, 20};
    // The region for the missing case begins at 40, 40, clear of the rectangle that ends at 30,
    // 20, so nothing of it is left to draw.
    kmx::gdi::ClipObject clip(kmx::gdi::Region(c.missingClip ? RECTL{40, 40, 50, 50} : RECTL{0, 0, 96, 64}));
    desk.ClearLogs();
    {
      CritSecLock lock;
      ZqSolidFill(desk.pdev(), clip, &r, 0x445566, c.function);
    }
    std::vector<uint32_t> log = desk.dev.board->WordLog(0);
    // State words surround the command in the log, so it is searched for anywhere instead of at a
    // fixed place.
    bool fast = std::count(log.begin(), log.end(), eng::FastRecFill(eng::kHostDrawing)) != 0;
    bool plain = std::count(log.begin(), log.end(), eng::RecFill(eng::kHostDrawing)) != 0;
    // Both commands are checked in each case, so a fill sent with the wrong one fails, as does any
    // fill at all when the command is 0.
    EXPECT_EQ(fast, c.command == eng::FastRecFill(eng::kHostDrawing));
    EXPECT_EQ(plain, c.command == eng::RecFill(eng::kHostDrawing));
  }
}

// Rows of the pattern by how far above the brush origin the rectangle starts.
TEST(PatternFill, PhaseFromTheBrushOrigin) {
  struct Case {
    // How many rows the rectangle starts above the brush origin. The first pattern row is minus
    // this, modulo 8: 3 above gives -3, so row 5, and 2 below gives row 2. A remainder that kept
    // its minus sign would pick a wrong row.
    LONG above;
    int firstRow;
  } cases[] = {{8, 0}, {3, 5}, {0, 0}, {-2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.above);
    Desk desk(kLayouts[1]);
    EngineBitmap pattern(8, 8, BMF_1BPP);
    // Each row lights a different column, so the lit column on the screen tells which row was
    // used.
    for (int r = 0; r < 8; ++r) pattern.Row(r)[0] = BYTE(1u << r);  // row r: pixel 7 - r
    Xlate xlate = Xlate::Table({0x000000, 0xFFFFFF});
    Brush brush = Brush::Pattern(pattern.so, xlate, desk.screen());
    POINTL org{16, 30};
    // One pixel row high and starting at the origin's x, so only the vertical phase is in play.
    RECTL r{16, 30 - c.above, 24, 30 - c.above + 1};
    ASSERT_TRUE(
        DrvBitBlt(desk.screen(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush, &org, 0xF0F0));
    // For 3 rows above, pattern row 5 lights pixel 7 - 5 = 2, so column 18 is white and the other
    // seven are black.
    for (LONG x = 0; x < 8; ++x)
      EXPECT_EQ(desk.ScreenPixel(16 + x, r.top), x == 7 - c.firstRow ? 0xFFFFFFu : 0u) << "x " << x;
  }
}

}  // namespace
