// Thin lines: GL_LINES as vertex pairs of one Vec packet while the header
// stays the same, strips and loops as one polyline packet to which the
// continuation twin adds one vertex per segment. Arguments are (end, start);
// the packet always receives the start first.
#include "raster/line.h"

#include <array>

#include "core/routine_table.h"

namespace kmx::icd::raster {

namespace {

template <class F>
uint32_t* PutThinVertex(uint32_t* w, const VertexRecord* v) {
  const float* rgba = nullptr;
  if constexpr (F::kColor) rgba = v->drawColor;
  return PutWords<F>(w, v->window[0], LoweredY(v->window[1]), v->window[2], v->scaledTexCoord, rgba);
}

// Ends the packet in front of a flush; the flush carries the stipple phase
// of the segment about to be drawn into the next half's prologue.
inline void FlushForLine(RenderContext* ctx, bool closeFirst) {
  if (closeFirst) *ctx->commandWritePointer++ = kVecCloser;
  if (ctx->primitiveFlags & kTrackStipple) RefreshStippleRegister(ctx);
  ctx->flushProc(ctx);
}

inline void TrackSegment(RenderContext* ctx, Point2 s, Point2 e) {
  const bool antialiased = (ctx->primitiveFlags & kTrackAntialiased) != 0;
  if (antialiased) GrowMinor(ctx, s, e, 1.0f);
  if (ctx->primitiveFlags & kTrackStipple) AdvanceStipple(ctx, s, e, antialiased);
}

template <class F>
void ColorAndFog(RenderContext* ctx, VertexRecord* e, VertexRecord* s) {
  FirstColorHooks<F>(ctx, e, s);
  if constexpr (F::kColor && !F::kTexture) {
    if (FogOn(ctx)) {
      FogHook(ctx, e);
      FogHook(ctx, s);
    }
  }
}

template <class F>
void DrawLineFirst(RenderContext* ctx, VertexRecord* e, VertexRecord* s, VertexRecord*, VertexRecord*) {
  constexpr uint32_t kV = kVertexBytes<F>;
  if (NonFiniteXY(e) || NonFiniteXY(s)) return DropPrimitive(ctx);
  if constexpr (!F::kTexture) ColorAndFog<F>(ctx, e, s);
  uint32_t*& w = ctx->commandWritePointer;
  const uint32_t h = ctx->baseHeader | kVecHeaderBits<F>;
  if (h == ctx->openPacketHeader && (h & kHeaderSegmentPairs)) {
    if (RoomShort(ctx, 2 * kV)) {
      FlushForLine(ctx, true);
      *w++ = ctx->openPacketHeader;
    }
  } else {
    if (ctx->openPacketHeader) *w++ = ctx->openPacketEnd;
    if (RoomShort(ctx, 4 + 2 * kV)) FlushForLine(ctx, false);
    ctx->openPacketHeader = h;
    ctx->openPacketEnd = kVecCloser;
    *w++ = h;
  }
  if constexpr (F::kTexture) {
    FirstColorHooks<F>(ctx, e, s);
    TexCoordHook(ctx, e);
    TexCoordHook(ctx, s);
    PrepareTexture(ctx, s, e);
  }
  GrowHeaderBox(ctx, At(s), At(e));
  w = PutThinVertex<F>(w, s);
  w = PutThinVertex<F>(w, e);
  TrackSegment(ctx, At(s), At(e));
}

// Runs only after its first-index routine or itself: the open packet ends at s.
template <class F>
void DrawLineCont(RenderContext* ctx, VertexRecord* e, VertexRecord* s, VertexRecord*, VertexRecord*) {
  if (NonFiniteXY(e)) return DropPrimitive(ctx);
  uint32_t*& w = ctx->commandWritePointer;
  if (RoomShort(ctx, kVertexBytes<F>)) {
    FlushForLine(ctx, true);
    // baseHeader may carry the stipple continuation by now.
    ctx->openPacketHeader = ctx->baseHeader | kVecHeaderBits<F>;
    *w++ = ctx->openPacketHeader;
    w = PutThinVertex<F>(w, s);
  }
  if constexpr (F::kColor) ColorHook(ctx, e);
  if constexpr (F::kColor && !F::kTexture) {
    if (FogOn(ctx)) FogHook(ctx, e);
  }
  if constexpr (F::kTexture) {
    TexCoordHook(ctx, e);
    ScaleVertex(ctx, e);
  }
  GrowHeaderBox(ctx, At(s), At(e));
  w = PutThinVertex<F>(w, e);
  TrackSegment(ctx, At(s), At(e));
}

constexpr int kThinSlots = 32;    // first indexes 0-15, continuations 16-31
constexpr int kWideFrom = 32;     // wide and one-eye rows 32-127
constexpr int kWideTo = 128;
constexpr int kOutlineSlots = 32; // continuation indexes repeat the first

std::span<const RoutineSlot> BuildLineSlots() {
  static std::array<RoutineSlot, kThinSlots + 2 * (kWideTo - kWideFrom) + kOutlineSlots> slots{};
  size_t n = 0;
  for (int index = 0; index < kThinSlots; ++index)
    slots[n++] = {kLineRoutines + index, (index < 16 ? kDrawLine : kDrawLineCont)[LineRowOf(index & 15)]};
  for (int index = kWideFrom; index < kWideTo; ++index)
    slots[n++] = {kLineRoutines + index, kDrawWideLine[LineRowOf(index & 15)]};
  for (int index = 0; index < kOutlineSlots; ++index)
    slots[n++] = {kOutlineRoutines + index, kDrawPolygonOutline[LineRowOf(index & 15)]};
  for (int index = kWideFrom; index < kWideTo; ++index)
    slots[n++] = {kOutlineRoutines + index, kDrawWidePolygonOutline[LineRowOf(index & 15)]};
  return {slots.data(), n};
}

}  // namespace

constinit const NamedRoutine kDrawLine[kLineRows] = {
    {"DrawLineFlat", &DrawLineFirst<LineFlat>},
    {"DrawLineShaded", &DrawLineFirst<LineShaded>},
    {"DrawLineShadedAlt", &DrawLineFirst<LineShadedAlt>},
    {"DrawLineDepth", &DrawLineFirst<LineDepth>},
    {"DrawLineDepthShaded", &DrawLineFirst<LineDepthShaded>},
    {"DrawLineDepthShadedAlt", &DrawLineFirst<LineDepthShadedAlt>},
    {"DrawLineTextured", &DrawLineFirst<LineTextured>},
    {"DrawLineTexturedShaded", &DrawLineFirst<LineTexturedShaded>},
    {"DrawLineTexturedShadedAlt", &DrawLineFirst<LineTexturedShadedAlt>},
};

constinit const NamedRoutine kDrawLineCont[kLineRows] = {
    {"DrawLineFlatCont", &DrawLineCont<LineFlat>},
    {"DrawLineShadedCont", &DrawLineCont<LineShaded>},
    {"DrawLineShadedAltCont", &DrawLineCont<LineShadedAlt>},
    {"DrawLineDepthCont", &DrawLineCont<LineDepth>},
    {"DrawLineDepthShadedCont", &DrawLineCont<LineDepthShaded>},
    {"DrawLineDepthShadedAltCont", &DrawLineCont<LineDepthShadedAlt>},
    {"DrawLineTexturedCont", &DrawLineCont<LineTextured>},
    {"DrawLineTexturedShadedCont", &DrawLineCont<LineTexturedShaded>},
    {"DrawLineTexturedShadedAltCont", &DrawLineCont<LineTexturedShadedAlt>},
};

std::span<const RoutineSlot> LineClassRoutineSlots() {
  static const std::span<const RoutineSlot> slots = BuildLineSlots();
  return slots;
}

}  // namespace kmx::icd::raster
