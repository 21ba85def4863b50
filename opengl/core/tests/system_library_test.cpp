// The driver as the system OpenGL library uses it: loaded by name, contexts
// made and made current through wgl, GL calls dispatched through its table.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "fake_display.h"
#include "kmx/wgl.h"

namespace kmx::icd::test {
namespace {

class SystemLibrary : public ContextFixture {};

TEST_F(SystemLibrary, LoadRefusedWithoutABoardThenRendersThroughTheTable) {
  Start(MakeFormat(true, 32, 8, 24, 8), 320, 200);
  display.boardFlags = 0;
  EXPECT_EQ(wglCreateContext(dc), 0u);
  EXPECT_TRUE(display.commands.empty());

  display.boardFlags = 204;
  HGLRC rc = wglCreateContext(dc);
  ASSERT_NE(rc, 0u);
  ASSERT_TRUE(wglMakeCurrent(dc, rc));
  auto* ctx = static_cast<RenderContext*>(KmxGlGetThreadContext());
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(MaxTextureSize, 512u);

  ::glClearColor(0, 0, 0, 0);
  ::glClear(GL_COLOR_BUFFER_BIT);
  ctx->commandWritePointer[0] = 0;  // one word drawn
  ++ctx->commandWritePointer;
  ::glFlush();
  ::glFlush();
  // The clear hands over the first validation's register records before it.
  EXPECT_EQ(display.Subs(), (std::vector<uint32_t>{GlCmdAllocMappingId, GlCmdFlushBuffer, GlCmdClearBuffers,
                                                   GlCmdFlushBuffer}));
  EXPECT_EQ(display.commands.back().payload[2], 4u + 96u);
  EXPECT_EQ(::glGetError(), GLenum(GL_NO_ERROR));

  ASSERT_TRUE(wglMakeCurrent(0, 0));
  EXPECT_EQ(KmxGlGetThreadContext(), nullptr);
  EXPECT_TRUE(wglDeleteContext(rc));
  EXPECT_EQ(display.Subs().back(), GlCmdReleaseMappingId);
}

}  // namespace
}  // namespace kmx::icd::test
