// Rules the line-class rasterizers share (thin lines, wide lines and the
// outlines of clipped polygons and segments): Vec packets, the vertex
// formats of lines, the lowered y of thin lines, the stipple register
// refresh, the stipple advance, the anti-aliased bounds and the growth of the
// request header's box along the bottom and right clip bounds.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/command_buffer.h"
#include "core/render_context.h"
#include "kmx/checked_convert.h"
#include "core/state_flags.h"
#include "raster/packet.h"
#include "raster/raster_routines.h"

namespace kmx::icd::raster {

constexpr uint32_t kVecCloser = engine::kVertexEnd;
constexpr uint32_t kHeaderAntialiased = engine::kModeAntiAliased;
constexpr uint32_t kHeaderSegmentPairs = engine::kModeSegments;
constexpr uint32_t kHeaderStippleContinues = engine::kModeStippleContinues;
constexpr uint32_t kLoadStippleRegister = engine::LoadRegister(engine::Reg::StippleControl);
constexpr uint32_t kLoadSmoothLineRegister = engine::LoadRegister(engine::Reg::SmoothLine);
constexpr uint32_t kSmoothLineTwoRow = engine::kSmoothLineNarrow;
// primitiveFlags bits the line families read.
constexpr uint32_t kTrackStipple = kFlagStippledLines;   // bit 3
constexpr uint32_t kTrackAntialiased = kFlagWideLines;   // bit 4
// Thin lines and outlines send y lowered by 4097 / 2^24.
constexpr uint32_t kLineBiasBits = 0x39800800;
inline const float kLineBias = std::bit_cast<float>(kLineBiasBits);

template <class F>
constexpr uint32_t kVecHeaderBits = engine::Vec(F::kByte, 0);
template <class F>
constexpr uint32_t kVertexBytes = 4 * F::kWords;

// Line formats: unlike triangles, a depth line carries colour only with the
// colour bit of its index.
using LineFlat = VertexFormat<0x02>;
using LineShaded = VertexFormat<0x22>;
using LineShadedAlt = VertexFormat<0x62>;
using LineDepth = VertexFormat<0x06>;
using LineDepthShaded = VertexFormat<0x26>;
using LineDepthShadedAlt = VertexFormat<0x66>;
using LineTextured = VertexFormat<0x0E>;
using LineTexturedShaded = VertexFormat<0x2E>;
using LineTexturedShadedAlt = VertexFormat<0x6E>;

static_assert(kVecHeaderBits<LineDepthShadedAlt> == 0x01660000 && kVecHeaderBits<LineTextured> == 0x010E0000);
static_assert(kVertexBytes<LineFlat> == 8 && kVertexBytes<LineShaded> == 20 && kVertexBytes<LineShadedAlt> == 24 &&
              kVertexBytes<LineDepth> == 12 && kVertexBytes<LineDepthShaded> == 24 &&
              kVertexBytes<LineDepthShadedAlt> == 28 && kVertexBytes<LineTextured> == 24 &&
              kVertexBytes<LineTexturedShaded> == 36 && kVertexBytes<LineTexturedShadedAlt> == 40);

enum LineRow : int {
  kLineRowFlat, kLineRowShaded, kLineRowShadedAlt, kLineRowDepth, kLineRowDepthShaded, kLineRowDepthShadedAlt,
  kLineRowTextured, kLineRowTexturedShaded, kLineRowTexturedShadedAlt, kLineRows
};
// Row of an index byte's low four bits: alpha travels only with colour,
// texture always brings z.
constexpr int LineRowOf(int index) {
  const bool color = index & 1, alpha = index & 2, depth = index & 4, texture = index & 8;
  const int shade = !color ? 0 : alpha ? 2 : 1;
  if (texture) return kLineRowTextured + shade;
  if (depth) return kLineRowDepth + shade;
  return kLineRowFlat + shade;
}
static_assert(LineRowOf(2) == kLineRowFlat && LineRowOf(6) == kLineRowDepth && LineRowOf(7) == kLineRowDepthShadedAlt &&
              LineRowOf(12) == kLineRowTextured && LineRowOf(13) == kLineRowTexturedShaded &&
              LineRowOf(15) == kLineRowTexturedShadedAlt && LineRowOf(3) == kLineRowShadedAlt);

// By LineRowOf.
extern const NamedRoutine kDrawLine[kLineRows];
extern const NamedRoutine kDrawLineCont[kLineRows];
extern const NamedRoutine kDrawWideLine[kLineRows];
extern const NamedRoutine kDrawWidePolygonOutline[kLineRows];
extern const NamedRoutine kDrawPolygonOutline[kLineRows];

inline float LoweredY(float y) { return float(double(y) - double(kLineBias)); }

// The stipple position is a count of pattern pixels, fractional along
// anti-aliased lines; the context keeps it in a 32-bit word.
inline float StipplePosition(const RenderContext* ctx) { return std::bit_cast<float>(ctx->stipplePosition); }
inline void SetStipplePosition(RenderContext* ctx, float p) { ctx->stipplePosition = std::bit_cast<uint32_t>(p); }

inline uint32_t& StippleRegister(RenderContext* ctx) { return ctx->prologueImage[kProStippleRegister]; }
inline uint32_t& SmoothLineRegister(RenderContext* ctx) { return ctx->prologueImage[kProSmoothLineRegister]; }

// Puts the pattern bit and repeat count where the next segment begins into
// the shadow of register 5, which the flush carries into the next half.
inline void RefreshStippleRegister(RenderContext* ctx) {
  const uint32_t p = kmx::SaturateToUint32(StipplePosition(ctx));
  // glLineStipple keeps the factor at 1 or more; an unset one counts as 1.
  const uint32_t f = ctx->line.stippleRepeat > 1 ? uint32_t(ctx->line.stippleRepeat) : 1u;
  const uint32_t q = p / f;
  uint32_t& r = StippleRegister(ctx);
  r = engine::StippleControlAt(r, q % 16, p - q * f);  // 16 pattern bits
}

inline bool Whole(float v) { return std::floor(v) == v; }

// Pattern pixels an aliased segment from a to b consumes along its major axis.
inline float AliasedAdvance(float a, float b) {
  float adv = std::fabs(std::floor(a) - std::floor(b));
  if (Whole(b)) adv += 1.0f;
  if (Whole(a)) adv -= 1.0f;
  return adv;
}
inline float AntialiasedAdvance(float a, float b) { return std::fabs(a - std::floor(b)); }

struct Point2 {
  float x, y;
};
inline bool XMajor(Point2 a, Point2 b) { return std::fabs(b.x - a.x) >= std::fabs(b.y - a.y); }

// Widens the drawn box along the minor axis by `margin` on each side.
inline void GrowMinor(RenderContext* ctx, Point2 a, Point2 b, float margin) {
  const bool xMajor = XMajor(a, b);
  const float ma = xMajor ? a.y : a.x, mb = xMajor ? b.y : b.x;
  const float lo = (ma < mb ? ma : mb) - margin, hi = (ma > mb ? ma : mb) + margin;
  float* box = ctx->drawnBox + (xMajor ? 2 : 0);
  if (lo < box[0]) box[0] = lo;
  if (hi > box[1]) box[1] = hi;
}

// Lines on the bottom (smallest y) or right (largest x) clip bound reach
// rows and columns the viewport rectangle leaves out: widen the header box.
inline void GrowHeaderBox(RenderContext* ctx, Point2 a, Point2 b) {
  const float* bounds = ctx->clipBounds;
  if (b.y == bounds[1] && a.y == b.y) {
    RequestBufferHeader* h = BufferHeader(ctx);
    const int32_t row = int32_t(std::floor(b.y)) - 4096;
    if (h->dirtyBox.y > row) {
      h->dirtyBox.height += h->dirtyBox.y - row;
      h->dirtyBox.y = row;
      h->changeFlags |= kChangeDirtyBox;
    }
  }
  if (b.x == bounds[3] && a.x == b.x) {
    RequestBufferHeader* h = BufferHeader(ctx);
    const int32_t col = int32_t(std::ceil(b.x)) - 4096;
    if (h->dirtyBox.x + h->dirtyBox.width <= col) {
      h->dirtyBox.width = col - h->dirtyBox.x + 1;
      h->changeFlags |= kChangeDirtyBox;
    }
  }
}

// The stipple advance of a segment from a to b along its major axis; the
// first segment of a strip (continuation bit clear) starts the count anew.
inline void AdvanceStipple(RenderContext* ctx, Point2 a, Point2 b, bool antialiased) {
  const bool xMajor = XMajor(a, b);
  const float ma = xMajor ? a.x : a.y, mb = xMajor ? b.x : b.y;
  const float adv = antialiased ? AntialiasedAdvance(ma, mb) : AliasedAdvance(ma, mb);
  SetStipplePosition(ctx, ctx->baseHeader & kHeaderStippleContinues ? StipplePosition(ctx) + adv : adv);
}

inline Point2 At(const VertexRecord* v) { return {v->window[0], v->window[1]}; }
inline Point2 At(const ClipVertex* v) { return {v->x, v->y}; }

}  // namespace kmx::icd::raster
