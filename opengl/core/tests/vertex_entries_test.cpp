// Immediate-mode entries: attribute rings, type conversions, vertices
// outside Begin/End and raster positions inside it.
#include <gtest/gtest.h>

#include <bit>

#include "vertex_fixture.h"

namespace kmx::icd::test {
namespace {

namespace gl = kmx::icd;

using Attributes = VertexPath;

// A colour given before any new vertex overwrites the pending record, so the vertex gets green and
// not red. After a vertex the next colour moves on to another record, and the fifth one used is
// the first again.
TEST_F(Attributes, ColoursShareARecordUntilAVertexAndCycleThroughFour) {
  gl::glBegin(GL_POINTS);
  // Must follow glBegin, because it replaces the vertex stage in the block of the open primitive.
  // V then reaches a recorder in place of the real stage.
  RecordStage(1);
  gl::glColor3f(1, 0, 0);
  gl::glColor3f(0, 1, 0);
  V(1, 1);
  const ColorRecord* first = ctx->vertexRing[0]->colorRecord;
  EXPECT_EQ(first->r, 0.0f);
  EXPECT_EQ(first->g, 1.0f);
  EXPECT_EQ(first->a, 1.0f);

  // With the first record this collects five pointers: indices 0 to 3 must differ pairwise, and
  // index 4 must equal index 0.
  std::vector<const ColorRecord*> used = {first};
  for (int i = 0; i < 4; ++i) {
    gl::glColor3f(float(i), 0, 0);
    V(1, 1);
    used.push_back(ctx->vertexRing[0]->colorRecord);
  }
  gl::glEnd();
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) EXPECT_NE(used[i], used[j]) << i << " " << j;
  EXPECT_EQ(used[4], used[0]);
}

// The setters are plain function pointers, so the lambdas in the table can't capture anything. The
// four floats are the expected record after the call.
struct ConversionCase {
  const char* call;
  void (*set)();
  float r, g, b, a;
};

TEST_F(Attributes, ColourConversions) {
  // The product is formed in double and rounded to float once. The comparisons below are exact, so
  // a different order of rounding in the expected value could fail them.
  const float third = float(128 * double(std::bit_cast<float>(0x3B808081u)));
  // Signed components map as (2c + 1) / (2^n - 1): the byte -128 gives -255/255 = -1, 127 gives 1,
  // and 0 gives a small positive value instead of zero. Unsigned ones map as c / (2^n - 1).
  // Floating-point colours aren't clamped here, so 2.0 and -0.5 stay as they are.
  const ConversionCase cases[] = {
      {"3b extremes", [] { gl::glColor3b(-128, 0, 127); }, -1.0f, float(std::bit_cast<float>(0x3B808081u)), 1.0f,
       1.0f},
      {"4ub", [] { gl::glColor4ub(0, 255, 0, 128); }, 0.0f, 1.0f, 0.0f, third},
      {"3s extremes", [] { gl::glColor3s(-32768, 32767, 0); }, -1.0f, 1.0f,
       float(double(std::bit_cast<float>(0x37800080u))), 1.0f},
      {"4us", [] { gl::glColor4us(65535, 0, 65535, 0); }, 1.0f, 0.0f, 1.0f, 0.0f},
      {"3i extremes", [] { gl::glColor3i(-2147483647 - 1, 2147483647, 0); }, -1.0f, 1.0f,
       float(1.0 / 4294967295.0), 1.0f},
      {"4ui", [] { gl::glColor4ui(4294967295u, 0, 0, 4294967295u); }, 1.0f, 0.0f, 0.0f, 1.0f},
      {"3d rounds", [] { gl::glColor3d(0.1, 2.0, -0.5); }, float(0.1), 2.0f, -0.5f, 1.0f},
      {"4fv", [] {
         const float v[4] = {0.25f, 0.5f, 0.75f, 0.125f};
         gl::glColor4fv(v);
       }, 0.25f, 0.5f, 0.75f, 0.125f},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.call);
    c.set();
    // No vertex follows the setter, so the result is read from the pending record and not from the
    // vertex ring.
    const ColorRecord* rec = ctx->current.colorCursor;
    EXPECT_EQ(rec->r, c.r);
    EXPECT_EQ(rec->g, c.g);
    EXPECT_EQ(rec->b, c.b);
    EXPECT_EQ(rec->a, c.a);
  }
}

TEST_F(Attributes, NormalsAndTextureCoordinates) {
  // Normals use the same signed mapping as colours. The smallest int is written as -2147483647 - 1
  // because 2147483648 doesn't fit an int.
  gl::glNormal3i(0, -2147483647 - 1, 2147483647);
  const NormalRecord* n = ctx->current.lightingCursor->normal;
  EXPECT_EQ(n->ny, -1.0f);
  EXPECT_EQ(n->nz, 1.0f);
  EXPECT_EQ(n->flags, 0u);
  gl::glNormal3b(-128, 127, 0);
  EXPECT_EQ(ctx->current.lightingCursor->normal, n) << "a second normal before a vertex overwrites";
  EXPECT_EQ(n->nx, -1.0f);
  EXPECT_EQ(n->ny, 1.0f);

  // Fills all four components with 9 first, so that the 0 and 1 expected in r and q must come from
  // glTexCoord2f and can't be leftovers.
  gl::glTexCoord4f(9, 9, 9, 9);
  gl::glTexCoord2f(0.5f, 0.25f);
  const TexCoordRecord* t = ctx->current.texCoordCursor;
  EXPECT_EQ(t->s, 0.5f);
  EXPECT_EQ(t->t, 0.25f);
  EXPECT_EQ(t->r, 0.0f);
  EXPECT_EQ(t->q, 1.0f);
  // Texture coordinates are converted without scaling: the short -3 becomes -3.0. The missing t
  // returns from 0.25 to its default 0.
  gl::glTexCoord1s(-3);
  EXPECT_EQ(t->s, -3.0f);
  EXPECT_EQ(t->t, 0.0f);
}

// The array forms read as many components as their name says and give the
// rest their defaults.
TEST_F(Attributes, ArrayFormsAndDefaultsPerFamily) {
  // Static, so that the lambdas can use the arrays without capturing them. The elements past a
  // call's count differ from the defaults, so reading too many shows up.
  static const GLdouble d[4] = {0.5, -2, 3, 4};
  static const GLshort s[4] = {-32768, 32767, 5, 6};
  static const GLubyte ub[4] = {255, 0, 51, 102};
  static const GLint i[4] = {7, -8, 9, 10};
  struct Case {
    const char* call;
    void (*set)();
    // Returns the first of the consecutive floats to compare, which relies on the components lying
    // next to each other in the record.
    float* (*read)(RenderContext*);
    float want[4];
  } const cases[] = {
      {"glColor3ubv", [] { gl::glColor3ubv(ub); }, [](RenderContext* c) { return &c->current.colorCursor->r; },
       {1.0f, 0.0f, float(51 * double(std::bit_cast<float>(0x3B808081u))), 1.0f}},
      {"glColor4dv", [] { gl::glColor4dv(d); }, [](RenderContext* c) { return &c->current.colorCursor->r; },
       {0.5f, -2, 3, 4}},
      {"glNormal3sv", [] { gl::glNormal3sv(s); },
       [](RenderContext* c) { return &c->current.lightingCursor->normal->nx; },
       {-1.0f, 1.0f, float(11 * double(std::bit_cast<float>(0x37800080u))), 0}},
      {"glTexCoord1dv", [] { gl::glTexCoord1dv(d); }, [](RenderContext* c) { return &c->current.texCoordCursor->s; },
       {0.5f, 0, 0, 1}},
      {"glTexCoord3iv", [] { gl::glTexCoord3iv(i); }, [](RenderContext* c) { return &c->current.texCoordCursor->s; },
       {7, -8, 9, 1}},
      {"glTexCoord4sv", [] { gl::glTexCoord4sv(s); }, [](RenderContext* c) { return &c->current.texCoordCursor->s; },
       {-32768, 32767, 5, 6}},
      {"glVertex2dv", [] { gl::glVertex2dv(d); }, [](RenderContext* c) { return c->vertexRing[0]->object; },
       {0.5f, -2, 0, 1}},
      {"glVertex3iv", [] { gl::glVertex3iv(i); }, [](RenderContext* c) { return c->vertexRing[0]->object; },
       {7, -8, 9, 1}},
      {"glVertex4sv", [] { gl::glVertex4sv(s); }, [](RenderContext* c) { return c->vertexRing[0]->object; },
       {-32768, 32767, 5, 6}},
      {"glRasterPos3dv", [] { gl::glRasterPos3dv(d); }, [](RenderContext* c) { return c->rasterPosVertex.object; },
       {0.5f, -2, 3, 1}},
      {"glRasterPos4iv", [] { gl::glRasterPos4iv(i); }, [](RenderContext* c) { return c->rasterPosVertex.object; },
       {7, -8, 9, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    c.set();
    const float* got = c.read(ctx);
    // Normals have three components, so the fourth expected value is a filler and isn't compared.
    const int n = std::string(c.call).starts_with("glNormal") ? 3 : 4;
    EXPECT_EQ(std::vector<float>(got, got + n), std::vector<float>(c.want, c.want + n));
  }
}

// A normal takes a new normal record after a vertex, but a new light input record only if no
// material change has already taken one since that vertex.
TEST_F(Attributes, NormalAfterMaterialChangeKeepsTheInputRecord) {
  V(0, 0);  // clears changedBits
  LightInputRecord* before = ctx->current.lightingCursor;
  NormalRecord* normal = before->normal;
  ctx->changedBits |= 1u << 4;  // as a material setter leaves it
  gl::glNormal3f(1, 0, 0);
  EXPECT_EQ(ctx->current.lightingCursor, before);
  // The normal record advanced although the input record stayed, so the previous vertex's normal
  // isn't overwritten.
  EXPECT_EQ(before->normal, normal->next);

  // This vertex clears the material bit again, so the next normal must advance the input record
  // too.
  V(0, 0);
  gl::glNormal3f(0, 1, 0);
  LightInputRecord* fresh = ctx->current.lightingCursor;
  EXPECT_EQ(fresh, before->next);
  // The new input record carries over the material values of the one before it, since a normal
  // alone doesn't set them.
  EXPECT_EQ(fresh->frontColor, before->frontColor);
  EXPECT_EQ(fresh->backSpecular, before->backSpecular);
  EXPECT_EQ(fresh->flags, 0u);
}

// The flag is kept as given, 2 and not reduced to 1, both in the current state and in the vertex
// that takes it.
TEST_F(Attributes, EdgeFlagKeepsItsValue) {
  gl::glEdgeFlag(2);
  EXPECT_EQ(ctx->current.currentEdgeFlag, 2);
  EXPECT_TRUE(ctx->changedBits & kChangedEdgeFlag);
  V(0, 0);
  EXPECT_EQ(ctx->vertexRing[0]->edgeFlag, 2);
}

// The vertex still enters the ring and takes over the pending change bits, leaving the context's
// at zero, but no command words are written and no error is raised.
TEST_F(Attributes, VertexOutsideBeginEndDrawsNothing) {
  const uint32_t* before = ctx->commandWritePointer;
  gl::glColor3f(1, 0, 0);
  gl::glVertex4s(1, 2, 3, 4);
  VertexRecord* v = ctx->vertexRing[0];
  EXPECT_EQ(v->object[3], 4.0f);
  EXPECT_TRUE(v->changedBits & kChangedColor);
  EXPECT_EQ(ctx->changedBits, 0u);
  EXPECT_EQ(ctx->commandWritePointer, before);
  EXPECT_EQ(ctx->errorCode, 0u);
}

// The first call sets a known position, so the rejected one inside glBegin can be seen to leave x
// at 5 instead of 7.
TEST_F(Attributes, RasterPositionInsideBeginEndIsAnError) {
  gl::glRasterPos2i(5, 6);
  EXPECT_EQ(ctx->rasterPosVertex.object[0], 5.0f);
  EXPECT_EQ(ctx->rasterPosVertex.object[2], 0.0f);
  gl::glBegin(GL_TRIANGLES);
  gl::glRasterPos3f(7, 8, 9);
  gl::glEnd();
  EXPECT_EQ(ctx->errorCode, uint32_t(GL_INVALID_OPERATION));
  EXPECT_EQ(ctx->rasterPosVertex.object[0], 5.0f);
}

}  // namespace
}  // namespace kmx::icd::test
