// Fog state: glFogf, glFogi, glFogfv and glFogiv.
#include <GL/gl.h>

#include "core/gl_entries.h"
#include "state/state_entry.h"

namespace kmx::icd {

namespace {

// Validates fog settings, stores them in the context's fog state and marks the lighting dirty word
// so that the change is noticed later. The scalar entry points refuse the colour, then pass the
// address of their one value to the vector forms. Those split off the fog mode and hand the rest
// as floats to one shared setter.
bool IsFogScalar(uint32_t pname) { return pname >= GL_FOG_INDEX && pname <= GL_FOG_MODE; }

void SetFogMode(RenderContext* ctx, int64_t mode) {
  if (mode != GL_EXP && mode != GL_EXP2 && mode != GL_LINEAR) return SetError(ctx, GL_INVALID_ENUM);
  ctx->fog.mode = uint32_t(mode);
  MarkDirty(ctx, kDirtyLighting, dirty::kLightingFogMode, dirty::kSummaryLighting);
}

// Index, density, start, end and colour; false for an unknown pname.
bool SetFogValue(RenderContext* ctx, uint32_t pname, const float* v) {
  FogState& f = ctx->fog;
  switch (pname) {
    case GL_FOG_INDEX: f.index = v[0]; break;
    case GL_FOG_DENSITY: f.density = v[0]; break;
    case GL_FOG_START: f.start = v[0]; break;
    case GL_FOG_END: f.end = v[0]; break;
    case GL_FOG_COLOR:
      for (int c = 0; c < 4; ++c) f.color[c] = ClampUnitBits(v[c]);
      break;
    default:
      return false;
  }
  MarkDirty(ctx, kDirtyLighting, dirty::kLightingFogParameter, dirty::kSummaryLighting);
  return true;
}

}  // namespace

void glFogfv(GLenum pname, const GLfloat* params) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (pname == GL_FOG_MODE) {
    // Truncated toward zero; values no integer mode can be are refused.
    float m = params[0];
    // NaN fails both comparisons and becomes -1, which SetFogMode rejects; 2048.7 becomes 2048,
    // which is GL_EXP.
    return SetFogMode(ctx, m > -65536.0f && m < 65536.0f ? int64_t(m) : -1);
  }
  if (!SetFogValue(ctx, pname, params)) SetError(ctx, GL_INVALID_ENUM);
}

void glFogiv(GLenum pname, const GLint* params) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (pname == GL_FOG_MODE) return SetFogMode(ctx, params[0]);
  // Only the first integer is read here, since a scalar call such as glFogi supplies just one.
  float v[4] = {float(params[0])};
  if (pname == GL_FOG_COLOR)
    for (int c = 0; c < 4; ++c) v[c] = IntColor(params[c]);
  if (!SetFogValue(ctx, pname, v)) SetError(ctx, GL_INVALID_ENUM);
}

void glFogf(GLenum pname, GLfloat param) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  // GL_FOG_COLOR must stop here: glFogfv would read four floats from the address of one.
  if (!IsFogScalar(pname)) return SetError(ctx, GL_INVALID_ENUM);
  glFogfv(pname, &param);
}

void glFogi(GLenum pname, GLint param) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (!IsFogScalar(pname)) return SetError(ctx, GL_INVALID_ENUM);
  glFogiv(pname, &param);
}

}  // namespace kmx::icd
