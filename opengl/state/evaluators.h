// Evaluation of the evaluator maps at a parameter, for the evaluation
// procedures and their tests.
#pragma once

#include "core/render_context.h"

namespace kmx::icd {

// The Bernstein basis of order n at t into b, and into d its derivative
// divided by n - 1.
void ComputeBernsteinBasis(int n, float* b, float t, float* d);

// Each writes the map's k components at the parameter into out; nothing
// when the map's domain is empty. The bases come from the context's cache.
void EvalMap1(RenderContext* ctx, const Map1Descriptor& m, float u, float* out);
void EvalMap2(RenderContext* ctx, const Map2Descriptor& m, float u, float v, float* out);
// Also the partial derivatives along u and v.
void EvalMap2Derivatives(RenderContext* ctx, const Map2Descriptor& m, float u, float v, float* out, float* du,
                         float* dv);

}  // namespace kmx::icd
