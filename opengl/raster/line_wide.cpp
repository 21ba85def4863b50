// Wide lines, and every line of a one-eye draw buffer: a segment is sent as
// parallel two-vertex lines of one Vec packet, displaced along the minor axis.
// How many lines of which footprint, the first offset and the box margin come
// from the wide-line fields the validation computes; the routine decides only
// the major axis. A later segment of a strip is drawn like a first one.
#include "raster/line.h"

namespace kmx::icd::raster {

namespace {

constexpr uint32_t kBatchLines = 500;
constexpr uint32_t kStippleReloadBytes = 16;  // closer, load, register, header

template <class F>
struct WideLine {
  static constexpr uint32_t kLineBytes = 2 * kVertexBytes<F>;

  RenderContext* ctx;
  const VertexRecord* s;
  const VertexRecord* e;
  uint32_t header;
  bool stipple;
  float sx, sy, ex, ey;
  float* minorS;
  float* minorE;
  float step = 1.0f;

  uint32_t*& W() { return ctx->commandWritePointer; }

  // Ends the run, hands the half over and starts the run again.
  void Reserve(uint32_t bytes) {
    if (!RoomShort(ctx, bytes)) return;
    *W()++ = ctx->openPacketEnd;
    ctx->flushProc(ctx);
    *W()++ = header;
  }

  void SetFootprint(bool twoRow) {
    uint32_t& reg = SmoothLineRegister(ctx);
    reg = twoRow ? reg | kSmoothLineTwoRow : reg & ~kSmoothLineTwoRow;
    *W()++ = kLoadSmoothLineRegister;
    *W()++ = reg;
    *W()++ = header;
  }

  void PutLine() {
    uint32_t*& w = W();
    if (stipple) {
      // Every parallel line starts the pattern at the same place.
      *w++ = kVecCloser;
      *w++ = kLoadStippleRegister;
      *w++ = StippleRegister(ctx);
      *w++ = header;
    }
    const float *sc = nullptr, *ec = nullptr;
    if constexpr (F::kColor) {
      sc = s->drawColor;
      ec = e->drawColor;
    }
    w = PutWords<F>(w, sx, sy, s->window[2], s->scaledTexCoord, sc);
    w = PutWords<F>(w, ex, ey, e->window[2], e->scaledTexCoord, ec);
    *minorS += step;
    *minorE += step;
  }

  void PutBatches(uint32_t count) {
    while (count) {
      const uint32_t n = count < kBatchLines ? count : kBatchLines;
      Reserve(n * (kLineBytes + kStippleReloadBytes));
      for (uint32_t i = 0; i < n; ++i) PutLine();
      count -= n;
    }
  }
};

inline uint32_t Count(int32_t n) { return n > 0 ? uint32_t(n) : 0; }

// The parallel lines of one segment from s to e, whose colour, texture
// words and stipple register the caller has prepared.
template <class F>
void DrawWideSegment(RenderContext* ctx, const VertexRecord* s, const VertexRecord* e) {
  const float dx = e->window[0] - s->window[0], dy = e->window[1] - s->window[1];
  const bool xMajor = std::fabs(dy) <= std::fabs(dx);
  const int32_t* counts = xMajor ? ctx->eyeLineSteps : ctx->lineSteps;
  const float offset = float(uint32_t(xMajor ? ctx->eyeHalfLow : ctx->lineHalfLow));
  const float margin = xMajor ? ctx->eyeHalf : ctx->lineHalf;

  WideLine<F> l{ctx, s, e, 0, false, s->window[0], s->window[1], e->window[0], e->window[1], nullptr, nullptr};
  l.minorS = xMajor ? &l.sy : &l.sx;
  l.minorE = xMajor ? &l.ey : &l.ex;
  *l.minorS -= offset;
  *l.minorE -= offset;
  l.header = ctx->baseHeader | kVecHeaderBits<F> | kHeaderSegmentPairs | (xMajor ? ctx->eyeSplit : 0u);
  l.stipple = (ctx->primitiveFlags & kTrackStipple) != 0;

  uint32_t*& w = ctx->commandWritePointer;
  if (ctx->openPacketHeader != l.header) {
    if (ctx->openPacketHeader) *w++ = ctx->openPacketEnd;
    if constexpr (!F::kTexture) ReserveCommandRoom(ctx, 4);
    ctx->openPacketHeader = l.header;
    ctx->openPacketEnd = kVecCloser;
    *w++ = l.header;
  }
  {
    const float ms = xMajor ? s->window[1] : s->window[0], me = xMajor ? e->window[1] : e->window[0];
    float* box = ctx->drawnBox + (xMajor ? 2 : 0);
    const float lo = (ms < me ? ms : me) - margin, hi = (ms > me ? ms : me) + margin;
    if (lo < box[0]) box[0] = lo;
    if (hi > box[1]) box[1] = hi;
  }

  if constexpr (!F::kTexture) {
    if (const uint32_t n = Count(counts[0])) {
      if (SmoothLineRegister(ctx) & kSmoothLineTwoRow) {
        if (RoomShort(ctx, 16)) {
          *w++ = ctx->openPacketEnd;
          ctx->flushProc(ctx);
        } else {
          *w++ = kVecCloser;
        }
        l.SetFootprint(false);
      }
      l.step = 3.0f;
      l.PutBatches(n);
    }
    if (const uint32_t n = Count(counts[1])) {
      // The validation makes at most two; room for more keeps the stream whole.
      l.Reserve(16 + (n > 2 ? n : 2) * (kStippleReloadBytes + WideLine<F>::kLineBytes) + 12);
      if (!(SmoothLineRegister(ctx) & kSmoothLineTwoRow)) {
        *w++ = kVecCloser;
        l.SetFootprint(true);
      }
      *l.minorS -= 0.5f;
      *l.minorE -= 0.5f;
      l.step = 2.0f;
      for (uint32_t i = 0; i < n; ++i) l.PutLine();
    }
  }
  l.PutBatches(Count(counts[2]));
}

template <class F>
void DrawWideLine(RenderContext* ctx, VertexRecord* e, VertexRecord* s, VertexRecord*, VertexRecord*) {
  if (NonFiniteXY(e) || NonFiniteXY(s)) return DropPrimitive(ctx);
  const bool stipple = (ctx->primitiveFlags & kTrackStipple) != 0;
  if (stipple) RefreshStippleRegister(ctx);
  FirstColorHooks<F>(ctx, e, s);
  if constexpr (F::kColor && !F::kTexture) {
    if (FogOn(ctx)) {
      FogHook(ctx, e);
      FogHook(ctx, s);
    }
  }
  if constexpr (F::kTexture) {
    TexCoordHook(ctx, e);
    TexCoordHook(ctx, s);
    PrepareTexture(ctx, s, e);
  }
  if (stipple) AdvanceStipple(ctx, At(s), At(e), false);
  DrawWideSegment<F>(ctx, s, e);
}

// ---- Wide outlines of clipped polygons ------------------------------------------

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

// A list entry as the segment writer reads a vertex: window coordinates,
// the mixed colour and the scaled texture words.
struct EntryVertex {
  VertexRecord v;
  float rgba[4];
};

template <class F>
void LoadEntry(const RenderContext* ctx, EntryVertex* out, const ClipVertex* c, const Arguments& a) {
  out->v.window[0] = c->x;
  out->v.window[1] = c->y;
  out->v.window[2] = c->z;
  if constexpr (F::kColor) {
    const float *c0 = a.p[0]->drawColor, *c1 = a.p[1]->drawColor, *c2 = a.p[2]->drawColor, *c3 = a.p[3]->drawColor;
    for (int i = 0; i < 4; ++i) out->rgba[i] = Mix(c, c0[i], c1[i], c2[i], c3[i]);
    out->v.drawColor = out->rgba;
  }
  if constexpr (F::kTexture) {
    float raw[3];
    MixTexCoord(c, a, raw);
    ScaleTexCoord(ctx, raw[0], raw[1], raw[2], TextureFactor(ctx->textureScale, c->w), out->v.scaledTexCoord);
  }
}

// Every flagged edge of the closed list (its first entry repeated at the end)
// as a wide segment from its start a to its end b, written a first so that
// the stipple runs along the edge; the pattern continues from edge to edge.
template <class F>
void DrawWidePolygonOutline(RenderContext* ctx, VertexRecord* p0, VertexRecord* p1, VertexRecord* p2,
                            VertexRecord* p3) {
  ClipVertex** list = ctx->polygonList;
  const int32_t n = ctx->polygonCount;
  if (n < 2 || !list) return;
  float wmin;
  if (!ScanClipList(ctx, list, n, &wmin)) return;
  const Arguments a{{p0, p1, p2, p3}};
  FirstColorHooks<F>(ctx, p0, p1, p2, p3);
  if constexpr (F::kColor && !F::kTexture) {
    if (FogOn(ctx)) {
      // A triangle passes its third vertex twice: fog it once.
      for (int i = 0; i < 4; ++i) {
        bool seen = false;
        for (int j = 0; j < i; ++j) seen |= a.p[j] == a.p[i];
        if (!seen) FogHook(ctx, a.p[i]);
      }
    }
  }
  if constexpr (F::kTexture) {
    for (VertexRecord* p : a.p) TexCoordHook(ctx, p);
    ctx->textureScale = kTextureScaleBase * wmin;
    float raw[3];
    MixTexCoord(list[0], a, raw);
    SetTextureOffsets(ctx, raw[0], raw[1]);
  }
  const bool stipple = (ctx->primitiveFlags & kTrackStipple) != 0;
  if (stipple && !(ctx->baseHeader & kHeaderStippleContinues)) SetStipplePosition(ctx, 0.0f);

  EntryVertex ends[2]{};
  int32_t loaded = -1;  // the entry ends[0] holds: an edge's end starts the next edge
  for (int32_t i = 0; i + 1 < n; ++i) {
    const ClipVertex *ca = list[i], *cb = list[i + 1];
    if (!ca->edgeFlag) continue;
    if (loaded == i) {
      ends[0] = ends[1];
      ends[0].v.drawColor = ends[0].rgba;
    } else {
      LoadEntry<F>(ctx, &ends[0], ca, a);
    }
    LoadEntry<F>(ctx, &ends[1], cb, a);
    loaded = i + 1;
    if (stipple) {
      RefreshStippleRegister(ctx);
      const bool xMajor = XMajor(At(ca), At(cb));
      SetStipplePosition(ctx, StipplePosition(ctx) + AliasedAdvance(xMajor ? ca->x : ca->y, xMajor ? cb->x : cb->y));
    }
    DrawWideSegment<F>(ctx, &ends[0].v, &ends[1].v);
  }
}

// Each line is four to twenty words: two vertices of the member's format.
static_assert(WideLine<LineFlat>::kLineBytes == 16 && WideLine<LineShaded>::kLineBytes == 40 &&
              WideLine<LineShadedAlt>::kLineBytes == 48 && WideLine<LineDepth>::kLineBytes == 24 &&
              WideLine<LineDepthShaded>::kLineBytes == 48 && WideLine<LineDepthShadedAlt>::kLineBytes == 56 &&
              WideLine<LineTextured>::kLineBytes == 48 && WideLine<LineTexturedShaded>::kLineBytes == 72 &&
              WideLine<LineTexturedShadedAlt>::kLineBytes == 80);

}  // namespace

constinit const NamedRoutine kDrawWideLine[kLineRows] = {
    {"DrawWideLineFlat", &DrawWideLine<LineFlat>},
    {"DrawWideLineShaded", &DrawWideLine<LineShaded>},
    {"DrawWideLineShadedAlt", &DrawWideLine<LineShadedAlt>},
    {"DrawWideLineDepth", &DrawWideLine<LineDepth>},
    {"DrawWideLineDepthShaded", &DrawWideLine<LineDepthShaded>},
    {"DrawWideLineDepthShadedAlt", &DrawWideLine<LineDepthShadedAlt>},
    {"DrawWideLineTextured", &DrawWideLine<LineTextured>},
    {"DrawWideLineTexturedShaded", &DrawWideLine<LineTexturedShaded>},
    {"DrawWideLineTexturedShadedAlt", &DrawWideLine<LineTexturedShadedAlt>},
};

constinit const NamedRoutine kDrawWidePolygonOutline[kLineRows] = {
    {"DrawWidePolygonOutlineFlat", &DrawWidePolygonOutline<LineFlat>},
    {"DrawWidePolygonOutlineShaded", &DrawWidePolygonOutline<LineShaded>},
    {"DrawWidePolygonOutlineShadedAlt", &DrawWidePolygonOutline<LineShadedAlt>},
    {"DrawWidePolygonOutlineDepth", &DrawWidePolygonOutline<LineDepth>},
    {"DrawWidePolygonOutlineDepthShaded", &DrawWidePolygonOutline<LineDepthShaded>},
    {"DrawWidePolygonOutlineDepthShadedAlt", &DrawWidePolygonOutline<LineDepthShadedAlt>},
    {"DrawWidePolygonOutlineTextured", &DrawWidePolygonOutline<LineTextured>},
    {"DrawWidePolygonOutlineTexturedShaded", &DrawWidePolygonOutline<LineTexturedShaded>},
    {"DrawWidePolygonOutlineTexturedShadedAlt", &DrawWidePolygonOutline<LineTexturedShadedAlt>},
};

}  // namespace kmx::icd::raster
