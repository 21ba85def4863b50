// Pixel fetch: one client pixel of a drawn image through the pixel-transfer
// state to the engine word the image writers send: a PackedColor (fogged at
// the raster position when fog is on), a depth value or a palette index.
#include <GL/gl.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "kmx/checked_convert.h"
#include "kmx/engine.h"
#include "core/state_flags.h"
#include "pixel/pixel_rect.h"
#include "pixel/span_setup.h"
#include "pixel/raster_pos.h"
#include "state/state_entry.h"

namespace kmx::icd {
namespace {

constexpr float kInv255 = 0.003921569f;         // 0x3B808081
constexpr float kInv65535 = 0.0000152590219f;   // 0x37800080
constexpr double kInv4294967295 = 1.0 / 4294967295.0;
static_assert(std::bit_cast<uint32_t>(kInv255) == 0x3B808081);
static_assert(std::bit_cast<uint32_t>(kInv65535) == 0x37800080);

// The element's bits, most significant byte first when swapping.
uint32_t ElementBits(const uint8_t* p, int32_t size, bool swap) {
  uint32_t v = 0;
  for (int32_t b = 0; b < size; ++b) v |= uint32_t(p[swap ? size - 1 - b : b]) << (8 * b);
  return v;
}

template <int32_t Type>
uint32_t Bits(const PixelRectRequest* rq, const uint8_t* p) {
  return ElementBits(p, TypeElementSize[Type], rq->swapBytes);
}

// The element as a value of the GL pixel model.
template <int32_t Type>
double Normalized(const PixelRectRequest* rq, const uint8_t* p) {
  const uint32_t v = Bits<Type>(rq, p);
  if constexpr (Type == kTypeByte) return float(2 * int32_t(int8_t(v)) + 1) * kInv255;
  else if constexpr (Type == kTypeUnsignedByte) return float(v) * kInv255;
  else if constexpr (Type == kTypeShort) return float(2 * int32_t(int16_t(v)) + 1) * kInv65535;
  else if constexpr (Type == kTypeUnsignedShort) return float(v) * kInv65535;
  else if constexpr (Type == kTypeInt) return (double(int32_t(v)) * 2.0 + 1.0) * kInv4294967295;
  else if constexpr (Type == kTypeUnsignedInt) return double(v) * kInv4294967295;
  else return std::bit_cast<float>(v);
}

double NormalizedElement(const PixelRectRequest* rq, const uint8_t* p) {
  switch (rq->typeIndex) {
    case kTypeByte: return Normalized<kTypeByte>(rq, p);
    case kTypeUnsignedByte: return Normalized<kTypeUnsignedByte>(rq, p);
    case kTypeShort: return Normalized<kTypeShort>(rq, p);
    case kTypeUnsignedShort: return Normalized<kTypeUnsignedShort>(rq, p);
    case kTypeInt: return Normalized<kTypeInt>(rq, p);
    case kTypeUnsignedInt: return Normalized<kTypeUnsignedInt>(rq, p);
    default: return Normalized<kTypeFloat>(rq, p);
  }
}

// A float held to the float range (the value only matters up to clamping).
float ToFloat(double v) { return v > 3.0e38 ? 3.0e38f : v < -3.0e38 ? -3.0e38f : float(v); }

// An index element in 8.8 fixed point.
int32_t FixedIndex(const PixelRectRequest* rq, const uint8_t* p) {
  const uint32_t v = ElementBits(p, rq->elementSize, rq->swapBytes);
  switch (rq->typeIndex) {
    case kTypeByte: return int32_t(int8_t(v)) * 256;
    case kTypeShort: return int32_t(int16_t(v)) * 256;
    case kTypeFloat: return SaturateToInt32(std::trunc(double(std::bit_cast<float>(v)) * 256.0));
    default: return int32_t(v * 256u);  // the low 32 bits of the product
  }
}

// The transferred colour, then fog or clamping, packed.
uint32_t FinishColor(RenderContext* ctx, float r, float g, float b, float a) {
  VertexRecord& v = ctx->rasterPosVertex;
  // The raster vertex is lit for the front face only: its back-colour slot
  // is free to hold the pixel's colour.
  float* c = v.backColor;
  c[0] = r;
  c[1] = g;
  c[2] = b;
  c[3] = a;
  v.drawColor = c;
  // Every pixel is textured at the raster texture coordinates; the
  // environment clamps, and fogs after texturing.
  if (ctx->stateFlags & kFlagTexture) {
    if (ctx->enable.fog) ctx->fogProcs[1](ctx, &v);
    return ShadeTexturedFragment(ctx, &v);
  }
  if (ctx->enable.fog) {
    ctx->fogProcs[0](ctx, &v);
  } else {
    for (int i = 0; i < 4; ++i) c[i] = ClampUnitBits(c[i]);
  }
  return PackRasterColor(v.drawColor);
}

template <int32_t Format>
uint32_t FetchColor(RenderContext* ctx, const PixelRectRequest* rq, const uint8_t* p) {
  const PixelModeState& pm = ctx->pixel;
  const float* s = pm.scale;
  const float* bias = pm.bias;
  const ptrdiff_t e = rq->elementSize;
  auto at = [&](int i) { return ToFloat(NormalizedElement(rq, p + i * e)); };
  const float opaque = s[3] + bias[3];
  if constexpr (Format == kFormatRed) return FinishColor(ctx, s[0] * at(0) + bias[0], bias[1], bias[2], opaque);
  else if constexpr (Format == kFormatGreen) return FinishColor(ctx, bias[0], s[1] * at(0) + bias[1], bias[2], opaque);
  else if constexpr (Format == kFormatBlue) return FinishColor(ctx, bias[0], bias[1], s[2] * at(0) + bias[2], opaque);
  else if constexpr (Format == kFormatAlpha) return FinishColor(ctx, bias[0], bias[1], bias[2], s[3] * at(0) + bias[3]);
  else if constexpr (Format == kFormatRgb)
    return FinishColor(ctx, s[0] * at(0) + bias[0], s[1] * at(1) + bias[1], s[2] * at(2) + bias[2], opaque);
  else if constexpr (Format == kFormatRgba)
    return FinishColor(ctx, s[0] * at(0) + bias[0], s[1] * at(1) + bias[1], s[2] * at(2) + bias[2],
                       s[3] * at(3) + bias[3]);
  else {
    const float l = at(0);
    const float alpha = Format == kFormatLuminanceAlpha ? s[3] * at(1) + bias[3] : opaque;
    return FinishColor(ctx, s[0] * l + bias[0], s[1] * l + bias[1], s[2] * l + bias[2], alpha);
  }
}

uint32_t FetchPixelIndex(RenderContext* ctx, const PixelRectRequest* rq, const uint8_t* p) {
  return IndexFragmentColor(ctx, FixedIndex(rq, p));
}

uint32_t FetchPixelDepth(RenderContext* ctx, const PixelRectRequest* rq, const uint8_t* p) {
  const PixelModeState& pm = ctx->pixel;
  long double d = (long double)pm.scale[4] * NormalizedElement(rq, p) + (long double)pm.bias[4];
  if (d < 0.0L) return 0;
  float f = float(std::min(d, 2.0L));  // a not-a-number stays one and clamps to 1 below
  if (std::bit_cast<uint32_t>(f) > std::bit_cast<uint32_t>(1.0f)) f = 1.0f;
  return SaturateToUint32(std::trunc(double(f) * 4294967040.0 + 0.5));
}

uint32_t FetchPixelPaletteIndex(RenderContext* ctx, const PixelRectRequest* rq, const uint8_t* p) {
  const int32_t shift = std::clamp(ctx->pixel.indexShift, -31, 31);
  const int64_t fixed = FixedIndex(rq, p);
  const int64_t shifted = shift >= 0 ? fixed * (int64_t{1} << shift) : fixed >> -shift;
  // Palette indexes wrap modulo 8.
  return uint32_t((shifted + int64_t(ctx->pixel.indexOffset) * 256 + 128) >> 8) & engine::kPaletteIndexMask;
}

}  // namespace

const PixelFetchProc DrawPixelsFetchProcs[12] = {
    &FetchPixelIndex,
    nullptr,
    &FetchPixelDepth,
    &FetchColor<kFormatRed>,
    &FetchColor<kFormatGreen>,
    &FetchColor<kFormatBlue>,
    &FetchColor<kFormatAlpha>,
    &FetchColor<kFormatRgb>,
    &FetchColor<kFormatRgba>,
    &FetchColor<kFormatLuminance>,
    &FetchColor<kFormatLuminanceAlpha>,
    &FetchPixelPaletteIndex,
};

}  // namespace kmx::icd
