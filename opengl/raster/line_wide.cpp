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

template <class F>
void DrawWideLine(RenderContext* ctx, VertexRecord* e, VertexRecord* s, VertexRecord*, VertexRecord*) {
  if (NonFiniteXY(e) || NonFiniteXY(s)) return DropPrimitive(ctx);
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

  if (l.stipple) RefreshStippleRegister(ctx);
  uint32_t*& w = ctx->commandWritePointer;
  if (ctx->openPacketHeader != l.header) {
    if (ctx->openPacketHeader) *w++ = ctx->openPacketEnd;
    if constexpr (!F::kTexture) ReserveCommandRoom(ctx, 4);
    ctx->openPacketHeader = l.header;
    ctx->openPacketEnd = kVecCloser;
    *w++ = l.header;
  }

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
  if (l.stipple) AdvanceStipple(ctx, At(s), At(e), false);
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

}  // namespace kmx::icd::raster
