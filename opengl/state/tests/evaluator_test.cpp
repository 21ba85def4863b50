// Evaluator maps, grids and evaluation: the errors and their order, control
// point addressing, list replay, and the vertices evaluation issues (seen by
// recording begin, vertex and end procedures in place of the vertex path).
#include <cmath>
#include <string>
#include <vector>

#include "state/display_list.h"
#include "core/services.h"
#include "state/evaluators.h"
#include "state_fixture.h"

namespace kmx::icd::test {
namespace {

using namespace kmx::icd;

// Drives the evaluator entry points through the fixture's context and compares the results with
// values worked out by hand or evaluated again point by point. SetUp clears two static logs and
// puts RecordBegin in the begin table; when a primitive opens, RecordBegin notes it in
// Primitives() and installs RecordVertex, which appends one Issued to Log() per vertex. The logs
// outlive a test and grow until cleared, so a test that checks several primitives must clear them
// in between. The maps are of low order, with control points chosen so that the expected vertex
// follows directly from u and v.
struct Issued {
  GLenum begin = 0;  // the primitive the vertex belongs to, 0 outside
  float object[4];
  float color[4];
  float normal[3];
  float texCoord[4];
  // Taken from the template argument of the recorder that ran, so it tells which vertex procedure
  // slot was called, not what the vertex holds.
  int components;
};

// Returns a reference to one shared vector. A test that evaluates again while walking earlier
// results has to copy it first, as the mesh tests do.
std::vector<Issued>& Log() {
  static std::vector<Issued> log;
  return log;
}
// RecordBegin adds an entry and the idle end procedure adds none, so the size is the number of
// primitives begun.
std::vector<std::string>& Primitives() {
  static std::vector<std::string> p;
  return p;
}

// Reads the vertex from slot 0 of the ring and copies the numbers out through its record pointers.
// Keeping the pointers instead would tie a logged vertex to storage that a later vertex may reuse.
template <int Components>
void RecordVertex(RenderContext* ctx) {
  const VertexRecord* v = ctx->vertexRing[0];
  Issued i;
  i.begin = ctx->primitiveMode;
  for (int c = 0; c < 4; ++c) i.object[c] = v->object[c];
  const ColorRecord* col = v->colorRecord;
  i.color[0] = col->r, i.color[1] = col->g, i.color[2] = col->b, i.color[3] = col->a;
  const NormalRecord* n = v->lightInputRecord->normal;
  i.normal[0] = n->nx, i.normal[1] = n->ny, i.normal[2] = n->nz;
  const TexCoordRecord* t = v->texCoordRecord;
  i.texCoord[0] = t->s, i.texCoord[1] = t->t, i.texCoord[2] = t->r, i.texCoord[3] = t->q;
  i.components = Components;
  Log().push_back(i);
}

void RecordBegin(RenderContext* ctx) {
  // Slots 0 and 1 share the three-component recorder, so a logged count of 4 proves that slot 2
  // was called.
  ctx->vertexProcs[0] = ctx->vertexProcs[1] = &RecordVertex<3>;
  ctx->vertexProcs[2] = &RecordVertex<4>;
  ctx->endProc = &IdleHandler;
  Primitives().push_back("begin " + std::to_string(ctx->primitiveMode));
}

class Evaluators : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    Log().clear();
    Primitives().clear();
    // The validation hook is replaced as well, so the real one does not run between these
    // assignments and a glBegin.
    ctx->validateProc = &IdleHandler;
    // Meshes begin points, line strips or quad strips depending on their mode, so the whole table
    // is redirected.
    for (ContextProc& p : ctx->beginProcs) p = &RecordBegin;
  }
  // The object x, y of each issued vertex.
  static std::vector<std::pair<float, float>> Points() {
    std::vector<std::pair<float, float>> p;
    for (const Issued& i : Log()) p.emplace_back(i.object[0], i.object[1]);
    return p;
  }
  // A patch P(u, v) = (u, v, 0) of order 2 on the unit square.
  void PlanePatch() {
    // The outer index is u and the inner one v: ustride 6 steps over two points of three floats,
    // vstride 3 over one. pts[1][0] = (1, 0, 0) is the corner u = 1, v = 0. An evaluated x, y
    // therefore equals the u, v it came from, which the mesh tests rely on.
    const float pts[2][2][3] = {{{0, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {1, 1, 0}}};
    glMap2f(GL_MAP2_VERTEX_3, 0, 1, 6, 2, 0, 1, 3, 2, &pts[0][0][0]);
    glEnable(GL_MAP2_VERTEX_3);
  }
};

// An order 2 map with these two points gives x = u on the domain 0 to 1.
const float kLine[2][3] = {{0, 0, 0}, {1, 0, 0}};

TEST_F(Evaluators, MapErrorsInTheirOrder) {
  // Large enough that even an accepted call would stay inside it: the vorder 31 row would reach
  // element 3 + 30 * 3 + 2 = 95.
  const float pts[31 * 4 * 30] = {};
  // The row with target 0x1234 also has equal domain ends and must report the value error, which
  // fixes the order of the two checks. The accepted "stride k" row defines GL_MAP1_INDEX, so the
  // GL_MAP1_VERTEX_3 query below still sees a map touched by refused calls alone.
  ExpectErrors({
      {"order above 30", [&] { glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 31, pts); }, GL_INVALID_VALUE},
      {"order 0", [&] { glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 0, pts); }, GL_INVALID_VALUE},
      {"two-dimensional target", [&] { glMap1f(GL_MAP2_VERTEX_3, 0, 1, 3, 4, pts); }, GL_INVALID_ENUM},
      {"values before the target", [&] { glMap1f(0x1234, 0, 0, 3, 4, pts); }, GL_INVALID_VALUE},
      {"NaN domain is empty", [&] { glMap1f(GL_MAP1_VERTEX_3, NAN, 1, 3, 4, pts); }, GL_INVALID_VALUE},
      {"stride below k", [&] { glMap1f(GL_MAP1_VERTEX_3, 0, 1, 2, 4, pts); }, GL_INVALID_VALUE},
      {"stride k", [&] { glMap1d(GL_MAP1_INDEX, 0, 1, 1, 4, reinterpret_cast<const double*>(pts)); }, 0},
      {"empty v domain", [&] { glMap2f(GL_MAP2_VERTEX_3, 0, 1, 3, 2, 1, 1, 3, 2, pts); }, GL_INVALID_VALUE},
      {"vorder 31", [&] { glMap2f(GL_MAP2_VERTEX_3, 0, 1, 3, 2, 0, 1, 3, 31, pts); }, GL_INVALID_VALUE},
      {"one-dimensional target", [&] { glMap2f(GL_MAP1_VERTEX_3, 0, 1, 3, 2, 0, 1, 3, 2, pts); },
       GL_INVALID_ENUM},
      {"vstride below k", [&] { glMap2f(GL_MAP2_COLOR_4, 0, 1, 8, 2, 0, 1, 3, 2, pts); }, GL_INVALID_VALUE},
      {"ustride below k", [&] { glMap2f(GL_MAP2_COLOR_4, 0, 1, 3, 2, 0, 1, 4, 2, pts); }, GL_INVALID_VALUE},
      {"grid of no segments", [] { glMapGrid1f(0, 0, 1); }, GL_INVALID_VALUE},
      {"grid of negative segments", [] { glMapGrid2d(-1, 0, 1, 1, 0, 1); }, GL_INVALID_VALUE},
      {"grid v segments", [] { glMapGrid2f(1, 0, 1, 0, 0, 1); }, GL_INVALID_VALUE},
      {"mesh mode", [] { glEvalMesh2(GL_POLYGON, 0, 1, 0, 1); }, GL_INVALID_ENUM},
      {"mesh1 mode", [] { glEvalMesh1(GL_FILL, 0, 1); }, GL_INVALID_ENUM},
  });
  // The refused calls asked for orders 31, 0 and 4, so the default of 1 cannot be mistaken for one
  // of them.
  GLint order = 0;
  glGetMapiv(GL_MAP1_VERTEX_3, GL_ORDER, &order);
  EXPECT_EQ(order, 1) << "refused maps change nothing";
  GLint segments = 0;
  glGetIntegerv(GL_MAP1_GRID_SEGMENTS, &segments);
  EXPECT_EQ(segments, 1) << "a refused grid changes nothing";
  // The arguments below would be accepted outside a primitive, so an error can come only from the
  // position between glBegin and glEnd. glEvalCoord1f is allowed there.
  glBegin(GL_POINTS);
  ExpectErrors({
      {"map inside", [&] { glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 2, pts); }, GL_INVALID_OPERATION},
      {"grid inside", [] { glMapGrid1f(2, 0, 1); }, GL_INVALID_OPERATION},
      {"mesh inside", [] { glEvalMesh1(GL_LINE, 0, 1); }, GL_INVALID_OPERATION},
      {"coord inside records nothing", [] { glEvalCoord1f(0.5f); }, 0},
  });
  glEnd();
}

TEST_F(Evaluators, StridesAddressTheControlPoints) {
  // Point (i, j) at element i * ustride + j * vstride; the padding is skipped.
  std::vector<float> src(200, -1.0f);
  // The value encodes its own indices: i = 2, j = 1, c = 0 is written to src[87] as 210 and must
  // come back as packed[10]. A -1 in the result would mean that padding was read.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j)
      for (int c = 0; c < 2; ++c) src[size_t(i * 40 + j * 7 + c)] = float(100 * i + 10 * j + c);
  glMap2f(GL_MAP2_TEXTURE_COORD_2, 0, 1, 40, 3, 0, 1, 7, 2, src.data());
  float got[12] = {};
  glGetMapfv(GL_MAP2_TEXTURE_COORD_2, GL_COEFF, got);
  const float packed[12] = {0, 1, 10, 11, 100, 101, 110, 111, 200, 201, 210, 211};
  // Coefficients are stored and returned without arithmetic, so exact comparison holds.
  for (int k = 0; k < 12; ++k) EXPECT_EQ(got[k], packed[k]) << k;
  // ustride = vorder * vstride reads one packed array.
  glMap2f(GL_MAP2_TEXTURE_COORD_2, 0, 1, 4, 3, 0, 1, 2, 2, packed);
  float again[12] = {};
  glGetMapfv(GL_MAP2_TEXTURE_COORD_2, GL_COEFF, again);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(again[k], packed[k]) << k;
}

TEST_F(Evaluators, ListReplayGivesTheSameMap) {
  const double pts[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
  glNewList(5, GL_COMPILE);
  // Called through the context's current table, so the call goes to whichever table is in force
  // after glNewList.
  ctx->currentProcTable->glMap1d(GL_MAP1_VERTEX_4, -2, 3, 4, 4, &pts[0][0]);
  // The uorder of 31 is out of range, so the null control points need not be read. The error is
  // expected from glCallList, not here.
  ctx->currentProcTable->glMap2f(GL_MAP2_VERTEX_3, 0, 1, 3, 31, 0, 1, 3, 2, nullptr);  // refused at replay
  glEndList();
  GLint order = 0;
  glGetMapiv(GL_MAP1_VERTEX_4, GL_ORDER, &order);
  EXPECT_EQ(order, 1) << "GL_COMPILE defines nothing";
  // One replay does both: it defines the first map and then raises the error of the second. The
  // refused command must not undo the map before it.
  EXPECT_EQ(ErrorOf([] { glCallList(5); }), GLenum(GL_INVALID_VALUE));
  double listed[16], domain[2];
  glGetMapdv(GL_MAP1_VERTEX_4, GL_COEFF, listed);
  glGetMapdv(GL_MAP1_VERTEX_4, GL_DOMAIN, domain);
  EXPECT_EQ(domain[0], -2.0);
  EXPECT_EQ(domain[1], 3.0);
  // Small whole numbers survive a trip through float unchanged, so the doubles can be compared
  // exactly.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(listed[k], double(k + 1));
  const float fpts[2][2][3] = {{{1, 2, 3}, {4, 5, 6}}, {{7, 8, 9}, {10, 11, 12}}};
  glNewList(6, GL_COMPILE_AND_EXECUTE);
  // The v domain runs from 1 down to 0. A reversed domain is legal; equal ends are what gets
  // refused. Because this list also executes, the map read next is the directly defined one.
  ctx->currentProcTable->glMap2f(GL_MAP2_NORMAL, 0, 2, 6, 2, 1, 0, 3, 2, &fpts[0][0][0]);
  glEndList();
  float direct[12];
  glGetMapfv(GL_MAP2_NORMAL, GL_COEFF, direct);
  // Without this reset the map left by the executing list would still be there, and the comparison
  // would pass even if replay did nothing.
  FreeEvaluatorMaps(ctx);  // back to the defaults
  InitEvaluatorState(ctx);
  glCallList(6);
  float replayed[12], dom[4];
  glGetMapfv(GL_MAP2_NORMAL, GL_COEFF, replayed);
  glGetMapfv(GL_MAP2_NORMAL, GL_DOMAIN, dom);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(replayed[k], direct[k]);
  // GL_DOMAIN returns u1, u2, v1, v2, so index 1 is the end of u and index 2 the start of v.
  EXPECT_EQ(dom[1], 2.0f);
  EXPECT_EQ(dom[2], 1.0f);
}

// The default maps have order 1, a single control point, so the result is constant whatever u and
// v are: the vertex (0, 0, 0, 1) and the colour white.
TEST_F(Evaluators, FreshContextEvaluatesTheDefaults) {
  glEnable(GL_MAP2_VERTEX_4);
  glEnable(GL_MAP1_COLOR_4);
  glEnable(GL_MAP1_VERTEX_3);
  glColor3f(0.1f, 0.2f, 0.3f);
  glBegin(GL_POINTS);
  glEvalCoord2f(0.3f, 0.7f);
  glEvalCoord1f(0.6f);
  glEnd();
  ASSERT_EQ(Log().size(), 2u);
  EXPECT_EQ(Log()[0].components, 4);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(Log()[0].object[c], c == 3 ? 1.0f : 0.0f);
  for (float c : Log()[1].color) EXPECT_EQ(c, 1.0f) << "white";
  // An evaluated colour belongs to its vertex alone and does not become the current colour.
  EXPECT_EQ(ctx->current.colorCursor->r, 0.1f) << "the current colour is kept";
}

TEST_F(Evaluators, EvalCoordIssuesOnlyInsideBeginEnd) {
  glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 2, &kLine[0][0]);
  glEnable(GL_MAP1_VERTEX_3);
  glNormal3f(0, 1, 0);
  glTexCoord2f(0.5f, 0.25f);
  // Outside a primitive the call must issue nothing; the same call after glBegin gives exactly one
  // vertex.
  glEvalCoord1f(0.25f);
  EXPECT_TRUE(Log().empty());
  glBegin(GL_POINTS);
  glEvalCoord1f(0.25f);
  glEnd();
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].components, 3);
  // x = 0.75 * 0 + 0.25 * 1, exact in binary. The three-component map leaves w at 1.
  const float expected[4] = {0.25f, 0, 0, 1};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(Log()[0].object[c], expected[c]);
  EXPECT_EQ(Log()[0].normal[1], 1.0f) << "the current normal";
  EXPECT_EQ(Log()[0].texCoord[0], 0.5f);
  // With no normal or texture map enabled the vertex takes the current values, and evaluation must
  // leave those as they were.
  const NormalRecord* n = ctx->current.lightingCursor->normal;
  EXPECT_EQ(n->ny, 1.0f);
  EXPECT_EQ(ctx->current.texCoordCursor->t, 0.25f);
}

TEST_F(Evaluators, TextureMapPrecedence) {
  // Both maps are constant, because the basis weights sum to 1. The texture coordinates thus show
  // which map was used, independent of the point.
  const float tc2[2][2][2] = {{{0.5f, 0.5f}, {0.5f, 0.5f}}, {{0.5f, 0.5f}, {0.5f, 0.5f}}};
  const float tc4[2][2][4] = {{{1, 2, 3, 4}, {1, 2, 3, 4}}, {{1, 2, 3, 4}, {1, 2, 3, 4}}};
  PlanePatch();
  glMap2f(GL_MAP2_TEXTURE_COORD_2, 0, 1, 4, 2, 0, 1, 2, 2, &tc2[0][0][0]);
  glMap2f(GL_MAP2_TEXTURE_COORD_4, 0, 1, 8, 2, 0, 1, 4, 2, &tc4[0][0][0]);
  glEnable(GL_MAP2_TEXTURE_COORD_2);
  glEnable(GL_MAP2_TEXTURE_COORD_4);
  glBegin(GL_POINTS);
  glEvalCoord2f(0.5f, 0.5f);
  glDisable(GL_MAP2_TEXTURE_COORD_4);  // refused inside: still enabled
  glEnd();
  glDisable(GL_MAP2_TEXTURE_COORD_4);
  glBegin(GL_POINTS);
  glEvalCoord2f(0.5f, 0.5f);
  glEnd();
  ASSERT_EQ(Log().size(), 2u);
  // With both enabled the four-component map wins. The two-component one fills r with 0 and q with
  // 1.
  const float four[4] = {1, 2, 3, 4}, two[4] = {0.5f, 0.5f, 0, 1};
  for (int c = 0; c < 4; ++c) {
    EXPECT_FLOAT_EQ(Log()[0].texCoord[c], four[c]);
    EXPECT_FLOAT_EQ(Log()[1].texCoord[c], two[c]);
  }
}

TEST_F(Evaluators, AutomaticNormals) {
  PlanePatch();
  // The map's normal points along x and the plane's own along z, so a logged normal shows its
  // source. With GL_AUTO_NORMAL on, the computed normal wins although the map stays enabled.
  const float normals[2][2][3] = {{{1, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {1, 0, 0}}};
  glMap2f(GL_MAP2_NORMAL, 0, 1, 6, 2, 0, 1, 3, 2, &normals[0][0][0]);
  glEnable(GL_MAP2_NORMAL);
  glBegin(GL_POINTS);
  glEvalCoord2f(0.25f, 0.75f);  // the normal map
  glEnable(GL_AUTO_NORMAL);     // refused inside
  glEnd();
  glEnable(GL_AUTO_NORMAL);
  // A colour map at the same orders between: the cached bases stay right.
  const float colors[2][2][4] = {{{1, 0, 0, 1}, {0, 1, 0, 1}}, {{0, 0, 1, 1}, {1, 1, 1, 1}}};
  glMap2f(GL_MAP2_COLOR_4, 0, 1, 8, 2, 0, 1, 4, 2, &colors[0][0][0]);
  glEnable(GL_MAP2_COLOR_4);
  glBegin(GL_POINTS);
  // Going to another point and back would expose basis values kept from the wrong parameters.
  glEvalCoord2f(0.25f, 0.75f);
  glEvalCoord2f(0.5f, 0.5f);
  glEvalCoord2f(0.25f, 0.75f);
  glEnd();
  ASSERT_EQ(Log().size(), 4u);
  EXPECT_EQ(Log()[0].normal[0], 1.0f);
  for (size_t k = 1; k < 4; ++k) {
    EXPECT_FLOAT_EQ(Log()[k].normal[0], 0.0f) << k;
    EXPECT_FLOAT_EQ(Log()[k].normal[1], 0.0f) << k;
    // The partials of P(u, v) = (u, v, 0) are (1, 0, 0) and (0, 1, 0), whose cross product is (0,
    // 0, 1).
    EXPECT_FLOAT_EQ(Log()[k].normal[2], 1.0f) << k;
  }
  EXPECT_FLOAT_EQ(Log()[1].object[0], 0.25f);
  EXPECT_FLOAT_EQ(Log()[1].object[1], 0.75f);
  EXPECT_FLOAT_EQ(Log()[2].color[3], 1.0f);
}

TEST_F(Evaluators, RationalPatchNormal) {
  // w = 2 everywhere: the same plane, its normal along z scaled by w^2.
  const float pts[2][2][4] = {{{0, 0, 0, 2}, {0, 2, 0, 2}}, {{2, 0, 0, 2}, {2, 2, 0, 2}}};
  glMap2f(GL_MAP2_VERTEX_4, 0, 1, 8, 2, 0, 1, 4, 2, &pts[0][0][0]);
  glEnable(GL_MAP2_VERTEX_4);
  glEnable(GL_AUTO_NORMAL);
  glBegin(GL_POINTS);
  glEvalCoord2f(0.5f, 0.5f);
  glEnd();
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].components, 4);
  // P = (2u, 2v, 0, 2). For each partial, w * dP - P * dw gives (4, 0, 0) and (0, 4, 0), and their
  // cross product is (0, 0, 16). The length is left as it is.
  EXPECT_FLOAT_EQ(Log()[0].normal[2], 16.0f);
  EXPECT_FLOAT_EQ(Log()[0].normal[0], 0.0f);
}

TEST_F(Evaluators, MeshVertexOrders) {
  glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 2, &kLine[0][0]);
  glEnable(GL_MAP1_VERTEX_3);
  glEvalMesh1(GL_LINE, 0, 1);
  using P = std::vector<std::pair<float, float>>;
  EXPECT_EQ(Points(), (P{{0, 0}, {1, 0}}));
  EXPECT_EQ(Primitives(), std::vector<std::string>{"begin " + std::to_string(GL_LINE_STRIP)});
  Log().clear();
  Primitives().clear();
  // The start lies past the end. glEvalMesh1 still opens a primitive here, while the empty fill
  // and line ranges of glEvalMesh2 below expect none.
  glEvalMesh1(GL_POINT, 3, 2);
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(Primitives().size(), 1u) << "an empty primitive is begun and ended";

  PlanePatch();
  struct Case {
    const char* what;
    GLenum mode;
    GLint i1, i2, j1, j2;
    // Grid segments on the unit square: grid point (i, j) lies at u = i / un, v = j / vn.
    int un, vn;
    P points;
    size_t primitives;
  };
  // Fill makes one strip per step of i, pairing u(i) with u(i + 1) while v falls. The line cell
  // has 7 vertices in 3 strips: (0,1) (0,0) (1,0), then (0,1) (1,1), then the closing edge (1,1)
  // (1,0).
  const Case cases[] = {
      {"fill: one quad strip, v downward", GL_FILL, 0, 1, 0, 1, 1, 1, {{0, 1}, {1, 1}, {0, 0}, {1, 0}}, 1},
      {"fill: two rows", GL_FILL, 0, 2, 0, 1, 2, 1,
       {{0, 1}, {0.5f, 1}, {0, 0}, {0.5f, 0}, {0.5f, 1}, {1, 1}, {0.5f, 0}, {1, 0}}, 2},
      {"fill: empty range", GL_FILL, 1, 1, 0, 3, 1, 3, {}, 0},
      {"points", GL_POINT, 0, 1, 0, 1, 1, 1, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, 1},
      {"line: nothing", GL_LINE, 2, 1, 0, 3, 3, 3, {}, 0},
      {"line: one strip of 4 at u(1)", GL_LINE, 1, 1, 0, 3, 3, 3,
       {{1 / 3.0f, 1}, {1 / 3.0f, 2 / 3.0f}, {1 / 3.0f, 1 / 3.0f}, {1 / 3.0f, 0}}, 1},
      {"line: one cell", GL_LINE, 0, 1, 0, 1, 1, 1,
       {{0, 1}, {0, 0}, {1, 0}, {0, 1}, {1, 1}, {1, 1}, {1, 0}}, 3},
  };
  for (const Case& c : cases) {
    Log().clear();
    Primitives().clear();
    glMapGrid2f(c.un, 0, 1, c.vn, 0, 1);
    glEvalMesh2(c.mode, c.i1, c.i2, c.j1, c.j2);
    const P got = Points();
    ASSERT_EQ(got.size(), c.points.size()) << c.what;
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_FLOAT_EQ(got[k].first, c.points[k].first) << c.what << " vertex " << k;
      EXPECT_FLOAT_EQ(got[k].second, c.points[k].second) << c.what << " vertex " << k;
    }
    EXPECT_EQ(Primitives().size(), c.primitives) << c.what;
  }
}

TEST_F(Evaluators, SavedPointsCarryTheirAttributes) {
  // Re-emitted points of later rows equal freshly evaluated ones.
  const float colors[2][2][4] = {{{1, 0, 0, 1}, {0, 1, 0, 1}}, {{0, 0, 1, 1}, {1, 1, 1, 0}}};
  PlanePatch();
  glMap2f(GL_MAP2_COLOR_4, 0, 1, 8, 2, 0, 1, 4, 2, &colors[0][0][0]);
  glEnable(GL_MAP2_COLOR_4);
  glEnable(GL_AUTO_NORMAL);
  glMapGrid2f(3, 0, 1, 2, 0, 1);
  glEvalMesh2(GL_FILL, 0, 3, 0, 2);
  const std::vector<Issued> mesh = Log();
  // Three strips, each with 2 vertices at 3 values of v: 3 * 2 * 3 = 18.
  ASSERT_EQ(mesh.size(), 18u);
  for (const Issued& m : mesh) {
    Log().clear();
    glBegin(GL_POINTS);
    // On the plane patch the position is also the parameter pair, so the logged vertex can be
    // evaluated again from its own x and y.
    glEvalCoord2f(m.object[0], m.object[1]);
    glEnd();
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(m.color[c], Log()[0].color[c]);
    EXPECT_FLOAT_EQ(m.normal[2], Log()[0].normal[2]);
  }
}

// Past the save slots the points are evaluated twice; the vertices stay the same.
TEST_F(Evaluators, MeshWiderThanTheSaveSlots) {
  // Wider than the save slots by 100 columns, so a row holds points that fit in them and points
  // that do not.
  constexpr int kColumns = kEvalSaveSlots + 100;
  const float colors[2][2][4] = {{{1, 0, 0, 1}, {0, 1, 0, 1}}, {{0, 0, 1, 1}, {1, 1, 1, 0}}};
  PlanePatch();
  glMap2f(GL_MAP2_COLOR_4, 0, 1, 8, 2, 0, 1, 4, 2, &colors[0][0][0]);
  glEnable(GL_MAP2_COLOR_4);
  glMapGrid2f(2, 0, 1, kColumns, 0, 1);
  for (GLenum mode : {GLenum(GL_FILL), GLenum(GL_LINE)}) {
    Log().clear();
    glEvalMesh2(mode, 0, 2, 0, kColumns);
    const std::vector<Issued> mesh = Log();
    // Fill: 2 strips of 2 * (kColumns + 1). Line: each of the 2 rows has 3 * kColumns + 2
    // vertices, and the last edge adds kColumns + 1. A single cell would give 5 + 2 = 7, as in the
    // mesh table above.
    const size_t expected = mode == GL_FILL ? 2u * 2 * (kColumns + 1) : 2u * (3 * kColumns + 2) + (kColumns + 1);
    ASSERT_EQ(mesh.size(), expected) << mode;
    // Samples the mesh to keep the run short. The odd step makes successive fill samples alternate
    // between the two sides of a strip.
    for (size_t k = 0; k < mesh.size(); k += 97) {
      Log().clear();
      glBegin(GL_POINTS);
      glEvalCoord2f(mesh[k].object[0], mesh[k].object[1]);
      glEnd();
      for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(mesh[k].color[c], Log()[0].color[c]) << mode << " " << k;
    }
  }
}

TEST(Bernstein, BasisAndDerivativeAgainstTheFormula) {
  // n is the order, the number of basis functions, so the degree is n - 1. The loop takes 1, 8,
  // 15, 22 and 29, within the 30 entries of the buffers.
  for (int n = 1; n <= 30; n += 7) {
    for (float t : {0.0f, 0.3f, 1.0f}) {
      float b[30], d[30];
      ComputeBernsteinBasis(n, b, t, d);
      float sum = 0;
      for (int i = 0; i < n; ++i) {
        // The binomial n - 1 over i from factorials, as tgamma(n) is (n - 1)!. For n = 8, i = 3:
        // 5040 / (6 * 24) = 35.
        const double binom = std::tgamma(n) / (std::tgamma(i + 1) * std::tgamma(n - i));
        EXPECT_NEAR(b[i], binom * std::pow(t, i) * std::pow(1 - t, n - 1 - i), 1e-5) << n << " " << i;
        sum += d[i];
      }
      // The basis sums to 1 at any t, so its derivatives must cancel out.
      EXPECT_NEAR(sum, 0.0, 1e-5);
    }
  }
}

}  // namespace
}  // namespace kmx::icd::test
