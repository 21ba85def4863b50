// Fog, frame-buffer, enable, rectangle, size, accumulation and hint state.
#include <cmath>
#include <cstring>

#include "state/state_entry.h"
#include "state_fixture.h"

namespace kmx::icd::test {
namespace {

using namespace kmx::icd;
// Calls the GL setters and then looks straight into the context: the stored field, the dirty
// words, or the commands that reached the recording display. The usual pattern is to plant a known
// value, make the call, and check both the error and whether the value moved, so a refused call
// that still writes is caught. ClearDirty has to come just before the calls whose bits are
// checked, because dirty bits accumulate. Rectangle tests replace context procedures with
// recorders that write to globals, which are cleared before use. EnterBegin and LeaveBegin must be
// paired, or later calls in the same test would be refused.
constexpr float kNan = NAN;

using FogState_ = StateTest;

TEST_F(FogState_, Setters) {
  // Two components lie outside 0 to 1 to show the clamping: 2 becomes 1 and -1 becomes 0.
  const float colour[4] = {2.0f, -1.0f, 0.5f, 1.0f};
  const GLint big[4] = {2147483647, 2147483647, 2147483647, 2147483647};
  const GLint zero[4] = {};
  // Float modes are truncated: 2049.7 becomes 2049, which is GL_EXP2, where rounding would give
  // the refused 0x0802. The bad modes that follow must leave GL_EXP2 in place for the check below.
  ExpectErrors({
      {"mode 2049.7 is exp2", [] { glFogf(GL_FOG_MODE, 2049.7f); }, GL_NO_ERROR},
      {"integer mode 0x802", [] { glFogi(GL_FOG_MODE, 0x0802); }, GL_INVALID_ENUM},
      {"mode nan", [] { glFogf(GL_FOG_MODE, kNan); }, GL_INVALID_ENUM},
      {"mode huge", [] { glFogf(GL_FOG_MODE, 1e30f); }, GL_INVALID_ENUM},
      {"colour to glFogf", [] { glFogf(GL_FOG_COLOR, 1.0f); }, GL_INVALID_ENUM},
      {"unknown pname", [] { glFogf(GL_FOG, 1.0f); }, GL_INVALID_ENUM},
      {"negative density", [] { glFogf(GL_FOG_DENSITY, -1.0f); }, GL_NO_ERROR},
  });
  EXPECT_EQ(ctx->fog.mode, GLenum(GL_EXP2));
  EXPECT_EQ(ctx->fog.density, -1.0f);
  // 9729 is the value of GL_LINEAR, passed as a float.
  glFogf(GL_FOG_MODE, 9729.0f);
  EXPECT_EQ(ctx->fog.mode, GLenum(GL_LINEAR));
  glFogfv(GL_FOG_COLOR, colour);
  const float clamped[4] = {1.0f, 0.0f, 0.5f, 1.0f};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ctx->fog.color[i], clamped[i]);
  // The largest integer maps to 1.0.
  glFogiv(GL_FOG_COLOR, big);
  for (float c : ctx->fog.color) EXPECT_EQ(c, 1.0f);
  glFogiv(GL_FOG_COLOR, zero);
  // Integer colours convert as (2c + 1) / (2^32 - 1), so 0 becomes about 2.3e-10 and not exactly
  // 0.
  for (float c : ctx->fog.color) EXPECT_NEAR(c, 2.3e-10, 1e-11);
  ClearDirty();
  glFogi(GL_FOG_END, 7);
  EXPECT_EQ(ctx->fog.end, 7.0f);
  EXPECT_EQ(ctx->dirtyWords[kDirtyLighting], dirty::kLightingFogParameter);
  glFogi(GL_FOG_MODE, GL_EXP);
  // The dirty word was not cleared in between, so the bit of the fog end is still set beside that
  // of the mode.
  EXPECT_EQ(ctx->dirtyWords[kDirtyLighting], dirty::kLightingFogParameter | dirty::kLightingFogMode);
  EnterBegin();
  EXPECT_EQ(ErrorOf([] { glFogf(GL_FOG_START, 3); }), GLenum(GL_INVALID_OPERATION));
  LeaveBegin();
  // The refused call asked for 3, so the untouched default shows that nothing was written.
  EXPECT_EQ(ctx->fog.start, 0.0f);
}

using FrameBufferState = StateTest;

TEST_F(FrameBufferState, Setters) {
  // Rows run in order on one context, so a refused row also tests that the accepted one before it
  // survives: the reference 2.0 stays, clamped to 1, although the next row passes 0.5.
  ExpectErrors({
      {"alpha func", [] { glAlphaFunc(GL_LESS, 2.0f); }, GL_NO_ERROR},
      {"alpha func enum", [] { glAlphaFunc(GL_LESS + 8, 0.5f); }, GL_INVALID_ENUM},
      {"src colour is no source factor", [] { glBlendFunc(GL_SRC_COLOR, GL_ZERO); }, GL_INVALID_ENUM},
      {"dst colour is no destination factor", [] { glBlendFunc(GL_ONE, GL_DST_COLOR); }, GL_INVALID_ENUM},
      {"blend func", [] { glBlendFunc(GL_SRC_ALPHA_SATURATE, GL_ONE_MINUS_DST_ALPHA); }, GL_NO_ERROR},
      {"blend equation", [] { glBlendEquationEXT(GL_FUNC_ADD_EXT + 1); }, GL_INVALID_ENUM},
      {"logic op", [] { glLogicOp(GL_SET + 1); }, GL_INVALID_ENUM},
      {"depth func", [] { glDepthFunc(GL_NEVER - 1); }, GL_INVALID_ENUM},
      {"stencil inside begin records nothing", [this] {
         // Inside a primitive the stencil calls raise no error, and they must not store anything
         // either: the function is still GL_ALWAYS below.
         EnterBegin();
         glStencilFunc(GL_NEVER, 1, 1);
         glStencilOp(GL_ZERO, GL_ZERO, GL_ZERO);
         LeaveBegin();
       }, GL_NO_ERROR},
  });
  EXPECT_EQ(ctx->colorBuffer.alphaRef, 1.0f);
  glAlphaFunc(GL_LESS, -0.5f);
  EXPECT_EQ(ctx->colorBuffer.alphaRef, 0.0f);
  EXPECT_EQ(ctx->colorBuffer.blendSrc, GLenum(GL_SRC_ALPHA_SATURATE));
  EXPECT_EQ(ctx->stencil.func, GLenum(GL_ALWAYS));
  ClearDirty();
  glBlendEquationEXT(GL_LOGIC_OP);
  glLogicOp(GL_XOR);
  glColorMask(1, 0, 1, 0);
  glDepthFunc(GL_GREATER);
  glDepthMask(0);
  // Five setters, five bits. Comparing the whole word also catches a setter that marks something
  // it did not change.
  EXPECT_EQ(ctx->dirtyWords[kDirtyFrameBuffer], dirty::kFrameBufferBlendEquation | dirty::kFrameBufferLogicOp |
                                                   dirty::kFrameBufferColorMask | dirty::kFrameBufferDepthFunc |
                                                   dirty::kFrameBufferDepthMask);
  EXPECT_EQ(ctx->dirtyWords[kDirtySummary], dirty::kSummaryFrameBuffer);
  EXPECT_EQ(ctx->colorBuffer.blendEquation, GLenum(GL_LOGIC_OP));
  glClearDepth(2.0);
  EXPECT_EQ(ctx->depth.clear, 1.0);
  glClearDepth(-1.0);
  EXPECT_EQ(ctx->depth.clear, 0.0);
  glClearDepth(std::nan(""));
  // The value before this was 0, so 1 proves that the NaN was stored as the upper end and not
  // ignored.
  EXPECT_EQ(ctx->depth.clear, 1.0);
}

TEST_F(FrameBufferState, ClearColourReachesTheClear) {
  glClearColor(2, -1, 0.5f, 1);
  // Drops whatever was recorded earlier, so the last command can only come from the glClear below.
  display.commands.clear();
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_FALSE(display.commands.empty());
  const RecordedCommand& clear = display.commands.back();
  EXPECT_EQ(clear.sub, GlCmdClearBuffers);
  // The colour is clamped to (1, 0, 0.5, 1) and packed. Blue 0.5 becomes 0x80 in the second byte
  // from the top, as 127.5 rounds up, and green 0 sits below it; red and alpha are both 0xFF.
  EXPECT_EQ(clear.payload.at(1), 0xFF8000FFu);
}

TEST_F(FrameBufferState, ClearOutsideRenderModeChecksNothing) {
  // Outside GL_RENDER the mask is not even looked at, so the unknown bit 0x8000 passes without an
  // error. Back in GL_RENDER the same bit is refused, and no command is sent in either case.
  ctx->renderMode = GL_SELECT;
  display.commands.clear();
  EXPECT_EQ(ErrorOf([] { glClear(GL_COLOR_BUFFER_BIT | 0x8000); }), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(display.commands.empty());
  ctx->renderMode = GL_RENDER;
  EXPECT_EQ(ErrorOf([] { glClear(0x8000); }), GLenum(GL_INVALID_VALUE));
  EXPECT_TRUE(display.commands.empty());
}

struct BufferCase {
  GLenum mode;
  bool doubleBuffer, stereo;
  int aux;
  GLenum error;
  // Rows that expect an error put 0 here; it is not read, since the planted value is expected
  // instead.
  GLenum stored;  // draw buffer, or the resolved read buffer
};

TEST_F(FrameBufferState, DrawBuffer) {
  // The stored name is reduced to the buffers the format has: GL_FRONT_LEFT becomes GL_FRONT
  // without stereo, and GL_LEFT becomes GL_FRONT_LEFT without a back buffer. GL_AUX1 needs at
  // least two auxiliary buffers. GL_AUX0 + 4 is an unknown name even when the format has four.
  const BufferCase cases[] = {
      {GL_NONE, false, false, 0, GL_NO_ERROR, GL_NONE},
      {GL_FRONT_LEFT, false, false, 0, GL_NO_ERROR, GL_FRONT},
      {GL_FRONT_LEFT, false, true, 0, GL_NO_ERROR, GL_FRONT_LEFT},
      {GL_FRONT_RIGHT, false, false, 0, GL_INVALID_OPERATION, 0},
      {GL_BACK_LEFT, true, false, 0, GL_NO_ERROR, GL_BACK},
      {GL_BACK_LEFT, false, false, 0, GL_INVALID_OPERATION, 0},
      {GL_BACK_RIGHT, true, false, 0, GL_INVALID_OPERATION, 0},
      {GL_BACK_RIGHT, true, true, 0, GL_NO_ERROR, GL_BACK_RIGHT},
      {GL_BACK, false, false, 0, GL_INVALID_OPERATION, 0},
      {GL_LEFT, true, true, 0, GL_NO_ERROR, GL_LEFT},
      {GL_LEFT, false, true, 0, GL_NO_ERROR, GL_FRONT_LEFT},
      {GL_RIGHT, false, false, 0, GL_INVALID_OPERATION, 0},
      {GL_FRONT_AND_BACK, false, false, 0, GL_NO_ERROR, GL_FRONT},
      {GL_FRONT_AND_BACK, true, false, 0, GL_NO_ERROR, GL_FRONT_AND_BACK},
      {GL_AUX1, false, false, 1, GL_INVALID_OPERATION, 0},
      {GL_AUX1, false, false, 2, GL_NO_ERROR, GL_AUX1},
      {GL_AUX0 + 4, false, false, 4, GL_INVALID_ENUM, 0},
  };
  for (const BufferCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.mode << " double " << c.doubleBuffer << " stereo " << c.stereo);
    ctx->format.doubleBuffer = c.doubleBuffer;
    ctx->format.stereo = c.stereo;
    ctx->format.auxBuffers = c.aux;
    // Not a value any row stores, so an unwanted write shows up.
    ctx->colorBuffer.drawBuffer = 0xDEAD;
    EXPECT_EQ(ErrorOf([&] { glDrawBuffer(c.mode); }), c.error);
    EXPECT_EQ(ctx->colorBuffer.drawBuffer, c.error ? 0xDEADu : c.stored);
  }
}

TEST_F(FrameBufferState, ReadBuffer) {
  // Reading needs a single source, so GL_FRONT resolves to GL_FRONT_LEFT even without stereo,
  // where drawing keeps GL_FRONT. GL_FRONT_AND_BACK and GL_NONE, both fine for drawing, are
  // refused here as enums.
  const BufferCase cases[] = {
      {GL_FRONT, false, false, 0, GL_NO_ERROR, GL_FRONT_LEFT},
      {GL_LEFT, false, false, 0, GL_NO_ERROR, GL_FRONT_LEFT},
      {GL_RIGHT, false, false, 0, GL_INVALID_OPERATION, 0},
      {GL_FRONT_RIGHT, false, true, 0, GL_NO_ERROR, GL_FRONT_RIGHT},
      {GL_BACK, true, false, 0, GL_NO_ERROR, GL_BACK_LEFT},
      {GL_BACK, false, false, 0, GL_INVALID_OPERATION, 0},
      {GL_BACK_RIGHT, true, true, 0, GL_NO_ERROR, GL_BACK_RIGHT},
      {GL_AUX0, false, false, 1, GL_NO_ERROR, GL_AUX0},
      {GL_FRONT_AND_BACK, true, false, 0, GL_INVALID_ENUM, 0},
      {GL_NONE, true, false, 0, GL_INVALID_ENUM, 0},
  };
  for (const BufferCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.mode);
    ctx->format.doubleBuffer = c.doubleBuffer;
    ctx->format.stereo = c.stereo;
    ctx->format.auxBuffers = c.aux;
    ctx->readBuffer = {0xDEAD, 0xDEAD};
    EXPECT_EQ(ErrorOf([&] { glReadBuffer(c.mode); }), c.error);
    EXPECT_EQ(ctx->readBuffer.resolved, c.error ? 0xDEADu : c.stored);
    // The name the caller gave is kept beside the resolved one: GL_LEFT stays GL_LEFT here while
    // resolving to GL_FRONT_LEFT.
    EXPECT_EQ(ctx->readBuffer.given, c.error ? 0xDEADu : c.mode);
  }
}

// ---- Enable block ----------------------------------------------------------------

struct EnableCase {
  GLenum cap;
  // Compared with the whole summary word, so a capability that also marks another group fails.
  uint32_t summary;
  // Index into dirtyWords of the word that bits is compared with.
  int word;
  uint32_t bits;
  uint32_t onlyOnEnable = 0;  // colour material: glColorMaterial runs as well
};

using EnableState_ = StateTest;

TEST_F(EnableState_, EnableSetsTheFlagAndItsDirtyBits) {
  // The bits are spelled out as numbers, so a change to one of the dirty constants fails here.
  const EnableCase cases[] = {
      {GL_POINT_SMOOTH, 0x4, kDirtyRaster, 0x200},      {GL_LINE_SMOOTH, 0x4, kDirtyRaster, 0x1},
      {GL_LINE_STIPPLE, 0x4, kDirtyRaster, 0x2},        {GL_POLYGON_SMOOTH, 0x4, kDirtyRaster, 0x400},
      {GL_POLYGON_STIPPLE, 0x4, kDirtyRaster, 0x800},   {GL_CULL_FACE, 0x1, kDirtyTransform, 0x2},
      {GL_LIGHTING, 0x2, kDirtyLighting, 0x20},         {GL_COLOR_MATERIAL, 0x2, kDirtyLighting, 0x1, 0x2},
      {GL_FOG, 0x2, kDirtyLighting, 0x4},               {GL_DEPTH_TEST, 0x10, kDirtyFrameBuffer, 0x40},
      {GL_NORMALIZE, 0x2, kDirtyLighting, 0x40000},     {GL_ALPHA_TEST, 0x10, kDirtyFrameBuffer, 0x1},
      {GL_DITHER, 0x10, kDirtyFrameBuffer, 0x200},      {GL_BLEND, 0x10, kDirtyFrameBuffer, 0x4},
      {GL_LOGIC_OP, 0x10, kDirtyFrameBuffer, 0x800},    {GL_SCISSOR_TEST, 0x10, kDirtyFrameBuffer, 0x20000},
      {GL_TEXTURE_GEN_R, 0x8, kDirtyTexture, 0x1},      {GL_AUTO_NORMAL, 0x1, kDirtyTransform, 0x1},
      {GL_MAP1_VERTEX_4, 0x1, kDirtyTransform, 0x20},   {GL_MAP2_COLOR_4, 0x1, kDirtyTransform, 0x40},
      {GL_TEXTURE_2D, 0x8, kDirtyTexture, 0x20},        {GL_CLIP_PLANE3, 0x1, kDirtyTransform, 0x90000},
      {GL_LIGHT5, 0x2, kDirtyLighting, 0x40 | (0x80 << 5)},
  };
  for (const EnableCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.cap);
    // Enabling comes first, so the disable that follows is a real change even for a capability
    // that starts out off. Both directions must mark the same bits, apart from onlyOnEnable.
    for (bool on : {true, false}) {
      ClearDirty();
      // Reset directly, so that an error left by one row is not blamed on the next.
      ctx->errorCode = 0;
      on ? glEnable(c.cap) : glDisable(c.cap);
      EXPECT_EQ(ctx->errorCode, 0u);
      EXPECT_EQ(glIsEnabled(c.cap), on ? GL_TRUE : GL_FALSE);
      EXPECT_EQ(ctx->dirtyWords[kDirtySummary], c.summary);
      EXPECT_EQ(ctx->dirtyWords[c.word], c.bits | (on ? c.onlyOnEnable : 0));
    }
  }
  glEnable(GL_CLIP_PLANE3);
  // One bit per plane, 1 << 3 for plane 3. The loop left that plane disabled, so the mask must
  // hold this bit alone.
  EXPECT_EQ(ctx->enable.clipPlaneMask, 0x8u);
}

TEST_F(EnableState_, DefaultsAndRefusals) {
  EXPECT_EQ(glIsEnabled(GL_DITHER), GL_TRUE);
  EXPECT_EQ(glIsEnabled(GL_LIGHTING), GL_FALSE);
  // The pixel format has stencil bits, but GL is told of none.
  ASSERT_GT(ctx->format.stencilBits, 0);
  ClearDirty();
  // Enabling stencil raises no error but has no effect: the flag stays off and nothing is marked
  // dirty.
  EXPECT_EQ(ErrorOf([] { glEnable(GL_STENCIL_TEST); }), GLenum(GL_NO_ERROR));
  EXPECT_EQ(glIsEnabled(GL_STENCIL_TEST), GL_FALSE);
  EXPECT_EQ(ctx->dirtyWords[kDirtyFrameBuffer], 0u);
  // The planes are numbered 0 to 5, so GL_CLIP_PLANE0 + 6 is the first name past them.
  EXPECT_EQ(ErrorOf([] { glEnable(GL_CLIP_PLANE0 + 6); }), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(ErrorOf([] { EXPECT_EQ(glIsEnabled(0x806F), GL_FALSE); }), GLenum(GL_INVALID_ENUM));
  EnterBegin();
  // Dither is on, yet the answer inside a primitive is GL_FALSE together with the error. The
  // refused glDisable must leave the flag at 1.
  EXPECT_EQ(ErrorOf([] { EXPECT_EQ(glIsEnabled(GL_DITHER), GL_FALSE); }), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(ErrorOf([] { glDisable(GL_DITHER); }), GLenum(GL_INVALID_OPERATION));
  LeaveBegin();
  EXPECT_EQ(ctx->enable.dither, 1);
}

// ---- Rectangles, sizes, accumulation, hints ------------------------------------------

std::vector<float> rectArgs;
// Stands in for the context's rectangle procedure, so the arguments are seen before any primitive
// is begun.
void RecordRect(RenderContext*, float x1, float y1, float x2, float y2) { rectArgs = {x1, y1, x2, y2}; }

using SmallState = StateTest;

TEST_F(SmallState, RectanglesPassTheirCornersAsFloats) {
  ctx->rectProc = &RecordRect;
  // These fractions are exact in float, so narrowing the doubles loses nothing and the vectors can
  // be compared for equality.
  const GLdouble d1[2] = {0.5, 1.5}, d2[2] = {2.5, 3.5};
  const GLint i1[2] = {-1, 2}, i2[2] = {3, 4};
  const GLshort s1[2] = {-7, 8}, s2[2] = {9, 10};
  const GLfloat f1[2] = {0.25f, 0.75f}, f2[2] = {1.25f, 1.75f};
  struct Row {
    const char* what;
    std::function<void()> call;
    std::vector<float> want;
  } rows[] = {
      {"glRecti", [] { glRecti(0, 0, 2, 1); }, {0, 0, 2, 1}},
      {"glRectiv", [&] { glRectiv(i1, i2); }, {-1, 2, 3, 4}},
      {"glRectd", [] { glRectd(0.5, 1.5, 2.5, 3.5); }, {0.5f, 1.5f, 2.5f, 3.5f}},
      {"glRectdv", [&] { glRectdv(d1, d2); }, {0.5f, 1.5f, 2.5f, 3.5f}},
      {"glRectf", [] { glRectf(0.25f, 0.75f, 1.25f, 1.75f); }, {0.25f, 0.75f, 1.25f, 1.75f}},
      {"glRectfv", [&] { glRectfv(f1, f2); }, {0.25f, 0.75f, 1.25f, 1.75f}},
      {"glRects", [] { glRects(-7, 8, 9, 10); }, {-7, 8, 9, 10}},
      {"glRectsv", [&] { glRectsv(s1, s2); }, {-7, 8, 9, 10}},
  };
  for (const Row& r : rows) {
    // Emptied first, so a variant that does not reach the procedure shows as an empty vector
    // instead of passing on the previous row's numbers.
    rectArgs.clear();
    r.call();
    EXPECT_EQ(rectArgs, r.want) << r.what;
  }
  rectArgs.clear();
  EnterBegin();
  EXPECT_EQ(ErrorOf([] { glRectf(0, 0, 1, 1); }), GLenum(GL_INVALID_OPERATION));
  LeaveBegin();
  // The refusal has to come before the procedure is called, not merely be reported.
  EXPECT_TRUE(rectArgs.empty());
}

// The quad's begin, vertex and end procedures, recording what reaches them.
std::vector<std::vector<float>> quadCalls;
void RecordQuadVertex(RenderContext* ctx) {
  const float* o = ctx->vertexRing[0]->object;
  quadCalls.push_back({o[0], o[1], o[2], o[3]});
}
// The three recorders share one list and differ by length: a begin adds one number, a vertex four
// and an end none. One comparison therefore checks both the order and the values.
void RecordQuadEnd(RenderContext*) { quadCalls.push_back({}); }
void RecordQuadBegin(RenderContext* ctx) {
  // The same recorder goes into every slot, so the result does not depend on which vertex variant
  // the rectangle code calls.
  for (ContextProc& p : ctx->vertexProcs) p = &RecordQuadVertex;
  ctx->endProc = &RecordQuadEnd;
  quadCalls.push_back({float(ctx->primitiveMode)});
}

TEST_F(SmallState, RectangleIsOneQuadFromTheSecondCornerRound) {
  // The rectangle procedure itself is left alone here, so the quad comes from the real code.
  ctx->beginProcs[GL_QUADS] = &RecordQuadBegin;
  quadCalls.clear();
  glRecti(0, 0, 2, 1);
  // For corners (0, 0) and (2, 1) the order is (x2, y1), (x2, y2), (x1, y2), (x1, y1), with z = 0
  // and w = 1. Starting elsewhere or turning the other way fails.
  const std::vector<std::vector<float>> want = {
      {float(GL_QUADS)}, {2, 0, 0, 1}, {2, 1, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 1}, {}};
  EXPECT_EQ(quadCalls, want);
  // The rectangle must close its own primitive, or the next state call would be refused.
  EXPECT_FALSE(InsideBeginEnd(ctx));
}

struct SizeCase {
  float given;
  GLenum error;
  // The rounded size, limited to 1 to 2048. Rows with an error leave it at 0 and it is not read.
  int32_t pixels;
};

TEST_F(SmallState, PointSizeAndLineWidth) {
  // 2.5 rounds up to 3 while 2.49 gives 2, and 0.4 is raised to 1. Negative zero counts as zero
  // and is refused, as is NaN, but infinity is accepted and limited to 2048.
  const SizeCase cases[] = {
      {0.4f, GL_NO_ERROR, 1},      {2.5f, GL_NO_ERROR, 3},       {2.49f, GL_NO_ERROR, 2},
      {3000.0f, GL_NO_ERROR, 2048}, {1e30f, GL_NO_ERROR, 2048},  {INFINITY, GL_NO_ERROR, 2048},
      {0.0f, GL_INVALID_VALUE, 0}, {-0.0f, GL_INVALID_VALUE, 0}, {-1.0f, GL_INVALID_VALUE, 0},
      {kNan, GL_INVALID_VALUE, 0},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.given);
    // No row produces 7, so a surviving 7 means that the refused call wrote nothing.
    ctx->point = {7.0f, 7};
    ctx->line.width = 7.0f;
    ctx->line.widthRounded = 7;
    ClearDirty();
    EXPECT_EQ(ErrorOf([&] { glPointSize(c.given); }), c.error);
    EXPECT_EQ(ErrorOf([&] { glLineWidth(c.given); }), c.error);
    if (c.error) {
      EXPECT_EQ(ctx->point.sizeRounded, 7);
      EXPECT_EQ(ctx->line.widthRounded, 7);
      EXPECT_EQ(ctx->dirtyWords[kDirtyRaster], 0u);
    } else {
      // The size as given is kept beside the rounded one, so 3000 stays 3000 here although the
      // pixel count stops at 2048.
      EXPECT_EQ(ctx->point.size, c.given);
      EXPECT_EQ(ctx->point.sizeRounded, c.pixels);
      EXPECT_EQ(ctx->line.width, c.given);
      EXPECT_EQ(ctx->line.widthRounded, c.pixels);
      EXPECT_EQ(ctx->dirtyWords[kDirtyRaster], dirty::kRasterPointSize | dirty::kRasterLineWidth);
      EXPECT_EQ(ctx->dirtyWords[kDirtySummary], dirty::kSummaryRaster);
    }
  }
}

TEST_F(SmallState, AccumulationAndHints) {
  // The format asks for an accumulation buffer; GL is told of none.
  ctx->format.accum = 1;
  ctx->format.accumBits = 64;
  // The format fields set above would allow accumulation, yet the call is still refused.
  EXPECT_EQ(ErrorOf([] { glAccum(GL_ACCUM, 1.0f); }), GLenum(GL_INVALID_OPERATION));
  glClearAccum(2.0f, -2.0f, 0.5f, 3.0f);
  // Accumulation clear values are clamped to -1 to 1, not 0 to 1, so a negative value survives.
  const float want[4] = {1.0f, -1.0f, 0.5f, 1.0f};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ctx->accum.clear[i], want[i]);
  // The sign of a NaN picks the end of the range. Comparisons cannot tell the two apart, since any
  // ordering test with a NaN is false.
  glClearAccum(kNan, -kNan, 0, 0);
  EXPECT_EQ(ctx->accum.clear[0], 1.0f);
  EXPECT_EQ(ctx->accum.clear[1], -1.0f);
  // 0x1103 follows directly after GL_NICEST. It comes after the accepted fog row, so the check
  // below also shows that it did not overwrite that mode.
  ExpectErrors({
      {"fog nicest", [] { glHint(GL_FOG_HINT, GL_NICEST); }, GL_NO_ERROR},
      {"mode 0x1103", [] { glHint(GL_FOG_HINT, 0x1103); }, GL_INVALID_ENUM},
      {"target", [] { glHint(GL_FOG_HINT + 1, GL_FASTEST); }, GL_INVALID_ENUM},
      {"perspective fastest", [] { glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST); }, GL_NO_ERROR},
  });
  EXPECT_EQ(ctx->hints.fog, GLenum(GL_NICEST));
  EXPECT_EQ(ctx->hints.perspectiveCorrection, GLenum(GL_FASTEST));
  EXPECT_EQ(ctx->hints.lineSmooth, GLenum(GL_DONT_CARE));
}

TEST_F(SmallState, FlushAndFinishHandTheBufferOver) {
  const float v[4] = {1, 0, 0, 1};
  glLightfv(GL_LIGHT0, GL_DIFFUSE, v);  // anything: the half is empty either way
  display.commands.clear();
  // Places a register load and its value in the command buffer by hand and moves the write pointer
  // past both words, so glFinish has something to hand over. The display's list is cleared
  // beforehand, leaving one flush to be seen.
  ctx->commandWritePointer[0] = engine::LoadRegister(engine::Reg::Color);
  ctx->commandWritePointer[1] = 0;
  ctx->commandWritePointer += 2;
  glFinish();
  EXPECT_EQ(display.Subs(), (std::vector<uint32_t>{GlCmdFlushBuffer}));
  EnterBegin();
  EXPECT_EQ(ErrorOf([] { glFlush(); }), GLenum(GL_INVALID_OPERATION));
  LeaveBegin();
  // Still the one command from glFinish: the refused glFlush sends nothing.
  EXPECT_EQ(display.commands.size(), 1u);
}

}  // namespace
}  // namespace kmx::icd::test

namespace kmx::icd::test {
namespace {

using ErrorState = StateTest;

// Between glBegin and glEnd glGetError is itself the error: it answers no
// error and leaves GL_INVALID_OPERATION for the next call after glEnd.
TEST_F(ErrorState, GetErrorInsideBeginEndIsAnInvalidOperation) {
  glLineWidth(-1.0f);  // an error already pending
  glBegin(GL_TRIANGLES);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  glEnd();
  // The pending error was GL_INVALID_VALUE, so this shows that the glGetError inside the primitive
  // replaced it. Reading it here clears it, and the next call finds none.
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace kmx::icd::test
