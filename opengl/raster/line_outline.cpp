// Outlines of clipped polygons and the visible part of clipped segments: the
// clipper's list is walked in order, every run of flagged entries becomes one
// Vec polyline of those entries and the entry after the run, and unflagged
// edges are skipped. Colours and texture coordinates of the entries are mixed
// from the four arguments with the clipper's weights.
#include "raster/line.h"

namespace kmx::icd::raster {

namespace {

struct Arguments {
  VertexRecord* p[4];
};

inline float Mix(const ClipVertex* c, float a0, float a1, float a2, float a3) {
  return c->weight0 * a0 + c->weight1 * a1 + c->weight2 * a2 + c->weight3 * a3;
}

// s, t and q of an entry (the r coordinate is not used).
inline void MixTexCoord(const ClipVertex* c, const Arguments& a, float* stq) {
  const float *t0 = a.p[0]->drawTexCoord, *t1 = a.p[1]->drawTexCoord, *t2 = a.p[2]->drawTexCoord,
              *t3 = a.p[3]->drawTexCoord;
  stq[0] = Mix(c, t0[0], t1[0], t2[0], t3[0]);
  stq[1] = Mix(c, t0[1], t1[1], t2[1], t3[1]);
  stq[2] = Mix(c, t0[3], t1[3], t2[3], t3[3]);
}

template <class F>
uint32_t* PutEntry(RenderContext* ctx, uint32_t* w, const ClipVertex* c, const Arguments& a) {
  float rgba[4] = {};
  float stq[3] = {};
  if constexpr (F::kColor) {
    const float *c0 = a.p[0]->drawColor, *c1 = a.p[1]->drawColor, *c2 = a.p[2]->drawColor, *c3 = a.p[3]->drawColor;
    for (int i = 0; i < (F::kAlpha ? 4 : 3); ++i) rgba[i] = Mix(c, c0[i], c1[i], c2[i], c3[i]);
  }
  if constexpr (F::kTexture) {
    float raw[3];
    MixTexCoord(c, a, raw);
    ScaleTexCoord(ctx, raw[0], raw[1], raw[2], TextureFactor(ctx->textureScale, c->w), stq);
  }
  return PutWords<F>(w, c->x, LoweredY(c->y), c->z, stq, rgba);
}

// Extent and stipple tracking of a drawn edge (primitiveFlags bits 3 and 4).
inline void TrackEdge(RenderContext* ctx, uint32_t mode, const ClipVertex* a, const ClipVertex* b) {
  if (mode & kTrackAntialiased) GrowMinor(ctx, At(a), At(b), 1.0f);
  if (mode & kTrackStipple) {
    const bool xMajor = XMajor(At(a), At(b));
    const float ma = xMajor ? a->x : a->y, mb = xMajor ? b->x : b->y;
    const float adv = mode & kTrackAntialiased ? AntialiasedAdvance(ma, mb) : AliasedAdvance(ma, mb);
    SetStipplePosition(ctx, StipplePosition(ctx) + adv);
  }
}

// The textured rows with colour send one strip per run whatever bit 1 of
// the base header says, and reserve room by their own per-entry sizes.
template <class F>
constexpr bool kTexturedShaded = F::kTexture && F::kColor;
template <class F>
constexpr uint32_t kEntryRoom = kTexturedShaded<F> ? (F::kAlpha ? 48 : 40) : kVertexBytes<F> + 4;
static_assert(kEntryRoom<LineTexturedShaded> == 40 && kEntryRoom<LineTexturedShadedAlt> == 48 &&
              kEntryRoom<LineDepth> == 16);

template <class F>
void DrawPolygonOutline(RenderContext* ctx, VertexRecord* p0, VertexRecord* p1, VertexRecord* p2, VertexRecord* p3) {
  ClipVertex** list = ctx->polygonList;
  const int32_t n = ctx->polygonCount;
  if (n < 2 || !list) return;
  float wmin;
  if (!ScanClipList(ctx, list, n, &wmin)) return;
  const Arguments a{{p0, p1, p2, p3}};
  if constexpr (F::kColor) {
    FirstColorHooks<F>(ctx, p0, p1, p2, p3);
    // Textured rows leave fog to the texture unit.
    if (!F::kTexture && FogOn(ctx)) {
      // A triangle passes its third vertex twice and a segment its start
      // three times; fogging one again would fog its fogged colour.
      for (int i = 0; i < 4; ++i) {
        bool seen = false;
        for (int j = 0; j < i; ++j) seen |= a.p[j] == a.p[i];
        if (!seen) FogHook(ctx, a.p[i]);
      }
    }
  }
  if constexpr (F::kTexture) ctx->textureScale = kTextureScaleBase * wmin;

  const uint32_t h =
      (kTexturedShaded<F> ? ctx->baseHeader & ~kHeaderSegmentPairs : ctx->baseHeader) | kVecHeaderBits<F>;
  uint32_t*& w = ctx->commandWritePointer;
  if (ctx->openPacketHeader) {
    *w++ = ctx->openPacketEnd;
    ctx->openPacketHeader = 0;
  }
  // Room for every entry's worst case, so the walk never checks again.
  ReserveCommandRoom(ctx, uint32_t(n) * kEntryRoom<F>);
  if constexpr (F::kTexture) {
    for (VertexRecord* p : a.p) TexCoordHook(ctx, p);
    float raw[3];
    MixTexCoord(list[0], a, raw);
    SetTextureOffsets(ctx, raw[0], raw[1]);
  }

  const uint32_t mode = ctx->primitiveFlags & (kTrackStipple | kTrackAntialiased);
  const ClipVertex* prev = nullptr;
  for (int32_t k = 0; k < n; ++k) {
    const ClipVertex* cur = list[k];
    if (mode == 0 && prev) GrowHeaderBox(ctx, At(prev), At(cur));
    const bool open = ctx->openPacketHeader != 0;
    if (cur->edgeFlag && !open) {
      *w++ = h;
      ctx->openPacketHeader = h;
      ctx->openPacketEnd = kVecCloser;
      if (mode && !(h & kHeaderStippleContinues)) SetStipplePosition(ctx, 0.0f);
      w = PutEntry<F>(ctx, w, cur, a);
    } else if (cur->edgeFlag) {
      if (mode) {
        TrackEdge(ctx, mode, prev, cur);
        GrowHeaderBox(ctx, At(prev), At(cur));
      }
      w = PutEntry<F>(ctx, w, cur, a);
    } else if (open) {
      if (mode) GrowHeaderBox(ctx, At(prev), At(cur));
      w = PutEntry<F>(ctx, w, cur, a);
      *w++ = kVecCloser;
      ctx->openPacketHeader = 0;
      if (mode) TrackEdge(ctx, mode, prev, cur);
    }
    prev = cur;
  }
}

}  // namespace

constinit const NamedRoutine kDrawPolygonOutline[kLineRows] = {
    {"DrawPolygonOutlineFlat", &DrawPolygonOutline<LineFlat>},
    {"DrawPolygonOutlineShaded", &DrawPolygonOutline<LineShaded>},
    {"DrawPolygonOutlineShadedAlt", &DrawPolygonOutline<LineShadedAlt>},
    {"DrawPolygonOutlineDepth", &DrawPolygonOutline<LineDepth>},
    {"DrawPolygonOutlineDepthShaded", &DrawPolygonOutline<LineDepthShaded>},
    {"DrawPolygonOutlineDepthShadedAlt", &DrawPolygonOutline<LineDepthShadedAlt>},
    {"DrawPolygonOutlineTextured", &DrawPolygonOutline<LineTextured>},
    {"DrawPolygonOutlineTexRgb", &DrawPolygonOutline<LineTexturedShaded>},
    {"DrawPolygonOutlineTexRgba", &DrawPolygonOutline<LineTexturedShadedAlt>},
};

}  // namespace kmx::icd::raster
