// glBegin and glEnd: errors, validation, the begin procedures' routine
// choice, face sign and polygon-stipple prologue.
#include <gtest/gtest.h>

#include "core/routine_table.h"
#include "core/state_flags.h"
#include "vertex_fixture.h"

namespace kmx::icd::test {
namespace {

namespace gl = kmx::icd;

using BeginEnd = VertexPath;

// Checks what glBegin sets up and glEnd takes down again: error codes, validation on demand, the
// routine block for each kind, the face sign and the words written ahead of the first vertex. Many
// tests change context fields by hand, call glBegin and compare the chosen routines with entries
// of PrimitiveRoutineTable, found as a group base plus an index from ctx->indexBytes. Others save
// the write pointer and look at the words written since. Values a correct glBegin must replace are
// often spoiled first, so that a left-over from the previous primitive cannot pass.
TEST_F(BeginEnd, ModeAndNestingErrors) {
  gl::glBegin(10);
  EXPECT_EQ(ctx->errorCode, uint32_t(GL_INVALID_ENUM));
  EXPECT_FALSE(InsideBeginEnd(ctx));
  ctx->errorCode = 0;

  gl::glBegin(GL_TRIANGLES);
  RecordStage(3);
  V(1, 1);
  gl::glBegin(0xFFFFFFFFu);
  EXPECT_EQ(ctx->errorCode, uint32_t(GL_INVALID_ENUM)) << "the mode is checked first";
  // Cleared by hand before the next step, so that the following check sees the error of that step
  // alone.
  ctx->errorCode = 0;
  gl::glBegin(GL_POINTS);
  EXPECT_EQ(ctx->errorCode, uint32_t(GL_INVALID_OPERATION));
  EXPECT_EQ(ctx->primitiveMode, uint32_t(GL_TRIANGLES));
  // The vertex sent before the two failed glBegin calls must still count: 1, 2 and 3 together make
  // the one triangle expected below.
  V(2, 2);
  V(3, 3);
  gl::glEnd();
  ASSERT_EQ(Calls().size(), 1u) << "the first primitive goes on";
  EXPECT_EQ(Calls()[0].x, (std::vector<float>{3, 2, 1}));

  ctx->errorCode = 0;
  gl::glEnd();
  EXPECT_EQ(ctx->errorCode, uint32_t(GL_INVALID_OPERATION));
}

int g_validations = 0;
// Counts and then does the real work. Without the call to ValidateState the dirty words would stay
// set and the later glBegin would validate again.
void CountValidation(RenderContext* ctx) {
  ++g_validations;
  ValidateState(ctx);
}

TEST_F(BeginEnd, ValidatesOnlyWhenSomethingChanged) {
  gl::glBegin(GL_LINES);  // settles what the fixture changed
  gl::glEnd();
  ctx->validateProc = &CountValidation;
  g_validations = 0;
  gl::glBegin(GL_LINES);
  gl::glEnd();
  EXPECT_EQ(g_validations, 0);
  // The summary word and a detail word are set together. After one validation every word must be
  // zero, or the third glBegin below would raise the count to 2.
  ctx->dirtyWords[kDirtySummary] = dirty::kSummaryTransform;
  ctx->dirtyWords[kDirtyRaster] = dirty::kRasterLineWidth;
  gl::glBegin(GL_LINES);
  gl::glEnd();
  EXPECT_EQ(g_validations, 1);
  for (uint32_t w : ctx->dirtyWords) EXPECT_EQ(w, 0u);
  gl::glBegin(GL_LINES);
  gl::glEnd();
  EXPECT_EQ(g_validations, 1);
}

// The quad strip has the reversed signs because its stage gets the vertices as 4, 3, 1, 2, which
// runs round the outline the other way from the order used for separate quads.
TEST_F(BeginEnd, FaceSignByFrontFace) {
  struct Case {
    GLenum mode;
    float ccw, cw;
  } cases[] = {{GL_TRIANGLES, 1, -1}, {GL_TRIANGLE_STRIP, 1, -1}, {GL_TRIANGLE_FAN, 1, -1},
               {GL_QUADS, 1, -1},     {GL_QUAD_STRIP, -1, 1},     {GL_POLYGON, 1, -1}};
  for (const Case& c : cases) {
    for (GLenum front : {GLenum(GL_CCW), GLenum(GL_CW)}) {
      SCOPED_TRACE(testing::Message() << c.mode << " " << front);
      ctx->polygon.frontFace = front;
      // Spoiled on purpose: glBegin must reset it to 0, which is neither GL_FRONT nor GL_BACK, so
      // that no face from an earlier primitive is carried over.
      ctx->previousFace = GL_BACK;
      gl::glBegin(c.mode);
      EXPECT_EQ(ctx->faceSign, front == GL_CCW ? c.ccw : c.cw);
      EXPECT_EQ(ctx->previousFace, 0u);
      EXPECT_EQ(ctx->currentFace, uint32_t(GL_FRONT));
      gl::glEnd();
    }
  }
}

// The raster mode is loaded only when the stipple bit has to change, so the steps depend on their
// order. Triangles turn it on, quads find it on and write nothing, points turn it off, the line
// loop finds it off, and so forth. Reordering the steps changes the expected loads.
TEST_F(BeginEnd, PolygonStippleBitFollowsThePrimitiveKind) {
  struct Step {
    GLenum mode;
    bool stipple;
    int load;  // -1 none, else the bit-25 value loaded
  } steps[] = {{GL_TRIANGLES, true, 1}, {GL_QUADS, true, -1}, {GL_POINTS, true, 0}, {GL_LINE_LOOP, true, -1},
               {GL_POLYGON, true, 1},   {GL_TRIANGLE_FAN, false, 0}, {GL_QUAD_STRIP, false, -1}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.mode);
    ctx->stateFlags = s.stipple ? ctx->stateFlags | kFlagPolygonStipple : ctx->stateFlags & ~kFlagPolygonStipple;
    // Cleared before each step so that the mark checked at the end must come from this glBegin.
    // Stippled polygons need the mark even where no load is written, as in the GL_QUADS step.
    BufferHeader(ctx)->clientFlags = 0;
    const uint32_t* from = ctx->commandWritePointer;
    gl::glBegin(s.mode);
    gl::glEnd();
    std::vector<uint32_t> words = Written(from);
    if (s.load < 0) {
      EXPECT_TRUE(words.empty());
    } else {
      ASSERT_EQ(words.size(), 2u);
      EXPECT_EQ(words[0], kLoadRasterMode);
      EXPECT_EQ((words[1] & kRasterPolygonStipple) != 0, s.load == 1);
      // The word sent and the context's own copy must agree, since that copy decides whether the
      // next load is needed.
      EXPECT_EQ(words[1], RasterMode(ctx));
    }
    // The polygon kinds are numbered from GL_TRIANGLES upwards, with points and lines below.
    const bool polygon = s.mode >= GL_TRIANGLES;
    EXPECT_EQ((BufferHeader(ctx)->clientFlags & kClientPolygonStipple) != 0, polygon && s.stipple);
  }
}

// Kept at file level because the flush procedure is a plain function pointer and cannot capture
// the test's variables.
uint32_t* g_realLimit = nullptr;
int g_flushes = 0;
// Stands in for the hand-over of a full half: the new half has room again
// and its header starts with no client flags.
void CountingFlush(RenderContext* ctx) {
  ++g_flushes;
  ctx->commandLimit = g_realLimit;
  BufferHeader(ctx)->clientFlags = 0;
}

// Writes nothing, so the words seen in the colour case are the register load alone.
void QuietStage(RenderContext*, VertexRecord*, VertexRecord*, VertexRecord*, VertexRecord*) {}

// A register load takes two words, the load word and its value. With room for just one, the flush
// has to come before the first word, or the pair would be split or run past the limit.
TEST_F(BeginEnd, RegisterLoadsMakeRoomFirst) {
  struct Case {
    const char* what;
    void (*before)(RenderContext*);  // not yet short of room
    void (*load)(RenderContext*);    // writes one register load
    uint32_t loadWord;
  } const cases[] = {
      {"stipple prologue", [](RenderContext* c) { c->stateFlags |= kFlagPolygonStipple; },
       [](RenderContext*) { gl::glBegin(GL_TRIANGLES); }, kLoadRasterMode},
      {"colour load", [](RenderContext* c) {
         // Both flags would spoil this case: stippling adds a load of its own, and with a colour
         // per vertex the register is not loaded at all. The triangle is left one vertex short, so
         // that the load falls into the measured step.
         c->stateFlags &= ~(kFlagPolygonStipple | kFlagColorPerVertex);
         gl::glBegin(GL_TRIANGLES);
         c->currentBlock->vertexStage = &QuietStage;
         V(1, 1), V(2, 1);
       }, [](RenderContext*) { V(2, 2); }, kLoadColorRegister},
  };
  const ContextProc realFlush = ctx->flushProc;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With the bit already set, a stippled glBegin would find nothing to change and write no load.
    RasterMode(ctx) &= ~kRasterPolygonStipple;
    c.before(ctx);
    g_realLimit = ctx->commandLimit;
    g_flushes = 0;
    ctx->flushProc = &CountingFlush;
    ctx->commandLimit = ctx->commandWritePointer + 1;  // room for one word only
    const uint32_t* from = ctx->commandWritePointer;
    c.load(ctx);
    ctx->flushProc = realFlush;
    ctx->commandLimit = g_realLimit;
    EXPECT_EQ(g_flushes, 1);
    std::vector<uint32_t> words = Written(from);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0], c.loadWord);
    if (c.loadWord == kLoadRasterMode) {
      // CountingFlush clears the client flags, so a mark made before the flush would be lost and
      // this check would fail.
      EXPECT_TRUE(BufferHeader(ctx)->clientFlags & kClientPolygonStipple) << "marked in the new half";
    }
    gl::glEnd();
  }
}

// Faces drawn as points or lines borrow the point and line-strip blocks, so glBegin must fill
// those besides its own. GL_LINE with GL_POINT fills both and leaves the strip's fill routines
// empty; GL_FILL with GL_POINT fills the point block and its own.
TEST_F(BeginEnd, UnfilledModesFillThePointAndLineStripBlocks) {
  const uint8_t* idx = ctx->indexBytes;
  auto line = [&](int k) { return PrimitiveRoutineTable[kLineRoutines + idx[k]]; };
  struct Case {
    GLenum front, back;
    bool points, lines, own;
  } cases[] = {{GL_LINE, GL_POINT, true, true, false},
               {GL_LINE, GL_LINE, false, true, false},
               {GL_FILL, GL_POINT, true, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.front << " " << c.back);
    // Wiped so that a null pointer afterwards proves glBegin left the entry alone.
    for (PrimitiveRoutineBlock& b : ctx->routineBlocks) b = PrimitiveRoutineBlock{};
    ctx->stateFlags |= kFlagUnfilledMet;
    ctx->polygon.frontMode = c.front;
    ctx->polygon.backMode = c.back;
    gl::glBegin(GL_TRIANGLE_STRIP);
    const PrimitiveRoutineBlock& pb = ctx->routineBlocks[kBlockPoints];
    const PrimitiveRoutineBlock& lb = ctx->routineBlocks[kBlockLineStrip];
    const PrimitiveRoutineBlock& own = *ctx->currentBlock;
    EXPECT_EQ(pb.routineInUse, c.points ? PrimitiveRoutineTable[kPointRoutines + idx[kIndexPoint]] : nullptr);
    EXPECT_EQ(pb.clippedRoutine, c.points ? PrimitiveRoutineTable[kPointListRoutines + idx[kIndexPoint]] : nullptr);
    EXPECT_EQ(lb.firstRoutine, c.lines ? line(kIndexLine) : nullptr);
    EXPECT_EQ(lb.continuationRoutine, c.lines ? line(kIndexLine2) : nullptr);
    EXPECT_EQ(lb.routineInUse, lb.firstRoutine);
    EXPECT_EQ(lb.clippedRoutine, c.lines ? PrimitiveRoutineTable[kOutlineRoutines + idx[kIndexLine]] : nullptr);
    EXPECT_EQ(own.firstRoutine, c.own ? PrimitiveRoutineTable[kTriangleRoutines + idx[kIndexTriangle]] : nullptr);
    EXPECT_EQ(own.continuationRoutine,
              c.own ? PrimitiveRoutineTable[kTriangleRoutines + idx[kIndexTriangle2]] : nullptr);
    // Stage and clipper are needed whatever the polygon modes are, so they are checked in all
    // cases.
    EXPECT_EQ(own.vertexStage, PrimitiveRoutineTable[kTriangleStageRoutines + idx[kIndexClass]]);
    EXPECT_EQ(own.clipper, &ClipTriangle);
    gl::glEnd();
  }
}

// For kinds whose primitives share vertices, the first and the continuation routine differ; for
// separate lines, triangles and quads, and for points, they are the same entry.
TEST_F(BeginEnd, BlocksOfEachKind) {
  const uint8_t* idx = ctx->indexBytes;
  const RoutineTable& t = PrimitiveRoutineTable;
  struct Case {
    GLenum mode;
    int block;
    PrimitiveFn first, cont, clipped, clipper;
  } cases[] = {
      {GL_POINTS, kBlockPoints, t[kPointRoutines + idx[kIndexPoint]], t[kPointRoutines + idx[kIndexPoint]],
       nullptr, nullptr},
      {GL_LINES, kBlockLines, t[kLineRoutines + idx[kIndexLine]], t[kLineRoutines + idx[kIndexLine]],
       t[kOutlineRoutines + idx[kIndexLine]], &ClipLine},
      {GL_LINE_LOOP, kBlockLineLoop, t[kLineRoutines + idx[kIndexLine]], t[kLineRoutines + idx[kIndexLine2]],
       t[kOutlineRoutines + idx[kIndexLine]], &ClipLine},
      {GL_TRIANGLES, kBlockTriangles, t[kTriangleRoutines + idx[kIndexTriangle]],
       t[kTriangleRoutines + idx[kIndexTriangle]], t[kPolygonFillRoutines + idx[kIndexTriangle]], &ClipTriangle},
      // A fan's filled faces always send a colour per vertex; a polygon's do not.
      {GL_TRIANGLE_FAN, kBlockFan, t[kFanRoutines + (idx[kIndexTriangle] | 1)],
       t[kFanRoutines + (idx[kIndexTriangle2] | 1)], t[kPolygonFillRoutines + (idx[kIndexTriangle] | 1)],
       &ClipTriangle},
      {GL_POLYGON, kBlockFan, t[kFanRoutines + idx[kIndexTriangle]], t[kFanRoutines + idx[kIndexTriangle2]],
       t[kPolygonFillRoutines + idx[kIndexTriangle]], &ClipTriangle},
      {GL_QUADS, kBlockQuads, t[kQuadRoutines + idx[kIndexTriangle]], t[kQuadRoutines + idx[kIndexTriangle]],
       t[kPolygonFillRoutines + idx[kIndexTriangle]], &ClipQuad},
      {GL_QUAD_STRIP, kBlockQuadStrip, t[kQuadRoutines + idx[kIndexTriangle]],
       t[kQuadRoutines + idx[kIndexTriangle2]], t[kPolygonFillRoutines + idx[kIndexTriangle]], &ClipQuad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Clearing matters most for GL_TRIANGLE_FAN and GL_POLYGON, which share one block: the fan's
    // routine must not pass for the polygon's. For points this entry is neither cleared nor
    // checked.
    if (c.mode != GL_POINTS) ctx->routineBlocks[c.block].clippedRoutine = nullptr;
    gl::glBegin(c.mode);
    const PrimitiveRoutineBlock& b = *ctx->currentBlock;
    EXPECT_EQ(ctx->currentBlock, &ctx->routineBlocks[c.block]);
    EXPECT_EQ(b.routineInUse, c.first);
    EXPECT_EQ(b.firstRoutine, c.first);
    EXPECT_EQ(b.continuationRoutine, c.cont);
    if (c.mode != GL_POINTS) {
      EXPECT_EQ(b.clippedRoutine, c.clipped);
    }
    EXPECT_EQ(b.clipper, c.clipper);
    EXPECT_EQ(ctx->vertexProcs[0], &CallVertexProc);
    EXPECT_EQ(ctx->firstPrimitive, 1);
    gl::glEnd();
    // After glEnd every vertex slot must be idle again, so that a stray vertex does not reach the
    // assembly of the finished primitive.
    for (ContextProc p : ctx->vertexProcs) EXPECT_EQ(p, &IdleHandler);
  }
  gl::glBegin(GL_LINES);
  EXPECT_EQ(ctx->baseHeader & (kHeaderIndependentLines | kHeaderContinuedStrip), kHeaderIndependentLines);
  gl::glEnd();
  gl::glBegin(GL_LINE_STRIP);
  EXPECT_EQ(ctx->baseHeader & (kHeaderIndependentLines | kHeaderContinuedStrip), 0u);
  gl::glEnd();
  // Outlines are closed strips, also right after independent lines.
  gl::glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  for (GLenum mode : {GL_TRIANGLES, GL_QUAD_STRIP, GL_POLYGON}) {
    gl::glBegin(GL_LINES);
    gl::glEnd();
    gl::glBegin(mode);
    EXPECT_EQ(ctx->baseHeader & (kHeaderIndependentLines | kHeaderContinuedStrip), 0u) << mode;
    gl::glEnd();
  }
}

// Each count is one short of drawing something. A loop of two vertices, by contrast, already draws
// two segments.
TEST_F(BeginEnd, ShortLoopsAndPolygonsDrawNothing) {
  struct Case {
    GLenum mode;
    int vertices;
  } cases[] = {{GL_LINE_LOOP, 1}, {GL_POLYGON, 2}, {GL_TRIANGLES, 2}, {GL_QUADS, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Calls().clear();
    gl::glBegin(c.mode);
    RecordStage(3);
    // Saved after glBegin, so words written by the begin procedure itself do not count.
    const uint32_t* from = ctx->commandWritePointer;
    for (int i = 0; i < c.vertices; ++i) V(float(10 + i), 10);
    gl::glEnd();
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(Written(from).empty());
  }
}

}  // namespace
}  // namespace kmx::icd::test
