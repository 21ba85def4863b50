// Clip codes of a vertex from its object coordinates: user planes, then the
// window coordinates (affine) or clip coordinates (projective) it computes.
// Inline: every vertex passes through one of them, rejected or not, and the
// vertex procedures and stages that call them run once a vertex.
#pragma once

#include <bit>
#include <cstdint>

#ifdef __SSE2__
#include <xmmintrin.h>
#endif

#include "core/render_context.h"

namespace kmx::icd {

namespace clip_detail {

inline float Dot4(const float* p, float x, float y, float z, float w) {
  return p[0] * x + p[1] * y + p[2] * z + p[3] * w;
}

inline uint32_t UserPlaneCodes(const RenderContext* ctx, float x, float y, float z, float w) {
  uint32_t codes = 0;
  // Only the enabled planes are visited; usually there is none.
  for (uint32_t mask = ctx->enable.clipPlaneMask & kUserClipPlanes; mask != 0; mask &= mask - 1) {
    const int i = std::countr_zero(mask);
    // Written as not(>= 0) so that a NaN distance counts as outside.
    if (!(Dot4(ctx->transform.objectClipPlanes[i], x, y, z, w) >= 0.0f)) codes |= ClipCodeUserPlane(i);
  }
  return codes;
}

}  // namespace clip_detail

// Every vertex passes through one of these two, rejected or not. On x86 the
// four rows are one vector each step, summed in the same order as the scalar
// form (no fused operations), so every coordinate and code is the same.
inline void AffineClipCodes(const RenderContext* ctx, VertexRecord* v) {
  const float x = v->object[0], y = v->object[1], z = v->object[2];
  uint32_t codes = (ctx->enable.clipPlaneMask & kUserClipPlanes) ? clip_detail::UserPlaneCodes(ctx, x, y, z, 1.0f) : 0;
  const float* m = ctx->objectToWindow;
  const float* b = ctx->clipBounds;
#ifdef __SSE2__
  const __m128 p = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(m), _mm_set1_ps(x)),
                                                    _mm_mul_ps(_mm_loadu_ps(m + 4), _mm_set1_ps(y))),
                                         _mm_mul_ps(_mm_loadu_ps(m + 8), _mm_set1_ps(z))),
                              _mm_loadu_ps(m + 12));
  alignas(16) float out[4];
  _mm_store_ps(out, p);
  v->window[0] = out[0];
  v->window[1] = out[1];
  v->window[2] = out[2];
  const __m128 lo = _mm_setr_ps(b[0], b[1], b[2], 0.0f), hi = _mm_setr_ps(b[3], b[4], b[5], 0.0f);
  codes |= static_cast<uint32_t>(_mm_movemask_ps(_mm_cmplt_ps(p, lo)) & 7);         // lo > p
  codes |= static_cast<uint32_t>(_mm_movemask_ps(_mm_cmpnle_ps(p, hi)) & 7) << 3;  // !(p <= hi): NaN too
#else
  for (int r = 0; r < 3; ++r) v->window[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
  for (int a = 0; a < 3; ++a) {
    if (b[a] > v->window[a]) codes |= 1u << a;
    if (!(v->window[a] <= b[3 + a])) codes |= 1u << (3 + a);
  }
#endif
  v->clipCodes = codes;
}

inline void ProjectiveClipCodes(const RenderContext* ctx, VertexRecord* v) {
  const float x = v->object[0], y = v->object[1], z = v->object[2], w = v->object[3];
  uint32_t codes = (ctx->enable.clipPlaneMask & kUserClipPlanes) ? clip_detail::UserPlaneCodes(ctx, x, y, z, w) : 0;
  const float* m = ctx->objectToClip;
#ifdef __SSE2__
  const __m128 c = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(m), _mm_set1_ps(x)),
                                                    _mm_mul_ps(_mm_loadu_ps(m + 4), _mm_set1_ps(y))),
                                         _mm_mul_ps(_mm_loadu_ps(m + 8), _mm_set1_ps(z))),
                              _mm_mul_ps(_mm_loadu_ps(m + 12), _mm_set1_ps(w)));
  _mm_storeu_ps(v->clip, c);
  const __m128 cw = _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 3, 3));
  const __m128 below = _mm_xor_ps(cw, _mm_set1_ps(-0.0f));
  codes |= static_cast<uint32_t>(_mm_movemask_ps(_mm_cmplt_ps(c, below)) & 7);     // -cw > clip
  codes |= static_cast<uint32_t>(_mm_movemask_ps(_mm_cmpnle_ps(c, cw)) & 7) << 3;  // !(clip <= cw): NaN too
#else
  for (int r = 0; r < 4; ++r) v->clip[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r] * w;
  const float cw = v->clip[3];
  for (int a = 0; a < 3; ++a) {
    if (-cw > v->clip[a]) codes |= 1u << a;
    if (!(v->clip[a] <= cw)) codes |= 1u << (3 + a);
  }
#endif
  v->clipCodes = codes;
}

}  // namespace kmx::icd
