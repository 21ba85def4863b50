// Lines the board cannot draw as they are (software texturing, or smooth
// textured lines), drawn on the host pixel by pixel: one-pixel spans for thin
// lines, a Vec run of short segments across a wide line, three-pixel spans
// whose alpha carries the coverage for smooth lines. Every fragment is
// textured and fogged by the texture environment.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "core/command_buffer.h"
#include "core/routine_table.h"
#include "core/state_flags.h"
#include "kmx/checked_convert.h"
#include "kmx/engine.h"
#include "pixel/span_setup.h"
#include "raster/packet.h"
#include "raster/point.h"
#include "raster/raster_routines.h"

namespace kmx::icd::raster {

namespace {

// Coverage of a pixel whose centre lies (i - 41) / 16 pixels from the centre
// of a line about one pixel wide; 255ths.
constexpr uint8_t kFalloffByDistance[42] = {230, 229, 227, 224, 220, 215, 207, 199, 191, 182, 173, 162, 149, 138,
                                            126, 115, 99,  87,  74,  61,  45,  32,  11,  11,  1,   1,   1,   1,
                                            1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1};
constexpr int kFalloffCentre = 41;
struct FalloffTable {
  float v[2 * kFalloffCentre + 1];
  constexpr FalloffTable() : v{} {
    for (int i = 0; i <= 2 * kFalloffCentre; ++i) {
      const int d = i < kFalloffCentre ? kFalloffCentre - i : i - kFalloffCentre;
      v[i] = float(kFalloffByDistance[d]) / 255.0f;
    }
  }
};
constexpr FalloffTable kAntialiasLineFalloff{};
// The centre pixel of a smooth line is read k entries from the table's
// centre, its neighbours one pixel (16 entries) either side.
constexpr int kFalloffNear = kFalloffCentre;
constexpr int kFalloffBefore = kFalloffCentre + 16;  // the pixel one before the centre, mirrored
constexpr int kFalloffAfter = kFalloffCentre - 16;
static_assert(kAntialiasLineFalloff.v[kFalloffBefore] == kAntialiasLineFalloff.v[kFalloffCentre - 16]);

constexpr uint32_t kOnePixelBytes = 24;
constexpr uint32_t kThreePixelBytes = 40;
constexpr uint32_t kWideStepBytes = 32;
constexpr uint32_t kVecEnd = engine::kVertexEnd;
// x, y, z as floats and one packed colour word, independent segments.
constexpr uint32_t kWideFormat = engine::primitive::FormatBits(2, true, false, 1, false);
static_assert(kWideFormat == 0x16);
// The host applies the stipple itself; the engine must not apply it again.
constexpr uint32_t kWideHeaderClears =
    engine::kModeAntiAliased | engine::kModeStippled | engine::kModeStippleContinues;

float Unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN at 0

// The software stipple: true when the next pixel (or step) is drawn.
bool StippleStep(RenderContext* ctx) {
  if (!(ctx->stateFlags & kFlagStippledLines)) return true;
  if (ctx->softStippleCount == 0) {
    ctx->softStippleCount = uint32_t(ctx->line.stippleRepeat);
    ctx->softStippleMask <<= 1;
    if (ctx->softStippleMask == 0) ctx->softStippleMask = 1;
  }
  --ctx->softStippleCount;
  const uint32_t pattern = ctx->line.stipplePattern & 0xFFFFu;
  return (ctx->softStippleMask & (pattern << 16 | pattern)) != 0;
}

void RestartStipple(RenderContext* ctx) {
  ctx->softStippleMask = 1;
  ctx->softStippleCount = uint32_t(ctx->line.stippleRepeat);
}

// What a writer steps along the major axis: one visited coordinate per
// step, and the minor coordinate, depth, colour, s, t, q and fog there.
struct LineWalk {
  bool xMajor;
  int32_t major;  // biased coordinate visited first
  int32_t dir;    // +1 or -1
  int64_t steps;
  double minor, minorStep;
  double depth, depthStep;
  float color[4], colorStep[4];
  float stq[3], stqStep[3];
  float fog, fogStep;

  void Advance() {
    major += dir;
    minor += minorStep;
    depth += depthStep;
    for (int k = 0; k < 4; ++k) color[k] += colorStep[k];
    for (int k = 0; k < 3; ++k) stq[k] += stqStep[k];
    fog += fogStep;
  }
};

// The line from s to e (biased window coordinates); `smooth` takes the
// smooth writer's first coordinate and count. False when nothing is drawn.
bool StartWalk(RenderContext* ctx, const VertexRecord* e, const VertexRecord* s, bool smooth, LineWalk* l) {
  const double dx = double(e->window[0]) - double(s->window[0]);
  const double dy = double(e->window[1]) - double(s->window[1]);
  l->xMajor = !(std::fabs(dy) > std::fabs(dx));
  const double dMajor = l->xMajor ? dx : dy;
  if (dMajor == 0.0) return false;
  const double sM = l->xMajor ? s->window[0] : s->window[1];
  const double eM = l->xMajor ? e->window[0] : e->window[1];
  l->dir = dMajor > 0 ? 1 : -1;
  double first;
  if (smooth) {
    first = std::floor(sM);
    l->steps = std::max<int64_t>(1, SaturatingCast<int64_t>(std::fabs(std::ceil(eM) - first)));
  } else {
    // The pixels whose centre lies in the half-open run of the major
    // coordinate, the same set whichever end the line starts from.
    first = std::ceil(sM + 0.5) - 1.0;
    const double lo = std::min(sM, eM), hi = std::max(sM, eM);
    l->steps = SaturatingCast<int64_t>(std::ceil(hi + 0.5) - std::ceil(lo + 0.5)) + 1;
  }
  l->major = SaturateToInt32(first);
  const double len = std::fabs(dMajor);
  // From s to the first visited coordinate, in steps along the line.
  const double g = (first - sM) * l->dir;
  const double minorS = l->xMajor ? s->window[1] : s->window[0];
  const double minorE = l->xMajor ? e->window[1] : e->window[0];
  l->minorStep = (minorE - minorS) / len;
  l->minor = minorS + g * l->minorStep;
  l->depthStep = (double(e->window[2]) - double(s->window[2])) / len;
  l->depth = double(s->window[2]) + g * l->depthStep;
  const bool shaded = Smooth(ctx);
  for (int k = 0; k < 4; ++k) {
    const float cs = shaded ? s->drawColor[k] : e->drawColor[k];
    l->colorStep[k] = shaded ? float((double(e->drawColor[k]) - cs) / len) : 0.0f;
    l->color[k] = float(cs + g * l->colorStep[k]);
  }
  constexpr int kCoord[3] = {0, 1, 3};  // s, t, q
  for (int k = 0; k < 3; ++k) {
    const float ts = s->drawTexCoord[kCoord[k]], te = e->drawTexCoord[kCoord[k]];
    l->stqStep[k] = float((double(te) - ts) / len);
    l->stq[k] = float(ts + g * l->stqStep[k]);
  }
  if (FogOn(ctx)) {
    l->fogStep = float((double(e->fogFactor) - s->fogFactor) / len);
    l->fog = float(s->fogFactor + g * l->fogStep);
  } else {
    l->fogStep = 0.0f;
    l->fog = 1.0f;
  }
  return true;
}

// A one-pixel set-up of the walk's current values; the derivatives along
// the line in d/dx, every other field zero.
SpanSetup FragmentOf(const LineWalk& l) {
  SpanSetup s{};
  s.depth = l.depth;
  s.depthDx = l.depthStep;
  std::copy_n(l.color, 4, s.color);
  std::copy_n(l.colorStep, 4, s.colorDx);
  std::copy_n(l.stq, 3, s.stq);
  std::copy_n(l.stqStep, 3, s.stqDx);
  s.fog = l.fog;
  s.fogDx = l.fogStep;
  return s;
}

bool InWindow(const RenderContext* ctx, int64_t x, int64_t y) {
  const int64_t width = std::min<int64_t>(ctx->windowWidth, 2048);
  const int64_t height = std::min<int64_t>(ctx->viewport.windowHeight, 2048);
  return x >= 0 && y >= 0 && x < width && y < height;
}

void DrawSpecialThinLine(RenderContext* ctx, VertexRecord* e, VertexRecord* s) {
  LineWalk l;
  if (!StartWalk(ctx, e, s, false, &l)) return;
  const auto env = reinterpret_cast<TextureEnvFn>(ctx->textureEnvProc);
  for (int64_t i = 0; i < l.steps; ++i, l.Advance()) {
    if (!StippleStep(ctx)) continue;
    const int64_t minor = SaturatingCast<int64_t>(std::floor(l.minor + 0.5)) - kBias;
    const int64_t major = int64_t(l.major) - kBias;
    const int64_t x = l.xMajor ? major : minor, y = l.xMajor ? minor : major;
    if (!InWindow(ctx, x, y)) continue;
    if (RoomShort(ctx, kOnePixelBytes)) ctx->flushProc(ctx);
    uint32_t*& w = ctx->commandWritePointer;
    w[0] = engine::PutBlk32x(ctx->baseHeader);
    w[1] = PositionWord(int32_t(x), int32_t(y));
    w[2] = engine::Pack(1, 1);
    w[3] = 2;
    GrowBoxRect(ctx, int32_t(x), int32_t(y), 1, 1);
    const SpanSetup f = FragmentOf(l);
    env(ctx, &f, w + 4, 0, 1);
    w += 6;
  }
}

void GrowMinorBox(RenderContext* ctx, bool xMajor, double a, double b, double margin) {
  float* box = ctx->drawnBox + (xMajor ? 2 : 0);
  const float lo = float(std::min(a, b) - margin), hi = float(std::max(a, b) + margin);
  if (lo < box[0]) box[0] = lo;
  if (hi > box[1]) box[1] = hi;
}

void DrawSpecialWideLine(RenderContext* ctx, VertexRecord* e, VertexRecord* s) {
  LineWalk l;
  if (!StartWalk(ctx, e, s, false, &l)) return;
  const bool oneEye = (ctx->stateFlags & kFlagOneEye) != 0;
  if (l.xMajor)
    GrowMinorBox(ctx, true, e->window[1], s->window[1], ctx->eyeHalf);
  else
    GrowMinorBox(ctx, false, e->window[0], s->window[0], ctx->lineHalf);
  const uint32_t header = (ctx->baseHeader & ~kWideHeaderClears) | engine::Vec(kWideFormat, engine::kModeSegments) |
                          (l.xMajor ? ctx->eyeSplit : 0u);
  const float across = float(ctx->line.widthRounded) + (oneEye && l.xMajor ? 1.0f : 0.0f);
  const auto env = reinterpret_cast<TextureEnvFn>(ctx->textureEnvProc);
  uint32_t*& w = ctx->commandWritePointer;
  // The entry routine closed what was open; the closing word may use the
  // slack past the limit.
  if (RoomShort(ctx, 4 + kWideStepBytes)) ctx->flushProc(ctx);
  *w++ = header;
  const int64_t majorEnd = std::min<int64_t>(l.xMajor ? ctx->windowWidth : ctx->viewport.windowHeight, 2048);
  for (int64_t i = 0; i < l.steps; ++i, l.Advance()) {
    if (!StippleStep(ctx)) continue;
    // A column or row off the window draws nothing: no fragment to colour.
    const int64_t major = int64_t(l.major) - kBias;
    if (major < 0 || major >= majorEnd) continue;
    const SpanSetup f = FragmentOf(l);
    uint32_t pair[2];
    env(ctx, &f, pair, 0, 1);
    if (RoomShort(ctx, kWideStepBytes)) {
      *w++ = kVecEnd;
      ctx->flushProc(ctx);
      *w++ = header;
    }
    const float p = float(l.major);
    const float z = float(l.depth);
    float x0, y0, x1, y1;
    if (l.xMajor) {
      x0 = x1 = p;
      y0 = float(l.minor) - float(ctx->eyeHalfLow) + 0.5f;
      y1 = y0 + across;
    } else {
      y0 = y1 = p;
      x0 = float(l.minor) - float(ctx->lineHalfLow);
      x1 = x0 + float(ctx->line.widthRounded);
    }
    *w++ = Bits(x0);
    *w++ = Bits(y0);
    *w++ = Bits(z);
    *w++ = pair[0];
    *w++ = Bits(x1);
    *w++ = Bits(y1);
    *w++ = Bits(z);
    *w++ = pair[0];
  }
  *w++ = kVecEnd;
  ctx->openPacketHeader = 0;
}

void DrawSpecialSmoothLine(RenderContext* ctx, VertexRecord* e, VertexRecord* s) {
  LineWalk l;
  if (!StartWalk(ctx, e, s, true, &l)) return;
  const auto env = reinterpret_cast<TextureEnvFn>(ctx->textureEnvProc);
  if (l.xMajor)
    GrowMinorBox(ctx, true, e->window[1], s->window[1], 1.0);
  else
    GrowMinorBox(ctx, false, e->window[0], s->window[0], 1.0);
  for (int64_t i = 0; i < l.steps; ++i, l.Advance()) {
    if (!StippleStep(ctx)) continue;
    const double cp = std::ceil(l.minor - 0.5);
    const double n = l.minor - cp;  // (-0.5, 0.5]
    const int k = int(n * 15.0);    // -7 .. 7
    const int64_t minor = SaturatingCast<int64_t>(cp) - 1 - kBias;
    const int64_t major = int64_t(l.major) - kBias;
    const int64_t x = l.xMajor ? major : minor, y = l.xMajor ? minor : major;
    const bool inside = l.xMajor ? InWindow(ctx, x, y) || InWindow(ctx, x, y + 2)
                                 : InWindow(ctx, x, y) || InWindow(ctx, x + 2, y);
    if (!inside) continue;
    if (RoomShort(ctx, kThreePixelBytes)) ctx->flushProc(ctx);
    uint32_t rgb;
    float alpha;
    if (ctx->stateFlags & kFlagTexture) {
      // Textured and fogged like the thin and wide lines' fragments.
      const SpanSetup f = FragmentOf(l);
      uint32_t pair[2];
      env(ctx, &f, pair, 0, 1);
      rgb = pair[0] & 0x00FFFFFFu;
      alpha = float(pair[0] >> 24) * (1.0f / 255.0f);
    } else {
      float c[4];
      for (int j = 0; j < 4; ++j) c[j] = Unit(l.color[j]);
      rgb = PackedColor(c) & 0x00FFFFFFu;
      alpha = c[3];
    }
    const uint32_t depth = uint32_t(SaturatingCast<int64_t>(std::trunc(l.depth)));
    const int index[3] = {kFalloffBefore + k, kFalloffNear + k, kFalloffAfter + k};
    uint32_t*& w = ctx->commandWritePointer;
    *w++ = engine::PutBlk32x(ctx->baseHeader);
    *w++ = PositionWord(int32_t(x), int32_t(y));
    *w++ = l.xMajor ? engine::Pack(1, 3) : engine::Pack(3, 1);
    *w++ = 6;
    for (int j = 0; j < 3; ++j) {
      const uint32_t a = uint32_t(alpha * kAntialiasLineFalloff.v[index[j]] * 255.0f + 0.5f) & 0xFFu;
      *w++ = a << 24 | rgb;
      *w++ = depth;
    }
  }
}

void DrawSpecialSegment(RenderContext* ctx, VertexRecord* e, VertexRecord* s) {
  if (ctx->enable.lineSmooth)
    DrawSpecialSmoothLine(ctx, e, s);
  else if (ctx->line.widthRounded > 1 || (ctx->stateFlags & kFlagOneEye))
    DrawSpecialWideLine(ctx, e, s);
  else
    DrawSpecialThinLine(ctx, e, s);
}

void SpecialPathLine(RenderContext* ctx, VertexRecord* e, VertexRecord* s, VertexRecord*, VertexRecord*) {
  if (NonFiniteXY(e) || NonFiniteXY(s)) return DropPrimitive(ctx);
  CloseOpenPacket(ctx);
  ColorHook(ctx, e);
  if (Smooth(ctx))
    ColorHook(ctx, s);
  else
    s->drawColor = e->drawColor;
  TexCoordHook(ctx, e);
  TexCoordHook(ctx, s);
  // The fog factor only: fog is applied after texturing.
  if (FogOn(ctx)) {
    ctx->fogProcs[1](ctx, e);
    ctx->fogProcs[1](ctx, s);
  }
  if (!(ctx->baseHeader & engine::kModeStippleContinues)) RestartStipple(ctx);
  DrawSpecialSegment(ctx, e, s);
}

void SpecialPathLineCont(RenderContext* ctx, VertexRecord* e, VertexRecord* s, VertexRecord*, VertexRecord*) {
  if (NonFiniteXY(e)) return DropPrimitive(ctx);
  ColorHook(ctx, e);
  if (!Smooth(ctx)) s->drawColor = e->drawColor;
  TexCoordHook(ctx, e);
  if (FogOn(ctx)) ctx->fogProcs[1](ctx, e);
  DrawSpecialSegment(ctx, e, s);
}

// A clip vertex with its texture coordinates mixed as well.
struct OutlineVertex {
  ClipRecord clip;
  float texCoord[4];
};

void BuildOutlineVertex(const RenderContext* ctx, const ClipVertex* c, VertexRecord* const* p, OutlineVertex* out) {
  *out = OutlineVertex{};
  BuildClipRecord(ctx, c, p, &out->clip);
  for (int i = 0; i < 4; ++i)
    out->texCoord[i] = MixByClipWeights(c, p, [i](const VertexRecord* v) { return v->drawTexCoord[i]; });
  out->clip.record.drawTexCoord = out->texCoord;
}

// The flagged edges of a clipped polygon in GL_LINE mode; the list closes
// on its first entry. The stipple runs on from edge to edge.
void SpecialPathPolygonOutline(RenderContext* ctx, VertexRecord* p0, VertexRecord* p1, VertexRecord* p2,
                               VertexRecord* p3) {
  ClipVertex** list = ctx->polygonList;
  const int32_t n = ctx->polygonCount;
  if (!list || n < 2) return;
  for (int32_t i = 0; i < n; ++i)
    if (NonFiniteXY(list[i])) return DropPrimitive(ctx);
  CloseOpenPacket(ctx);
  VertexRecord* const p[4] = {p0, p1, p2, p3};
  for (VertexRecord* v : p) TexCoordHook(ctx, v);
  ColorClipSources(ctx, p);
  if (FogOn(ctx))
    for (VertexRecord* v : p) ctx->fogProcs[1](ctx, v);
  OutlineVertex a, b;
  OutlineVertex* start = &a;
  OutlineVertex* end = &b;
  int32_t built = -1;  // the entry `start` holds
  for (int32_t i = 0; i + 1 < n; ++i) {
    if (!list[i]->edgeFlag) continue;
    if (built != i) BuildOutlineVertex(ctx, list[i], p, start);
    BuildOutlineVertex(ctx, list[i + 1], p, end);
    DrawSpecialSegment(ctx, &end->clip.record, &start->clip.record);
    std::swap(start, end);
    built = i + 1;
  }
}

}  // namespace

std::span<const RoutineSlot> SpecialLineRoutineSlots() {
  static const RoutineSlot slots[] = {
      KMX_FIXED_ROW_SLOTS(kLineRoutines, kRowLineSpecial, SpecialPathLine),
      KMX_FIXED_ROW_SLOTS(kLineRoutines, kRowLineSpecialContinued, SpecialPathLineCont),
      KMX_FIXED_ROW_SLOTS(kOutlineRoutines, kRowLineSpecial, SpecialPathPolygonOutline),
  };
  return slots;
}

}  // namespace kmx::icd::raster
