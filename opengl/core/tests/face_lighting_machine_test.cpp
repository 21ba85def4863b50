// Which face's lighting a polygon shows, on the simulated machine: every
// combination of culling, one- or two-sided lighting, facing, shading,
// projection and near-plane clipping against a double-precision reference of
// the lit colours at sample pixels.
#include "../../tests/gl_window_test.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 128;

struct Vec3 {
  double x, y, z;
};
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Unit(Vec3 a) {
  const double l = std::sqrt(Dot(a, a));
  return {a.x / l, a.y / l, a.z / l};
}

// Two directional lights, one in front of the polygons and one behind them,
// and a material that differs between the faces: each face and side has a
// colour of its own. No specular term, nothing saturates.
const Vec3 kLightDir[2] = {Unit({0.3, 0.4, 0.866}), Unit({-0.4, 0.3, -0.866})};
const double kLightDiffuse[2][3] = {{0.7, 0.7, 0.7}, {0.5, 0.7, 0.4}};
const double kSceneAmbient = 0.2;
const double kMaterialDiffuse[2][3] = {{0.8, 0.5, 0.2}, {0.2, 0.5, 0.8}};  // front, back
const double kMaterialAmbient[2][3] = {{0.2, 0.2, 0.2}, {0.4, 0.1, 0.3}};

// The colour OpenGL defines for a vertex: front material and the normal as
// given unless a back face is lit two-sided, which takes the back material
// and the reversed normal. Identity modelview: eye space is object space.
std::array<double, 3> LitColour(Vec3 n, bool backMaterial) {
  const int m = backMaterial ? 1 : 0;
  const double sign = backMaterial ? -1.0 : 1.0;
  std::array<double, 3> c{};
  for (int i = 0; i < 3; ++i) {
    c[i] = kMaterialAmbient[m][i] * kSceneAmbient;
    for (int l = 0; l < 2; ++l)
      c[i] += std::max(0.0, sign * Dot(n, kLightDir[l])) * kLightDiffuse[l][i] * kMaterialDiffuse[m][i];
    c[i] = std::clamp(c[i], 0.0, 1.0);
  }
  return c;
}

// kFrontOutlined: no culling, but front faces drawn as outlines, so that the
// faces are told apart without culling (nothing of an outline reaches the
// sample points inside).
enum class Cull { kOff, kBack, kFront, kFrontOutlined };
enum class Clip { kPerspective, kOrtho, kPerspectiveNear, kOrthoNear };

struct Vertex {
  Vec3 at, normal;
};

// Unclipped polygons lie in the plane z = -3, where every vertex has the same
// w, and their normals are an affine function of position: the lit colour is
// then affine across the polygon, so Gouraud shading in window space is exact
// whatever the split of a quad. Polygons clipped by the near plane (z = -1)
// have one normal, so their colour is uniform and no interpolation question
// arises.
Vec3 AffineNormal(double x, double y) { return {0.3 * x, 0.25 * y, 1.0}; }

std::vector<Vertex> Geometry(GLenum kind, bool nearClipped, bool backFacing) {
  std::vector<Vec3> at;
  if (!nearClipped)
    at = kind == GL_TRIANGLES ? std::vector<Vec3>{{-2, -2, -3}, {2, -2, -3}, {0, 2, -3}}
                              : std::vector<Vec3>{{-2, -2, -3}, {2, -2, -3}, {2, 2, -3}, {-2, 2, -3}};
  else
    at = kind == GL_TRIANGLES ? std::vector<Vec3>{{-3, -2, -4}, {3, -2, -4}, {0, 2, -0.5}}
                              : std::vector<Vec3>{{-3, -2, -4}, {3, -2, -4}, {2, 2, -0.5}, {-2, 2, -0.5}};
  // Counter-clockwise as given; reversed it faces away.
  if (backFacing) std::reverse(at.begin(), at.end());
  std::vector<Vertex> v;
  for (Vec3 p : at) v.push_back({p, nearClipped ? Vec3{0.1, 0.2, 1.0} : AffineNormal(p.x, p.y)});
  return v;
}

// Points of the polygon that stay visible: inside every unclipped shape, and
// behind the near plane on the clipped ones.
std::vector<Vec3> SamplePoints(bool nearClipped) {
  if (!nearClipped) return {{0, -0.8, -3}, {-0.8, -1.2, -3}, {0.9, -1.0, -3}, {0, 0.6, -3}, {1.2, -1.6, -3}};
  // Inside the clipped triangle (-3,-2,-4), (3,-2,-4), (0,2,-0.5), which the
  // clipped quad contains, and at z -2.25 or deeper.
  auto on = [](double a, double b) {  // a along the base, b towards the apex
    return Vec3{-3 + 6 * a + 3 * b, -2 + 4 * b, -4 + 3.5 * b};
  };
  return {on(0.4, 0.1), on(0.3, 0.2), on(0.5, 0.2), on(0.3, 0.4), on(0.35, 0.5)};
}

struct Projection {
  bool perspective;
  // Window coordinates of an eye-space point in the 128-pixel viewport.
  std::array<double, 2> Window(Vec3 p) const {
    const double nx = perspective ? p.x / -p.z : p.x / 4.0, ny = perspective ? p.y / -p.z : p.y / 4.0;
    return {(nx + 1.0) * kSize / 2, (ny + 1.0) * kSize / 2};
  }
  void Load() const {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (perspective)
      glFrustum(-1, 1, -1, 1, 1, 10);
    else
      glOrtho(-4, 4, -4, 4, 1, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
};

std::array<double, 3> Barycentric(const std::array<double, 2> (&w)[3], double x, double y) {
  const double d = (w[1][0] - w[0][0]) * (w[2][1] - w[0][1]) - (w[2][0] - w[0][0]) * (w[1][1] - w[0][1]);
  const double b1 = ((x - w[0][0]) * (w[2][1] - w[0][1]) - (w[2][0] - w[0][0]) * (y - w[0][1])) / d;
  const double b2 = ((w[1][0] - w[0][0]) * (y - w[0][1]) - (x - w[0][0]) * (w[1][1] - w[0][1])) / d;
  return {1 - b1 - b2, b1, b2};
}

class FaceLightingMachine : public kmx::gltest::GlWindowTest {
 protected:
  FaceLightingMachine() : GlWindowTest(200, 150, kSize) {}

  void SetUp() override {
    GlWindowTest::SetUp();
    if (HasFatalFailure()) return;
    const GLfloat ambient[4] = {float(kSceneAmbient), float(kSceneAmbient), float(kSceneAmbient), 1};
    const GLfloat black[4] = {0, 0, 0, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    for (int l = 0; l < 2; ++l) {
      const GLenum id = GLenum(GL_LIGHT0 + l);
      const GLfloat pos[4] = {float(kLightDir[l].x), float(kLightDir[l].y), float(kLightDir[l].z), 0};
      const GLfloat diffuse[4] = {float(kLightDiffuse[l][0]), float(kLightDiffuse[l][1]),
                                  float(kLightDiffuse[l][2]), 1};
      glLightfv(id, GL_POSITION, pos);  // identity modelview
      glLightfv(id, GL_DIFFUSE, diffuse);
      glLightfv(id, GL_SPECULAR, black);
      glEnable(id);
    }
    for (int m = 0; m < 2; ++m) {
      const GLenum face = m == 0 ? GL_FRONT : GL_BACK;
      const GLfloat diffuse[4] = {float(kMaterialDiffuse[m][0]), float(kMaterialDiffuse[m][1]),
                                  float(kMaterialDiffuse[m][2]), 1};
      const GLfloat amb[4] = {float(kMaterialAmbient[m][0]), float(kMaterialAmbient[m][1]),
                              float(kMaterialAmbient[m][2]), 1};
      glMaterialfv(face, GL_DIFFUSE, diffuse);
      glMaterialfv(face, GL_AMBIENT, amb);
      glMaterialfv(face, GL_SPECULAR, black);
    }
    glEnable(GL_LIGHTING);
  }

  static void Draw(GLenum kind, const std::vector<Vertex>& v) {
    glBegin(kind);
    for (const Vertex& p : v) {
      glNormal3d(p.normal.x, p.normal.y, p.normal.z);
      glVertex3d(p.at.x, p.at.y, p.at.z);
    }
    glEnd();
  }
};

struct FaceCase {
  Cull cull;
  bool twoSided, backFacing, flat;
  Clip clip;
  GLenum kind;

  std::string Name() const {
    static const char* culls[] = {"no culling", "cull back", "cull front", "front faces outlined"};
    static const char* clips[] = {"perspective", "orthographic", "perspective, near-clipped",
                                  "orthographic, near-clipped"};
    return std::string(culls[int(cull)]) + (twoSided ? ", two-sided" : ", one-sided") +
           (backFacing ? ", back face" : ", front face") + (flat ? ", flat" : ", smooth") + ", " +
           clips[int(clip)] +
           (kind == GL_TRIANGLES ? ", triangle" : kind == GL_QUADS ? ", quad" : ", polygon");
  }
};

TEST_F(FaceLightingMachine, EveryVisibleFaceHasTheColourOpenGlDefines) {
  std::vector<FaceCase> cases;
  for (Cull cull : {Cull::kOff, Cull::kBack, Cull::kFront, Cull::kFrontOutlined})
    for (bool twoSided : {false, true})
      for (bool backFacing : {false, true})
        for (bool flat : {false, true})
          for (Clip clip : {Clip::kPerspective, Clip::kOrtho, Clip::kPerspectiveNear, Clip::kOrthoNear})
            for (GLenum kind : {GLenum(GL_TRIANGLES), GLenum(GL_QUADS), GLenum(GL_POLYGON)})
              cases.push_back({cull, twoSided, backFacing, flat, clip, kind});

  for (const FaceCase& c : cases) {
    SCOPED_TRACE(c.Name());
    const bool nearClipped = c.clip == Clip::kPerspectiveNear || c.clip == Clip::kOrthoNear;
    const Projection proj{c.clip == Clip::kPerspective || c.clip == Clip::kPerspectiveNear};
    proj.Load();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPolygonMode(GL_FRONT, c.cull == Cull::kFrontOutlined ? GL_LINE : GL_FILL);
    if (c.cull == Cull::kOff || c.cull == Cull::kFrontOutlined) {
      glDisable(GL_CULL_FACE);
    } else {
      glEnable(GL_CULL_FACE);
      glCullFace(c.cull == Cull::kBack ? GL_BACK : GL_FRONT);
    }
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, c.twoSided);
    glShadeModel(c.flat ? GL_FLAT : GL_SMOOTH);
    const std::vector<Vertex> v = Geometry(c.kind, nearClipped, c.backFacing);
    Draw(c.kind, v);

    ASSERT_NO_FATAL_FAILURE(SwapAndRead());

    const bool culled = (c.cull == Cull::kBack && c.backFacing) ||
                        ((c.cull == Cull::kFront || c.cull == Cull::kFrontOutlined) && !c.backFacing);
    const bool backMaterial = c.twoSided && c.backFacing;
    std::vector<std::array<double, 3>> lit;
    for (const Vertex& p : v) lit.push_back(LitColour(p.normal, backMaterial));
    // Flat: the last vertex of a triangle or quad, the first of a polygon.
    const size_t provoking = c.kind == GL_POLYGON ? 0 : v.size() - 1;
    const std::array<double, 2> corner[3] = {proj.Window(v[0].at), proj.Window(v[1].at), proj.Window(v[2].at)};

    for (Vec3 s : SamplePoints(nearClipped)) {
      const std::array<double, 2> at = proj.Window(s);
      const int px = int(std::floor(at[0])), py = int(std::floor(at[1]));
      SCOPED_TRACE(testing::Message() << "pixel " << px << "," << py);
      const uint32_t got = Rgb(px, py);
      if (culled) {
        EXPECT_EQ(got, 0u);
        continue;
      }
      std::array<double, 3> want = lit[provoking];
      if (!c.flat && !nearClipped) {
        const std::array<double, 3> b = Barycentric(corner, px + 0.5, py + 0.5);
        for (int i = 0; i < 3; ++i) want[i] = b[0] * lit[0][i] + b[1] * lit[1][i] + b[2] * lit[2][i];
      }
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(int(got >> (16 - 8 * i)) & 0xFF, want[i] * 255.0, 3.0) << "channel " << i;
    }
  }
}

// A tunnel seen from inside: positional light at the eye, one-sided default
// lighting, only back faces shown. The left wall's normal faces the light, the
// right wall's faces away; culling the front faces changes nothing of that.
TEST_F(FaceLightingMachine, TunnelReadsTheSameWithAndWithoutCulling) {
  glDisable(GL_LIGHT1);
  const GLfloat eye[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1}, defaultAmbient[4] = {0.2f, 0.2f, 0.2f, 1},
                defaultDiffuse[4] = {0.8f, 0.8f, 0.8f, 1};
  glLightfv(GL_LIGHT0, GL_POSITION, eye);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, defaultAmbient);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, defaultDiffuse);
  glShadeModel(GL_SMOOTH);
  const Projection proj{true};
  std::vector<uint8_t> shown[2];
  for (int culling = 0; culling < 2; ++culling) {
    SCOPED_TRACE(culling ? "cull front" : "no culling");
    proj.Load();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (culling) {
      glEnable(GL_CULL_FACE);
      glCullFace(GL_FRONT);
    } else {
      glDisable(GL_CULL_FACE);
    }
    // Both walls wind clockwise as seen from the eye; normals +x.
    glBegin(GL_QUADS);
    glNormal3f(1, 0, 0);
    for (float x : {-1.0f, 1.0f}) {
      const float z0 = x < 0 ? -2.0f : -8.0f, z1 = x < 0 ? -8.0f : -2.0f;
      glVertex3f(x, -1, z0);
      glVertex3f(x, 1, z0);
      glVertex3f(x, 1, z1);
      glVertex3f(x, -1, z1);
    }
    glEnd();
    ASSERT_NO_FATAL_FAILURE(SwapAndRead());
    shown[culling] = pixels_;
    // At (x, 0, z) the light direction is -(x, 0, z) / |(x, 0, z)|: n·L is
    // 1/|p| on the left wall (lit, fading with depth) and -1/|p| on the right
    // one (only the ambient 0.2 × 0.2 is left).
    for (double z : {-2.5, -4.0}) {
      const auto wl = proj.Window({-1, 0, z}), wr = proj.Window({1, 0, z});
      const int lx = int(wl[0]), rx = int(wr[0]), y = int(wl[1]);
      SCOPED_TRACE(testing::Message() << "z " << z);
      EXPECT_GT(int(Rgb(lx, y) & 0xFF), 40) << "left wall lit";
      EXPECT_NEAR(int(Rgb(rx, y) & 0xFF), 0.04 * 255.0, 2.0) << "right wall in shadow";
    }
  }
  EXPECT_TRUE(shown[0] == shown[1]) << "culling the front faces changed the picture";
}

// Two-sided lighting set while lighting is off takes effect once lighting is
// turned on, whatever was drawn in between.
TEST_F(FaceLightingMachine, TwoSidedLightingSetBeforeLightingLightsBackFaces) {
  const Projection proj{false};
  for (GLenum kind : {GLenum(GL_TRIANGLES), GLenum(GL_QUADS), GLenum(GL_POLYGON)})
    for (bool flat : {false, true}) {
      SCOPED_TRACE(testing::Message() << (kind == GL_TRIANGLES ? "triangle" : kind == GL_QUADS ? "quad" : "polygon")
                                      << (flat ? ", flat" : ", smooth"));
      proj.Load();
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      glShadeModel(flat ? GL_FLAT : GL_SMOOTH);
      glDisable(GL_LIGHTING);
      glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
      const std::vector<Vertex> v = Geometry(kind, false, true);
      Draw(kind, v);  // unlit, so the state is taken in with lighting off
      glEnable(GL_LIGHTING);
      Draw(kind, v);
      ASSERT_NO_FATAL_FAILURE(SwapAndRead());
      const Vec3 s{0, -0.8, -3};
      const std::array<double, 2> at = proj.Window(s);
      const int px = int(std::floor(at[0])), py = int(std::floor(at[1]));
      std::vector<std::array<double, 3>> lit;
      for (const Vertex& p : v) lit.push_back(LitColour(p.normal, true));
      std::array<double, 3> want = lit[kind == GL_POLYGON ? 0 : v.size() - 1];
      if (!flat) {
        const std::array<double, 2> corner[3] = {proj.Window(v[0].at), proj.Window(v[1].at), proj.Window(v[2].at)};
        const std::array<double, 3> b = Barycentric(corner, px + 0.5, py + 0.5);
        for (int i = 0; i < 3; ++i) want[i] = b[0] * lit[0][i] + b[1] * lit[1][i] + b[2] * lit[2][i];
      }
      const uint32_t got = Rgb(px, py);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(int(got >> (16 - 8 * i)) & 0xFF, want[i] * 255.0, 3.0) << "channel " << i;
      glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
    }
}

// Points and lines are lit with the front material and the normal as given,
// whatever face the polygon drawn before them showed. Each case draws a
// back-facing polygon under two-sided lighting, then a line and a point,
// straight, from one display list, or from evaluators.
TEST_F(FaceLightingMachine, LinesAndPointsAfterABackFaceTakeTheFrontMaterial) {
  struct Before {
    const char* name;
    GLenum kind;  // GL_NONE: nothing drawn first
    bool nearClipped, flat;
  };
  static const Before befores[] = {{"nothing", GL_NONE, false, false},
                                   {"back quad", GL_QUADS, false, false},
                                   {"flat back polygon", GL_POLYGON, false, true},
                                   {"near-clipped back triangle", GL_TRIANGLES, true, false},
                                   {"flat near-clipped back polygon", GL_POLYGON, true, true}};
  enum class Path { kImmediate, kDisplayList, kEvaluator };
  static const char* paths[] = {"immediate", "display list", "evaluator"};
  const Vec3 normal = Unit({0.2, -0.3, 1.0});
  // Eye space; the line and the point lie near the top and the bottom right
  // corner, over the polygon or beside it, on pixel rows and columns away
  // from any pixel edge.
  const Vec3 lineFrom{-2.7, 2.7, -3}, lineTo{2.7, 2.7, -3}, point{2.7, -2.7, -3};
  const std::array<double, 3> want = LitColour(normal, false);

  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
  glDisable(GL_CULL_FACE);
  GLuint list = glGenLists(1);
  for (const Before& before : befores)
    for (Path path : {Path::kImmediate, Path::kDisplayList, Path::kEvaluator}) {
      SCOPED_TRACE(testing::Message() << "after " << before.name << ", " << paths[int(path)]);
      const Projection proj{before.nearClipped};
      proj.Load();
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      glShadeModel(before.flat ? GL_FLAT : GL_SMOOTH);
      if (path == Path::kDisplayList) glNewList(list, GL_COMPILE);
      if (before.kind != GL_NONE) Draw(before.kind, Geometry(before.kind, before.nearClipped, true));
      glNormal3d(normal.x, normal.y, normal.z);
      if (path == Path::kEvaluator) {
        const GLdouble line[2][3] = {{lineFrom.x, lineFrom.y, lineFrom.z}, {lineTo.x, lineTo.y, lineTo.z}};
        const GLdouble dot[2][3] = {{point.x, point.y, point.z}, {point.x, point.y, point.z}};
        glEnable(GL_MAP1_VERTEX_3);
        glMapGrid1d(4, 0.0, 1.0);
        glMap1d(GL_MAP1_VERTEX_3, 0, 1, 3, 2, &line[0][0]);
        glEvalMesh1(GL_LINE, 0, 4);
        glMap1d(GL_MAP1_VERTEX_3, 0, 1, 3, 2, &dot[0][0]);
        glEvalMesh1(GL_POINT, 0, 0);
        glDisable(GL_MAP1_VERTEX_3);
      } else {
        glBegin(GL_LINES);
        glVertex3d(lineFrom.x, lineFrom.y, lineFrom.z);
        glVertex3d(lineTo.x, lineTo.y, lineTo.z);
        glEnd();
        glBegin(GL_POINTS);
        glVertex3d(point.x, point.y, point.z);
        glEnd();
      }
      if (path == Path::kDisplayList) {
        glEndList();
        glCallList(list);
      }
      ASSERT_NO_FATAL_FAILURE(SwapAndRead());

      const std::array<double, 2> onLine = proj.Window({0.3, lineFrom.y, lineFrom.z}), atPoint = proj.Window(point);
      for (const auto& [what, at] : {std::pair{"line", onLine}, std::pair{"point", atPoint}}) {
        SCOPED_TRACE(what);
        const uint32_t got = Rgb(int(std::floor(at[0])), int(std::floor(at[1])));
        for (int i = 0; i < 3; ++i)
          EXPECT_NEAR(int(got >> (16 - 8 * i)) & 0xFF, want[i] * 255.0, 3.0) << "channel " << i;
      }
    }
  glDeleteLists(list, 1);
}

}  // namespace
