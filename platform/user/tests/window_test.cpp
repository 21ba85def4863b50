/*
 * Checks window geometry, stacking, painting and titles on a simulated desktop of 320 by 240
 * pixels that the fixture starts for each test. Windows are filled through their own contexts and
 * pixels are read back through a screen context, so a check sees what the clipping really let
 * through. The order of steps within a test matters, because pixels from earlier paints stay until
 * something draws over them.
 */
#include <gtest/gtest.h>

#include "kmx/user_test.h"

namespace {

class Windows : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp makes gtest skip the test body, so no test goes on without a desktop.
  void SetUp() override { ASSERT_TRUE(desktop_.ok()); }
  kmx::test::HeadlessDesktop desktop_{320, 240};
};

// Without a border or caption the client area is the whole window, so client and desktop
// coordinates differ only by the position given here.
HWND Popup(int x, int y, int w, int h) {
  return CreateWindowExA(0, "test", "", WS_POPUP | WS_VISIBLE, x, y, w, h, 0, 0, 0, nullptr);
}

// What the desktop shows at a point, through a screen context.
COLORREF At(int x, int y) {
  HDC dc = GetDC(0);
  const COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(0, dc);
  return c;
}

// The context covers only the client area, so the frame and caption keep their pixels. Parts that
// are hidden or covered by another window stay as they were.
void Paint(HWND w, COLORREF color) {
  HDC dc = GetDC(w);
  RECT r;
  GetClientRect(w, &r);
  HBRUSH b = CreateSolidBrush(color);
  FillRect(dc, &r, b);
  DeleteObject(b);
  ReleaseDC(w, dc);
}

TEST_F(Windows, ClientAreaSitsInsideTheFrame) {
  struct Case {
    DWORD style;
    RECT client;
  };
  // A thin border takes 1 pixel a side: 100 - 2 = 98 and 80 - 2 = 78. The sizing frame takes 4 a
  // side, leaving 92 in width, and the caption reduces the height further.
  const Case cases[] = {
      {WS_POPUP, {0, 0, 100, 80}},
      {WS_POPUP | WS_BORDER, {0, 0, 98, 78}},
      {WS_OVERLAPPEDWINDOW, {0, 0, 92, 80 - 8 - KMX_CAPTION_HEIGHT}},
  };
  for (const Case& c : cases) {
    HWND w = CreateWindowExA(0, "test", "", c.style, 10, 20, 100, 80, 0, 0, 0, nullptr);
    RECT client, window;
    ASSERT_TRUE(GetClientRect(w, &client));
    ASSERT_TRUE(GetWindowRect(w, &window));
    EXPECT_EQ(client.right, c.client.right) << c.style;
    EXPECT_EQ(client.bottom, c.client.bottom) << c.style;
    EXPECT_EQ(window.left, 10);
    // Top 20 plus height 80; right and bottom edges lie just past the last pixel.
    EXPECT_EQ(window.bottom, 100);
    DestroyWindow(w);
  }
}

TEST_F(Windows, PointsConvertBetweenClientAndDesktopAndSaturate) {
  // Client origin at (14, 26): border 4, caption below it.
  HWND w = CreateWindowExA(0, "test", "", WS_OVERLAPPEDWINDOW, 10, 22 - KMX_CAPTION_HEIGHT, 100, 80, 0, 0, 0, nullptr);
  struct Case {
    POINT client, desktop;
  };
  // The origin is added: -20 + 14 = -6 and 5 + 26 = 31. In the last case x would pass the largest
  // value by 11 and is held there, while y ends at the minimum + 3 + 26 and stays in range.
  const Case cases[] = {
      {{0, 0}, {14, 26}},
      {{-20, 5}, {-6, 31}},
      {{INT32_MAX - 3, INT32_MIN + 3}, {INT32_MAX, INT32_MIN + 29}},
  };
  for (const Case& c : cases) {
    POINT p = c.client;
    ASSERT_TRUE(ClientToScreen(w, &p));
    EXPECT_EQ(p.x, c.desktop.x);
    EXPECT_EQ(p.y, c.desktop.y);
    p = c.desktop;
    ASSERT_TRUE(ScreenToClient(w, &p));
    if (c.desktop.x != INT32_MAX) {  // saturated values do not come back
      EXPECT_EQ(p.x, c.client.x);
    }
    EXPECT_EQ(p.y, c.client.y);
  }
  // Subtracting 14 from the smallest value would wrap to a large positive one, so it has to stay
  // at the minimum.
  POINT low{INT32_MIN, 0};
  ASSERT_TRUE(ScreenToClient(w, &low));
  EXPECT_EQ(low.x, INT32_MIN);
  POINT p{1, 1};
  EXPECT_FALSE(ClientToScreen(0x777, &p));
  EXPECT_FALSE(ScreenToClient(w, nullptr));
  DestroyWindow(w);
}

// The two windows share the square from 50 to 99, so (75, 75) tells which is on top and (120, 120)
// belongs to b alone.
TEST_F(Windows, StackingDecidesWhatShows) {
  HWND a = Popup(0, 0, 100, 100);
  HWND b = Popup(50, 50, 100, 100);
  Paint(a, RGB(255, 0, 0));
  Paint(b, RGB(0, 0, 255));
  EXPECT_EQ(At(75, 75), RGB(0, 0, 255));
  // A new window goes on top of the older ones.
  EXPECT_EQ(GetTopWindow(0), b);
  EXPECT_EQ(GetNextWindow(b, GW_HWNDNEXT), a);

  // Raised, a paints over the overlap; b's context no longer reaches it.
  ASSERT_TRUE(BringWindowToTop(a));
  Paint(a, RGB(255, 0, 0));
  Paint(b, RGB(0, 255, 0));
  EXPECT_EQ(At(75, 75), RGB(255, 0, 0));
  EXPECT_EQ(At(120, 120), RGB(0, 255, 0));
  POINT p{75, 75};
  EXPECT_EQ(WindowFromPoint(p), a);

  ASSERT_TRUE(MoveWindow(a, 200, 0, 50, 50, TRUE));
  // With a gone, b's context reaches the former overlap again, so this paint must change the pixel
  // that the previous one could not.
  Paint(b, RGB(0, 255, 0));
  EXPECT_EQ(At(75, 75), RGB(0, 255, 0));
  ASSERT_TRUE(DestroyWindow(a));
  EXPECT_FALSE(IsWindow(a));
  // The handle is dead after the first call, so a repeat must fail and leave an error code, not
  // succeed quietly.
  EXPECT_FALSE(DestroyWindow(a));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(Windows, HiddenAndOffscreenPartsAreNotDrawn) {
  HWND w = CreateWindowExA(0, "test", "", WS_POPUP, 300, 200, 40, 40, 0, 0, 0, nullptr);
  Paint(w, RGB(1, 2, 3));
  EXPECT_EQ(At(310, 210), KMX_DESKTOP_COLOR);  // hidden
  ShowWindow(w, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(w));
  Paint(w, RGB(1, 2, 3));
  EXPECT_EQ(At(310, 210), RGB(1, 2, 3));
  HDC dc = GetDC(w);
  // The window starts at (300, 200), so this point is (330, 230) on the desktop: inside the window
  // but to the right of the last column, 319.
  EXPECT_EQ(GetPixel(dc, 30, 30), CLR_INVALID);  // beyond the desktop
  ReleaseDC(w, dc);
}

TEST_F(Windows, DesktopAndFramesArePaintedClientAreasAreNot) {
  EXPECT_EQ(At(5, 5), KMX_DESKTOP_COLOR);
  HWND w = CreateWindowExA(0, "test", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 100, 80, 0, 0, 0, nullptr);
  EXPECT_EQ(At(10, 10), KMX_FRAME_COLOR);
  // Ten rows below the window's top, which is past the 4-pixel frame and inside the caption.
  EXPECT_EQ(At(50, 20), KMX_CAPTION_COLOR);
  EXPECT_EQ(At(50, 50), KMX_DESKTOP_COLOR);  // the client area shows what was there
  Paint(w, RGB(9, 9, 9));
  // Moved: the pixels go along, the uncovered desktop is painted again.
  MoveWindow(w, 150, 100, 100, 80, TRUE);
  EXPECT_EQ(At(50, 50), KMX_DESKTOP_COLOR);
  EXPECT_EQ(At(150, 100), KMX_FRAME_COLOR);
  // The point (40, 40) inside the window: it was at (50, 50) before the move and brought its
  // colour along.
  EXPECT_EQ(At(190, 140), RGB(9, 9, 9));
  // Partly off the desktop and back: what was off-screen is not brought back.
  MoveWindow(w, 280, 100, 100, 80, TRUE);
  MoveWindow(w, 150, 100, 100, 80, TRUE);
  EXPECT_EQ(At(189, 140), RGB(9, 9, 9));  // was at x 319, the last column on the desktop
  // At x 280 this column stood at 320, just off the desktop, so its pixel was lost and the desktop
  // colour fills the gap.
  EXPECT_EQ(At(190, 140), KMX_DESKTOP_COLOR);
  DestroyWindow(w);
  EXPECT_EQ(At(200, 150), KMX_DESKTOP_COLOR);
}

TEST_F(Windows, TitleIsKeptAndShownInTheCaption) {
  HWND w = CreateWindowExA(0, "test", "I", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 80, 0, 0, 0, nullptr);
  char title[8];
  EXPECT_EQ(GetWindowTextA(w, title, sizeof title), 1);
  EXPECT_STREQ(title, "I");
  // "I" starts its top row two columns into its cell: white on the caption.
  const int cellLeft = KMX_THICKFRAME_WIDTH + 2, cellTop = KMX_THICKFRAME_WIDTH + 1;
  EXPECT_EQ(At(cellLeft + 2, cellTop + 4), RGB(255, 255, 255));
  EXPECT_EQ(At(cellLeft + 1, cellTop + 4), KMX_CAPTION_COLOR);
  ASSERT_TRUE(SetWindowTextA(w, "a longer title"));
  // Seven characters and the terminator fill the 8 bytes; the returned length leaves the
  // terminator out.
  EXPECT_EQ(GetWindowTextA(w, title, sizeof title), 7);  // cut to the buffer, terminated
  EXPECT_STREQ(title, "a longe");
}

TEST_F(Windows, OnlyTopLevelWindowsAndOneDesktop) {
  HWND w = Popup(0, 0, 10, 10);
  // A window with a parent is refused and gives handle 0.
  EXPECT_EQ(CreateWindowExA(0, "child", "", WS_POPUP, 0, 0, 5, 5, w, 0, 0, nullptr), 0u);
  // The fixture's desktop is already running, and a second one beside it is refused.
  EXPECT_FALSE(kmx::test::StartHeadlessDesktop());
  EXPECT_NE(GetDesktopWindow(), 0u);
  RECT r;
  ASSERT_TRUE(GetClientRect(GetDesktopWindow(), &r));
  EXPECT_EQ(r.right, 320);
  EXPECT_EQ(r.bottom, 240);
}

}  // namespace
