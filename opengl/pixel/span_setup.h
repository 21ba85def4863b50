// Software texturing: the span set-up record passed from the host scan
// converter to the span, texture-environment and texel-sampler procedures,
// and the procedure types that read it.
#pragma once

#include <cstdint>

#include "core/render_context.h"

namespace kmx::icd {

struct SpanSetup {
  VertexRecord* top;
  VertexRecord* middle;
  VertexRecord* bottom;
  int32_t upperRows, lowerRows;
  int32_t currentX, currentY;  // biased by 4096
  int32_t xStep;
  int32_t direction;
  double upperEdgeX, lowerEdgeX, longEdgeX;
  double upperEdgeSlope, lowerEdgeSlope, longEdgeSlope;
  double depth, depthDx, depthDy, depthEdgeStep;
  float color[4], colorDx[4], colorDy[4], colorEdgeStep[4];
  float stq[3], stqDx[3], stqDy[3], stqEdgeStep[3];
  float fog, fogDx, fogDy, fogEdgeStep;
};

// Fills *texel (red in bits 0-7 ... alpha in 24-31) with the filtered texel
// of the active texture at (s/q, t/q) of `level`.
using TexelSampleFn = void (*)(RenderContext* ctx, const SpanSetup* setup, int32_t level, float s, float t,
                               float q, uint32_t* texel);
// Fills n (colour word, depth word) pairs, each `step` words after the last.
using TextureEnvFn = void (*)(RenderContext* ctx, const SpanSetup* setup, uint32_t* pairs, int32_t step,
                              int32_t n);

// Walks the rows of the triangle the set-up describes.
using TextureSpanFn = void (*)(RenderContext* ctx, SpanSetup* setup);

// Antialiased filled triangles: every touched pixel of a row, its alpha
// scaled by the triangle's coverage of it.
void AntialiasedPolygonSpans(RenderContext* ctx, SpanSetup* setup);
void AntialiasedTexturedSpans(RenderContext* ctx, SpanSetup* setup);

extern const TexelSampleFn TexelSamplerProcs[24];
extern const TextureSpanFn TextureSpanProcs[16];
void PickTextureSpanProc(RenderContext* ctx, SpanSetup* setup);
// Scan-converts one triangle (vertices in any order) through the span
// procedure; the callers filled window position, drawn colour, fog factor and
// s/w, t/w, q/w.
void ScanConvertTriangle(RenderContext* ctx, VertexRecord* a, VertexRecord* b, VertexRecord* c);
extern const TextureEnvFn TextureEnvProcs[16];

void PickTexelSampler(RenderContext* ctx, const SpanSetup* setup, int32_t level, float s, float t, float q,
                      uint32_t* texel);
void PickTexelSamplerMin(RenderContext* ctx, const SpanSetup* setup, int32_t level, float s, float t, float q,
                         uint32_t* texel);
void PickTexelSamplerMag(RenderContext* ctx, const SpanSetup* setup, int32_t level, float s, float t, float q,
                         uint32_t* texel);
void PickTextureEnvProc(RenderContext* ctx, const SpanSetup* setup, uint32_t* pairs, int32_t step, int32_t n);

// The scale factor of the texture at the fragment from the set-up's s, t, q
// derivatives (0 without them).
float TextureScaleFactor(const RenderContext* ctx, const SpanSetup* setup, float s, float t, float q);

// The colour word of one fragment (drawn colour, fog factor, s/w t/w q/w of
// `vertex`) through the texture environment.
uint32_t ShadeTexturedFragment(RenderContext* ctx, const VertexRecord* vertex);

inline void SampleThroughSlot(RenderContext* ctx, const SpanSetup* setup, float s, float t, float q,
                              uint32_t* texel) {
  reinterpret_cast<TexelSampleFn>(ctx->texelSampler)(ctx, setup, 0, s, t, q, texel);
}

}  // namespace kmx::icd
