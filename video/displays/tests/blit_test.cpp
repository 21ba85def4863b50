// DrvBitBlt's raster-operation tree and the screen-to-screen copies, against
// the engine's renderer.
#include <cstring>
#include <tuple>

#include "desk.h"
#include "kmx/base_test.h"

using namespace kmxtest;
using kmx::gdi::Brush;
using kmx::gdi::Xlate;

namespace {

// The source kind decides which surfaces a case hands over. Bitmap sources are shared by driver
// and engine, but a screen source needs two: the driver reads the screen while the engine reads
// the reference.
enum class Src { kNone, kScreen, kBitmap, kMono };
enum class Pat { kSolid, kHatch };

// One row of the table: the call to make and which path has to draw it. handedBack is checked as
// strictly as the pixels, so moving an operation between the driver's own code and the engine
// means changing its row here.
struct RopCase {
  const char* name;
  // The low byte is the foreground operation and the high byte the background one. The rows repeat
  // one byte in both halves, except 0x44FF, and the test passes no mask.
  ROP4 rop4;
  Src src;
  Pat pat;
  bool tableXlate;
  bool handedBack;
  bool overlapping = false;  // screen source overlapping the target
  bool drawsNothing = false;  // reported drawn, the screen left as it was
};

// The two flags after the pattern are tableXlate and handedBack; overlapping and drawsNothing
// default to false. tableXlate is read for screen sources only, since a mono source gets its
// two-entry table in any case.
const RopCase kRopCases[] = {
    {"patcopy_hatch", 0xF0F0, Src::kNone, Pat::kHatch, false, false},
    {"patinvert_hatch", 0x5A5A, Src::kNone, Pat::kHatch, false, false},
    {"dstinvert", 0x5555, Src::kNone, Pat::kSolid, false, false},
    {"notpatcopy_solid", 0x0F0F, Src::kNone, Pat::kSolid, false, false},
    {"blackness", 0x0000, Src::kNone, Pat::kSolid, false, false},
    {"whiteness", 0xFFFF, Src::kNone, Pat::kSolid, false, false},
    {"nop", 0xAAAA, Src::kNone, Pat::kSolid, false, false},
    {"srccopy_screen", 0xCCCC, Src::kScreen, Pat::kSolid, false, false},
    {"srccopy_bitmap", 0xCCCC, Src::kBitmap, Pat::kSolid, false, false},
    {"srcinvert_bitmap", 0x6666, Src::kBitmap, Pat::kSolid, false, false},
    {"srcand_screen", 0x8888, Src::kScreen, Pat::kSolid, false, false},
    {"notsrccopy_bitmap", 0x3333, Src::kBitmap, Pat::kSolid, false, false},
    {"mergecopy_bitmap_hatch", 0xC0C0, Src::kBitmap, Pat::kHatch, false, false},
    {"mergecopy_screen_solid", 0xC0C0, Src::kScreen, Pat::kSolid, false, false},
    {"b8_bitmap_hatch", 0xB8B8, Src::kBitmap, Pat::kHatch, false, false},
    {"69_screen_solid", 0x6969, Src::kScreen, Pat::kSolid, false, false},
    {"e2_bitmap", 0xE2E2, Src::kBitmap, Pat::kHatch, false, false},
    {"e2_mono_source", 0xE2E2, Src::kMono, Pat::kSolid, true, true},
    {"fb_bitmap_hatch", 0xFBFB, Src::kBitmap, Pat::kHatch, false, false},
    {"1b_screen", 0x1B1B, Src::kScreen, Pat::kSolid, false, true},
    {"srccopy_screen_translated", 0xCCCC, Src::kScreen, Pat::kSolid, true, true},
    {"srccopy_mono", 0xCCCC, Src::kMono, Pat::kSolid, true, false},
    {"b8_screen_overlapping", 0xB8B8, Src::kScreen, Pat::kHatch, false, true, true},
    {"srcinvert_screen_overlapping", 0x6666, Src::kScreen, Pat::kSolid, false, false, true},
    {"mergecopy_screen_translated", 0xC0C0, Src::kScreen, Pat::kHatch, true, true},
    {"44ff_no_source", 0x44FF, Src::kNone, Pat::kSolid, false, false, false, true},
};

class Blits : public ::testing::TestWithParam<Layout> {};

TEST_P(Blits, RopTableGoesToTheEngineOrIsHandedBack) {
  Desk desk(GetParam());
  std::vector<SURFOBJ*> hatches;
  // Pattern brushes are built from the driver's own hatch surfaces, which stay locked for the
  // whole table and are unlocked after the loop.
  for (ULONG i = 0; i < desk.pdev()->cPatterns; ++i) hatches.push_back(EngLockSurface(desk.dev.patterns[i]));
  // Two entries, one for each value a 1bpp pixel can have.
  Xlate monoXlate = Xlate::Table({desk.RandomPixel(), desk.RandomPixel()});
  EngineBitmap bitmap(64, 48, desk.Format());
  EngineBitmap mono(64, 48, BMF_1BPP);
  bitmap.Randomize(desk.rng);
  mono.Randomize(desk.rng);
  std::vector<ULONG> table(256);
  for (ULONG& v : table) v = desk.RandomPixel();
  Xlate screenXlate = Xlate::Table(table);
  Xlate trivial = Xlate::Trivial();

  for (const RopCase& c : kRopCases) {
    for (ClipKind ck : {ClipKind::kNone, ClipKind::kComplex}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", clip " << ClipName(ck));
      // Each case starts from a fresh picture, so a wrong result in one row cannot carry over into
      // the next.
      desk.Seed();
      desk.ClearLogs();
      Xlate hatchXlate = Xlate::Table({desk.RandomPixel(), desk.RandomPixel()});
      Brush brush = c.pat == Pat::kSolid ? Brush::Solid(desk.RandomPixel())
                                         : Brush::Pattern(hatches[desk.rng() % hatches.size()], hatchXlate,
                                                          desk.screen());
      RECTL dst{10, 8, 40, 30};
      // With a 30 x 22 target at 10,8, a screen source at 45,33 covers 45..75 by 33..55 and stays
      // clear of it. The brush origin is not zero, so a driver that ignored it would put the hatch
      // in the wrong phase.
      POINTL at{45, 33}, org{2, 5};
      SURFOBJ* drvSrc = nullptr;
      SURFOBJ* refSrc = nullptr;
      XLATEOBJ* xo = trivial;
      switch (c.src) {
        case Src::kNone: break;
        case Src::kScreen:
          drvSrc = desk.screen();
          refSrc = desk.reference();
          if (c.tableXlate) xo = screenXlate;
          // This puts the source at 16,5, covering 16..46 by 5..27. It shares 16..40 by 8..27 with
          // the target, so pixels can be overwritten before they are read.
          if (c.overlapping) at = {dst.left + 6, dst.top - 3};
          break;
        case Src::kBitmap: drvSrc = refSrc = bitmap.so; at = {7, 5}; break;
        case Src::kMono: drvSrc = refSrc = mono.so; at = {7, 5}; xo = monoXlate; break;
      }
      Clip clip = Clip::Make(ck, dst, desk.width, desk.height);
      // Without a source the source point is null as well. The same clip, translation, brush and
      // origin go to both renderers, so a difference in pixels comes from the drawing alone.
      ASSERT_TRUE(DrvBitBlt(desk.screen(), drvSrc, nullptr, clip.get(), xo, &dst, drvSrc ? &at : nullptr, nullptr,
                            brush, &org, c.rop4));
      // For such a row the reference is left as seeded, and the comparison below then proves that
      // the driver changed no pixel although it returned success.
      if (!c.drawsNothing) {
        ASSERT_TRUE(EngBitBlt(desk.reference(), refSrc, nullptr, clip.get(), xo, &dst, refSrc ? &at : nullptr,
                              nullptr, brush, &org, c.rop4));
      }
      EXPECT_EQ(desk.HandedBack(), c.handedBack);
      EXPECT_TRUE(desk.SameAsReference());
    }
  }
  for (SURFOBJ* so : hatches) EngUnlockSurface(so);
}

TEST_P(Blits, OverlappingCopiesDoNotSmear) {
  Desk desk(GetParam());
  // The source point is the target minus the move, so {10, 0} shifts the picture right and {0,
  // -10} shifts it up. The signs matter because each direction needs its own order of rows and
  // columns to read pixels before they are overwritten.
  const POINTL moves[] = {{10, 0}, {-10, 0}, {0, 10}, {0, -10}, {10, 10}, {-10, -10}, {10, -10}};
  for (bool quick : {false, true}) {
    // The quick helper is tried on single-screen layouts only; the others run the full one alone.
    if (quick && desk.layout.screens != 1) continue;
    for (const POINTL& m : moves)
      for (ClipKind ck : kClipKinds) {
        SCOPED_TRACE(::testing::Message() << (quick ? "quick " : "full ") << "move " << m.x << "," << m.y
                                          << ", clip " << ClipName(ck));
        desk.Seed();
        {
          // The lock covers the direct call into the driver's internals and is released before
          // DrvCopyBits runs.
          CritSecLock lock;
          // The second argument picks the helper set: 0 installs the quick screen copy and 1 the
          // full one. The name check that follows makes sure the copy below really runs through
          // the intended one.
          ZqValidateGDIHelpers(desk.pdev(), quick ? 0 : 1);
          EXPECT_STREQ(ZqHelperName(reinterpret_cast<const void*>(desk.pdev()->ScreenToScreen)),
                       quick ? "ZqScreenToScreenQuick" : "ZqScreenToScreen");
        }
        // Source and destination both straddle the screens' boundary.
        RECTL dst{15, 12, LONG(desk.width) - 15, LONG(desk.height) - 12};
        // The target's inset of 15 columns and 12 rows is larger than any move, so the source
        // stays on the screen. For {10, 10} it starts at 5,2.
        POINTL at{dst.left - m.x, dst.top - m.y};
        Clip clip = Clip::Make(ck, dst, desk.width, desk.height);
        ASSERT_TRUE(DrvCopyBits(desk.screen(), desk.screen(), clip.get(), nullptr, &dst, &at));
        ASSERT_TRUE(EngCopyBits(desk.reference(), desk.reference(), clip.get(), nullptr, &dst, &at));
        EXPECT_TRUE(desk.SameAsReference());
      }
  }
}

// A screen-to-screen copy cannot translate colours: DrvCopyBits hands it to
// the engine instead of reporting an untranslated copy as drawn.
TEST_P(Blits, TranslatedScreenCopyIsHandedBack) {
  Desk desk(GetParam());
  std::vector<ULONG> table(256);
  for (ULONG& v : table) v = desk.RandomPixel();
  Xlate xlate = Xlate::Table(table);
  for (bool quick : {false, true}) {
    if (quick && desk.layout.screens != 1) continue;
    SCOPED_TRACE(quick ? "quick" : "full");
    desk.Seed();
    {
      CritSecLock lock;
      ZqValidateGDIHelpers(desk.pdev(), quick ? 0 : 1);
    }
    // Cleared only after the helpers are chosen, so the hand-back check sees the copy alone.
    desk.ClearLogs();
    // The source at 3,9 and the target at 12,6 overlap, so the engine has to get both the
    // translation and the copy order right.
    RECTL dst{12, 6, LONG(desk.width) - 20, LONG(desk.height) - 10};
    POINTL at{3, 9};
    ASSERT_TRUE(DrvCopyBits(desk.screen(), desk.screen(), nullptr, xlate, &dst, &at));
    ASSERT_TRUE(EngCopyBits(desk.reference(), desk.reference(), nullptr, xlate, &dst, &at));
    // Matching pixels would not show who drew them, so the hand-back is checked on its own.
    EXPECT_TRUE(desk.HandedBack());
    EXPECT_TRUE(desk.SameAsReference());
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, Blits, ::testing::ValuesIn(kLayouts), LayoutName);

TEST(QuickCopy, SourcePastTheEdgeCopiesTheOnScreenPart) {
  Desk desk(kLayouts[1]);
  desk.Seed();
  {
    CritSecLock lock;
    ZqValidateGDIHelpers(desk.pdev(), 0);
  }
  // Fatal on purpose: with another helper in the slot the rest would pass or fail without testing
  // the quick copy.
  ASSERT_STREQ(ZqHelperName(reinterpret_cast<const void*>(desk.pdev()->ScreenToScreen)), "ZqScreenToScreenQuick");
  RECTL dst{10, 10, 60, 30};
  // The target is 50 columns wide but only 20 source columns exist, so columns 10..29 change and
  // 30..59 must keep their pixels. All 20 rows are available.
  POINTL at{LONG(desk.width) - 20, 40};  // 20 columns and 24 rows on the screen
  ASSERT_TRUE(DrvCopyBits(desk.screen(), desk.screen(), nullptr, nullptr, &dst, &at));
  // The expected picture is built pixel by pixel instead of by the engine. Reading and writing the
  // reference in one pass works because source rows 40..59 and target rows 10..29 do not meet.
  for (LONG y = 10; y < 30; ++y)
    for (LONG x = 10; x < 30; ++x) desk.SetRefPixel(x, y, desk.RefPixel(at.x + x - 10, at.y + y - 10));
  EXPECT_TRUE(desk.SameAsReference());
}

// Reads of the screen into engine bitmaps go through ZqScreenToBitmap and the
// hand-back only: the helper slots stay unused and the PDEV's helper state
// untouched.
int slotCalls = 0;
BOOL CountingSolidFill(PDEV*, CLIPOBJ*, RECTL*, ULONG, ULONG) {
  ++slotCalls;
  return FALSE;
}
BOOL CountingPatternFill(PDEV*, RealizedBrush*, CLIPOBJ*, RECTL*, POINTL*, ULONG) {
  ++slotCalls;
  return FALSE;
}
BOOL CountingBitmapToScreen(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, ULONG) {
  ++slotCalls;
  return FALSE;
}
BOOL CountingScreenToScreen(PDEV*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, ULONG) {
  ++slotCalls;
  return FALSE;
}

TEST(ScreenToBitmap, NeverUsesTheHelperSlots) {
  Desk desk(kLayouts[2]);
  desk.Seed();
  PDEV* p = desk.pdev();
  // The real helpers are put back at the end. The checks in between are EXPECTs, which do not
  // leave the function, so a failure still reaches the restore.
  const auto saved = std::make_tuple(p->SolidFill, p->PatternFill, p->BitmapToScreen, p->ScreenToScreen);
  p->SolidFill = CountingSolidFill;
  p->PatternFill = CountingPatternFill;
  p->BitmapToScreen = CountingBitmapToScreen;
  p->ScreenToScreen = CountingScreenToScreen;
  p->revalidateHelpers = 1;  // a blit into a bitmap must not act on it
  slotCalls = 0;
  EngineBitmap got(64, 40, BMF_32BPP), want(64, 40, BMF_32BPP);
  // The first copy fills the whole 64 x 40 bitmap, so what the two bitmaps held before does not
  // affect the comparison.
  RECTL dst{0, 0, 64, 40};
  POINTL at{70, 10};  // across the screens' boundary
  kmx::gdi::ClipObject clip(kmx::gdi::Region(RECTL{3, 2, 50, 31}));
  Brush brush = Brush::Solid(0x123456);
  // A plain copy, a clipped copy and a clipped XOR follow one another on the same bitmap. The XOR
  // depends on what is already there, so the engine has to repeat the calls in the same order.
  EXPECT_TRUE(DrvCopyBits(got.so, desk.screen(), nullptr, nullptr, &dst, &at));
  EXPECT_TRUE(DrvCopyBits(got.so, desk.screen(), clip, nullptr, &dst, &at));
  EXPECT_TRUE(DrvBitBlt(got.so, desk.screen(), nullptr, clip, nullptr, &dst, &at, nullptr, brush, nullptr, 0x6666));
  EXPECT_TRUE(EngCopyBits(want.so, desk.reference(), nullptr, nullptr, &dst, &at));
  EXPECT_TRUE(EngCopyBits(want.so, desk.reference(), clip, nullptr, &dst, &at));
  EXPECT_TRUE(EngBitBlt(want.so, desk.reference(), nullptr, clip, nullptr, &dst, &at, nullptr, brush, nullptr, 0x6666));
  EXPECT_EQ(slotCalls, 0);
  // Still 1 means that none of the three calls took the request to revalidate, which would also
  // have replaced the counting slots.
  EXPECT_EQ(p->revalidateHelpers, 1u);
  int bad = 0;
  // Counting the differing rows gives one failure message instead of up to 40.
  for (LONG y = 0; y < 40; ++y) bad += std::memcmp(got.Row(y), want.Row(y), 4 * 64) != 0;
  EXPECT_EQ(bad, 0) << "rows differ";
  std::tie(p->SolidFill, p->PatternFill, p->BitmapToScreen, p->ScreenToScreen) = saved;
  p->revalidateHelpers = 0;
}

// ---- Copies between the screens ------------------------------------------------------
struct CrossDesk : Desk {
  // The layout has two screens, numbered 0 and 1, which the tests below use as source and target.
  CrossDesk() : Desk(kLayouts[2]) {}
  ScreenRecord* S(int i) { return &pdev()->screens[i]; }
};

TEST(CrossScreens, ZeroWidthWritesNothing) {
  CrossDesk desk;
  desk.ClearLogs();
  // Both rectangles are ten rows high but have equal left and right edges. The copy must report
  // success without sending a single word to either screen, not even register loads.
  RECTL src{10, 10, 10, 20}, dst{110, 10, 110, 20};
  {
    CritSecLock lock;
    EXPECT_TRUE(ZqcrossScreens(desk.pdev(), 1, desk.S(0), desk.S(1), &src, &dst));
  }
  EXPECT_TRUE(desk.dev.board->WordLog(0).empty());
  EXPECT_TRUE(desk.dev.board->WordLog(1).empty());
}

// Without memory for the whole rectangle the copy runs through a small
// buffer and still delivers every word the commands announce.
TEST(CrossScreens, FallsBackToASmallBufferWhenAllocationFails) {
  CrossDesk desk;
  struct Case {
    const char* name;
    // 0 lets every allocation succeed and 1 makes the first one fail.
    unsigned failNth;
    // One word a pixel here: 60 x 40 gives 2400 words when the whole rectangle fits, against 256
    // for the fallback.
    ULONG staging;
  } cases[] = {{"enough_memory", 0, 60 * 40}, {"no_memory", 1, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desk.Seed();
    RECTL src{20, 10, 80, 50}, dst{100, 14, 160, 54};
    // Armed right before the copy and disarmed right after it, so that only the copy's own
    // allocation fails and not one made by the test.
    kmx::test::FailNthAllocation(c.failNth);
    {
      CritSecLock lock;
      EXPECT_TRUE(ZqcrossScreens(desk.pdev(), 1, desk.S(0), desk.S(1), &src, &dst));
    }
    kmx::test::FailNthAllocation(0);
    EXPECT_EQ(ZqLastCrossStagingWords(), c.staging);
    for (LONG y = 0; y < 40; ++y)
      for (LONG x = 0; x < 60; ++x) desk.SetRefPixel(100 + x, 14 + y, desk.RefPixel(20 + x, 10 + y));
    EXPECT_TRUE(desk.SameAsReference());
  }
}

// Two words a pixel: the put announces them all and every colour lands on
// its own pixel, through a whole or a small staging buffer alike.
TEST(CrossScreens, TwoWordsPerPixelStayInStep) {
  CrossDesk desk;
  for (unsigned failNth : {0u, 1u}) {
    SCOPED_TRACE(failNth ? "no memory" : "enough memory");
    desk.Seed();
    desk.ClearLogs();
    RECTL src{20, 10, 80, 50}, dst{100, 14, 160, 54};
    kmx::test::FailNthAllocation(failNth);
    {
      CritSecLock lock;
      // Passing 0 instead of 1 as the second argument selects two words a pixel, which doubles the
      // staging to 4800 words. The fallback stays at 256, room for 128 pixels.
      EXPECT_TRUE(ZqcrossScreens(desk.pdev(), 0, desk.S(0), desk.S(1), &src, &dst));
    }
    kmx::test::FailNthAllocation(0);
    EXPECT_EQ(ZqLastCrossStagingWords(), failNth ? 256u : 2u * 60 * 40);
    std::vector<uint32_t> log = desk.dev.board->WordLog(1);
    auto put = std::find(log.begin(), log.end(), kCmdPutBlk32x | desk.pdev()->drawCommandBase);
    // Covers both a missing command, where the distance is 0, and a log that ends too early for
    // put[3] to be read.
    ASSERT_GE(log.end() - put, 4);
    // The announced count is that of the whole rectangle even when the data passes through the
    // small buffer in pieces.
    EXPECT_EQ(put[3], 2u * 60 * 40);
    for (LONG y = 0; y < 40; ++y)
      for (LONG x = 0; x < 60; ++x) desk.SetRefPixel(100 + x, 14 + y, desk.RefPixel(20 + x, 10 + y));
    EXPECT_TRUE(desk.SameAsReference());
  }
}

}  // namespace
