// An OpenGL program on a window across the boundary of two screens: its
// command buffer takes the software path and both screens show its drawing.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "../../../opengl/tests/gl_window_test.h"
#include "kmx/board.h"
#include "kmx/machine.h"
#include "kmx/user.h"

namespace {

constexpr int kScreenWidth = 640, kSize = 128;

struct Arrangement {
  uint32_t arrangement;  // 1 side by side, 2 stacked
  int left, top;         // window position: across the boundary
};

kmx::MachineConfig TwoScreens(uint32_t arrangement) {
  kmx::MachineConfig config;
  config.screens = 2;
  config.arrangement = arrangement;
  config.width = kScreenWidth;
  config.height = 480;
  return config;
}

class StraddlingGlWindow : public kmx::gltest::GlWindowTest, public ::testing::WithParamInterface<Arrangement> {
 protected:
  StraddlingGlWindow() : GlWindowTest(GetParam().left, GetParam().top, kSize, TwoScreens(GetParam().arrangement)) {}
};

TEST_P(StraddlingGlWindow, TrianglesShowOnBothScreens) {
  const Arrangement& a = GetParam();
  // Two triangles: the square (16, 16)-(112, 112), red, across the boundary.
  glColor3f(1.0f, 0.0f, 0.0f);
  glBegin(GL_TRIANGLES);
  const float square[6][2] = {{16, 16}, {112, 16}, {112, 112}, {16, 16}, {112, 112}, {16, 112}};
  for (const auto& v : square) glVertex2f(v[0], v[1]);
  glEnd();
  glFinish();
  ASSERT_TRUE(SwapBuffers(dc_));
  glFinish();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  // Both engines were handed triangle packets.
  for (int s : {0, 1}) {
    bool triangles = false;
    for (uint32_t w : kmx::MachineBoard()->WordLog(s)) triangles |= (w >> 24) == 0x02 && (w & 0x8000);
    EXPECT_TRUE(triangles) << "screen " << s;
  }
  uint32_t w = 0, h = 0;
  const std::vector<uint8_t> pixels = kmx::ReadWindowPixels(window_, &w, &h);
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
}

INSTANTIATE_TEST_SUITE_P(Screens, StraddlingGlWindow,
                         ::testing::Values(Arrangement{1, kScreenWidth - 50, 150}, Arrangement{2, 200, 480 - 70}));

}  // namespace
