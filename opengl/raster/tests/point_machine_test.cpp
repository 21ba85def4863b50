// Points on the simulated machine, through both drivers and the board: the
// pixels thin and wide points leave in the window after a swap.
#include "../../tests/gl_window_test.h"

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace {

constexpr int kSize = 64;

class PointMachine : public kmx::gltest::GlWindowTest {
 protected:
  PointMachine() : GlWindowTest(240, 130, kSize) {}
  using Pixels = std::set<std::pair<std::pair<int, int>, uint32_t>>;
  // Every lit pixel with its colour.
  Pixels Lit() const {
    Pixels lit;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if (Rgb(x, y)) lit.insert({{x, y}, Rgb(x, y)});
    return lit;
  }
};

// Pixel centres land on their pixel; a colour change mid-primitive takes
// effect from that point on.
TEST_F(PointMachine, ThinPointsLightTheirPixelsOnly) {
  glBegin(GL_POINTS);
  glColor3f(1.0f, 0.0f, 0.0f);
  glVertex2f(10.5f, 20.5f);
  glVertex2f(40.5f, 5.5f);
  glColor3f(0.0f, 1.0f, 0.0f);
  glVertex2f(0.5f, 63.5f);
  glVertex2f(63.5f, 0.5f);
  glEnd();
  ASSERT_NO_FATAL_FAILURE(SwapAndRead(0x06));
  EXPECT_EQ(Lit(), (Pixels{{{10, 20}, 0xFF0000}, {{40, 5}, 0xFF0000}, {{0, 63}, 0x00FF00}, {{63, 0}, 0x00FF00}}));
}

TEST_F(PointMachine, WidePointsFillTheirSquare) {
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glColor3f(0.0f, 0.0f, 1.0f);
  glPointSize(3.0f);
  glBegin(GL_POINTS);
  glVertex3f(20.5f, 30.5f, 0.0f);
  glEnd();
  glPointSize(2.0f);
  glBegin(GL_POINTS);
  glVertex3f(50.0f, 10.0f, 0.0f);  // even size: centred on the pixel corner
  glVertex3f(30.3f, 50.3f, 0.0f);
  glEnd();
  ASSERT_NO_FATAL_FAILURE(SwapAndRead(0x03));
  Pixels want;
  for (int y = 29; y <= 31; ++y)
    for (int x = 19; x <= 21; ++x) want.insert({{x, y}, 0x0000FF});
  for (int y = 9; y <= 10; ++y)
    for (int x = 49; x <= 50; ++x) want.insert({{x, y}, 0x0000FF});
  for (int y = 49; y <= 50; ++y)
    for (int x = 29; x <= 30; ++x) want.insert({{x, y}, 0x0000FF});
  EXPECT_EQ(Lit(), want);
}

}  // namespace
