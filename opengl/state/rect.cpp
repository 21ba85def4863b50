// The rectangle commands and the default rectangle procedure, which draws a
// rectangle as one quadrilateral.
#include <GL/gl.h>

#include "core/gl_entries.h"
#include "core/services.h"
#include "state/state_entry.h"

namespace kmx::icd {

namespace {
void Rect(float x1, float y1, float x2, float y2) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  ctx->rectProc(ctx, x1, y1, x2, y2);
}
}  // namespace

// Corners A (x1, y1), B (x2, y1), C (x2, y2), D (x1, y2), sent B, C, D, A: the
// winding of A, B, C, D, ending at A.
void DrawRectAsQuad(RenderContext*, float x1, float y1, float x2, float y2) {
  const float corners[4][2] = {{x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}};
  kmx::icd::glBegin(GL_QUADS);
  for (const float* c : corners) kmx::icd::glVertex2fv(c);
  kmx::icd::glEnd();
}

void glRectd(GLdouble x1, GLdouble y1, GLdouble x2, GLdouble y2) {
  Rect(float(x1), float(y1), float(x2), float(y2));
}
void glRectdv(const GLdouble* v1, const GLdouble* v2) { Rect(float(v1[0]), float(v1[1]), float(v2[0]), float(v2[1])); }
void glRectf(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2) { Rect(x1, y1, x2, y2); }
void glRectfv(const GLfloat* v1, const GLfloat* v2) { Rect(v1[0], v1[1], v2[0], v2[1]); }
void glRecti(GLint x1, GLint y1, GLint x2, GLint y2) { Rect(float(x1), float(y1), float(x2), float(y2)); }
void glRectiv(const GLint* v1, const GLint* v2) { Rect(float(v1[0]), float(v1[1]), float(v2[0]), float(v2[1])); }
void glRects(GLshort x1, GLshort y1, GLshort x2, GLshort y2) { Rect(x1, y1, x2, y2); }
void glRectsv(const GLshort* v1, const GLshort* v2) { Rect(v1[0], v1[1], v2[0], v2[1]); }

}  // namespace kmx::icd
