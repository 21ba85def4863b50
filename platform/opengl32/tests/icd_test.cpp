// The library with the real client driver on the headless desktop, the display
// driver's escapes answered here: loading, contexts per thread, and state that
// stays with its context across make-current.
#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <memory>
#include <thread>

#include "GL/gl.h"
#include "kmx/escape.h"
#include "kmx/opengl32_test.h"
#include "kmx/user.h"
#include "kmx/user_test.h"

namespace {

// Gives each test two windows of the same pixel format on a headless desktop, with Answer standing
// in for the display driver.
class Gl32DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kmx::test::SetGlClientDriver("kmxiocd"));
    desktop_ = std::make_unique<kmx::test::HeadlessDesktop>(640, 480);
    ASSERT_TRUE(desktop_->ok());
    // The hook captures this, so TearDown has to remove it before the fixture is destroyed.
    kmx::test::SetEscapeHook([this](const kmx::test::EscapeCall& call) { return Answer(call); });
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cDepthBits = 24;
    kmx::test::SetHeadlessPixelFormats({pfd});
    for (int i = 0; i < 2; ++i) {
      // The windows start at x = 10 and x = 310 and are 200 wide, so they do not overlap.
      windows_[i] = CreateWindowExA(0, "gl", "gl", WS_POPUP | WS_VISIBLE, 10 + 300 * i, 10, 200, 100, 0, 0, 0, nullptr);
      ASSERT_NE(windows_[i], 0u);
      dcs_[i] = GetDC(windows_[i]);
      ASSERT_TRUE(SetPixelFormat(dcs_[i], 1, &pfd));
    }
  }

  // Contexts go first, while their windows and the escape hook still exist for anything the driver
  // does as they end. Handles left at zero by a SetUp that stopped early are skipped.
  void TearDown() override {
    wglMakeCurrent(0, 0);
    for (HGLRC rc : contexts_) wglDeleteContext(rc);
    EXPECT_EQ(kmx::test::LiveGlContexts(), 0u);
    for (int i = 0; i < 2; ++i) {
      if (dcs_[i]) ReleaseDC(windows_[i], dcs_[i]);
      if (windows_[i]) DestroyWindow(windows_[i]);
    }
    kmx::test::SetEscapeHook({});
    kmx::test::SetHeadlessPixelFormats({});
    desktop_.reset();
  }

  HGLRC Create(int window) {
    HGLRC rc = wglCreateContext(dcs_[window]);
    if (rc) contexts_.push_back(rc);
    return rc;
  }

  // The board query and mapping ids; every other command succeeds.
  ULONG Answer(const kmx::test::EscapeCall& call) {
    uint32_t sub = 0;
    if (call.escape == kmx::VendorEscape) {
      // Input shorter than four bytes leaves sub at 0 instead of reading past the buffer.
      if (call.inSize >= 4) std::memcpy(&sub, call.in, 4);
      return sub == kmx::VendorGetBoardCaps ? boardFlags_ : ULONG(-1);
    }
    if (call.escape != kmx::OPENGL_CMD || call.inSize < kmx::kGlHeadSize) return ULONG(-1);
    std::memcpy(&sub, call.in, 4);
    if (sub == kmx::GlCmdAllocMappingId && call.outSize >= 4) {
      // Each request gets a new id, starting at 0x40, then 0x41 and so on. It is written only if
      // the caller's buffer can hold four bytes.
      uint32_t id = nextId_++;
      std::memcpy(call.out, &id, 4);
    }
    return 1;
  }

  std::unique_ptr<kmx::test::HeadlessDesktop> desktop_;
  HWND windows_[2] = {};
  HDC dcs_[2] = {};
  std::vector<HGLRC> contexts_;
  // The answer to the board query. Setting it to 0 makes the driver refuse to load.
  ULONG boardFlags_ = 201;
  uint32_t nextId_ = 0x40;
};

TEST_F(Gl32DriverTest, LoadRefusedWithoutABoard) {
  boardFlags_ = 0;
  EXPECT_EQ(Create(0), 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_DLL_INIT_FAILED));
  EXPECT_EQ(wglGetCurrentContext(), 0u);
  // The refusal is not remembered: once the board answers again, the next create loads the driver.
  boardFlags_ = 201;
  HGLRC rc = Create(0);
  ASSERT_NE(rc, 0u);
  EXPECT_TRUE(wglMakeCurrent(dcs_[0], rc));
  EXPECT_NE(KmxGlGetThreadContext(), nullptr);
}

TEST_F(Gl32DriverTest, ErrorsStayWithTheirContextAndThread) {
  HGLRC a = Create(0);
  HGLRC b = Create(1);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  // erred holds both threads until A's bad call has been made, and checked stops A from reading
  // its error until B has read. If the error were shared, B would see it and clear it.
  std::latch erred(2), checked(1);
  GLenum seenByA = 0, seenByB = 0;
  std::thread ta([&] {
    EXPECT_TRUE(wglMakeCurrent(dcs_[0], a));
    glClear(0x1);  // not a buffer bit
    erred.arrive_and_wait();
    checked.wait();
    seenByA = glGetError();
    wglMakeCurrent(0, 0);
  });
  std::thread tb([&] {
    EXPECT_TRUE(wglMakeCurrent(dcs_[1], b));
    erred.arrive_and_wait();
    seenByB = glGetError();
    checked.count_down();
    wglMakeCurrent(0, 0);
  });
  ta.join();
  tb.join();
  EXPECT_EQ(seenByA, GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(seenByB, GLenum(GL_NO_ERROR));
}

TEST_F(Gl32DriverTest, StateStaysWithTheContextAcrossMakeCurrent) {
  HGLRC rc = Create(0);
  ASSERT_TRUE(wglMakeCurrent(dcs_[0], rc));
  // The negative width leaves GL_INVALID_VALUE pending in the context, and it stays unread while
  // the context moves to the other window.
  glViewport(0, 0, -1, 5);
  ASSERT_TRUE(wglMakeCurrent(0, 0));
  // This call is answered without a context, so it must not use up the pending error.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));  // nothing current
  ASSERT_TRUE(wglMakeCurrent(dcs_[1], rc));      // another window of the same format
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  // The first read returned the error and cleared it, so the second finds none.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(SwapBuffers(dcs_[1]));
  EXPECT_TRUE(wglDeleteContext(rc));  // current here: released first
  // Stops TearDown from deleting the same handle a second time.
  contexts_.clear();
  EXPECT_EQ(KmxGlGetThreadContext(), nullptr);
  EXPECT_EQ(wglGetCurrentContext(), 0u);
}

}  // namespace
