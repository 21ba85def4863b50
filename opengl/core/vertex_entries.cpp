// Immediate-mode entry points of one vertex and its current attributes.
// Attributes go into rings of records; a vertex captures the current records
// by pointer and calls the vertex procedure of its component count.
#include <GL/gl.h>

#include <bit>

#include "core/gl_entries.h"
#include "core/render_context.h"

namespace kmx::icd {

namespace {

// Component conversions of colours and normals: the byte and short factors
// are single-precision constants, multiplied in double and rounded once.
constexpr double kByteFactor = double(std::bit_cast<float>(0x3B808081u));   // 1/255
constexpr double kShortFactor = double(std::bit_cast<float>(0x37800080u));  // 1/65535
constexpr double kIntFactor = 1.0 / 4294967295.0;

constexpr uint32_t kChangedMaterial = 0x7FFF0;  // bits 4-18

inline float Unit(GLbyte k) { return float((2 * int32_t(k) + 1) * kByteFactor); }
inline float Unit(GLubyte k) { return float(int32_t(k) * kByteFactor); }
inline float Unit(GLshort k) { return float((2 * int32_t(k) + 1) * kShortFactor); }
inline float Unit(GLushort k) { return float(int32_t(k) * kShortFactor); }
inline float Unit(GLint k) { return float((2.0 * double(k) + 1.0) * kIntFactor); }
inline float Unit(GLuint k) { return float(double(k) * kIntFactor); }
inline float Unit(GLfloat k) { return k; }
inline float Unit(GLdouble k) { return float(k); }

template <typename T>
inline float Coord(T k) {
  return float(k);
}

void StoreColor(float r, float g, float b, float a) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  ColorRecord*& cursor = ctx->current.colorCursor;
  // The first colour after a vertex takes a fresh record; later ones before
  // the next vertex overwrite it, since no vertex refers to it yet.
  if (!(ctx->changedBits & kChangedColor)) {
    cursor = cursor->next;
    ctx->changedBits |= kChangedColor;
  }
  cursor->r = r;
  cursor->g = g;
  cursor->b = b;
  cursor->a = a;
  if (ctx->enable.colorMaterial) ctx->colorMaterialProc(ctx, &cursor->r);
}

template <typename T>
void Color3(T r, T g, T b) {
  StoreColor(Unit(r), Unit(g), Unit(b), 1.0f);
}
template <typename T>
void Color4(T r, T g, T b, T a) {
  StoreColor(Unit(r), Unit(g), Unit(b), Unit(a));
}

void StoreNormal(float nx, float ny, float nz) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  LightInputRecord*& input = ctx->current.lightingCursor;
  if (!(ctx->changedBits & kChangedNormal)) {
    NormalRecord* fresh = input->normal->next;
    if (ctx->changedBits & kChangedMaterial) {
      // A material setter already took a fresh input record since the vertex.
      input->normal = fresh;
    } else {
      LightInputRecord* prev = input;
      input = input->next;
      input->normal = fresh;
      input->frontColor = prev->frontColor;
      input->backColor = prev->backColor;
      input->frontSpecular = prev->frontSpecular;
      input->backSpecular = prev->backSpecular;
      input->flags = 0;
    }
    ctx->changedBits |= kChangedNormal;
  }
  NormalRecord* n = input->normal;
  n->nx = nx;
  n->ny = ny;
  n->nz = nz;
  n->flags = 0;
}

template <typename T>
void Normal3(T x, T y, T z) {
  StoreNormal(Unit(x), Unit(y), Unit(z));
}

void StoreTexCoord(float s, float t, float r, float q) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  TexCoordRecord*& cursor = ctx->current.texCoordCursor;
  if (!(ctx->changedBits & kChangedTexCoord)) {
    cursor = cursor->next;
    ctx->changedBits |= kChangedTexCoord;
  }
  cursor->s = s;
  cursor->t = t;
  cursor->r = r;
  cursor->q = q;
}

template <typename T>
void TexCoord(T s, T t = 0, T r = 0, T q = 1) {
  StoreTexCoord(Coord(s), Coord(t), Coord(r), Coord(q));
}

// components: 2, 3 or 4, choosing the vertex procedure.
void StoreVertex(int components, float x, float y, float z, float w) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  VertexRecord* v = ctx->vertexRing[0];
  v->changedBits = ctx->changedBits;
  v->object[0] = x;
  v->object[1] = y;
  v->object[2] = z;
  v->object[3] = w;
  v->lightInputRecord = ctx->current.lightingCursor;
  v->texCoordRecord = ctx->current.texCoordCursor;
  v->colorRecord = ctx->current.colorCursor;
  v->edgeFlag = ctx->current.currentEdgeFlag;
  ctx->vertexProcs[components - 2](ctx);
  ctx->changedBits = 0;
}

template <typename T>
void Vertex(T x, T y) {
  StoreVertex(2, Coord(x), Coord(y), 0.0f, 1.0f);
}
template <typename T>
void Vertex(T x, T y, T z) {
  StoreVertex(3, Coord(x), Coord(y), Coord(z), 1.0f);
}
template <typename T>
void Vertex(T x, T y, T z, T w) {
  StoreVertex(4, Coord(x), Coord(y), Coord(z), Coord(w));
}

void StoreRasterPos(int components, float x, float y, float z, float w) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  if (InsideBeginEnd(ctx)) return SetError(ctx, GL_INVALID_OPERATION);
  float* o = ctx->rasterPosVertex.object;
  o[0] = x;
  o[1] = y;
  o[2] = z;
  o[3] = w;
  ctx->rasterPosProcs[components - 2](ctx);
}

template <typename T>
void RasterPos(T x, T y) {
  StoreRasterPos(2, Coord(x), Coord(y), 0.0f, 1.0f);
}
template <typename T>
void RasterPos(T x, T y, T z) {
  StoreRasterPos(3, Coord(x), Coord(y), Coord(z), 1.0f);
}
template <typename T>
void RasterPos(T x, T y, T z, T w) {
  StoreRasterPos(4, Coord(x), Coord(y), Coord(z), Coord(w));
}

}  // namespace

// ---- Colours ----------------------------------------------------------------------

void glColor3b(GLbyte r, GLbyte g, GLbyte b) { Color3(r, g, b); }
void glColor3bv(const GLbyte* v) { Color3(v[0], v[1], v[2]); }
void glColor3d(GLdouble r, GLdouble g, GLdouble b) { Color3(r, g, b); }
void glColor3dv(const GLdouble* v) { Color3(v[0], v[1], v[2]); }
void glColor3f(GLfloat r, GLfloat g, GLfloat b) { Color3(r, g, b); }
void glColor3fv(const GLfloat* v) { Color3(v[0], v[1], v[2]); }
void glColor3i(GLint r, GLint g, GLint b) { Color3(r, g, b); }
void glColor3iv(const GLint* v) { Color3(v[0], v[1], v[2]); }
void glColor3s(GLshort r, GLshort g, GLshort b) { Color3(r, g, b); }
void glColor3sv(const GLshort* v) { Color3(v[0], v[1], v[2]); }
void glColor3ub(GLubyte r, GLubyte g, GLubyte b) { Color3(r, g, b); }
void glColor3ubv(const GLubyte* v) { Color3(v[0], v[1], v[2]); }
void glColor3ui(GLuint r, GLuint g, GLuint b) { Color3(r, g, b); }
void glColor3uiv(const GLuint* v) { Color3(v[0], v[1], v[2]); }
void glColor3us(GLushort r, GLushort g, GLushort b) { Color3(r, g, b); }
void glColor3usv(const GLushort* v) { Color3(v[0], v[1], v[2]); }

void glColor4b(GLbyte r, GLbyte g, GLbyte b, GLbyte a) { Color4(r, g, b, a); }
void glColor4bv(const GLbyte* v) { Color4(v[0], v[1], v[2], v[3]); }
void glColor4d(GLdouble r, GLdouble g, GLdouble b, GLdouble a) { Color4(r, g, b, a); }
void glColor4dv(const GLdouble* v) { Color4(v[0], v[1], v[2], v[3]); }
void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { Color4(r, g, b, a); }
void glColor4fv(const GLfloat* v) { Color4(v[0], v[1], v[2], v[3]); }
void glColor4i(GLint r, GLint g, GLint b, GLint a) { Color4(r, g, b, a); }
void glColor4iv(const GLint* v) { Color4(v[0], v[1], v[2], v[3]); }
void glColor4s(GLshort r, GLshort g, GLshort b, GLshort a) { Color4(r, g, b, a); }
void glColor4sv(const GLshort* v) { Color4(v[0], v[1], v[2], v[3]); }
void glColor4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a) { Color4(r, g, b, a); }
void glColor4ubv(const GLubyte* v) { Color4(v[0], v[1], v[2], v[3]); }
void glColor4ui(GLuint r, GLuint g, GLuint b, GLuint a) { Color4(r, g, b, a); }
void glColor4uiv(const GLuint* v) { Color4(v[0], v[1], v[2], v[3]); }
void glColor4us(GLushort r, GLushort g, GLushort b, GLushort a) { Color4(r, g, b, a); }
void glColor4usv(const GLushort* v) { Color4(v[0], v[1], v[2], v[3]); }

// ---- Normals ----------------------------------------------------------------------

void glNormal3b(GLbyte x, GLbyte y, GLbyte z) { Normal3(x, y, z); }
void glNormal3bv(const GLbyte* v) { Normal3(v[0], v[1], v[2]); }
void glNormal3d(GLdouble x, GLdouble y, GLdouble z) { Normal3(x, y, z); }
void glNormal3dv(const GLdouble* v) { Normal3(v[0], v[1], v[2]); }
void glNormal3f(GLfloat x, GLfloat y, GLfloat z) { Normal3(x, y, z); }
void glNormal3fv(const GLfloat* v) { Normal3(v[0], v[1], v[2]); }
void glNormal3i(GLint x, GLint y, GLint z) { Normal3(x, y, z); }
void glNormal3iv(const GLint* v) { Normal3(v[0], v[1], v[2]); }
void glNormal3s(GLshort x, GLshort y, GLshort z) { Normal3(x, y, z); }
void glNormal3sv(const GLshort* v) { Normal3(v[0], v[1], v[2]); }

// ---- Texture coordinates ----------------------------------------------------------

void glTexCoord1d(GLdouble s) { TexCoord(s); }
void glTexCoord1dv(const GLdouble* v) { TexCoord(v[0]); }
void glTexCoord1f(GLfloat s) { TexCoord(s); }
void glTexCoord1fv(const GLfloat* v) { TexCoord(v[0]); }
void glTexCoord1i(GLint s) { TexCoord(s); }
void glTexCoord1iv(const GLint* v) { TexCoord(v[0]); }
void glTexCoord1s(GLshort s) { TexCoord(s); }
void glTexCoord1sv(const GLshort* v) { TexCoord(v[0]); }
void glTexCoord2d(GLdouble s, GLdouble t) { TexCoord(s, t); }
void glTexCoord2dv(const GLdouble* v) { TexCoord(v[0], v[1]); }
void glTexCoord2f(GLfloat s, GLfloat t) { TexCoord(s, t); }
void glTexCoord2fv(const GLfloat* v) { TexCoord(v[0], v[1]); }
void glTexCoord2i(GLint s, GLint t) { TexCoord(s, t); }
void glTexCoord2iv(const GLint* v) { TexCoord(v[0], v[1]); }
void glTexCoord2s(GLshort s, GLshort t) { TexCoord(s, t); }
void glTexCoord2sv(const GLshort* v) { TexCoord(v[0], v[1]); }
void glTexCoord3d(GLdouble s, GLdouble t, GLdouble r) { TexCoord(s, t, r); }
void glTexCoord3dv(const GLdouble* v) { TexCoord(v[0], v[1], v[2]); }
void glTexCoord3f(GLfloat s, GLfloat t, GLfloat r) { TexCoord(s, t, r); }
void glTexCoord3fv(const GLfloat* v) { TexCoord(v[0], v[1], v[2]); }
void glTexCoord3i(GLint s, GLint t, GLint r) { TexCoord(s, t, r); }
void glTexCoord3iv(const GLint* v) { TexCoord(v[0], v[1], v[2]); }
void glTexCoord3s(GLshort s, GLshort t, GLshort r) { TexCoord(s, t, r); }
void glTexCoord3sv(const GLshort* v) { TexCoord(v[0], v[1], v[2]); }
void glTexCoord4d(GLdouble s, GLdouble t, GLdouble r, GLdouble q) { TexCoord(s, t, r, q); }
void glTexCoord4dv(const GLdouble* v) { TexCoord(v[0], v[1], v[2], v[3]); }
void glTexCoord4f(GLfloat s, GLfloat t, GLfloat r, GLfloat q) { TexCoord(s, t, r, q); }
void glTexCoord4fv(const GLfloat* v) { TexCoord(v[0], v[1], v[2], v[3]); }
void glTexCoord4i(GLint s, GLint t, GLint r, GLint q) { TexCoord(s, t, r, q); }
void glTexCoord4iv(const GLint* v) { TexCoord(v[0], v[1], v[2], v[3]); }
void glTexCoord4s(GLshort s, GLshort t, GLshort r, GLshort q) { TexCoord(s, t, r, q); }
void glTexCoord4sv(const GLshort* v) { TexCoord(v[0], v[1], v[2], v[3]); }

// ---- Vertices ---------------------------------------------------------------------

void glVertex2d(GLdouble x, GLdouble y) { Vertex(x, y); }
void glVertex2dv(const GLdouble* v) { Vertex(v[0], v[1]); }
void glVertex2f(GLfloat x, GLfloat y) { Vertex(x, y); }
void glVertex2fv(const GLfloat* v) { Vertex(v[0], v[1]); }
void glVertex2i(GLint x, GLint y) { Vertex(x, y); }
void glVertex2iv(const GLint* v) { Vertex(v[0], v[1]); }
void glVertex2s(GLshort x, GLshort y) { Vertex(x, y); }
void glVertex2sv(const GLshort* v) { Vertex(v[0], v[1]); }
void glVertex3d(GLdouble x, GLdouble y, GLdouble z) { Vertex(x, y, z); }
void glVertex3dv(const GLdouble* v) { Vertex(v[0], v[1], v[2]); }
void glVertex3f(GLfloat x, GLfloat y, GLfloat z) { Vertex(x, y, z); }
void glVertex3fv(const GLfloat* v) { Vertex(v[0], v[1], v[2]); }
void glVertex3i(GLint x, GLint y, GLint z) { Vertex(x, y, z); }
void glVertex3iv(const GLint* v) { Vertex(v[0], v[1], v[2]); }
void glVertex3s(GLshort x, GLshort y, GLshort z) { Vertex(x, y, z); }
void glVertex3sv(const GLshort* v) { Vertex(v[0], v[1], v[2]); }
void glVertex4d(GLdouble x, GLdouble y, GLdouble z, GLdouble w) { Vertex(x, y, z, w); }
void glVertex4dv(const GLdouble* v) { Vertex(v[0], v[1], v[2], v[3]); }
void glVertex4f(GLfloat x, GLfloat y, GLfloat z, GLfloat w) { Vertex(x, y, z, w); }
void glVertex4fv(const GLfloat* v) { Vertex(v[0], v[1], v[2], v[3]); }
void glVertex4i(GLint x, GLint y, GLint z, GLint w) { Vertex(x, y, z, w); }
void glVertex4iv(const GLint* v) { Vertex(v[0], v[1], v[2], v[3]); }
void glVertex4s(GLshort x, GLshort y, GLshort z, GLshort w) { Vertex(x, y, z, w); }
void glVertex4sv(const GLshort* v) { Vertex(v[0], v[1], v[2], v[3]); }

// ---- Raster positions -------------------------------------------------------------

void glRasterPos2d(GLdouble x, GLdouble y) { RasterPos(x, y); }
void glRasterPos2dv(const GLdouble* v) { RasterPos(v[0], v[1]); }
void glRasterPos2f(GLfloat x, GLfloat y) { RasterPos(x, y); }
void glRasterPos2fv(const GLfloat* v) { RasterPos(v[0], v[1]); }
void glRasterPos2i(GLint x, GLint y) { RasterPos(x, y); }
void glRasterPos2iv(const GLint* v) { RasterPos(v[0], v[1]); }
void glRasterPos2s(GLshort x, GLshort y) { RasterPos(x, y); }
void glRasterPos2sv(const GLshort* v) { RasterPos(v[0], v[1]); }
void glRasterPos3d(GLdouble x, GLdouble y, GLdouble z) { RasterPos(x, y, z); }
void glRasterPos3dv(const GLdouble* v) { RasterPos(v[0], v[1], v[2]); }
void glRasterPos3f(GLfloat x, GLfloat y, GLfloat z) { RasterPos(x, y, z); }
void glRasterPos3fv(const GLfloat* v) { RasterPos(v[0], v[1], v[2]); }
void glRasterPos3i(GLint x, GLint y, GLint z) { RasterPos(x, y, z); }
void glRasterPos3iv(const GLint* v) { RasterPos(v[0], v[1], v[2]); }
void glRasterPos3s(GLshort x, GLshort y, GLshort z) { RasterPos(x, y, z); }
void glRasterPos3sv(const GLshort* v) { RasterPos(v[0], v[1], v[2]); }
void glRasterPos4d(GLdouble x, GLdouble y, GLdouble z, GLdouble w) { RasterPos(x, y, z, w); }
void glRasterPos4dv(const GLdouble* v) { RasterPos(v[0], v[1], v[2], v[3]); }
void glRasterPos4f(GLfloat x, GLfloat y, GLfloat z, GLfloat w) { RasterPos(x, y, z, w); }
void glRasterPos4fv(const GLfloat* v) { RasterPos(v[0], v[1], v[2], v[3]); }
void glRasterPos4i(GLint x, GLint y, GLint z, GLint w) { RasterPos(x, y, z, w); }
void glRasterPos4iv(const GLint* v) { RasterPos(v[0], v[1], v[2], v[3]); }
void glRasterPos4s(GLshort x, GLshort y, GLshort z, GLshort w) { RasterPos(x, y, z, w); }
void glRasterPos4sv(const GLshort* v) { RasterPos(v[0], v[1], v[2], v[3]); }

// ---- Edge flag and colour index ---------------------------------------------------

void glEdgeFlag(GLboolean flag) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  ctx->changedBits |= kChangedEdgeFlag;
  ctx->current.currentEdgeFlag = flag;  // kept as passed: any non-zero value is true
}
void glEdgeFlagv(const GLboolean* flag) { glEdgeFlag(*flag); }

// RGBA rendering only: colour indices are ignored.
void glIndexd(GLdouble) {}
void glIndexdv(const GLdouble*) {}
void glIndexf(GLfloat) {}
void glIndexfv(const GLfloat*) {}
void glIndexi(GLint) {}
void glIndexiv(const GLint*) {}
void glIndexs(GLshort) {}
void glIndexsv(const GLshort*) {}

}  // namespace kmx::icd
