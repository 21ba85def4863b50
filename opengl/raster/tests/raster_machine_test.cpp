// OpenGL programs on the simulated machine, through the client driver, the
// shared command buffer, the display driver and the board: what the window
// shows and what the depth buffer holds after a swap.
#include "../../tests/gl_window_test.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <vector>

namespace {

constexpr int kSize = 128;
constexpr int kLeft = 200, kTop = 150;

class GlMachine : public kmx::gltest::GlWindowTest {
 protected:
  GlMachine() : GlWindowTest(kLeft, kTop, kSize) {}
  void SetUp() override {
    GlWindowTest::SetUp();
    if (HasFatalFailure()) return;
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
  }
  void SwapAndRead() { GlWindowTest::SwapAndRead(0x02); }
  uint32_t Depth(int x, int y) const {
    POINT pt{x, kSize - 1 - y};
    ClientToScreen(window_, &pt);
    return kmx::MachineBoard()->Pixel(0, pt.x, pt.y).depth;
  }
  static void Triangle(const float (&xyz)[9]) {
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3; ++i) glVertex3f(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
    glEnd();
  }
};

TEST_F(GlMachine, RedTriangleInsideBlackOutsideDepthWritten) {
  glColor3f(1.0f, 0.0f, 0.0f);
  Triangle({16, 16, 0, 112, 16, 0, 64, 112, 0});
  ASSERT_NO_FATAL_FAILURE(SwapAndRead());
  struct Probe {
    int x, y;
    bool inside;
  } probes[] = {{64, 50, true}, {30, 20, true}, {100, 20, true}, {64, 100, true},
                {5, 5, false},  {120, 60, false}, {20, 100, false}, {64, 120, false}};
  const uint32_t cleared = Depth(2, 2);
  for (const Probe& p : probes) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(Rgb(p.x, p.y), p.inside ? 0xFF0000u : 0u);
    if (p.inside) {
      // Normalised depth 0.5 on the 24-bit scale in the upper three bytes.
      EXPECT_NEAR(double(Depth(p.x, p.y)), 0.5 * 4294967040.0, 512.0);
    } else {
      EXPECT_EQ(Depth(p.x, p.y), cleared);
    }
  }
  EXPECT_GT(cleared, Depth(64, 50));
}

TEST_F(GlMachine, NearerTriangleWinsWhicheverIsDrawnFirst) {
  for (bool nearFirst : {true, false}) {
    SCOPED_TRACE(nearFirst);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const float nearTri[9] = {10, 10, 0.5f, 118, 10, 0.5f, 10, 118, 0.5f};   // z 0.5: depth 0.25
    const float farTri[9] = {118, 118, -0.5f, 10, 118, -0.5f, 118, 10, -0.5f};
    for (int k = 0; k < 2; ++k) {
      const bool drawNear = (k == 0) == nearFirst;
      glColor3f(drawNear ? 0.0f : 1.0f, drawNear ? 1.0f : 0.0f, 0.0f);
      Triangle(drawNear ? nearTri : farTri);
    }
    ASSERT_NO_FATAL_FAILURE(SwapAndRead());
    EXPECT_EQ(Rgb(40, 40), 0x00FF00u);   // near only
    EXPECT_EQ(Rgb(60, 60), 0x00FF00u);   // both: the nearer
    EXPECT_EQ(Rgb(100, 100), 0xFF0000u); // far only
  }
}

// One vertex far outside the window: the clipper's polygon is drawn, the
// window's edge bounds it and nothing spills past it.
TEST_F(GlMachine, ClippedTriangleStaysInTheWindow) {
  glColor3f(0.0f, 0.0f, 1.0f);
  Triangle({-200, 20, 0, 100, 20, 0, 100, 100, 0});
  ASSERT_NO_FATAL_FAILURE(SwapAndRead());
  EXPECT_EQ(Rgb(0, 21), 0x0000FFu);
  EXPECT_EQ(Rgb(90, 60), 0x0000FFu);
  EXPECT_EQ(Rgb(50, 90), 0u);
  EXPECT_EQ(Rgb(110, 50), 0u);
  // Left of the window the desktop shows.
  POINT pt{-3, kSize - 1 - 30};
  ClientToScreen(window_, &pt);
  const uint32_t desktop = kmx::MachineBoard()->Color(0, kmx::Buffer::Shown, pt.x, pt.y) & 0xFFFFFF;
  EXPECT_EQ(desktop, 0x808000u);  // KMX_DESKTOP_COLOR as the board stores it (blue 16-23)
}

// A lit sphere under orthographic projection: at a pixel over (x, y) the
// surface normal is (x, y, sqrt(1 - x^2 - y^2)); Gouraud shading of a fine
// tessellation stays close to the exact diffuse and ambient terms.
TEST_F(GlMachine, LitSphereMatchesTheLightingReference) {
  const double ambientLight = 0.2, diffuseMat[3] = {0.9, 0.6, 0.3}, ambientMat[3] = {0.9, 0.6, 0.3};
  const double light[3] = {0.48, 0.6, 0.64};  // unit length
  const GLfloat pos[4] = {0.48f, 0.6f, 0.64f, 0.0f};
  const GLfloat white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
  const GLfloat sceneAmbient[4] = {float(ambientLight), float(ambientLight), float(ambientLight), 1};
  const GLfloat mat[4] = {0.9f, 0.6f, 0.3f, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, pos);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glLightfv(GL_LIGHT0, GL_SPECULAR, black);
  glLightfv(GL_LIGHT0, GL_AMBIENT, black);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, sceneAmbient);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, mat);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glShadeModel(GL_SMOOTH);

  const double r = 56.0, cx = 64.0, cy = 64.0;
  const int stacks = 48, slices = 96;
  for (int i = 0; i < stacks; ++i) {
    glBegin(GL_QUAD_STRIP);
    for (int j = 0; j <= slices; ++j) {
      for (int k = 0; k < 2; ++k) {
        const double phi = std::numbers::pi * double(i + k) / stacks - std::numbers::pi / 2, theta = 2 * std::numbers::pi * double(j) / slices;
        const double nx = std::cos(phi) * std::cos(theta), ny = std::cos(phi) * std::sin(theta), nz = std::sin(phi);
        // The sphere's axis along y so that the visible half faces +z.
        glNormal3f(float(nx), float(nz), float(ny));
        glVertex3f(float(cx + r * nx), float(cy + r * nz), float(ny * 0.9));
      }
    }
    glEnd();
  }
  ASSERT_NO_FATAL_FAILURE(SwapAndRead());

  const int samples[][2] = {{64, 64}, {84, 84}, {40, 50}, {64, 30}, {100, 64}, {50, 100}, {30, 70}, {75, 45}};
  for (const auto& s : samples) {
    SCOPED_TRACE(testing::Message() << s[0] << "," << s[1]);
    const double x = (s[0] + 0.5 - cx) / r, y = (s[1] + 0.5 - cy) / r;
    const double z = std::sqrt(1.0 - x * x - y * y);
    const double ndotl = std::max(0.0, x * light[0] + y * light[1] + z * light[2]);
    const uint32_t got = Rgb(s[0], s[1]);
    for (int c = 0; c < 3; ++c) {
      const double want = std::min(1.0, ambientLight * ambientMat[c] + ndotl * diffuseMat[c]) * 255.0;
      const int channel = int(got >> (16 - 8 * c)) & 0xFF;
      EXPECT_NEAR(channel, want, 6.0) << "channel " << c;
    }
  }
  EXPECT_EQ(Rgb(2, 2), 0u);
}

// A stereo window keeps its eyes on alternate desktop lines, the left eye on
// even ones: drawing to one eye colours only that eye's rows.
class GlStereoMachine : public GlMachine {
 protected:
  DWORD PixelFlags() const override { return GlMachine::PixelFlags() | PFD_STEREO; }
};

TEST_F(GlStereoMachine, OneEyeDrawsOnlyItsRows) {
  static_assert(kTop % 2 == 0, "window row 0 lies on an even desktop line");
  struct Case {
    GLenum buffer;
    bool even, odd;
  } cases[] = {{GL_BACK_LEFT, true, false}, {GL_BACK_RIGHT, false, true}, {GL_BACK, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.buffer);
    glDrawBuffer(GL_BACK);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDrawBuffer(c.buffer);
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_QUADS);
    glVertex3f(8, 8, 0);
    glVertex3f(120, 8, 0);
    glVertex3f(120, 120, 0);
    glVertex3f(8, 120, 0);
    glEnd();
    ASSERT_NO_FATAL_FAILURE(SwapAndRead());
    for (int row = 20; row < 24; ++row) {  // rows from the top: desktop line kTop + row
      const int y = kSize - 1 - row;
      EXPECT_EQ(Rgb(64, y), (row % 2 == 0 ? c.even : c.odd) ? 0xFF0000u : 0u) << "row " << row;
    }
    EXPECT_EQ(Rgb(2, 64), 0u);
  }
}

// One eye, a triangle outline cut by the window's left edge: its clipped
// outline goes through the wide outline rows, and each of its edges shows on
// the left eye's rows only.
TEST_F(GlStereoMachine, OneEyeOutlineOfAClippedTriangle) {
  glDrawBuffer(GL_BACK_LEFT);
  glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  glColor3f(1.0f, 0.0f, 0.0f);
  glBegin(GL_TRIANGLES);
  glVertex3f(-40.5f, 20.5f, 0);
  glVertex3f(100.5f, 20.5f, 0);
  glVertex3f(100.5f, 100.5f, 0);
  glEnd();
  ASSERT_NO_FATAL_FAILURE(GlWindowTest::SwapAndRead(0x01));  // line packets
  struct Probe {
    int x, y;  // GL window coordinates
  } probes[] = {{50, 20}, {70, 20}, {100, 50}, {100, 80}, {60, 78}};  // bottom, right and slanted edges
  for (const Probe& p : probes) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    int lit = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const int row = kSize - 1 - (p.y + dy);  // from the top: the eye by its parity
        if (Rgb(p.x + dx, p.y + dy) == 0xFF0000u) {
          ++lit;
          EXPECT_EQ(row % 2, 0) << "right-eye row " << row;
        }
      }
    EXPECT_GT(lit, 0);
  }
  EXPECT_EQ(Rgb(85, 40), 0u);  // inside
}

}  // namespace
