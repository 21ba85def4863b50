// Pixel rectangles on the simulated machine, through both drivers and the
// board: glReadPixels returns what the machine's own read-back of the window
// shows, depth comes back as written, and a drawn image reads back exactly,
// on one screen and on a window across two. The tests run one machine after
// another in one process, as a program that restarts the desktop would.
#include <cmath>
#include <cstdint>
#include <vector>

#include "../../tests/gl_window_test.h"

namespace {

using kmx::gltest::ReadGlPixels;

constexpr int kSize = 96;
constexpr uint32_t kTriOp = 0x02;

// Smooth-shaded triangles over the whole window, so that every pixel differs.
void DrawScene() {
  glShadeModel(GL_SMOOTH);
  glBegin(GL_TRIANGLES);
  glColor3f(1.0f, 0.0f, 0.0f);
  glVertex2f(0.0f, 0.0f);
  glColor3f(0.0f, 1.0f, 0.0f);
  glVertex2f(float(kSize), 0.0f);
  glColor3f(0.0f, 0.0f, 1.0f);
  glVertex2f(float(kSize), float(kSize));
  glColor3f(1.0f, 1.0f, 0.0f);
  glVertex2f(0.0f, 0.0f);
  glColor3f(0.0f, 1.0f, 1.0f);
  glVertex2f(float(kSize), float(kSize));
  glColor3f(1.0f, 0.0f, 1.0f);
  glVertex2f(0.0f, float(kSize));
  glColor3f(1.0f, 1.0f, 1.0f);
  glVertex2f(20.0f, 30.0f);
  glVertex2f(60.0f, 35.0f);
  glVertex2f(30.0f, 80.0f);
  glEnd();
}

class ReadMachine : public kmx::gltest::GlWindowTest {
 protected:
  explicit ReadMachine(kmx::MachineConfig config = {}, int left = 140, int top = 100)
      : GlWindowTest(left, top, kSize, config) {}

  // Reads the back buffer through GL, swaps, and compares with the
  // machine's read-back of the window, pixel for pixel.
  void ExpectGlReadEqualsWindow() {
    glFinish();
    ReadGl();
    ASSERT_NO_FATAL_FAILURE(SwapAndRead(kTriOp));
    int differing = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if (GlRgb(x, y) != Rgb(x, y) && differing++ < 5)
          ADD_FAILURE() << "(" << x << ", " << y << "): read " << std::hex << GlRgb(x, y) << ", window "
                        << Rgb(x, y);
    EXPECT_EQ(differing, 0);
    // Not a black window that would compare equal anyway.
    EXPECT_NE(GlRgb(50, 40), 0u);
    // After the swap the front buffer shows the same picture.
    const std::vector<uint8_t> back = glPixels_;
    glReadBuffer(GL_FRONT);
    ReadGl();
    glReadBuffer(GL_BACK);
    EXPECT_EQ(glPixels_, back) << "front buffer after the swap";
  }
};

// A copy equals a draw of the rectangle read back, plain (screen to screen)
// and zoomed (read and drawn again).
void ExpectCopyEqualsDrawOfRead() {
  DrawScene();
  glFinish();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const std::vector<uint8_t> source = ReadGlPixels(10, 10, 30, 20);
  glRasterPos2i(50, 60);
  glCopyPixels(10, 10, 30, 20, GL_COLOR);
  EXPECT_EQ(ReadGlPixels(50, 60, 30, 20), source) << "plain copy";

  glPixelZoom(2.0f, 2.0f);
  glRasterPos2i(4, 50);
  glCopyPixels(10, 10, 12, 10, GL_COLOR);
  const std::vector<uint8_t> copied = ReadGlPixels(4, 50, 24, 20);
  const std::vector<uint8_t> small = ReadGlPixels(10, 10, 12, 10);
  glRasterPos2i(40, 20);
  glDrawPixels(12, 10, GL_RGBA, GL_UNSIGNED_BYTE, small.data());
  glPixelZoom(1.0f, 1.0f);
  EXPECT_EQ(ReadGlPixels(40, 20, 24, 20), copied) << "zoomed copy";
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ReadMachine, CopyEqualsADrawOfTheReadRectangle) { ExpectCopyEqualsDrawOfRead(); }

TEST_F(ReadMachine, CopyOntoItselfChangesNothing) {
  DrawScene();
  glFinish();
  const std::vector<uint8_t> before = ReadGlPixels(0, 0, kSize, kSize);
  glRasterPos2i(20, 30);
  glCopyPixels(20, 30, 40, 40, GL_COLOR);
  EXPECT_EQ(ReadGlPixels(0, 0, kSize, kSize), before);
}

TEST_F(ReadMachine, SceneReadsBackAsTheWindowShowsIt) {
  DrawScene();
  ExpectGlReadEqualsWindow();
}

TEST_F(ReadMachine, DepthWrittenByTrianglesReadsBack) {
  glEnable(GL_DEPTH_TEST);
  glColor3f(1.0f, 1.0f, 1.0f);
  // Object z maps to window depth (1 - z) / 2 under this orthographic projection.
  const float depths[2] = {0.5f, -0.5f};
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < 2; ++i) {
    const float x0 = float(i * 48);
    glVertex3f(x0, 0.0f, depths[i]);
    glVertex3f(x0 + 48.0f, 0.0f, depths[i]);
    glVertex3f(x0, float(kSize), depths[i]);
  }
  glEnd();
  glFinish();
  std::vector<uint32_t> depth(size_t(kSize) * kSize, 0x12345678u);
  glReadPixels(0, 0, kSize, kSize, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, depth.data());
  std::vector<float> unit(size_t(kSize) * kSize, -1.0f);
  glReadPixels(0, 0, kSize, kSize, GL_DEPTH_COMPONENT, GL_FLOAT, unit.data());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  struct Probe {
    int x, y;
    double depth;
  };
  const Probe probes[] = {{2, 2, 0.25}, {20, 20, 0.25}, {50, 2, 0.75}, {60, 20, 0.75}, {90, 90, 1.0}};
  for (const Probe& p : probes) {
    const uint32_t got = depth[size_t(p.y) * kSize + size_t(p.x)];
    const double want = std::trunc(p.depth * 4294967040.0 + 0.5);
    // Within one unit of the 24-bit depth value.
    EXPECT_LE(std::fabs(double(got) - want), 256.0) << p.x << "," << p.y << ": " << std::hex << got;
    EXPECT_NEAR(unit[size_t(p.y) * kSize + size_t(p.x)], p.depth, 1.0 / (1 << 23)) << p.x << "," << p.y;
  }
}

struct Arrangement {
  const char* name;
  uint32_t arrangement;  // 1 side by side, 2 stacked
  int left, top;         // across the boundary
};

constexpr int kScreenWidth = 640, kScreenHeight = 480;

class StraddlingRead : public ReadMachine, public ::testing::WithParamInterface<Arrangement> {
 protected:
  StraddlingRead() : ReadMachine(Config(), GetParam().left, GetParam().top) {}
  static kmx::MachineConfig Config() {
    kmx::MachineConfig c;
    c.screens = 2;
    c.arrangement = GetParam().arrangement;
    c.width = kScreenWidth;
    c.height = kScreenHeight;
    return c;
  }
};

TEST_P(StraddlingRead, CopyEqualsADrawOfTheReadRectangle) { ExpectCopyEqualsDrawOfRead(); }

TEST_P(StraddlingRead, SceneReadsBackAsTheWindowShowsIt) {
  DrawScene();
  ExpectGlReadEqualsWindow();
}

INSTANTIATE_TEST_SUITE_P(Screens, StraddlingRead,
                         ::testing::Values(Arrangement{"SideBySide", 1, kScreenWidth - 40, 150},
                                           Arrangement{"Stacked", 2, 200, kScreenHeight - 50}),
                         [](const ::testing::TestParamInfo<Arrangement>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

constexpr int kBig = 300;

std::vector<uint8_t> Gradient(int w, int h) {
  std::vector<uint8_t> g(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &g[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(x);
      p[1] = uint8_t(y);
      p[2] = uint8_t(255 - (x + y) / 2);
      p[3] = 255;  // the window's format has no alpha planes: alpha reads as 1
    }
  return g;
}

class DrawMachine : public kmx::gltest::GlWindowTest {
 protected:
  explicit DrawMachine(kmx::MachineConfig config = {}, int left = 100, int top = 80)
      : GlWindowTest(left, top, kBig, config) {}

  void ExpectGradientRoundTrip() {
    const std::vector<uint8_t> image = Gradient(256, 256);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glRasterPos2i(10, 20);
    glDrawPixels(256, 256, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    const std::vector<uint8_t> back = ReadGlPixels(10, 20, 256, 256);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ASSERT_EQ(back.size(), image.size());
    size_t differing = 0;
    for (size_t i = 0; i < image.size(); ++i)
      if (back[i] != image[i] && differing++ < 5)
        ADD_FAILURE() << "byte " << i << " (pixel " << (i / 4) % 256 << ", " << i / 4 / 256 << "): read "
                      << int(back[i]) << ", drawn " << int(image[i]);
    EXPECT_EQ(differing, 0u);
  }
};

TEST_F(DrawMachine, GradientReadsBackExactly) { ExpectGradientRoundTrip(); }

TEST_F(DrawMachine, DepthImageReadsBackAsDrawn) {
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  std::vector<uint32_t> depth(16 * 16);
  for (size_t i = 0; i < depth.size(); ++i) depth[i] = uint32_t(i) * 0x00FF0100u;
  glRasterPos2i(30, 40);
  glDrawPixels(16, 16, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, depth.data());
  std::vector<uint32_t> back(depth.size(), 0x5A5A5A5Au);
  glReadPixels(30, 40, 16, 16, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, back.data());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(back, depth);
}

class StraddlingDraw : public DrawMachine, public ::testing::WithParamInterface<Arrangement> {
 protected:
  StraddlingDraw() : DrawMachine(Config(), GetParam().left, GetParam().top) {}
  static kmx::MachineConfig Config() {
    kmx::MachineConfig c;
    c.screens = 2;
    c.arrangement = GetParam().arrangement;
    c.width = kScreenWidth;
    c.height = kScreenHeight;
    return c;
  }
};

TEST_P(StraddlingDraw, GradientReadsBackExactly) { ExpectGradientRoundTrip(); }

INSTANTIATE_TEST_SUITE_P(Screens, StraddlingDraw,
                         ::testing::Values(Arrangement{"SideBySide", 1, kScreenWidth - 150, 100},
                                           Arrangement{"Stacked", 2, 200, kScreenHeight - 150}),
                         [](const ::testing::TestParamInfo<Arrangement>& i) { return std::string(i.param.name); });

}  // namespace
