// Bitmap-to-screen and screen-to-bitmap transfers and the hand-back, pixel
// by pixel against the engine's renderer, on one screen and across two.
#include <cstring>
#include <functional>

#include "desk.h"

using namespace kmxtest;
using kmx::gdi::Xlate;

namespace {

// Compares the driver's transfers with the engine's renderer by running the same operation on the
// screen and on a reference surface seeded alike. The put tests compare screens, the get tests
// compare bitmaps row by row or pixel by pixel, and further tests cover operations handed back to
// the engine and calls that must fail. Where the driver's result differs from the renderer's by
// design, the expected pixels are worked out here from the raw source and written into the
// reference. The last tests look at the converters closely, one through the command words and one
// through single pixels. These constants size the bitmaps, and the rectangles below are trimmed to
// them.
constexpr LONG kSrcW = 150, kSrcH = 90;

// Masking keeps each entry within the bits a screen pixel has, so both renderers can store it
// unchanged.
std::vector<ULONG> RandomTable(std::mt19937& rng, size_t n, ULONG mask) {
  std::vector<ULONG> t(n);
  for (ULONG& v : t) v = rng() & mask;
  return t;
}

// A source format with a translation. own, when set, is the screen word the
// driver makes of a raw source pixel where it deliberately differs from the
// renderer (which keeps raw values under a trivial translation).
struct PutCase {
  const char* name;
  ULONG format;
  // kNull and kSwapFlag build no Xlate: the first passes a null translation, the second the shared
  // object from SwapFlagXlate. kShortTable has five entries whatever the source format.
  enum { kTrivial, kNull, kTable, kShortTable, kSwap, kSwapFlag } xlate;
  std::function<ULONG(ULONG)> own;
};

// Each five-bit field moves to the top of its own byte and the low three bits stay zero, so 0x7FFF
// becomes 0xF8F8F8, not 0xFFFFFF.
ULONG Expand555(ULONG v) { return (v & 0x7C00) << 9 | (v & 0x03E0) << 6 | (v & 0x1F) << 3; }
// As Expand555, but with the outer fields exchanged: 0x7C00 gives 0xF8 here and 0xF80000 there.
ULONG Swap555(ULONG v) { return (v & 0x7C00) >> 7 | (v & 0x03E0) << 6 | (v & 0x1F) << 19; }
// Exchanges the lowest and third bytes and drops the top one: 0xAA123456 becomes 0x563412.
ULONG SwapRedBlue(ULONG v) { return (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF); }

// The red-blue exchange the converters do themselves, flagged by bit 0x10 of
// flXlate (the engine's own renderer never makes such a translation).
XLATEOBJ* SwapFlagXlate() {
  // Built once and shared by all callers, so nothing may change it. Fields not set here are zero.
  static XLATEOBJ xo = [] {
    XLATEOBJ x{};
    x.flXlate = 0x10;
    x.iSrcType = PAL_RGB;
    return x;
  }();
  return &xo;
}
// Returns the source pixel before any translation. One-bit pixels run from the high bit down, so x
// = 13 is bit 2 of the second byte. Four-bit pixels put the even x in the high nibble, and wider
// ones are read lowest byte first. The 32-bit case keeps the top byte.
ULONG ReadRaw(const EngineBitmap& b, LONG x, LONG y) {
  const BYTE* row = b.Row(y);
  switch (b.so->iBitmapFormat) {
    case BMF_1BPP:
      return row[x >> 3] >> (7 - (x & 7)) & 1;
    case BMF_4BPP:
      return row[x >> 1] >> ((x & 1) ? 0 : 4) & 0xF;
    case BMF_8BPP:
      return row[x];
    case BMF_16BPP:
      return ULONG(row[2 * x]) | ULONG(row[2 * x + 1]) << 8;
    case BMF_24BPP:
      return ULONG(row[3 * x]) | ULONG(row[3 * x + 1]) << 8 | ULONG(row[3 * x + 2]) << 16;
    default: {
      ULONG v;
      std::memcpy(&v, row + 4 * x, 4);
      return v;
    }
  }
}

// An entry with a function in the last column is checked against that function, the others against
// EngCopyBits.
const PutCase kPutCases[] = {
    {"mono_table", BMF_1BPP, PutCase::kTable, nullptr},
    {"mono_untranslated", BMF_1BPP, PutCase::kNull, [](ULONG v) { return v ? 0xFFFFFFFFu : 0u; }},
    {"4bpp_table", BMF_4BPP, PutCase::kTable, nullptr},
    {"4bpp_short_table", BMF_4BPP, PutCase::kShortTable, nullptr},
    {"4bpp_trivial", BMF_4BPP, PutCase::kTrivial, nullptr},
    {"8bpp_table", BMF_8BPP, PutCase::kTable, nullptr},
    {"8bpp_short_table", BMF_8BPP, PutCase::kShortTable, nullptr},
    {"8bpp_trivial", BMF_8BPP, PutCase::kTrivial, nullptr},
    {"16bpp_untranslated", BMF_16BPP, PutCase::kNull, Expand555},
    {"16bpp_table", BMF_16BPP, PutCase::kTable, nullptr},
    {"24bpp_trivial", BMF_24BPP, PutCase::kTrivial, nullptr},
    {"24bpp_swapped", BMF_24BPP, PutCase::kSwap, nullptr},
    {"32bpp_trivial", BMF_32BPP, PutCase::kTrivial, nullptr},
    {"32bpp_swapped", BMF_32BPP, PutCase::kSwap, nullptr},
    {"32bpp_short_table", BMF_32BPP, PutCase::kShortTable, nullptr},
    {"16bpp_swap_flag", BMF_16BPP, PutCase::kSwapFlag, Swap555},
    {"24bpp_swap_flag", BMF_24BPP, PutCase::kSwapFlag, SwapRedBlue},
    {"32bpp_swap_flag", BMF_32BPP, PutCase::kSwapFlag, SwapRedBlue},
};

class Transfers : public ::testing::TestWithParam<Layout> {};

TEST_P(Transfers, BitmapToScreenMatchesTheRenderer) {
  Desk desk(GetParam());
  for (bool quick : desk.HelperSets())
    for (const PutCase& c : kPutCases) {
      EngineBitmap src(kSrcW, kSrcH, c.format);
      src.Randomize(desk.rng);
      // The table has one entry for each value the format can hold. The last figure matters only
      // for 16-bit sources, since no wider format here uses a full table.
      ULONG entries = c.format == BMF_1BPP ? 2 : c.format == BMF_4BPP ? 16 : c.format == BMF_8BPP ? 256 : 65536;
      std::unique_ptr<Xlate> xlate;
      switch (c.xlate) {
        case PutCase::kTrivial:
          xlate = std::make_unique<Xlate>(Xlate::Trivial());
          break;
        case PutCase::kNull:
        case PutCase::kSwapFlag:
          break;
        case PutCase::kTable:
          xlate = std::make_unique<Xlate>(Xlate::Table(RandomTable(desk.rng, entries, desk.pixelMask)));
          break;
        case PutCase::kShortTable:
          // Five entries are fewer than the values these sources can hold, so pixels past the
          // table's end occur and both renderers must treat them alike.
          xlate = std::make_unique<Xlate>(Xlate::Table(RandomTable(desk.rng, 5, desk.pixelMask)));
          break;
        case PutCase::kSwap:
          xlate = std::make_unique<Xlate>(Xlate::SwapRedBlue());
          break;
      }
      // The Xlate still owns the object that xo points to, so it has to live until both copies are
      // done.
      XLATEOBJ* xo = c.xlate == PutCase::kSwapFlag ? SwapFlagXlate() : xlate ? xlate->get() : nullptr;
      for (ClipKind k : kClipKinds) {
        // The expected pixels for these cases fill the whole target rectangle with no regard to a
        // clip, so they are valid just for the unclipped run.
        if (c.own && k != ClipKind::kNone) continue;
        SCOPED_TRACE(::testing::Message() << (quick ? "quick " : "full ") << c.name << ", clip " << ClipName(k));
        desk.UseHelpers(quick);
        desk.Seed();
        // Most of the desktop, so two screens share it; an odd source x.
        RECTL dst{3, 2, LONG(desk.width) - 5, LONG(desk.height) - 3};
        // Leaves room for the source offset: at most 143 columns from x = 5 end at 148 of 150, and
        // at most 85 rows from y = 3 end at 88 of 90.
        dst.right = std::min(dst.right, dst.left + kSrcW - 7);
        dst.bottom = std::min(dst.bottom, dst.top + kSrcH - 5);
        POINTL at{5, 3};
        Clip clip = Clip::Make(k, dst, desk.width, desk.height);
        desk.ClearLogs();
        ASSERT_TRUE(DrvCopyBits(desk.screen(), src.so, clip.get(), xo, &dst, &at));
        if (c.own) {
          // A hand-back would give the renderer's values, not the ones computed below, so the
          // driver must have drawn this itself.
          EXPECT_FALSE(desk.HandedBack());
          for (LONG y = dst.top; y < dst.bottom; ++y)
            for (LONG x = dst.left; x < dst.right; ++x)
              desk.SetRefPixel(x, y, c.own(ReadRaw(src, at.x + x - dst.left, at.y + y - dst.top)) & desk.pixelMask);
        } else {
          // The reference gets the same clip, translation and rectangles as the driver.
          ASSERT_TRUE(EngCopyBits(desk.reference(), src.so, clip.get(), xo, &dst, &at));
        }
        // The full set gives way to the Quick one after its first state reload.
        if (quick) {
          EXPECT_TRUE(desk.QuickHelpers());
        }
        EXPECT_TRUE(desk.SameAsReference());
      }
    }
}

struct GetCase {
  const char* name;
  ULONG format;
  enum { kTrivial, kMono, kSwap } xlate;
};
const GetCase kGetCases[] = {
    {"mono", BMF_1BPP, GetCase::kMono},           {"8bpp", BMF_8BPP, GetCase::kTrivial},
    {"24bpp", BMF_24BPP, GetCase::kTrivial},      {"32bpp", BMF_32BPP, GetCase::kTrivial},
    {"32bpp_swapped", BMF_32BPP, GetCase::kSwap},
};

TEST_P(Transfers, ScreenToBitmapMatchesTheRenderer) {
  Desk desk(GetParam());
  for (const GetCase& c : kGetCases) {
    for (ClipKind k : {ClipKind::kNone, ClipKind::kTrivial, ClipKind::kRect}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", clip " << ClipName(k));
      desk.Seed();
      // One colour is planted in every third pixel of each row, shifted by the row number, on both
      // surfaces. The monochrome case uses it as its key colour, so without it hardly a random
      // pixel would match and the result would be nearly uniform.
      ULONG planted = desk.RandomPixel();
      for (LONG y = 0; y < LONG(desk.height); ++y)
        for (LONG x = (y % 3); x < LONG(desk.width); x += 3) {
          desk.SetScreenPixel(x, y, planted);
          desk.SetRefPixel(x, y, planted);
        }
      std::unique_ptr<Xlate> xlate;
      if (c.xlate == GetCase::kMono) xlate = std::make_unique<Xlate>(Xlate::ToMono(planted));
      if (c.xlate == GetCase::kSwap) xlate = std::make_unique<Xlate>(Xlate::SwapRedBlue(PAL_BGR, PAL_RGB));
      if (c.xlate == GetCase::kTrivial) xlate = std::make_unique<Xlate>(Xlate::Trivial());
      EngineBitmap got(kSrcW, kSrcH, c.format), want(kSrcW, kSrcH, c.format);
      // Both bitmaps start with the same filler. Since whole rows are compared, padding included,
      // a write outside the target rectangle shows up as a difference.
      std::memset(got.Row(0), 0x5C, size_t(got.so->lDelta) * kSrcH);
      std::memset(want.Row(0), 0x5C, size_t(want.so->lDelta) * kSrcH);
      // The source starts one column left of and two rows above the target, so its far corner is
      // (width - 3, height - 4), still on the screen.
      RECTL dst{7, 4, 7 + LONG(desk.width) - 9, 4 + LONG(desk.height) - 6};
      dst.right = std::min(dst.right, kSrcW);
      dst.bottom = std::min(dst.bottom, kSrcH);
      POINTL at{6, 2};
      // The clip is in the coordinates of the target, here the bitmap, not the desktop.
      Clip clip = Clip::Make(k, RECTL{0, 0, kSrcW, kSrcH}, kSrcW, kSrcH);
      ASSERT_TRUE(DrvCopyBits(got.so, desk.screen(), clip.get(), xlate->get(), &dst, &at));
      ASSERT_TRUE(EngCopyBits(want.so, desk.reference(), clip.get(), xlate->get(), &dst, &at));
      size_t rowBytes = size_t(got.so->lDelta);
      int bad = 0;
      for (LONG y = 0; y < kSrcH; ++y) bad += std::memcmp(got.Row(y), want.Row(y), rowBytes) != 0;
      EXPECT_EQ(bad, 0) << "rows differ";
    }
  }
}

// Reading a 32-bit screen with the red-blue flag exchanges the two bytes and
// clears the top one (the renderer a hand-back would use knows no such flag).
TEST_P(Transfers, ScreenToBitmapSwapsRedAndBlueByFlag) {
  Desk desk(GetParam());
  if (desk.layout.bpp != 32) GTEST_SKIP() << "the flag is read only from 32-bit screens";
  desk.Seed();
  EngineBitmap got(kSrcW, kSrcH, BMF_32BPP);
  std::memset(got.Row(0), 0x5C, size_t(got.so->lDelta) * kSrcH);
  RECTL dst{2, 3, 2 + LONG(desk.width) - 4, 3 + LONG(desk.height) - 5};
  POINTL at{1, 2};
  ASSERT_TRUE(DrvCopyBits(got.so, desk.screen(), nullptr, SwapFlagXlate(), &dst, &at));
  int bad = 0;
  for (LONG y = 0; y < kSrcH; ++y)
    for (LONG x = 0; x < kSrcW; ++x) {
      bool in = x >= dst.left && x < dst.right && y >= dst.top && y < dst.bottom;
      // Inside the rectangle the top byte must come out as zero, because SwapRedBlue drops it;
      // everywhere else the filler must survive.
      ULONG want = in ? SwapRedBlue(desk.ScreenPixel(at.x + x - dst.left, at.y + y - dst.top)) : 0x5C5C5C5C;
      bad += ReadRaw(got, x, y) != want;
    }
  EXPECT_EQ(bad, 0);
}

TEST_P(Transfers, UnacceleratedRopIsHandedBackAndMatches) {
  Desk desk(GetParam());
  desk.Seed();
  desk.ClearLogs();
  // Source and target both the screen: the engine reads the source through
  // DrvCopyBits while the hand-back holds the critical section.
  RECTL dst{10, 5, LONG(desk.width) - 12, LONG(desk.height) - 8};
  // Source and target overlap, offset by 6 columns and 4 rows, so an engine that overwrote source
  // pixels before reading them would spoil the result.
  POINTL at{4, 9};
  Clip clip = Clip::Make(ClipKind::kComplex, dst, desk.width, desk.height);
  kmx::gdi::Brush brush = kmx::gdi::Brush::Solid(desk.RandomPixel());
  ASSERT_TRUE(DrvBitBlt(desk.screen(), desk.screen(), nullptr, clip.get(), nullptr, &dst, &at, nullptr, brush, nullptr,
                        0x1B1B));
  ASSERT_TRUE(EngBitBlt(desk.reference(), desk.reference(), nullptr, clip.get(), nullptr, &dst, &at, nullptr, brush,
                        nullptr, 0x1B1B));
  // Matching pixels alone would not show who drew them; this also demands that the engine did.
  EXPECT_TRUE(desk.HandedBack());
  EXPECT_TRUE(desk.SameAsReference());
}

TEST_P(Transfers, FailedEngineCallIsReportedAndWritesNothing) {
  Desk desk(GetParam());
  desk.Seed();
  kmx::gdi::Brush brush = kmx::gdi::Brush::Solid(desk.RandomPixel());
  kmx::gdi::ClipObject clip(kmx::gdi::Region(RECTL{4, 4, 40, 30}));
  // Different foreground and background mixes go to the engine, which
  // refuses a foreground mix of 0.
  EXPECT_FALSE(DrvPaint(desk.screen(), clip, brush, nullptr, R2_COPYPEN << 8));
  // A raster operation the engine cannot draw without its source.
  RECTL dst{2, 2, 30, 20};
  EXPECT_FALSE(
      DrvBitBlt(desk.screen(), nullptr, nullptr, nullptr, nullptr, &dst, nullptr, nullptr, brush, nullptr, 0x1B1B));
  // Nothing was drawn on the reference after seeding, so equality means that the failed calls left
  // the screen alone.
  EXPECT_TRUE(desk.SameAsReference());
  // With neither a target nor a source surface, the hand-back must report failure as well.
  EXPECT_FALSE(ZqPuntBitmapToScreenBlit(nullptr, nullptr, nullptr, nullptr, nullptr, &dst, nullptr, nullptr, brush,
                                        nullptr, 0x1B1B));
}

// A blit into an engine bitmap reads the screen through the shadow.
TEST_P(Transfers, BlitIntoABitmapReadsTheScreen) {
  Desk desk(GetParam());
  desk.Seed();
  EngineBitmap got(kSrcW, kSrcH, desk.Format()), want(kSrcW, kSrcH, desk.Format());
  got.Randomize(desk.rng);
  // Two of the operations read the target, so both bitmaps need the same starting contents.
  // Copying whole rows makes the padding equal too.
  std::memcpy(want.Row(0), got.Row(0), size_t(got.so->lDelta) * kSrcH);
  kmx::gdi::Brush brush = kmx::gdi::Brush::Solid(desk.RandomPixel());
  RECTL dst{3, 4, 3 + LONG(desk.width) - 10, 4 + LONG(desk.height) - 10};
  dst.right = std::min(dst.right, kSrcW);
  dst.bottom = std::min(dst.bottom, kSrcH);
  POINTL at{8, 6};
  // The three use the source alone, source and target, and source, target and brush. The bitmaps
  // are not reset in between, so each operation works on the result of the one before.
  for (ROP4 rop : {0xCCCCu, 0x6666u, 0xB8B8u}) {
    SCOPED_TRACE(rop);
    ASSERT_TRUE(DrvBitBlt(got.so, desk.screen(), nullptr, nullptr, nullptr, &dst, &at, nullptr, brush, nullptr, rop));
    ASSERT_TRUE(
        EngBitBlt(want.so, desk.reference(), nullptr, nullptr, nullptr, &dst, &at, nullptr, brush, nullptr, rop));
    int bad = 0;
    for (LONG y = 0; y < kSrcH; ++y) bad += std::memcmp(got.Row(y), want.Row(y), size_t(got.so->lDelta)) != 0;
    EXPECT_EQ(bad, 0) << "rows differ";
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Transfers, ::testing::ValuesIn(kLayouts), LayoutName);

// ---- The put converters' streams ---------------------------------------------------
TEST(PutConverters, MonoStreamPacksRowsFromTheSourceBit) {
  Desk desk(kLayouts[1]);
  // 5 x 3 pixels from x = 13: two bytes a row, bit position 5, two words.
  EngineBitmap src(32, 3, BMF_1BPP);
  const BYTE rows[3][2] = {{0x12, 0x34}, {0x56, 0x78}, {0x9A, 0xBC}};
  // Pixel 13 lies in the second byte, hence the + 1. The five pixels cover bits 5 to 7 of that
  // byte and 0 and 1 of the next.
  for (LONG y = 0; y < 3; ++y) std::memcpy(src.Row(y) + 1, rows[y], 2);
  Xlate table = Xlate::Table({0x000000, 0xFFFFFF});
  RECTL r{20, 10, 25, 13};
  POINTL at{13, 0};
  {
    // ZqPutBitmap is called directly here, not through DrvCopyBits, so the test takes the lock and
    // validates the helpers itself. The logs are cleared after that, to keep earlier words out of
    // the search.
    CritSecLock lock;
    ZqValidateGDIHelpers(desk.pdev(), 1);
    desk.ClearLogs();
    ASSERT_TRUE(ZqPutBitmap(desk.pdev(), &desk.pdev()->screens[0], src.so, table, &r, &at));
  }
  std::vector<uint32_t> log = desk.dev.board->WordLog(0);
  auto it = std::find(log.begin(), log.end(), 0x14008800u);
  ASSERT_NE(it, log.end());
  // Six words are read from here: the header, position, size, image word and two data words.
  ASSERT_GE(log.end() - it, 6);
  EXPECT_EQ(it[1], 10u << 16 | 20u);
  EXPECT_EQ(it[2], 3u << 16 | 5u);
  EXPECT_EQ(it[3], kmx::engine::ImageWord(5, false, 2));
  auto rev = [](BYTE b) { return ULONG(BitReverse[b]); };
  // Rows follow each other with no padding to a word, so the first two rows share this word, first
  // byte lowest. The third row fills the low half of the next word, and its high half is zero.
  EXPECT_EQ(it[4], rev(0x12) | rev(0x34) << 8 | rev(0x56) << 16 | rev(0x78) << 24);
  EXPECT_EQ(it[5], rev(0x9A) | rev(0xBC) << 8);
}

TEST(PutConverters, FourBitSourceAtAnOddXStartsWithTheLowNibble) {
  Desk desk(kLayouts[1]);
  EngineBitmap src(8, 1, BMF_4BPP);
  src.Row(0)[0] = 0x12;
  src.Row(0)[1] = 0x34;
  std::vector<ULONG> table(16);
  // Each entry is different, so a wrong nibble shows in the pixel: entry 2 is 0x207 and entry 3 is
  // 0x307.
  for (ULONG i = 0; i < 16; ++i) table[i] = 0x100 * i + 7;
  Xlate xlate = Xlate::Table(table);
  RECTL r{0, 0, 3, 1};
  // The nibbles in the row are 1, 2, 3, 4. Starting at x = 1 skips the first, so the three pixels
  // use entries 2, 3 and 4 and cross from one byte into the next.
  POINTL at{1, 0};
  ASSERT_TRUE(DrvCopyBits(desk.screen(), src.so, nullptr, xlate, &r, &at));
  EXPECT_EQ(desk.ScreenPixel(0, 0), table[2]);
  EXPECT_EQ(desk.ScreenPixel(1, 0), table[3]);
  EXPECT_EQ(desk.ScreenPixel(2, 0), table[4]);
}

}  // namespace
