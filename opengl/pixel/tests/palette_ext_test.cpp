// The multiple-palette extension: palette selection, the write mask, colour
// loads sent to the display driver, and the display-list records.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "core/tests/current_context.h"
#include "kmx/escape.h"

namespace kmx::icd::test {
namespace {

// Exercises the palette entry points against a context on board 202 and a display driver that
// records its commands. Selectors and the mask are checked in the context's palette state, and
// loads in the recorded commands, which Loads filters out. GL errors stay pending until
// glGetError, so each expected error is read before the next check.
class Palettes : public CurrentContext {
 protected:
  void SetUp() override { Open(MakeFormat(true, 32, 8, 24, 8), 320, 200, 202 | kBoardTextureAccel); }
  std::vector<RecordedCommand> Loads() const {
    std::vector<RecordedCommand> out;
    for (const auto& c : display.commands)
      if (c.sub == GlCmdLoadPalette) out.push_back(c);
    return out;
  }
};

TEST_F(Palettes, SelectorsOnBoard202) {
  // Seven palettes make 0 to 6 the valid selectors, so 7 is the first refused.
  EXPECT_EQ(ctx->palette.paletteCount, 7u);
  glPaletteXOLT(7);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  glPaletteXOLT(GLuint(-1));
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  glPaletteXOLT(6);
  EXPECT_EQ(ctx->palette.currentPalette, 6u);
  EXPECT_EQ(ctx->dirtyWords[kDirtyFrameBuffer] & dirty::kFrameBufferPalette, dirty::kFrameBufferPalette);
  // Settles the dirty state left by glPaletteXOLT, so the zero summary below shows that choosing a
  // clear palette marks nothing.
  Validate();
  glClearPaletteXOLT(3);
  EXPECT_EQ(ctx->palette.clearPalette, 3u);
  EXPECT_EQ(ctx->dirtyWords[kDirtySummary], 0u);
  // Bit 8 is dropped without an error: 0x100 stores 0 and 0x101 stores 1.
  glPaletteMaskXOLT(0x100);
  EXPECT_EQ(ctx->palette.paletteMask, 0);
  glPaletteMaskXOLT(0x101);
  EXPECT_EQ(ctx->palette.paletteMask, 1);
  EnterBegin();
  glPaletteXOLT(1);
  LeaveBegin();
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
}

TEST_F(Palettes, Loads) {
  // One entry more than a palette holds, so the refused count of 257 still describes real memory.
  std::vector<GLuint> colours(257);
  for (size_t i = 0; i < colours.size(); ++i) colours[i] = GLuint(i * 0x010101u);
  struct Case {
    GLuint palette;
    GLint n;
    // Both the return value and the number of load commands expected.
    int result;
    GLenum error;
  } cases[] = {
      {0, 4, 0, GL_INVALID_VALUE}, {1, 257, 0, GL_INVALID_VALUE}, {1, 0, 0, GL_INVALID_VALUE},
      {7, 4, 0, GL_INVALID_VALUE}, {1, 256, 1, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.palette << " " << c.n);
    display.commands.clear();
    EXPECT_EQ(wglLoadPaletteXOLT(c.palette, c.n, colours.data()), c.result);
    EXPECT_EQ(glGetError(), c.error);
    const auto loads = Loads();
    ASSERT_EQ(loads.size(), size_t(c.result));
    if (c.result) {
      EXPECT_EQ(loads[0].flags, OPENGL_CMD_WANT_WNDOBJ);
      ASSERT_EQ(loads[0].payload.size(), 258u);  // 1,048 bytes with the head
      EXPECT_EQ(loads[0].payload[0], c.palette);
      EXPECT_EQ(loads[0].payload[1], uint32_t(c.n));
      // Colours start at word 2, after palette and count, so the 256th lands in word 257.
      EXPECT_EQ(loads[0].payload[257], colours[255]);
    }
  }
}

TEST_F(Palettes, CompiledSelectorsFailWhenTheListRuns) {
  glNewList(3, GL_COMPILE);
  glPaletteXOLT(99);
  glPaletteMaskXOLT(1);
  glEndList();
  // Compiling records the bad selector without checking it; the error appears when the list is
  // called.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->palette.paletteMask, 0);
  glCallList(3);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  // The failed selector does not stop the list: the mask record after it still runs.
  EXPECT_EQ(ctx->palette.paletteMask, 1);
}

}  // namespace
}  // namespace kmx::icd::test
