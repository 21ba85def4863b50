// The feedback and selection rows: every primitive that survived clipping
// becomes feedback records in window coordinates, or depths folded into the
// current selection hit. Nothing is written to the command buffer.
#include <GL/gl.h>

#include "core/routine_table.h"
#include "core/vertex_path.h"
#include "raster/packet.h"
#include "raster/raster_routines.h"
#include "state/render_mode.h"

namespace kmx::icd::raster {

namespace {

// GL window coordinates of a stored vertex: the bias and the half-pixel
// offset go, and y turns upward.
inline float FeedbackX(float windowX) { return windowX - 4095.5f; }
inline float FeedbackY(const RenderContext* ctx, float windowY) {
  return float(ctx->viewport.windowHeight) - (windowY - 4095.5f);
}
inline float FeedbackZ(const RenderContext* ctx, float windowZ) { return windowZ / float(ctx->depthMax); }

inline bool WritesColor(const RenderContext* ctx) { return ctx->feedbackType > GL_3D; }
inline bool WritesTexture(const RenderContext* ctx) { return ctx->feedbackType > GL_3D_COLOR; }

bool FeedbackWriteVertex(RenderContext* ctx, const VertexRecord* v) {
  return PutFeedbackVertex(ctx, FeedbackX(v->window[0]), FeedbackY(ctx, v->window[1]), FeedbackZ(ctx, v->window[2]),
                           WindowW(v), v->drawColor, v->drawTexCoord);
}

// The colour and texture hooks of a primitive's vertices, newest first in v.
// Under flat shading every vertex reports the newest one's colour.
// listOrder: the other vertices' colours in argument order (the clip-list
// routines) rather than from the last argument back.
template <int N>
void FeedbackHooks(RenderContext* ctx, VertexRecord* const* v, bool listOrder) {
  if (WritesColor(ctx)) {
    ColorHook(ctx, v[0]);
    for (int k = 1; k < N; ++k) {
      VertexRecord* other = v[listOrder ? k : N - k];
      if (Smooth(ctx))
        ColorHook(ctx, other);
      else
        other->drawColor = v[0]->drawColor;
    }
  }
  if (WritesTexture(ctx))
    for (int k = 0; k < N; ++k) TexCoordHook(ctx, v[k]);
}

// Token (and count), hooks, then the vertices in the order they were given.
template <int N>
void FeedbackRecord(RenderContext* ctx, VertexRecord* const* v, float token, bool counted) {
  PutFeedbackWord(ctx, token);
  if (counted) PutFeedbackWord(ctx, float(N));
  FeedbackHooks<N>(ctx, v, false);
  for (int k = N - 1; k >= 0; --k) FeedbackWriteVertex(ctx, v[k]);
}

inline float LineToken(const RenderContext* ctx) {
  return float((ctx->baseHeader & kHeaderContinuedStrip) ? GL_LINE_TOKEN : GL_LINE_RESET_TOKEN);
}

void FeedbackPoint(RenderContext* ctx, VertexRecord* v0, VertexRecord*, VertexRecord*, VertexRecord*) {
  VertexRecord* const v[1] = {v0};
  FeedbackRecord<1>(ctx, v, float(GL_POINT_TOKEN), false);
}

void FeedbackLine(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord*, VertexRecord*) {
  VertexRecord* const v[2] = {v0, v1};
  FeedbackRecord<2>(ctx, v, LineToken(ctx), false);
}

void FeedbackTriangle(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2, VertexRecord*) {
  VertexRecord* const v[3] = {v0, v1, v2};
  FeedbackRecord<3>(ctx, v, float(GL_POLYGON_TOKEN), true);
}

void FeedbackQuad(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2, VertexRecord* v3) {
  VertexRecord* const v[4] = {v0, v1, v2, v3};
  FeedbackRecord<4>(ctx, v, float(GL_POLYGON_TOKEN), true);
}

// ---- The clipper's list -------------------------------------------------------------

struct Arguments {
  VertexRecord* p[4];
};

inline float Mix(const ClipVertex* c, float a0, float a1, float a2, float a3) {
  return c->weight0 * a0 + c->weight1 * a1 + c->weight2 * a2 + c->weight3 * a3;
}

// Colour and texture coordinates of a clip vertex, mixed from the arguments
// with its weights.
struct MixedValues {
  float rgba[4];
  float strq[4];
};

MixedValues MixValues(const RenderContext* ctx, const ClipVertex* c, const Arguments& a) {
  MixedValues m{};
  if (WritesColor(ctx))
    for (int i = 0; i < 4; ++i)
      m.rgba[i] = Mix(c, a.p[0]->drawColor[i], a.p[1]->drawColor[i], a.p[2]->drawColor[i], a.p[3]->drawColor[i]);
  if (WritesTexture(ctx))
    for (int i = 0; i < 4; ++i)
      m.strq[i] = Mix(c, a.p[0]->drawTexCoord[i], a.p[1]->drawTexCoord[i], a.p[2]->drawTexCoord[i],
                      a.p[3]->drawTexCoord[i]);
  return m;
}

bool WriteClipVertex(RenderContext* ctx, const ClipVertex* c, const Arguments& a) {
  const MixedValues m = MixValues(ctx, c, a);
  return PutFeedbackVertex(ctx, FeedbackX(c->x), FeedbackY(ctx, c->y), FeedbackZ(ctx, c->z), c->w, m.rgba, m.strq);
}

// The clipper's list with its count held to the storage it lives in.
struct ClipList {
  ClipVertex* const* entries;
  int32_t count;
};

ClipList ListOf(const RenderContext* ctx) {
  if (!ctx->polygonList || ctx->polygonCount <= 0) return {nullptr, 0};
  return {ctx->polygonList, ctx->polygonCount < kClipListSlots ? ctx->polygonCount : kClipListSlots};
}

void FeedbackPolygon(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2, VertexRecord* v3) {
  const ClipList list = ListOf(ctx);
  const Arguments a{{v0, v1, v2, v3}};
  PutFeedbackWord(ctx, float(GL_POLYGON_TOKEN));
  PutFeedbackWord(ctx, float(list.count));
  FeedbackHooks<4>(ctx, a.p, true);
  for (int32_t i = 0; i < list.count; ++i)
    if (!WriteClipVertex(ctx, list.entries[i], a)) return;
}

void FeedbackPointList(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2, VertexRecord* v3) {
  const ClipList list = ListOf(ctx);
  const Arguments a{{v0, v1, v2, v3}};
  FeedbackHooks<4>(ctx, a.p, true);
  for (int32_t i = 0; i < list.count; ++i) {
    if (!list.entries[i]->edgeFlag) continue;
    if (!PutFeedbackWord(ctx, float(GL_POINT_TOKEN)) || !WriteClipVertex(ctx, list.entries[i], a)) return;
  }
}

// The list closes the polygon with its first entry repeated: count - 1 edges.
void FeedbackPolygonOutline(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2,
                            VertexRecord* v3) {
  const ClipList list = ListOf(ctx);
  const Arguments a{{v0, v1, v2, v3}};
  FeedbackHooks<4>(ctx, a.p, true);
  float token = LineToken(ctx);
  for (int32_t i = 0; i + 1 < list.count; ++i) {
    if (!list.entries[i]->edgeFlag) continue;
    if (!PutFeedbackWord(ctx, token)) return;
    token = float(GL_LINE_TOKEN);
    if (!WriteClipVertex(ctx, list.entries[i], a) || !WriteClipVertex(ctx, list.entries[i + 1], a)) return;
  }
}

// ---- Selection ----------------------------------------------------------------------

template <int N>
void SelectVertices(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2, VertexRecord* v3) {
  VertexRecord* const v[4] = {v0, v1, v2, v3};
  for (int k = N - 1; k >= 0; --k) WriteSelectHit(ctx, v[k]->window[2]);
}

// Every entry, whatever its edge flag: the outline's repeated first entry
// changes nothing.
void SelectPolygon(RenderContext* ctx, VertexRecord*, VertexRecord*, VertexRecord*, VertexRecord*) {
  const ClipList list = ListOf(ctx);
  for (int32_t i = 0; i < list.count; ++i) WriteSelectHit(ctx, list.entries[i]->z);
}

void SelectPolygonOutline(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2,
                          VertexRecord* v3) {
  SelectPolygon(ctx, v0, v1, v2, v3);
}

// The points drawn are those of the flagged entries: their depths make the
// hit, as the unclipped polygon's points do.
void SelectPointList(RenderContext* ctx, VertexRecord*, VertexRecord*, VertexRecord*, VertexRecord*) {
  const ClipList list = ListOf(ctx);
  for (int32_t i = 0; i < list.count; ++i)
    if (list.entries[i]->edgeFlag) WriteSelectHit(ctx, list.entries[i]->z);
}

// Fixed rows stand in pairs: the routine goes into both.
constexpr RoutineSlot Pair(int slot, const char* name, PrimitiveFn routine) { return {slot, {name, routine}}; }

const RoutineSlot kFeedbackSlots[] = {
    KMX_FIXED_ROW_SLOTS(kPointRoutines, kRowLineFeedback, FeedbackPoint),
    KMX_FIXED_ROW_SLOTS(kLineRoutines, kRowLineFeedback, FeedbackLine),
    KMX_FIXED_ROW_SLOTS(kTriangleRoutines, kRowTriangleFeedback, FeedbackTriangle),
    KMX_FIXED_ROW_SLOTS(kFanRoutines, kRowTriangleFeedback, FeedbackTriangle),
    KMX_FIXED_ROW_SLOTS(kQuadRoutines, kRowTriangleFeedback, FeedbackQuad),
    KMX_FIXED_ROW_SLOTS(kPolygonFillRoutines, kRowTriangleFeedback, FeedbackPolygon),
    KMX_FIXED_ROW_SLOTS(kOutlineRoutines, kRowLineFeedback, FeedbackPolygonOutline),
    KMX_FIXED_ROW_SLOTS(kPointListRoutines, kRowLineFeedback, FeedbackPointList),
    Pair(kPointRoutines + kRowLineSelect, "SelectPoint", &SelectVertices<1>),
    Pair(kPointRoutines + kRowLineSelect + 1, "SelectPoint", &SelectVertices<1>),
    Pair(kLineRoutines + kRowLineSelect, "SelectLine", &SelectVertices<2>),
    Pair(kLineRoutines + kRowLineSelect + 1, "SelectLine", &SelectVertices<2>),
    Pair(kTriangleRoutines + kRowTriangleSelect, "SelectTriangle", &SelectVertices<3>),
    Pair(kTriangleRoutines + kRowTriangleSelect + 1, "SelectTriangle", &SelectVertices<3>),
    Pair(kFanRoutines + kRowTriangleSelect, "SelectTriangle", &SelectVertices<3>),
    Pair(kFanRoutines + kRowTriangleSelect + 1, "SelectTriangle", &SelectVertices<3>),
    Pair(kQuadRoutines + kRowTriangleSelect, "SelectQuad", &SelectVertices<4>),
    Pair(kQuadRoutines + kRowTriangleSelect + 1, "SelectQuad", &SelectVertices<4>),
    KMX_FIXED_ROW_SLOTS(kPolygonFillRoutines, kRowTriangleSelect, SelectPolygon),
    KMX_FIXED_ROW_SLOTS(kOutlineRoutines, kRowLineSelect, SelectPolygonOutline),
    KMX_FIXED_ROW_SLOTS(kPointListRoutines, kRowLineSelect, SelectPointList),
};

}  // namespace

std::span<const RoutineSlot> FeedbackClassRoutineSlots() { return kFeedbackSlots; }

}  // namespace kmx::icd::raster
