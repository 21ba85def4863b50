// An OpenGL program on the window system: real windows, device contexts and
// pixel formats of the headless desktop, with the driver double behind.
#include <gtest/gtest.h>

#include <memory>

#include "GL/gl.h"
#include "fake_icd.h"
#include "kmx/opengl32_test.h"
#include "kmx/user.h"
#include "kmx/user_test.h"

namespace {

PIXELFORMATDESCRIPTOR Format(DWORD flags) {
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | flags;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cDepthBits = 24;
  return pfd;
}

// Real windows from the headless desktop with the recording driver behind them. SetUp leaves the
// window without a pixel format, so each test chooses when to set it.
class Gl32DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kmx::test::SetGlClientDriver("gl32_fake_icd"));
    fake_icd::Reset();
    desktop_ = std::make_unique<kmx::test::HeadlessDesktop>(640, 480);
    ASSERT_TRUE(desktop_->ok());
    // Formats are numbered from 1: 1 is single-buffered and 2, which the tests select, is
    // double-buffered.
    kmx::test::SetHeadlessPixelFormats({Format(0), Format(PFD_DOUBLEBUFFER)});
    window_ = CreateWindowExA(0, "gl", "gl", WS_POPUP | WS_VISIBLE, 10, 20, 200, 100, 0, 0, 0, nullptr);
    ASSERT_NE(window_, 0u);
    dc_ = GetDC(window_);
    ASSERT_NE(dc_, 0u);
  }

  // The context is deleted before its window, and the window before the desktop that holds it.
  void TearDown() override {
    wglMakeCurrent(0, 0);
    if (rc_) wglDeleteContext(rc_);
    EXPECT_EQ(kmx::test::LiveGlContexts(), 0u);
    if (dc_) ReleaseDC(window_, dc_);
    if (window_) DestroyWindow(window_);
    kmx::test::SetHeadlessPixelFormats({});
    desktop_.reset();
  }

  std::unique_ptr<kmx::test::HeadlessDesktop> desktop_;
  HWND window_ = 0;
  HDC dc_ = 0;
  HGLRC rc_ = 0;
};

TEST_F(Gl32DesktopTest, ContextNeedsThePixelFormatOfItsWindow) {
  EXPECT_EQ(wglCreateContext(dc_), 0u);  // no pixel format yet
  EXPECT_EQ(GetLastError(), 2000u);
  EXPECT_EQ(wglCreateContext(0x7777), 0u);  // not a device context

  ASSERT_TRUE(SetPixelFormat(dc_, 2, nullptr));
  rc_ = wglCreateContext(dc_);
  ASSERT_NE(rc_, 0u);
  HDC windowDc = GetWindowDC(window_);  // another context of the same window
  // The pixel format belongs to the window, so a second device context of that window accepts the
  // same rendering context without a SetPixelFormat of its own.
  ASSERT_TRUE(wglMakeCurrent(windowDc, rc_));
  EXPECT_EQ(wglGetCurrentDC(), windowDc);
  // Moves back to dc_ first, so the device context released next is no longer the current one.
  ASSERT_TRUE(wglMakeCurrent(dc_, rc_));
  ReleaseDC(window_, windowDc);
  fake_icd::TakeCalls();
  glViewport(0, 0, 200, 100);
  auto calls = fake_icd::TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  // 305 is the table index of glViewport, the last slot.
  EXPECT_EQ(calls[0].entry, 305);
}

TEST_F(Gl32DesktopTest, SwapBuffersFlushesTheCurrentContextFirst) {
  ASSERT_TRUE(SetPixelFormat(dc_, 2, nullptr));
  rc_ = wglCreateContext(dc_);
  ASSERT_TRUE(wglMakeCurrent(dc_, rc_));
  // Drops the load, create and make-current records, so the one call left must come from the swap.
  fake_icd::TakeCalls();
  EXPECT_TRUE(SwapBuffers(dc_));
  auto calls = fake_icd::TakeCalls();
  ASSERT_EQ(calls.size(), 1u);
  // The flush registered with the window system reaches the driver through the glFlush slot. The
  // swap itself makes no driver call.
  EXPECT_EQ(calls[0].entry, int(GlEntry::glFlush));

  wglMakeCurrent(0, 0);
  fake_icd::TakeCalls();
  EXPECT_TRUE(SwapBuffers(dc_));  // nothing current: nothing to flush
  EXPECT_TRUE(fake_icd::TakeCalls().empty());
}

}  // namespace
