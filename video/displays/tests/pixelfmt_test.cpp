// Pixel formats, OpenGL window records and buffer swaps on the simulated board.
#include <cstring>
#include <string>
#include <vector>

#include "gldesktop.h"
#include "kmx/base_test.h"

namespace {

using kmxtest::Config;
using kmxtest::GLDesktop;
using kmxtest::Mode;

// ---- DrvDescribePixelFormat -------------------------------------------------------

struct FormatCase {
  // Becomes the suffix of the generated test name, so each row needs a unique one made of letters,
  // digits and underscores.
  const char* name;
  uint32_t board;
  ULONG bpp;
  // Returned by every call, with or without a descriptor; 0 means the mode offers no pixel
  // formats.
  LONG count;
  LONG number;  // a format to look at, 0 for none
  // The whole dwFlags value: 0x34 is window, GDI and OpenGL support, 0x01 adds double buffering
  // and 0x02 stereo, so 0x37 has both.
  DWORD flags;
  BYTE alphaBits, alphaShift, depthBits;
};

class DescribeFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DescribeFormat, CountAndFields) {
  const FormatCase& c = GetParam();
  kmxtest::Device d(Config(c.board));
  ASSERT_TRUE(d.Enable(Mode(640, 480, c.bpp)));
  EXPECT_EQ(DrvDescribePixelFormat(d.pdev, 0, 0, nullptr), c.count);
  // Rows without a format end here, after the count alone has been checked.
  if (c.number == 0) return;
  PIXELFORMATDESCRIPTOR f;
  // A field the driver leaves unwritten keeps 0xCC and fails its check, which matters most for the
  // fields expected to be zero.
  std::memset(&f, 0xCC, sizeof f);
  ASSERT_EQ(DrvDescribePixelFormat(d.pdev, c.number, sizeof f, &f), c.count);
  EXPECT_EQ(f.nSize, 40);
  EXPECT_EQ(f.nVersion, 1);
  EXPECT_EQ(f.dwFlags, c.flags);
  EXPECT_EQ(f.iPixelType, PFD_TYPE_RGBA);
  EXPECT_EQ(f.cColorBits, 32);
  // Red sits in the low byte and blue in bits 16 to 23.
  EXPECT_EQ((std::vector<int>{f.cRedBits, f.cRedShift, f.cGreenBits, f.cGreenShift, f.cBlueBits, f.cBlueShift}),
            (std::vector<int>{8, 0, 8, 8, 8, 16}));
  EXPECT_EQ(f.cAlphaBits, c.alphaBits);
  EXPECT_EQ(f.cAlphaShift, c.alphaShift);
  EXPECT_EQ(f.cDepthBits, c.depthBits);
  // The BYTE fields are added as int and cannot wrap, so a sum of 0 means that each of them is 0.
  EXPECT_EQ(f.cAccumBits + f.cAccumRedBits + f.cAccumGreenBits + f.cAccumBlueBits + f.cAccumAlphaBits, 0);
  EXPECT_EQ(f.cStencilBits + f.cAuxBuffers + f.iLayerType + f.bReserved, 0);
  EXPECT_EQ(f.dwLayerMask | f.dwVisibleMask | f.dwDamageMask, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, DescribeFormat,
    ::testing::Values(FormatCase{"b201_1", 201, 32, 4, 1, 0x35, 0, 0, 24},
                      FormatCase{"b201_2", 201, 32, 4, 2, 0x34, 0, 0, 24},
                      FormatCase{"b204_3", 204, 32, 4, 3, 0x37, 0, 0, 24},
                      FormatCase{"b204_4", 204, 32, 4, 4, 0x36, 0, 0, 24},
                      FormatCase{"b202_1", 202, 32, 8, 1, 0x35, 0, 0, 32},
                      FormatCase{"b202_3", 202, 32, 8, 3, 0x35, 8, 24, 32},
                      FormatCase{"b202_4", 202, 32, 8, 4, 0x34, 8, 24, 32},
                      FormatCase{"b202_6", 202, 32, 8, 6, 0x36, 0, 0, 32},
                      FormatCase{"b202_7", 202, 32, 8, 7, 0x37, 8, 24, 32},
                      FormatCase{"b202_8", 202, 32, 8, 8, 0x36, 8, 24, 32},
                      FormatCase{"b201_8bpp", 201, 8, 0, 0, 0, 0, 0, 0},
                      FormatCase{"b202_8bpp", 202, 8, 0, 0, 0, 0, 0, 0},
                      FormatCase{"b203_32bpp", 203, 32, 0, 0, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DescribeFormat, CopiesOnlyWhatFitsAndOnlyListedNumbers) {
  kmxtest::Device d(Config(201));
  ASSERT_TRUE(d.Enable(Mode(640, 480, 32)));
  struct Case {
    LONG number;
    ULONG cj;
    // For a listed number this is the smaller of cj and the 40-byte descriptor: 20 gives 20, 100
    // gives 40. For the numbers 0, 5 and -1 it is 0.
    size_t copied;
  } cases[] = {{1, 20, 20}, {1, 100, 40}, {0, 40, 0}, {5, 40, 0}, {-1, 40, 0}};
  PIXELFORMATDESCRIPTOR reference{};
  ASSERT_EQ(DrvDescribePixelFormat(d.pdev, 1, sizeof reference, &reference), 4);
  for (const Case& c : cases) {
    // Eight bytes longer than the descriptor, so a copy running past byte 40 changes the 0xCC
    // tail. The row with cj 100 relies on the driver stopping at 40, as the buffer itself is
    // shorter than cj.
    unsigned char buf[48];
    std::memset(buf, 0xCC, sizeof buf);
    // The count comes back even for a number outside the table, so the return value does not tell
    // whether anything was copied.
    EXPECT_EQ(DrvDescribePixelFormat(d.pdev, c.number, c.cj, reinterpret_cast<PIXELFORMATDESCRIPTOR*>(buf)), 4);
    unsigned char expected[48];
    std::memset(expected, 0xCC, sizeof expected);
    std::memcpy(expected, &reference, c.copied);
    EXPECT_EQ(std::memcmp(buf, expected, sizeof buf), 0) << c.number << "/" << c.cj;
  }
}

// ---- DrvSetPixelFormat ----------------------------------------------------------

TEST(SetPixelFormat, NumbersOutsideTheTableAreRefused) {
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  for (LONG number : {0L, 5L, -3L}) {
    // Add hands back a window even when the format is refused; the driver's answer is in
    // lastSetResult.
    g.Add(RECTL{10, 10, 50, 50}, true, number);
    EXPECT_FALSE(g.lastSetResult) << number;
  }
  EXPECT_EQ(numGLWindows, 0u);
  HWND w = g.Add(RECTL{10, 10, 50, 50}, true, 4);
  EXPECT_TRUE(g.lastSetResult);
  EXPECT_EQ(numGLWindows, 1u);
  EXPECT_EQ(ZqFindGLWindow(g.At(w).wo)->pixelFormat->dwFlags, 0x36u);
}

// Setting the format just raises revalidateHelpers; the helpers themselves are exchanged by the
// next drawing call, here DrvCopyBits.
TEST(SetPixelFormat, FirstWindowSendsTheNextGdiCallToTheFullHelpers) {
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  PDEV* p = g.device.pdev;
  {
    CritSecLock lock;
    ZqValidateGDIHelpers(p, 0);
  }
  // Without the quick helpers in place first, the 0 expected after the copy would prove nothing.
  ASSERT_EQ(p->quickHelpersInstalled, 1u);
  g.Add(RECTL{10, 10, 50, 50}, true, 1, false);
  EXPECT_EQ(p->revalidateHelpers, 1u);
  RECTL dst{100, 100, 110, 110};
  POINTL at{0, 0};
  ASSERT_TRUE(DrvCopyBits(g.device.so, g.device.so, nullptr, nullptr, &dst, &at));
  EXPECT_EQ(p->quickHelpersInstalled, 0u);
  EXPECT_STREQ(ZqHelperName(reinterpret_cast<const void*>(p->ScreenToScreen)), "ZqScreenToScreen");
  // Cleared by hand, so that a 1 after the next Add could come from that second window alone.
  p->revalidateHelpers = 0;
  g.Add(RECTL{60, 60, 80, 80}, true, 1, false);
  EXPECT_EQ(p->revalidateHelpers, 0u) << "only the first window asks";
}

TEST(SetPixelFormat, SecondCallOnAWindowTakesNoRecord) {
  GLDesktop g(Config(202));
  ASSERT_TRUE(g.ok);
  HWND w = g.Add(RECTL{10, 10, 50, 50}, true, 3);
  ASSERT_EQ(numGLWindows, 1u);
  // Repeating the window's own format succeeds, and the count staying at 1 shows that the existing
  // record serves.
  EXPECT_TRUE(DrvSetPixelFormat(g.device.so, 3, w));
  EXPECT_EQ(numGLWindows, 1u);
}

TEST(SetPixelFormat, ArrayGrowsByTwentyFiveAndRecordsAreReused) {
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  std::vector<HWND> hwnds;
  for (int i = 0; i < 51; ++i) {
    // The windows are 4 pixels wide and side by side, the last at x 200 to 204, so none covers
    // another.
    hwnds.push_back(g.Add(RECTL{i * 4, 0, i * 4 + 4, 4}, true));
    // The first window brings room for 50 records; the window with i = 50 is the 51st and moves
    // the array to 75.
    EXPECT_EQ(numAllocated, i < 50 ? 50u : 75u) << i;
  }
  EXPECT_EQ(numGLWindows, 51u);
  // Records keep their windows across the move of the array.
  for (HWND h : hwnds) EXPECT_NE(ZqFindGLWindow(g.At(h).wo), nullptr);
  while (!g.windows.empty()) g.Destroy(0);
  EXPECT_EQ(numGLWindows, 0u);
  // The new window may make one allocation, its clip block. Allocating the array as well would
  // make two, and the second would fail the call.
  kmx::test::FailNthAllocation(2);  // the array must not be allocated again
  HWND again = g.Add(RECTL{0, 0, 8, 8}, true);
  kmx::test::FailNthAllocation(0);
  ASSERT_TRUE(g.lastSetResult);
  // pvConsumer holds a number here, and 0 is a valid one, so a null check cannot tell whether a
  // window has a record; kNoGLWindowRecord marks that.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(g.At(again).wo->pvConsumer), 0u);
  EXPECT_EQ(numAllocated, 75u);
}

TEST(SetPixelFormat, FailedClipBlockFreesTheRecordAndLaterNotificationsAreIgnored) {
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  HWND first = g.Add(RECTL{0, 0, 40, 40}, true);
  ASSERT_TRUE(g.lastSetResult);
  // Second window: the record array already has room, so the first
  // allocation is its clip block.
  kmx::test::FailNthAllocation(1);
  BOOL ok = DrvSetPixelFormat(g.device.so, 1, HWND(uintptr_t(999)));
  kmx::test::FailNthAllocation(0);
  EXPECT_FALSE(ok);  // no such window: EngCreateWnd failed before any block
  // Put into the list directly because Add would set the format itself, and here that call has to
  // run with the failure armed.
  g.windows.insert(g.windows.begin(), kmxtest::TestWindow{HWND(uintptr_t(1000)), RECTL{100, 0, 140, 40}, true, nullptr, {}});
  // Armed again, since the call for window 999 ended before reaching an allocation.
  kmx::test::FailNthAllocation(1);
  ok = DrvSetPixelFormat(g.device.so, 1, HWND(uintptr_t(1000)));
  kmx::test::FailNthAllocation(0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(numGLWindows, 1u);
  // The window object outlives the failed call, so it needs a marker that keeps later
  // notifications away from the records.
  WNDOBJ* orphan = g.At(HWND(uintptr_t(1000))).wo;
  ASSERT_NE(orphan, nullptr);
  EXPECT_EQ(orphan->pvConsumer, kNoGLWindowRecord);
  EXPECT_EQ(ZqFindGLWindow(orphan), nullptr);
  // Notifications for the orphan touch nothing, the first window keeps its record.
  kmx::gdi::SetWindowRegion(orphan, RECTL{100, 0, 140, 40}, kmx::gdi::Region(RECTL{100, 0, 140, 40}));
  kmx::gdi::NotifyWindow(orphan, WOC_RGN_CLIENT);
  // Were the marker ignored, this deletion could release a record that belongs to another window
  // and lower the count.
  kmx::gdi::NotifyWindow(orphan, WOC_DELETE);
  EXPECT_EQ(numGLWindows, 1u);
  GLWindowRecord* r = ZqFindGLWindow(g.At(first).wo);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->visibleCount, 1);
  kmx::gdi::DeleteWindowObject(orphan);
  // Cleared so that the desktop keeps no pointer to the object just deleted.
  g.At(HWND(uintptr_t(1000))).wo = nullptr;
}

TEST(SetPixelFormat, OutOfMemoryForTheArrayTakesNoWindow) {
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  // No record array exists yet, so the first allocation is the array itself.
  kmx::test::FailNthAllocation(1);
  g.Add(RECTL{0, 0, 40, 40}, true);
  kmx::test::FailNthAllocation(0);
  EXPECT_FALSE(g.lastSetResult);
  EXPECT_EQ(numGLWindows, 0u);
  EXPECT_EQ(numAllocated, 0u);
}

// ---- DrvSwapBuffers -------------------------------------------------------------

std::vector<uint32_t> SwapWords(uint32_t front, bool retrace, const std::vector<RECTL>& fills) {
  // One header word, then eight values for the eight registers named in it. The new front buffer
  // number goes into the upper half of the PaletteSelect word, so front 1 gives 0x10000.
  std::vector<uint32_t> w = {eng::LoadProtRegister(eng::Prot::Origin, eng::Prot::RasterMode, eng::Prot::WriteEnables, eng::Prot::PlaneMask, eng::Prot::Prot5, eng::Prot::Prot6, eng::Prot::PaletteSelect, eng::Prot::BufferSelect), 0, 0, 0x400, 0, 0, 0, front << 16, 2};
  // The wait stands between the register load and the fills, so that the select bits change during
  // retrace.
  if (retrace) w.push_back(eng::Wait(eng::kWaitRetrace));
  for (const RECTL& r : fills) {
    // Three words a rectangle: header, top and left, height and width. (10, 20)-(60, 50) gives
    // 0x0014000A and 0x001E0032.
    w.push_back(eng::FastRecFill());
    w.push_back(uint32_t(r.top) << 16 | uint32_t(r.left));
    w.push_back(uint32_t(r.bottom - r.top) << 16 | uint32_t(r.right - r.left));
  }
  // Follows the fills even when there are none, and replaces the write enables and plane mask
  // loaded for the swap.
  w.insert(w.end(), {eng::LoadProtRegister(eng::Prot::WriteEnables, eng::Prot::PlaneMask), 0x4000, 0xFFFFFFFF});
  return w;
}

TEST(SwapBuffers, WordsWithAndWithoutTheRetraceWait) {
  for (ULONG retrace : {0u, 1u}) {
    // A fresh desktop for each pass starts with front buffer 0, so both passes expect front 1.
    GLDesktop g(Config(201));
    ASSERT_TRUE(g.ok);
    HWND w = g.Add(RECTL{10, 20, 60, 50}, true);
    g.device.pdev->swapWaitsForRetrace = retrace;
    // Drops the words sent while the window was set up, leaving the swap's own words to compare.
    g.ClearLogs();
    ASSERT_TRUE(g.Swap(w));
    EXPECT_EQ(g.device.board->WordLog(0), SwapWords(1, retrace, {RECTL{10, 20, 60, 50}})) << retrace;
    EXPECT_EQ(CurrentContextType[0], 0u);
  }
}

TEST(SwapBuffers, SelectBitsChangeOnlyInsideTheVisibleRectangles) {
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  HWND w = g.Add(RECTL{10, 10, 60, 60}, true);
  g.Add(RECTL{30, 0, 80, 30}, false);  // covers the window's top right
  auto select = [&](LONG x, LONG y) { return int(g.Px(x, y).select); };
  struct Probe {
    LONG x, y;
    // Right and bottom edges are exclusive: x 59 flips and 60 does not. The upper window starts at
    // x 30 and ends at y 30, so (29, 29) and (59, 30) flip while (30, 29) stays.
    bool flips;
  } probes[] = {{10, 10, true}, {29, 29, true}, {30, 29, false}, {59, 30, true}, {60, 40, false}, {5, 5, false}};
  ASSERT_TRUE(g.Swap(w));
  for (const Probe& p : probes) EXPECT_EQ(select(p.x, p.y), p.flips ? 1 : 0) << p.x << "," << p.y;
  EXPECT_EQ(ZqFindGLWindow(g.At(w).wo)->frontBuffer, 1u);
  ASSERT_TRUE(g.Swap(w));
  for (const Probe& p : probes) EXPECT_EQ(select(p.x, p.y), 0) << p.x << "," << p.y;
  EXPECT_EQ(ZqFindGLWindow(g.At(w).wo)->frontBuffer, 0u);
}

TEST(SwapBuffers, StraddlingWindowSwapsOnBothScreensWithScreenRelativeFills) {
  GLDesktop g(Config(201, 2));
  ASSERT_TRUE(g.ok);
  ASSERT_EQ(g.desktop.right, 1280);
  HWND w = g.Add(RECTL{600, 100, 700, 150}, true);
  g.device.pdev->swapWaitsForRetrace = 0;
  g.ClearLogs();
  ASSERT_TRUE(g.Swap(w));
  EXPECT_EQ(g.device.board->WordLog(0), SwapWords(1, false, {RECTL{600, 100, 640, 150}}));
  // Screen 1 begins at desktop x 640, so the window's part from 640 to 700 becomes 0 to 60 there.
  EXPECT_EQ(g.device.board->WordLog(1), SwapWords(1, false, {RECTL{0, 100, 60, 150}}));
  for (LONG x : {600L, 639L, 640L, 699L}) EXPECT_EQ(g.Px(x, 120).select, 1) << x;
  for (LONG x : {599L, 700L}) EXPECT_EQ(g.Px(x, 120).select, 0) << x;
}

TEST(SwapBuffers, WindowWithoutVisibleRectanglesStillLoadsTheRegisters) {
  GLDesktop g(Config(201, 2));
  ASSERT_TRUE(g.ok);
  HWND w = g.Add(RECTL{100, 100, 200, 200}, true);
  g.Add(RECTL{50, 50, 250, 250}, false);
  g.device.pdev->swapWaitsForRetrace = 1;
  g.ClearLogs();
  ASSERT_TRUE(g.Swap(w));
  EXPECT_EQ(g.device.board->WordLog(0), SwapWords(1, true, {}));
  // The window lies wholly on screen 0, yet screen 1 receives the same register words and the
  // wait.
  EXPECT_EQ(g.device.board->WordLog(1), SwapWords(1, true, {}));
}

TEST(SwapBuffers, RefusedOrSkipped) {
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  // Format 2 has no double-buffer flag, so its window has nothing to swap and the call is refused.
  HWND single = g.Add(RECTL{0, 0, 40, 40}, true, 2);
  HWND dbl = g.Add(RECTL{100, 0, 140, 40}, true, 1);
  g.ClearLogs();
  EXPECT_FALSE(g.Swap(single));
  EXPECT_EQ(ZqFindGLWindow(g.At(single).wo)->frontBuffer, 0u);
  // Switched away: nothing happens, and it is no failure.
  g.device.pdev->enabled = 0;
  EXPECT_TRUE(g.Swap(dbl));
  g.device.pdev->enabled = 1;
  EXPECT_EQ(ZqFindGLWindow(g.At(dbl).wo)->frontBuffer, 0u);
  // Covers both calls above: neither the refused swap nor the skipped one sent a word to the
  // board.
  EXPECT_TRUE(g.device.board->WordLog(0).empty());
  // A window object the driver holds no record for.
  WNDOBJ stranger{};
  // 0 is a number that a real record can have, so the lookup must also see that the record belongs
  // to this window object.
  stranger.pvConsumer = reinterpret_cast<PVOID>(uintptr_t(0));
  EXPECT_FALSE(DrvSwapBuffers(g.device.so, &stranger));
  // Far beyond the array, so the number has to be checked against its size before it is used as an
  // index.
  stranger.pvConsumer = reinterpret_cast<PVOID>(uintptr_t(100000));
  EXPECT_FALSE(DrvSwapBuffers(g.device.so, &stranger));
}

}  // namespace
