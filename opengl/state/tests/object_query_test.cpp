// Object queries: each object's values in the float, double and integer
// forms, the errors (which write nothing) and the defaults of a fresh context.
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "state/texture_objects.h"
#include "state_fixture.h"

namespace kmx::icd::test {
namespace {

using namespace kmx::icd;

using ObjectQueries = StateTest;

// Fills output buffers before a query, so that an element still holding it was not written. It is
// exact in float, double and GLint alike, and no expected value equals it.
constexpr GLint kUntouched = -99;

// One query in its three forms; a form without an entry point is null.
struct Forms {
  // The float and integer forms must be set, because Check calls them unconditionally and an empty
  // std::function throws. Only the double form may be null.
  std::function<void(GLfloat*)> f;
  std::function<void(GLint*)> i;
  std::function<void(GLdouble*)> d;
};

// The lambdas capture by value since they outlive this call: they are stored in a QueryCase and
// run later by Check. GL has no double query for the texture environment, hence the null third
// form.
Forms TexEnv(GLenum pname) {
  return {[=](GLfloat* v) { glGetTexEnvfv(GL_TEXTURE_ENV, pname, v); },
          [=](GLint* v) { glGetTexEnviv(GL_TEXTURE_ENV, pname, v); }, nullptr};
}
// Texture generation has a double query, so Check also runs its third comparison for these cases.
Forms TexGen(GLenum coord, GLenum pname) {
  return {[=](GLfloat* v) { glGetTexGenfv(coord, pname, v); }, [=](GLint* v) { glGetTexGeniv(coord, pname, v); },
          [=](GLdouble* v) { glGetTexGendv(coord, pname, v); }};
}
Forms TexParameter(GLenum target, GLenum pname) {
  return {[=](GLfloat* v) { glGetTexParameterfv(target, pname, v); },
          [=](GLint* v) { glGetTexParameteriv(target, pname, v); }, nullptr};
}
// The level is captured too, so a case can ask about a level that was never given an image.
Forms TexLevel(GLenum target, GLint level, GLenum pname) {
  return {[=](GLfloat* v) { glGetTexLevelParameterfv(target, level, pname, v); },
          [=](GLint* v) { glGetTexLevelParameteriv(target, level, pname, v); }, nullptr};
}
Forms Light(GLenum light, GLenum pname) {
  return {[=](GLfloat* v) { glGetLightfv(light, pname, v); }, [=](GLint* v) { glGetLightiv(light, pname, v); },
          nullptr};
}
Forms Material(GLenum face, GLenum pname) {
  return {[=](GLfloat* v) { glGetMaterialfv(face, pname, v); },
          [=](GLint* v) { glGetMaterialiv(face, pname, v); }, nullptr};
}
// Map queries return differing numbers of values: GL_ORDER and GL_DOMAIN depend on whether the map
// is one- or two-dimensional, and GL_COEFF on its orders and components. The length of the
// expected list in the case has to match.
Forms Map(GLenum target, GLenum query) {
  return {[=](GLfloat* v) { glGetMapfv(target, query, v); }, [=](GLint* v) { glGetMapiv(target, query, v); },
          [=](GLdouble* v) { glGetMapdv(target, query, v); }};
}

// A case runs in two steps: set puts the state in place, then Check runs the query forms. The
// lengths of the expected lists say how many values the query must write, so a list that is too
// short fails at the guard element.
struct QueryCase {
  const char* what;
  // Left empty where the case looks at a default. What it sets stays in the context for the cases
  // that follow.
  std::function<void()> set;
  Forms forms;
  std::vector<double> floats;  // the float form; the double form the same
  // Listed apart from the floats because the conversion depends on the parameter: colours of
  // lights, materials and textures are scaled over the GLint range, other values are truncated.
  std::vector<GLint> ints;
};

// Each form gets a buffer one element longer than expected, and that last element must still be
// untouched afterwards. This catches a query that returns four values where three are due, as for
// a spot direction.
void Check(const QueryCase& c) {
  const size_t n = c.floats.size();
  std::vector<GLfloat> f(n + 1, kUntouched);
  c.forms.f(f.data());
  for (size_t k = 0; k < n; ++k) EXPECT_FLOAT_EQ(f[k], float(c.floats[k])) << c.what << " [" << k << "]";
  EXPECT_EQ(f[n], kUntouched) << c.what << ": wrote past its values";
  std::vector<GLint> i(c.ints.size() + 1, kUntouched);
  c.forms.i(i.data());
  for (size_t k = 0; k < c.ints.size(); ++k) EXPECT_EQ(i[k], c.ints[k]) << c.what << " int [" << k << "]";
  EXPECT_EQ(i[c.ints.size()], kUntouched) << c.what;
  if (c.forms.d) {
    std::vector<GLdouble> d(n + 1, kUntouched);
    c.forms.d(d.data());
    // Compared with the widened float result, not with the listed value: the state is held in
    // float, and double(-2.7f) is not the double -2.7, so an exact comparison with the list would
    // fail.
    for (size_t k = 0; k < n; ++k) EXPECT_EQ(d[k], double(f[k])) << c.what << " double [" << k << "]";
  }
}

constexpr GLint kFull = 2147483647;
// The integer form of a colour component: linear over the GLint range.
GLint ColorInt(float c) { return GLint(std::trunc(double(c) * 2147483647.5)); }

// All cases share one context and run in order, so a case that expects a default must ask for
// state that no earlier case has set. That is why the changed attenuation belongs to light 3 and
// the changed diffuse to the back face.
TEST_F(ObjectQueries, ValuesInEachForm) {
  const float envColor[4] = {0.5f, 1.0f, 0.0f, 0.25f};
  const float objectPlane[4] = {1.5f, -2.7f, 0.0f, 3.0f};
  const float border[4] = {0.0f, 0.5f, 1.0f, 0.25f};
  const float diffuse[4] = {0.25f, 0.5f, -0.5f, 1.0f};
  // Truncation goes toward zero: the object plane's -2.7 reads as -2, not -3, and a shininess of
  // 12.9 as 12. Directions and map coefficients are not scaled, so the default colour map reads as
  // 1 in integers where a light's diffuse reads as kFull.
  const std::vector<QueryCase> cases = {
      {"env mode", [] {}, TexEnv(GL_TEXTURE_ENV_MODE), {GL_MODULATE}, {GL_MODULATE}},
      {"env colour", [&] { glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, envColor); },
       TexEnv(GL_TEXTURE_ENV_COLOR), {0.5, 1.0, 0.0, 0.25},
       {ColorInt(0.5f), kFull, 0, ColorInt(0.25f)}},
      {"gen mode", [] {}, TexGen(GL_S, GL_TEXTURE_GEN_MODE), {GL_EYE_LINEAR}, {GL_EYE_LINEAR}},
      {"object plane, integers truncated", [&] { glTexGenfv(GL_T, GL_OBJECT_PLANE, objectPlane); },
       TexGen(GL_T, GL_OBJECT_PLANE), {1.5, -2.7, 0.0, 3.0}, {1, -2, 0, 3}},
      {"default eye plane of s", [] {}, TexGen(GL_S, GL_EYE_PLANE), {1, 0, 0, 0}, {1, 0, 0, 0}},
      {"wrap", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP); },
       TexParameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T), {GL_CLAMP}, {GL_CLAMP}},
      {"min filter", [] {}, TexParameter(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER), {GL_NEAREST_MIPMAP_LINEAR},
       {GL_NEAREST_MIPMAP_LINEAR}},
      {"border colour maps linearly", [&] { glTexParameterfv(GL_TEXTURE_1D, GL_TEXTURE_BORDER_COLOR, border); },
       TexParameter(GL_TEXTURE_1D, GL_TEXTURE_BORDER_COLOR), {0.0, 0.5, 1.0, 0.25},
       {0, ColorInt(0.5f), kFull, ColorInt(0.25f)}},
      {"priority", [] {}, TexParameter(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY_EXT), {1}, {1}},
      {"level width of a level never stored", [] {}, TexLevel(GL_TEXTURE_2D, 3, GL_TEXTURE_WIDTH), {0}, {0}},
      {"level components", [] {}, TexLevel(GL_TEXTURE_1D, 0, GL_TEXTURE_COMPONENTS), {0}, {0}},
      {"default diffuse of light 0", [] {}, Light(GL_LIGHT0, GL_DIFFUSE), {1, 1, 1, 1},
       {kFull, kFull, kFull, kFull}},
      {"default specular of light 1", [] {}, Light(GL_LIGHT1, GL_SPECULAR), {0, 0, 0, 1}, {0, 0, 0, kFull}},
      {"spot direction", [] {}, Light(GL_LIGHT2, GL_SPOT_DIRECTION), {0, 0, -1}, {0, 0, -1}},
      {"spot cutoff", [] {}, Light(GL_LIGHT0, GL_SPOT_CUTOFF), {180}, {180}},
      {"linear attenuation truncated", [] { glLightf(GL_LIGHT3, GL_LINEAR_ATTENUATION, 2.75f); },
       Light(GL_LIGHT3, GL_LINEAR_ATTENUATION), {2.75}, {2}},
      {"default material diffuse, linear", [] {}, Material(GL_FRONT, GL_DIFFUSE), {0.8, 0.8, 0.8, 1.0},
       {ColorInt(0.8f), ColorInt(0.8f), ColorInt(0.8f), kFull}},
      {"back diffuse apart from the front", [&] { glMaterialfv(GL_BACK, GL_DIFFUSE, diffuse); },
       Material(GL_BACK, GL_DIFFUSE), {0.25, 0.5, -0.5, 1.0},
       {ColorInt(0.25f), ColorInt(0.5f), ColorInt(-0.5f), kFull}},
      {"default ambient", [] {}, Material(GL_BACK, GL_AMBIENT), {0.2, 0.2, 0.2, 1.0},
       {ColorInt(0.2f), ColorInt(0.2f), ColorInt(0.2f), kFull}},
      {"emission", [] {}, Material(GL_FRONT, GL_EMISSION), {0, 0, 0, 1}, {0, 0, 0, kFull}},
      {"shininess truncated", [] { glMaterialf(GL_FRONT, GL_SHININESS, 12.9f); },
       Material(GL_FRONT, GL_SHININESS), {12.9}, {12}},
      {"colour indexes", [] {}, Material(GL_FRONT, GL_COLOR_INDEXES), {0, 1, 1}, {0, 1, 1}},
      {"default map orders", [] {}, Map(GL_MAP2_VERTEX_3, GL_ORDER), {1, 1}, {1, 1}},
      {"default coefficients", [] {}, Map(GL_MAP2_VERTEX_3, GL_COEFF), {0, 0, 0}, {0, 0, 0}},
      {"default colour map", [] {}, Map(GL_MAP1_COLOR_4, GL_COEFF), {1, 1, 1, 1}, {1, 1, 1, 1}},
      {"default vertex 4", [] {}, Map(GL_MAP1_VERTEX_4, GL_COEFF), {0, 0, 0, 1}, {0, 0, 0, 1}},
      {"default normal map", [] {}, Map(GL_MAP2_NORMAL, GL_COEFF), {0, 0, 1}, {0, 0, 1}},
      {"default domain", [] {}, Map(GL_MAP2_INDEX, GL_DOMAIN), {0, 1, 0, 1}, {0, 1, 0, 1}},
  };
  for (const QueryCase& c : cases) {
    c.set();
    Check(c);
    // Checked after each case, so that an error is reported under the name of the query that
    // raised it.
    EXPECT_EQ(ctx->errorCode, 0u) << c.what;
  }
}

TEST_F(ObjectQueries, LightPositionIsInEyeSpace) {
  glMatrixMode(GL_MODELVIEW);
  glTranslatef(1, 2, 3);
  const float p[4] = {1, 0, 0, 1};
  glLightfv(GL_LIGHT4, GL_POSITION, p);
  // Resetting the matrix before the query shows that the position was transformed when it was set:
  // (1, 0, 0) moved by (1, 2, 3) is still (2, 2, 3). Its integer form is truncated, not scaled
  // like a colour.
  glLoadIdentity();
  Check({"position", [] {}, Light(GL_LIGHT4, GL_POSITION), {2, 2, 3, 1}, {2, 2, 3, 1}});
}

TEST_F(ObjectQueries, MapsReadBackAsDefined) {
  const float points[2][3][2] = {{{1, 2}, {3, 4}, {5, 6}}, {{7, 8}, {9, 10}, {11, 12.5f}}};
  // The strides count floats: 6 from one u row to the next and 2 from one v point to the next, for
  // orders 2 and 3. Point (1, 2) therefore starts at 1 * 6 + 2 * 2 = 10, where the values 11 and
  // 12.5 lie.
  glMap2f(GL_MAP2_TEXTURE_COORD_2, -1, 2.5f, 6, 2, 0.5f, 4, 2, 3, &points[0][0][0]);
  // Stops here on failure, as the map would still have its defaults and the checks below would
  // only report mismatches that follow from that.
  ASSERT_EQ(ctx->errorCode, 0u);
  Check({"orders", [] {}, Map(GL_MAP2_TEXTURE_COORD_2, GL_ORDER), {2, 3}, {2, 3}});
  // The integer form truncates the domain too, so 2.5 becomes 2 and 0.5 becomes 0.
  Check({"domain", [] {}, Map(GL_MAP2_TEXTURE_COORD_2, GL_DOMAIN), {-1, 2.5, 0.5, 4}, {-1, 2, 0, 4}});
  Check({"coefficients u-major", [] {}, Map(GL_MAP2_TEXTURE_COORD_2, GL_COEFF),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12.5},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}});
}

// All rows write to the same four buffers, which are examined once after the whole group; a single
// stray write by any row would show there.
TEST_F(ObjectQueries, ErrorsWriteNothing) {
  GLfloat f[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
  GLint i[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
  GLdouble d[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
  GLuint ui[4] = {7, 7, 7, 7};
  // Where two arguments are bad, the expected error fixes the order of the checks: target 0 with
  // level -1 must give GL_INVALID_ENUM, so the target is looked at first. GL_FRONT_AND_BACK and
  // GL_AMBIENT_AND_DIFFUSE are fine for setting a material but not for querying one, since a query
  // returns one value set.
  ExpectErrors({
      {"env target", [&] { glGetTexEnvfv(GL_TEXTURE_2D, GL_TEXTURE_ENV_MODE, f); }, GL_INVALID_ENUM},
      {"env pname", [&] { glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_GEN_MODE, i); }, GL_INVALID_ENUM},
      {"gen coord", [&] { glGetTexGendv(GL_Q + 1, GL_TEXTURE_GEN_MODE, d); }, GL_INVALID_ENUM},
      {"gen pname", [&] { glGetTexGenfv(GL_S, GL_TEXTURE_ENV_MODE, f); }, GL_INVALID_ENUM},
      {"parameter target", [&] { glGetTexParameterfv(GL_TEXTURE_ENV, GL_TEXTURE_WRAP_S, f); }, GL_INVALID_ENUM},
      {"parameter pname", [&] { glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WIDTH, i); }, GL_INVALID_ENUM},
      {"level target before level", [&] { glGetTexLevelParameteriv(0, -1, GL_TEXTURE_WIDTH, i); },
       GL_INVALID_ENUM},
      {"negative level", [&] { glGetTexLevelParameteriv(GL_TEXTURE_2D, -1, GL_TEXTURE_WIDTH, i); },
       GL_INVALID_VALUE},
      {"level past the limit",
       [&] { glGetTexLevelParameterfv(GL_TEXTURE_2D, GLint(MaxTextureLevels), GL_TEXTURE_WIDTH, f); },
       GL_INVALID_VALUE},
      {"level pname", [&] { glGetTexLevelParameterfv(GL_TEXTURE_1D, 0, GL_TEXTURE_WRAP_S, f); }, GL_INVALID_ENUM},
      {"light", [&] { glGetLightfv(GL_LIGHT7 + 1, GL_AMBIENT, f); }, GL_INVALID_ENUM},
      {"light pname", [&] { glGetLightiv(GL_LIGHT0, GL_SHININESS, i); }, GL_INVALID_ENUM},
      {"front and back", [&] { glGetMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, f); }, GL_INVALID_ENUM},
      {"ambient and diffuse", [&] { glGetMaterialiv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, i); }, GL_INVALID_ENUM},
      {"map target", [&] { glGetMapfv(GL_MAP1_VERTEX_4 + 1, GL_ORDER, f); }, GL_INVALID_ENUM},
      {"map query", [&] { glGetMapiv(GL_MAP1_VERTEX_3, GL_ORDER + 5, i); }, GL_INVALID_ENUM},
      {"clip plane", [&] { glGetClipPlane(GL_CLIP_PLANE0 + 6, d); }, GL_INVALID_ENUM},
      {"pixel map", [&] { glGetPixelMapuiv(GL_PIXEL_MAP_A_TO_A + 1, ui); }, GL_INVALID_ENUM},
  });
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(f[k], kUntouched);
    EXPECT_EQ(i[k], kUntouched);
    EXPECT_EQ(d[k], kUntouched);
    EXPECT_EQ(ui[k], 7u);
  }
  // Between Begin and End these queries are refused whatever their arguments. The stipple row
  // passes a null pointer, so the refusal has to come before the output is touched.
  glBegin(GL_POINTS);
  ExpectErrors({
      {"light inside Begin/End", [&] { glGetLightfv(GL_LIGHT0, GL_AMBIENT, f); }, GL_INVALID_OPERATION},
      {"map inside Begin/End", [&] { glGetMapdv(GL_MAP1_VERTEX_3, GL_ORDER, d); }, GL_INVALID_OPERATION},
      {"stipple inside Begin/End", [&] { glGetPolygonStipple(nullptr); }, GL_INVALID_OPERATION},
  });
  glEnd();
  EXPECT_EQ(f[0], kUntouched);
  EXPECT_EQ(d[0], kUntouched);
}

// Residency departs from the rule that an error writes nothing: for the default texture the query
// raises GL_INVALID_VALUE and still stores 0. A named texture, once bound, answers 1 without an
// error, even though no image was loaded into it.
TEST_F(ObjectQueries, TextureResidency) {
  GLint v = kUntouched;
  EXPECT_EQ(ErrorOf([&] { glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_RESIDENT_EXT, &v); }),
            GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(v, 0) << "the default texture";
  GLuint name = 0;
  GenTextures(1, &name);
  ExecBindTexture(GL_TEXTURE_2D, name);
  EXPECT_EQ(ErrorOf([&] { glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_RESIDENT_EXT, &v); }), 0u);
  EXPECT_EQ(v, 1);
  DeleteTextures(1, &name);
}

TEST_F(ObjectQueries, ClipPlaneInEyeCoordinates) {
  glMatrixMode(GL_MODELVIEW);
  // The translation must be in place before glClipPlane, because the plane is taken to eye
  // coordinates with the matrix current at that call, not at the query.
  glTranslatef(0, 0, -2);
  const GLdouble plane[4] = {0, 0, 1, 1};
  glClipPlane(GL_CLIP_PLANE3, plane);
  GLdouble got[4] = {};
  glGetClipPlane(GL_CLIP_PLANE3, got);
  // z' = z - 2 moves the plane z + 1 = 0 to z' + 3 = 0.
  EXPECT_DOUBLE_EQ(got[0], 0);
  EXPECT_DOUBLE_EQ(got[2], 1);
  EXPECT_DOUBLE_EQ(got[3], 3);
}

TEST_F(ObjectQueries, StippleReadsBackAsLoadedWhateverThePackModes) {
  GLubyte pattern[128];
  // As 37 is odd, the 128 bytes are all different modulo 256, so a row that is moved, repeated or
  // swapped can't go unnoticed.
  for (int k = 0; k < 128; ++k) pattern[k] = GLubyte(k * 37 + 11);
  glPolygonStipple(pattern);
  // These modes would reverse the bits of each byte and move the output down by three rows if the
  // query obeyed them. The pattern must come back as loaded all the same.
  glPixelStorei(GL_PACK_LSB_FIRST, GL_TRUE);
  glPixelStorei(GL_PACK_SKIP_ROWS, 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 8);
  // A 32 x 32 stipple takes 128 bytes; the rest is a guard against writing too far.
  GLubyte got[130];
  std::memset(got, 0xEE, sizeof got);
  glGetPolygonStipple(got);
  EXPECT_EQ(std::memcmp(got, pattern, 128), 0);
  EXPECT_EQ(got[128], 0xEE);
}

TEST_F(ObjectQueries, PixelMapsInEachForm) {
  GLushort us[2] = {99, 99};
  glGetPixelMapusv(GL_PIXEL_MAP_R_TO_R, us);
  EXPECT_EQ(us[0], 0) << "the default map: one entry 0.0";
  EXPECT_EQ(us[1], 99);

  // Component maps are held as fractions of full scale, so 0x8000 reads as 32768 / 65535 in float
  // and 0xFFFF as 0xFFFFFFFF in unsigned int. The short form must still return exactly the shorts
  // that were loaded.
  const GLushort shorts[4] = {0, 0x8000, 0xFFFF, 0x1234};
  glPixelMapusv(GL_PIXEL_MAP_G_TO_G, 4, shorts);
  GLushort backShorts[4] = {};
  glGetPixelMapusv(GL_PIXEL_MAP_G_TO_G, backShorts);
  EXPECT_EQ(std::vector<GLushort>(backShorts, backShorts + 4), std::vector<GLushort>(shorts, shorts + 4));
  GLuint backInts[4] = {};
  glGetPixelMapuiv(GL_PIXEL_MAP_G_TO_G, backInts);
  EXPECT_EQ(backInts[2], 0xFFFFFFFFu);
  EXPECT_EQ(backInts[0], 0u);
  GLfloat backFloats[4] = {};
  glGetPixelMapfv(GL_PIXEL_MAP_G_TO_G, backFloats);
  EXPECT_NEAR(backFloats[1], 0x8000 / 65535.0, 1e-6);

  const GLfloat floats[2] = {-0.5f, 2.0f};  // stored as given, clamped as integers
  glPixelMapfv(GL_PIXEL_MAP_B_TO_B, 2, floats);
  GLfloat f[2] = {};
  glGetPixelMapfv(GL_PIXEL_MAP_B_TO_B, f);
  EXPECT_EQ(f[0], -0.5f);
  GLuint u[2] = {};
  glGetPixelMapuiv(GL_PIXEL_MAP_B_TO_B, u);
  // The integer form clamps to 0..1 before scaling, so -0.5 gives 0 and 2.0 gives the largest
  // value, while the float form above still returned -0.5.
  EXPECT_EQ(u[0], 0u);
  EXPECT_EQ(u[1], 0xFFFFFFFFu);

  // Index maps hold plain numbers, without scaling. Read as a short, 0x12345 keeps its low 16
  // bits, 0x2345, and is not clamped to 0xFFFF; as a float it is simply 74565.
  const GLuint indices[2] = {0x12345, 7};
  glPixelMapuiv(GL_PIXEL_MAP_I_TO_I, 2, indices);
  GLushort low[2] = {};
  glGetPixelMapusv(GL_PIXEL_MAP_I_TO_I, low);
  EXPECT_EQ(low[0], 0x2345);
  GLfloat asFloats[2] = {};
  glGetPixelMapfv(GL_PIXEL_MAP_I_TO_I, asFloats);
  EXPECT_EQ(asFloats[0], float(0x12345));
  GLuint asInts[2] = {};
  glGetPixelMapuiv(GL_PIXEL_MAP_I_TO_I, asInts);
  EXPECT_EQ(asInts[1], 7u);
}

}  // namespace
}  // namespace kmx::icd::test

namespace kmx::icd::test {
namespace {

// Tests for reading texture images back, which load level 0 and compare the returned bytes under
// various formats and pack modes. Pack, unpack and transfer settings stay in force within a test,
// so a test resets those that would disturb its later reads.
class TexImageQuery : public StateTest {
 protected:
  // GL is not told the size of the buffer, so bytes must cover what the current pack modes make it
  // write, skipped pixels included. The four extra bytes filled with 0xEE let the caller see a
  // write past that end.
  std::vector<uint8_t> Get(GLenum target, GLenum format, GLenum type, size_t bytes) {
    std::vector<uint8_t> out(bytes + 4, 0xEE);
    glGetTexImage(target, 0, format, type, out.data());
    return out;
  }
};

TEST_F(TexImageQuery, ReturnsTheLoadedTexels) {
  // Every byte differs, so exchanged channels, texels or rows would all show.
  const uint8_t rgba[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, 4, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  ASSERT_EQ(ctx->errorCode, 0u);
  std::vector<uint8_t> got = Get(GL_TEXTURE_2D, GL_RGBA, GL_UNSIGNED_BYTE, 16);
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 16), std::vector<uint8_t>(rgba, rgba + 16));
  EXPECT_EQ(got[16], 0xEE);

  // Swapped 16-bit elements: a full channel and the channel byte 128.
  const uint8_t two[8] = {255, 128, 0, 255, 255, 128, 0, 255};
  // Replaces the 2 x 2 image at level 0. One row of two 16-bit values is 4 bytes, which fits the
  // default pack alignment without padding.
  glTexImage2D(GL_TEXTURE_2D, 0, 4, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, two);
  glPixelStorei(GL_PACK_SWAP_BYTES, GL_TRUE);
  got = Get(GL_TEXTURE_2D, GL_RED, GL_UNSIGNED_SHORT, 4);
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}))
      << "a 2 x 1 level is read too";
  got = Get(GL_TEXTURE_2D, GL_GREEN, GL_UNSIGNED_SHORT, 4);
  // A channel byte is widened to 16 bits by multiplying with 257: 128 * 257 is 0x8080, just as 255
  // gives 0xFFFF.
  EXPECT_EQ(got[0], 0x80);
  EXPECT_EQ(got[1], 0x80);
  glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
  const GLenum sizes[4] = {GL_TEXTURE_WIDTH, GL_TEXTURE_HEIGHT, GL_TEXTURE_COMPONENTS, GL_TEXTURE_BORDER};
  GLint size[4] = {};
  for (int k = 0; k < 4; ++k) glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, sizes[k], &size[k]);
  // The level reports the size of the second image, 2 x 1 with four components and no border;
  // nothing of the earlier 2 x 2 one remains.
  EXPECT_EQ(std::vector<GLint>(size, size + 4), (std::vector<GLint>{2, 1, 4, 0}));
}

TEST_F(TexImageQuery, MaskedChannelsReadAsTheBias) {
  const uint8_t rgb[12] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  // A row of two RGB texels is 6 bytes. Under the default alignment of 4 it would be padded to 8,
  // and the second row would be read from the wrong place in the 12-byte array.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, 3, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  // A three-component texture stores no alpha, and this query returns 0 for it, not the 1 used
  // when texturing. The bias is added to that 0, so 0.5 comes out as exactly 0.5.
  std::vector<uint8_t> got = Get(GL_TEXTURE_2D, GL_ALPHA, GL_UNSIGNED_BYTE, 4);
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
  glPixelTransferf(GL_ALPHA_BIAS, 0.5f);
  std::vector<float> f(5, -1.0f);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_FLOAT, f.data());
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(f[k], 0.5f) << k;
  EXPECT_EQ(f[4], -1.0f);
  // Reset, or the alpha bytes of the next read would carry the bias as well.
  glPixelTransferf(GL_ALPHA_BIAS, 0.0f);
  got = Get(GL_TEXTURE_2D, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 8);
  // The first texel is (10, 20, 30) and yields 10. Reading the framebuffer as luminance would add
  // the three channels and give 60.
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 8), (std::vector<uint8_t>{10, 0, 40, 0, 70, 0, 100, 0}))
      << "luminance is the red channel";
}

TEST_F(TexImageQuery, OneDimensionalWithPackModes) {
  const uint8_t lum[4] = {9, 99, 199, 255};
  glTexImage1D(GL_TEXTURE_1D, 0, 1, 4, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, lum);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 1);
  // Five bytes are one skipped pixel plus four texels. The comparison takes in a sixth, so it
  // checks that the skipped byte before the data and the guard byte after it both keep 0xEE.
  std::vector<uint8_t> got = Get(GL_TEXTURE_1D, GL_LUMINANCE, GL_UNSIGNED_BYTE, 5);
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 6), (std::vector<uint8_t>{0xEE, 9, 99, 199, 255, 0xEE}));
}

TEST_F(TexImageQuery, ErrorsAndLevelsWithoutAnImage) {
  uint8_t buf[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  // Here the level is checked before the target, the reverse of glGetTexLevelParameteriv: target 0
  // with level -1 gives GL_INVALID_VALUE. A level without an image returns before format and type
  // are examined, so even zeros for both raise no error.
  ExpectErrors({
      {"level before target", [&] { glGetTexImage(0, -1, GL_RGBA, GL_UNSIGNED_BYTE, buf); }, GL_INVALID_VALUE},
      {"target", [&] { glGetTexImage(GL_TEXTURE_ENV, 0, GL_RGBA, GL_UNSIGNED_BYTE, buf); }, GL_INVALID_ENUM},
      {"no image: nothing, not even the format", [&] { glGetTexImage(GL_TEXTURE_2D, 0, 0, 0, buf); }, 0},
  });
  const uint8_t rgba[4] = {1, 2, 3, 4};
  // An image must exist before the next group, since otherwise the query would return early and
  // these bad formats and types would raise nothing.
  glTexImage2D(GL_TEXTURE_2D, 0, 4, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  ExpectErrors({
      {"type", [&] { glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_BITMAP, buf); }, GL_INVALID_ENUM},
      {"colour index", [&] { glGetTexImage(GL_TEXTURE_2D, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, buf); },
       GL_INVALID_ENUM},
      {"depth", [&] { glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_FLOAT, buf); }, GL_INVALID_ENUM},
  });
  // Covers both groups, as they share the buffer: neither the errors nor the level without an
  // image may write to it.
  for (uint8_t b : buf) EXPECT_EQ(b, 7);
}

}  // namespace
}  // namespace kmx::icd::test
