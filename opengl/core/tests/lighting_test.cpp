// Lit and fogged vertex colours against a double-precision reference, on
// hand-built vertices.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/lighting.h"
#include "core/state_flags.h"
#include "core/vertex_path.h"
#include "current_context.h"
#include "kmx/engine.h"

namespace kmx::icd::test {
namespace {

// Checks lit and fogged vertex colours by running the library's own per-vertex procedures and
// comparing the results with a plain double-precision formula or with numbers worked out by hand.
// The path for hand-built vertices is: set GL state, call Validate() so that procedures and
// derived values are chosen, fill a VertexRecord, call the procedure through the context, then
// read drawColor. Validate() has to come after the state calls and before the procedure, or the
// vertex meets stale choices. Vertices share lighting input records owned by the context, and the
// caching tests depend on that. The last fixture goes through glBegin and glEnd instead and
// decodes the command words left in the buffer.
struct Vec3 {
  double x, y, z;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(double k, Vec3 a) { return {k * a.x, k * a.y, k * a.z}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A zero vector comes back unchanged instead of being divided by zero. Reference() needs this when
// light and viewer directions cancel: (0, 0, -1) + (0, 0, 1) gives a zero half vector, so its dot
// product is 0 and no specular is added.
Vec3 Unit(Vec3 a) {
  double l = std::sqrt(Dot(a, a));
  return l > 0 ? (1.0 / l) * a : a;
}

// The defaults are OpenGL's initial values for GL_LIGHT0. Other lights start with black diffuse
// and specular in OpenGL, which is why Apply() sends every field and does not rely on the
// context's defaults.
struct Light {
  float ambient[4] = {0, 0, 0, 1};
  float diffuse[4] = {1, 1, 1, 1};
  float specular[4] = {1, 1, 1, 1};
  float position[4] = {0, 0, 1, 0};
  float spotDirection[3] = {0, 0, -1};
  float spotExponent = 0, spotCutoff = 180;
  float attenuation[3] = {1, 0, 0};
};

// OpenGL's initial material. With the 0.2 model ambient it gives the 0.04 scene colour, and with a
// white light head-on another 0.8, the two numbers many expectations below are built from.
struct Material {
  float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
  float diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
  float specular[4] = {0, 0, 0, 1};
  float emission[4] = {0, 0, 0, 1};
  float shininess = 0;
};

// The lit colour as OpenGL defines it, in double precision; eye space is
// object space (identity modelview).
std::vector<double> Reference(const std::vector<Light>& lights, const Material& m, Vec3 vertex, Vec3 normal,
                              bool localViewer, bool back) {
  // OpenGL's default light model ambient. A test that sets GL_LIGHT_MODEL_AMBIENT would have to
  // pass its value in here.
  const double modelAmbient = 0.2;
  Vec3 n = back ? -1.0 * normal : normal;
  double c[3];
  for (int i = 0; i < 3; ++i) c[i] = m.emission[i] + m.ambient[i] * modelAmbient;
  for (const Light& l : lights) {
    Vec3 p{l.position[0], l.position[1], l.position[2]};
    // With w = 0 the position is a direction and has no distance, so attenuation stays 1.
    // Otherwise the light stands at position / w.
    bool directional = l.position[3] == 0;
    Vec3 vp = directional ? Unit(p) : Unit((1.0 / l.position[3]) * p - vertex);
    double att = 1;
    if (!directional) {
      double d = std::sqrt(Dot((1.0 / l.position[3]) * p - vertex, (1.0 / l.position[3]) * p - vertex));
      // For the attenuated case below the distance is about 3.008, so the factor is 1 / (0.5 +
      // 0.752 + 1.131), about 0.42. It scales the light's ambient term too, but not the scene
      // colour.
      att = 1 / (l.attenuation[0] + l.attenuation[1] * d + l.attenuation[2] * d * d);
    }
    // A cutoff of 180 has to skip the whole block, exponent included. In the cutoff 180 case
    // below, k is about 0.06 and the exponent 50, so taking the power would put the light out.
    if (l.spotCutoff != 180) {
      // vp points from the vertex to the light and the spot direction points away from the light,
      // hence the minus sign. In the inside-the-cone case k is about 0.998, above cos 30 = 0.866,
      // and the fourth power leaves about 0.993.
      double k = std::max(0.0, -Dot(vp, Unit({l.spotDirection[0], l.spotDirection[1], l.spotDirection[2]})));
      att *= k < std::cos(l.spotCutoff * M_PI / 180) ? 0 : std::pow(k, l.spotExponent);
    }
    double nvp = Dot(n, vp);
    // The viewer direction is the fixed +z axis unless the viewer is local, where it runs from the
    // vertex to the eye at the origin. This makes the specular term depend on the vertex position
    // even under a directional light.
    Vec3 h = Unit(vp + (localViewer ? Unit(-1.0 * vertex) : Vec3{0, 0, 1}));
    double nh = Dot(n, h);
    for (int i = 0; i < 3; ++i) {
      double term = l.ambient[i] * m.ambient[i];
      // A light behind the surface still adds its ambient term. Specular is nested here because a
      // half vector can face the normal while the light itself does not.
      if (nvp > 0) {
        term += nvp * l.diffuse[i] * m.diffuse[i];
        if (nh > 0) term += std::pow(nh, m.shininess) * l.specular[i] * m.specular[i];
      }
      c[i] += att * term;
    }
  }
  // Alpha is the material's diffuse alpha and no light changes it. Nothing is clamped, so
  // components may exceed 1.
  return {c[0], c[1], c[2], m.diffuse[3]};
}

// Fixture for vertices built by hand, which skip glVertex and so have to be given the context's
// current input records explicitly.
class Lighting : public CurrentContext {
 protected:
  // Two records, so that a test can light a second vertex on the same inputs. As members they
  // outlive the pointers that Vertex() and LightVertex() return.
  VertexRecord vertices[2]{};

  void SetUp() override { Open(); }

  // Table-driven tests call this per row. Without it, a second light or two-sided lighting enabled
  // for one row would still be on in the next.
  void Reopen() {
    TearDown();
    Open();
  }

  void Apply(const std::vector<Light>& lights, const Material& m) {
    kmx::icd::glEnable(GL_LIGHTING);
    for (size_t i = 0; i < lights.size(); ++i) {
      const Light& l = lights[i];
      GLenum id = GLenum(GL_LIGHT0 + i);
      kmx::icd::glEnable(id);
      kmx::icd::glLightfv(id, GL_AMBIENT, l.ambient);
      kmx::icd::glLightfv(id, GL_DIFFUSE, l.diffuse);
      kmx::icd::glLightfv(id, GL_SPECULAR, l.specular);
      // OpenGL transforms position and spot direction by the modelview in force at this call. It
      // must still be the identity here for the eye-space values to equal those given to
      // Reference().
      kmx::icd::glLightfv(id, GL_POSITION, l.position);
      kmx::icd::glLightfv(id, GL_SPOT_DIRECTION, l.spotDirection);
      kmx::icd::glLightf(id, GL_SPOT_EXPONENT, l.spotExponent);
      kmx::icd::glLightf(id, GL_SPOT_CUTOFF, l.spotCutoff);
      kmx::icd::glLightf(id, GL_CONSTANT_ATTENUATION, l.attenuation[0]);
      kmx::icd::glLightf(id, GL_LINEAR_ATTENUATION, l.attenuation[1]);
      kmx::icd::glLightf(id, GL_QUADRATIC_ATTENUATION, l.attenuation[2]);
    }
    kmx::icd::glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, m.ambient);
    kmx::icd::glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, m.diffuse);
    kmx::icd::glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, m.specular);
    kmx::icd::glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, m.emission);
    kmx::icd::glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, m.shininess);
    // Catches a parameter the library rejected, such as a spot cutoff outside 0 to 90 and not 180,
    // before it shows up as a puzzling colour difference.
    ASSERT_EQ(ctx->errorCode, 0u);
    ctx->changedBits = 0;  // what glVertex does after its vertex
    Validate();
  }

  // A vertex on the current lighting inputs with the given normal.
  VertexRecord* Vertex(int i, Vec3 at, Vec3 normal) {
    // Clearing the record also drops the flags left by an earlier use, so a cached colour, eye
    // depth or fog factor cannot answer for the new vertex.
    VertexRecord* v = &vertices[i];
    *v = VertexRecord{};
    v->object[0] = float(at.x);
    v->object[1] = float(at.y);
    v->object[2] = float(at.z);
    v->object[3] = 1.0f;
    // Both cursors are shared, not copied: vertices made with no state change in between point at
    // the same input record.
    v->lightInputRecord = ctx->current.lightingCursor;
    v->colorRecord = ctx->current.colorCursor;
    // The normal lives in the shared input record, so a second Vertex() on the same cursor
    // replaces the first one's normal. This write bypasses glNormal and clears no lit flag; a
    // colour already cached there stays in use.
    NormalRecord* n = v->lightInputRecord->normal;
    n->nx = float(normal.x);
    n->ny = float(normal.y);
    n->nz = float(normal.z);
    return v;
  }

  // The face has to be set before the call because the procedure picks the normal's sign and the
  // cache entry by it. The returned pointer may lead into the shared input record, so copy the
  // values if they must survive another lighting call.
  const float* LightVertex(VertexRecord* v, GLenum face = GL_FRONT) {
    ctx->currentFace = face;
    ctx->vertexColorProc(ctx, v);
    return v->drawColor;
  }
};

// The tolerance is absolute and applies to alpha as well; want must hold four values, as
// Reference() returns.
void ExpectColour(const float* got, const std::vector<double>& want, double tolerance) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
}

// The face lit: a back face is a face of its own only under two-sided lighting.
enum Face { kFront, kBackOneSided, kBackTwoSided };

// One row of the colour table. proc is the procedure that Validate() is expected to choose; it is
// compared, not called directly.
struct LitCase {
  const char* what;
  std::vector<Light> lights;
  Material material;
  // The normal is used as given by both sides. (0, 0.3, 0.95) is about 0.996 long and is
  // deliberately not rescaled by either, since GL_NORMALIZE is off.
  Vec3 vertex, normal;
  bool localViewer;
  Face face;
  VertexFn proc;
  double tolerance;  // the tables' error where powers are taken
};

// The direction need not have unit length. w keeps its default of 0, which is what makes the light
// directional.
Light Directional(float x, float y, float z) {
  Light l;
  l.position[0] = x;
  l.position[1] = y;
  l.position[2] = z;
  return l;
}
Light Positional(float x, float y, float z) {
  Light l = Directional(x, y, z);
  l.position[3] = 1;
  return l;
}
Light Spot(Light l, float dx, float dy, float dz, float cutoff, float exponent) {
  l.spotDirection[0] = dx;
  l.spotDirection[1] = dy;
  l.spotDirection[2] = dz;
  l.spotCutoff = cutoff;
  l.spotExponent = exponent;
  return l;
}
Light Attenuated(Light l, float c, float lin, float q) {
  l.attenuation[0] = c;
  l.attenuation[1] = lin;
  l.attenuation[2] = q;
  return l;
}
// Ambient is a tenth of the diffuse colour, so light ambient is also exercised. Specular stays
// white, which has no effect with the default material's black specular.
Light Coloured(Light l, float r, float g, float b) {
  l.diffuse[0] = r;
  l.diffuse[1] = g;
  l.diffuse[2] = b;
  l.ambient[0] = 0.1f * r;
  l.ambient[1] = 0.1f * g;
  l.ambient[2] = 0.1f * b;
  return l;
}
// Uses values that keep the terms apart: emission appears in blue alone, and alpha 0.6 differs
// from the 1 held by the lights and the other material colours, so an alpha taken from the wrong
// source shows.
Material Shiny(float shininess) {
  Material m;
  m.specular[0] = m.specular[1] = m.specular[2] = 0.7f;
  m.emission[2] = 0.1f;
  m.diffuse[3] = 0.6f;
  m.shininess = shininess;
  return m;
}

TEST_F(Lighting, ColoursMatchTheReference) {
  // Rows without powers get tight tolerances. In the first, the normal's z of 0.8 gives 0.04 + 0.8
  // * 0.8 = 0.68. Directional lights with an infinite viewer expect LightVerticesProc0; a
  // positional light or a local viewer expects LightVerticesProc2.
  const LitCase cases[] = {
      {"one directional light", {Directional(0, 0, 1)}, Material{}, {0, 0, 0}, {0, 0.6, 0.8}, false, kFront,
       &LightVerticesProc0, 1e-5},
      {"two coloured directional lights",
       {Coloured(Directional(1, 1, 1), 1, 0.2f, 0), Coloured(Directional(-1, 0, 1), 0, 0.5f, 1)}, Material{},
       {0, 0, 0}, {0, 0, 1}, false, kFront, &LightVerticesProc0, 1e-5},
      {"directional specular", {Directional(0, 1, 1)}, Shiny(10), {0, 0, 0}, {0, 0.3, 0.95}, false, kFront,
       &LightVerticesProc0, 0.02},
      {"two-sided back face takes the negated normal", {Directional(0, 0, -1)}, Shiny(5), {0, 0, 0}, {0, 0, 1},
       false, kBackTwoSided, &LightVerticesProc0, 0.02},
      {"one-sided back face keeps the normal", {Directional(0, 0, 1)}, Shiny(5), {0, 0, 0}, {0, 0.6, 0.8}, false,
       kBackOneSided, &LightVerticesProc0, 0.02},
      {"one-sided back face, positional light", {Positional(1, 2, 3)}, Shiny(5), {0.5, -0.5, -1}, {0, 0, 1},
       false, kBackOneSided, &LightVerticesProc2, 0.02},
      {"two-sided back face, positional light", {Positional(1, 2, -3)}, Shiny(5), {0.5, -0.5, -1}, {0, 0, 1},
       false, kBackTwoSided, &LightVerticesProc2, 0.02},
      {"light behind the surface", {Directional(0, 0, -1)}, Shiny(5), {0, 0, 0}, {0, 0, 1}, false, kFront,
       &LightVerticesProc0, 1e-5},
      {"positional light", {Positional(1, 2, 3)}, Material{}, {0.5, -0.5, -1}, {0, 0, 1}, false, kFront,
       &LightVerticesProc2, 1e-5},
      {"positional attenuated", {Attenuated(Positional(0, 0, 2), 0.5f, 0.25f, 0.125f)}, Shiny(20),
       {0.2, 0.1, -1}, {0.1, 0, 1}, false, kFront, &LightVerticesProc2, 0.02},
      {"spot inside the cone", {Spot(Positional(0, 0, 5), 0, 0, -1, 30, 4)}, Material{}, {0.3, 0, 0},
       {0, 0, 1}, false, kFront, &LightVerticesProc2, 0.01},
      {"spot with cutoff 180 is no spot", {Spot(Positional(0, 0, 5), 1, 0, 0, 180, 50)}, Material{},
       {0.3, 0, 0}, {0, 0, 1}, false, kFront, &LightVerticesProc2, 1e-5},
      {"outside the cone contributes nothing", {Spot(Positional(0, 0, 5), 0, 0, 1, 30, 0)}, Shiny(3),
       {0, 0, 0}, {0, 0, 1}, false, kFront, &LightVerticesProc2, 1e-6},
      {"local viewer", {Directional(0, 1, 1)}, Shiny(8), {0.5, 0.5, -2}, {0, 0, 1}, true, kFront,
       &LightVerticesProc2, 0.02},
  };
  for (const LitCase& c : cases) {
    SCOPED_TRACE(c.what);
    Reopen();
    // The light model is set before Apply() because the Validate() inside it chooses the procedure
    // checked below.
    if (c.localViewer) kmx::icd::glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    if (c.face == kBackTwoSided) kmx::icd::glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    Apply(c.lights, c.material);
    // Checked apart from the colour, since a more general procedure can produce the same colour
    // and would otherwise go unnoticed.
    EXPECT_EQ(ctx->vertexColorProc, c.proc);
    // Both back-face cases are lit as GL_BACK, but the reference negates the normal only for the
    // two-sided one.
    const float* got = LightVertex(Vertex(0, c.vertex, c.normal), c.face == kFront ? GL_FRONT : GL_BACK);
    ExpectColour(got, Reference(c.lights, c.material, c.vertex, c.normal, c.localViewer, c.face == kBackTwoSided),
                 c.tolerance);
  }
}

TEST_F(Lighting, ConstantAttenuationTwoHalvesTheLight) {
  // With no linear or quadratic part the distance of 4 plays no role, and the factor is 1 / 2.
  Light l = Attenuated(Positional(0, 0, 4), 2, 0, 0);
  Material m;
  m.ambient[0] = m.ambient[1] = m.ambient[2] = 0;  // no scene colour to offset the half
  Apply({l}, m);
  // A constant attenuation is stored as its reciprocal with the varies flag clear, so no distance
  // is needed per vertex.
  EXPECT_EQ(ctx->derivedLights[0].flags & kLightAttenuationVaries, 0u);
  EXPECT_EQ(ctx->derivedLights[0].attenuationConstant, 0.5f);
  const float* got = LightVertex(Vertex(0, {0, 0, 0}, {0, 0, 1}));
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(got[i], 0.5f * 0.8f);
}

TEST_F(Lighting, VerticesSharingTheirInputsAreLitOnce) {
  Apply({Directional(0, 0, 1)}, Material{});
  LightInputRecord* in = ctx->current.lightingCursor;
  // Comparing pointers shows that drawColor refers to the cache entry itself and not to a copy.
  const float* first = LightVertex(Vertex(0, {0, 0, 0}, {0, 0, 1}));
  EXPECT_EQ(first, in->litFront);
  // Taken by value because first points into litFront, which relighting would overwrite, making
  // the later comparison trivially true.
  const float before = first[0];
  // A changed input that nothing announced: the cached colour is reused.
  in->frontColor->sceneColor[0] = 0.5f;
  // The position differs on purpose. With a directional light and an infinite viewer it does not
  // enter the colour, so the cached result is valid for this vertex too.
  VertexRecord* second = Vertex(1, {3, 4, 5}, {0, 0, 1});
  EXPECT_EQ(LightVertex(second), in->litFront);
  EXPECT_EQ(in->litFront[0], before);
  // One-sided, a back face is lit as the front: the same cache entry.
  LightVertex(second, GL_BACK);
  EXPECT_EQ(second->drawColor, in->litFront);
  EXPECT_EQ(in->flags, kInputFrontLit);
  // Two-sided, the back face is a separate cache entry.
  kmx::icd::glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
  Validate();
  // Lighting both faces of one vertex must fill two entries, each with its own flag, since the
  // back colour uses the negated normal.
  LightVertex(second);
  LightVertex(second, GL_BACK);
  EXPECT_EQ(second->drawColor, in->litBack);
  EXPECT_EQ(in->flags, kInputFrontLit | kInputBackLit);
}

TEST_F(Lighting, EyeWZeroFallsBackToTheGeneralProcedure) {
  Apply({Directional(0, 0, 1)}, Material{});
  ASSERT_EQ(ctx->vertexColorProc, &LightVerticesProc0);
  VertexRecord* v = Vertex(0, {0, 0, 1}, {0, 0, 1});
  v->object[3] = 0.0f;
  const float* got = LightVertex(v);
  // With w = 0 the colour depends on this vertex's position, so it is kept in the vertex. The
  // input record's flags stay 0, so a later vertex on the same inputs cannot pick it up.
  EXPECT_EQ(got, v->frontColor);
  EXPECT_NE(v->flags & kVertexFrontLit, 0u);
  EXPECT_EQ(ctx->current.lightingCursor->flags, 0u);
  // Light (0, 0, 1) minus the eye point (0, 0, 1) at infinity: no direction,
  // so only the ambient terms are left.
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(got[i], 0.04f);
}

TEST_F(Lighting, LightSetWhileDisabledIsDerivedWhenEnabled) {
  Apply({Directional(0, 0, 1)}, Material{});
  const float red[4] = {1, 0, 0, 1};
  kmx::icd::glLightfv(GL_LIGHT1, GL_DIFFUSE, red);
  Validate();  // GL_LIGHT1 is off: nothing of it is derived yet
  kmx::icd::glEnable(GL_LIGHT1);
  Validate();
  const float* got = LightVertex(Vertex(0, {0, 0, 0}, {0, 0, 1}));
  // Light 1 keeps its default position (0, 0, 1, 0): full red diffuse on top.
  EXPECT_FLOAT_EQ(got[0], 0.04f + 0.8f + 0.8f);
  // Light 1 has no green, so green stays at 0.84 while red is expected at 1.64: lighting stores
  // values above 1 without clamping.
  EXPECT_FLOAT_EQ(got[1], 0.04f + 0.8f);
}

TEST_F(Lighting, PositionalLightOnceKeepsTheGeneralProcedure) {
  Apply({Directional(0, 0, 1)}, Material{});
  const float* directional = LightVertex(Vertex(0, {0, 0, 0}, {0, 0.6, 0.8}));
  // Copied because the pointer may lead into the input record, which is lit again below.
  const std::vector<float> before(directional, directional + 4);
  const float positional[4] = {0, 0, 1, 1};
  const float infinite[4] = {0, 0, 1, 0};
  kmx::icd::glLightfv(GL_LIGHT0, GL_POSITION, positional);
  Validate();
  kmx::icd::glLightfv(GL_LIGHT0, GL_POSITION, infinite);
  Validate();
  // The choice does not return to LightVerticesProc0 once a light has been positional, even when w
  // is 0 again. The colour must still match, 0.68 both times.
  EXPECT_EQ(ctx->vertexColorProc, &LightVerticesProc2);
  const float* again = LightVertex(Vertex(1, {0, 0, 0}, {0, 0.6, 0.8}));
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(again[i], before[i]);
}

// perspective refers to the modelview's inverse and local to the viewer; together they select one
// of four procedures.
struct ProcCase {
  const char* what;
  bool perspective, local;
  VertexFn proc;
};

TEST_F(Lighting, ProcedureByModelviewAndLocalLighting) {
  // A frustum loaded as the modelview has a perspective bottom row in its inverse.
  const float frustum[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -11.0f / 9, -1, 0, 0, -20.0f / 9, 0};
  // The procedure number is 1 for a perspective inverse plus 2 for local lighting. This frustum's
  // inverse has the bottom row (0, 0, -0.45, 0.55), where an affine matrix has (0, 0, 0, 1).
  const ProcCase cases[] = {
      {"affine, infinite", false, false, &LightVerticesProc0},
      {"perspective, infinite", true, false, &LightVerticesProc1},
      {"affine, local", false, true, &LightVerticesProc2},
      {"perspective, local", true, true, &LightVerticesProc3},
  };
  for (const ProcCase& c : cases) {
    SCOPED_TRACE(c.what);
    Reopen();
    kmx::icd::glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, c.local);
    Apply({Directional(0, 0, 1)}, Material{});  // before the matrix: the light stays directional
    if (c.perspective) kmx::icd::glLoadMatrixf(frustum);
    // Apply() validated before the matrix was loaded, so the choice has to be made again.
    Validate();
    EXPECT_EQ((ctx->stateFlags & kFlagPerspectiveInverse) != 0, c.perspective);
    EXPECT_EQ(ctx->vertexColorProc, c.proc);
  }
  // The last row leaves a perspective modelview and a local viewer in force; with lighting off
  // neither matters any more.
  kmx::icd::glDisable(GL_LIGHTING);
  Validate();
  EXPECT_EQ(ctx->vertexColorProc, &UnlitColorProc);
}

// ---- Fog ----------------------------------------------------------------------

class Fog : public Lighting {
 protected:
  float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  // Alpha 0 differs from the vertex's 1, so blending fog into alpha would be visible.
  const float fogColour[4] = {1.0f, 0.0f, 0.5f, 0.0f};

  // Set density, start and end before this call: its Validate() derives the fog values and picks
  // the procedures.
  void Enable(GLenum mode) {
    kmx::icd::glEnable(GL_FOG);
    kmx::icd::glFogi(GL_FOG_MODE, GLint(mode));
    kmx::icd::glFogfv(GL_FOG_COLOR, fogColour);
    Validate();
  }
  // A vertex at eye depth z (identity modelview) drawn with `colour`.
  VertexRecord* At(float z) {
    VertexRecord* v = Vertex(0, {0, 0, z}, {0, 0, 1});
    // A fog procedure reads the colour through drawColor and then points drawColor at foggedColor,
    // so the fixture's colour is left intact for comparison.
    v->drawColor = colour;
    return v;
  }
};

struct FogCase {
  const char* what;
  GLenum mode;
  float density, start, end, z;
  double factor;     // reference
  double tolerance;  // the table's error for the exponential modes
};

TEST_F(Fog, ColoursMatchTheReference) {
  // Linear fog is (end - depth) / (end - start): depth 4 between 2 and 10 gives 6 / 8 = 0.75. Exp2
  // squares density times depth, here 1. Beyond an exponent of 7 the result is exactly 0: 2 * 3.6
  // = 7.2 would otherwise leave about 0.0007. Equal start and end give 0 where the formula would
  // divide by zero.
  const FogCase cases[] = {
      {"exp", GL_EXP, 0.5f, 0, 1, -3, std::exp(-1.5), 0.004},
      {"exp of depth in front of the eye", GL_EXP, 0.5f, 0, 1, 3, std::exp(-1.5), 0.004},
      {"exp beyond 7", GL_EXP, 2.0f, 0, 1, -3.6f, 0, 1e-7},
      {"exp with negative density is 1", GL_EXP, -1.0f, 0, 1, -2, 1, 1e-7},
      {"exp2", GL_EXP2, 0.5f, 0, 1, -2, std::exp(-1.0), 0.004},
      {"linear", GL_LINEAR, 1, 2, 10, -4, 0.75, 1e-6},
      {"linear beyond the end", GL_LINEAR, 1, 2, 10, -12, 0, 1e-7},
      {"linear before the start", GL_LINEAR, 1, 2, 10, -1, 1, 1e-7},
      {"linear with start equal to end", GL_LINEAR, 1, 5, 5, -1, 0, 1e-7},
  };
  for (const FogCase& c : cases) {
    SCOPED_TRACE(c.what);
    Reopen();
    kmx::icd::glFogf(GL_FOG_DENSITY, c.density);
    kmx::icd::glFogf(GL_FOG_START, c.start);
    kmx::icd::glFogf(GL_FOG_END, c.end);
    Enable(c.mode);
    VertexRecord* v = At(c.z);
    ctx->fogProcs[0](ctx, v);
    EXPECT_EQ(v->drawColor, v->foggedColor);
    EXPECT_NEAR(v->fogFactor, c.factor, c.tolerance);
    // The factor's tolerance also covers the colours, because colour and fog colour differ by at
    // most 0.75 and so shrink its error.
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(v->foggedColor[i], fogColour[i] * (1 - c.factor) + colour[i] * c.factor, c.tolerance);
    // Fog leaves the vertex's alpha alone.
    EXPECT_EQ(v->foggedColor[3], 1.0f);
  }
}

TEST_F(Fog, LitColourAboveOneIsClampedBeforeFogging) {
  kmx::icd::glFogf(GL_FOG_START, 0);
  kmx::icd::glFogf(GL_FOG_END, 2);
  Enable(GL_LINEAR);
  // Depth 1 of 2 gives factor 0.5. Without clamping, red would come out as 1.5, green as -0.25 and
  // alpha as 1.5.
  float lit[4] = {2.0f, -0.5f, 0.5f, 1.5f};
  VertexRecord* v = At(-1);
  v->drawColor = lit;
  ctx->fogProcs[0](ctx, v);
  const float want[4] = {1.0f, 0.0f, 0.5f, 1.0f};  // fog 0.5 of (1, 0, 0.5) and clamped (1, 0, 0.5)
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(v->foggedColor[i], want[i]) << i;
}

TEST_F(Fog, FactorIsComputedOnceAndTheSecondProcedureLeavesTheColour) {
  kmx::icd::glFogf(GL_FOG_START, 0);
  kmx::icd::glFogf(GL_FOG_END, 4);
  Enable(GL_LINEAR);
  EXPECT_EQ(ctx->fogProcs[0], &FogLinearProc);
  EXPECT_EQ(ctx->fogProcs[1], &FogLinearProc2);
  VertexRecord* v = At(-1);
  // The second procedure only fills in the factor, (4 - 1) / 4 = 0.75, and marks factor and eye
  // depth as valid.
  ctx->fogProcs[1](ctx, v);
  EXPECT_EQ(v->drawColor, colour);
  EXPECT_FLOAT_EQ(v->fogFactor, 0.75f);
  EXPECT_EQ(v->flags & (kVertexFogValid | kVertexEyeZValid), kVertexFogValid | kVertexEyeZValid);
  v->object[2] = -3.0f;  // the cached factor stands
  // Red is 0.4375 with the cached factor. Recomputing from depth 3 would give factor 0.25 and red
  // 0.8125, so reuse is visible.
  ctx->fogProcs[0](ctx, v);
  EXPECT_FLOAT_EQ(v->foggedColor[0], 1.0f * 0.25f + 0.25f * 0.75f);
}

TEST_F(Fog, ChangingOnlyTheModeRepicksTheProcedures) {
  Enable(GL_EXP);
  // Each step differs from the mode before it, starting from GL_EXP, and nothing else changes
  // between validations. The last step returns to the starting mode.
  const struct {
    GLenum mode;
    VertexFn first, second;
  } steps[] = {{GL_LINEAR, &FogLinearProc, &FogLinearProc2},
               {GL_EXP2, &FogExp2Proc, &FogExp2Proc2},
               {GL_EXP, &FogExpProc, &FogExpProc2}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.mode);
    kmx::icd::glFogi(GL_FOG_MODE, GLint(s.mode));
    Validate();
    EXPECT_EQ(ctx->fogProcs[0], s.first);
    EXPECT_EQ(ctx->fogProcs[1], s.second);
  }
}

TEST_F(Fog, EyeDepthComesFromTheModelview) {
  kmx::icd::glTranslatef(0, 0, -5);
  kmx::icd::glFogf(GL_FOG_START, 0);
  kmx::icd::glFogf(GL_FOG_END, 10);
  Enable(GL_LINEAR);
  // Object z 0 becomes eye z -5, so the factor is (10 - 5) / 10. Using object depth would give 1.
  VertexRecord* v = At(0);
  ctx->fogProcs[0](ctx, v);
  EXPECT_FLOAT_EQ(v->fogFactor, 0.5f);
}

// rasterFlat is flat shading left to the engine, flatFog flat shading combined with fog by the
// library.
struct ShadeCase {
  const char* what;
  bool fog;
  GLenum shade;
  bool rasterFlat, flatFog;
};

// Fog is blended into the vertex colours, so it varies across a triangle even under flat shading.
// Letting the engine spread one vertex's colour over the triangle would lose that variation.
TEST_F(Fog, ShadeModelGoesToTheEngineOnlyWithoutFog) {
  const ShadeCase cases[] = {
      {"fog, smooth", true, GL_SMOOTH, false, false},
      {"fog, flat", true, GL_FLAT, false, true},
      {"no fog, smooth", false, GL_SMOOTH, false, false},
      {"no fog, flat", false, GL_FLAT, true, false},
  };
  // No reopening is needed between rows, because each sets both the shade model and the fog
  // switch.
  for (const ShadeCase& c : cases) {
    SCOPED_TRACE(c.what);
    kmx::icd::glShadeModel(c.shade);
    c.fog ? kmx::icd::glEnable(GL_FOG) : kmx::icd::glDisable(GL_FOG);
    Validate();
    EXPECT_EQ((RasterMode(ctx) & kRasterFlatShade) != 0, c.rasterFlat);
    EXPECT_EQ((ctx->stateFlags & kFlagFlatFog) != 0, c.flatFog);
    EXPECT_EQ((ctx->stateFlags & kFlagColorPerVertex) != 0, c.fog);
    // The base header has to follow the raster mode after every validation. A mode of 0x12345, for
    // example, would give 0xA345: the low 15 bits with bit 15 set.
    EXPECT_EQ(ctx->baseHeader, (RasterMode(ctx) & 0x7FFF) | 0x8000);
  }
}

// ---- Through the vertex path ------------------------------------------------------

namespace prim = kmx::engine::primitive;

// Draws through the real entry points, so lighting, fog and packet writing are checked together.
class LitTriangle : public Lighting {
 protected:
  void SetUp() override {
    Open();
    kmx::icd::glMatrixMode(GL_PROJECTION);
    // Maps eye x and y one to one onto a 320 by 200 area, and the depth range of 10 either way
    // keeps z = 0 and z = -2 from being clipped.
    kmx::icd::glOrtho(0.0, 320.0, 0.0, 200.0, -10.0, 10.0);
    kmx::icd::glMatrixMode(GL_MODELVIEW);
  }
  // The vertices of the Tri packets a triangle at depth z leaves in the half.
  std::vector<prim::Vertex> Draw(float nz, float z) {
    kmx::icd::glBegin(GL_TRIANGLES);
    // Taken after glBegin, so words it writes for state are left out. The scan below needs the
    // packets to stay in the same half until glEnd returns.
    const uint32_t* from = ctx->commandWritePointer;
    kmx::icd::glNormal3f(0, 0, nz);
    kmx::icd::glVertex3f(20, 20, z);
    kmx::icd::glVertex3f(60, 20, z);
    kmx::icd::glVertex3f(20, 60, z);
    kmx::icd::glEnd();
    std::vector<prim::Vertex> out;
    for (const uint32_t* p = from; p < ctx->commandWritePointer;) {
      const kmx::engine::Packet packet = kmx::engine::DecodePacket(p, size_t(ctx->commandWritePointer - p));
      if (packet.status != kmx::engine::PacketStatus::Complete) {
        ADD_FAILURE() << "undecodable word " << std::hex << *p;
        // The length of an incomplete packet cannot be used to step on, so the scan ends here with
        // the failure recorded.
        break;
      }
      if (packet.command == kmx::engine::Command::Tri) {
        const prim::Format f = prim::DecodeFormat(p[0]);
        // Word 0 is the packet head and vertices start at word 1. The strict bound wants at least
        // one word after a vertex: with stride 4 and length 14 the starts are 1, 5 and 9.
        for (size_t at = 1; at + f.stride < packet.length; at += f.stride)
          out.push_back(prim::ReadVertex(f, p + at, ctx->colorRegister));
      }
      p += packet.length;
    }
    return out;
  }
};

TEST_F(LitTriangle, VerticesAreLitAndFogged) {
  kmx::icd::glEnable(GL_LIGHTING);
  kmx::icd::glEnable(GL_LIGHT0);
  std::vector<prim::Vertex> lit = Draw(1, 0);
  ASSERT_EQ(lit.size(), 3u);
  for (const prim::Vertex& v : lit) {
    // Half a step of an 8-bit channel: 0.84 * 255 = 214.2 is stored as 214.
    EXPECT_NEAR(v.r, 0.84, 0.5 / 255);  // scene 0.04 + diffuse 0.8
    EXPECT_NEAR(v.a, 1.0, 0.5 / 255);
  }
  // Facing away: only the scene colour.
  std::vector<prim::Vertex> away = Draw(-1, 0);
  ASSERT_EQ(away.size(), 3u);
  EXPECT_NEAR(away[0].g, 0.04, 0.5 / 255);

  const float fogColour[4] = {0, 0, 1, 1};
  kmx::icd::glEnable(GL_FOG);
  kmx::icd::glFogi(GL_FOG_MODE, GL_LINEAR);
  kmx::icd::glFogf(GL_FOG_START, 0);
  kmx::icd::glFogf(GL_FOG_END, 8);
  kmx::icd::glFogfv(GL_FOG_COLOR, fogColour);
  // No Validate() is called here; the fog state has to be picked up by glBegin. The directional
  // light gives the same 0.84 at this depth, so red becomes 0.63 and blue 0.63 + 0.25 = 0.88.
  std::vector<prim::Vertex> fogged = Draw(1, -2);  // eye depth 2: factor 0.75
  ASSERT_EQ(fogged.size(), 3u);
  for (const prim::Vertex& v : fogged) {
    EXPECT_NEAR(v.r, 0.84 * 0.75, 1.0 / 255);
    EXPECT_NEAR(v.b, 0.84 * 0.75 + 0.25, 1.0 / 255);
  }
}

}  // namespace
}  // namespace kmx::icd::test
