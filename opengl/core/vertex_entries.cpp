// Immediate-mode entry points of one vertex and its current attributes.
// Attributes go into rings of records; a vertex captures the current records
// by pointer and calls the vertex procedure of its component count.
#include <GL/gl.h>

#include "core/gl_entries.h"
#include "core/render_context.h"
#include "core/vertex_put.h"

namespace kmx::icd {

using namespace vertex;

namespace {

using Color = ColorFamily;
using Normal = NormalFamily;
using Tex = TexCoordFamily;
using Vertex = VertexFamily;
using Raster = RasterPosFamily;

}  // namespace

// ---- Colours ----------------------------------------------------------------------

void glColor3b(GLbyte r, GLbyte g, GLbyte b) { Put<Color, 3>(CurrentContext(), {r, g, b}); }
// The array forms hand the caller's pointer on with the same family and count as the value forms,
// so both reach the same conversion. The caller must supply three readable elements here.
void glColor3bv(const GLbyte* v) { Put<Color, 3>(CurrentContext(), v); }
// Only the family and the count are spelled out as template arguments; the component type comes
// from the arguments themselves. The braces keep them in the same r, g, b order as the array form.
void glColor3d(GLdouble r, GLdouble g, GLdouble b) { Put<Color, 3>(CurrentContext(), {r, g, b}); }
void glColor3dv(const GLdouble* v) { Put<Color, 3>(CurrentContext(), v); }
// GL does not clamp floating-point colours when they are set, so 1.5 is a legal value here and
// should not be cut to 1.0 on the way in.
void glColor3f(GLfloat r, GLfloat g, GLfloat b) { Put<Color, 3>(CurrentContext(), {r, g, b}); }
void glColor3fv(const GLfloat* v) { Put<Color, 3>(CurrentContext(), v); }
// GL maps integer colours over the full range of their type, so the largest GLint means 1.0. A
// plain 1 is almost black, not full intensity.
void glColor3i(GLint r, GLint g, GLint b) { Put<Color, 3>(CurrentContext(), {r, g, b}); }
void glColor3iv(const GLint* v) { Put<Color, 3>(CurrentContext(), v); }
void glColor3s(GLshort r, GLshort g, GLshort b) { Put<Color, 3>(CurrentContext(), {r, g, b}); }
void glColor3sv(const GLshort* v) { Put<Color, 3>(CurrentContext(), v); }
// Here 255 means 1.0 and 128 about 0.502. Casting the arguments to a wider type before the call
// would change the colour, because 255 as a GLint is close to zero.
void glColor3ub(GLubyte r, GLubyte g, GLubyte b) { Put<Color, 3>(CurrentContext(), {r, g, b}); }
void glColor3ubv(const GLubyte* v) { Put<Color, 3>(CurrentContext(), v); }
void glColor3ui(GLuint r, GLuint g, GLuint b) { Put<Color, 3>(CurrentContext(), {r, g, b}); }
void glColor3uiv(const GLuint* v) { Put<Color, 3>(CurrentContext(), v); }
// The same rule with another range: 65535 is full intensity, and 255 is only about 0.004.
void glColor3us(GLushort r, GLushort g, GLushort b) { Put<Color, 3>(CurrentContext(), {r, g, b}); }
void glColor3usv(const GLushort* v) { Put<Color, 3>(CurrentContext(), v); }

// With a count of 4 the alpha comes from the caller. The three-component forms give none, and GL
// then defines it as 1.0, so the two counts are not interchangeable.
void glColor4b(GLbyte r, GLbyte g, GLbyte b, GLbyte a) { Put<Color, 4>(CurrentContext(), {r, g, b, a}); }
void glColor4bv(const GLbyte* v) { Put<Color, 4>(CurrentContext(), v); }
void glColor4d(GLdouble r, GLdouble g, GLdouble b, GLdouble a) { Put<Color, 4>(CurrentContext(), {r, g, b, a}); }
void glColor4dv(const GLdouble* v) { Put<Color, 4>(CurrentContext(), v); }
void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { Put<Color, 4>(CurrentContext(), {r, g, b, a}); }
void glColor4fv(const GLfloat* v) { Put<Color, 4>(CurrentContext(), v); }
void glColor4i(GLint r, GLint g, GLint b, GLint a) { Put<Color, 4>(CurrentContext(), {r, g, b, a}); }
void glColor4iv(const GLint* v) { Put<Color, 4>(CurrentContext(), v); }
void glColor4s(GLshort r, GLshort g, GLshort b, GLshort a) { Put<Color, 4>(CurrentContext(), {r, g, b, a}); }
void glColor4sv(const GLshort* v) { Put<Color, 4>(CurrentContext(), v); }
void glColor4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a) { Put<Color, 4>(CurrentContext(), {r, g, b, a}); }
// Reads four separate bytes in the order r, g, b, a. A caller that packs them into a 32-bit
// integer on a little-endian machine must put red in the lowest byte.
void glColor4ubv(const GLubyte* v) { Put<Color, 4>(CurrentContext(), v); }
void glColor4ui(GLuint r, GLuint g, GLuint b, GLuint a) { Put<Color, 4>(CurrentContext(), {r, g, b, a}); }
void glColor4uiv(const GLuint* v) { Put<Color, 4>(CurrentContext(), v); }
void glColor4us(GLushort r, GLushort g, GLushort b, GLushort a) { Put<Color, 4>(CurrentContext(), {r, g, b, a}); }
void glColor4usv(const GLushort* v) { Put<Color, 4>(CurrentContext(), v); }

// ---- Normals ----------------------------------------------------------------------

void glNormal3b(GLbyte x, GLbyte y, GLbyte z) { Put<Normal, 3>(CurrentContext(), {x, y, z}); }
// Normals have exactly three components, so the count is 3 throughout this group. Signed bytes are
// scaled as for colours: 127 stands for 1.0.
void glNormal3bv(const GLbyte* v) { Put<Normal, 3>(CurrentContext(), v); }
void glNormal3d(GLdouble x, GLdouble y, GLdouble z) { Put<Normal, 3>(CurrentContext(), {x, y, z}); }
void glNormal3dv(const GLdouble* v) { Put<Normal, 3>(CurrentContext(), v); }
// GL does not need unit length at this point; a normal such as (0, 0, 2) is accepted, and
// rescaling belongs to GL_NORMALIZE, not to the entry point.
void glNormal3f(GLfloat x, GLfloat y, GLfloat z) { Put<Normal, 3>(CurrentContext(), {x, y, z}); }
void glNormal3fv(const GLfloat* v) { Put<Normal, 3>(CurrentContext(), v); }
// Integer normals are scaled by the range of the type, unlike coordinates. glNormal3i(0, 0, 1) is
// therefore a nearly zero vector, not a unit one.
void glNormal3i(GLint x, GLint y, GLint z) { Put<Normal, 3>(CurrentContext(), {x, y, z}); }
void glNormal3iv(const GLint* v) { Put<Normal, 3>(CurrentContext(), v); }
void glNormal3s(GLshort x, GLshort y, GLshort z) { Put<Normal, 3>(CurrentContext(), {x, y, z}); }
void glNormal3sv(const GLshort* v) { Put<Normal, 3>(CurrentContext(), v); }

// ---- Texture coordinates ----------------------------------------------------------

void glTexCoord1d(GLdouble s) { Put<Tex, 1>(CurrentContext(), {s}); }
// With one component given, GL defines t and r as 0 and q as 1. The count passed to Put says which
// of them the caller supplied.
void glTexCoord1dv(const GLdouble* v) { Put<Tex, 1>(CurrentContext(), v); }
void glTexCoord1f(GLfloat s) { Put<Tex, 1>(CurrentContext(), {s}); }
void glTexCoord1fv(const GLfloat* v) { Put<Tex, 1>(CurrentContext(), v); }
// Integer texture coordinates are taken at face value: 1 means 1.0, the far edge of the image. The
// scaling of integer colours must not be applied to them.
void glTexCoord1i(GLint s) { Put<Tex, 1>(CurrentContext(), {s}); }
void glTexCoord1iv(const GLint* v) { Put<Tex, 1>(CurrentContext(), v); }
void glTexCoord1s(GLshort s) { Put<Tex, 1>(CurrentContext(), {s}); }
void glTexCoord1sv(const GLshort* v) { Put<Tex, 1>(CurrentContext(), v); }
void glTexCoord2d(GLdouble s, GLdouble t) { Put<Tex, 2>(CurrentContext(), {s, t}); }
void glTexCoord2dv(const GLdouble* v) { Put<Tex, 2>(CurrentContext(), v); }
// Sets s and t; r is 0 and q is 1 by definition, so a coordinate left over from an earlier
// four-component call must not show through.
void glTexCoord2f(GLfloat s, GLfloat t) { Put<Tex, 2>(CurrentContext(), {s, t}); }
void glTexCoord2fv(const GLfloat* v) { Put<Tex, 2>(CurrentContext(), v); }
void glTexCoord2i(GLint s, GLint t) { Put<Tex, 2>(CurrentContext(), {s, t}); }
void glTexCoord2iv(const GLint* v) { Put<Tex, 2>(CurrentContext(), v); }
void glTexCoord2s(GLshort s, GLshort t) { Put<Tex, 2>(CurrentContext(), {s, t}); }
void glTexCoord2sv(const GLshort* v) { Put<Tex, 2>(CurrentContext(), v); }
void glTexCoord3d(GLdouble s, GLdouble t, GLdouble r) { Put<Tex, 3>(CurrentContext(), {s, t, r}); }
void glTexCoord3dv(const GLdouble* v) { Put<Tex, 3>(CurrentContext(), v); }
void glTexCoord3f(GLfloat s, GLfloat t, GLfloat r) { Put<Tex, 3>(CurrentContext(), {s, t, r}); }
void glTexCoord3fv(const GLfloat* v) { Put<Tex, 3>(CurrentContext(), v); }
void glTexCoord3i(GLint s, GLint t, GLint r) { Put<Tex, 3>(CurrentContext(), {s, t, r}); }
void glTexCoord3iv(const GLint* v) { Put<Tex, 3>(CurrentContext(), v); }
void glTexCoord3s(GLshort s, GLshort t, GLshort r) { Put<Tex, 3>(CurrentContext(), {s, t, r}); }
void glTexCoord3sv(const GLshort* v) { Put<Tex, 3>(CurrentContext(), v); }
// With q given, the coordinate is homogeneous: (2, 4, 0, 2) addresses the same point as s = 1, t =
// 2 with q = 1.
void glTexCoord4d(GLdouble s, GLdouble t, GLdouble r, GLdouble q) { Put<Tex, 4>(CurrentContext(), {s, t, r, q}); }
void glTexCoord4dv(const GLdouble* v) { Put<Tex, 4>(CurrentContext(), v); }
void glTexCoord4f(GLfloat s, GLfloat t, GLfloat r, GLfloat q) { Put<Tex, 4>(CurrentContext(), {s, t, r, q}); }
void glTexCoord4fv(const GLfloat* v) { Put<Tex, 4>(CurrentContext(), v); }
void glTexCoord4i(GLint s, GLint t, GLint r, GLint q) { Put<Tex, 4>(CurrentContext(), {s, t, r, q}); }
void glTexCoord4iv(const GLint* v) { Put<Tex, 4>(CurrentContext(), v); }
void glTexCoord4s(GLshort s, GLshort t, GLshort r, GLshort q) { Put<Tex, 4>(CurrentContext(), {s, t, r, q}); }
void glTexCoord4sv(const GLshort* v) { Put<Tex, 4>(CurrentContext(), v); }

// ---- Vertices ---------------------------------------------------------------------

void glVertex2d(GLdouble x, GLdouble y) { Put<Vertex, 2>(CurrentContext(), {x, y}); }
// The count also selects the vertex procedure, so a two-component vertex takes its own path. GL
// defines its z as 0 and its w as 1.
void glVertex2dv(const GLdouble* v) { Put<Vertex, 2>(CurrentContext(), v); }
// Unlike the attribute calls above, this one completes a vertex. Colour, normal and texture
// coordinate must be set before it; setting them afterwards affects the next vertex.
void glVertex2f(GLfloat x, GLfloat y) { Put<Vertex, 2>(CurrentContext(), {x, y}); }
void glVertex2fv(const GLfloat* v) { Put<Vertex, 2>(CurrentContext(), v); }
// Integer positions are used at face value, as for texture coordinates: 10 is 10.0 in object
// space.
void glVertex2i(GLint x, GLint y) { Put<Vertex, 2>(CurrentContext(), {x, y}); }
void glVertex2iv(const GLint* v) { Put<Vertex, 2>(CurrentContext(), v); }
void glVertex2s(GLshort x, GLshort y) { Put<Vertex, 2>(CurrentContext(), {x, y}); }
void glVertex2sv(const GLshort* v) { Put<Vertex, 2>(CurrentContext(), v); }
void glVertex3d(GLdouble x, GLdouble y, GLdouble z) { Put<Vertex, 3>(CurrentContext(), {x, y, z}); }
void glVertex3dv(const GLdouble* v) { Put<Vertex, 3>(CurrentContext(), v); }
void glVertex3f(GLfloat x, GLfloat y, GLfloat z) { Put<Vertex, 3>(CurrentContext(), {x, y, z}); }
void glVertex3fv(const GLfloat* v) { Put<Vertex, 3>(CurrentContext(), v); }
void glVertex3i(GLint x, GLint y, GLint z) { Put<Vertex, 3>(CurrentContext(), {x, y, z}); }
void glVertex3iv(const GLint* v) { Put<Vertex, 3>(CurrentContext(), v); }
void glVertex3s(GLshort x, GLshort y, GLshort z) { Put<Vertex, 3>(CurrentContext(), {x, y, z}); }
void glVertex3sv(const GLshort* v) { Put<Vertex, 3>(CurrentContext(), v); }
// The position is homogeneous: (2, 4, 6, 2) is the same point as (1, 2, 3, 1), and the caller's w
// must be kept for the transform.
void glVertex4d(GLdouble x, GLdouble y, GLdouble z, GLdouble w) { Put<Vertex, 4>(CurrentContext(), {x, y, z, w}); }
void glVertex4dv(const GLdouble* v) { Put<Vertex, 4>(CurrentContext(), v); }
void glVertex4f(GLfloat x, GLfloat y, GLfloat z, GLfloat w) { Put<Vertex, 4>(CurrentContext(), {x, y, z, w}); }
void glVertex4fv(const GLfloat* v) { Put<Vertex, 4>(CurrentContext(), v); }
void glVertex4i(GLint x, GLint y, GLint z, GLint w) { Put<Vertex, 4>(CurrentContext(), {x, y, z, w}); }
void glVertex4iv(const GLint* v) { Put<Vertex, 4>(CurrentContext(), v); }
void glVertex4s(GLshort x, GLshort y, GLshort z, GLshort w) { Put<Vertex, 4>(CurrentContext(), {x, y, z, w}); }
void glVertex4sv(const GLshort* v) { Put<Vertex, 4>(CurrentContext(), v); }

// ---- Raster positions -------------------------------------------------------------

void glRasterPos2d(GLdouble x, GLdouble y) { Put<Raster, 2>(CurrentContext(), {x, y}); }
// A separate family, since a raster position takes coordinates like a vertex but adds none to a
// primitive.
void glRasterPos2dv(const GLdouble* v) { Put<Raster, 2>(CurrentContext(), v); }
void glRasterPos2f(GLfloat x, GLfloat y) { Put<Raster, 2>(CurrentContext(), {x, y}); }
void glRasterPos2fv(const GLfloat* v) { Put<Raster, 2>(CurrentContext(), v); }
// GL transforms the position by the matrices current at the time of the call, so later matrix
// changes do not move it. Omitted z and w are 0 and 1, as for vertices.
void glRasterPos2i(GLint x, GLint y) { Put<Raster, 2>(CurrentContext(), {x, y}); }
void glRasterPos2iv(const GLint* v) { Put<Raster, 2>(CurrentContext(), v); }
void glRasterPos2s(GLshort x, GLshort y) { Put<Raster, 2>(CurrentContext(), {x, y}); }
void glRasterPos2sv(const GLshort* v) { Put<Raster, 2>(CurrentContext(), v); }
void glRasterPos3d(GLdouble x, GLdouble y, GLdouble z) { Put<Raster, 3>(CurrentContext(), {x, y, z}); }
void glRasterPos3dv(const GLdouble* v) { Put<Raster, 3>(CurrentContext(), v); }
void glRasterPos3f(GLfloat x, GLfloat y, GLfloat z) { Put<Raster, 3>(CurrentContext(), {x, y, z}); }
void glRasterPos3fv(const GLfloat* v) { Put<Raster, 3>(CurrentContext(), v); }
void glRasterPos3i(GLint x, GLint y, GLint z) { Put<Raster, 3>(CurrentContext(), {x, y, z}); }
void glRasterPos3iv(const GLint* v) { Put<Raster, 3>(CurrentContext(), v); }
void glRasterPos3s(GLshort x, GLshort y, GLshort z) { Put<Raster, 3>(CurrentContext(), {x, y, z}); }
void glRasterPos3sv(const GLshort* v) { Put<Raster, 3>(CurrentContext(), v); }
// The w component takes part in the transform here just as it does for a four-component vertex.
void glRasterPos4d(GLdouble x, GLdouble y, GLdouble z, GLdouble w) { Put<Raster, 4>(CurrentContext(), {x, y, z, w}); }
void glRasterPos4dv(const GLdouble* v) { Put<Raster, 4>(CurrentContext(), v); }
void glRasterPos4f(GLfloat x, GLfloat y, GLfloat z, GLfloat w) { Put<Raster, 4>(CurrentContext(), {x, y, z, w}); }
void glRasterPos4fv(const GLfloat* v) { Put<Raster, 4>(CurrentContext(), v); }
void glRasterPos4i(GLint x, GLint y, GLint z, GLint w) { Put<Raster, 4>(CurrentContext(), {x, y, z, w}); }
void glRasterPos4iv(const GLint* v) { Put<Raster, 4>(CurrentContext(), v); }
void glRasterPos4s(GLshort x, GLshort y, GLshort z, GLshort w) { Put<Raster, 4>(CurrentContext(), {x, y, z, w}); }
void glRasterPos4sv(const GLshort* v) { Put<Raster, 4>(CurrentContext(), v); }

// ---- Edge flag and colour index ---------------------------------------------------

void glEdgeFlag(GLboolean flag) {
  RenderContext* ctx = CurrentContext();
  // This entry writes to the context itself instead of going through Put, so it tests for null
  // first; without a current context the call is dropped.
  if (!ctx) return;
  // Marks the edge flag as touched even if the new value equals the old one; no comparison is
  // made.
  ctx->changedBits |= kChangedEdgeFlag;
  ctx->current.currentEdgeFlag = flag;  // kept as passed: any non-zero value is true
}
// Reads one element, and does so before the context is tested, so the pointer must be valid even
// when no context is current.
void glEdgeFlagv(const GLboolean* flag) { glEdgeFlag(*flag); }

// RGBA rendering only: colour indices are ignored.
void glIndexd(GLdouble) {}
// The array forms never read through their pointer, so any pointer value is accepted.
void glIndexdv(const GLdouble*) {}
void glIndexf(GLfloat) {}
void glIndexfv(const GLfloat*) {}
void glIndexi(GLint) {}
void glIndexiv(const GLint*) {}
void glIndexs(GLshort) {}
void glIndexsv(const GLshort*) {}

}  // namespace kmx::icd
