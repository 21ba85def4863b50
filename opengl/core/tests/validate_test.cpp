// State validation: GL state in, register records, header words and derived
// transform out.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>

#include "core/matrix.h"
#include "core/state_flags.h"
#include "core/validate.h"
#include "current_context.h"

namespace kmx::icd::test {
namespace {

namespace gl = kmx::icd;
using namespace kmx::icd::dirty;

// Puts GL state into the context, either through fields or through GL calls, runs validation, and
// compares what comes out: decoded register records, the buffer header, stateFlags and the derived
// transform. A field written directly must be followed by Dirty with the matching bits, or
// validation has no reason to look at it. prologueImage is checked next to the records because it
// has to hold the same register values. The cases of a test share one context, so values that no
// case sets carry over to the next. The last test compares the dirty masks themselves.
class Validation : public CurrentContext {
 protected:
  void SetUp() override { Open(); }
};

struct BlendCase {
  bool blend;
  GLenum equation, src, dst, logicOp;
  uint32_t code;
};

// Blending off and the logic operation GL_COPY give the same code, 0x63. A logic operation is 0x60
// plus the low four bits of its GL constant, so GL_XOR (0x1506) gives 0x66.
TEST_F(Validation, BlendCodes) {
  const BlendCase cases[] = {
      {true, GL_FUNC_ADD_EXT, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_COPY, 0x25},
      {false, GL_FUNC_ADD_EXT, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_COPY, 0x63},
      {true, GL_LOGIC_OP, GL_ONE, GL_ZERO, GL_COPY, 0x63},
      {true, GL_LOGIC_OP, GL_ONE, GL_ZERO, GL_XOR, 0x66},
      {true, GL_FUNC_ADD_EXT, GL_ONE, GL_ONE, GL_COPY, 0x09},
      {true, GL_FUNC_ADD_EXT, GL_SRC_ALPHA_SATURATE, GL_DST_COLOR, GL_COPY, 0x40},
      {true, GL_FUNC_ADD_EXT, GL_DST_COLOR, GL_SRC_COLOR, GL_COPY, 0x12},
      {true, GL_FUNC_ADD_EXT, GL_ONE_MINUS_DST_ALPHA, GL_ONE_MINUS_DST_COLOR, GL_COPY, 0x38},
  };
  ctx->colorBuffer.colorWriteMask[3] = 0;  // alpha writes would need alpha too
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(c.code);
    ctx->enable.blend = c.blend;
    ctx->colorBuffer.blendEquation = c.equation;
    ctx->colorBuffer.blendSrc = c.src;
    ctx->colorBuffer.blendDst = c.dst;
    ctx->colorBuffer.logicOp = c.logicOp;
    Dirty(kDirtyFrameBuffer, kFrameBufferBlendEnable | kFrameBufferBlendFunc, kSummaryFrameBuffer);
    DecodedStream d = ValidateAndDecode();
    EXPECT_EQ(d.plain[8], c.code);
    // The code stands twice in this register, in both low bytes: 0x25 becomes 0x2525.
    EXPECT_EQ(d.plain[10], c.code << 8 | c.code);
    EXPECT_EQ(ctx->prologueImage[kProBlendLogic], c.code);
    EXPECT_EQ((ctx->stateFlags & kFlagAlpha) != 0, c.blend);
  }
}

// The register holds the low three bits of the function above the reference scaled to 0..255 and
// rounded: GL_LESS with 0.5 gives 1 << 8 | 128. Switched off, it reads 0x700, the same as
// GL_ALWAYS with reference 0.
TEST_F(Validation, AlphaTestRegister) {
  struct Case {
    bool enabled;
    GLenum func;
    float ref;
    uint32_t value;
  } cases[] = {
      {true, GL_GREATER, 1.0f, (GL_GREATER & 7) << 8 | 255}, {true, GL_LESS, 0.5f, (GL_LESS & 7) << 8 | 128},
      {true, GL_ALWAYS, 0.0f, (GL_ALWAYS & 7) << 8},        {false, GL_LESS, 0.5f, 0x700},
  };
  ctx->colorBuffer.colorWriteMask[3] = 0;  // leave alpha to the test
  for (const auto& c : cases) {
    ctx->enable.alphaTest = c.enabled;
    ctx->colorBuffer.alphaFunc = c.func;
    ctx->colorBuffer.alphaRef = c.ref;
    Dirty(kDirtyFrameBuffer, kFrameBufferAlphaTestEnable | kFrameBufferAlphaFunc, kSummaryFrameBuffer);
    DecodedStream d = ValidateAndDecode();
    EXPECT_EQ(d.plain[6], c.value);
    // GL_ALWAYS lets every pixel through, so it needs no alpha even with the test enabled.
    EXPECT_EQ((ctx->stateFlags & kFlagAlpha) != 0, c.enabled && c.func != GL_ALWAYS);
  }
}

// With GL_NEVER no pixel can pass, so the depth test is dropped and the colour and depth writes
// are closed instead. The depth function register is not loaded at all.
TEST_F(Validation, DepthNeverWritesNothing) {
  ctx->enable.depthTest = 1;
  ctx->depth.func = GL_NEVER;
  Dirty(kDirtyFrameBuffer, kFrameBufferDepthFunc, kSummaryFrameBuffer);
  uint32_t* from = ctx->commandWritePointer;
  Validate();
  DecodedStream d = Decode(from, ctx->commandWritePointer);
  EXPECT_EQ(RasterMode(ctx) & kRasterDepthTest, 0u);
  EXPECT_EQ(ctx->stateFlags & kFlagDepth, 0u);
  EXPECT_EQ(d.plain.count(7), 0u);
  // The closed protected record comes first, the one that disables writing last.
  ASSERT_GE(d.headers.size(), 3u);
  EXPECT_EQ(d.headers[d.headers.size() - 1], engine::LoadProtRegister(engine::Prot::WriteEnables, engine::Prot::PlaneMask));
  EXPECT_EQ(engine::Classify(d.headers[d.headers.size() - 2]), engine::Command::LoadProtRegister);
  EXPECT_EQ(d.protect[3], 0u);
  EXPECT_EQ(d.protect[4], 0u);
  EXPECT_EQ(ctx->prologueImage[kProWriteEnables], 0u);
  EXPECT_EQ(ctx->prologueImage[kProColorPlaneMask], 0u);

  // Both protected registers have to be reopened, since the zeros from GL_NEVER would otherwise
  // keep blocking every later draw.
  ctx->depth.func = GL_LEQUAL;  // writing comes back
  Dirty(kDirtyFrameBuffer, kFrameBufferDepthFunc, kSummaryFrameBuffer);
  d = ValidateAndDecode();
  EXPECT_EQ(d.plain[7], uint32_t(GL_LEQUAL & 7));
  EXPECT_EQ(d.protect[3], 0x4000u);
  EXPECT_EQ(d.protect[4], 0xFFFFFFFFu);
  EXPECT_NE(RasterMode(ctx) & kRasterDepthTest, 0u);
}

TEST_F(Validation, LineStipple) {
  struct Case {
    bool enabled;
    uint32_t pattern;
    int32_t repeat;
    bool stippled;
  } cases[] = {{true, 0xFFFF, 1, false}, {true, 0x0F0F, 3, true}, {false, 0x0F0F, 3, false}};
  for (const auto& c : cases) {
    ctx->enable.lineStipple = c.enabled;
    ctx->line.stipplePattern = c.pattern;
    ctx->line.stippleRepeat = c.repeat;
    Dirty(kDirtyRaster, kRasterLineStippleEnable | kRasterLineStipple, kSummaryRaster);
    DecodedStream d = ValidateAndDecode();
    EXPECT_EQ(d.plain.count(4), c.stippled ? 1u : 0u);
    EXPECT_EQ((ctx->stateFlags & kFlagStippledLines) != 0, c.stippled);
    EXPECT_EQ((RasterMode(ctx) & kRasterLineStipple) != 0, c.stippled);
    if (c.stippled) {
      // The 16-bit pattern fills both halves of the word, 0x0F0F0F0F, and a repeat of 3 gives 3 <<
      // 8 | 0x0F = 0x30F.
      EXPECT_EQ(d.plain[4], c.pattern | c.pattern << 16);
      EXPECT_EQ(d.plain[5], uint32_t(c.repeat) << 8 | 0x0F);
    }
  }
}

TEST_F(Validation, DrawBufferPatchAndEyeBits) {
  struct Case {
    GLenum buffer;
    uint32_t select;
    bool oneEye, leftEye;
  } cases[] = {
      {GL_BACK_RIGHT, 0x22, true, false}, {GL_FRONT_LEFT, 0x12, true, true}, {GL_LEFT, 0x32, true, true},
      {GL_FRONT, 0x12, false, true},  // left-eye bit kept from before
      {GL_NONE, 0x02, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buffer);
    ctx->colorBuffer.drawBuffer = c.buffer;
    Dirty(kDirtyFrameBuffer, kFrameBufferDrawBuffer, kSummaryFrameBuffer);
    uint32_t* from = ctx->commandWritePointer;
    // Has to be read before Validate, which moves patchLink on to the patch it adds.
    int32_t* link = ctx->patchLink;
    Validate();
    DecodedStream d = Decode(from, ctx->commandWritePointer);
    ASSERT_EQ(d.patches.size(), 1u);
    EXPECT_EQ(d.patches[0], c.select);
    EXPECT_EQ(ctx->prologueImage[kProBufferSelect], c.select);
    EXPECT_EQ((RasterMode(ctx) & kRasterOneEye) != 0, c.oneEye);
    EXPECT_EQ((RasterMode(ctx) & kRasterLeftEye) != 0, c.leftEye);
    EXPECT_EQ((ctx->stateFlags & kFlagOneEye) != 0, c.oneEye);
    EXPECT_EQ(d.plain[3], RasterMode(ctx));  // raster mode reloaded after the patch
    EXPECT_EQ(ctx->baseHeader, (RasterMode(ctx) & 0x7FFF) | 0x8000);
    // The previous link (header word 43 first) names the new patch.
    uint32_t* patch = reinterpret_cast<uint32_t*>(ctx->patchLink);
    // Links are word positions in the low 24 bits, so the top byte is masked off before comparing.
    EXPECT_EQ(uint32_t(*link) & 0xFFFFFF, uint32_t(patch - reinterpret_cast<uint32_t*>(ctx->bufferView)));
    // The newest patch has all ones in its low 24 bits until a later one is linked to it, which
    // the next case checks through link.
    EXPECT_EQ(*patch, 0x01FFFFFFu);
  }
  EXPECT_EQ(uint32_t(BufferHeader(ctx)->patchChain) >> 24, 0xFFu);  // top byte kept
}

TEST_F(Validation, ScissorChangeMidHalfHandsOverFirst) {
  // One word makes the half non-empty. The scissor box sits in the header and applies to a whole
  // half, so commands already in it must run before the box changes.
  ctx->commandWritePointer[0] = 0;  // something drawn in this half
  ++ctx->commandWritePointer;
  ctx->enable.scissorTest = 1;
  gl::glScissor(10, 20, 30, 40);
  Dirty(kDirtyFrameBuffer, kFrameBufferScissorTestEnable, kSummaryFrameBuffer);
  RequestBufferHeader* h = BufferHeader(ctx);
  BufferRect maskAtFlush{};
  // Copies the box at the moment of the handover and flips the state bit for the next half, which
  // lets the validation move on to it.
  kmx::test::SetEscapeHook([&](const kmx::test::EscapeCall&) -> ULONG {
    maskAtFlush = h->maskRect;
    h->bufferState ^= kStateHalf2Next;
    return 1;
  });
  uint32_t* oldHalf = ctx->halfStart;
  Validate();
  display.Reinstall();
  EXPECT_NE(ctx->halfStart, oldHalf);
  EXPECT_EQ(maskAtFlush.width, 320);  // the old half ran with the old box
  EXPECT_EQ(h->maskRect.x, 10);
  // The header counts rows from the top: 200 - 40 - 20 = 140.
  EXPECT_EQ(h->maskRect.y, 200 - 40 - 20);
  EXPECT_EQ(h->maskRect.width, 30);
  EXPECT_EQ(h->maskRect.height, 40);
  EXPECT_TRUE(h->changeFlags & kChangeMaskRect);
  EXPECT_TRUE(h->clientFlags & kClientScissor);
}

// A fresh stipple is all ones, which fills polygons completely, so the flag stays off although
// stippling is enabled.
TEST_F(Validation, PolygonStippleAllOnesIsNoStipple) {
  ctx->enable.polygonStipple = 1;
  Dirty(kDirtyRaster, kRasterPolygonStippleEnable | kRasterPolygonStipple, kSummaryRaster);
  Validate();
  EXPECT_EQ(ctx->stippleAllOnes, 1);
  EXPECT_EQ(ctx->stateFlags & kFlagPolygonStipple, 0u);
  // One row that differs is enough to turn stippling on and to send the pattern to the header.
  ctx->polygonStipple.rows[7] = 0xAAAAAAAA;
  Dirty(kDirtyRaster, kRasterPolygonStipple, kSummaryRaster);
  Validate();
  EXPECT_EQ(ctx->stippleAllOnes, 0);
  EXPECT_NE(ctx->stateFlags & kFlagPolygonStipple, 0u);
  EXPECT_EQ(BufferHeader(ctx)->stippleWords[7], 0xAAAAAAAAu);
  EXPECT_TRUE(BufferHeader(ctx)->changeFlags & kChangeStipple);
}

// The viewport covers the window, so GL's y = 1 is the top row and y = -1 is row 200. The
// translation by 0.5 moves x = -0.5 to the centre: 4096 + 160 - 0.5.
TEST_F(Validation, AffineTransformMapsToBiasedWindowCoordinates) {
  gl::glViewport(0, 0, 320, 200);
  gl::glTranslatef(0.5f, 0, 0);
  Validate();
  EXPECT_EQ(ctx->stateFlags & kFlagProjective, 0u);
  EXPECT_EQ(ctx->stateTable, VertexStateMachineAffine);
  // Object (x, y) -> window: x right, y down, biased by 4096, minus half a pixel.
  const float* m = ctx->objectToWindow;
  // Column-major elements, and no division by w, which is enough because the transform is affine.
  auto wx = [&](float x, float y) { return m[0] * x + m[4] * y + m[12]; };
  auto wy = [&](float x, float y) { return m[1] * x + m[5] * y + m[13]; };
  EXPECT_EQ(wx(-0.5f, 0), 4096.0f + 160.0f - 0.5f);
  EXPECT_EQ(wy(0, 1), 4096.0f - 0.5f);
  EXPECT_EQ(wy(0, -1), 4096.0f + 200.0f - 0.5f);
  EXPECT_EQ(ctx->clipBounds[0], 4096.0f - 0.5f);
  EXPECT_EQ(ctx->clipBounds[4], 4096.0f + 200.0f - 0.5f);

  // m points at the live matrix, so wx and wy see the new rows. A viewport 100 high sits in the
  // lower half of the window and starts at row 200 - 100.
  gl::glViewport(0, 0, 160, 100);  // only the viewport: rows recomputed in place
  Validate();
  EXPECT_EQ(wy(0, 1), 4096.0f + 100.0f - 0.5f);
  EXPECT_EQ(wx(-0.5f, 0), 4096.0f + 80.0f - 0.5f);
}

TEST_F(Validation, PerspectiveModelviewSelectsTheProjectiveTable) {
  // The last row gives w = -z, which depends on the vertex, so an affine path without a divide
  // cannot serve it.
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0};
  gl::glLoadMatrixf(m);
  Validate();
  EXPECT_NE(ctx->stateFlags & kFlagProjective, 0u);
  EXPECT_EQ(ctx->stateTable, VertexStateMachineProjective);
  EXPECT_EQ(ctx->indexBytes[kIndexClass] & 4, 4);
  // Going back to an affine matrix must also clear the flag and the class bit, not only set them.
  gl::glLoadIdentity();
  Validate();
  EXPECT_EQ(ctx->stateFlags & kFlagProjective, 0u);
  EXPECT_EQ(ctx->indexBytes[kIndexClass] & 4, 0);
}

// Both ways must give the object plane bit for bit, so they have to do the same arithmetic in the
// same order.
TEST_F(Validation, ClipPlaneReachedTwoWaysGivesTheSameObjectPlane) {
  const GLdouble plane[4] = {0, 1, 0, -2};
  ctx->enable.clipPlaneMask = 1u << 1;
  // First way: plane set, then the modelview changes.
  gl::glClipPlane(GL_CLIP_PLANE1, plane);
  Validate();
  gl::glRotatef(90, 0, 0, 1);
  Validate();
  float first[4];
  std::memcpy(first, ctx->transform.objectClipPlanes[1], sizeof first);
  // Second way: only the plane is marked changed since the last validation.
  Dirty(kDirtyTransform, kTransformClipPlane0 << 1, kSummaryTransform);
  // Cleared first, so a plane left over from the first way cannot pass for a newly computed one.
  std::memset(ctx->transform.objectClipPlanes[1], 0, sizeof first);
  Validate();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ctx->transform.objectClipPlanes[1][i], first[i]) << i;
  // The eye plane y = 2 under a rotation by 90 degrees about z is x = 2 in object space.
  EXPECT_NEAR(first[0], 1.0f, 1e-6f);
  EXPECT_NEAR(first[1], 0.0f, 1e-6f);
  // Exact, because a rotation about the origin does not touch the plane's distance term.
  EXPECT_EQ(first[3], -2.0f);
}

// The dirty bits each validation step reads, against the masks documented
// for the steps.
TEST(ValidationInputs, NamedUnionsAreTheDocumentedMasks) {
  struct Mask {
    const char* step;
    uint32_t named, documented;
  };
  // A dirty bit may feed several steps. The depth bits 0x1C0 are also part of the write enables,
  // 0x21C0, because a function like GL_NEVER changes both.
  const Mask masks[] = {
      {"raster state, raster word", kRasterEmitted, 0x1807},
      {"raster state, frame-buffer word", kFrameBufferEmitted, 0x375FF},
      {"line stipple", kRasterLineStippleState, 0x6},
      {"alpha test", kFrameBufferAlphaState, 0x7},
      {"depth test", kFrameBufferDepthState, 0x1C0},
      {"blend", kFrameBufferBlendState, 0x101C},
      {"write enables", kFrameBufferWriteEnables, 0x21C0},
      {"colour plane mask", kFrameBufferPlaneMask, 0xE0},
      {"scissor", kFrameBufferScissorState, 0x30000},
      {"transform", kTransformWindowInputs, 0x17E608},
      {"lighting", kLightingValidated, 0x8FFFC},
      {"class byte", kTransformClassInputs, 0x1802},
      {"index bytes, stateFlags", kFlagsIndexInputs, 0x33003},
      {"index bytes, raster word", kRasterIndexInputs, 0x709},
  };
  for (const Mask& m : masks) EXPECT_EQ(m.named, m.documented) << m.step;
}

}  // namespace
}  // namespace kmx::icd::test
