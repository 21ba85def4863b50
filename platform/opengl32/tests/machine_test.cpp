// An OpenGL program on the simulated machine, written only against GL/gl.h and
// the machine API: a window, a pixel format, a context of the client driver,
// a clear and a swap.
#include <gtest/gtest.h>

#include "GL/gl.h"
#include "kmx/machine.h"
#include "kmx/user.h"

namespace {

TEST(Gl32Machine, ProgramRendersIntoAWindow) {
  kmx::Machine machine;
  ASSERT_TRUE(machine.ok());
  HWND window = CreateWindowExA(0, "gl", "gl", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 40, 320, 240, 0, 0, 0, nullptr);
  ASSERT_NE(window, 0u);
  HDC dc = GetDC(window);
  ASSERT_NE(dc, 0u);
  if (DescribePixelFormat(dc, 1, 0, nullptr) == 0) {
    ReleaseDC(window, dc);
    DestroyWindow(window);
    GTEST_SKIP() << "the display driver offers no pixel formats";
  }
  PIXELFORMATDESCRIPTOR want{};
  want.nSize = sizeof want;
  want.nVersion = 1;
  want.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  want.iPixelType = PFD_TYPE_RGBA;
  want.cColorBits = 32;
  want.cDepthBits = 24;
  int format = ChoosePixelFormat(dc, &want);
  ASSERT_GT(format, 0);
  ASSERT_TRUE(SetPixelFormat(dc, format, &want));

  HGLRC rc = wglCreateContext(dc);
  ASSERT_NE(rc, 0u) << "error " << GetLastError();
  ASSERT_TRUE(wglMakeCurrent(dc, rc));
  glViewport(0, 0, 320, 240);
  glClearColor(0.0f, 0.5f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_TRUE(SwapBuffers(dc));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(wglMakeCurrent(0, 0));
  EXPECT_TRUE(wglDeleteContext(rc));
  ReleaseDC(window, dc);
  DestroyWindow(window);
}

}  // namespace
