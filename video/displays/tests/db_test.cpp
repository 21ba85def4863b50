// OpenGL windows on the simulated board: moves keep back and depth contents,
// exposures fill the front buffer and set the select bits, the surface region
// decides where GDI may write buffer A alone.
#include <algorithm>
#include <string>
#include <vector>

#include "gldesktop.h"
#include "kmx/base_test.h"

namespace {

using kmx::gdi::Region;
using kmxtest::Config;
using kmxtest::GLDesktop;

constexpr uint32_t kTagA = 0x01000000, kTagB = 0x02000000, kTagDepth = 0x00400000;
uint32_t Code(LONG x, LONG y) { return uint32_t(x & 0x7FF) | uint32_t(y & 0x3FF) << 11; }

// Every pixel of r gets contents that name their place and buffer.
void Paint(GLDesktop& g, const RECTL& r) {
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) {
      kmx::BoardPixel p = g.Px(x, y);
      p.a = kTagA | Code(x, y);
      p.b = kTagB | Code(x, y);
      p.depth = kTagDepth | Code(x, y);
      g.SetPx(x, y, p);
    }
}

// Checks that over the window's new visible region the back buffer and the
// depth hold what was at the old place, and the select bits show the front.
void ExpectMoved(GLDesktop& g, HWND hwnd, const Region& oldVisible, LONG dx, LONG dy, uint32_t front,
                 const std::string& what) {
  const kmxtest::TestWindow& w = g.At(hwnd);
  int bad = 0;
  for (const RECTL& r : w.visible.Rects())
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x) {
        kmx::BoardPixel p = g.Px(x, y);
        bool selectOk = p.select == front;
        bool contentOk = true;
        if (oldVisible.Contains(x + dx, y + dy)) {
          uint32_t back = front == 0 ? p.b : p.a;
          uint32_t tag = front == 0 ? kTagB : kTagA;
          contentOk = back == (tag | Code(x + dx, y + dy)) && p.depth == (kTagDepth | Code(x + dx, y + dy));
        }
        if ((!selectOk || !contentOk) && bad++ < 3)
          ADD_FAILURE() << what << ": pixel " << x << "," << y << " select " << int(p.select) << " a " << std::hex
                        << p.a << " b " << p.b << " depth " << p.depth;
      }
  EXPECT_EQ(bad, 0) << what;
}

// ---- Moves on one screen ----------------------------------------------------------

struct MoveCase {
  const char* name;
  LONG dx, dy;  // new minus old
};

class MoveOnOneScreen : public ::testing::TestWithParam<MoveCase> {};

// A narrow window over the top edge splits the GL window into rectangles that
// lie within the move offset of each other: a wrong order smears them.
TEST_P(MoveOnOneScreen, BackAndDepthFollowWithoutSmearing) {
  const MoveCase& c = GetParam();
  for (uint32_t front : {0u, 1u}) {
    GLDesktop g(Config(201));
    ASSERT_TRUE(g.ok);
    const RECTL start{100, 100, 200, 200};
    HWND w = g.Add(start, true);
    g.Add(RECTL{148, 90, 152, 130}, false);
    if (front == 1) {
      ASSERT_TRUE(g.Swap(w));
    }
    Paint(g, RECTL{60, 60, 240, 240});
    Region oldVisible = g.At(w).visible;
    ASSERT_EQ(oldVisible.Rects().size(), 3u);
    g.Move(w, RECTL{start.left + c.dx, start.top + c.dy, start.right + c.dx, start.bottom + c.dy});
    ExpectMoved(g, w, oldVisible, -c.dx, -c.dy, front, std::string(c.name) + (front ? " front B" : " front A"));
  }
}

INSTANTIATE_TEST_SUITE_P(Directions, MoveOnOneScreen,
                         ::testing::Values(MoveCase{"left", -7, 0}, MoveCase{"right", 7, 0}, MoveCase{"up", 0, -5},
                                           MoveCase{"down", 0, 5}, MoveCase{"up_left", -7, -5},
                                           MoveCase{"down_left", -7, 5}, MoveCase{"up_right", 7, -5},
                                           MoveCase{"down_right", 7, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MoveWindows, EachWindowOfABatchUsesItsOwnOffset) {
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  // w1 moves onto the place w2 leaves: w2 must be read before w1 is written.
  HWND w2 = g.Add(RECTL{170, 100, 220, 150}, true);
  HWND w1 = g.Add(RECTL{100, 100, 150, 150}, true);
  HWND w3 = g.Add(RECTL{300, 300, 350, 350}, true);
  Paint(g, RECTL{90, 90, 400, 400});
  Region old1 = g.At(w1).visible, old2 = g.At(w2).visible, old3 = g.At(w3).visible;
  g.MoveAll({{w1, RECTL{160, 100, 210, 150}}, {w2, RECTL{230, 100, 280, 150}}, {w3, RECTL{300, 290, 350, 340}}});
  ExpectMoved(g, w1, old1, -60, 0, 0, "w1");
  ExpectMoved(g, w2, old2, -60, 0, 0, "w2");
  ExpectMoved(g, w3, old3, 0, 10, 0, "w3");
}

TEST(MoveWindows, MoreThanAHundredWindowsMoveInOneBatch) {
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  std::vector<HWND> hwnds;
  std::vector<std::pair<HWND, RECTL>> moves;
  for (LONG i = 0; i < 110; ++i) {
    LONG x = 10 + (i % 20) * 30, y = 10 + (i / 20) * 30;
    hwnds.push_back(g.Add(RECTL{x, y, x + 10, y + 10}, true, 1, false));
    moves.push_back({hwnds.back(), RECTL{x + 3, y + 2, x + 13, y + 12}});
  }
  g.Changed();
  for (const auto& [h, r] : moves) Paint(g, RECTL{r.left - 3, r.top - 2, r.right, r.bottom});
  std::vector<Region> old;
  for (HWND h : hwnds) old.push_back(g.At(h).visible);
  g.MoveAll(moves);
  for (size_t i : {size_t(0), size_t(99), size_t(100), size_t(109)})
    ExpectMoved(g, hwnds[i], old[i], -3, -2, 0, "window " + std::to_string(i));
}

// ---- Moves across two screens -------------------------------------------------------

struct CrossCase {
  const char* name;
  uint32_t arrangement;
  RECTL from, to;
};

class MoveAcrossScreens : public ::testing::TestWithParam<CrossCase> {};

TEST_P(MoveAcrossScreens, BackAndDepthFollow) {
  const CrossCase& c = GetParam();
  for (uint32_t front : {0u, 1u}) {
    GLDesktop g(Config(201, 2, c.arrangement));
    ASSERT_TRUE(g.ok);
    HWND w = g.Add(c.from, true);
    if (front == 1) {
      ASSERT_TRUE(g.Swap(w));
    }
    RECTL area{std::min(c.from.left, c.to.left), std::min(c.from.top, c.to.top), std::max(c.from.right, c.to.right),
               std::max(c.from.bottom, c.to.bottom)};
    Paint(g, area);
    Region oldVisible = g.At(w).visible;
    g.Move(w, c.to);
    ExpectMoved(g, w, oldVisible, c.from.left - c.to.left, c.from.top - c.to.top, front,
                std::string(c.name) + (front ? " front B" : " front A"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, MoveAcrossScreens,
    ::testing::Values(
        CrossCase{"onto_the_border_right", kmx::kArrangementSideBySide, {560, 100, 620, 140}, {610, 104, 670, 144}},
        CrossCase{"straddling_to_screen_0", kmx::kArrangementSideBySide, {610, 100, 670, 140}, {560, 96, 620, 136}},
        CrossCase{"wholly_to_screen_1", kmx::kArrangementSideBySide, {560, 100, 620, 140}, {700, 100, 760, 140}},
        CrossCase{"stacked_down", kmx::kArrangementStacked, {100, 440, 150, 470}, {104, 460, 154, 490}},
        CrossCase{"stacked_up", kmx::kArrangementStacked, {100, 470, 150, 500}, {100, 450, 150, 480}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Exposures ----------------------------------------------------------------------

TEST(Exposure, UncoveredPartsGetTheVisiblePixelsAndSelectBits) {
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  HWND w = g.Add(RECTL{100, 100, 200, 200}, true);
  HWND cover = g.Add(RECTL{150, 150, 250, 250}, true);
  ASSERT_TRUE(g.Swap(w));  // the window shows B
  Paint(g, RECTL{90, 90, 260, 260});
  // Under the cover the monitor shows A over the window, B beside it.
  for (LONG y = 150; y < 250; ++y)
    for (LONG x = 150; x < 250; ++x) {
      kmx::BoardPixel p = g.Px(x, y);
      p.select = x < 200 && y < 200 ? 0 : 1;
      g.SetPx(x, y, p);
    }
  g.Destroy(cover);
  struct Probe {
    LONG x, y;
    uint8_t select;
    uint32_t a, b;
  } probes[] = {
      {160, 160, 1, kTagA, kTagA},  // the window's new part: shown A went into its front B
      {199, 199, 1, kTagA, kTagA},
      {220, 220, 0, kTagB, kTagB},  // uncovered desktop: shown B went into A
      {160, 230, 0, kTagB, kTagB},
      {120, 120, 1, kTagA, kTagB},  // visible before: untouched
  };
  for (const Probe& p : probes) {
    kmx::BoardPixel px = g.Px(p.x, p.y);
    EXPECT_EQ(px.select, p.select) << p.x << "," << p.y;
    EXPECT_EQ(px.a, p.a | Code(p.x, p.y)) << p.x << "," << p.y;
    EXPECT_EQ(px.b, p.b | Code(p.x, p.y)) << p.x << "," << p.y;
  }
}

TEST(Exposure, StraddlingWindowIsRepairedOnBothScreens) {
  GLDesktop g(Config(201, 2));
  ASSERT_TRUE(g.ok);
  HWND w = g.Add(RECTL{600, 100, 700, 200}, true);
  HWND cover = g.Add(RECTL{620, 120, 680, 180}, false);
  ASSERT_TRUE(g.Swap(w));
  Paint(g, RECTL{590, 90, 710, 210});
  g.Move(cover, RECTL{10, 10, 20, 20});
  for (LONG x : {620L, 639L, 640L, 679L}) {
    kmx::BoardPixel p = g.Px(x, 150);
    EXPECT_EQ(p.select, 1) << x;
    EXPECT_EQ(p.b, kTagA | Code(x, 150)) << x;  // the front got what was shown
  }
  EXPECT_EQ(g.Px(610, 150).b, kTagB | Code(610, 150));
}

TEST(Exposure, WindowWithMoreThanAHundredRectanglesUsesASecondBlock) {
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  HWND w = g.Add(RECTL{0, 0, 600, 8}, true);
  for (LONG i = 0; i < 110; ++i) g.Add(RECTL{4 * i + 1, 0, 4 * i + 3, 8}, false, 1, false);
  g.Changed();
  ASSERT_GT(g.At(w).visible.Rects().size(), 100u);
  ASSERT_TRUE(g.Swap(w));
  for (LONG x : {0L, 3L, 4L, 399L, 403L, 436L, 599L}) EXPECT_EQ(g.Px(x, 4).select, 1) << x;
  for (LONG x : {1L, 2L, 402L, 437L}) EXPECT_EQ(g.Px(x, 4).select, 0) << x;
  // Shrinking back to one rectangle: the second block stays, empty.
  g.windows.erase(g.windows.begin(), g.windows.end() - 1);
  g.Changed();
  GLWindowRecord* r = ZqFindGLWindow(g.At(w).wo);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->visibleCount, 1);
  ASSERT_NE(r->clipRects->next, nullptr);
  EXPECT_EQ(r->clipRects->next->count, 0);
  for (LONG x : {1L, 402L}) EXPECT_EQ(g.Px(x, 4).select, 1) << x;  // exposed with the front's select
}

TEST(Exposure, RepairWithoutMemoryIsDoneWholeAtTheNextChange) {
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  HWND w = g.Add(RECTL{100, 100, 200, 200}, true);
  ASSERT_TRUE(g.Swap(w));
  HWND cover = g.Add(RECTL{150, 150, 250, 250}, false);
  Paint(g, RECTL{90, 90, 260, 260});
  g.Move(cover, RECTL{400, 400, 450, 450}, [] { kmx::test::FailAllocationsFrom(1); });
  kmx::test::FailNthAllocation(0);
  EXPECT_EQ(g.Px(160, 160).select, 0);  // skipped
  g.Add(RECTL{500, 10, 520, 30}, true);  // any later batch
  EXPECT_EQ(g.Px(160, 160).select, 1);
  EXPECT_EQ(g.Px(160, 160).b, kTagA | Code(160, 160));  // what was shown went into the front
  EXPECT_EQ(g.Px(120, 120).select, 1);
}

// ---- Deleted during a batch, display switched away ------------------------------------

bool Contains(const std::vector<uint32_t>& words, uint32_t word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

TEST(Batch, WindowDeletedBeforeTheEndOfItsBatchIsNotRepaired) {
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  HWND moving = g.Add(RECTL{100, 100, 150, 150}, true);
  HWND exposed = g.Add(RECTL{300, 100, 350, 150}, true);
  HWND cover = g.Add(RECTL{320, 90, 400, 160}, false);
  Paint(g, RECTL{90, 90, 420, 170});
  // Client notifications for both windows, then both go before WOC_CHANGED.
  kmxtest::TestWindow& m = g.At(moving);
  kmx::gdi::SetWindowRegion(m.wo, RECTL{110, 100, 160, 150}, Region(RECTL{110, 100, 160, 150}));
  kmx::gdi::NotifyWindow(m.wo, WOC_RGN_CLIENT_DELTA, &m.visible);
  kmx::gdi::NotifyWindow(m.wo, WOC_RGN_CLIENT);
  kmxtest::TestWindow& e = g.At(exposed);
  Region delta(RECTL{320, 100, 350, 150});
  kmx::gdi::SetWindowRegion(e.wo, e.client, Region(e.client));
  kmx::gdi::NotifyWindow(e.wo, WOC_RGN_CLIENT_DELTA, &delta);
  kmx::gdi::NotifyWindow(e.wo, WOC_RGN_CLIENT);
  for (HWND h : {moving, exposed}) {
    kmx::gdi::NotifyWindow(g.At(h).wo, WOC_DELETE);
    kmx::gdi::DeleteWindowObject(g.At(h).wo);
    g.At(h).wo = nullptr;
  }
  (void)cover;
  g.ClearLogs();
  kmx::gdi::NotifyWindow(g.surfaceObject, WOC_CHANGED);
  std::vector<uint32_t> log = g.device.board->WordLog(0);
  EXPECT_FALSE(Contains(log, eng::BitBlt())) << g.device.board->DescribeWordLog(0);
  EXPECT_FALSE(Contains(log, eng::FastRecFill()));
  EXPECT_EQ(g.Px(155, 120).b, kTagB | Code(155, 120));
  EXPECT_EQ(numGLWindows, 0u);
}

TEST(Batch, ChangesWhileSwitchedAwayAreRepairedWhenTheDisplayReturns) {
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  HWND w = g.Add(RECTL{100, 100, 200, 200}, true);
  ASSERT_TRUE(g.Swap(w));
  DrvAssertMode(g.device.pdev, FALSE);
  g.ClearLogs();
  g.Move(w, RECTL{300, 200, 400, 300});
  EXPECT_TRUE(g.device.board->WordLog(0).empty()) << g.device.board->DescribeWordLog(0);
  DrvAssertMode(g.device.pdev, TRUE);
  for (auto [x, y] : {std::pair{300L, 200L}, {399L, 299L}, {350L, 250L}}) EXPECT_EQ(g.Px(x, y).select, 1) << x;
  for (auto [x, y] : {std::pair{150L, 150L}, {299L, 250L}, {400L, 250L}}) EXPECT_EQ(g.Px(x, y).select, 0) << x;
  // Swaps go on from the window's front buffer.
  ASSERT_TRUE(g.Swap(w));
  EXPECT_EQ(g.Px(350, 250).select, 0);
}

// The window system may still report changes of OpenGL windows after their
// device has gone: nothing may be written through the freed device.
TEST(Batch, ChangesAfterTheDeviceIsDisabledWriteNothing) {
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  HWND w = g.Add(RECTL{100, 100, 200, 200}, true);
  ASSERT_TRUE(g.Swap(w));
  g.device.Disable();
  g.ClearLogs();
  g.Move(w, RECTL{300, 200, 400, 300});
  EXPECT_TRUE(g.device.board->WordLog(0).empty()) << g.device.board->DescribeWordLog(0);
}

// ---- Surface region and buffer selection ---------------------------------------------

TEST(SurfaceRegion, Containment) {
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  g.Add(RECTL{100, 100, 200, 200}, true);
  g.Add(RECTL{0, 300, 640, 301}, true);  // one row taken out of the desktop
  struct Case {
    RECTL r;
    ULONG mode;
  } cases[] = {
      {{0, 0, 640, 100}, 0x10},     // a region rectangle itself
      {{0, 50, 100, 150}, 0x10},    // spans two stacked rectangles with equal edges
      {{210, 0, 640, 299}, 0x10},   // three stacked ones
      {{90, 90, 110, 110}, 0x150},  // reaches into the window
      {{10, 250, 20, 350}, 0x150},  // crosses the missing row
      {{10, 301, 20, 480}, 0x10},
      {{630, 470, 650, 490}, 0x150},  // off the desktop
  };
  CritSecLock lock;
  for (const Case& c : cases)
    EXPECT_EQ(clipBoxContainedInSurfaceRegion(&c.r), c.mode) << c.r.left << "," << c.r.top;
}

TEST(SurfaceRegion, DoubleBufferSetupDummyReadsOnlyWhenTheSelectBitsMatter) {
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  const std::vector<uint32_t> dummyRead = {eng::LoadProtRegister(eng::Prot::Origin, eng::Prot::RasterMode, eng::Prot::PlaneMask, eng::Prot::BufferSelect), 0, 0, 0xFFFFFFFF, 2, eng::GetBlk32(), 0, 0x00010008};
  RECTL inside{10, 10, 50, 50}, over{90, 90, 150, 150};
  CritSecLock lock;
  // No OpenGL window: buffer A, nothing written.
  g.ClearLogs();
  EXPECT_EQ(performDoubleBufferSetup(nullptr, &over), 0x10u);
  EXPECT_TRUE(g.device.board->WordLog(0).empty());

  g.Add(RECTL{100, 100, 200, 200}, true);
  kmx::gdi::ClipObject clip{Region(inside)};
  struct Step {
    const char* what;
    CLIPOBJ* pco;
    RECTL* prcl;
    ULONG mode;
  } steps[] = {
      {"no clip, inside", nullptr, &inside, 0x10},
      {"no clip, over the window", nullptr, &over, 0x150},
      {"clip inside", clip, &inside, 0x10},
      {"same clip again", clip, &inside, 0x10},
  };
  for (const Step& s : steps) {
    g.ClearLogs();
    EXPECT_EQ(performDoubleBufferSetup(s.pco, s.prcl), s.mode) << s.what;
    EXPECT_EQ(g.device.board->WordLog(0), s.mode == 0x10 ? std::vector<uint32_t>{} : dummyRead) << s.what;
  }
  // The same clip object with a new region is tested again.
  clip.SetRegion(Region({RECTL{10, 10, 50, 50}, RECTL{120, 120, 130, 130}}));
  g.ClearLogs();
  EXPECT_EQ(performDoubleBufferSetup(clip, &over), 0x150u);
  EXPECT_EQ(g.device.board->WordLog(0), dummyRead);
}

TEST(SurfaceRegion, LastWindowGoneClearsTheRegionAndThePaletteFlag) {
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  HWND w = g.Add(RECTL{100, 100, 200, 200}, true);
  g.device.pdev->flags |= PDEV_PALETTE_INDEX_PLANE;
  g.device.pdev->revalidateHelpers = 0;
  kmx::gdi::NotifyWindow(g.At(w).wo, WOC_DELETE);
  EXPECT_EQ(numGLWindows, 0u);
  EXPECT_EQ(g.device.pdev->flags & PDEV_PALETTE_INDEX_PLANE, 0u);
  EXPECT_EQ(g.device.pdev->revalidateHelpers, 1u);
  kmx::gdi::DeleteWindowObject(g.At(w).wo);
  g.At(w).wo = nullptr;
  RECTL over{90, 90, 150, 150};
  CritSecLock lock;
  EXPECT_EQ(performDoubleBufferSetup(nullptr, &over), 0x10u);
}

}  // namespace
