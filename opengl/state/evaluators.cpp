// Evaluator maps and grids: defaults and release.
#include "core/render_context.h"
#include "core/services.h"

namespace kmx::icd {

namespace {

struct EvaluatorDefault {
  int32_t index;
  int32_t k;
  float point[4];
};

// Shared, read-only default control points; one per target index, both dimensions.
const EvaluatorDefault EvaluatorDefaults[9] = {
    {0, 4, {1.0f, 1.0f, 1.0f, 1.0f}}, {1, 1, {1.0f, 0, 0, 0}}, {2, 3, {0, 0, 1.0f, 0}},
    {3, 1, {0, 0, 0, 0}},             {4, 2, {0, 0, 0, 0}},    {5, 3, {0, 0, 0, 0}},
    {6, 4, {0, 0, 0, 1.0f}},          {7, 3, {0, 0, 0, 0}},    {8, 4, {0, 0, 0, 1.0f}}};

float* DefaultPoint(int i) { return const_cast<float*>(EvaluatorDefaults[i].point); }

}  // namespace

void InitEvaluatorState(RenderContext* ctx) {
  for (int i = 0; i < 9; ++i) {
    ctx->map1[i] = {EvaluatorDefaults[i].k, 1, 0.0f, 1.0f, DefaultPoint(i)};
    ctx->map2[i] = {EvaluatorDefaults[i].k, 1, 1, 0.0f, 1.0f, 0.0f, 1.0f, DefaultPoint(i)};
  }
  ctx->eval.grid1 = {0.0f, 1.0f, 1};
  ctx->eval.grid2 = {0.0f, 1.0f, 1, 0.0f, 1.0f, 1};
}

void FreeEvaluatorMaps(RenderContext* ctx) {
  for (int i = 0; i < 9; ++i) {
    if (ctx->map1[i].points && ctx->map1[i].points != DefaultPoint(i)) ContextFree(ctx, ctx->map1[i].points);
    ctx->map1[i].points = DefaultPoint(i);
    if (ctx->map2[i].points && ctx->map2[i].points != DefaultPoint(i)) ContextFree(ctx, ctx->map2[i].points);
    ctx->map2[i].points = DefaultPoint(i);
  }
}

}  // namespace kmx::icd
