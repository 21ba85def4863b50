// Texture parameters, environment, coordinate generation and texture objects.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/gl_entries.h"
#include "core/services.h"
#include "core/state_flags.h"
#include "kmx/escape.h"
#include "state/texture_objects.h"
#include "state_fixture.h"

namespace kmx::icd::test {
namespace {

// Runs the texture entry points on a live context and checks the records they leave in it: the
// working copies in ctx->texture, the texture objects behind them, the dirty words and the pending
// error. Vertex tests call the coordinate procedures directly on a hand-built vertex. Named
// objects live in a hash that outlasts a single test, so names are collected in the fixture and
// deleted at teardown. Flush counting swaps ctx->flushProc for a wrapper that works through two
// globals, so a test has to start it with CountFlushes and put the saved procedure back at its
// end.
int flushes = 0;
ContextProc realFlush = nullptr;
// Forwards to the saved procedure, so the flush still takes place while it is counted. The count
// and the saved pointer are globals because the function receives nothing but the context.
void CountingFlush(RenderContext* ctx) {
  ++flushes;
  realFlush(ctx);
}

class TextureTest : public StateTest {
 protected:
  std::vector<GLuint> made;  // names deleted at the end, so the shared hash starts clean for the next test

  // An ASSERT may end a test between glBegin and glEnd, where DeleteTextures is refused and the
  // names would stay in the hash. Hence LeaveBegin comes first, and the base class tears the
  // context down last.
  void TearDown() override {
    if (ctx) {
      LeaveBegin();
      DeleteTextures(GLsizei(made.size()), made.data());
    }
    StateTest::TearDown();
  }
  // Predicts a name from the shared counter without advancing it: with the counter at 7, Fresh()
  // gives 8 and Fresh(0) gives 7. Nothing is reserved, so two calls in a row return the same name
  // until GenTextures moves the counter.
  GLuint Fresh(int ahead = 1) {
    EnterCriticalSection(&TextureNameLock);
    GLuint n = NextTextureName + GLuint(ahead);
    LeaveCriticalSection(&TextureNameLock);
    made.push_back(n);
    return n;
  }
  // Call it once before restoring flushProc. A second call would save CountingFlush as the real
  // procedure, and the wrapper would then call itself without end.
  void CountFlushes() {
    flushes = 0;
    realFlush = ctx->flushProc;
    ctx->flushProc = &CountingFlush;
  }
  // Adds 1 for each recorded command whose sub code matches. Clear display.commands first to count
  // from a chosen point.
  size_t Sent(uint32_t sub) {
    size_t n = 0;
    for (const auto& c : display.commands) n += c.sub == sub;
    return n;
  }
};

TEST_F(TextureTest, ParameterSetterErrors) {
  const GLfloat border[4] = {0, 0, 0, 0};
  const GLint ib[4] = {0, 0, 0, 0};
  // An enum passed as a float is truncated, not rounded: 9729.7 becomes 9729, which is GL_LINEAR,
  // while 9730.0 is refused. Vector parameters such as the border colour and the planes are
  // refused by the scalar calls, mipmap filters are refused for magnification, and sphere mapping
  // is accepted for S and T but not for R and Q.
  ExpectErrors({
      {"bad target", [] { glTexParameteri(GL_TEXTURE_ENV, GL_TEXTURE_WRAP_S, GL_CLAMP); }, GL_INVALID_ENUM},
      {"bad name", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_ENV_MODE, GL_CLAMP); }, GL_INVALID_ENUM},
      {"border by scalar", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, 0); }, GL_INVALID_ENUM},
      {"border by float scalar", [] { glTexParameterf(GL_TEXTURE_1D, GL_TEXTURE_BORDER_COLOR, 0); }, GL_INVALID_ENUM},
      {"border vector", [&] { glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border); }, 0},
      {"border int vector", [&] { glTexParameteriv(GL_TEXTURE_1D, GL_TEXTURE_BORDER_COLOR, ib); }, 0},
      {"mag mipmap", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR_MIPMAP_LINEAR); }, GL_INVALID_ENUM},
      {"min 0x2704", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, 0x2704); }, GL_INVALID_ENUM},
      {"min 9729.7", [] { glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, 9729.7f); }, 0},
      {"min 9730.0", [] { glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, 9730.0f); }, GL_INVALID_ENUM},
      {"min NaN", [] { glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, __builtin_nanf("")); }, GL_INVALID_ENUM},
      {"wrap T linear", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_LINEAR); }, GL_INVALID_ENUM},
      {"env target", [] { glTexEnvi(GL_TEXTURE_2D, GL_TEXTURE_ENV_MODE, GL_DECAL); }, GL_INVALID_ENUM},
      {"env mode", [] { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, 0x1E01); }, GL_INVALID_ENUM},
      {"env colour by scalar", [] { glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, 0); }, GL_INVALID_ENUM},
      {"gen coord", [] { glTexGeni(0x2004, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR); }, GL_INVALID_ENUM},
      {"gen plane by scalar", [] { glTexGenf(GL_S, GL_EYE_PLANE, 1); }, GL_INVALID_ENUM},
      {"sphere S", [] { glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP); }, 0},
      {"sphere T", [] { glTexGend(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP); }, 0},
      {"sphere R", [] { glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP); }, GL_INVALID_ENUM},
      {"sphere Q", [] { glTexGenf(GL_Q, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP); }, GL_INVALID_ENUM},
      {"gen mode 0x2403", [] { glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, 0x2403); }, GL_INVALID_ENUM},
  });
  // With name 0 bound, a setter writes both the working copy and the default object. The value is
  // the one from the 9729.7 case, so the refused calls after it changed neither.
  EXPECT_EQ(ctx->texture.texParams2D.minFilter, GLuint(GL_LINEAR));
  EXPECT_EQ(ctx->defaultTexture2D.params.minFilter, GLuint(GL_LINEAR));
}

TEST_F(TextureTest, InsideBeginEndEveryEntryIsRefused) {
  const GLfloat f4[4] = {0, 0, 0, 0};
  GLuint names[1] = {0};
  EnterBegin();
  // The resident case passes a count of 0, which outside glBegin would give GL_TRUE without
  // looking at a name. GL_FALSE therefore shows that the call is refused before its arguments
  // matter.
  ExpectErrors({
      {"parameter", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP); }, GL_INVALID_OPERATION},
      {"env", [&] { glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, f4); }, GL_INVALID_OPERATION},
      {"gen", [&] { glTexGenfv(GL_S, GL_OBJECT_PLANE, f4); }, GL_INVALID_OPERATION},
      {"bind", [] { ExecBindTexture(GL_TEXTURE_2D, 5); }, GL_INVALID_OPERATION},
      {"gen names", [&] { GenTextures(1, names); }, GL_INVALID_OPERATION},
      {"delete", [&] { DeleteTextures(1, names); }, GL_INVALID_OPERATION},
      {"is", [] { EXPECT_EQ(IsTexture(1), GL_FALSE); }, GL_INVALID_OPERATION},
      {"resident", [&] { EXPECT_EQ(AreTexturesResident(0, names, nullptr), GL_FALSE); }, GL_INVALID_OPERATION},
      {"prioritize", [&] { ExecPrioritizeTextures(1, names, f4); }, GL_INVALID_OPERATION},
  });
  LeaveBegin();
  // Both values are still the initial ones, so a refused call stores nothing besides the error.
  EXPECT_EQ(ctx->texture.texParams2D.wrapS, GLuint(GL_REPEAT));
  EXPECT_EQ(ctx->texture.texEnvColor[0], 0.0f);
}

TEST_F(TextureTest, ColoursAreConvertedAndClamped) {
  const GLfloat border[4] = {-1.0f, 0.5f, 2.0f, -0.0f};
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  const float* b = ctx->texture.texParams2D.borderColor;
  EXPECT_EQ(b[0], 0.0f);
  EXPECT_EQ(b[1], 0.5f);
  EXPECT_EQ(b[2], 1.0f);
  // Negative zero passes the clamp unchanged. It compares equal to 0.0f, so the sign bit has to be
  // tested separately.
  EXPECT_TRUE(std::signbit(b[3]) && b[3] == 0.0f);
  // Compares the bytes of the four floats, so the sign of the zero must have reached the default
  // object too.
  EXPECT_EQ(std::memcmp(b, ctx->defaultTexture2D.params.borderColor, 16), 0);

  // Integer colours map linearly by (2c + 1) / (2^32 - 1), then clamp. The largest integer gives
  // 1, zero gives 1 / 4294967295 or about 2.3e-10 rather than 0, the smallest gives -1 and clamps
  // to 0, and 1073741823 gives 0.5.
  const GLint env[4] = {2147483647, 0, int32_t(0x80000000u), 1073741823};
  glTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, env);
  const float* c = ctx->texture.texEnvColor;
  EXPECT_EQ(c[0], 1.0f);
  EXPECT_NEAR(c[1], 2.3e-10f, 1e-11f);
  EXPECT_EQ(c[2], 0.0f);
  EXPECT_NEAR(c[3], 0.5f, 1e-6f);
}

TEST_F(TextureTest, EachChangeMarksItsBit) {
  const GLfloat f4[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  // The bit is the exact value expected in the texture dirty word, so a call that marks an
  // additional bit fails as well. Zero means that neither the texture word nor the summary word
  // may change.
  struct Case {
    const char* what;
    std::function<void()> call;
    uint32_t bit;
  } cases[] = {
      {"gen mode", [] { glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR); }, 0x4},
      {"object plane", [&] { glTexGenfv(GL_Q, GL_OBJECT_PLANE, f4); }, 0x4},
      {"border", [&] { glTexParameterfv(GL_TEXTURE_1D, GL_TEXTURE_BORDER_COLOR, f4); }, 0x8},
      {"env colour", [&] { glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, f4); }, 0x10},
      {"mag", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST); }, 0x100},
      {"min", [] { glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST); }, 0x200},
      {"env mode", [] { glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, float(GL_DECAL)); }, 0x400},
      {"wrap S", [] { glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, float(GL_CLAMP)); }, 0x800},
      {"wrap T", [] { glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_T, GL_CLAMP); }, 0x800},
      {"priority", [] { glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY_EXT, 0.5f); }, 0},
      {"refused", [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_NEAREST); }, 0},
  };
  // Only the dirty words and the error are reset between cases. The parameter values pile up in
  // the one context and are checked after the loop.
  for (const Case& c : cases) {
    ClearDirty();
    c.call();
    ctx->errorCode = 0;
    EXPECT_EQ(ctx->dirtyWords[kDirtyTexture], c.bit) << c.what;
    EXPECT_EQ(ctx->dirtyWords[kDirtySummary], c.bit ? 8u : 0u) << c.what;
  }
  // Index 1 of texGen is T: the array runs in the order S, T, R, Q.
  EXPECT_EQ(ctx->texture.texGen[1].mode, GLuint(GL_OBJECT_LINEAR));
  EXPECT_EQ(ctx->texture.texEnvMode, GLuint(GL_DECAL));
  EXPECT_EQ(ctx->texture.texParams1D.wrapT, GLuint(GL_CLAMP));
  EXPECT_EQ(ctx->defaultTexture1D.params.minFilter, GLuint(GL_NEAREST));
  // Name 0 is never found: its priority stays.
  EXPECT_EQ(ctx->texture.texParams2D.priority, 1.0f);
}

// An accepted filter raises the count by one and a refused filter leaves it alone, so the value
// must be checked before the flush.
TEST_F(TextureTest, MinificationFilterFlushesFirst) {
  CountFlushes();
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  EXPECT_EQ(flushes, 1);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, 0x2600 + 7);  // refused before the flush
  EXPECT_EQ(flushes, 1);
  ctx->flushProc = realFlush;
}

// An eye plane is multiplied by the inverse modelview of the moment it is set. With a translation
// of 5 along x, plane (1, 0, 0, 0) becomes (1, 0, 0, -5), because the inverse takes 5 off x.
// Changing the matrix later does not alter the stored plane.
TEST_F(TextureTest, EyePlaneTakesTheInverseModelview) {
  glMatrixMode(GL_MODELVIEW);
  glTranslatef(5, 0, 0);
  const GLdouble plane[4] = {1, 0, 0, 0};
  glTexGendv(GL_S, GL_EYE_PLANE, plane);
  const float* e = ctx->texture.texGen[0].eyePlane;
  EXPECT_FLOAT_EQ(e[0], 1.0f);
  EXPECT_FLOAT_EQ(e[1], 0.0f);
  EXPECT_FLOAT_EQ(e[2], 0.0f);
  EXPECT_FLOAT_EQ(e[3], -5.0f);
  // Object planes skip the matrix, and integer components are converted by value: 7 is stored as
  // 7.0, without the scaling that integer colours get.
  const GLint obj[4] = {3, -2, 0, 7};
  glTexGeniv(GL_R, GL_OBJECT_PLANE, obj);
  EXPECT_EQ(ctx->texture.texGen[2].objectPlane[3], 7.0f);
  EXPECT_EQ(ctx->texture.texGen[2].objectPlane[1], -2.0f);
}

// One vertex record wired to the context's current attribute records.
class TexCoordTest : public TextureTest {
 protected:
  VertexRecord v{};
  NormalRecord normal{};
  LightInputRecord light{};
  TexCoordRecord coord{};

  // The vertex holds pointers to the fixture's own records, so a test may change normal or coord
  // after this and the procedures see the change. The numbers in coord are s, t, r and q.
  void SetUp() override {
    TextureTest::SetUp();
    light.normal = &normal;
    v.lightInputRecord = &light;
    v.texCoordRecord = &coord;
    coord = {nullptr, 0.25f, 0.5f, 0.75f, 1.0f};
  }
};

// The view vector (0, 0, -1) reflects about the normal (0, 0, 1) to (0, 0, 1). The divisor is 2 *
// sqrt(0 + 0 + (1 + 1)^2) = 4, so both coordinates are 0 / 4 + 0.5 = 0.5.
TEST_F(TexCoordTest, SphereMapFacingTheViewer) {
  v.eye[0] = 0, v.eye[1] = 0, v.eye[2] = -1, v.eye[3] = 1;
  normal.nz = 1;
  float out[2];
  SphereMapCoords(ctx, &v, out);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], 0.5f);
  EXPECT_EQ(normal.flags & kNormalEyeValid, kNormalEyeValid);  // the eye normal is cached
}

// S is object linear: 1 * 1 + 2 * 2 = 5. T keeps its initial eye linear mode and takes eye z,
// which is 3 under the identity modelview. R and Q are not enabled and pass through from the
// current coordinate.
TEST_F(TexCoordTest, GenerationPerCoordinate) {
  glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
  const GLfloat sPlane[4] = {1, 2, 0, 0};
  glTexGenfv(GL_S, GL_OBJECT_PLANE, sPlane);
  const GLfloat tPlane[4] = {0, 0, 1, 0};
  glTexGenfv(GL_T, GL_EYE_PLANE, tPlane);  // identity modelview
  ctx->enable.texGen[0] = ctx->enable.texGen[1] = 1;
  v.object[0] = 1, v.object[1] = 2, v.object[2] = 3, v.object[3] = 1;
  TexGenProc(ctx, &v);
  // The eye position was not supplied, so the eye linear coordinate forces it to be computed, and
  // the flag records that it is now valid.
  EXPECT_EQ(v.flags & kVertexEyeValid, kVertexEyeValid);
  EXPECT_EQ(v.eye[2], 3.0f);
  // The result goes into the vertex's own array, so the shared current coordinate is not
  // overwritten.
  ASSERT_EQ(v.drawTexCoord, v.generatedTexCoord);
  EXPECT_EQ(v.drawTexCoord[0], 5.0f);   // object linear
  EXPECT_EQ(v.drawTexCoord[1], 3.0f);   // eye linear
  EXPECT_EQ(v.drawTexCoord[2], 0.75f);  // r and q as given
  EXPECT_EQ(v.drawTexCoord[3], 1.0f);
  ctx->enable.texGen[0] = ctx->enable.texGen[1] = 0;
}

// The translation is scaled by q, which is 1 here: s is 0.25 + 1 = 1.25 and t is 0.5 + 2 = 2.5.
// The state flag is set by hand because TexGenProc is called directly.
TEST_F(TexCoordTest, TextureMatrixAppliesWithoutGeneration) {
  glMatrixMode(GL_TEXTURE);
  glTranslatef(1, 2, 0);
  glMatrixMode(GL_MODELVIEW);
  ctx->stateFlags |= kFlagTextureMatrix;
  TexGenProc(ctx, &v);
  EXPECT_EQ(v.drawTexCoord[0], 1.25f);
  EXPECT_EQ(v.drawTexCoord[1], 2.5f);
  ctx->stateFlags &= ~kFlagTextureMatrix;
  // Without generation or a matrix nothing is copied: the vertex points straight at the current
  // record, which must stay alive as long as the vertex uses it.
  TexCoordPassThrough(ctx, &v);
  EXPECT_EQ(v.drawTexCoord, &coord.s);
}

// With the counter at 10, name 12 is bound by hand without being generated. GenTextures then gives
// 11, steps over 12 and goes on with 13 and 14.
TEST_F(TextureTest, GeneratedNamesSkipNamesInUse) {
  const GLuint base = Fresh(0);
  // Fresh recorded the counter's present value, which is not a name made by this test, so it must
  // not be in the list that teardown deletes.
  made.clear();
  made.push_back(base + 2);
  ExecBindTexture(GL_TEXTURE_2D, base + 2);
  GLuint names[3] = {};
  GenTextures(3, names);
  made.insert(made.end(), names, names + 3);
  EXPECT_EQ(names[0], base + 1);
  EXPECT_EQ(names[1], base + 3);
  EXPECT_EQ(names[2], base + 4);
  EXPECT_EQ(IsTexture(names[0]), GL_TRUE);  // generated, never bound
  EXPECT_EQ(IsTexture(0), GL_FALSE);
  EXPECT_EQ(AreTexturesResident(3, names, nullptr), GL_TRUE);
  // Name 0 is never in the hash, so a single zero in the list makes the whole query fail with an
  // error.
  const GLuint withZero[2] = {names[0], 0};
  EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(AreTexturesResident(2, withZero, nullptr), GL_FALSE); }), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(ErrorOf([&] { GenTextures(-1, names); }), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(ErrorOf([&] { DeleteTextures(-1, names); }), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(ErrorOf([&] { ExecPrioritizeTextures(-1, names, nullptr); }), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(AreTexturesResident(-1, names, nullptr), GL_FALSE); }), GLenum(GL_INVALID_VALUE));
}

TEST_F(TextureTest, BindCreatesFixesTargetAndCopiesParameters) {
  const GLuint name = Fresh();
  ExecBindTexture(GL_TEXTURE_2D, name);
  TextureObject* tex = ctx->currentTexture2D;
  ASSERT_NE(tex, &ctx->defaultTexture2D);
  EXPECT_EQ(tex->name, name);
  // The target field holds the dimension, 1 or 2, and not the GL enum. It is 0 for a generated
  // object that has not been bound yet.
  EXPECT_EQ(tex->target, 2);
  EXPECT_EQ(ctx->texture.boundName2D, name);
  EXPECT_EQ(ctx->texture.texParams2D.minFilter, GLuint(GL_NEAREST_MIPMAP_LINEAR));
  EXPECT_EQ(ErrorOf([&] { ExecBindTexture(GL_TEXTURE_1D, name); }), GLenum(GL_INVALID_OPERATION));
  // The refused bind must leave the current 1D object as it was.
  EXPECT_EQ(ctx->currentTexture1D, &ctx->defaultTexture1D);
  EXPECT_EQ(ErrorOf([&] { ExecBindTexture(GL_TEXTURE_ENV, name); }), GLenum(GL_INVALID_ENUM));

  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
  EXPECT_EQ(tex->params.wrapS, GLuint(GL_CLAMP));
  // Binding marks dirty bits only while texturing of that dimension is enabled, so the flag has to
  // be set before the checks below mean anything.
  ctx->enable.texture2D = 1;
  ClearDirty();
  ExecBindTexture(GL_TEXTURE_2D, name);  // already current: nothing
  EXPECT_EQ(ctx->dirtyWords[kDirtyTexture], 0u);
  ExecBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(ctx->dirtyWords[kDirtyTexture], dirty::kTextureBinding);
  EXPECT_EQ(ctx->dirtyWords[kDirtySummary], dirty::kSummaryTexture);
  EXPECT_EQ(ctx->texture.texParams2D.wrapS, GLuint(GL_REPEAT));
  ctx->texture.texParams2D.wrapS = 0;  // binding 0 again copies the defaults again
  ExecBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(ctx->texture.texParams2D.wrapS, GLuint(GL_REPEAT));
  ClearDirty();
  ExecBindTexture(GL_TEXTURE_2D, name);
  // The setter wrote GL_CLAMP to the object as well as to the working copy, so it comes back when
  // the object is bound again.
  EXPECT_EQ(ctx->texture.texParams2D.wrapS, GLuint(GL_CLAMP));
  ctx->enable.texture2D = 0;
  ClearDirty();
  ExecBindTexture(GL_TEXTURE_2D, 0);  // texturing off: no dirty bits
  EXPECT_EQ(ctx->dirtyWords[kDirtySummary], 0u);
}

TEST_F(TextureTest, PrioritiesClampAndReachTheCopy) {
  GLuint names[2] = {};
  GenTextures(2, names);
  made.insert(made.end(), names, names + 2);
  ExecBindTexture(GL_TEXTURE_1D, names[0]);
  // The first two values clamp to 0 and 1. The third goes with name 0, which is skipped without an
  // error.
  const GLclampf p[3] = {-0.5f, 2.0f, 0.25f};
  const GLuint targets[3] = {names[0], names[1], 0};
  ExecPrioritizeTextures(3, targets, p);
  EXPECT_EQ(ctx->currentTexture1D->params.priority, 0.0f);
  EXPECT_EQ(ctx->texture.texParams1D.priority, 0.0f);
  // The integer 1 is converted by value to 1.0.
  glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_PRIORITY_EXT, 1);
  EXPECT_EQ(ctx->texture.texParams1D.priority, 1.0f);
  // The first bind initialises the generated object: the priority given before goes.
  const GLclampf half = 0.5f;
  ExecPrioritizeTextures(1, &names[1], &half);
  ExecBindTexture(GL_TEXTURE_2D, names[1]);
  EXPECT_EQ(ctx->texture.texParams2D.priority, 1.0f);
}

TEST_F(TextureTest, DeletingTheBoundTextureFallsBackToTheDefault) {
  const GLuint name = Fresh();
  ExecBindTexture(GL_TEXTURE_2D, name);
  // The mapping's view and handle stay null, so deletion has just this id to release.
  ctx->currentTexture2D->image.id = 0x55;  // as if the board held its image
  ctx->enable.texture2D = 1;
  // The test sets the pointer that drawing uses itself, since no validation runs here.
  ctx->activeTexture = ctx->currentTexture2D;
  CountFlushes();
  ClearDirty();
  display.commands.clear();
  // Zero and an unknown name are skipped silently, and the real name after them must still be
  // deleted.
  const GLuint list[3] = {0, name + 1000, name};
  EXPECT_EQ(ErrorOf([&] { DeleteTextures(3, list); }), 0u);
  made.clear();
  EXPECT_EQ(ctx->currentTexture2D, &ctx->defaultTexture2D);
  EXPECT_EQ(ctx->activeTexture, &ctx->defaultTexture2D);
  EXPECT_EQ(ctx->texture.boundName2D, 0u);
  EXPECT_EQ(ctx->dirtyWords[kDirtyTexture], dirty::kTextureBinding);
  // The flush belongs to the single deleted texture that was in use; the skipped names cause none.
  EXPECT_EQ(flushes, 1);
  ASSERT_EQ(Sent(GlCmdReleaseTexture), 1u);
  for (const auto& c : display.commands) {
    if (c.sub == GlCmdReleaseTexture) {
      EXPECT_EQ(c.payload.at(0), 0x55u);
    }
  }
  EXPECT_EQ(IsTexture(name), GL_FALSE);
  ctx->enable.texture2D = 0;
  ctx->flushProc = realFlush;
}

// The texture is no longer bound but activeTexture still points to it. Deletion must replace that
// pointer with the default of the texture's own dimension, 1D here, or it would refer to freed
// memory.
TEST_F(TextureTest, DeletingTheActiveButNoLongerCurrentTexture) {
  const GLuint name = Fresh();
  ExecBindTexture(GL_TEXTURE_1D, name);
  ctx->activeTexture = ctx->currentTexture1D;
  ExecBindTexture(GL_TEXTURE_1D, 0);  // validation has not run since
  DeleteTextures(1, &name);
  made.clear();
  EXPECT_EQ(ctx->activeTexture, &ctx->defaultTexture1D);
}

TEST_F(TextureTest, NamesAreSharedByTheContextsOfTheProcess) {
  const GLuint name = Fresh();
  ExecBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  TextureObject* first = ctx->currentTexture2D;

  RenderContext* mine = ctx;
  DrvReleaseContext(mine);
  auto* other = static_cast<RenderContext*>(DrvCreateContext(dc));
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(DrvSetContext(dc, other, &NoteTable));
  // The fixture's helpers read the error and the dirty words through ctx, so it has to follow the
  // context that is current.
  ctx = other;
  EXPECT_EQ(IsTexture(name), GL_TRUE);
  // The dimension fixed by the first context's bind holds for the second one too, as it is stored
  // in the shared object.
  EXPECT_EQ(ErrorOf([&] { ExecBindTexture(GL_TEXTURE_1D, name); }), GLenum(GL_INVALID_OPERATION));
  ExecBindTexture(GL_TEXTURE_2D, name);
  EXPECT_EQ(ctx->currentTexture2D, first);
  EXPECT_EQ(ctx->texture.texParams2D.magFilter, GLuint(GL_NEAREST));
  // Each context keeps its own default objects.
  EXPECT_NE(&other->defaultTexture2D, &mine->defaultTexture2D);
  // This frees the object while the first context still has it as its current 2D texture.
  DeleteTextures(1, &name);
  made.clear();
  EXPECT_EQ(other->currentTexture2D, &other->defaultTexture2D);

  DrvReleaseContext(other);
  DrvDeleteContext(other);
  // The fixture must end on the context it opened, because teardown works on ctx.
  ctx = mine;
  ASSERT_TRUE(DrvSetContext(dc, mine, &NoteTable));
  EXPECT_EQ(IsTexture(name), GL_FALSE);
  // The first context still names the deleted object: it falls back only
  // when its own bind or delete runs.
  ExecBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace
}  // namespace kmx::icd::test
