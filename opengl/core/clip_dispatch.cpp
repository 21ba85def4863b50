// Vertex stages: finish the newest vertex of a primitive, decide its facing,
// and send it to the rasterizer, nowhere, or through the clipper. One
// instance per primitive class (faces, unfilled, projective bits), so that
// no stage tests what its class already fixes.
#include <GL/gl.h>

#include <array>
#include <utility>

#include "core/command_buffer.h"
#include "core/routine_table.h"
#include "core/state_flags.h"
#include "core/vertex_path.h"

namespace kmx::icd {

namespace {

void WindowFromClip(const RenderContext* ctx, VertexRecord* v) {
  const float inv = 1.0f / v->clip[3];
  for (int a = 0; a < 3; ++a) v->window[a] = v->clip[a] * ctx->viewportScale[a] * inv + ctx->viewportOffset[a];
  v->flags |= kVertexWindowValid;
}

template <bool Projective>
void FinishNewest(const RenderContext* ctx, VertexRecord* v) {
  if constexpr (Projective)
    ProjectiveClipCodes(ctx, v);
  else
    AffineClipCodes(ctx, v);
}

// Signed area of (V0, V1, V2) in window coordinates as stored (y down).
inline float Area(const VertexRecord* a, const VertexRecord* b, const VertexRecord* c) {
  return (a->window[0] - c->window[0]) * (b->window[1] - c->window[1]) -
         (a->window[1] - c->window[1]) * (b->window[0] - c->window[0]);
}

template <int N>
uint32_t FaceOf(const RenderContext* ctx, VertexRecord* const* v) {
  float area;
  if constexpr (N == 4) {
    area = Area(v[0], v[2], v[3]);
    if (!(area != 0.0f && area == area)) area = Area(v[0], v[1], v[2]);
  } else {
    area = Area(v[0], v[1], v[2]);
  }
  // A zero area is a back face.
  return area * ctx->faceSign > 0.0f ? GL_FRONT : GL_BACK;
}

// Facing of a clipped polygon, from the first fan triangle of non-zero area.
uint32_t ClippedFace(const RenderContext* ctx) {
  ClipVertex* const* q = ctx->polygonList;
  for (int k = 1; k + 1 < ctx->polygonCount; ++k) {
    const float area = (q[k]->y - q[0]->y) * (q[k + 1]->x - q[0]->x) - (q[k]->x - q[0]->x) * (q[k + 1]->y - q[0]->y);
    if (area != 0.0f) return area * ctx->faceSign > 0.0f ? GL_FRONT : GL_BACK;
  }
  return GL_BACK;
}

uint32_t ModeOfFace(const RenderContext* ctx, uint32_t face) {
  return face == GL_FRONT ? ctx->polygon.frontMode : ctx->polygon.backMode;
}

// Polygon stipple applies to filled faces only: on a change of face the
// raster-mode bit follows the new face's mode.
void StippleSwitch(RenderContext* ctx, uint32_t mode) {
  CloseOpenPacket(ctx);
  uint32_t& raster = RasterMode(ctx);
  const bool want = mode == GL_FILL;
  if (want == ((raster & kRasterPolygonStipple) != 0)) return;
  uint32_t* w = ReserveCommandRoom(ctx, 8);
  raster = want ? raster | kRasterPolygonStipple : raster & ~kRasterPolygonStipple;
  w[0] = kLoadRasterMode;
  w[1] = raster;
  ctx->commandWritePointer = w + 2;
}

// Step 4 on a decided face: stores it, culls, and restarts the packet on a
// change of face. Returns false for a culled primitive.
template <int C>
bool ApplyFace(RenderContext* ctx, PrimitiveRoutineBlock* b, uint32_t face, uint32_t& mode) {
  ctx->currentFace = face;
  if constexpr ((C & kClassUnfilled) != 0) mode = ModeOfFace(ctx, face);
  if (ctx->enable.cullFace) {
    if (ctx->polygon.cullFaceMode == face) {
      b->routineInUse = b->firstRoutine;
      return false;
    }
    return true;
  }
  if (face != ctx->previousFace) {
    // The vertices shared with the open packet carry the other face's colours.
    b->routineInUse = b->firstRoutine;
    ctx->previousFace = face;
    if constexpr ((C & kClassUnfilled) != 0)
      if (ctx->stateFlags & kFlagPolygonStipple) StippleSwitch(ctx, mode);
  }
  return true;
}

// Stands in for the colour hook while a flat polygon is drawn as lines or
// points: every edge and point keeps the provoking vertex's colour instead
// of taking its own vertex's.
void KeepDrawColor(RenderContext*, VertexRecord*) {}

template <int N, int C>
void DrawInside(RenderContext* ctx, PrimitiveRoutineBlock* b, VertexRecord* const* v, uint32_t mode) {
  if (mode == GL_FILL) {
    b->routineInUse(ctx, v[0], v[1], v[2], v[3]);
    b->routineInUse = b->continuationRoutine;
    return;
  }
  if (mode != GL_POINT && mode != GL_LINE) return;
  // Drawing order is oldest first.
  VertexRecord* d[N];
  for (int k = 0; k < N; ++k) d[k] = v[N - 1 - k];
  const VertexFn colorProc = ctx->vertexColorProc;
  if (ctx->lighting.shadeModel != GL_SMOOTH) {
    colorProc(ctx, v[0]);
    for (int k = 1; k < N; ++k) v[k]->drawColor = v[0]->drawColor;
    ctx->vertexColorProc = &KeepDrawColor;
  }
  if (mode == GL_POINT) {
    PrimitiveRoutineBlock* points = &ctx->routineBlocks[kBlockPoints];
    for (VertexRecord* p : d)
      if (p->edgeFlag) points->routineInUse(ctx, p, nullptr, nullptr, nullptr);
  } else {
    PrimitiveRoutineBlock* lines = &ctx->routineBlocks[kBlockLineStrip];
    for (int k = 0; k < N; ++k) {
      VertexRecord *start = d[k], *end = d[(k + 1) % N];
      if (!start->edgeFlag) {
        lines->routineInUse = lines->firstRoutine;
        continue;
      }
      (k == 0 ? lines->firstRoutine : lines->routineInUse)(ctx, end, start, nullptr, nullptr);
      lines->routineInUse = lines->continuationRoutine;
    }
  }
  ctx->vertexColorProc = colorProc;
  if constexpr ((C & kClassFaces) != 0) b->routineInUse = b->firstRoutine;
}

template <int N>
void DrawClipped(RenderContext* ctx, PrimitiveRoutineBlock* b, VertexRecord* const* v, uint32_t mode) {
  VertexRecord* last = N == 4 ? v[3] : v[2];  // triangles repeat V2 with weight 0
  switch (mode) {
    case GL_FILL:
      b->clippedRoutine(ctx, v[0], v[1], v[2], last);
      break;
    case GL_POINT:
      ctx->routineBlocks[kBlockPoints].clippedRoutine(ctx, v[0], v[1], v[2], last);
      break;
    case GL_LINE:
      // Close the outline; the clipper keeps a slot free behind its result.
      ctx->polygonList[ctx->polygonCount] = ctx->polygonList[0];
      ++ctx->polygonCount;
      ctx->routineBlocks[kBlockLineStrip].clippedRoutine(ctx, v[0], v[1], v[2], last);
      break;
    default:
      break;
  }
}

// What follows the clip codes of a primitive (their intersection given);
// apart, so that the common rejection in DispatchPolygon costs no frame.
template <int N, int C>
[[gnu::noinline]] void DispatchCoded(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2,
                                     VertexRecord* v3, uint32_t andCodes) {
  constexpr bool kFaces = (C & kClassFaces) != 0;
  constexpr bool kUnfilled = (C & kClassUnfilled) != 0;
  constexpr bool kProjective = (C & kClassProjective) != 0;
  VertexRecord* const v[4] = {v0, v1, v2, v3};
  PrimitiveRoutineBlock* b = ctx->currentBlock;
  uint32_t orCodes = 0;
  for (int i = 0; i < N; ++i) orCodes |= v[i]->clipCodes;
  uint32_t mode = kUnfilled ? ctx->polygon.frontMode : GL_FILL;
  // Affine: facing and culling before the clip decision.
  if constexpr (kFaces && !kProjective)
    if (!ApplyFace<C>(ctx, b, FaceOf<N>(ctx, v), mode)) return;

  if (orCodes == 0) {
    if constexpr (kProjective) {
      for (int i = 1; i < N; ++i)
        if (!(v[i]->flags & kVertexWindowValid)) WindowFromClip(ctx, v[i]);
      WindowFromClip(ctx, v0);
      if constexpr (kFaces)
        if (!ApplyFace<C>(ctx, b, FaceOf<N>(ctx, v), mode)) return;
    }
    DrawInside<N, C>(ctx, b, v, mode);
    return;
  }
  if (andCodes != 0) return;  // all outside one plane: no block word changes

  // Unfilled classes without faces draw through the other blocks only.
  if constexpr (!(kUnfilled && !kFaces)) b->routineInUse = b->firstRoutine;
  ctx->polygonCount = 0;
  b->clipper(ctx, v0, v1, v2, v3);
  if (ctx->polygonCount) {
    if constexpr (kProjective && kFaces) {
      const uint32_t face = ClippedFace(ctx);
      ctx->currentFace = face;
      if (ctx->enable.cullFace && ctx->polygon.cullFaceMode == face) {
        ctx->polygonCount = 0;
        return;
      }
      ctx->previousFace = face;
      if constexpr (kUnfilled) mode = ModeOfFace(ctx, face);
    }
    DrawClipped<N>(ctx, b, v, mode);
  }
  ctx->polygonCount = 0;
}

template <int N, int C>
inline void DispatchPolygon(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2,
                            VertexRecord* v3) {
  constexpr bool kProjective = (C & kClassProjective) != 0;
  FinishNewest<kProjective>(ctx, v0);
  uint32_t andCodes = v0->clipCodes & v1->clipCodes & v2->clipCodes;
  if constexpr (N == 4) andCodes &= v3->clipCodes;
  // Wholly outside one plane: nothing to do, unless an affine class decides
  // its facing first (which changes the block's routines).
  if constexpr (kProjective || (C & kClassFaces) == 0)
    if (andCodes != 0) return;
  DispatchCoded<N, C>(ctx, v0, v1, v2, v3, andCodes);
}

template <int C>
void ClipDispatchTriangle(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2, VertexRecord*) {
  DispatchPolygon<3, C>(ctx, v0, v1, v2, nullptr);
}

template <int C>
void ClipDispatchQuad(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2, VertexRecord* v3) {
  DispatchPolygon<4, C>(ctx, v0, v1, v2, v3);
}

template <bool Projective>
void ClipDispatchLine(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord*, VertexRecord*) {
  PrimitiveRoutineBlock* b = ctx->currentBlock;
  FinishNewest<Projective>(ctx, v0);
  const uint32_t orCodes = v0->clipCodes | v1->clipCodes;
  if (orCodes == 0) {
    if constexpr (Projective) {
      if (!(v1->flags & kVertexWindowValid)) WindowFromClip(ctx, v1);
      WindowFromClip(ctx, v0);
    }
    b->routineInUse(ctx, v0, v1, nullptr, nullptr);
    b->routineInUse = b->continuationRoutine;
    return;
  }
  if (v0->clipCodes & v1->clipCodes) return;
  b->routineInUse = b->firstRoutine;
  ctx->polygonCount = 0;
  b->clipper(ctx, v0, v1, nullptr, nullptr);
  if (ctx->polygonCount) b->clippedRoutine(ctx, v0, v1, v1, v1);
  ctx->polygonCount = 0;
}

// Points are drawn or not: no clipper, no clip codes, no block word changes.
template <bool Projective>
void ClipDispatchPoint(RenderContext* ctx, VertexRecord* v0, VertexRecord*, VertexRecord*, VertexRecord*) {
  const float x = v0->object[0], y = v0->object[1], z = v0->object[2], w = v0->object[3];
  const uint32_t mask = ctx->enable.clipPlaneMask;
  for (int i = 0; i < 6; ++i) {
    if (!(mask & (1u << i))) continue;
    const float* p = ctx->transform.objectClipPlanes[i];
    if (!(p[0] * x + p[1] * y + p[2] * z + p[3] * (Projective ? w : 1.0f) >= 0.0f)) return;
  }
  if constexpr (Projective) {
    const float* m = ctx->objectToClip;
    for (int r = 0; r < 4; ++r) v0->clip[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r] * w;
    const float cw = v0->clip[3];
    for (int a = 0; a < 3; ++a)
      if (!(-cw <= v0->clip[a] && v0->clip[a] <= cw)) return;
    WindowFromClip(ctx, v0);
  } else {
    const float* m = ctx->objectToWindow;
    for (int r = 0; r < 3; ++r) v0->window[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
    const float* bounds = ctx->clipBounds;
    for (int a = 0; a < 3; ++a)
      if (!(bounds[a] <= v0->window[a] && v0->window[a] <= bounds[3 + a])) return;
  }
  ctx->currentBlock->routineInUse(ctx, v0, nullptr, nullptr, nullptr);
}

template <int... C>
constexpr std::array<NamedStage, 32> BuildSlots(std::integer_sequence<int, C...>) {
  constexpr const char* kTriangleNames[8] = {
      "ClipDispatchTriangle<0>", "ClipDispatchTriangle<1>", "ClipDispatchTriangle<2>", "ClipDispatchTriangle<3>",
      "ClipDispatchTriangle<4>", "ClipDispatchTriangle<5>", "ClipDispatchTriangle<6>", "ClipDispatchTriangle<7>"};
  constexpr const char* kQuadNames[8] = {"ClipDispatchQuad<0>", "ClipDispatchQuad<1>", "ClipDispatchQuad<2>",
                                         "ClipDispatchQuad<3>", "ClipDispatchQuad<4>", "ClipDispatchQuad<5>",
                                         "ClipDispatchQuad<6>", "ClipDispatchQuad<7>"};
  return {{
      {kPointStageRoutines + C, C < 4 ? "ClipDispatchPoint" : "ClipDispatchPointProjective",
       C < 4 ? &ClipDispatchPoint<false> : &ClipDispatchPoint<true>}...,
      {kLineStageRoutines + C, C < 4 ? "ClipDispatchLine" : "ClipDispatchLineProjective",
       C < 4 ? &ClipDispatchLine<false> : &ClipDispatchLine<true>}...,
      {kTriangleStageRoutines + C, kTriangleNames[C], &ClipDispatchTriangle<C>}...,
      {kQuadStageRoutines + C, kQuadNames[C], &ClipDispatchQuad<C>}...,
  }};
}

constexpr std::array<NamedStage, 32> kStageSlots = BuildSlots(std::make_integer_sequence<int, 8>());

}  // namespace

std::span<const NamedStage> ClipDispatchSlots() { return kStageSlots; }

}  // namespace kmx::icd
