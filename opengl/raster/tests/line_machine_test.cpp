// Lines on the simulated machine, through both drivers and the board: the
// pixels a line strip and a wide line leave in the window after a swap.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "kmx/board.h"
#include "kmx/machine.h"
#include "kmx/user.h"

namespace {

constexpr int kSize = 128;

class LineMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<kmx::Machine>();
    ASSERT_TRUE(machine_->ok());
    window_ = CreateWindowExA(0, "gl", "gl", WS_POPUP | WS_VISIBLE, 220, 140, kSize, kSize, 0, 0, 0, nullptr);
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
    glClear(GL_COLOR_BUFFER_BIT);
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

  void SwapAndRead() {
    glFinish();
    ASSERT_TRUE(SwapBuffers(dc_));
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    bool lines = false;
    for (uint32_t w : kmx::MachineBoard()->WordLog(0)) lines |= (w >> 24) == 0x01 && (w & 0x8000);
    kmx::MachineBoard()->ClearWordLog(0);
    ASSERT_TRUE(lines) << "no line packet reached the board";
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

  std::unique_ptr<kmx::Machine> machine_;
  HWND window_ = 0;
  HDC dc_ = 0;
  HGLRC rc_ = 0;
  std::vector<uint8_t> pixels_;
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
