// Lines on the simulated machine, through both drivers and the board: the
// pixels a line strip and a wide line leave in the window after a swap.
#include "../../tests/gl_window_test.h"

#include <cstdint>
#include <vector>

namespace {

constexpr int kSize = 128;

class LineMachine : public kmx::gltest::GlWindowTest {
 protected:
  LineMachine() : GlWindowTest(220, 140, kSize) {}
  void SwapAndRead() { GlWindowTest::SwapAndRead(0x01); }
};

// Vertices on pixel centres: a horizontal, a vertical and a horizontal run.
TEST_F(LineMachine, LineStripDrawsItsThreeRuns) {
  glColor3f(0.0f, 1.0f, 0.0f);
  glBegin(GL_LINE_STRIP);
  glVertex2f(10.5f, 20.5f);
  glVertex2f(100.5f, 20.5f);
  glVertex2f(100.5f, 90.5f);
  glVertex2f(30.5f, 90.5f);
  glEnd();
  ASSERT_NO_FATAL_FAILURE(SwapAndRead());
  struct Probe {
    int x, y;
    bool drawn;
  } probes[] = {
      {10, 20, true},  {50, 20, true},  {99, 20, true},  {100, 20, true}, {100, 55, true}, {100, 89, true},
      {100, 90, true}, {60, 90, true},  {31, 90, true},  {50, 19, false}, {50, 21, false}, {99, 55, false},
      {101, 55, false}, {60, 89, false}, {60, 91, false}, {9, 20, false},  {64, 64, false},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(Rgb(p.x, p.y), p.drawn ? 0x00FF00u : 0u);
  }
}

// Width 3: one-pixel lines at rows 19, 20 and 21.
TEST_F(LineMachine, WideLineCoversItsWidthAcrossTheMinorAxis) {
  glLineWidth(3.0f);
  glColor3f(1.0f, 0.0f, 0.0f);
  glBegin(GL_LINES);
  glVertex2f(20.5f, 20.5f);
  glVertex2f(80.5f, 20.5f);
  glEnd();
  ASSERT_NO_FATAL_FAILURE(SwapAndRead());
  for (int y : {18, 19, 20, 21, 22}) {
    SCOPED_TRACE(y);
    EXPECT_EQ(Rgb(50, y), y >= 19 && y <= 21 ? 0xFF0000u : 0u);
  }
}

}  // namespace
