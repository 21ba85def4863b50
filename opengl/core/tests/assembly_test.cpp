// Primitive assembly: the vertices each kind hands to its vertex stage and
// in which order, colour-register loads and upgrades, the switch to the
// projective path inside a primitive, pinning and flat-shaded polygons.
#include <gtest/gtest.h>

#include "core/routine_table.h"
#include "core/state_flags.h"
#include "vertex_fixture.h"

namespace kmx::icd::test {
namespace {

namespace gl = kmx::icd;

using Assembly = VertexPath;

// Drives the vertex path through the gl entry points with a recorder standing in for the vertex
// stage or the rasterizers, then compares what reached it and which words went into the command
// stream. glBegin fills in the current routine block, so a test installs its recorder after
// glBegin and before the first vertex. Calls() collects the recorded calls and is cleared where
// one test runs several cases; Written(from) gives the words added since a saved write pointer.
// Later tests look into the vertex ring and the colour procedure, because fans and flat polygons
// must keep data of their first vertex while newer ones arrive.
struct OrderCase {
  GLenum mode;
  int vertices;
  int stageVertices;
  std::vector<std::vector<float>> calls;  // object x of V0, V1, ... per call
  std::vector<std::vector<int>> edges;    // empty: all 1
  std::vector<float> faceSigns;           // empty: not checked
};

// Object x is the 1-based number of the vertex, so a recorded list reads as vertex numbers, mostly
// newest first. A quad strip gets 4, 3, 1, 2, which walks the outline in the opposite sense to the
// 4, 3, 2, 1 of GL_QUADS; that is why its face sign is -1. In a triangle strip the winding flips
// with each vertex, hence 1, -1, 1. Left-over vertices, such as the seventh of GL_TRIANGLES, cause
// no call.
TEST_F(Assembly, VertexOrderPerKind) {
  const OrderCase cases[] = {
      {GL_POINTS, 3, 1, {{1}, {2}, {3}}, {}, {}},
      {GL_LINES, 5, 2, {{2, 1}, {4, 3}}, {}, {}},
      {GL_LINE_STRIP, 4, 2, {{2, 1}, {3, 2}, {4, 3}}, {}, {}},
      {GL_LINE_LOOP, 4, 2, {{2, 1}, {3, 2}, {4, 3}, {1, 4}}, {}, {}},
      {GL_LINE_LOOP, 2, 2, {{2, 1}, {1, 2}}, {}, {}},
      {GL_TRIANGLES, 7, 3, {{3, 2, 1}, {6, 5, 4}}, {}, {}},
      {GL_TRIANGLE_STRIP, 5, 3, {{3, 2, 1}, {4, 3, 2}, {5, 4, 3}}, {}, {1, -1, 1}},
      {GL_TRIANGLE_FAN, 5, 3, {{3, 2, 1}, {4, 3, 1}, {5, 4, 1}}, {}, {}},
      {GL_QUADS, 9, 4, {{4, 3, 2, 1}, {8, 7, 6, 5}}, {}, {}},
      {GL_QUAD_STRIP, 8, 4, {{4, 3, 1, 2}, {6, 5, 3, 4}, {8, 7, 5, 6}}, {}, {-1, -1, -1}},
      {GL_POLYGON, 3, 3, {{3, 2, 1}}, {{1, 1, 1}}, {}},
      // One triangle late; the edge back to P1 and P1's edge after the first
      // triangle are interior.
      {GL_POLYGON, 5, 3, {{3, 2, 1}, {4, 3, 1}, {5, 4, 1}}, {{0, 1, 1}, {0, 1, 0}, {1, 1, 0}}, {}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.vertices << " vertices");
    Calls().clear();
    // With the current flag at 1, a 0 in a recorded edge list can only come from assembly itself.
    gl::glEdgeFlag(1);
    gl::glBegin(c.mode);
    RecordStage(c.stageVertices);
    for (int i = 1; i <= c.vertices; ++i) V(float(i), 5);
    gl::glEnd();
    // Has to be an ASSERT: the loop below indexes both lists by the same k.
    ASSERT_EQ(Calls().size(), c.calls.size());
    for (size_t k = 0; k < c.calls.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(Calls()[k].x, c.calls[k]);
      std::vector<int> ones(c.stageVertices, 1);
      // A flag belongs to the edge that leaves its vertex. For the five-vertex polygon, triangle
      // 4, 3, 1 expects 0, 1, 0: 4 back to 1 is interior, 3 to 4 is a real edge, 1 to 3 is
      // interior. In the last triangle 5 back to 1 is real, so its first flag is 1.
      EXPECT_EQ(Calls()[k].edge, c.edges.empty() ? ones : c.edges[k]);
      if (!c.faceSigns.empty()) {
        EXPECT_EQ(Calls()[k].faceSign, c.faceSigns[k]);
      }
    }
  }
}

// Every vertex carries edge flag 0. Separate triangles and quads must pass the 0 on, while strips,
// fans, lines and points must hand 1 to the stage, so that a flag left at 0 cannot hide their
// edges. GL_POLYGON is not among the cases here.
TEST_F(Assembly, EdgeFlagsIgnoredExceptByIndependentPolygons) {
  struct Case {
    GLenum mode;
    int n;
    bool kept;
  } cases[] = {{GL_POINTS, 1, false},         {GL_LINES, 2, false},       {GL_LINE_STRIP, 2, false},
               {GL_TRIANGLE_STRIP, 3, false}, {GL_TRIANGLE_FAN, 3, false}, {GL_QUAD_STRIP, 4, false},
               {GL_TRIANGLES, 3, true},       {GL_QUADS, 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Calls().clear();
    gl::glEdgeFlag(0);
    gl::glBegin(c.mode);
    RecordStage(c.n);
    for (int i = 0; i < c.n; ++i) V(float(i), 0);
    gl::glEnd();
    gl::glEdgeFlag(1);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].edge, std::vector<int>(c.n, c.kept ? 0 : 1));
  }
}

// A stage that leaves a packet open as the rasterizers do.
void OpeningStage(RenderContext* ctx, VertexRecord*, VertexRecord*, VertexRecord*, VertexRecord*) {
  ctx->openPacketHeader = engine::Tri(0, engine::kModeOwnMode | engine::kModeStippleContinues);
  // This is the word the stream must show before the next register load or at glEnd; the test
  // below names the same value kClose.
  ctx->openPacketEnd = 0x7FF80000;
}

// While a triangle has one colour, the colour travels in a register that is loaded only when the
// packed value differs from the last one loaded. An open packet must be closed before a register
// load, so the order of the words matters as much as their values.
TEST_F(Assembly, ColourRegisterLoadsForFlatColouredTriangles) {
  constexpr uint32_t kClose = 0x7FF80000;
  ASSERT_FALSE(ctx->stateFlags & kFlagColorPerVertex);
  gl::glColor3f(1, 0, 0);
  gl::glBegin(GL_TRIANGLES);
  ctx->currentBlock->vertexStage = &OpeningStage;
  const uint32_t* from = ctx->commandWritePointer;
  V(1, 1), V(2, 1), V(2, 2);
  // No closing word comes first, because the stage opens its packet only after this load.
  EXPECT_EQ(Written(from), (std::vector<uint32_t>{kLoadColorRegister, 0xFF0000FF}));
  from = ctx->commandWritePointer;
  V(1, 1), V(2, 1), V(2, 2);
  EXPECT_TRUE(Written(from).empty()) << "same colour: no load";
  gl::glColor4f(0, 1, 0, 0.5f);
  V(1, 1), V(2, 1), V(2, 2);
  // The pointer still stands before the second triangle, which wrote nothing. The colour packs as
  // alpha, blue, green, red from the top byte down: 0.5 becomes 0x80, green 0xFF, giving
  // 0x8000FF00.
  EXPECT_EQ(Written(from), (std::vector<uint32_t>{kClose, kLoadColorRegister, 0x8000FF00}));
  EXPECT_EQ(ctx->colorRegister, 0x8000FF00u);
  from = ctx->commandWritePointer;
  gl::glEnd();
  EXPECT_EQ(Written(from), (std::vector<uint32_t>{kClose}));
  // The colours changed between triangles and not within one, so the primitive must stay on the
  // register path.
  EXPECT_FALSE(ctx->primitiveFlags & kFlagColorPerVertex);
}

// One register cannot hold two colours of the same primitive. A colour call between its vertices
// must therefore set the per-vertex flag and swap the block's routines for the variants whose
// table index has bit 0 set, while the primitive is open.
TEST_F(Assembly, ColourChangeInsideAPrimitiveUpgradesTheRoutines) {
  const uint8_t* idx = ctx->indexBytes;
  struct Case {
    GLenum mode;
    int n, changeAt;  // glColor before vertex changeAt (0-based)
    int block, base;
    uint8_t index;
  } cases[] = {
      {GL_TRIANGLES, 3, 1, kBlockTriangles, kTriangleRoutines, kIndexTriangle},
      {GL_TRIANGLE_STRIP, 4, 2, kBlockTriangleStrip, kTriangleRoutines, kIndexTriangle},
      {GL_QUADS, 4, 3, kBlockQuads, kQuadRoutines, kIndexTriangle},
      {GL_QUAD_STRIP, 4, 1, kBlockQuadStrip, kQuadRoutines, kIndexTriangle},
      {GL_POLYGON, 4, 2, kBlockFan, kFanRoutines, kIndexTriangle},
      // A colour at the fan's second vertex: the register would be stale.
      {GL_TRIANGLE_FAN, 3, 1, kBlockFan, kFanRoutines, kIndexTriangle},
      {GL_LINE_STRIP, 3, 1, kBlockLineStrip, kLineRoutines, kIndexLine},
      {GL_LINE_LOOP, 3, 2, kBlockLineLoop, kLineRoutines, kIndexLine},
      {GL_POINTS, 2, 1, kBlockPoints, kPointRoutines, kIndexPoint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    gl::glColor3f(0, 0, 1);
    gl::glBegin(c.mode);
    // The recorder needs the stage's vertex count: 1 for points, 2 for lines, 3 or 4 for the rest.
    // The choice between 3 and 4 relies on the two quad blocks being numbered after the triangle,
    // strip and fan blocks.
    RecordStage(c.mode == GL_POINTS ? 1 : c.mode >= GL_TRIANGLES ? (c.block >= kBlockQuads ? 4 : 3) : 2);
    const uint32_t* from = nullptr;
    for (int i = 0; i < c.n; ++i) {
      if (i == c.changeAt) {
        // Red is at least 1 here and green is 1, so the colour surely differs from the blue set
        // before glBegin.
        gl::glColor3f(float(i), 1, 0);
        from = ctx->commandWritePointer;
      }
      V(float(i), float(i * i));
    }
    const PrimitiveRoutineBlock& b = ctx->routineBlocks[c.block];
    EXPECT_TRUE(ctx->primitiveFlags & kFlagColorPerVertex);
    EXPECT_EQ(b.firstRoutine, PrimitiveRoutineTable[c.base + (idx[c.index] | 1)]);
    for (uint32_t w : Written(from)) EXPECT_NE(w, kLoadColorRegister) << "no load after the change";
    if (c.mode == GL_TRIANGLES) {
      EXPECT_EQ(b.continuationRoutine, b.firstRoutine);
    }
    if (c.mode == GL_TRIANGLE_STRIP) {
      // A strip has a separate continuation routine with its own index, and it must be upgraded
      // too; otherwise the triangles after the first would go on without vertex colours.
      EXPECT_EQ(b.continuationRoutine, PrimitiveRoutineTable[c.base + (idx[kIndexTriangle2] | 1)]);
    }
    gl::glEnd();
  }
}

TEST_F(Assembly, FourComponentQuadVertexSwitchesToTheProjectivePath) {
  gl::glBegin(GL_QUADS);
  RecordRasterizers(4);
  ASSERT_EQ(ctx->vertexProcs[2], &SwitchToProjectiveQuads);
  V(10, 10), V(20, 10), V(20, 20);
  // The w passed is 1, so the switch must follow from the four-component call and not from the
  // value of w. Three vertices are already waiting at this point and have to be converted before
  // the quad can be drawn.
  gl::glVertex4f(10, 20, 0, 1);
  const PrimitiveRoutineBlock& b = *ctx->currentBlock;
  EXPECT_EQ(b.vertexStage, PrimitiveRoutineTable[kQuadStageRoutines + (ctx->indexBytes[kIndexClass] | 4)]);
  EXPECT_EQ(b.clipper, &ClipQuadProjective);
  EXPECT_EQ(ctx->vertexProcs[2], &CallVertexProcAlt);
  ASSERT_EQ(Routines(), std::vector<std::string>{kFirst});
  EXPECT_EQ(Calls()[0].x, (std::vector<float>{10, 20, 20, 10}));
  // The waiting vertices carry clip coordinates and the window coordinates
  // derived from them.
  for (int i = 1; i < 4; ++i) {
    const VertexRecord* v = ctx->vertexRing[i];
    SCOPED_TRACE(v->object[0]);
    EXPECT_FLOAT_EQ(v->clip[0], v->object[0] / 160.0f - 1.0f);
    EXPECT_TRUE(v->flags & kVertexWindowValid);
    // Window coordinates are biased by 4096 and shifted by half a pixel, and y is flipped over the
    // height of 200. The vertex (20, 10) lands at x = 4096 + 20 - 0.5 = 4115.5 and y = 4096 + 200
    // - 10 - 0.5 = 4285.5.
    EXPECT_FLOAT_EQ(v->window[0], 4096.0f + v->object[0] - 0.5f);
    EXPECT_FLOAT_EQ(v->window[1], 4096.0f + 200.0f - v->object[1] - 0.5f);
  }
  V(30, 30), V(40, 30), V(40, 40), V(30, 40);
  EXPECT_EQ(Routines(), (std::vector<std::string>{kFirst, kFirst})) << "a quad opens its own packet";
  EXPECT_TRUE(ctx->vertexRing[1]->flags & kVertexWindowValid) << "still projective";
  gl::glEnd();
  gl::glBegin(GL_QUADS);
  EXPECT_EQ(ctx->vertexProcs[2], &SwitchToProjectiveQuads) << "the next primitive starts affine";
  gl::glEnd();
}

// A rasterizer drops the rest of a primitive on a non-finite coordinate by
// putting NullProc in the vertex slots; the closing parts belong to that rest.
TEST_F(Assembly, DroppedLoopsAndPolygonsAreNotClosed) {
  struct Case {
    GLenum mode;
    int stageVertices;
  } cases[] = {{GL_LINE_LOOP, 2}, {GL_POLYGON, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Calls().clear();
    gl::glBegin(c.mode);
    RecordStage(c.stageVertices);
    for (int i = 1; i <= 4; ++i) V(float(i), 0);
    // Taken before the drop. Without it, glEnd would still add the loop's segment back to the
    // first vertex, or the last triangle a polygon holds back.
    const size_t drawn = Calls().size();
    for (ContextProc& p : ctx->vertexProcs) p = &NullProc;
    V(5, 0);
    gl::glEnd();
    EXPECT_EQ(Calls().size(), drawn);
    // Dropping the rest must not keep glEnd from leaving the primitive.
    EXPECT_FALSE(InsideBeginEnd(ctx));
  }
}

// The first vertex is used by each triangle of the fan, but its colour and texture coordinates
// start out in rings that later calls write over. It must therefore refer to copies at index
// kRingSize, past the ring entries 0 to kRingSize - 1. Green 0.5 occurs in no later colour, so an
// overwritten record would show.
TEST_F(Assembly, FanPinsItsFirstVertex) {
  gl::glColor3f(0.25f, 0.5f, 0.75f);
  gl::glBegin(GL_TRIANGLE_FAN);
  RecordStage(3);
  V(0, 0);
  gl::glColor3f(1, 1, 1);
  V(1, 0);
  V(1, 1);
  for (int i = 0; i < 5; ++i) {
    gl::glColor3f(0, 0, float(i));
    V(0, float(i));
  }
  const VertexRecord* p1 = ctx->vertexRing[2];
  EXPECT_EQ(p1->object[0], 0.0f);
  EXPECT_EQ(p1->colorRecord, &ctx->colorRing[kRingSize]);
  EXPECT_EQ(p1->colorRecord->g, 0.5f);
  EXPECT_EQ(p1->texCoordRecord, &ctx->texCoordRing[kRingSize]);
  gl::glEnd();
}

const float kLitFront[4] = {1, 0, 0, 1};
const float kLitBack[4] = {0, 0, 1, 1};
// The result depends on currentFace alone and not on the vertex, so whoever wants both colours has
// to call it once with each face set.
void FaceLitColor(RenderContext* ctx, VertexRecord* v) {
  v->drawColor = ctx->currentFace == GL_FRONT ? kLitFront : kLitBack;
}

// A flat polygon takes its colour from the first vertex, which is no longer the newest one when
// the first triangle is complete. The colours for both faces must be kept aside, and FaceColorProc
// then replaces the vertex colour procedure until glEnd.
TEST_F(Assembly, FlatPolygonTakesTheFirstVertexColourOfEachFace) {
  ctx->lighting.shadeModel = GL_FLAT;
  ctx->vertexColorProc = &FaceLitColor;
  gl::glColor3f(0, 1, 0);
  gl::glBegin(GL_POLYGON);
  RecordStage(3);
  const uint32_t* from = ctx->commandWritePointer;
  V(0, 0), V(10, 0);
  gl::glColor3f(0.5f, 0.5f, 0.5f);
  V(10, 10);
  // Green (0, 1, 0, 1) packs to 0xFF00FF00. The grey set just before the third vertex must not
  // appear, although that vertex triggers the load.
  EXPECT_EQ(Written(from), (std::vector<uint32_t>{kLoadColorRegister, 0xFF00FF00})) << "the first vertex's colour";
  EXPECT_TRUE(ctx->primitiveFlags & kPrimitiveFlatPolygon);
  EXPECT_EQ(ctx->vertexColorProc, &FaceColorProc);
  gl::glColor3f(1, 1, 1);
  V(0, 10);
  EXPECT_FALSE(ctx->primitiveFlags & kFlagColorPerVertex) << "later colours change nothing";

  // The probe is zeroed, so a right colour can only come from what was kept for the face, not from
  // the vertex passed in.
  VertexRecord probe{};
  for (uint32_t face : {GLenum(GL_FRONT), GLenum(GL_BACK)}) {
    ctx->currentFace = face;
    FaceColorProc(ctx, &probe);
    const float* want = face == GL_FRONT ? kLitFront : kLitBack;
    EXPECT_EQ(std::vector<float>(probe.drawColor, probe.drawColor + 4), std::vector<float>(want, want + 4));
  }
  gl::glEnd();
  // Four vertices give two triangles; the second is sent by glEnd, since a polygon runs one
  // triangle late.
  EXPECT_EQ(Calls().size(), 2u);
  EXPECT_EQ(ctx->vertexColorProc, &FaceLitColor) << "restored at glEnd";
}

// Under lighting the lit colour of the first vertex lands in the very slots
// that the flat polygon keeps per face: both uses of one record.
TEST_F(Assembly, FlatLitPolygonKeepsTheFirstVertexLitColourOfEachFace) {
  // With the model's ambient light at zero and no light enabled in this test, the lit colour is
  // just the emission: red in front, blue behind.
  const GLfloat none[4] = {0, 0, 0, 1}, red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
  gl::glShadeModel(GL_FLAT);
  gl::glEnable(GL_LIGHTING);
  gl::glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
  gl::glLightModelfv(GL_LIGHT_MODEL_AMBIENT, none);
  gl::glMaterialfv(GL_FRONT, GL_EMISSION, red);
  gl::glMaterialfv(GL_BACK, GL_EMISSION, blue);
  gl::glBegin(GL_POLYGON);
  RecordStage(3);
  V(0, 0), V(10, 0);
  gl::glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, none);  // later vertices are dark
  V(10, 10), V(0, 10);
  // After four vertices the first one sits at index 3 of the ring. Lighting it anew with the
  // material set after the second vertex would leave black here.
  const VertexRecord* first = ctx->vertexRing[3];
  EXPECT_EQ(std::vector<float>(first->frontColor, first->frontColor + 4), std::vector<float>(red, red + 4));
  EXPECT_EQ(std::vector<float>(first->backColor, first->backColor + 4), std::vector<float>(blue, blue + 4));
  VertexRecord probe{};
  for (uint32_t face : {GLenum(GL_FRONT), GLenum(GL_BACK)}) {
    ctx->currentFace = face;
    ctx->vertexColorProc(ctx, &probe);
    const float* want = face == GL_FRONT ? red : blue;
    EXPECT_EQ(std::vector<float>(probe.drawColor, probe.drawColor + 4), std::vector<float>(want, want + 4));
  }
  gl::glEnd();
  gl::glDisable(GL_LIGHTING);
}

// Out-of-range components clamp and the others round to the nearest of 255 steps. In the second
// case -0.5 gives 00, 2.0 gives FF, 0.5 gives 80 and negative zero gives 00, so the word is
// 0x0080FF00. In the third, 0.2 * 255 = 51 is 0x33 and 0.999 * 255 = 254.7 rounds up to FF.
TEST_F(Assembly, PackedColourClampsByBitPattern) {
  struct Case {
    float rgba[4];
    uint32_t packed;
  } cases[] = {
      {{1, 0, 0, 1}, 0xFF0000FF},
      {{-0.5f, 2.0f, 0.5f, -0.0f}, 0x0080FF00},
      {{0.2f, 1.0000001f, -1e-30f, 0.999f}, 0xFF00FF33},
  };
  for (const Case& c : cases) EXPECT_EQ(PackedColor(c.rgba), c.packed) << std::hex << c.packed;
}

}  // namespace
}  // namespace kmx::icd::test
