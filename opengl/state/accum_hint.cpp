// glAccum, glClearAccum and glHint. There is no accumulation buffer: glAccum
// only reports its absence, and the clear colour is kept for the queries and
// the attribute stack. Hints are kept; nothing reads them to draw.
#include <GL/gl.h>

#include <cmath>

#include "core/gl_entries.h"
#include "state/state_entry.h"

namespace kmx::icd {

void glAccum(GLenum, GLfloat) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (ReportedAccumBits(ctx) == 0 || ctx->format.colorIndex) SetError(ctx, GL_INVALID_OPERATION);
}

namespace {
// [-1, 1]; not-a-number goes to the end of its sign.
float ClampSigned(float v) {
  if (v != v) return std::signbit(v) ? -1.0f : 1.0f;
  return v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
}
}  // namespace

void glClearAccum(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  float* c = ctx->accum.clear;
  c[0] = ClampSigned(red);
  c[1] = ClampSigned(green);
  c[2] = ClampSigned(blue);
  c[3] = ClampSigned(alpha);
}

void glHint(GLenum target, GLenum mode) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (mode < GL_DONT_CARE || mode > GL_NICEST) return SetError(ctx, GL_INVALID_ENUM);
  HintState& h = ctx->hints;
  switch (target) {
    case GL_PERSPECTIVE_CORRECTION_HINT: h.perspectiveCorrection = mode; break;
    case GL_POINT_SMOOTH_HINT: h.pointSmooth = mode; break;
    case GL_LINE_SMOOTH_HINT: h.lineSmooth = mode; break;
    case GL_POLYGON_SMOOTH_HINT: h.polygonSmooth = mode; break;
    case GL_FOG_HINT: h.fog = mode; break;
    default: SetError(ctx, GL_INVALID_ENUM); break;
  }
}

}  // namespace kmx::icd
