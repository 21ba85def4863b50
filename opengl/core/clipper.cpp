// The software clipper: Sutherland-Hodgman passes against the user clip
// planes (object space) and the view volume (window space on the affine
// path, clip space on the projective path). Clip vertices carry weights over
// the input vertices instead of attributes; the clipped-primitive routines mix
// the attributes from them.
//
// The pool and lists are sized for convex input, where a pass adds at most
// one vertex. A self-crossing quad can add more, so every append and every new
// vertex is checked, and a primitive that would not fit is dropped.
#include <bit>

#include "core/vertex_path.h"

namespace kmx::icd {

namespace {

// Zero of either sign and every positive distance are inside.
inline bool Inside(float d) { return std::bit_cast<uint32_t>(d) <= 0x80000000u; }

bool Append(ClipOutput& out, ClipVertex* v) {
  if (out.count >= out.capacity) {
    out.overflow = true;
    return false;
  }
  out.list[out.count++] = v;
  return true;
}

// n := t*a + (1 - t)*b over position and weights.
void Mix(ClipVertex* n, float t, const ClipVertex* a, const ClipVertex* b) {
  const float u = 1.0f - t;
  n->x = t * a->x + u * b->x;
  n->y = t * a->y + u * b->y;
  n->z = t * a->z + u * b->z;
  n->w = t * a->w + u * b->w;
  n->weight0 = t * a->weight0 + u * b->weight0;
  n->weight1 = t * a->weight1 + u * b->weight1;
  n->weight2 = t * a->weight2 + u * b->weight2;
  n->weight3 = t * a->weight3 + u * b->weight3;
}

// The crossing of S->E with the plane; null when no spare record is left.
ClipVertex* Crossing(ClipVertex* s, ClipVertex* e, float dS, float dE, ClipOutput& out, ClipVertex* spare) {
  if (!spare) {
    out.overflow = true;
    return nullptr;
  }
  if (Inside(dE)) {  // entering: continues the cut edge
    Mix(spare, dE / (dE - dS), s, e);
    spare->edgeFlag = s->edgeFlag;
  } else {  // leaving: the new edge along the plane is a boundary
    Mix(spare, dS / (dS - dE), e, s);
    spare->edgeFlag = 1;
  }
  return spare;
}

// Distances of the view-volume planes in pass order.
struct ViewPlane {
  int bit;
  int axis;
  bool max;
};
constexpr ViewPlane kViewPlanes[6] = {{0, 0, false}, {3, 0, true}, {1, 1, false},
                                      {4, 1, true},  {2, 2, false}, {5, 2, true}};

float ViewDistance(const RenderContext* ctx, const ViewPlane& p, const ClipVertex* v, bool projective) {
  const float c = p.axis == 0 ? v->x : p.axis == 1 ? v->y : v->z;
  if (projective) return p.max ? v->w - c : v->w + c;
  return p.max ? ctx->clipBounds[3 + p.axis] - c : c - ctx->clipBounds[p.axis];
}

float UserDistance(const float* plane, const ClipVertex* v, bool projective) {
  return plane[0] * v->x + plane[1] * v->y + plane[2] * v->z + plane[3] * (projective ? v->w : 1.0f);
}

// N vertices in (newest first) -> clipped list out, drawing order.
template <int N, bool Projective>
void ClipPrimitive(RenderContext* ctx, VertexRecord* const (&v)[4]) {
  uint32_t orCodes = 0;
  for (int i = 0; i < N; ++i) orCodes |= v[i]->clipCodes;
  const bool userPlanes = (orCodes & kClipCodesUserPlanes) != 0;

  // List halves: 0-14 and 15-31 for triangles and lines, 0-15 and 16-31 for
  // quads. A list may not reach the last slot of the array, so that the
  // outline-closing entry always fits behind the result.
  const int split = N == 4 ? 16 : 15;
  const int bases[2] = {0, split};
  const int capacities[2] = {split, kClipListSlots - 1 - split};
  ClipVertex* pool = ctx->clipVertexPool;
  ClipVertex* const poolEnd = pool + kClipVertexPool;

  int half = 0;
  ClipOutput in{&ctx->clipLists[0], 0, capacities[0], false};
  for (int k = 0; k < N; ++k) {
    VertexRecord* src = v[N - 1 - k];
    ClipVertex* c = pool++;
    const float* p = userPlanes ? src->object : (Projective ? src->clip : src->window);
    c->x = p[0];
    c->y = p[1];
    c->z = p[2];
    c->w = Projective ? p[3] : 1.0f;
    float* const weights[4] = {&c->weight0, &c->weight1, &c->weight2, &c->weight3};
    for (float* w : weights) *w = 0.0f;
    *weights[N - 1 - k] = 1.0f;
    c->edgeFlag = N == 2 ? 1 : src->edgeFlag;
    Append(in, c);
  }

  auto pass = [&](auto distance) -> bool {
    half ^= 1;
    ClipOutput out{&ctx->clipLists[bases[half]], 0, capacities[half], false};
    if constexpr (N == 2) {
      ClipVertex *s = in.list[0], *e = in.list[1];
      if (ClipLineEdge(s, e, distance(s), distance(e), out, pool < poolEnd ? pool : nullptr)) ++pool;
      if (out.overflow || out.count < 2) return false;
    } else {
      ClipVertex* s = in.list[in.count - 1];
      float dS = distance(s);
      for (int k = 0; k < in.count; ++k) {
        ClipVertex* e = in.list[k];
        const float dE = distance(e);
        if (ClipPolygonEdge(s, e, dS, dE, out, pool < poolEnd ? pool : nullptr)) ++pool;
        if (out.overflow) return false;
        s = e;
        dS = dE;
      }
      if (out.count < 3) return false;
    }
    in = out;
    return true;
  };

  if (userPlanes) {
    for (int i = 0; i < 6; ++i) {
      if (!(orCodes & ClipCodeUserPlane(i))) continue;
      const float* plane = ctx->transform.objectClipPlanes[i];
      if (!pass([&](const ClipVertex* c) { return UserDistance(plane, c, Projective); })) return;
    }
    // Back to window (affine) or clip (projective) positions by the weights.
    for (int k = 0; k < in.count; ++k) {
      ClipVertex* c = in.list[k];
      const float wt[4] = {c->weight0, c->weight1, c->weight2, c->weight3};
      float pos[4] = {0, 0, 0, 0};
      for (int j = 0; j < N; ++j)
        for (int a = 0; a < (Projective ? 4 : 3); ++a)
          pos[a] += wt[j] * (Projective ? v[j]->clip[a] : v[j]->window[a]);
      c->x = pos[0];
      c->y = pos[1];
      c->z = pos[2];
      c->w = Projective ? pos[3] : 1.0f;
    }
  }
  for (const ViewPlane& p : kViewPlanes) {
    if (!(orCodes & (1u << p.bit))) continue;
    if (!pass([&](const ClipVertex* c) { return ViewDistance(ctx, p, c, Projective); })) return;
  }

  if constexpr (Projective) {
    for (int k = 0; k < in.count; ++k) {
      ClipVertex* c = in.list[k];
      const float inv = 1.0f / c->w;
      c->x = c->x * ctx->viewportScale[0] * inv + ctx->viewportOffset[0];
      c->y = c->y * ctx->viewportScale[1] * inv + ctx->viewportOffset[1];
      c->z = c->z * ctx->viewportScale[2] * inv + ctx->viewportOffset[2];
    }
  }
  ctx->polygonList = in.list;
  ctx->polygonCount = in.count;
}

}  // namespace

bool ClipPolygonEdge(ClipVertex* s, ClipVertex* e, float dS, float dE, ClipOutput& out, ClipVertex* spare) {
  const bool sIn = Inside(dS), eIn = Inside(dE);
  if (sIn && eIn) {
    Append(out, e);
    return false;
  }
  if (!sIn && !eIn) return false;
  ClipVertex* n = Crossing(s, e, dS, dE, out, spare);
  if (!n) return false;
  Append(out, n);
  if (eIn) Append(out, e);
  return true;
}

bool ClipLineEdge(ClipVertex* s, ClipVertex* e, float dS, float dE, ClipOutput& out, ClipVertex* spare) {
  const bool sIn = Inside(dS), eIn = Inside(dE);
  if (sIn && eIn) {
    Append(out, s);
    Append(out, e);
    return false;
  }
  if (!sIn && !eIn) return false;
  ClipVertex* n = Crossing(s, e, dS, dE, out, spare);
  if (!n) return false;
  Append(out, sIn ? s : n);
  Append(out, sIn ? n : e);
  return true;
}

void ClipTriangle(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2, VertexRecord*) {
  ClipPrimitive<3, false>(ctx, {v0, v1, v2, nullptr});
}
void ClipTriangleProjective(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2,
                            VertexRecord*) {
  ClipPrimitive<3, true>(ctx, {v0, v1, v2, nullptr});
}
void ClipQuad(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2, VertexRecord* v3) {
  ClipPrimitive<4, false>(ctx, {v0, v1, v2, v3});
}
void ClipQuadProjective(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2,
                        VertexRecord* v3) {
  ClipPrimitive<4, true>(ctx, {v0, v1, v2, v3});
}
void ClipLine(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord*, VertexRecord*) {
  ClipPrimitive<2, false>(ctx, {v0, v1, nullptr, nullptr});
}
void ClipLineProjective(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord*, VertexRecord*) {
  ClipPrimitive<2, true>(ctx, {v0, v1, nullptr, nullptr});
}

}  // namespace kmx::icd
