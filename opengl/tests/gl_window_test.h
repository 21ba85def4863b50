// A GL window on a freshly booted simulated machine, for tests that run whole
// programs through both drivers and the board: a double-buffered RGBA format
// with depth, a context made current, window coordinates as vertex
// coordinates (y up, z in [-1, 1]) and everything cleared to black.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "kmx/board.h"
#include "kmx/machine.h"
#include "kmx/user.h"

namespace kmx::gltest {

// The w x h rectangle at GL window position (x, y) of the current context,
// read through glReadPixels as RGBA bytes, the bottom row first.
inline std::vector<uint8_t> ReadGlPixels(int x, int y, int w, int h) {
  std::vector<uint8_t> out(size_t(w) * size_t(h) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  return out;
}

class GlWindowTest : public ::testing::Test {
 protected:
  GlWindowTest(int left, int top, int size, kmx::MachineConfig config = {})
      : left_(left), top_(top), size_(size), config_(config) {}

  virtual DWORD PixelFlags() const { return PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER; }

  void SetUp() override {
    machine_ = std::make_unique<kmx::Machine>(config_);
    ASSERT_TRUE(machine_->ok());
    window_ = CreateWindowExA(0, "gl", "gl", WS_POPUP | WS_VISIBLE, left_, top_, size_, size_, 0, 0, 0, nullptr);
    ASSERT_NE(window_, 0u);
    dc_ = GetDC(window_);
    PIXELFORMATDESCRIPTOR want{};
    want.nSize = sizeof want;
    want.nVersion = 1;
    want.dwFlags = PixelFlags();
    want.iPixelType = PFD_TYPE_RGBA;
    want.cColorBits = 32;
    want.cDepthBits = 24;
    const int format = ChoosePixelFormat(dc_, &want);
    ASSERT_GT(format, 0);
    PIXELFORMATDESCRIPTOR got{};
    ASSERT_GT(DescribePixelFormat(dc_, format, sizeof got, &got), 0);
    ASSERT_EQ(got.dwFlags & PFD_STEREO, want.dwFlags & PFD_STEREO);
    ASSERT_TRUE(SetPixelFormat(dc_, format, &want));
    rc_ = wglCreateContext(dc_);
    ASSERT_NE(rc_, 0u);
    ASSERT_TRUE(wglMakeCurrent(dc_, rc_));
    glViewport(0, 0, size_, size_);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, size_, 0.0, size_, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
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

  // Swaps and reads the client area.
  void SwapAndRead() {
    ASSERT_NO_FATAL_FAILURE(Swap());
    ReadWindow();
  }
  // The same, where `op` is the engine operation (bits 24-31, with the
  // packet's own mode bits) that must have reached the board.
  void SwapAndRead(uint32_t op) {
    ASSERT_NO_FATAL_FAILURE(Swap());
    bool seen = false;
    for (uint32_t w : kmx::MachineBoard()->WordLog(0)) seen |= (w >> 24) == op && (w & 0x8000);
    kmx::MachineBoard()->ClearWordLog(0);
    ASSERT_TRUE(seen) << "no packet of operation " << op << " reached the board";
    ReadWindow();
  }

  void Swap() {
    glFinish();
    ASSERT_TRUE(SwapBuffers(dc_));
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
  void ReadWindow() {
    uint32_t w = 0, h = 0;
    pixels_ = kmx::ReadWindowPixels(window_, &w, &h);
    ASSERT_EQ(w, uint32_t(size_));
    ASSERT_EQ(h, uint32_t(size_));
  }

  // RGB at GL window coordinates (x, y), y up.
  uint32_t Rgb(int x, int y) const {
    const uint8_t* p = &pixels_[(size_t(size_ - 1 - y) * size_ + size_t(x)) * 4];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }

  // The whole client area through glReadPixels, from the current read
  // buffer; GlRgb then looks pixels up in it.
  void ReadGl() { glPixels_ = ReadGlPixels(0, 0, size_, size_); }
  // RGB at GL window coordinates (x, y) of the last ReadGl.
  uint32_t GlRgb(int x, int y) const {
    const uint8_t* p = &glPixels_[(size_t(y) * size_ + size_t(x)) * 4];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }

  const int left_, top_, size_;
  const kmx::MachineConfig config_;
  std::vector<uint8_t> glPixels_;
  std::unique_ptr<kmx::Machine> machine_;
  HWND window_ = 0;
  HDC dc_ = 0;
  HGLRC rc_ = 0;
  std::vector<uint8_t> pixels_;
};

}  // namespace kmx::gltest
