// Polygon modes on the simulated machine, through both drivers and the
// board: the pixels an outlined and a filled triangle leave after a swap.
#include "../../tests/gl_window_test.h"

#include <cstdint>

namespace {

constexpr int kSize = 128;

class PolygonMachine : public kmx::gltest::GlWindowTest {
 protected:
  PolygonMachine() : GlWindowTest(200, 120, kSize) {}
  // An outline reaches the board as line packets.
  void SwapAndRead() { GlWindowTest::SwapAndRead(0x01); }
};

struct Probe {
  int x, y;
  uint32_t rgb;
};

// Vertices on pixel centres: a bottom edge on row 20, a left edge on column
// 20 and the diagonal x + y = 120 between them.
TEST_F(PolygonMachine, LineModeDrawsTheTriangleOutlineOnly) {
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glColor3f(0.0f, 1.0f, 0.0f);
  glBegin(GL_TRIANGLES);
  glVertex2f(20.5f, 20.5f);
  glVertex2f(100.5f, 20.5f);
  glVertex2f(20.5f, 100.5f);
  glEnd();
  ASSERT_NO_FATAL_FAILURE(SwapAndRead());
  const Probe probes[] = {
      {30, 20, 0x00FF00}, {60, 20, 0x00FF00}, {95, 20, 0x00FF00}, {20, 30, 0x00FF00}, {20, 60, 0x00FF00},
      {20, 95, 0x00FF00}, {60, 60, 0x00FF00}, {40, 80, 0x00FF00}, {80, 40, 0x00FF00}, {40, 40, 0},
      {30, 30, 0},        {50, 60, 0},        {60, 19, 0},        {19, 60, 0},        {70, 70, 0},
  };
  for (const Probe& p : probes) EXPECT_EQ(Rgb(p.x, p.y), p.rgb) << p.x << "," << p.y;
}

// Back faces outlined, front faces filled: a counter-clockwise triangle on the
// left fills, a clockwise one on the right is drawn as its outline.
TEST_F(PolygonMachine, EachFaceTakesItsOwnMode) {
  glPolygonMode(GL_BACK, GL_LINE);
  glColor3f(1.0f, 0.0f, 0.0f);
  glBegin(GL_TRIANGLES);
  glVertex2f(10.5f, 10.5f);
  glVertex2f(60.5f, 10.5f);
  glVertex2f(10.5f, 60.5f);
  glVertex2f(70.5f, 70.5f);
  glVertex2f(70.5f, 120.5f);
  glVertex2f(120.5f, 70.5f);
  glEnd();
  ASSERT_NO_FATAL_FAILURE(SwapAndRead());
  const Probe probes[] = {
      {20, 20, 0xFF0000}, {30, 25, 0xFF0000}, {15, 40, 0xFF0000},  // front: filled
      {90, 70, 0xFF0000}, {70, 90, 0xFF0000}, {95, 95, 0xFF0000},  // back: the edges
      {80, 80, 0},        {85, 78, 0},        {100, 40, 0},        // back: no interior
  };
  for (const Probe& p : probes) EXPECT_EQ(Rgb(p.x, p.y), p.rgb) << p.x << "," << p.y;
}

}  // namespace

namespace {

// Cut with huge inputs, the clipper's rounding leaves a vertex of this
// rectangle far outside the view volume; its points are refused, not
// converted, and the next primitive draws as usual.
TEST_F(PolygonMachine, PointModeRefusesVerticesTheClipperLeftFarOutside) {
  glPolygonMode(GL_FRONT_AND_BACK, GL_POINT);
  glColor3f(0.0f, 1.0f, 0.0f);
  for (float size : {1.0f, 2.0f}) {
    glPointSize(size);
    glRectf(1e30f, -1.0f, -4e9f, 1.0f);
  }
  glPointSize(1.0f);
  glBegin(GL_TRIANGLES);
  glVertex2f(20.5f, 20.5f);
  glVertex2f(100.5f, 20.5f);
  glVertex2f(20.5f, 100.5f);
  glEnd();
  GlWindowTest::SwapAndRead(0x06);
  EXPECT_EQ(Rgb(20, 20), 0x00FF00u);
  EXPECT_EQ(Rgb(100, 20), 0x00FF00u);
  EXPECT_EQ(Rgb(60, 20), 0u);
}

}  // namespace

// Width 3 in line mode, the triangle cut by the window's left edge: the
// clipped outline's edges are three pixels wide, its inside stays empty.
TEST_F(PolygonMachine, WideOutlineOfAClippedTriangle) {
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glLineWidth(3.0f);
  glColor3f(1.0f, 1.0f, 0.0f);
  glBegin(GL_TRIANGLES);
  glVertex2f(-40.5f, 20.5f);
  glVertex2f(100.5f, 20.5f);
  glVertex2f(100.5f, 100.5f);
  glEnd();
  ASSERT_NO_FATAL_FAILURE(SwapAndRead());
  const Probe probes[] = {
      {50, 19, 0xFFFF00}, {50, 20, 0xFFFF00}, {50, 21, 0xFFFF00}, {50, 18, 0}, {50, 22, 0},  // bottom edge
      {99, 60, 0xFFFF00}, {100, 60, 0xFFFF00}, {101, 60, 0xFFFF00}, {98, 60, 0}, {102, 60, 0},  // right edge
      {80, 40, 0}, {90, 30, 0},  // inside
  };
  for (const Probe& p : probes) EXPECT_EQ(Rgb(p.x, p.y), p.rgb) << p.x << "," << p.y;
}
