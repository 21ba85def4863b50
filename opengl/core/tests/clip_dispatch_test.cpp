// Vertex stages with recording rasterizers: trivial accept and reject, the
// clip path, facing and culling, face changes with polygon stipple, unfilled
// modes and points on the bounds.
#include <gtest/gtest.h>

#include <cmath>

#include "core/state_flags.h"
#include "vertex_fixture.h"

namespace kmx::icd::test {
namespace {

namespace gl = kmx::icd;

// Runs the vertex stages themselves and records what they pass on to the rasterizers: which
// routine was called, with which vertices, face and clipped polygon. A test changes state, lets
// Settle() validate it, checks or forces the stage class, then begins a primitive and installs the
// recorders before sending vertices. In the class number, 1 stands for facing that matters, 2 for
// unfilled modes and 4 for the projective path, and the values add up. The coordinates are chosen
// against a view of 320 by 200.
class Stages : public VertexPath {
 protected:
  void SetUp() override {
    VertexPath::SetUp();
    Settle();
  }
  // Validates what was changed by hand so far.
  void Settle() {
    gl::glBegin(GL_POINTS);
    gl::glEnd();
    Calls().clear();
  }
  // The class must be written before glBegin, which picks the vertex stage by it, and the
  // recorders must come after, since glBegin fills the routine entries they replace. Forcing a
  // class holds only if no validation is pending, hence the earlier Settle(). With -1 the
  // validated class stays.
  void Begin(GLenum mode, int n, int cls = -1) {
    if (cls >= 0) ctx->indexBytes[kIndexClass] = uint8_t(cls);
    gl::glBegin(mode);
    RecordRasterizers(n);
  }
  std::vector<uint32_t> Faces() const {
    std::vector<uint32_t> f;
    for (const StageCall& c : Calls()) f.push_back(c.face);
    return f;
  }
  struct XY {
    float x, y;
  };
  // Sends the points in order for whatever primitive is open; nothing in it is specific to strips.
  static void Strip(std::initializer_list<XY> points) {
    for (const XY& p : points) V(p.x, p.y);
  }
};

TEST_F(Stages, OutsideTriangleOfAStripIsDroppedAndTheNextIsClipped) {
  Begin(GL_TRIANGLE_STRIP, 3, 0);
  Strip({{-30, 10}, {-20, 50}, {-10, 10}});
  EXPECT_TRUE(Calls().empty());
  // The four new vertices complete four triangles. The first two still use vertices at x = -20 and
  // -10 and are clipped. The third, 50, 60, 70, is wholly inside and must start with the first
  // routine, as nothing before it can be continued; the fourth then continues it.
  Strip({{50, 50}, {60, 10}, {70, 50}, {80, 10}});
  EXPECT_EQ(Routines(), (std::vector<std::string>{kClipped, kClipped, kFirst, kCont}));
  EXPECT_GE(Calls()[0].polygonCount, 3);
  EXPECT_EQ(ctx->polygonCount, 0);
  gl::glEnd();
}

TEST_F(Stages, QuadWithOneVertexInsideIsClipped) {
  Begin(GL_QUADS, 4, 0);
  // Only (300, 50) lies left of the bound at x = 320. Cutting the corner leaves that vertex and
  // two points on the bound, so three in all.
  Strip({{300, 50}, {400, 10}, {400, 100}, {350, 100}});
  ASSERT_EQ(Routines(), std::vector<std::string>{kClipped});
  EXPECT_EQ(Calls()[0].polygonCount, 3) << "the corner inside the bound";
  for (const ClipVertex& c : Calls()[0].polygon) EXPECT_LE(c.x, ctx->clipBounds[3]);
  // All four x values are 400 or more, so one plane rejects the whole quad without clipping.
  Strip({{400, 50}, {500, 10}, {500, 100}, {450, 100}});
  EXPECT_EQ(Calls().size(), 1u) << "wholly beyond one plane";
  gl::glEnd();
}

// The three points lie on the line y = x, so the area is 0 and its sign decides nothing. Zero must
// count as back-facing: culling back faces drops the triangle, culling front faces draws it with
// GL_BACK.
TEST_F(Stages, ZeroAreaTriangleIsABackFace) {
  ctx->enable.cullFace = 1;
  for (GLenum cull : {GLenum(GL_BACK), GLenum(GL_FRONT)}) {
    SCOPED_TRACE(cull);
    Calls().clear();
    ctx->polygon.cullFaceMode = cull;
    Begin(GL_TRIANGLES, 3, 1);
    Strip({{10, 10}, {40, 40}, {70, 70}});
    if (cull == GL_BACK) {
      // A culled triangle must not move the block on to its continuation routine, because nothing
      // was drawn that could be continued.
      EXPECT_EQ(ctx->currentBlock->routineInUse, ctx->currentBlock->firstRoutine);
    }
    gl::glEnd();
    EXPECT_EQ(Faces(), cull == GL_BACK ? std::vector<uint32_t>{} : std::vector<uint32_t>{GL_BACK});
  }
}

// On the projective path a clipped triangle is faced on the clipped polygon.
TEST_F(Stages, DegenerateClippedProjectiveTriangleIsABackFace) {
  gl::glMatrixMode(GL_PROJECTION);
  gl::glLoadIdentity();
  gl::glFrustum(-1, 1, -1, 1, 1, 10);
  gl::glMatrixMode(GL_MODELVIEW);
  ctx->enable.cullFace = 1;
  Revalidate();
  Settle();
  // Class 5 is 4 for the projective path plus 1 for facing, which culling makes necessary.
  ASSERT_EQ(ctx->indexBytes[kIndexClass], 5);
  for (GLenum cull : {GLenum(GL_BACK), GLenum(GL_FRONT)}) {
    SCOPED_TRACE(cull);
    Calls().clear();
    ctx->polygon.cullFaceMode = cull;
    Begin(GL_TRIANGLES, 3);
    // Collinear, through both side planes.
    V(-8, 0, -5), V(0, 1, -5), V(8, 2, -5);
    gl::glEnd();
    EXPECT_EQ(Routines(), cull == GL_BACK ? std::vector<std::string>{} : std::vector<std::string>{kClipped});
    // The face is set even when the triangle is culled, which shows that it was determined before
    // the decision to drop it.
    EXPECT_EQ(ctx->currentFace, uint32_t(GL_BACK));
  }
}

TEST_F(Stages, FaceChangesOpenNewPackets) {
  // Two-sided lighting turns the faces bit on.
  ctx->enable.lighting = 1;
  ctx->lighting.twoSide = 1;
  Revalidate();
  Settle();
  ASSERT_EQ(ctx->indexBytes[kIndexClass] & 1, 1);
  // In the first strip the second triangle, (110, 100), (105, 110), (105, 90), turns the same way
  // as the first. A strip should alternate, so it counts as a back face. The third turns the same
  // way again and is a front face, so each one needs the first routine. The second strip
  // alternates properly and is continued.
  struct Case {
    std::vector<XY> strip;
    std::vector<std::string> routines;
    std::vector<uint32_t> faces;
  } cases[] = {
      {{{100, 100}, {110, 100}, {105, 110}, {105, 90}, {115, 100}},
       {kFirst, kFirst, kFirst},
       {GL_FRONT, GL_BACK, GL_FRONT}},
      {{{100, 100}, {110, 100}, {100, 110}, {110, 110}, {100, 120}},
       {kFirst, kCont, kCont},
       {GL_FRONT, GL_FRONT, GL_FRONT}},
  };
  for (const Case& c : cases) {
    Calls().clear();
    gl::glBegin(GL_TRIANGLE_STRIP);
    RecordRasterizers(3);
    for (const XY& p : c.strip) V(p.x, p.y);
    gl::glEnd();
    EXPECT_EQ(Routines(), c.routines);
    EXPECT_EQ(Faces(), c.faces);
  }
}

TEST_F(Stages, StippleOnlyOnFilledFaces) {
  ctx->polygon.backMode = GL_LINE;
  ctx->enable.polygonStipple = 1;
  ctx->polygonStipple.rows[3] = 0x0F0F0F0F;
  Revalidate();
  Settle();
  // Class 3 is 2 for the unfilled back mode plus 1, because the two faces are drawn differently.
  ASSERT_EQ(ctx->indexBytes[kIndexClass], 3);
  ASSERT_TRUE(ctx->stateFlags & kFlagPolygonStipple);
  gl::glColor3f(1, 1, 1);
  const uint32_t* from = ctx->commandWritePointer;
  gl::glBegin(GL_TRIANGLE_STRIP);
  RecordRasterizers(3);
  Strip({{100, 100}, {110, 100}, {105, 110}, {105, 90}, {115, 100}});
  gl::glEnd();
  // The back triangle becomes one outline of three edges. The front triangle after it cannot
  // continue the earlier packet, which was closed for the raster-mode load, and so starts with the
  // first routine.
  EXPECT_EQ(Routines(), (std::vector<std::string>{kFirst, kEdgeFirst, kEdgeCont, kEdgeCont, kFirst}));
  const uint32_t mode = RasterMode(ctx) & ~kRasterPolygonStipple;
  const uint32_t set = mode | kRasterPolygonStipple;
  EXPECT_EQ(Written(from), (std::vector<uint32_t>{kLoadRasterMode, set,    // the begin procedure
                                                  kLoadColorRegister, 0xFFFFFFFF,
                                                  0x7FF80000,                // front packet closed
                                                  kLoadRasterMode, mode,     // back face: outline
                                                  kLoadRasterMode, set,      // front again
                                                  0x7FF80000}));             // glEnd
}

TEST_F(Stages, UnfilledModesDrawFlaggedVerticesAndEdges) {
  struct Case {
    GLenum mode;
    std::vector<std::string> routines;
    std::vector<std::vector<float>> x;
  } cases[] = {
      // Drawing order V2, V1, V0; the middle vertex has edge flag 0.
      {GL_POINT, {kPoint, kPoint}, {{10}, {30}}},
      {GL_LINE, {kEdgeFirst, kEdgeFirst}, {{20, 10}, {10, 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Calls().clear();
    ctx->polygon.frontMode = ctx->polygon.backMode = c.mode;
    Revalidate();
    Settle();
    // Both faces use the same mode here, so the facing bit stays off and the class is 2, not 3.
    ASSERT_EQ(ctx->indexBytes[kIndexClass], 2);
    gl::glBegin(GL_TRIANGLES);
    RecordRasterizers(3);
    gl::glEdgeFlag(1);
    V(10, 10);
    // The flag covers the edge that leaves the next vertex, here 20 to 30. In line mode 10 to 20
    // is drawn, 20 to 30 is skipped and 30 to 10 starts anew, so both recorded edges use the
    // first-edge routine.
    gl::glEdgeFlag(0);
    V(20, 10);
    gl::glEdgeFlag(1);
    V(30, 20);
    gl::glEnd();
    EXPECT_EQ(Routines(), c.routines);
    for (size_t k = 0; k < c.x.size() && k < Calls().size(); ++k) EXPECT_EQ(Calls()[k].x, c.x[k]);
  }
}

TEST_F(Stages, ClippedOutlineIsClosed) {
  struct Case {
    const char* what;
    bool userPlane;  // keeps object x <= 100
    std::vector<XY> triangle;
    float boundX;    // window x of the cutting plane
  } const cases[] = {
      {"view bound", false, {{-10, 10}, {50, 10}, {20, 50}}, ctx->clipBounds[0]},
      {"user plane behind the newest vertex", true, {{50, 10}, {90, 30}, {150, 50}}, 4096.0f + 100.0f - 0.5f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Calls().clear();
    // The plane keeps points with -x + 100 >= 0. It is set for both cases but takes effect only
    // through the mask below.
    ctx->transform.eyeClipPlanes[0][0] = -1.0f;
    ctx->transform.eyeClipPlanes[0][3] = 100.0f;
    ctx->enable.clipPlaneMask = k.userPlane ? 1 : 0;
    ctx->polygon.frontMode = ctx->polygon.backMode = GL_LINE;
    Revalidate();
    Settle();
    gl::glBegin(GL_TRIANGLES);
    RecordRasterizers(3);
    for (const XY& p : k.triangle) V(p.x, p.y);
    gl::glEnd();
    ASSERT_EQ(Routines(), std::vector<std::string>{kOutline});
    const StageCall& c = Calls()[0];
    ASSERT_EQ(c.polygonCount, 5) << "four clipped vertices and the first again";
    EXPECT_EQ(c.polygon.front().x, c.polygon.back().x);
    EXPECT_EQ(c.polygon.front().y, c.polygon.back().y);
    // The outline runs along the cut: the vertex leaving it starts a boundary edge.
    auto onBound = [&](const ClipVertex& v) { return std::fabs(v.x - k.boundX) < 1e-3f; };
    int alongBound = 0;
    // The five entries form four edges, and the repeated first vertex includes the closing one.
    // Only the two cut points lie on the bound, so exactly one flagged edge may run along it.
    for (int i = 0; i + 1 < 5; ++i)
      alongBound += c.polygon[i].edgeFlag && onBound(c.polygon[i]) && onBound(c.polygon[i + 1]);
    EXPECT_EQ(alongBound, 1);
  }
  ctx->enable.clipPlaneMask = 0;
}

// The bounds belong to the view: 0 and 320 are drawn, -0.001 and 320.01 are not. A NaN makes every
// comparison false, so a point may be accepted only by passing the inside test; a test for being
// outside would let it through.
TEST_F(Stages, PointsOnTheBoundsAreDrawn) {
  struct Case {
    float x, y;
    bool drawn;
  } cases[] = {{0, 100, true},       {320, 100, true}, {100, 0, true},     {100, 200, true},
               {-0.001f, 100, false}, {320.01f, 100, false}, {100, -0.01f, false}, {NAN, 100, false}};
  Begin(GL_POINTS, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    Calls().clear();
    V(c.x, c.y);
    EXPECT_EQ(Calls().size(), c.drawn ? 1u : 0u);
  }
  gl::glEnd();
}

TEST_F(Stages, ProjectiveTriangleThroughTheEyePlaneIsClippedIntoTheVolume) {
  gl::glMatrixMode(GL_PROJECTION);
  gl::glLoadIdentity();
  gl::glFrustum(-1, 1, -1, 1, 1, 10);
  gl::glMatrixMode(GL_MODELVIEW);
  // Everything changed here went through gl calls, so Settle() alone is enough to derive the
  // projective class.
  Settle();
  ASSERT_EQ(ctx->indexBytes[kIndexClass] & 4, 4);
  gl::glBegin(GL_TRIANGLES);
  RecordRasterizers(3);
  gl::glVertex3f(-1, -1, -5);
  gl::glVertex3f(1, -1, -5);
  gl::glVertex3f(0, 1, 5);  // behind the eye: w < 0
  V(0.0f, 0.5f, -4.0f);     // and one wholly inside
  V(0.5f, 0.0f, -4.0f);
  V(0.5f, 0.5f, -4.0f);
  gl::glEnd();
  ASSERT_EQ(Routines(), (std::vector<std::string>{kClipped, kFirst}));
  const float* b = ctx->clipBounds;
  for (const ClipVertex& c : Calls()[0].polygon) {
    // The third vertex has w = -z = -5. Dividing by a negative w would mirror it into view, so
    // clipping must leave only vertices with w above 0.
    EXPECT_GT(c.w, 0.0f);
    EXPECT_GE(c.x, b[0] - 0.01f);
    EXPECT_LE(c.x, b[3] + 0.01f);
    EXPECT_GE(c.y, b[1] - 0.01f);
    EXPECT_LE(c.y, b[4] + 0.01f);
  }
  // The accepted triangle got window coordinates from its clip coordinates.
  for (int i = 1; i < 3; ++i) EXPECT_TRUE(ctx->vertexRing[i]->flags & kVertexWindowValid);
}

TEST_F(Stages, UserPlaneClipsALine) {
  const double plane[4] = {-1, 0, 0, 100};  // keeps x <= 100
  ctx->transform.eyeClipPlanes[0][0] = float(plane[0]);
  ctx->transform.eyeClipPlanes[0][3] = float(plane[3]);
  ctx->enable.clipPlaneMask = 1;
  Revalidate();
  Settle();
  gl::glBegin(GL_LINES);
  RecordRasterizers(2);
  // The first line has plane distances 100 - 50 = 50 and 100 - 150 = -50, so it is cut at x = 100;
  // the second lies wholly on the kept side.
  Strip({{50, 50}, {150, 50}, {10, 10}, {20, 20}});
  gl::glEnd();
  ASSERT_EQ(Routines(), (std::vector<std::string>{kClipped, kFirst}));
  ASSERT_EQ(Calls()[0].polygonCount, 2);
  // The cut end comes second, at window x 4096 + 100 - 0.5 = 4195.5.
  EXPECT_NEAR(Calls()[0].polygon[1].x, 4096.0f + 100.0f - 0.5f, 1e-3);
  ctx->enable.clipPlaneMask = 0;
}

}  // namespace
}  // namespace kmx::icd::test
