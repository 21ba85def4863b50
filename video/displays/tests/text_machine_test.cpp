// The booted machine: caption text drawn by the driver and the pointer in the
// cursor, as the monitors show them.
#include <cstdio>
#include <cstring>
#include <string>

#include "device.h"
#include "kmx/machine.h"
#include "kmx/user.h"

namespace {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
Rgb At(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t x, uint32_t y) {
  const uint8_t* p = &rgba[4 * (size_t(y) * w + x)];
  return {p[0], p[1], p[2]};
}
Rgb Of(COLORREF c) { return {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)}; }
const Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0};

// White text pixels inside the caption bar of `window`; any outside the
// caption's text cells count as misplaced.
int CaptionTextPixels(const std::vector<uint8_t>& rgba, uint32_t w, HWND window, int chars, int* misplaced) {
  RECT r;
  GetWindowRect(window, &r);
  POINT client{0, 0};
  ClientToScreen(window, &client);
  const int border = client.x - r.left;
  const int top = r.top + border, bottom = client.y, left = r.left + border;
  int on = 0;
  *misplaced = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < r.right - border; ++x) {
      if (!(At(rgba, w, uint32_t(x), uint32_t(y)) == kWhite)) continue;
      ++on;
      if (x < left + 2 || x >= left + 2 + 7 * chars) ++*misplaced;
    }
  return on;
}

TEST(TextMachine, CaptionTextAndPointerOnTheMonitors) {
  struct Case {
    uint32_t bpp, screens;
  } cases[] = {{32, 1}, {8, 1}, {32, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bpp << " bpp, " << c.screens << " screens");
    kmxtest::FreshDriver();
    kmx::MachineConfig config;
    config.width = 640;
    config.height = 480;
    config.bitsPerPixel = c.bpp;
    config.screens = c.screens;
    ASSERT_TRUE(kmx::StartMachine(config));
    kmx::Board* board = kmx::Board::Current();
    ASSERT_NE(board, nullptr);
    // On two screens the window straddles the border, so its caption is on both.
    const int left = c.screens == 2 ? 560 : 40;
    const char* title = "Hello, text";
    HWND window = CreateWindowExA(0, "test", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, left, 40, 200, 120, 0, 0, 0,
                                  nullptr);
    ASSERT_NE(window, 0u);
    const int pointerX = c.screens == 2 ? 900 : 300, pointerY = 300;
    ASSERT_TRUE(SetCursorPos(pointerX, pointerY));

    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgba = board->RenderDesktop(&w, &h);
    int misplaced = 0;
    const int textPixels = CaptionTextPixels(rgba, w, window, int(std::strlen(title)), &misplaced);
    EXPECT_GT(textPixels, 60);
    EXPECT_EQ(misplaced, 0);
    if (c.screens == 2) {
      // Letters on both sides of the border.
      RECT r;
      GetWindowRect(window, &r);
      int leftSide = 0, rightSide = 0;
      for (int y = r.top; y < r.top + KMX_CAPTION_HEIGHT; ++y)
        for (int x = r.left; x < r.right; ++x)
          if (At(rgba, w, uint32_t(x), uint32_t(y)) == kWhite) ++(x < 640 ? leftSide : rightSide);
      EXPECT_GT(leftSide, 0);
      EXPECT_GT(rightSide, 0);
    }

    // The arrow: white outline at the hot spot, black inside, desktop beside.
    const int screen = pointerX >= 640 ? 1 : 0;
    EXPECT_TRUE(board->Cursor(screen).Visible());
    if (c.screens == 2) {
      EXPECT_FALSE(board->Cursor(1 - screen).Visible());
    }
    EXPECT_EQ(At(rgba, w, uint32_t(pointerX), uint32_t(pointerY)), kWhite);
    EXPECT_EQ(At(rgba, w, uint32_t(pointerX + 2), uint32_t(pointerY + 9)), kBlack);
    EXPECT_EQ(At(rgba, w, uint32_t(pointerX + 20), uint32_t(pointerY + 4)), Of(KMX_DESKTOP_COLOR));

    std::string path = ::testing::TempDir() + "kmxivdd_text_pointer.png";
    EXPECT_TRUE(kmx::Screenshot(path));
    std::remove(path.c_str());

    // Hidden, the desktop shows through where the arrow was.
    ShowCursor(FALSE);
    rgba = board->RenderDesktop(&w, &h);
    EXPECT_EQ(At(rgba, w, uint32_t(pointerX), uint32_t(pointerY)), Of(KMX_DESKTOP_COLOR));
    ShowCursor(TRUE);
    kmx::StopMachine();
  }
}

}  // namespace
