// Per-vertex fog: the fog factor from the eye-space depth, computed once per
// vertex, and the blend of the clamped vertex colour with the fog colour.
#include <GL/gl.h>

#include <cmath>

#include "core/lighting.h"

namespace kmx::icd {

namespace {

// Computes a vertex's fog factor from its eye z and, in the colour variants, blends the fog colour
// in. FogFactor caches the factor under kVertexFogValid, and EyeZ caches the depth under
// kVertexEyeZValid, so both flags must be cleared when the vertex or the matrix changes. EyeZ
// fills in eye[2] alone and therefore leaves kVertexEyeValid unset. The mode structs supply the
// formula as a template argument.
float EyeZ(RenderContext* ctx, VertexRecord* v) {
  if (!(v->flags & (kVertexEyeValid | kVertexEyeZValid))) {
    const float* m = ctx->modelviewTop->matrix;
    const float* o = v->object;
    v->eye[2] = m[2] * o[0] + m[6] * o[1] + m[10] * o[2] + m[14] * o[3];
    v->flags |= kVertexEyeZValid;
  }
  return v->eye[2];
}

float Clamp01(float c) { return c > 1.0f ? 1.0f : c >= 0.0f ? c : 0.0f; }

struct ExpFactor {
  static float Of(const RenderContext* ctx, float z) { return ExpLookup(ctx->fog.density * std::fabs(z)); }
};
struct Exp2Factor {
  static float Of(const RenderContext* ctx, float z) {
    // The sign of z drops out in the square: density 0.5 and z -2 give -1, then 1, and the factor
    // is e^-1.
    float dz = ctx->fog.density * z;
    return ExpLookup(dz * dz);
  }
};
struct LinearFactor {
  static float Of(const RenderContext* ctx, float z) {
    const FogState& f = ctx->fog;
    // Avoids a division by zero; the factor 0 means full fog.
    if (f.start == f.end) return 0.0f;
    // With start 10, end 20 and z -15 this is (20 - 15) / 10 = 0.5.
    float r = (f.end - std::fabs(z)) / (f.end - f.start);
    return r > 0.0f ? r : 0.0f;
  }
};

template <typename Mode>
float FogFactor(RenderContext* ctx, VertexRecord* v) {
  if (!(v->flags & kVertexFogValid)) {
    float f = Mode::Of(ctx, EyeZ(ctx, v));
    v->fogFactor = f < 1.0f ? f : 1.0f;
    v->flags |= kVertexFogValid;
  }
  return v->fogFactor;
}

template <typename Mode>
void FogColour(RenderContext* ctx, VertexRecord* v) {
  const float f = FogFactor<Mode>(ctx, v);
  const float* colour = v->drawColor;
  const float* fog = ctx->fog.color;
  float* out = v->foggedColor;
  for (int c = 0; c < 3; ++c) out[c] = fog[c] * (1.0f - f) + Clamp01(colour[c]) * f;
  out[3] = Clamp01(colour[3]);
  // Later stages now read the fogged copy. The colour procedure must point drawColor back before
  // fog runs again, or the fog would be blended in twice.
  v->drawColor = out;
}

template <typename Mode>
void FogOnly(RenderContext* ctx, VertexRecord* v) {
  FogFactor<Mode>(ctx, v);
}

}  // namespace

void FogExpProc(RenderContext* ctx, VertexRecord* v) { FogColour<ExpFactor>(ctx, v); }
void FogExpProc2(RenderContext* ctx, VertexRecord* v) { FogOnly<ExpFactor>(ctx, v); }
void FogExp2Proc(RenderContext* ctx, VertexRecord* v) { FogColour<Exp2Factor>(ctx, v); }
void FogExp2Proc2(RenderContext* ctx, VertexRecord* v) { FogOnly<Exp2Factor>(ctx, v); }
void FogLinearProc(RenderContext* ctx, VertexRecord* v) { FogColour<LinearFactor>(ctx, v); }
void FogLinearProc2(RenderContext* ctx, VertexRecord* v) { FogOnly<LinearFactor>(ctx, v); }

}  // namespace kmx::icd
