// The shared command buffer: names, layout, hand-over and the clear escape,
// against a recording display driver.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/gl_entries.h"
#include "core/services.h"
#include "fake_display.h"

namespace kmx::icd::test {
namespace {

// The id is padded with zeros to eight digits. The 11-letter prefix, eight digits and the
// terminator take 20 characters, which kSharedMapNameSize has to cover.
TEST(SharedMapName, EightUpperCaseHexDigits) {
  char name[kSharedMapNameSize];
  MakeSharedMapName(0x1A, name);
  EXPECT_STREQ(name, "XoltFileMap0000001A");
  MakeSharedMapName(0xFFFFFFFF, name);
  EXPECT_STREQ(name, "XoltFileMapFFFFFFFF");
}

// The context is made by SetUpContext and not in SetUp, because each test picks its own pixel
// format and window size. ctx stays null until then, and TearDown relies on that.
class CommandBuffer : public ContextFixture {
 protected:
  RenderContext* ctx = nullptr;

  void SetUpContext(const PIXELFORMATDESCRIPTOR& pfd, int width = 320, int height = 200) {
    Start(pfd, width, height);
    ctx = MakeCurrent();
    ASSERT_NE(ctx, nullptr);
    // Drops what creating and binding the context recorded, so that command counts in the tests
    // start from zero.
    display.commands.clear();
  }
  void TearDown() override {
    // A test that has already deleted its context sets ctx to null, and then only the base part
    // runs. The context is released before it is deleted, and both come before the base fixture
    // goes.
    if (ctx) {
      DrvReleaseContext(ctx);
      DrvDeleteContext(ctx);
    }
    ContextFixture::TearDown();
  }
  // Runs the first validation and hands its register records over, so that
  // a test sees only what it causes itself.
  void Settle() {
    ctx->validateProc(ctx);
    for (uint32_t& w : ctx->dirtyWords) w = 0;
    kmx::icd::glFlush();
    display.commands.clear();
  }
  // Takes a byte offset from the start of the view, whereas the chain fields in the header count
  // words. The copy avoids reading the mapped bytes through a pointer of another type.
  uint32_t Word(uint32_t byteOffset) const {
    uint32_t w;
    std::memcpy(&w, ctx->bufferView + byteOffset, 4);
    return w;
  }
  // Advances the write pointer without asking for room, so the count has to fit in what is left of
  // the current half.
  void Append(uint32_t words) {
    for (uint32_t i = 0; i < words; ++i) *ctx->commandWritePointer++ = 0x0BAD0000 + i;
  }
};

TEST_F(CommandBuffer, LayoutAtFirstMakeCurrent) {
  SetUpContext(MakeFormat(true, 32, 8, 24, 8), 320, 200);
  const RequestBufferHeader* h = BufferHeader(ctx);
  // 14 is bits 1, 2 and 3 together. The first hand-over clears them, as the flush test checks.
  EXPECT_EQ(h->changeFlags, 14u);
  EXPECT_EQ(h->clientFlags, 0u);
  EXPECT_EQ(h->dirtyBox.x, 0);
  EXPECT_EQ(h->dirtyBox.width, 320);
  EXPECT_EQ(h->dirtyBox.height, 200);
  EXPECT_EQ(h->maskRect.width, 320);
  EXPECT_EQ(h->maskRect.height, 200);
  for (uint32_t w : h->stippleWords) EXPECT_EQ(w, 0xFFFFFFFFu);
  EXPECT_EQ(h->textureChain, -1);
  EXPECT_EQ(h->patchChain, -1);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->halfStart), ctx->bufferView + kHostHalf1Start);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->commandLimit), ctx->bufferView + kHostHalf1Limit);
  // The prologue is 24 words, or 96 bytes, the same 96 that the flush tests add to the used
  // length. Word 0 loads the plain state with 13 values, and word 14 loads the protected state
  // with the last nine.
  const uint32_t expected[24] = {engine::kLoadPlainState, 0x00FFFFFF, 0, 0, 0x0000FFFF, 0x0000010F, 0x00000700, 0x00000001,
                                 0x00000063, 0x00000100, 0x00006363, 0, 0, 0, engine::kLoadProtectedState, 0,
                                 0x00620210, 0x03007FFF, 0x00004000, 0xFFFFFFFF, 0, 0, 0, 0x22};
  for (uint32_t i = 0; i < 24; ++i) EXPECT_EQ(Word(kHostHalf1Prologue + 4 * i), expected[i]) << i;
  EXPECT_EQ(ctx->baseHeader, 0x00628210u);
  // drawnBox holds left, right, top and bottom, each with 4096 added, so entry 1 is the right edge
  // of the 320-wide window.
  EXPECT_EQ(ctx->drawnBox[1], 320.0f + 4096.0f);
  EXPECT_EQ(ctx->textureByteLimit, TextureMemoryLimit);
}

TEST_F(CommandBuffer, FlushHandsOverTheUsedLengthAndContinuesInTheNamedHalf) {
  SetUpContext(MakeFormat(true, 32, 8, 24, 8));
  Append(10);
  // Leaves the pointer in the middle of a word: 42 bytes are used, and the length handed over is
  // cut down to the 40 that make whole words.
  ctx->commandWritePointer = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(ctx->commandWritePointer) + 2);
  kmx::icd::glFlush();
  ASSERT_EQ(display.commands.size(), 1u);
  const RecordedCommand& c = display.commands[0];
  EXPECT_EQ(c.sub, GlCmdFlushBuffer);
  EXPECT_EQ(c.flags, 1u);
  // The size covers 16 bytes ahead of the payload: three payload words give 16 + 12 = 28, as the
  // eight words of a clear give 48.
  EXPECT_EQ(c.inSize, 28u);
  EXPECT_EQ(c.payload, (std::vector<uint32_t>{0x1A, 204800, 40 + 96}));
  // The display driver named half 2: the client goes on there with a fresh prologue.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->halfStart), ctx->bufferView + kHostHalf2Start);
  EXPECT_EQ(ctx->commandWritePointer, ctx->halfStart);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->commandLimit), ctx->bufferView + kHostHalf2Limit);
  EXPECT_EQ(Word(kHostHalf2Prologue), engine::kLoadPlainState);
  EXPECT_EQ(Word(kHostHalf2Prologue + 4 * 23), 0x22u);
  EXPECT_EQ(BufferHeader(ctx)->changeFlags, 0u);

  kmx::icd::glFlush();  // nothing written since
  EXPECT_EQ(display.commands.size(), 1u);

  Append(1);
  kmx::icd::glFlush();
  EXPECT_EQ(display.commands.back().payload[2], 4u + 96u);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->halfStart), ctx->bufferView + kHostHalf1Start);

  // The client has to follow the half the driver names. If it simply alternated, it would go on in
  // half 2 here.
  display.toggleOnFlush = false;  // the driver names the same half again
  Append(1);
  kmx::icd::glFlush();
  EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->halfStart), ctx->bufferView + kHostHalf1Start);
}

TEST_F(CommandBuffer, FlushGrowsTheDirtyBoxThenResetsItToTheViewport) {
  SetUpContext(MakeFormat(true, 32, 8, 24, 8), 320, 200);
  kmx::icd::glViewport(10, 20, 100, 50);
  // The drawn area is rounded outwards and joined to the box already in the header. Left -5.5
  // becomes -6 and right 400.2 becomes 401, so the width is 407. Rows 3 to 150 lie within the 0 to
  // 200 already there and change nothing.
  ctx->drawnBox[0] = 4096.0f - 5.5f;   // x from -6
  ctx->drawnBox[1] = 4096.0f + 400.2f;  // to 401
  ctx->drawnBox[2] = 4096.0f + 3.0f;
  ctx->drawnBox[3] = 4096.0f + 150.0f;
  bool sawGrowth = false;
  display.commands.clear();
  // The grown box can be seen only while the escape runs, since the flush resets it before
  // returning. That is why the check sits in the hook.
  kmx::test::SetEscapeHook([&](const kmx::test::EscapeCall& call) -> ULONG {
    auto* h = BufferHeader(ctx);
    sawGrowth = h->dirtyBox.x == -6 && h->dirtyBox.y == 0 && h->dirtyBox.width == 407 &&
                h->dirtyBox.height == 200 && (h->changeFlags & kChangeDirtyBox);
    (void)call;
    return 1;
  });
  Append(1);
  kmx::icd::glFlush();
  // The hook refers to locals of this test, so it has to be replaced before they go out of scope.
  display.Reinstall();
  EXPECT_TRUE(sawGrowth);
  const BufferRect& box = BufferHeader(ctx)->dirtyBox;
  EXPECT_EQ(box.x, 10);
  // GL counts rows from the bottom and the box from the top: 200 - (20 + 50) = 130. The bottom
  // edge in drawnBox is then 130 + 50 = 180.
  EXPECT_EQ(box.y, 200 - 70);
  EXPECT_EQ(box.width, 100);
  EXPECT_EQ(box.height, 50);
  EXPECT_EQ(ctx->drawnBox[0], 4096.0f + 10);
  EXPECT_EQ(ctx->drawnBox[3], 4096.0f + 180);
}

TEST_F(CommandBuffer, FlushReferencesAResidentTextureInTheNewHalf) {
  SetUpContext(MakeFormat(true, 32, 8, 24, 8));
  TextureObject& tex = ctx->defaultTexture2D;
  tex.image.id = 0x55;
  tex.sizeCode = 2;
  tex.imageChanged = 0;
  tex.params.minFilter = GL_LINEAR_MIPMAP_LINEAR;
  ctx->activeTexture = &tex;
  ctx->stateFlags |= (1u << 12) | (1u << 13);
  Append(3);
  kmx::icd::glFlush();
  const RequestBufferHeader* h = BufferHeader(ctx);
  // The chain head is a word index, hence the division by four. The entry is three words: image
  // id, size code and a link, all ones at the end of the chain. textureLink stays on that third
  // word, and commands start behind it.
  ASSERT_EQ(uint32_t(h->textureChain), kHostHalf2Start / 4);
  EXPECT_EQ(Word(kHostHalf2Start), 0x55u);
  EXPECT_EQ(Word(kHostHalf2Start + 4), 2u);
  EXPECT_EQ(Word(kHostHalf2Start + 8), 0xFFFFFFFFu);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(ctx->textureLink), ctx->bufferView + kHostHalf2Start + 8);
  EXPECT_EQ(ctx->textureBytesUsed, 262144u);
  EXPECT_EQ(ctx->textureByteLimit, MipTextureMemoryLimit);
  EXPECT_EQ(ctx->commandWritePointer, ctx->halfStart + 3);

  tex.imageChanged = 1;  // stale on the board: no reference
  // Needs no Append: the reference has already moved the write pointer three words past the start,
  // so this is not an empty flush.
  kmx::icd::glFlush();
  EXPECT_EQ(h->textureChain, -1);
  EXPECT_EQ(ctx->textureBytesUsed, 0u);
  EXPECT_EQ(ctx->textureByteLimit, TextureMemoryLimit);
}

TEST_F(CommandBuffer, RoomRuleHandsOverAFullHalf) {
  SetUpContext(MakeFormat(true, 32, 8, 24, 8));
  // One word is left before the limit, too little for the request, so the half is handed over
  // first. Callers must write at the returned address, because a pointer taken earlier still
  // points into the old half.
  ctx->commandWritePointer = ctx->commandLimit - 1;
  uint32_t* at = ReserveCommandRoom(ctx, 8);
  ASSERT_EQ(display.commands.size(), 1u);
  EXPECT_EQ(display.commands[0].payload[2], (kHostHalf1Limit - 4 - kHostHalf1Start) + 96);
  EXPECT_EQ(at, ctx->half2Start);
}

// The box is in GL terms, with y from the bottom. The expected values from flags to scissor2 are
// payload words 0 to 5 in order. Scissor words hold y or height in the upper 16 bits and x or
// width in the lower.
struct ClearCase {
  const char* what;
  GLbitfield mask;
  uint32_t drawBuffer;
  float clearColor[4];
  double clearDepth;
  bool depthWrites;
  bool scissor;
  int32_t box[4];
  bool alphaFormat;
  bool sent;
  uint32_t flags = 0, color = 0, colorMask = 0, depth = 0, scissor1 = 0, scissor2 = 0;
};

// In the flags, 1 is colour, 2 depth, 0x10000 scissor, 0x20000 front and 0x40000 back; an
// auxiliary buffer gets neither buffer bit. Colour has red in the lowest byte and alpha in the
// highest, so 0.5 green becomes 0x80. Without alpha in the format the top byte is 0xFF whatever
// the clear colour says. Depth 1.0 is all ones, while 0.5 gives 0x7FFFFF80.
TEST_F(CommandBuffer, ClearPayloads) {
  // Window 320 x 200: the scissor top is 200 - height - y.
  const ClearCase cases[] = {
      {"back colour", GL_COLOR_BUFFER_BIT, GL_BACK, {1, 0.5f, 0, 1}, 1.0, true, false, {}, true, true,
       0x40001, 0xFF0080FF, 0xFFFFFFFF, 0, 0, 0},
      {"front left", GL_COLOR_BUFFER_BIT, GL_FRONT_LEFT, {0, 0, 0, 0}, 1.0, true, false, {}, true, true,
       0x20001, 0, 0xFFFFFFFF, 0, 0, 0},
      {"both", GL_COLOR_BUFFER_BIT, GL_FRONT_AND_BACK, {0, 0, 0, 0}, 1.0, true, false, {}, true, true,
       0x60001, 0, 0xFFFFFFFF, 0, 0, 0},
      {"front right", GL_COLOR_BUFFER_BIT, GL_FRONT_RIGHT, {0, 0, 0, 0}, 1.0, true, false, {}, true, true,
       0x20001, 0, 0xFFFFFFFF, 0, 0, 0},
      {"back right", GL_COLOR_BUFFER_BIT, GL_BACK_RIGHT, {0, 0, 0, 0}, 1.0, true, false, {}, true, true,
       0x40001, 0, 0xFFFFFFFF, 0, 0, 0},
      {"left", GL_COLOR_BUFFER_BIT, GL_LEFT, {0, 0, 0, 0}, 1.0, true, false, {}, true, true, 0x60001, 0,
       0xFFFFFFFF, 0, 0, 0},
      {"right", GL_COLOR_BUFFER_BIT, GL_RIGHT, {0, 0, 0, 0}, 1.0, true, false, {}, true, true, 0x60001, 0,
       0xFFFFFFFF, 0, 0, 0},
      {"aux", GL_COLOR_BUFFER_BIT, GL_AUX0, {0, 0, 0, 0}, 1.0, true, false, {}, true, true, 1, 0,
       0xFFFFFFFF, 0, 0, 0},
      {"no alpha", GL_COLOR_BUFFER_BIT, GL_BACK, {0, 0, 1, 0}, 1.0, true, false, {}, false, true, 0x40001,
       0xFFFF0000, 0xFFFFFFFF, 0, 0, 0},
      {"depth one", GL_DEPTH_BUFFER_BIT, GL_BACK, {}, 1.0, true, false, {}, true, true, 2, 0, 0, 0xFFFFFFFF, 0,
       0},
      {"depth half", GL_DEPTH_BUFFER_BIT, GL_BACK, {}, 0.5, true, false, {}, true, true, 2, 0, 0, 0x7FFFFF80,
       0, 0},
      {"none and no depth writes", GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_NONE, {}, 1.0, false, false,
       {}, true, false},
      {"stencil only", GL_STENCIL_BUFFER_BIT, GL_BACK, {}, 1.0, true, false, {}, true, false},
      {"scissor", GL_COLOR_BUFFER_BIT, GL_BACK, {}, 1.0, true, true, {10, 20, 30, 40}, true, true, 0x50001, 0,
       0xFFFFFFFF, 0, (140u << 16) | 10, (40u << 16) | 30},
      {"scissor past the window", GL_COLOR_BUFFER_BIT, GL_BACK, {}, 1.0, true, true, {-50, -10, 100000, 70000},
       true, true, 0x50001, 0, 0xFFFFFFFF, 0, 0, (200u << 16) | 320},
      {"scissor left of the window", GL_COLOR_BUFFER_BIT, GL_BACK, {}, 1.0, true, true, {-100, 0, 40, 10}, true,
       true, 0x50001, 0, 0xFFFFFFFF, 0, (190u << 16), (10u << 16)},
  };
  for (const ClearCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetUpContext(MakeFormat(true, 32, c.alphaFormat ? 8 : 0, 24, 8), 320, 200);
    Settle();
    ctx->colorBuffer.drawBuffer = c.drawBuffer;
    std::memcpy(ctx->colorBuffer.clearColor, c.clearColor, sizeof c.clearColor);
    ctx->depth.clear = c.clearDepth;
    ctx->depth.writeMask = c.depthWrites;
    ctx->enable.scissorTest = c.scissor;
    if (c.scissor) kmx::icd::glScissor(c.box[0], c.box[1], c.box[2], c.box[3]);
    for (uint32_t& w : ctx->dirtyWords) w = 0;  // only the clear itself
    kmx::icd::glClear(c.mask);
    EXPECT_EQ(ctx->errorCode, 0u);
    // A clear with nothing to do is no error: colour to no buffer, depth with writes off, or
    // stencil alone sends no command.
    if (!c.sent) {
      EXPECT_TRUE(display.commands.empty());
    } else {
      ASSERT_EQ(display.commands.size(), 1u);
      const RecordedCommand& r = display.commands[0];
      EXPECT_EQ(r.sub, GlCmdClearBuffers);
      EXPECT_EQ(r.flags, 1u);
      EXPECT_EQ(r.inSize, 48u);
      std::vector<uint32_t> expected = {c.flags, c.color, c.colorMask, c.depth, 0, 0, 0, 0};
      // The box is clipped to the window before packing, as 70000 would not fit in 16 bits. A box
      // wholly to the left, x -100 to -60, ends with width 0, and the clear is still sent.
      if (c.scissor) {
        expected[4] = c.scissor1;
        expected[5] = c.scissor2;
      }
      std::vector<uint32_t> got = r.payload;
      if (!c.scissor) got[4] = got[5] = 0;  // carry no meaning
      EXPECT_EQ(got, expected);
    }
    DrvReleaseContext(ctx);
    DrvDeleteContext(ctx);
    // Each case builds its own context, since the format differs. Null keeps TearDown from
    // deleting this one again after the last case.
    ctx = nullptr;
    ContextFixture::TearDown();
  }
}

TEST_F(CommandBuffer, ClearEndsPolygonStippleAndFlushesFirst) {
  SetUpContext(MakeFormat(true, 32, 8, 24, 8));
  Settle();
  RasterMode(ctx) |= kRasterPolygonStipple;
  Append(2);
  kmx::icd::glClear(GL_COLOR_BUFFER_BIT);
  // The clear travels as its own escape, outside the buffer, so commands written earlier have to
  // be handed over first to keep their order.
  ASSERT_EQ(display.Subs(), (std::vector<uint32_t>{GlCmdFlushBuffer, GlCmdClearBuffers}));
  EXPECT_EQ(display.commands[0].payload[2], 16u + 96u);  // two words and the raster-mode load
  const uint32_t half = kHostHalf2Start;  // Settle's flush moved to half 2
  EXPECT_EQ(Word(half + 8), kLoadRasterMode);
  EXPECT_EQ(Word(half + 12) & kRasterPolygonStipple, 0u);
  // The clear's flush returned to half 1. Its fresh prologue must lack the bit too, or it would
  // switch the stipple on again.
  EXPECT_EQ(Word(kHostHalf1Prologue + 4 * kProRasterMode) & kRasterPolygonStipple, 0u);
}

TEST_F(CommandBuffer, ClearRejectsUnknownMaskBits) {
  SetUpContext(MakeFormat(true, 32, 8, 24, 8));
  // One unknown bit refuses the whole call, so the valid colour bit beside it clears nothing.
  kmx::icd::glClear(GL_COLOR_BUFFER_BIT | 0x1);
  EXPECT_EQ(kmx::icd::glGetError(), GLenum(GL_INVALID_VALUE));
  EXPECT_TRUE(display.commands.empty());
}

}  // namespace
}  // namespace kmx::icd::test
