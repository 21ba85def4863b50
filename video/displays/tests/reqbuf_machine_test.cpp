// An OpenGL program on a window across the boundary of two screens: its
// command buffer takes the software path and both screens show its drawing.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kmx/board.h"
#include "kmx/machine.h"
#include "kmx/user.h"

namespace {

constexpr int kScreenWidth = 640, kSize = 128;

struct Arrangement {
  uint32_t arrangement;  // 1 side by side, 2 stacked
  int left, top;         // window position: across the boundary
};

class StraddlingGlWindow : public ::testing::TestWithParam<Arrangement> {};

TEST_P(StraddlingGlWindow, TrianglesShowOnBothScreens) {
  const Arrangement& a = GetParam();
  kmx::MachineConfig config;
  config.screens = 2;
  config.arrangement = a.arrangement;
  config.width = kScreenWidth;
  config.height = 480;
  kmx::Machine machine(config);
  ASSERT_TRUE(machine.ok());
  HWND window = CreateWindowExA(0, "gl", "gl", WS_POPUP | WS_VISIBLE, a.left, a.top, kSize, kSize, 0, 0, 0, nullptr);
  ASSERT_NE(window, 0u);
  HDC dc = GetDC(window);
  PIXELFORMATDESCRIPTOR want{};
  want.nSize = sizeof want;
  want.nVersion = 1;
  want.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  want.iPixelType = PFD_TYPE_RGBA;
  want.cColorBits = 32;
  want.cDepthBits = 24;
  const int format = ChoosePixelFormat(dc, &want);
  ASSERT_GT(format, 0);
  ASSERT_TRUE(SetPixelFormat(dc, format, &want));
  HGLRC rc = wglCreateContext(dc);
  ASSERT_NE(rc, 0u);
  ASSERT_TRUE(wglMakeCurrent(dc, rc));

  glViewport(0, 0, kSize, kSize);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0.0, kSize, 0.0, kSize, -1.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // Two triangles: the square (16, 16)-(112, 112), red, across the boundary.
  glColor3f(1.0f, 0.0f, 0.0f);
  glBegin(GL_TRIANGLES);
  const float square[6][2] = {{16, 16}, {112, 16}, {112, 112}, {16, 16}, {112, 112}, {16, 112}};
  for (const auto& v : square) glVertex2f(v[0], v[1]);
  glEnd();
  glFinish();
  ASSERT_TRUE(SwapBuffers(dc));
  glFinish();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // Both engines were handed triangle packets.
  for (int s : {0, 1}) {
    bool triangles = false;
    for (uint32_t w : kmx::MachineBoard()->WordLog(s)) triangles |= (w >> 24) == 0x02 && (w & 0x8000);
    EXPECT_TRUE(triangles) << "screen " << s;
  }
  uint32_t w = 0, h = 0;
  const std::vector<uint8_t> pixels = kmx::ReadWindowPixels(window, &w, &h);
  ASSERT_EQ(w, uint32_t(kSize));
  ASSERT_EQ(h, uint32_t(kSize));
  auto rgb = [&](int x, int y) {  // client coordinates, y down
    const uint8_t* p = &pixels[(size_t(y) * kSize + size_t(x)) * 4];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  };
  // Probes on either side of the boundary, inside and outside the square.
  const int boundary = a.arrangement == 1 ? kScreenWidth - a.left : 480 - a.top;
  for (int d : {-10, -1, 0, 9}) {
    const int along = boundary + d;
    const int x = a.arrangement == 1 ? along : 64, y = a.arrangement == 1 ? 64 : along;
    EXPECT_EQ(rgb(x, y), 0xFF0000u) << x << "," << y;
    const int ox = a.arrangement == 1 ? along : 8, oy = a.arrangement == 1 ? 8 : along;
    EXPECT_EQ(rgb(ox, oy), 0u) << ox << "," << oy;
  }

  wglMakeCurrent(0, 0);
  wglDeleteContext(rc);
  ReleaseDC(window, dc);
  DestroyWindow(window);
}

INSTANTIATE_TEST_SUITE_P(Screens, StraddlingGlWindow,
                         ::testing::Values(Arrangement{1, kScreenWidth - 50, 150}, Arrangement{2, 200, 480 - 70}));

}  // namespace
