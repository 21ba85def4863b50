// The display-list ops: one row per op naming the command that records it
// (and its vector form), the kind of argument layout and, through the kind,
// its replay. The record of an op is its 32-bit number followed by the
// arguments in the layout of its kind, packed little-endian without gaps and
// padded to a multiple of 4. The compile table and the replay table are both
// generated from these rows.
#pragma once

#include <GL/gl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/gl_entries.h"
#include "core/vertex_put.h"
#include "state/display_list.h"
#include "state/texture_objects.h"

namespace kmx::icd {

// A replay routine: performs the record whose arguments start at `args` on
// the context running the list and returns the number of argument bytes.
using ListExecFn = uint32_t (*)(RenderContext* ctx, const uint8_t* args);
// The form of the replays written beside their commands, which find the
// context themselves.
using ListExecOwnFn = uint32_t (*)(const uint8_t* args);

constexpr uint32_t kListOpCallList = 0;
constexpr uint32_t kListOpCallLists = 1;
constexpr uint32_t kListOpError = 190;
constexpr uint32_t kListOpNop = 191;
// One more than the highest op number, 197. It sizes the replay table, so a new row at the end has
// to raise it.
constexpr uint32_t kListOps = 198;

// Indexed by the op number at the start of a record. The routine is given the address after that
// number, and the byte count it returns leaves the number out as well.
extern const ListExecFn ListOpTable[kListOps];

// Declared here because row 197 uses its address as a template argument, for the call while
// recording and for the replay.
void ExecBlendEquation(GLenum mode);

// Commands whose records are written and replayed by routines of their own.
void ListCompileCallList(GLuint list);
uint32_t ListExecCallList(RenderContext* ctx, const uint8_t* args);
void ListCompileCallLists(GLsizei n, GLenum type, const GLvoid* lists);
uint32_t ListExecCallLists(RenderContext* ctx, const uint8_t* args);
void ListCompileClipPlane(GLenum plane, const GLdouble* equation);
uint32_t ListExecClipPlane(RenderContext* ctx, const uint8_t* args);
void ListCompilePolygonStipple(const GLubyte* mask);
// This replay takes no context, unlike most of its neighbours. InContext wraps such routines so
// that both forms fit the same table.
uint32_t ListExecPolygonStipple(const uint8_t* args);
void ListCompileCopyPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum type);
uint32_t ListExecCopyPixels(RenderContext* ctx, const uint8_t* args);
uint32_t ListExecError(RenderContext* ctx, const uint8_t* args);
uint32_t ListExecNop(RenderContext* ctx, const uint8_t* args);
void ListCompilePrioritizeTextures(GLsizei n, const GLuint* textures, const GLclampf* priorities);
uint32_t ListExecPrioritizeTextures(RenderContext* ctx, const uint8_t* args);
void ListCompileBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
                       const GLubyte* bitmap);
uint32_t ListExecBitmap(const uint8_t* args);
void ListCompileDrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels);
uint32_t ListExecDrawPixels(const uint8_t* args);
// Records of the texture-image, evaluator-map and palette commands, whose
// compile routines belong to those commands.
void ListCompileTexImage1D(GLenum target, GLint level, GLint components, GLsizei width, GLint border, GLenum format,
                           GLenum type, const GLvoid* pixels);
void ListCompileTexImage2D(GLenum target, GLint level, GLint components, GLsizei width, GLsizei height, GLint border,
                           GLenum format, GLenum type, const GLvoid* pixels);
uint32_t ListExecTexImage1D(const uint8_t* args);
uint32_t ListExecTexImage2D(const uint8_t* args);
void ListCompileMap1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order, const GLdouble* points);
void ListCompileMap1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat* points);
void ListCompileMap2d(GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder, GLdouble v1,
                      GLdouble v2, GLint vstride, GLint vorder, const GLdouble* points);
void ListCompileMap2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1, GLfloat v2,
                      GLint vstride, GLint vorder, const GLfloat* points);
uint32_t ListExecMap1d(const uint8_t* args);
uint32_t ListExecMap1f(const uint8_t* args);
uint32_t ListExecMap2d(const uint8_t* args);
uint32_t ListExecMap2f(const uint8_t* args);
uint32_t ListExecPalette(const uint8_t* args);
uint32_t ListExecClearPalette(const uint8_t* args);
uint32_t ListExecPaletteMask(const uint8_t* args);

// The extension commands record themselves while a list is open, and run
// as usual when none is.
void ListCompileBindTexture(GLenum target, GLuint texture);
void ListCompileBlendEquation(GLenum mode);

// Values of the variable-size ops by their pname; 0 for a pname the op does
// not take, which records nothing.
constexpr uint32_t FogValues(uint32_t pname) {
  // The range test relies on the GL values being consecutive: index, density, start, end and mode
  // lie directly below GL_FOG_COLOR and take one value each, while the colour takes four.
  return pname == GL_FOG_COLOR ? 4 : pname >= GL_FOG_INDEX && pname < GL_FOG_COLOR ? 1 : 0;
}
// GL numbers the light parameters in one run. Ambient, diffuse, specular and position take four
// values, the spot direction right after them three, and spot exponent up to quadratic attenuation
// one each.
constexpr uint32_t LightValues(uint32_t pname) {
  return pname >= GL_AMBIENT && pname <= GL_POSITION ? 4
         : pname == GL_SPOT_DIRECTION                 ? 3
         : pname >= GL_SPOT_EXPONENT && pname <= GL_QUADRATIC_ATTENUATION ? 1
                                                                            : 0;
}
constexpr uint32_t LightModelValues(uint32_t pname) {
  return pname == GL_LIGHT_MODEL_AMBIENT                                        ? 4
         : pname == GL_LIGHT_MODEL_LOCAL_VIEWER || pname == GL_LIGHT_MODEL_TWO_SIDE ? 1
                                                                                    : 0;
}
// The range stops at GL_SPECULAR, not at GL_POSITION as in LightValues, since a material has no
// position. Emission and the combined ambient and diffuse lie outside that run and are tested
// separately.
constexpr uint32_t MaterialValues(uint32_t pname) {
  return pname >= GL_AMBIENT && pname <= GL_SPECULAR ? 4
         : pname == GL_EMISSION || pname == GL_AMBIENT_AND_DIFFUSE ? 4
         : pname == GL_SHININESS                                   ? 1
         : pname == GL_COLOR_INDEXES                               ? 3
                                                                   : 0;
}
// The magnification filter, minification filter and both wrap modes are consecutive values with
// one parameter each. The priority has a number of its own and so needs its own test.
constexpr uint32_t TexParameterValues(uint32_t pname) {
  return pname == GL_TEXTURE_BORDER_COLOR                                               ? 4
         : (pname >= GL_TEXTURE_MAG_FILTER && pname <= GL_TEXTURE_WRAP_T) || pname == GL_TEXTURE_PRIORITY_EXT ? 1
                                                                                         : 0;
}
constexpr uint32_t TexEnvValues(uint32_t pname) {
  return pname == GL_TEXTURE_ENV_MODE ? 1 : pname == GL_TEXTURE_ENV_COLOR ? 4 : 0;
}
// The mode is a single value and each plane has four coefficients, whatever the element type. The
// byte size therefore differs between the f, i and d commands although the count is the same.
constexpr uint32_t TexGenValues(uint32_t pname) {
  return pname == GL_TEXTURE_GEN_MODE ? 1 : pname == GL_OBJECT_PLANE || pname == GL_EYE_PLANE ? 4 : 0;
}

// X(op, kind, command, vector form or nullptr, kind arguments...), in op
// order: ops 0 to 189 are the recorded GL 1.0 commands in dispatch order (a
// command and its vector form once), 190 and 191 the error and empty
// records, 192 to 197 the extension commands.
#define KMX_LIST_OPS(X) \
  X(0, Special, glCallList, nullptr, ListCompileCallList, ListExecCallList) \
  X(1, Special, glCallLists, nullptr, ListCompileCallLists, ListExecCallLists) \
  X(2, Call, glListBase, nullptr) \
  X(3, Call, glBegin, nullptr) \
  X(4, Special, glBitmap, nullptr, ListCompileBitmap, ListExecBitmap) \
  X(5, Store, glColor3b, glColor3bv, vertex::ColorFamily) \
  X(6, Store, glColor3d, glColor3dv, vertex::ColorFamily) \
  X(7, Store, glColor3f, glColor3fv, vertex::ColorFamily) \
  X(8, Store, glColor3i, glColor3iv, vertex::ColorFamily) \
  X(9, Store, glColor3s, glColor3sv, vertex::ColorFamily) \
  X(10, Store, glColor3ub, glColor3ubv, vertex::ColorFamily) \
  X(11, Store, glColor3ui, glColor3uiv, vertex::ColorFamily) \
  X(12, Store, glColor3us, glColor3usv, vertex::ColorFamily) \
  X(13, Store, glColor4b, glColor4bv, vertex::ColorFamily) \
  X(14, Store, glColor4d, glColor4dv, vertex::ColorFamily) \
  X(15, Store, glColor4f, glColor4fv, vertex::ColorFamily) \
  X(16, Store, glColor4i, glColor4iv, vertex::ColorFamily) \
  X(17, Store, glColor4s, glColor4sv, vertex::ColorFamily) \
  X(18, Store, glColor4ub, glColor4ubv, vertex::ColorFamily) \
  X(19, Store, glColor4ui, glColor4uiv, vertex::ColorFamily) \
  X(20, Store, glColor4us, glColor4usv, vertex::ColorFamily) \
  X(21, Vector, glEdgeFlag, glEdgeFlagv) \
  X(22, Call, glEnd, nullptr) \
  X(23, Vector, glIndexd, glIndexdv) \
  X(24, Vector, glIndexf, glIndexfv) \
  X(25, Vector, glIndexi, glIndexiv) \
  X(26, Vector, glIndexs, glIndexsv) \
  X(27, Store, glNormal3b, glNormal3bv, vertex::NormalFamily) \
  X(28, Store, glNormal3d, glNormal3dv, vertex::NormalFamily) \
  X(29, Store, glNormal3f, glNormal3fv, vertex::NormalFamily) \
  X(30, Store, glNormal3i, glNormal3iv, vertex::NormalFamily) \
  X(31, Store, glNormal3s, glNormal3sv, vertex::NormalFamily) \
  X(32, Store, glRasterPos2d, glRasterPos2dv, vertex::RasterPosFamily) \
  X(33, Store, glRasterPos2f, glRasterPos2fv, vertex::RasterPosFamily) \
  X(34, Store, glRasterPos2i, glRasterPos2iv, vertex::RasterPosFamily) \
  X(35, Store, glRasterPos2s, glRasterPos2sv, vertex::RasterPosFamily) \
  X(36, Store, glRasterPos3d, glRasterPos3dv, vertex::RasterPosFamily) \
  X(37, Store, glRasterPos3f, glRasterPos3fv, vertex::RasterPosFamily) \
  X(38, Store, glRasterPos3i, glRasterPos3iv, vertex::RasterPosFamily) \
  X(39, Store, glRasterPos3s, glRasterPos3sv, vertex::RasterPosFamily) \
  X(40, Store, glRasterPos4d, glRasterPos4dv, vertex::RasterPosFamily) \
  X(41, Store, glRasterPos4f, glRasterPos4fv, vertex::RasterPosFamily) \
  X(42, Store, glRasterPos4i, glRasterPos4iv, vertex::RasterPosFamily) \
  X(43, Store, glRasterPos4s, glRasterPos4sv, vertex::RasterPosFamily) \
  X(44, Rect, glRectd, glRectdv) \
  X(45, Rect, glRectf, glRectfv) \
  X(46, Rect, glRecti, glRectiv) \
  X(47, Rect, glRects, glRectsv) \
  X(48, Store, glTexCoord1d, glTexCoord1dv, vertex::TexCoordFamily) \
  X(49, Store, glTexCoord1f, glTexCoord1fv, vertex::TexCoordFamily) \
  X(50, Store, glTexCoord1i, glTexCoord1iv, vertex::TexCoordFamily) \
  X(51, Store, glTexCoord1s, glTexCoord1sv, vertex::TexCoordFamily) \
  X(52, Store, glTexCoord2d, glTexCoord2dv, vertex::TexCoordFamily) \
  X(53, Store, glTexCoord2f, glTexCoord2fv, vertex::TexCoordFamily) \
  X(54, Store, glTexCoord2i, glTexCoord2iv, vertex::TexCoordFamily) \
  X(55, Store, glTexCoord2s, glTexCoord2sv, vertex::TexCoordFamily) \
  X(56, Store, glTexCoord3d, glTexCoord3dv, vertex::TexCoordFamily) \
  X(57, Store, glTexCoord3f, glTexCoord3fv, vertex::TexCoordFamily) \
  X(58, Store, glTexCoord3i, glTexCoord3iv, vertex::TexCoordFamily) \
  X(59, Store, glTexCoord3s, glTexCoord3sv, vertex::TexCoordFamily) \
  X(60, Store, glTexCoord4d, glTexCoord4dv, vertex::TexCoordFamily) \
  X(61, Store, glTexCoord4f, glTexCoord4fv, vertex::TexCoordFamily) \
  X(62, Store, glTexCoord4i, glTexCoord4iv, vertex::TexCoordFamily) \
  X(63, Store, glTexCoord4s, glTexCoord4sv, vertex::TexCoordFamily) \
  X(64, Store, glVertex2d, glVertex2dv, vertex::VertexFamily) \
  X(65, Store, glVertex2f, glVertex2fv, vertex::VertexFamily) \
  X(66, Store, glVertex2i, glVertex2iv, vertex::VertexFamily) \
  X(67, Store, glVertex2s, glVertex2sv, vertex::VertexFamily) \
  X(68, Store, glVertex3d, glVertex3dv, vertex::VertexFamily) \
  X(69, Store, glVertex3f, glVertex3fv, vertex::VertexFamily) \
  X(70, Store, glVertex3i, glVertex3iv, vertex::VertexFamily) \
  X(71, Store, glVertex3s, glVertex3sv, vertex::VertexFamily) \
  X(72, Store, glVertex4d, glVertex4dv, vertex::VertexFamily) \
  X(73, Store, glVertex4f, glVertex4fv, vertex::VertexFamily) \
  X(74, Store, glVertex4i, glVertex4iv, vertex::VertexFamily) \
  X(75, Store, glVertex4s, glVertex4sv, vertex::VertexFamily) \
  X(76, Special, glClipPlane, nullptr, ListCompileClipPlane, ListExecClipPlane) \
  X(77, Call, glColorMaterial, nullptr) \
  X(78, Call, glCullFace, nullptr) \
  X(79, Call, glFogf, nullptr) \
  X(80, Params, glFogfv, nullptr, FogValues) \
  X(81, Call, glFogi, nullptr) \
  X(82, Params, glFogiv, nullptr, FogValues) \
  X(83, Call, glFrontFace, nullptr) \
  X(84, Call, glHint, nullptr) \
  X(85, Call, glLightf, nullptr) \
  X(86, Params, glLightfv, nullptr, LightValues) \
  X(87, Call, glLighti, nullptr) \
  X(88, Params, glLightiv, nullptr, LightValues) \
  X(89, Call, glLightModelf, nullptr) \
  X(90, Params, glLightModelfv, nullptr, LightModelValues) \
  X(91, Call, glLightModeli, nullptr) \
  X(92, Params, glLightModeliv, nullptr, LightModelValues) \
  X(93, Call, glLineStipple, nullptr) \
  X(94, Call, glLineWidth, nullptr) \
  X(95, Call, glMaterialf, nullptr) \
  X(96, Params, glMaterialfv, nullptr, MaterialValues) \
  X(97, Call, glMateriali, nullptr) \
  X(98, Params, glMaterialiv, nullptr, MaterialValues) \
  X(99, Call, glPointSize, nullptr) \
  X(100, Call, glPolygonMode, nullptr) \
  X(101, Special, glPolygonStipple, nullptr, ListCompilePolygonStipple, ListExecPolygonStipple) \
  X(102, Call, glScissor, nullptr) \
  X(103, Call, glShadeModel, nullptr) \
  X(104, Call, glTexParameterf, nullptr) \
  X(105, Params, glTexParameterfv, nullptr, TexParameterValues) \
  X(106, Call, glTexParameteri, nullptr) \
  X(107, Params, glTexParameteriv, nullptr, TexParameterValues) \
  X(108, Special, glTexImage1D, nullptr, ListCompileTexImage1D, ListExecTexImage1D) \
  X(109, Special, glTexImage2D, nullptr, ListCompileTexImage2D, ListExecTexImage2D) \
  X(110, Call, glTexEnvf, nullptr) \
  X(111, Params, glTexEnvfv, nullptr, TexEnvValues) \
  X(112, Call, glTexEnvi, nullptr) \
  X(113, Params, glTexEnviv, nullptr, TexEnvValues) \
  X(114, Call, glTexGend, nullptr, 2, 0, 1) \
  X(115, Params, glTexGendv, nullptr, TexGenValues) \
  X(116, Call, glTexGenf, nullptr) \
  X(117, Params, glTexGenfv, nullptr, TexGenValues) \
  X(118, Call, glTexGeni, nullptr) \
  X(119, Params, glTexGeniv, nullptr, TexGenValues) \
  X(120, Call, glInitNames, nullptr) \
  X(121, Call, glLoadName, nullptr) \
  X(122, Call, glPassThrough, nullptr) \
  X(123, Call, glPopName, nullptr) \
  X(124, Call, glPushName, nullptr) \
  X(125, Call, glDrawBuffer, nullptr) \
  X(126, Call, glClear, nullptr) \
  X(127, Call, glClearAccum, nullptr) \
  X(128, Call, glClearIndex, nullptr) \
  X(129, Call, glClearColor, nullptr) \
  X(130, Call, glClearStencil, nullptr) \
  X(131, Call, glClearDepth, nullptr) \
  X(132, Call, glStencilMask, nullptr) \
  X(133, Call, glColorMask, nullptr) \
  X(134, Call, glDepthMask, nullptr) \
  X(135, Call, glIndexMask, nullptr) \
  X(136, Call, glAccum, nullptr) \
  X(137, Call, glDisable, nullptr) \
  X(138, Call, glEnable, nullptr) \
  X(139, Call, glPopAttrib, nullptr) \
  X(140, Call, glPushAttrib, nullptr) \
  X(141, Special, glMap1d, nullptr, ListCompileMap1d, ListExecMap1d) \
  X(142, Special, glMap1f, nullptr, ListCompileMap1f, ListExecMap1f) \
  X(143, Special, glMap2d, nullptr, ListCompileMap2d, ListExecMap2d) \
  X(144, Special, glMap2f, nullptr, ListCompileMap2f, ListExecMap2f) \
  X(145, Call, glMapGrid1d, nullptr, 1, 2, 0) \
  X(146, Call, glMapGrid1f, nullptr) \
  X(147, Call, glMapGrid2d, nullptr, 1, 2, 4, 5, 0, 3) \
  X(148, Call, glMapGrid2f, nullptr) \
  X(149, Vector, glEvalCoord1d, glEvalCoord1dv) \
  X(150, Vector, glEvalCoord1f, glEvalCoord1fv) \
  X(151, Vector, glEvalCoord2d, glEvalCoord2dv) \
  X(152, Vector, glEvalCoord2f, glEvalCoord2fv) \
  X(153, Call, glEvalMesh1, nullptr) \
  X(154, Call, glEvalPoint1, nullptr) \
  X(155, Call, glEvalMesh2, nullptr) \
  X(156, Call, glEvalPoint2, nullptr) \
  X(157, Call, glAlphaFunc, nullptr) \
  X(158, Call, glBlendFunc, nullptr) \
  X(159, Call, glLogicOp, nullptr) \
  X(160, Call, glStencilFunc, nullptr) \
  X(161, Call, glStencilOp, nullptr) \
  X(162, Call, glDepthFunc, nullptr) \
  X(163, Call, glPixelZoom, nullptr) \
  X(164, Call, glPixelTransferf, nullptr) \
  X(165, Call, glPixelTransferi, nullptr) \
  X(166, Map, glPixelMapfv, nullptr) \
  X(167, Map, glPixelMapuiv, nullptr) \
  X(168, Map, glPixelMapusv, nullptr) \
  X(169, Call, glReadBuffer, nullptr) \
  X(170, Special, glCopyPixels, nullptr, ListCompileCopyPixels, ListExecCopyPixels) \
  X(171, Special, glDrawPixels, nullptr, ListCompileDrawPixels, ListExecDrawPixels) \
  X(172, Call, glDepthRange, nullptr) \
  X(173, Call, glFrustum, nullptr) \
  X(174, Call, glLoadIdentity, nullptr) \
  X(175, Array, glLoadMatrixf, nullptr, 16) \
  X(176, Array, glLoadMatrixd, nullptr, 16) \
  X(177, Call, glMatrixMode, nullptr) \
  X(178, Array, glMultMatrixf, nullptr, 16) \
  X(179, Array, glMultMatrixd, nullptr, 16) \
  X(180, Call, glOrtho, nullptr) \
  X(181, Call, glPopMatrix, nullptr) \
  X(182, Call, glPushMatrix, nullptr) \
  X(183, Call, glRotated, nullptr) \
  X(184, Call, glRotatef, nullptr) \
  X(185, Call, glScaled, nullptr) \
  X(186, Call, glScalef, nullptr) \
  X(187, Call, glTranslated, nullptr) \
  X(188, Call, glTranslatef, nullptr) \
  X(189, Call, glViewport, nullptr) \
  X(190, Special, nullptr, nullptr, nullptr, ListExecError) \
  X(191, Special, nullptr, nullptr, nullptr, ListExecNop) \
  X(192, Special, nullptr, nullptr, nullptr, ListExecPalette) \
  X(193, Special, nullptr, nullptr, nullptr, ListExecClearPalette) \
  X(194, Special, nullptr, nullptr, nullptr, ListExecPaletteMask) \
  X(195, Call, ExecBindTexture, nullptr) \
  X(196, Special, nullptr, nullptr, ListCompilePrioritizeTextures, ListExecPrioritizeTextures) \
  X(197, Call, ExecBlendEquation, nullptr)

namespace listop {

// Copying the bytes avoids a misaligned read: arguments are packed without gaps, so a double may
// start at an offset that is only a multiple of 4 and a smaller type directly after another one.
template <typename T>
inline T Load(const uint8_t* at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
template <typename T>
inline void Store(uint8_t* at, T v) {
  std::memcpy(at, &v, sizeof v);
}

// Rounds up to a multiple of 4: 5 becomes 8 and 8 stays 8. It works in 64 bits so that a count
// from a 32-bit argument times its element size does not wrap before the record is requested.
constexpr uint64_t Pad4(uint64_t n) { return (n + 3) & ~uint64_t(3); }

// Up to N values of a record as a vector entry takes them: a pointer into
// the record, or for doubles, which lie on 4-byte boundaries, an aligned copy
// of the n values the record holds.
template <typename T, size_t N>
struct RecordValues {
  // The object must outlive the use of ptr, which for doubles points into the object itself. For
  // the same reason it should not be copied: the ptr of the copy would still refer to the first
  // object.
  explicit RecordValues(const uint8_t* at, size_t n = N) {
    if constexpr (alignof(T) <= 4) {
      ptr = reinterpret_cast<const T*>(at);
    } else {
      // The n matters for records of variable length. Copying all N values could read past the end
      // of the record, into the next one or beyond the list, so only the values present are
      // copied, and at most N to stay within the array.
      std::memcpy(copy, at, (n < N ? n : N) * sizeof(T));
      ptr = copy;
    }
  }
  const T* ptr;
  // Types that are used in place need no copy, so the array shrinks to one unused element.
  T copy[alignof(T) <= 4 ? 1 : N];
};

// The context to record into; null when no list is open, and then the
// command runs as usual.
inline RenderContext* RecordingContext() {
  // Both conditions are folded into one null result: no current context and no open list. The
  // compile routines then forward to the plain command, which deals with the missing context
  // itself.
  RenderContext* ctx = CurrentContext();
  return ctx && ctx->openList ? ctx : nullptr;
}

template <typename F>
struct Signature;
// Takes a function pointer type apart into its argument count and types, so that record layouts
// follow from the declaration of the command and need no sizes written in the rows.
template <typename R, typename... A>
struct Signature<R (*)(A...)> {
  static constexpr size_t kCount = sizeof...(A);
  template <size_t I>
  using Arg = std::tuple_element_t<I, std::tuple<A...>>;
};

// Record order of a command's arguments: as given, or the command's own.
template <typename F, size_t... Order>
constexpr auto RecordOrder() {
  // The entry at position k is the index of the argument stored k-th. Without an explicit order
  // that is 0, 1, 2 and so on; glTexGend with 2, 0, 1 stores its third argument first.
  std::array<size_t, Signature<F>::kCount> order{};
  if constexpr (sizeof...(Order) == 0) {
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  } else {
    // An explicit order must mention as many arguments as the command has. The check covers only
    // the count, so a repeated index would compile and leave another argument without an offset of
    // its own.
    static_assert(sizeof...(Order) == Signature<F>::kCount);
    order = {Order...};
  }
  return order;
}

// A command whose scalar arguments are stored as they were passed, in the
// given record order; the replay calls the command with them.
template <uint32_t Op, auto Entry, auto Order, typename F = decltype(Entry)>
struct CallRecord;
// Specialized on the argument list, so one definition serves commands with any number and mix of
// scalar arguments. Compile and Replay share kAt and kBytes, which keeps the written and the read
// layout the same.
template <uint32_t Op, auto Entry, auto Order, typename... A>
struct CallRecord<Op, Entry, Order, void (*)(A...)> {
  static constexpr size_t kCount = sizeof...(A);
  // The extra zero keeps the array from being empty for commands without arguments, such as glEnd.
  static constexpr uint32_t kSizes[kCount + 1] = {uint32_t(sizeof(A))..., 0};
  // Gives the byte offset of each argument, indexed by its position in the call and not in the
  // record. For glTexGend the sizes are 4, 4 and 8 and the order 2, 0, 1: the double goes to
  // offset 0, the first enum to 8 and the second to 12.
  static constexpr std::array<uint32_t, kCount> kAt = [] {
    std::array<uint32_t, kCount> at{};
    uint32_t next = 0;
    for (size_t k = 0; k < kCount; ++k) {
      at[Order[k]] = next;
      next += kSizes[Order[k]];
    }
    return at;
  }();
  // Only the total is padded, not the single arguments. Three bytes of glColor3b make a record of
  // 4, four shorts exactly 8, and a command without arguments 0, where the op number is the whole
  // record.
  static constexpr uint32_t kBytes = uint32_t(Pad4((uint64_t(sizeof(A)) + ... + 0)));

  template <size_t... I>
  static void StoreAll([[maybe_unused]] uint8_t* at, std::index_sequence<I...>, A... args) {
    (Store(at + kAt[I], args), ...);
  }
  template <size_t... I>
  static void CallWith([[maybe_unused]] const uint8_t* at, std::index_sequence<I...>) {
    // Each value is read from the offset of its own argument, so the call gets them in the
    // declared order whatever the record order is.
    Entry(Load<A>(at + kAt[I])...);
  }

  static void Compile(A... args) {
    RenderContext* ctx = RecordingContext();
    if (!ctx) return Entry(args...);
    // In compile-and-execute mode the command runs before it is recorded, and it runs even if the
    // record then cannot be started.
    if (CompileAndExecute(ctx)) Entry(args...);
    uint8_t* at = BeginListRecord(ctx, Op, kBytes);
    // With no place for the record, the routine ends before any store and without EndListRecord,
    // which pairs only with a successful BeginListRecord. The other compile routines keep the same
    // rule.
    if (!at) return;
    StoreAll(at, std::index_sequence_for<A...>{}, args...);
    EndListRecord(ctx, kBytes);
  }
  static uint32_t Replay(RenderContext*, const uint8_t* at) {
    CallWith(at, std::index_sequence_for<A...>{});
    // The record holds no length, so this return value is how the size of the arguments becomes
    // known. It has to equal the size given to BeginListRecord, or the next op number would be
    // read from the wrong place.
    return kBytes;
  }
};

template <uint32_t Op, auto Entry>
using PlainRecord = CallRecord<Op, Entry, RecordOrder<decltype(Entry)>()>;

// The kind for commands without a vector form. All op kinds offer the same five constants,
// kScalar, kScalarCompile, kVector, kVectorCompile and kReplay, so code that works on a row needs
// no knowledge of its kind.
template <uint32_t Op, auto Scalar, auto Vector, size_t... Order>
struct CallOp {
  using Record = CallRecord<Op, Scalar, RecordOrder<decltype(Scalar), Order...>()>;
  static constexpr auto kScalar = Scalar;
  static constexpr auto kScalarCompile = &Record::Compile;
  static constexpr auto kVector = Vector;
  // No entry point reaches this null: the vector name of such a row is the text "nullptr", which
  // matches no GL command.
  static constexpr std::nullptr_t kVectorCompile = nullptr;
  static constexpr ListExecFn kReplay = &Record::Replay;
};

// Components of a command that also has a vector form (glColor3f and
// glColor3fv): both record the same N values; the replay calls the vector
// form with them.
template <uint32_t Op, auto Scalar, auto Vector>
struct VectorOp {
  using Record = PlainRecord<Op, Scalar>;
  using T = typename Signature<decltype(Scalar)>::template Arg<0>;
  // The type comes from the first argument and the count from the whole list, so this kind fits
  // only commands whose arguments all have the same type.
  static constexpr size_t N = Signature<decltype(Scalar)>::kCount;
  static constexpr uint32_t kBytes = Record::kBytes;

  static void CompileVector(const T* v) {
    RenderContext* ctx = RecordingContext();
    if (!ctx) return Vector(v);
    if (CompileAndExecute(ctx)) Vector(v);
    uint8_t* at = BeginListRecord(ctx, Op, kBytes);
    if (!at) return;
    // One copy gives the same bytes as CallRecord storing the components one by one, because equal
    // types in call order leave no gaps. For glColor3us both forms write 6 bytes into a record of
    // 8. This is what lets the two forms share one op and one replay.
    std::memcpy(at, v, N * sizeof(T));
    EndListRecord(ctx, kBytes);
  }
  static uint32_t Replay(RenderContext*, const uint8_t* at) {
    // For float and smaller types the vector entry reads straight from the record; doubles such as
    // those of glEvalCoord2d are first moved to aligned storage.
    const RecordValues<T, N> values(at);
    Vector(values.ptr);
    return kBytes;
  }

  static constexpr auto kScalar = Scalar;
  static constexpr auto kScalarCompile = &Record::Compile;
  static constexpr auto kVector = Vector;
  static constexpr auto kVectorCompile = &CompileVector;
  static constexpr ListExecFn kReplay = &Replay;
};

// A command of the vertex stores (colours, normals, texture coordinates,
// vertices, raster positions): recorded as its vector form is, replayed
// straight into the running context's store, as its entry point would.
template <uint32_t Op, auto Scalar, auto Vector, class Family>
struct StoreOp : VectorOp<Op, Scalar, Vector> {
  using Base = VectorOp<Op, Scalar, Vector>;
  // Hides the Replay of VectorOp. The family, component count and type are fixed at compile time,
  // so no entry point is called and the context handed in is used without being looked up again.
  static uint32_t Replay(RenderContext* ctx, const uint8_t* at) {
    const RecordValues<typename Base::T, Base::N> values(at);
    vertex::Put<Family, int(Base::N), typename Base::T>(ctx, values.ptr);
    return Base::kBytes;
  }
  // Has to be declared again here: the inherited kReplay was set to the address of the base
  // routine and would keep pointing to it.
  static constexpr ListExecFn kReplay = &Replay;
};

// glRect: four values, the vector form taking two corners.
template <uint32_t Op, auto Scalar, auto Vector>
struct RectOp {
  using Record = PlainRecord<Op, Scalar>;
  using T = typename Signature<decltype(Scalar)>::template Arg<0>;
  static constexpr uint32_t kBytes = Record::kBytes;

  // Writes the second corner directly behind the first, which is the order x1, y1, x2, y2 of the
  // scalar form. For glRectdv the corners lie at offsets 0 and 16 in a record of 32 bytes, for
  // glRectsv at 0 and 4 in one of 8.
  static void CompileVector(const T* v1, const T* v2) {
    RenderContext* ctx = RecordingContext();
    if (!ctx) return Vector(v1, v2);
    if (CompileAndExecute(ctx)) Vector(v1, v2);
    uint8_t* at = BeginListRecord(ctx, Op, kBytes);
    if (!at) return;
    std::memcpy(at, v1, 2 * sizeof(T));
    std::memcpy(at + 2 * sizeof(T), v2, 2 * sizeof(T));
    EndListRecord(ctx, kBytes);
  }
  static uint32_t Replay(RenderContext*, const uint8_t* at) {
    const RecordValues<T, 4> values(at);
    // Both forms are replayed through the vector entry; the second corner starts two values after
    // the first.
    Vector(values.ptr, values.ptr + 2);
    return kBytes;
  }

  static constexpr auto kScalar = Scalar;
  static constexpr auto kScalarCompile = &Record::Compile;
  static constexpr auto kVector = Vector;
  static constexpr auto kVectorCompile = &CompileVector;
  static constexpr ListExecFn kReplay = &Replay;
};

// A fixed number of values passed by pointer (the matrices).
template <uint32_t Op, auto Entry, auto Vector, size_t N, typename F = decltype(Entry)>
struct ArrayOp;
// The element type is deduced from the pointer parameter of the command, so the row supplies only
// the number of elements.
template <uint32_t Op, auto Entry, auto Vector, size_t N, typename T>
struct ArrayOp<Op, Entry, Vector, N, void (*)(const T*)> {
  // No padding is applied, so the product must already be a multiple of 4. Sixteen floats give 64
  // bytes and sixteen doubles 128.
  static constexpr uint32_t kBytes = N * sizeof(T);
  static void Compile(const T* v) {
    RenderContext* ctx = RecordingContext();
    if (!ctx) return Entry(v);
    if (CompileAndExecute(ctx)) Entry(v);
    uint8_t* at = BeginListRecord(ctx, Op, kBytes);
    if (!at) return;
    std::memcpy(at, v, kBytes);
    EndListRecord(ctx, kBytes);
  }
  static uint32_t Replay(RenderContext*, const uint8_t* at) {
    // A matrix of doubles is copied to aligned storage on the stack for the call, while one of
    // floats is passed as a pointer into the list.
    const RecordValues<T, N> values(at);
    Entry(values.ptr);
    return kBytes;
  }
  static constexpr auto kScalar = Entry;
  static constexpr auto kScalarCompile = &Compile;
  static constexpr auto kVector = Vector;
  static constexpr std::nullptr_t kVectorCompile = nullptr;
  static constexpr ListExecFn kReplay = &Replay;
};

// Leading enums, then as many values as the last enum (the pname) asks for.
template <uint32_t Op, auto Entry, auto Count, size_t Leads, typename T>
struct ParamsRecord {
  static constexpr uint32_t kLeadBytes = 4 * Leads;

  static void Record(RenderContext* ctx, const GLenum (&lead)[Leads], const T* params) {
    // The pname decides how much the caller's pointer must supply. glLightfv with
    // GL_SPOT_DIRECTION has n = 3, so 8 bytes of enums and 12 of values make a record of 20.
    const uint32_t n = Count(lead[Leads - 1]);
    // This has to come before the copy: for an unknown pname the length of the caller's array is
    // not known, so params is not read and no values are recorded.
    if (n == 0) return ListCompileRefused(ctx, GL_INVALID_ENUM);
    // Needs no padding, as the rows of this kind take only int, float or double values, whose
    // sizes are multiples of 4.
    const uint32_t bytes = kLeadBytes + n * uint32_t(sizeof(T));
    uint8_t* at = BeginListRecord(ctx, Op, bytes);
    if (!at) return;
    std::memcpy(at, lead, kLeadBytes);
    std::memcpy(at + kLeadBytes, params, n * sizeof(T));
    EndListRecord(ctx, bytes);
  }
  // The pname is the last enum, so it sits 4 bytes before the values: at offset 0 with one enum
  // and at 4 with two. The count is worked out from it again because the record does not store it.
  static uint32_t Values(const uint8_t* at) { return Count(Load<GLenum>(at + kLeadBytes - 4)); }
};

template <uint32_t Op, auto Entry, auto Vector, auto Count, typename F = decltype(Entry)>
struct ParamsOp;
// The form with the pname alone, used by the fog and light model commands.
template <uint32_t Op, auto Entry, auto Vector, auto Count, typename T>
struct ParamsOp<Op, Entry, Vector, Count, void (*)(GLenum, const T*)> {
  using Body = ParamsRecord<Op, Entry, Count, 1, T>;
  static void Compile(GLenum pname, const T* params) {
    RenderContext* ctx = RecordingContext();
    if (!ctx) return Entry(pname, params);
    if (CompileAndExecute(ctx)) Entry(pname, params);
    Body::Record(ctx, {pname}, params);
  }
  static uint32_t Replay(RenderContext*, const uint8_t* at) {
    const uint32_t n = Body::Values(at);
    // Four is the largest count that the Values functions return, so the storage suffices for each
    // pname they accept. Passing n keeps a copy of doubles within the record.
    const RecordValues<T, 4> values(at + 4, n);
    Entry(Load<GLenum>(at), values.ptr);
    return 4 + n * uint32_t(sizeof(T));
  }
  static constexpr auto kScalar = Entry;
  static constexpr auto kScalarCompile = &Compile;
  static constexpr auto kVector = Vector;
  static constexpr std::nullptr_t kVectorCompile = nullptr;
  static constexpr ListExecFn kReplay = &Replay;
};
// The form with a target, light, face or coordinate before the pname. Only the pname has a say in
// the number of values; the first enum is recorded without a check here.
template <uint32_t Op, auto Entry, auto Vector, auto Count, typename T>
struct ParamsOp<Op, Entry, Vector, Count, void (*)(GLenum, GLenum, const T*)> {
  using Body = ParamsRecord<Op, Entry, Count, 2, T>;
  static void Compile(GLenum what, GLenum pname, const T* params) {
    RenderContext* ctx = RecordingContext();
    if (!ctx) return Entry(what, pname, params);
    if (CompileAndExecute(ctx)) Entry(what, pname, params);
    Body::Record(ctx, {what, pname}, params);
  }
  static uint32_t Replay(RenderContext*, const uint8_t* at) {
    const uint32_t n = Body::Values(at);
    // For glTexGendv with GL_TEXTURE_GEN_MODE, n is 1: one double is copied from offset 8 and the
    // routine returns 16. With a plane it copies four and returns 40.
    const RecordValues<T, 4> values(at + 8, n);
    Entry(Load<GLenum>(at), Load<GLenum>(at + 4), values.ptr);
    return 8 + n * uint32_t(sizeof(T));
  }
  static constexpr auto kScalar = Entry;
  static constexpr auto kScalarCompile = &Compile;
  static constexpr auto kVector = Vector;
  static constexpr std::nullptr_t kVectorCompile = nullptr;
  static constexpr ListExecFn kReplay = &Replay;
};

// A pixel map: the map, the size, then that many values.
template <uint32_t Op, auto Entry, auto Vector, typename F = decltype(Entry)>
struct MapOp;
// Unlike ParamsOp, the number of values comes from the caller and is stored in the record, so the
// replay takes the length from there.
template <uint32_t Op, auto Entry, auto Vector, typename T>
struct MapOp<Op, Entry, Vector, void (*)(GLenum, GLint, const T*)> {
  static void Compile(GLenum map, GLint mapsize, const T* values) {
    RenderContext* ctx = RecordingContext();
    if (!ctx) return Entry(map, mapsize, values);
    if (CompileAndExecute(ctx)) Entry(map, mapsize, values);
    // Must precede the size computation, where a negative mapsize would turn into a huge unsigned
    // number. Zero passes and gives a record of 8 bytes without values.
    if (mapsize < 0) return ListCompileRefused(ctx, GL_INVALID_VALUE);
    // Three values of glPixelMapusv take 6 bytes, padded to 8, which makes 16 with the map and the
    // size.
    const uint64_t bytes = 8 + Pad4(uint64_t(mapsize) * sizeof(T));
    uint8_t* at = BeginListRecord(ctx, Op, bytes);
    if (!at) return;
    Store(at, map);
    Store(at + 4, mapsize);
    // The test spares values from being touched when there is nothing to copy, so a null pointer
    // is fine with a mapsize of zero.
    if (mapsize > 0) std::memcpy(at + 8, values, size_t(mapsize) * sizeof(T));
    EndListRecord(ctx, uint32_t(bytes));
  }
  static uint32_t Replay(RenderContext*, const uint8_t* at) {
    const auto mapsize = Load<GLint>(at + 4);
    // The values are used in place with no RecordValues. That holds for the element types of the
    // three rows, float, unsigned int and unsigned short, which need at most 4-byte alignment; a
    // row with doubles would need a copy.
    Entry(Load<GLenum>(at), mapsize, reinterpret_cast<const T*>(at + 8));
    // Repeats the size formula of Compile, padding included. Leaving out Pad4 would put the next
    // record two bytes early after an odd number of shorts.
    return 8 + uint32_t(Pad4(uint64_t(mapsize) * sizeof(T)));
  }
  static constexpr auto kScalar = Entry;
  static constexpr auto kScalarCompile = &Compile;
  static constexpr auto kVector = Vector;
  static constexpr std::nullptr_t kVectorCompile = nullptr;
  static constexpr ListExecFn kReplay = &Replay;
};

// A replay of either form as the table holds it.
template <auto Replay>
constexpr ListExecFn InContext() {
  // The choice is made on the type of the routine. One that already takes a context is used as it
  // is; the other is wrapped in a lambda that drops the context. The lambda captures nothing,
  // since Replay is a template argument, and so converts to a plain function pointer.
  if constexpr (std::is_same_v<decltype(Replay), ListExecFn>)
    return Replay;
  else
    return [](RenderContext*, const uint8_t* at) { return ListExecOwnFn(Replay)(at); };
}

// An op with routines of its own; a null compile routine leaves the command
// unrecorded by this table.
template <uint32_t Op, auto Scalar, auto Vector, auto Compile, auto Replay>
struct SpecialOp {
  static constexpr auto kScalar = Scalar;
  // Rows 190 to 194 pass nullptr here, so this constant then has the type std::nullptr_t, which
  // CompileSlot tests for.
  static constexpr auto kScalarCompile = Compile;
  static constexpr auto kVector = Vector;
  static constexpr std::nullptr_t kVectorCompile = nullptr;
  static constexpr ListExecFn kReplay = InContext<Replay>();
};

// Left undefined, so using an op number that has no row fails to compile.
template <uint32_t Op>
struct Row;
// The kind is pasted to the name of its template, so Call becomes CallOp and Params becomes
// ParamsOp. __VA_OPT__ adds the comma only for rows with further arguments, as a trailing one
// would break the template argument list.
#define KMX_LIST_ROW(op, kind, scalar, vector, ...)                        \
  template <>                                                              \
  struct Row<op> {                                                         \
    using Type = kind##Op<op, scalar, vector __VA_OPT__(, ) __VA_ARGS__>; \
    static constexpr std::string_view kScalarName = #scalar;               \
    static constexpr std::string_view kVectorName = #vector;               \
  };
// The specializations have to stand before RecordingOp and IsVectorEntry, which name Row for each
// op.
KMX_LIST_OPS(KMX_LIST_ROW)
#undef KMX_LIST_ROW

// The op that the GL entry point of that name records, or -1 for the
// commands that run at once while a list is open. Entries are found by name:
// addresses of functions are not constants under every build.
constexpr int RecordingOp(std::string_view entry) {
  int op = -1;
#define KMX_LIST_FIND(o, ...) \
  if (entry == Row<o>::kScalarName || entry == Row<o>::kVectorName) op = o;
  KMX_LIST_OPS(KMX_LIST_FIND)
#undef KMX_LIST_FIND
  return op;
}

// Whether the entry point of that name is the vector form of its op.
constexpr bool IsVectorEntry(std::string_view entry) {
  bool vector = false;
#define KMX_LIST_FIND(o, ...) vector |= entry == Row<o>::kVectorName;
  KMX_LIST_OPS(KMX_LIST_FIND)
#undef KMX_LIST_FIND
  return vector;
}

// The compile-table entry of a GL entry point: its compile routine, or the
// entry point itself.
template <auto Fn, int Op, bool Vector>
constexpr auto CompileSlot() {
  // Handled first because Row<Op> may not be formed for -1: there is no such row, and the number
  // does not convert to the unsigned parameter.
  if constexpr (Op < 0) {
    return Fn;
  } else {
    using R = typename Row<Op>::Type;
    if constexpr (Vector) {
      // Reached only by names that a row lists as its vector form, and the kinds used with such
      // rows, Store, Vector and Rect, all define a vector compile routine.
      return R::kVectorCompile;
    } else if constexpr (std::is_same_v<std::remove_const_t<decltype(R::kScalarCompile)>, std::nullptr_t>) {
      // A null compile routine must not get into the table, where a call through it would crash,
      // so the command itself takes the slot and runs at once. The const is removed first because
      // the constexpr member has a const type, which would not compare equal.
      return Fn;
    } else {
      return R::kScalarCompile;
    }
  }
}

}  // namespace listop

}  // namespace kmx::icd
