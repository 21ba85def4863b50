// Points on the simulated machine, through both drivers and the board: the
// pixels thin and wide points leave in the window after a swap.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "kmx/board.h"
#include "kmx/machine.h"
#include "kmx/user.h"

namespace {

constexpr int kSize = 64;

class PointMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<kmx::Machine>();
    ASSERT_TRUE(machine_->ok());
    window_ = CreateWindowExA(0, "gl", "gl", WS_POPUP | WS_VISIBLE, 240, 130, kSize, kSize, 0, 0, 0, nullptr);
    ASSERT_NE(window_, 0u);
    dc_ = GetDC(window_);
    PIXELFORMATDESCRIPTOR want{};
    want.nSize = sizeof want;
    want.nVersion = 1;
    want.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    want.iPixelType = PFD_TYPE_RGBA;
    want.cColorBits = 32;
    want.cDepthBits = 24;
    const int format = ChoosePixelFormat(dc_, &want);
    ASSERT_GT(format, 0);
    ASSERT_TRUE(SetPixelFormat(dc_, format, &want));
    rc_ = wglCreateContext(dc_);
    ASSERT_NE(rc_, 0u);
    ASSERT_TRUE(wglMakeCurrent(dc_, rc_));
    // Window coordinates as vertex coordinates, y up.
    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, kSize, 0.0, kSize, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  void TearDown() override {
    if (rc_) {
      wglMakeCurrent(0, 0);
      wglDeleteContext(rc_);
    }
    if (dc_) ReleaseDC(window_, dc_);
    if (window_) DestroyWindow(window_);
    machine_.reset();
  }

  // Swaps and reads the client area; `op` is the engine operation the points
  // must have reached the board as.
  void SwapAndRead(uint32_t op) {
    glFinish();
    ASSERT_TRUE(SwapBuffers(dc_));
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    bool seen = false;
    for (uint32_t w : kmx::MachineBoard()->WordLog(0)) seen |= (w >> 24) == op && (w & 0x8000);
    kmx::MachineBoard()->ClearWordLog(0);
    ASSERT_TRUE(seen) << "no packet of operation " << op << " reached the board";
    uint32_t w = 0, h = 0;
    pixels_ = kmx::ReadWindowPixels(window_, &w, &h);
    ASSERT_EQ(w, uint32_t(kSize));
    ASSERT_EQ(h, uint32_t(kSize));
  }
  // RGB at GL window coordinates (x, y), y up.
  uint32_t Rgb(int x, int y) const {
    const uint8_t* p = &pixels_[(size_t(kSize - 1 - y) * kSize + size_t(x)) * 4];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
  using Pixels = std::set<std::pair<std::pair<int, int>, uint32_t>>;
  // Every lit pixel with its colour.
  Pixels Lit() const {
    Pixels lit;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if (Rgb(x, y)) lit.insert({{x, y}, Rgb(x, y)});
    return lit;
  }

  std::unique_ptr<kmx::Machine> machine_;
  HWND window_ = 0;
  HDC dc_ = 0;
  HGLRC rc_ = 0;
  std::vector<uint8_t> pixels_;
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
