// Windows drawn with GDI fills, patterns and blits on the machine's desktop,
// then moved: what they show travels with them.
#include <cstdio>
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
const BYTE kCross[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};

Rgb Of(COLORREF c) { return {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)}; }

// Paints a client area: solid left half, hatch on the right, and a blit of
// the top-left corner to the bottom right.
void Paint(HWND window, COLORREF solid, COLORREF ink, COLORREF paper) {
  HDC dc = GetDC(window);
  RECT client;
  GetClientRect(window, &client);
  HBRUSH brush = CreateSolidBrush(solid);
  RECT left{0, 0, client.right / 2, client.bottom};
  FillRect(dc, &left, brush);
  HBRUSH hatch = KmxCreatePatternBrush(kCross);
  SetTextColor(dc, ink);
  SetBkColor(dc, paper);
  RECT right{client.right / 2, 0, client.right, client.bottom};
  FillRect(dc, &right, hatch);
  BitBlt(dc, client.right - 24, client.bottom - 16, 24, 16, dc, client.right / 2, 0, SRCCOPY);
  DeleteObject(brush);
  DeleteObject(hatch);
  ReleaseDC(window, dc);
}

TEST(Desktop, WindowsDrawnAndMovedWithGdi) {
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
    // Colours of the default 8-bit palette, so both depths show them exactly.
    const COLORREF solid = RGB(128, 0, 0), ink = RGB(0, 0, 255), paper = RGB(255, 255, 255);
    HWND a = CreateWindowExA(0, "test", "fills", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 160, 120, 0, 0, 0, nullptr);
    HWND b = CreateWindowExA(0, "test", "moved", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 120, 90, 150, 110, 0, 0, 0, nullptr);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    Paint(a, solid, ink, paper);
    Paint(b, RGB(0, 128, 0), ink, paper);
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> before = kmx::ReadWindowPixels(b, &w, &h);
    ASSERT_FALSE(before.empty());
    // The solid half, the pattern from the context's origin, and the blit
    // of the pattern's corner.
    EXPECT_EQ(At(before, w, 2, 2), Of(RGB(0, 128, 0)));
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = w / 2 + 1; x < w / 2 + 9; ++x) {
        bool on = kCross[y] & (0x80 >> (x % 8));
        EXPECT_EQ(At(before, w, x, y), Of(on ? ink : paper)) << x << "," << y;
        EXPECT_EQ(At(before, w, w - 24 + (x - w / 2), h - 16 + y), At(before, w, x, y));
      }

    // Across the screen boundary when there are two.
    int dx = c.screens == 2 ? 560 : 60;
    ASSERT_TRUE(MoveWindow(b, 120 + dx, 100, 150, 110, TRUE));
    std::vector<uint8_t> after = kmx::ReadWindowPixels(b, &w, &h);
    EXPECT_EQ(after, before);
    if (c.screens == 2) {
      // Back onto the boundary: half of it comes from the other screen.
      ASSERT_TRUE(MoveWindow(b, 560, 100, 150, 110, TRUE));
      EXPECT_EQ(kmx::ReadWindowPixels(b, &w, &h), before);
    }

    uint32_t dw = 0, dh = 0;
    std::vector<uint8_t> desk = kmx::MachineBoard()->RenderDesktop(&dw, &dh);
    // Where the window was and nothing else is now, the desktop shows.
    EXPECT_EQ(At(desk, dw, 124, 150), Of(KMX_DESKTOP_COLOR));
    // Window a was not touched by the move; it repaints what b uncovered.
    Paint(a, solid, ink, paper);
    std::vector<uint8_t> aPixels = kmx::ReadWindowPixels(a, &w, &h);
    EXPECT_EQ(At(aPixels, w, 5, 5), Of(solid));

    std::string path = ::testing::TempDir() + "kmxivdd_gdi_desktop_" + std::to_string(c.bpp) + "_" +
                       std::to_string(c.screens) + ".png";
    EXPECT_TRUE(kmx::Screenshot(path));
    kmx::StopMachine();
  }
}

}  // namespace
