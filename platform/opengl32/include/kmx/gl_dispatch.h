// The OpenGL 1.0 dispatch interface between the system OpenGL library and an
// installable client driver: the one list of the 306 entry points in the order
// of the procedure tables, the procedure-table record, the driver's exports
// and the thread's OpenGL context slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "GL/gl.h"
#include "kmx/win32.h"

// X(return type, name, (parameters), (arguments)), in dispatch order:
// entry 0 is glNewList, 7 glBegin, 305 glViewport.
#define KMX_GL_ENTRY_POINTS(X) \
  X(void, glNewList, (GLuint list, GLenum mode), (list, mode)) /* 0 */ \
  X(void, glEndList, (), ()) /* 1 */ \
  X(void, glCallList, (GLuint list), (list)) /* 2 */ \
  X(void, glCallLists, (GLsizei n, GLenum type, const GLvoid* lists), (n, type, lists)) /* 3 */ \
  X(void, glDeleteLists, (GLuint list, GLsizei range), (list, range)) /* 4 */ \
  X(GLuint, glGenLists, (GLsizei range), (range)) /* 5 */ \
  X(void, glListBase, (GLuint base), (base)) /* 6 */ \
  X(void, glBegin, (GLenum mode), (mode)) /* 7 */ \
  X(void, glBitmap, (GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove, const GLubyte* bitmap), (width, height, xorig, yorig, xmove, ymove, bitmap)) /* 8 */ \
  X(void, glColor3b, (GLbyte red, GLbyte green, GLbyte blue), (red, green, blue)) /* 9 */ \
  X(void, glColor3bv, (const GLbyte* v), (v)) /* 10 */ \
  X(void, glColor3d, (GLdouble red, GLdouble green, GLdouble blue), (red, green, blue)) /* 11 */ \
  X(void, glColor3dv, (const GLdouble* v), (v)) /* 12 */ \
  X(void, glColor3f, (GLfloat red, GLfloat green, GLfloat blue), (red, green, blue)) /* 13 */ \
  X(void, glColor3fv, (const GLfloat* v), (v)) /* 14 */ \
  X(void, glColor3i, (GLint red, GLint green, GLint blue), (red, green, blue)) /* 15 */ \
  X(void, glColor3iv, (const GLint* v), (v)) /* 16 */ \
  X(void, glColor3s, (GLshort red, GLshort green, GLshort blue), (red, green, blue)) /* 17 */ \
  X(void, glColor3sv, (const GLshort* v), (v)) /* 18 */ \
  X(void, glColor3ub, (GLubyte red, GLubyte green, GLubyte blue), (red, green, blue)) /* 19 */ \
  X(void, glColor3ubv, (const GLubyte* v), (v)) /* 20 */ \
  X(void, glColor3ui, (GLuint red, GLuint green, GLuint blue), (red, green, blue)) /* 21 */ \
  X(void, glColor3uiv, (const GLuint* v), (v)) /* 22 */ \
  X(void, glColor3us, (GLushort red, GLushort green, GLushort blue), (red, green, blue)) /* 23 */ \
  X(void, glColor3usv, (const GLushort* v), (v)) /* 24 */ \
  X(void, glColor4b, (GLbyte red, GLbyte green, GLbyte blue, GLbyte alpha), (red, green, blue, alpha)) /* 25 */ \
  X(void, glColor4bv, (const GLbyte* v), (v)) /* 26 */ \
  X(void, glColor4d, (GLdouble red, GLdouble green, GLdouble blue, GLdouble alpha), (red, green, blue, alpha)) /* 27 */ \
  X(void, glColor4dv, (const GLdouble* v), (v)) /* 28 */ \
  X(void, glColor4f, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha), (red, green, blue, alpha)) /* 29 */ \
  X(void, glColor4fv, (const GLfloat* v), (v)) /* 30 */ \
  X(void, glColor4i, (GLint red, GLint green, GLint blue, GLint alpha), (red, green, blue, alpha)) /* 31 */ \
  X(void, glColor4iv, (const GLint* v), (v)) /* 32 */ \
  X(void, glColor4s, (GLshort red, GLshort green, GLshort blue, GLshort alpha), (red, green, blue, alpha)) /* 33 */ \
  X(void, glColor4sv, (const GLshort* v), (v)) /* 34 */ \
  X(void, glColor4ub, (GLubyte red, GLubyte green, GLubyte blue, GLubyte alpha), (red, green, blue, alpha)) /* 35 */ \
  X(void, glColor4ubv, (const GLubyte* v), (v)) /* 36 */ \
  X(void, glColor4ui, (GLuint red, GLuint green, GLuint blue, GLuint alpha), (red, green, blue, alpha)) /* 37 */ \
  X(void, glColor4uiv, (const GLuint* v), (v)) /* 38 */ \
  X(void, glColor4us, (GLushort red, GLushort green, GLushort blue, GLushort alpha), (red, green, blue, alpha)) /* 39 */ \
  X(void, glColor4usv, (const GLushort* v), (v)) /* 40 */ \
  X(void, glEdgeFlag, (GLboolean flag), (flag)) /* 41 */ \
  X(void, glEdgeFlagv, (const GLboolean* flag), (flag)) /* 42 */ \
  X(void, glEnd, (), ()) /* 43 */ \
  X(void, glIndexd, (GLdouble c), (c)) /* 44 */ \
  X(void, glIndexdv, (const GLdouble* c), (c)) /* 45 */ \
  X(void, glIndexf, (GLfloat c), (c)) /* 46 */ \
  X(void, glIndexfv, (const GLfloat* c), (c)) /* 47 */ \
  X(void, glIndexi, (GLint c), (c)) /* 48 */ \
  X(void, glIndexiv, (const GLint* c), (c)) /* 49 */ \
  X(void, glIndexs, (GLshort c), (c)) /* 50 */ \
  X(void, glIndexsv, (const GLshort* c), (c)) /* 51 */ \
  X(void, glNormal3b, (GLbyte nx, GLbyte ny, GLbyte nz), (nx, ny, nz)) /* 52 */ \
  X(void, glNormal3bv, (const GLbyte* v), (v)) /* 53 */ \
  X(void, glNormal3d, (GLdouble nx, GLdouble ny, GLdouble nz), (nx, ny, nz)) /* 54 */ \
  X(void, glNormal3dv, (const GLdouble* v), (v)) /* 55 */ \
  X(void, glNormal3f, (GLfloat nx, GLfloat ny, GLfloat nz), (nx, ny, nz)) /* 56 */ \
  X(void, glNormal3fv, (const GLfloat* v), (v)) /* 57 */ \
  X(void, glNormal3i, (GLint nx, GLint ny, GLint nz), (nx, ny, nz)) /* 58 */ \
  X(void, glNormal3iv, (const GLint* v), (v)) /* 59 */ \
  X(void, glNormal3s, (GLshort nx, GLshort ny, GLshort nz), (nx, ny, nz)) /* 60 */ \
  X(void, glNormal3sv, (const GLshort* v), (v)) /* 61 */ \
  X(void, glRasterPos2d, (GLdouble x, GLdouble y), (x, y)) /* 62 */ \
  X(void, glRasterPos2dv, (const GLdouble* v), (v)) /* 63 */ \
  X(void, glRasterPos2f, (GLfloat x, GLfloat y), (x, y)) /* 64 */ \
  X(void, glRasterPos2fv, (const GLfloat* v), (v)) /* 65 */ \
  X(void, glRasterPos2i, (GLint x, GLint y), (x, y)) /* 66 */ \
  X(void, glRasterPos2iv, (const GLint* v), (v)) /* 67 */ \
  X(void, glRasterPos2s, (GLshort x, GLshort y), (x, y)) /* 68 */ \
  X(void, glRasterPos2sv, (const GLshort* v), (v)) /* 69 */ \
  X(void, glRasterPos3d, (GLdouble x, GLdouble y, GLdouble z), (x, y, z)) /* 70 */ \
  X(void, glRasterPos3dv, (const GLdouble* v), (v)) /* 71 */ \
  X(void, glRasterPos3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z)) /* 72 */ \
  X(void, glRasterPos3fv, (const GLfloat* v), (v)) /* 73 */ \
  X(void, glRasterPos3i, (GLint x, GLint y, GLint z), (x, y, z)) /* 74 */ \
  X(void, glRasterPos3iv, (const GLint* v), (v)) /* 75 */ \
  X(void, glRasterPos3s, (GLshort x, GLshort y, GLshort z), (x, y, z)) /* 76 */ \
  X(void, glRasterPos3sv, (const GLshort* v), (v)) /* 77 */ \
  X(void, glRasterPos4d, (GLdouble x, GLdouble y, GLdouble z, GLdouble w), (x, y, z, w)) /* 78 */ \
  X(void, glRasterPos4dv, (const GLdouble* v), (v)) /* 79 */ \
  X(void, glRasterPos4f, (GLfloat x, GLfloat y, GLfloat z, GLfloat w), (x, y, z, w)) /* 80 */ \
  X(void, glRasterPos4fv, (const GLfloat* v), (v)) /* 81 */ \
  X(void, glRasterPos4i, (GLint x, GLint y, GLint z, GLint w), (x, y, z, w)) /* 82 */ \
  X(void, glRasterPos4iv, (const GLint* v), (v)) /* 83 */ \
  X(void, glRasterPos4s, (GLshort x, GLshort y, GLshort z, GLshort w), (x, y, z, w)) /* 84 */ \
  X(void, glRasterPos4sv, (const GLshort* v), (v)) /* 85 */ \
  X(void, glRectd, (GLdouble x1, GLdouble y1, GLdouble x2, GLdouble y2), (x1, y1, x2, y2)) /* 86 */ \
  X(void, glRectdv, (const GLdouble* v1, const GLdouble* v2), (v1, v2)) /* 87 */ \
  X(void, glRectf, (GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2), (x1, y1, x2, y2)) /* 88 */ \
  X(void, glRectfv, (const GLfloat* v1, const GLfloat* v2), (v1, v2)) /* 89 */ \
  X(void, glRecti, (GLint x1, GLint y1, GLint x2, GLint y2), (x1, y1, x2, y2)) /* 90 */ \
  X(void, glRectiv, (const GLint* v1, const GLint* v2), (v1, v2)) /* 91 */ \
  X(void, glRects, (GLshort x1, GLshort y1, GLshort x2, GLshort y2), (x1, y1, x2, y2)) /* 92 */ \
  X(void, glRectsv, (const GLshort* v1, const GLshort* v2), (v1, v2)) /* 93 */ \
  X(void, glTexCoord1d, (GLdouble s), (s)) /* 94 */ \
  X(void, glTexCoord1dv, (const GLdouble* v), (v)) /* 95 */ \
  X(void, glTexCoord1f, (GLfloat s), (s)) /* 96 */ \
  X(void, glTexCoord1fv, (const GLfloat* v), (v)) /* 97 */ \
  X(void, glTexCoord1i, (GLint s), (s)) /* 98 */ \
  X(void, glTexCoord1iv, (const GLint* v), (v)) /* 99 */ \
  X(void, glTexCoord1s, (GLshort s), (s)) /* 100 */ \
  X(void, glTexCoord1sv, (const GLshort* v), (v)) /* 101 */ \
  X(void, glTexCoord2d, (GLdouble s, GLdouble t), (s, t)) /* 102 */ \
  X(void, glTexCoord2dv, (const GLdouble* v), (v)) /* 103 */ \
  X(void, glTexCoord2f, (GLfloat s, GLfloat t), (s, t)) /* 104 */ \
  X(void, glTexCoord2fv, (const GLfloat* v), (v)) /* 105 */ \
  X(void, glTexCoord2i, (GLint s, GLint t), (s, t)) /* 106 */ \
  X(void, glTexCoord2iv, (const GLint* v), (v)) /* 107 */ \
  X(void, glTexCoord2s, (GLshort s, GLshort t), (s, t)) /* 108 */ \
  X(void, glTexCoord2sv, (const GLshort* v), (v)) /* 109 */ \
  X(void, glTexCoord3d, (GLdouble s, GLdouble t, GLdouble r), (s, t, r)) /* 110 */ \
  X(void, glTexCoord3dv, (const GLdouble* v), (v)) /* 111 */ \
  X(void, glTexCoord3f, (GLfloat s, GLfloat t, GLfloat r), (s, t, r)) /* 112 */ \
  X(void, glTexCoord3fv, (const GLfloat* v), (v)) /* 113 */ \
  X(void, glTexCoord3i, (GLint s, GLint t, GLint r), (s, t, r)) /* 114 */ \
  X(void, glTexCoord3iv, (const GLint* v), (v)) /* 115 */ \
  X(void, glTexCoord3s, (GLshort s, GLshort t, GLshort r), (s, t, r)) /* 116 */ \
  X(void, glTexCoord3sv, (const GLshort* v), (v)) /* 117 */ \
  X(void, glTexCoord4d, (GLdouble s, GLdouble t, GLdouble r, GLdouble q), (s, t, r, q)) /* 118 */ \
  X(void, glTexCoord4dv, (const GLdouble* v), (v)) /* 119 */ \
  X(void, glTexCoord4f, (GLfloat s, GLfloat t, GLfloat r, GLfloat q), (s, t, r, q)) /* 120 */ \
  X(void, glTexCoord4fv, (const GLfloat* v), (v)) /* 121 */ \
  X(void, glTexCoord4i, (GLint s, GLint t, GLint r, GLint q), (s, t, r, q)) /* 122 */ \
  X(void, glTexCoord4iv, (const GLint* v), (v)) /* 123 */ \
  X(void, glTexCoord4s, (GLshort s, GLshort t, GLshort r, GLshort q), (s, t, r, q)) /* 124 */ \
  X(void, glTexCoord4sv, (const GLshort* v), (v)) /* 125 */ \
  X(void, glVertex2d, (GLdouble x, GLdouble y), (x, y)) /* 126 */ \
  X(void, glVertex2dv, (const GLdouble* v), (v)) /* 127 */ \
  X(void, glVertex2f, (GLfloat x, GLfloat y), (x, y)) /* 128 */ \
  X(void, glVertex2fv, (const GLfloat* v), (v)) /* 129 */ \
  X(void, glVertex2i, (GLint x, GLint y), (x, y)) /* 130 */ \
  X(void, glVertex2iv, (const GLint* v), (v)) /* 131 */ \
  X(void, glVertex2s, (GLshort x, GLshort y), (x, y)) /* 132 */ \
  X(void, glVertex2sv, (const GLshort* v), (v)) /* 133 */ \
  X(void, glVertex3d, (GLdouble x, GLdouble y, GLdouble z), (x, y, z)) /* 134 */ \
  X(void, glVertex3dv, (const GLdouble* v), (v)) /* 135 */ \
  X(void, glVertex3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z)) /* 136 */ \
  X(void, glVertex3fv, (const GLfloat* v), (v)) /* 137 */ \
  X(void, glVertex3i, (GLint x, GLint y, GLint z), (x, y, z)) /* 138 */ \
  X(void, glVertex3iv, (const GLint* v), (v)) /* 139 */ \
  X(void, glVertex3s, (GLshort x, GLshort y, GLshort z), (x, y, z)) /* 140 */ \
  X(void, glVertex3sv, (const GLshort* v), (v)) /* 141 */ \
  X(void, glVertex4d, (GLdouble x, GLdouble y, GLdouble z, GLdouble w), (x, y, z, w)) /* 142 */ \
  X(void, glVertex4dv, (const GLdouble* v), (v)) /* 143 */ \
  X(void, glVertex4f, (GLfloat x, GLfloat y, GLfloat z, GLfloat w), (x, y, z, w)) /* 144 */ \
  X(void, glVertex4fv, (const GLfloat* v), (v)) /* 145 */ \
  X(void, glVertex4i, (GLint x, GLint y, GLint z, GLint w), (x, y, z, w)) /* 146 */ \
  X(void, glVertex4iv, (const GLint* v), (v)) /* 147 */ \
  X(void, glVertex4s, (GLshort x, GLshort y, GLshort z, GLshort w), (x, y, z, w)) /* 148 */ \
  X(void, glVertex4sv, (const GLshort* v), (v)) /* 149 */ \
  X(void, glClipPlane, (GLenum plane, const GLdouble* equation), (plane, equation)) /* 150 */ \
  X(void, glColorMaterial, (GLenum face, GLenum mode), (face, mode)) /* 151 */ \
  X(void, glCullFace, (GLenum mode), (mode)) /* 152 */ \
  X(void, glFogf, (GLenum pname, GLfloat param), (pname, param)) /* 153 */ \
  X(void, glFogfv, (GLenum pname, const GLfloat* params), (pname, params)) /* 154 */ \
  X(void, glFogi, (GLenum pname, GLint param), (pname, param)) /* 155 */ \
  X(void, glFogiv, (GLenum pname, const GLint* params), (pname, params)) /* 156 */ \
  X(void, glFrontFace, (GLenum mode), (mode)) /* 157 */ \
  X(void, glHint, (GLenum target, GLenum mode), (target, mode)) /* 158 */ \
  X(void, glLightf, (GLenum light, GLenum pname, GLfloat param), (light, pname, param)) /* 159 */ \
  X(void, glLightfv, (GLenum light, GLenum pname, const GLfloat* params), (light, pname, params)) /* 160 */ \
  X(void, glLighti, (GLenum light, GLenum pname, GLint param), (light, pname, param)) /* 161 */ \
  X(void, glLightiv, (GLenum light, GLenum pname, const GLint* params), (light, pname, params)) /* 162 */ \
  X(void, glLightModelf, (GLenum pname, GLfloat param), (pname, param)) /* 163 */ \
  X(void, glLightModelfv, (GLenum pname, const GLfloat* params), (pname, params)) /* 164 */ \
  X(void, glLightModeli, (GLenum pname, GLint param), (pname, param)) /* 165 */ \
  X(void, glLightModeliv, (GLenum pname, const GLint* params), (pname, params)) /* 166 */ \
  X(void, glLineStipple, (GLint factor, GLushort pattern), (factor, pattern)) /* 167 */ \
  X(void, glLineWidth, (GLfloat width), (width)) /* 168 */ \
  X(void, glMaterialf, (GLenum face, GLenum pname, GLfloat param), (face, pname, param)) /* 169 */ \
  X(void, glMaterialfv, (GLenum face, GLenum pname, const GLfloat* params), (face, pname, params)) /* 170 */ \
  X(void, glMateriali, (GLenum face, GLenum pname, GLint param), (face, pname, param)) /* 171 */ \
  X(void, glMaterialiv, (GLenum face, GLenum pname, const GLint* params), (face, pname, params)) /* 172 */ \
  X(void, glPointSize, (GLfloat size), (size)) /* 173 */ \
  X(void, glPolygonMode, (GLenum face, GLenum mode), (face, mode)) /* 174 */ \
  X(void, glPolygonStipple, (const GLubyte* mask), (mask)) /* 175 */ \
  X(void, glScissor, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height)) /* 176 */ \
  X(void, glShadeModel, (GLenum mode), (mode)) /* 177 */ \
  X(void, glTexParameterf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param)) /* 178 */ \
  X(void, glTexParameterfv, (GLenum target, GLenum pname, const GLfloat* params), (target, pname, params)) /* 179 */ \
  X(void, glTexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param)) /* 180 */ \
  X(void, glTexParameteriv, (GLenum target, GLenum pname, const GLint* params), (target, pname, params)) /* 181 */ \
  X(void, glTexImage1D, (GLenum target, GLint level, GLint components, GLsizei width, GLint border, GLenum format, GLenum type, const GLvoid* pixels), (target, level, components, width, border, format, type, pixels)) /* 182 */ \
  X(void, glTexImage2D, (GLenum target, GLint level, GLint components, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, const GLvoid* pixels), (target, level, components, width, height, border, format, type, pixels)) /* 183 */ \
  X(void, glTexEnvf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param)) /* 184 */ \
  X(void, glTexEnvfv, (GLenum target, GLenum pname, const GLfloat* params), (target, pname, params)) /* 185 */ \
  X(void, glTexEnvi, (GLenum target, GLenum pname, GLint param), (target, pname, param)) /* 186 */ \
  X(void, glTexEnviv, (GLenum target, GLenum pname, const GLint* params), (target, pname, params)) /* 187 */ \
  X(void, glTexGend, (GLenum coord, GLenum pname, GLdouble param), (coord, pname, param)) /* 188 */ \
  X(void, glTexGendv, (GLenum coord, GLenum pname, const GLdouble* params), (coord, pname, params)) /* 189 */ \
  X(void, glTexGenf, (GLenum coord, GLenum pname, GLfloat param), (coord, pname, param)) /* 190 */ \
  X(void, glTexGenfv, (GLenum coord, GLenum pname, const GLfloat* params), (coord, pname, params)) /* 191 */ \
  X(void, glTexGeni, (GLenum coord, GLenum pname, GLint param), (coord, pname, param)) /* 192 */ \
  X(void, glTexGeniv, (GLenum coord, GLenum pname, const GLint* params), (coord, pname, params)) /* 193 */ \
  X(void, glFeedbackBuffer, (GLsizei size, GLenum type, GLfloat* buffer), (size, type, buffer)) /* 194 */ \
  X(void, glSelectBuffer, (GLsizei size, GLuint* buffer), (size, buffer)) /* 195 */ \
  X(GLint, glRenderMode, (GLenum mode), (mode)) /* 196 */ \
  X(void, glInitNames, (), ()) /* 197 */ \
  X(void, glLoadName, (GLuint name), (name)) /* 198 */ \
  X(void, glPassThrough, (GLfloat token), (token)) /* 199 */ \
  X(void, glPopName, (), ()) /* 200 */ \
  X(void, glPushName, (GLuint name), (name)) /* 201 */ \
  X(void, glDrawBuffer, (GLenum mode), (mode)) /* 202 */ \
  X(void, glClear, (GLbitfield mask), (mask)) /* 203 */ \
  X(void, glClearAccum, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha), (red, green, blue, alpha)) /* 204 */ \
  X(void, glClearIndex, (GLfloat c), (c)) /* 205 */ \
  X(void, glClearColor, (GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha), (red, green, blue, alpha)) /* 206 */ \
  X(void, glClearStencil, (GLint s), (s)) /* 207 */ \
  X(void, glClearDepth, (GLclampd depth), (depth)) /* 208 */ \
  X(void, glStencilMask, (GLuint mask), (mask)) /* 209 */ \
  X(void, glColorMask, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha), (red, green, blue, alpha)) /* 210 */ \
  X(void, glDepthMask, (GLboolean flag), (flag)) /* 211 */ \
  X(void, glIndexMask, (GLuint mask), (mask)) /* 212 */ \
  X(void, glAccum, (GLenum op, GLfloat value), (op, value)) /* 213 */ \
  X(void, glDisable, (GLenum cap), (cap)) /* 214 */ \
  X(void, glEnable, (GLenum cap), (cap)) /* 215 */ \
  X(void, glFinish, (), ()) /* 216 */ \
  X(void, glFlush, (), ()) /* 217 */ \
  X(void, glPopAttrib, (), ()) /* 218 */ \
  X(void, glPushAttrib, (GLbitfield mask), (mask)) /* 219 */ \
  X(void, glMap1d, (GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order, const GLdouble* points), (target, u1, u2, stride, order, points)) /* 220 */ \
  X(void, glMap1f, (GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat* points), (target, u1, u2, stride, order, points)) /* 221 */ \
  X(void, glMap2d, (GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder, GLdouble v1, GLdouble v2, GLint vstride, GLint vorder, const GLdouble* points), (target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points)) /* 222 */ \
  X(void, glMap2f, (GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1, GLfloat v2, GLint vstride, GLint vorder, const GLfloat* points), (target, u1, u2, ustride, uorder, v1, v2, vstride, vorder, points)) /* 223 */ \
  X(void, glMapGrid1d, (GLint un, GLdouble u1, GLdouble u2), (un, u1, u2)) /* 224 */ \
  X(void, glMapGrid1f, (GLint un, GLfloat u1, GLfloat u2), (un, u1, u2)) /* 225 */ \
  X(void, glMapGrid2d, (GLint un, GLdouble u1, GLdouble u2, GLint vn, GLdouble v1, GLdouble v2), (un, u1, u2, vn, v1, v2)) /* 226 */ \
  X(void, glMapGrid2f, (GLint un, GLfloat u1, GLfloat u2, GLint vn, GLfloat v1, GLfloat v2), (un, u1, u2, vn, v1, v2)) /* 227 */ \
  X(void, glEvalCoord1d, (GLdouble u), (u)) /* 228 */ \
  X(void, glEvalCoord1dv, (const GLdouble* u), (u)) /* 229 */ \
  X(void, glEvalCoord1f, (GLfloat u), (u)) /* 230 */ \
  X(void, glEvalCoord1fv, (const GLfloat* u), (u)) /* 231 */ \
  X(void, glEvalCoord2d, (GLdouble u, GLdouble v), (u, v)) /* 232 */ \
  X(void, glEvalCoord2dv, (const GLdouble* u), (u)) /* 233 */ \
  X(void, glEvalCoord2f, (GLfloat u, GLfloat v), (u, v)) /* 234 */ \
  X(void, glEvalCoord2fv, (const GLfloat* u), (u)) /* 235 */ \
  X(void, glEvalMesh1, (GLenum mode, GLint i1, GLint i2), (mode, i1, i2)) /* 236 */ \
  X(void, glEvalPoint1, (GLint i), (i)) /* 237 */ \
  X(void, glEvalMesh2, (GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2), (mode, i1, i2, j1, j2)) /* 238 */ \
  X(void, glEvalPoint2, (GLint i, GLint j), (i, j)) /* 239 */ \
  X(void, glAlphaFunc, (GLenum func, GLclampf ref), (func, ref)) /* 240 */ \
  X(void, glBlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor)) /* 241 */ \
  X(void, glLogicOp, (GLenum opcode), (opcode)) /* 242 */ \
  X(void, glStencilFunc, (GLenum func, GLint ref, GLuint mask), (func, ref, mask)) /* 243 */ \
  X(void, glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass), (fail, zfail, zpass)) /* 244 */ \
  X(void, glDepthFunc, (GLenum func), (func)) /* 245 */ \
  X(void, glPixelZoom, (GLfloat xfactor, GLfloat yfactor), (xfactor, yfactor)) /* 246 */ \
  X(void, glPixelTransferf, (GLenum pname, GLfloat param), (pname, param)) /* 247 */ \
  X(void, glPixelTransferi, (GLenum pname, GLint param), (pname, param)) /* 248 */ \
  X(void, glPixelStoref, (GLenum pname, GLfloat param), (pname, param)) /* 249 */ \
  X(void, glPixelStorei, (GLenum pname, GLint param), (pname, param)) /* 250 */ \
  X(void, glPixelMapfv, (GLenum map, GLint mapsize, const GLfloat* values), (map, mapsize, values)) /* 251 */ \
  X(void, glPixelMapuiv, (GLenum map, GLint mapsize, const GLuint* values), (map, mapsize, values)) /* 252 */ \
  X(void, glPixelMapusv, (GLenum map, GLint mapsize, const GLushort* values), (map, mapsize, values)) /* 253 */ \
  X(void, glReadBuffer, (GLenum mode), (mode)) /* 254 */ \
  X(void, glCopyPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum type), (x, y, width, height, type)) /* 255 */ \
  X(void, glReadPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, GLvoid* pixels), (x, y, width, height, format, type, pixels)) /* 256 */ \
  X(void, glDrawPixels, (GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels), (width, height, format, type, pixels)) /* 257 */ \
  X(void, glGetBooleanv, (GLenum pname, GLboolean* params), (pname, params)) /* 258 */ \
  X(void, glGetClipPlane, (GLenum plane, GLdouble* equation), (plane, equation)) /* 259 */ \
  X(void, glGetDoublev, (GLenum pname, GLdouble* params), (pname, params)) /* 260 */ \
  X(GLenum, glGetError, (), ()) /* 261 */ \
  X(void, glGetFloatv, (GLenum pname, GLfloat* params), (pname, params)) /* 262 */ \
  X(void, glGetIntegerv, (GLenum pname, GLint* params), (pname, params)) /* 263 */ \
  X(void, glGetLightfv, (GLenum light, GLenum pname, GLfloat* params), (light, pname, params)) /* 264 */ \
  X(void, glGetLightiv, (GLenum light, GLenum pname, GLint* params), (light, pname, params)) /* 265 */ \
  X(void, glGetMapdv, (GLenum target, GLenum query, GLdouble* v), (target, query, v)) /* 266 */ \
  X(void, glGetMapfv, (GLenum target, GLenum query, GLfloat* v), (target, query, v)) /* 267 */ \
  X(void, glGetMapiv, (GLenum target, GLenum query, GLint* v), (target, query, v)) /* 268 */ \
  X(void, glGetMaterialfv, (GLenum face, GLenum pname, GLfloat* params), (face, pname, params)) /* 269 */ \
  X(void, glGetMaterialiv, (GLenum face, GLenum pname, GLint* params), (face, pname, params)) /* 270 */ \
  X(void, glGetPixelMapfv, (GLenum map, GLfloat* values), (map, values)) /* 271 */ \
  X(void, glGetPixelMapuiv, (GLenum map, GLuint* values), (map, values)) /* 272 */ \
  X(void, glGetPixelMapusv, (GLenum map, GLushort* values), (map, values)) /* 273 */ \
  X(void, glGetPolygonStipple, (GLubyte* mask), (mask)) /* 274 */ \
  X(const GLubyte*, glGetString, (GLenum name), (name)) /* 275 */ \
  X(void, glGetTexEnvfv, (GLenum target, GLenum pname, GLfloat* params), (target, pname, params)) /* 276 */ \
  X(void, glGetTexEnviv, (GLenum target, GLenum pname, GLint* params), (target, pname, params)) /* 277 */ \
  X(void, glGetTexGendv, (GLenum coord, GLenum pname, GLdouble* params), (coord, pname, params)) /* 278 */ \
  X(void, glGetTexGenfv, (GLenum coord, GLenum pname, GLfloat* params), (coord, pname, params)) /* 279 */ \
  X(void, glGetTexGeniv, (GLenum coord, GLenum pname, GLint* params), (coord, pname, params)) /* 280 */ \
  X(void, glGetTexImage, (GLenum target, GLint level, GLenum format, GLenum type, GLvoid* pixels), (target, level, format, type, pixels)) /* 281 */ \
  X(void, glGetTexParameterfv, (GLenum target, GLenum pname, GLfloat* params), (target, pname, params)) /* 282 */ \
  X(void, glGetTexParameteriv, (GLenum target, GLenum pname, GLint* params), (target, pname, params)) /* 283 */ \
  X(void, glGetTexLevelParameterfv, (GLenum target, GLint level, GLenum pname, GLfloat* params), (target, level, pname, params)) /* 284 */ \
  X(void, glGetTexLevelParameteriv, (GLenum target, GLint level, GLenum pname, GLint* params), (target, level, pname, params)) /* 285 */ \
  X(GLboolean, glIsEnabled, (GLenum cap), (cap)) /* 286 */ \
  X(GLboolean, glIsList, (GLuint list), (list)) /* 287 */ \
  X(void, glDepthRange, (GLclampd zNear, GLclampd zFar), (zNear, zFar)) /* 288 */ \
  X(void, glFrustum, (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar), (left, right, bottom, top, zNear, zFar)) /* 289 */ \
  X(void, glLoadIdentity, (), ()) /* 290 */ \
  X(void, glLoadMatrixf, (const GLfloat* m), (m)) /* 291 */ \
  X(void, glLoadMatrixd, (const GLdouble* m), (m)) /* 292 */ \
  X(void, glMatrixMode, (GLenum mode), (mode)) /* 293 */ \
  X(void, glMultMatrixf, (const GLfloat* m), (m)) /* 294 */ \
  X(void, glMultMatrixd, (const GLdouble* m), (m)) /* 295 */ \
  X(void, glOrtho, (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar), (left, right, bottom, top, zNear, zFar)) /* 296 */ \
  X(void, glPopMatrix, (), ()) /* 297 */ \
  X(void, glPushMatrix, (), ()) /* 298 */ \
  X(void, glRotated, (GLdouble angle, GLdouble x, GLdouble y, GLdouble z), (angle, x, y, z)) /* 299 */ \
  X(void, glRotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z), (angle, x, y, z)) /* 300 */ \
  X(void, glScaled, (GLdouble x, GLdouble y, GLdouble z), (x, y, z)) /* 301 */ \
  X(void, glScalef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z)) /* 302 */ \
  X(void, glTranslated, (GLdouble x, GLdouble y, GLdouble z), (x, y, z)) /* 303 */ \
  X(void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z)) /* 304 */ \
  X(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height)) /* 305 */


extern "C" {
// Pastes the three parts of a list row into a prototype: the row of glGenLists becomes GLuint
// glGenLists (GLsizei range); since the parameter list already carries its own parentheses. The
// args column is not used here; it is for expansions that forward a call and need the bare names.
// With C linkage a function name can have only one signature, so a row whose types disagree with a
// declaration already seen from GL/gl.h fails to compile instead of making an overload.
#define KMX_GL_DECLARE_ENTRY(ret, name, params, args) ret name params;
// No semicolon follows because each expanded row ends with its own. The whole list expands on this
// one source line, so a compiler message about a wrong type in any row points here or into the
// macro, not at a separate declaration. The expanding macro is undefined right after use, as with
// the other expansions below, so that its name does not leak into files that include this header.
KMX_GL_ENTRY_POINTS(KMX_GL_DECLARE_ENTRY)
#undef KMX_GL_DECLARE_ENTRY
}

// Position of each entry point in a procedure table.
enum class GlEntry : uint32_t {
// Keeps only the name column and adds a comma. The comma left after the last row is allowed in an
// enumerator list, so the final entry needs no special case.
#define KMX_GL_ENTRY_INDEX(ret, name, params, args) name,
  // No enumerator is given a value, so counting starts at 0 and rises by one per row: glNewList is
  // 0, glEndList 1, glBegin 7. A row inserted, removed or moved in the list therefore renumbers
  // everything behind it, and with it the meaning of each index already in use. The enum is
  // scoped, which lets its enumerators carry the same names as the functions declared above;
  // turning one into a number takes an explicit cast.
  KMX_GL_ENTRY_POINTS(KMX_GL_ENTRY_INDEX)
#undef KMX_GL_ENTRY_INDEX
};
// Written out by hand instead of being derived from the list, so that a change in the number of
// rows is noticed: the assertions on the table size and on the name array fail when the list and
// this number part. It counts entry points only; the table record has one more pointer-sized place
// in front, for the count field. Valid indices run from 0 to 305.
constexpr uint32_t kGlEntryCount = 306;

// A procedure table as the driver hands it over: a 32-bit count (306), then
// one routine per entry point, each with the entry point's own type.
struct GlProcTable {
  // Takes four bytes, while the routines behind it are pointers. Where pointers have eight bytes,
  // the compiler puts four bytes of padding after this field so that the first routine is aligned;
  // where they have four, there is no gap. Either way the field fills exactly one pointer-sized
  // place. GlProcTableEntry does not read it and goes by the fixed list alone, so a different
  // count in a table does not change what that function returns.
  uint32_t count;
// Turns a row into a function pointer member with the full type of the entry point, as in
// GLuint(*glGenLists) (GLsizei range). The parentheses around the star matter: without them the
// row would declare a member function and take no room in the record. Because each slot is typed,
// table.glBegin(mode) can be called without a cast, and storing a routine with other parameters in
// it is a compile error.
#define KMX_GL_TABLE_SLOT(ret, name, params, args) ret(*name) params;
  // Members are laid out in the order they are declared, so the row order in the list is the
  // binary layout shared by the system library and the driver. Both sides must be built with the
  // same order: if two rows trade places on one side only, calls to those two entry points reach
  // each other's routines, with arguments that may not even match.
  KMX_GL_ENTRY_POINTS(KMX_GL_TABLE_SLOT)
#undef KMX_GL_TABLE_SLOT
};
// Ties the list to known positions. An entry lost or added before glBegin moves it away from 7 and
// stops the build here. Two rows swapped between the checked positions, say 20 and 21, would still
// pass all of these assertions, so the order inside the list has to be kept by hand.
static_assert(static_cast<uint32_t>(GlEntry::glBegin) == 7);
// The last index is one less than the count, 306 - 1 = 305. This catches a row added or dropped
// anywhere before glViewport. A row appended after it would leave this true; the size assertion
// below catches that case.
static_assert(static_cast<uint32_t>(GlEntry::glViewport) == kGlEntryCount - 1);
// The count has to be the very first thing in the record, so that its address is also the address
// of the table.
static_assert(offsetof(GlProcTable, count) == 0);
// The first routine starts one pointer in, not right after the four bytes of the count. With
// eight-byte pointers that is offset 8, of which bytes 4 to 7 are padding; with four-byte pointers
// it is offset 4 and there is none. Packing the struct would break this on a 64-bit build.
static_assert(offsetof(GlProcTable, glNewList) == sizeof(void (*)()));
// Entry i lies at (i + 1) pointers from the start, because the count takes up the first place. For
// glBegin, entry 7, this gives 8 pointers, or byte 64 when a pointer has eight bytes.
static_assert(offsetof(GlProcTable, glBegin) == 8 * sizeof(void (*)()));
// The same rule for the last entry: 305 + 1 = 306 pointers, or byte 2448 with eight-byte pointers.
// Together with the checks on the first entry and on glBegin it shows that no gap has opened
// between the slots.
static_assert(offsetof(GlProcTable, glViewport) == kGlEntryCount * sizeof(void (*)()));
// One place for the count and 306 for the routines make 307 pointers, 2456 bytes with eight-byte
// pointers. This fails if anything is added behind glViewport, a new row or an extra member, which
// the offset checks above would not see.
static_assert(sizeof(GlProcTable) == (kGlEntryCount + 1) * sizeof(void (*)()));

// An entry that does nothing and answers zero, for the table slot of type F:
// the system library's table without a current context, and a driver's
// entries that have nothing to do.
template <typename F>
struct GlNoopEntry;
// Matches a plain function pointer type and takes it apart into result type and parameter types,
// so F can be the declared type of a slot, for example decltype(GlProcTable::glGenLists), which
// gives R = GLuint and A = GLsizei. The general template is declared but never defined, so any F
// that is not such a pointer is rejected at compile time. Slots of equal type share one
// instantiation, as glBegin and glEnable do, both taking a single GLenum.
template <typename R, typename... A>
struct GlNoopEntry<R (*)(A...)> {
  // R() is the zero value of the result type: 0 for glGenLists, GL_FALSE for glIsEnabled,
  // GL_NO_ERROR for glGetError and a null pointer for glGetString, so callers of the last must be
  // ready for null. For a void result, returning void() is valid, and one body serves all rows.
  // The parameters are unnamed and untouched, which means that a query such as glGetIntegerv
  // leaves the caller's buffer as it was. Being static, the function has exactly the type F and
  // fits the slot without a cast.
  static R Call(A...) { return R(); }
};

// Entry `index` of a table as an untyped address (null past the end); for
// walking a table, not for calling through it.
inline FARPROC GlProcTableEntry(const GlProcTable& table, uint32_t index) {
  // The enum has a fixed underlying type, uint32_t, so casting any index to it is well defined,
  // even one that names no enumerator. Such a value simply matches no case and runs on to the null
  // return below.
  switch (static_cast<GlEntry>(index)) {
// Each case reads the member by its name, so the result does not depend on the padding after the
// count or on treating the record as an array. Index 7 selects GlEntry::glBegin and returns the
// address held in table.glBegin. The cast drops the signature; an address taken this way would
// have to be cast back to the exact type of its entry before it could be called. A slot that holds
// null is handed back as null.
#define KMX_GL_TABLE_CASE(ret, name, params, args) \
  case GlEntry::name:                              \
    return reinterpret_cast<FARPROC>(table.name);
    // Yields one case for each of the 306 rows, each of them returning, so no case falls through
    // into the next. A new row in the list gets its case here without further work.
    KMX_GL_ENTRY_POINTS(KMX_GL_TABLE_CASE)
#undef KMX_GL_TABLE_CASE
  }
  // Reached for index 306 and above. Since an empty slot gives null as well, a caller that walks a
  // table should stop at kGlEntryCount and not at the first null, or it would take an unfilled
  // entry for the end.
  return nullptr;
}

// Name of entry `index` ("glBegin"), null past the end.
inline const char* GlEntryName(uint32_t index) {
  // Built from the same list as the enum and the table, so position i here is the name of slot i
  // there. The strings are literals and the array is static: the returned pointers stay valid for
  // the whole run of the program and must not be freed. The names are stored as written in the
  // list, without any prefix or signature.
  static constexpr const char* kNames[] = {
#define KMX_GL_ENTRY_NAME(ret, name, params, args) #name,
      KMX_GL_ENTRY_POINTS(KMX_GL_ENTRY_NAME)
#undef KMX_GL_ENTRY_NAME
  };
  // The array takes its length from the list, while the bound tested below is the constant. If the
  // constant were larger than the list, the test would let an index through that reads behind the
  // array; if smaller, the last names could not be reached. This makes the two equal at compile
  // time.
  static_assert(sizeof(kNames) / sizeof(kNames[0]) == kGlEntryCount);
  // The index is unsigned, so one comparison covers both ends: 305 gives "glViewport", 306 gives
  // null, and a negative number converted by the caller becomes a huge value and gives null too.
  // Check the result before printing it or comparing it as a string.
  return index < kGlEntryCount ? kNames[index] : nullptr;
}

// ---- The client driver's side ------------------------------------------------
// The exports above dispatch through the calling thread's current table. A
// client driver that names its own entry points glBegin and so on must not
// let its internal calls bind to them (they would go through the table, the
// compile table while a list is open): give the driver's entry points other
// names or link it with -Bsymbolic-functions.
// The driver's context is its own record; the system library keeps it behind
// the application's HGLRC.
using GlDriverContext = void*;

// Given by the system library with every DrvSetContext: makes `table` the one
// through which the calling thread's OpenGL calls are dispatched from the next
// call on (the driver switches to its compile table while a list is open).
using GlSetProcTableCallback = void (*)(const GlProcTable* table);

// Exports of a client driver library, looked up by these names.
extern "C" {
// C linkage keeps the exported name free of C++ mangling, which a lookup by the plain string
// depends on. Such a lookup yields an address without a type, and the caller casts it to the
// matching Proc alias below. The compiler cannot check that cast across two libraries, so a change
// to one of these signatures has to be made in its alias as well, and in both the driver and the
// system library.
BOOL DrvValidateVersion(ULONG version);  // TRUE exactly for version 1
// The result is the driver's own record, opaque to the system library, which hands it back
// unchanged in the other calls that take a context. Null also stands for "no context" in the
// thread slot, so a failed creation has to be told apart here, before the value is passed on.
// Making the record current on a thread is a separate step, done by DrvSetContext, which also
// supplies the table callback.
GlDriverContext DrvCreateContext(HDC dc);  // null on failure
// Makes `context` current on the calling thread; the table in force, null on
// failure.
const GlProcTable* DrvSetContext(HDC dc, GlDriverContext context, GlSetProcTableCallback callback);
// Expects the pointer that DrvCreateContext returned, not the application's HGLRC. Both the
// HGLRC's owner and the driver see this value as an untyped pointer, so passing the wrong one of
// the two may well compile without complaint. Unlike DrvSetContext it reports its outcome as a
// BOOL, not as a table.
BOOL DrvReleaseContext(GlDriverContext context);
// The thread slot holds a bare pointer and does not keep the record alive. A context must
// therefore no longer be current on any thread when its record goes away, or the next OpenGL call
// there would read through a dangling pointer. The same holds for copies of the pointer kept
// elsewhere, such as the one behind the HGLRC.
BOOL DrvDeleteContext(GlDriverContext context);
}
using DrvValidateVersionProc = BOOL (*)(ULONG version);
using DrvCreateContextProc = GlDriverContext (*)(HDC dc);
using DrvSetContextProc = const GlProcTable* (*)(HDC dc, GlDriverContext context, GlSetProcTableCallback callback);
using DrvReleaseContextProc = BOOL (*)(GlDriverContext context);
using DrvDeleteContextProc = BOOL (*)(GlDriverContext context);

// ---- Exported by the system OpenGL library -----------------------------------
// The calling thread's OpenGL context slot itself, for a driver that reads it
// on every call without calling: the system library is linked by its
// applications, never loaded late, so the slot lies in the initial thread
// block. Written only through KmxGlSetThreadContext.
extern constinit thread_local GlDriverContext kmxGlThreadContext [[gnu::tls_model("initial-exec")]];

extern "C" {
// The calling thread's OpenGL context slot: the driver context current on this
// thread, null when none. One slot per thread for the whole process; the
// client driver keeps its current record here and reads it on every call.
GlDriverContext KmxGlGetThreadContext();
// Affects the calling thread only; to change the context of another thread, the call has to be
// made on that thread. Passing null marks the thread as having none. The value is seen by both
// ways of reading, KmxGlGetThreadContext and the variable above, since they stand for the same
// slot. Only the context pointer is passed here: the procedure table is switched separately,
// through GlSetProcTableCallback, and the two must be kept in step, or entry points of one driver
// state would run with the record of another.
void KmxGlSetThreadContext(GlDriverContext context);

// glFlush through the calling thread's current table; nothing without a
// current context. The window system calls it before a buffer swap.
void KmxGlFlushCurrentContext();
}
