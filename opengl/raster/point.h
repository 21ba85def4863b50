// Rules the point-class rasterizers share (single points and the points of a
// clipped polygon drawn in polygon mode GL_POINT): the formats of points, the
// rounding of a window position to a pixel, the engine words of PutPix,
// RecFill and the register loads, the texture words of a point and the growth
// of the request header's box.
#pragma once

#include <GL/gl.h>

#include <cmath>
#include <cstdint>

#include "core/command_buffer.h"
#include "core/render_context.h"
#include "core/vertex_path.h"
#include "kmx/engine.h"
#include "raster/packet.h"
#include "raster/raster_routines.h"

namespace kmx::icd::raster {

constexpr uint32_t kPutPixCloser = engine::kPointEnd;
constexpr uint32_t kLoadDepthRegister = engine::LoadRegister(engine::Reg::Depth);
constexpr int32_t kBias = 4096;

// A point format is its index byte's low four bits: colour, alpha (only with
// colour), depth, texture. Wide points send colour packed, alpha always.
template <uint8_t Index>
struct PointFormat {
  static constexpr bool kColor = (Index & 1) != 0;
  static constexpr bool kAlpha = kColor && (Index & 2) != 0;
  static constexpr bool kDepth = (Index & 4) != 0;
  static constexpr bool kTexture = (Index & 8) != 0;
  static constexpr uint32_t kColorWords = kColor ? (kAlpha ? 4 : 3) : 0;
  // r, g, b floats per pixel, and a.
  static constexpr uint32_t kPutPixBits = engine::PutPix(engine::primitive::PointFormatBits(kColor ? 2 : 0, kAlpha), 0);
  // A position word and the colour words, as the stream decoder reads a point.
  static_assert(1 + kColorWords == engine::primitive::PointStride(kPutPixBits));
  // Thin textured points: a zero-length segment of this vertex format.
  using Vec = VertexFormat<uint8_t(engine::primitive::FormatBits(2, true, true, kColor ? 2 : 0, kAlpha))>;

  // Bytes one thin point writes: a run word group, or a whole depth sequence.
  static constexpr uint32_t kRunBytes = 4 * (1 + kColorWords);
  static constexpr uint32_t kDepthBytes = 4 * (5 + kColorWords);
  static constexpr uint32_t kTexturedBytes = 8 * Vec::kWords;
  // Wide points: colour load, depth load, RecFill or the four-corner Tri.
  static constexpr uint32_t kWideBytes =
      (kColor ? 8 : 0) + (kTexture ? 4 * (2 + 4 * 6) : (kDepth ? 8 : 0) + 12);
};

using PointFlat = PointFormat<0>;
using PointShaded = PointFormat<1>;
using PointShadedAlt = PointFormat<3>;
using PointDepth = PointFormat<4>;
using PointDepthShaded = PointFormat<5>;
using PointDepthShadedAlt = PointFormat<7>;
using PointTextured = PointFormat<8>;
using PointTexturedShaded = PointFormat<9>;
using PointTexturedShadedAlt = PointFormat<11>;

static_assert(PointShaded::kPutPixBits == 0x06200000 && PointShadedAlt::kPutPixBits == 0x06600000);
static_assert(PointTexturedShadedAlt::Vec::kByte == 0x6E && PointTexturedShaded::Vec::kWords == 9);
static_assert(PointFlat::kRunBytes == 4 && PointShaded::kRunBytes == 16 && PointShadedAlt::kRunBytes == 20);
static_assert(PointDepth::kDepthBytes == 20 && PointDepthShaded::kDepthBytes == 32 &&
              PointDepthShadedAlt::kDepthBytes == 36);
static_assert(PointTextured::kTexturedBytes == 48 && PointTexturedShaded::kTexturedBytes == 72 &&
              PointTexturedShadedAlt::kTexturedBytes == 80);
static_assert(PointFlat::kWideBytes == 12 && PointShaded::kWideBytes == 20 && PointDepth::kWideBytes == 20 &&
              PointDepthShaded::kWideBytes == 28 && PointTextured::kWideBytes == 104 &&
              PointTexturedShaded::kWideBytes == 112);

// Rows of the thin and wide families, by the index byte's low four bits.
enum PointRow : int {
  kPointRowFlat, kPointRowShaded, kPointRowShadedAlt, kPointRowDepth, kPointRowDepthShaded,
  kPointRowDepthShadedAlt, kPointRowTextured, kPointRowTexturedShaded, kPointRowTexturedShadedAlt, kPointRows
};
enum WidePointRow : int {
  kWideRowFlat, kWideRowShaded, kWideRowDepth, kWideRowDepthShaded, kWideRowTextured, kWideRowTexturedShaded,
  kWideRows
};
constexpr int PointRowOf(int index) {
  const bool color = index & 1, alpha = index & 2, depth = index & 4, texture = index & 8;
  const int shade = !color ? 0 : alpha ? 2 : 1;
  if (texture) return kPointRowTextured + shade;
  if (depth) return kPointRowDepth + shade;
  return kPointRowFlat + shade;
}
// Texture brings no depth row of its own; wide colour is always four bytes.
constexpr int WidePointRowOf(int index) {
  const bool color = index & 1, depth = index & 4, texture = index & 8;
  if (texture) return color ? kWideRowTexturedShaded : kWideRowTextured;
  if (depth) return color ? kWideRowDepthShaded : kWideRowDepth;
  return color ? kWideRowShaded : kWideRowFlat;
}
static_assert(PointRowOf(2) == kPointRowFlat && PointRowOf(6) == kPointRowDepth && PointRowOf(14) == kPointRowTextured &&
              PointRowOf(13) == kPointRowTexturedShaded && PointRowOf(15) == kPointRowTexturedShadedAlt);
static_assert(WidePointRowOf(3) == kWideRowShaded && WidePointRowOf(7) == kWideRowDepthShaded &&
              WidePointRowOf(12) == kWideRowTextured && WidePointRowOf(15) == kWideRowTexturedShaded);

extern const NamedRoutine kDrawPoint[kPointRows];
extern const NamedRoutine kDrawWidePoint[kWideRows];
extern const NamedRoutine kDrawPointList[kPointRows];
extern const NamedRoutine kDrawWidePointList[kWideRows];

// ---- Positions ----------------------------------------------------------------

// Biased pixel coordinates as floats.
struct PixelF {
  float x, y;
};

// Thin points and odd widths: halfway columns go right, halfway rows to the
// smaller y. Even widths centre the rectangle on the nearest pixel corner;
// both coordinates carry the -0.5 shift, and y runs down, so the corner
// below the point in window rows is ceil(y) where in x it is floor(x + 1).
inline PixelF PointPixel(float wx, float wy, bool evenWidth) {
  if (evenWidth) return {std::floor(wx + 1.0f), std::ceil(wy)};
  return {std::floor(wx + 0.5f), std::ceil(wy + 0.5f) - 1.0f};
}
// A clipped polygon's thin points round y to nearest, halfway rows down.
inline PixelF ListPixel(float wx, float wy, bool evenWidth) {
  if (evenWidth) return {std::floor(wx + 1.0f), std::ceil(wy)};
  return {std::floor(wx + 0.5f), std::floor(wy + 0.5f)};
}
inline int32_t Unbiased(float biased) { return int32_t(biased) - kBias; }

// Biased window coordinates a clipped polygon's points may have. Cut with
// huge inputs, the clipper's rounding can leave a vertex far outside the view
// volume; its pixel would not fit the engine's words, so such a list is
// refused as a non-finite one is.
constexpr float kPointListCoordinateLimit = 65536.0f;
inline bool InPointRange(const ClipVertex* c) {
  constexpr float l = kPointListCoordinateLimit;
  return c->x >= -l && c->x <= l && c->y >= -l && c->y <= l;
}
inline bool ScanPointList(RenderContext* ctx, ClipVertex* const* list, int32_t n, float* wmin) {
  if (!ScanClipList(ctx, list, n, wmin)) return false;
  for (int32_t i = 0; i < n; ++i) {
    if (!InPointRange(list[i])) {
      DropPrimitive(ctx);
      return false;
    }
  }
  return true;
}

inline uint32_t PositionWord(int32_t x, int32_t y) { return engine::Pack(x, y); }

// The integer part of z + 0.5; depths outside the register's range saturate.
inline uint32_t DepthWord(float z) {
  const double d = double(z + 0.5f);
  if (!(d > 0.0)) return 0;
  if (d >= 4294967295.0) return 0xFFFFFFFFu;
  return uint32_t(d);
}

inline bool EvenWidth(const RenderContext* ctx) { return (ctx->pointSizeClamped & 1) == 0; }

// ---- Packets ----------------------------------------------------------------

// A run appends to the open packet of the same header; short of room it
// ends that packet, hands the half over and reopens it. Another header
// closes what is open and opens its own. `bytes` excludes the header;
// `openBytes` is what a new packet needs, header included.
inline void OpenRun(RenderContext* ctx, uint32_t header, uint32_t closer, uint32_t bytes, uint32_t openBytes) {
  uint32_t*& w = ctx->commandWritePointer;
  if (header == ctx->openPacketHeader) {
    if (RoomShort(ctx, bytes)) {
      *w++ = closer;
      ctx->flushProc(ctx);
      *w++ = ctx->openPacketHeader;
    }
    return;
  }
  if (ctx->openPacketHeader) *w++ = ctx->openPacketEnd;
  if (RoomShort(ctx, openBytes)) ctx->flushProc(ctx);
  ctx->openPacketHeader = header;
  ctx->openPacketEnd = closer;
  *w++ = header;
}

// A closed sequence: ends the open packet, then makes room for itself.
inline void StartSequence(RenderContext* ctx, uint32_t bytes) {
  CloseOpenPacket(ctx);
  if (RoomShort(ctx, bytes)) ctx->flushProc(ctx);
}

template <class F>
inline uint32_t PutPixHeader(const RenderContext* ctx) {
  return ctx->baseHeader | F::kPutPixBits;
}
template <class F>
inline uint32_t PointVecHeader(const RenderContext* ctx) {
  // A Vec of independent segments.
  return (ctx->baseHeader & ~engine::kModePointVecClears) | engine::Vec(F::Vec::kByte, engine::kModeSegments);
}
inline uint32_t WideTriHeader(const RenderContext* ctx) {
  return ctx->baseHeader | engine::Tri(Textured::kByte, 0);
}

template <class F>
inline uint32_t* PutColorWords(uint32_t* w, const float* rgba) {
  for (uint32_t i = 0; i < F::kColorWords; ++i) *w++ = Bits(rgba[i]);
  return w;
}

inline uint32_t* PutColorLoad(RenderContext* ctx, uint32_t* w, const float* rgba) {
  const uint32_t packed = PackedColor(rgba);
  ctx->colorRegister = packed;
  *w++ = kLoadColorRegister;
  *w++ = packed;
  return w;
}

inline uint32_t* PutRecFill(const RenderContext* ctx, uint32_t* w, int32_t x0, int32_t y0) {
  *w++ = ctx->baseHeader | engine::kRecFill;
  *w++ = PositionWord(x0, y0);
  *w++ = engine::Pack(ctx->pointSizeClamped, ctx->eyePointSize);  // width, height
  return w;
}

// The four corners of a wide textured point as a Tri strip, one set of
// texture words for all.
inline uint32_t* PutWideTri(const RenderContext* ctx, uint32_t* w, float x0, float y0, float z, const float* stq) {
  const float x1 = x0 + float(ctx->pointSizeClamped + 1), y1 = y0 + float(ctx->eyePointSize + 1);
  *w++ = WideTriHeader(ctx);
  w = PutWords<Textured>(w, x0, y0, z, stq, nullptr);
  w = PutWords<Textured>(w, x0, y1, z, stq, nullptr);
  w = PutWords<Textured>(w, x1, y0, z, stq, nullptr);
  w = PutWords<Textured>(w, x1, y1, z, stq, nullptr);
  *w++ = kTriCloser;
  return w;
}

// Top-left corner of a wide point's rectangle around its pixel.
inline int32_t WideLeft(const RenderContext* ctx, int32_t x) { return x - (ctx->pointSizeClamped >> 1); }
inline int32_t WideTop(const RenderContext* ctx, int32_t y) { return y - (ctx->eyePointSize >> 1); }

// The repeat offsets of a point's own s and t, without touching the
// triangles' texture preparation.
inline float RepeatOffset(const RenderContext* ctx, bool inT, float c) {
  const TextureObject* tex = ctx->activeTexture;
  const GLenum wrap = !tex ? 0 : inT ? tex->params.wrapT : tex->params.wrapS;
  return wrap == GL_REPEAT ? std::floor(c) : 0.0f;
}
inline void PointTexWords(const RenderContext* ctx, const float* tc, float* stq) {
  stq[0] = (tc[0] - RepeatOffset(ctx, false, tc[0])) * kTextureScaleBase;
  stq[1] = (tc[1] - RepeatOffset(ctx, true, tc[1])) * kTextureScaleBase;
  stq[2] = kTextureScaleBase;
}

// ---- The request header's box ---------------------------------------------------

// A single pixel grows the box only rightwards and towards smaller y: the
// viewport already covers the rest, and points on the right or bottom clip
// bound land one column or row beyond it.
inline void GrowBoxThin(RenderContext* ctx, int32_t x, int32_t y) {
  RequestBufferHeader* h = BufferHeader(ctx);
  BufferRect& r = h->dirtyBox;
  if (x >= r.x + r.width) {
    r.width = x - r.x + 1;
    h->changeFlags |= kChangeDirtyBox;
  }
  if (y < r.y) {
    r.height += r.y - y;
    r.y = y;
    h->changeFlags |= kChangeDirtyBox;
  }
}

// The union of the box and a rectangle; marks the box changed in any case.
inline void GrowBoxRect(RenderContext* ctx, int32_t x0, int32_t y0, int32_t width, int32_t height) {
  RequestBufferHeader* h = BufferHeader(ctx);
  BufferRect& r = h->dirtyBox;
  const int32_t nx = r.x < x0 ? r.x : x0, ny = r.y < y0 ? r.y : y0;
  const int32_t right = r.x + r.width > x0 + width ? r.x + r.width : x0 + width;
  const int32_t bottom = r.y + r.height > y0 + height ? r.y + r.height : y0 + height;
  r = {nx, ny, right - nx, bottom - ny};
  h->changeFlags |= kChangeDirtyBox;
}

}  // namespace kmx::icd::raster
