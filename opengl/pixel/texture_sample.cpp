// Host texel samplers: nearest and linear within one level, repeat or clamp
// per axis, and the choice between magnification, minification and mipmap
// levels by the scale factor. Every address is wrapped or clamped into the
// level's own texels, whatever the coordinate (NaN and infinity included).
#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "kmx/checked_convert.h"
#include "pixel/span_setup.h"

namespace kmx::icd {

namespace {

// Scale factors at or below which the magnification filter applies.
constexpr float kCrossoverOne = 1.0f;
// Its log2 is 0.5, the point where SelectMipLevelNearest moves from level 0 to level 1.
constexpr float kCrossoverSqrt2 = 1.41421356f;

// Clamps twice: maxLevel into the level array, then the request into 0 to that top. With maxLevel
// 3, level 7 reads level 3 and level -1 reads level 0.
const TextureLevel& LevelOf(const RenderContext* ctx, int32_t level) {
  const TextureObject* tex = ctx->activeTexture;
  const int32_t top = std::clamp(tex->maxLevel, 0, kTextureLevels - 1);
  return tex->levels[std::clamp(level, 0, top)];
}

// floor(v) as a 64-bit index: saturated, NaN at 0.
int64_t FloorIndex(float v) { return SaturatingCast<int32_t>(std::floor(v)); }

// The fraction above floor(v), 0 where v is not finite.
float Fraction(float v) {
  // Infinity minus infinity is NaN, which fails both tests. A tiny negative `v` can round to
  // exactly 1.0 here; that too becomes 0, so the weights stay within range.
  const float f = v - std::floor(v);
  return f >= 0.0f && f < 1.0f ? f : 0.0f;
}

// The mask requires a power-of-two size and also wraps negative indices: with size 64, -1 becomes
// 63 and 64 becomes 0. Clamping turns the same two into 0 and 63.
int64_t Wrap(int64_t i, int32_t size, bool clamp) {
  return clamp ? std::clamp<int64_t>(i, 0, size - 1) : (i & (size - 1));
}

// The target field holds 1 or 2 in the default objects, as InitTextureState sets it, not a GL
// enum.
bool Is1D(const RenderContext* ctx) { return ctx->activeTexture->target == 1; }

// Inner texel (i, j) of a level; j is 0 for a 1-D texture, whose one row
// holds the border only at its ends.
uint32_t Texel(const TextureLevel& l, bool oneD, int64_t i, int64_t j) {
  // `width` counts the border texels too. With an inner width of 64 and a border of 1, a row is 66
  // words and inner texel (0, 0) is at 66 + 1 = 67. Indices -1 and the inner size then land on the
  // border.
  const auto* texels = static_cast<const uint32_t*>(l.texels);
  const int64_t b = l.border;
  const int64_t row = oneD ? 0 : j + b;
  return texels[row * l.width + (i + b)];
}

// Packs the border colour in the texel's byte order, so SampleLinear can blend it like a stored
// texel when the level has no border of its own.
uint32_t BorderWord(const RenderContext* ctx) {
  uint32_t w = 0;
  for (int c = 0; c < 4; ++c)
    w |= uint32_t{SaturateToUint8(std::clamp(ctx->activeTexture->params.borderColor[c], 0.0f, 1.0f) * 255.0f)}
         << (8 * c);
  return w;
}

// Inputs are weighted averages of bytes, which keeps them within 0 to 255; the mask would wrap
// anything larger.
uint32_t RoundByte(float v) { return static_cast<uint32_t>(SaturateToInt32(std::nearbyint(v))) & 0xFFu; }

// Takes the texel that contains the point, by floor and not by rounding: s / q = 0.5 on a width of
// 64 gives texel 32. The template flags choose clamp or repeat for each axis.
template <bool ClampS, bool ClampT>
void SampleNearest(RenderContext* ctx, const SpanSetup*, int32_t level, float s, float t, float q,
                   uint32_t* texel) {
  const TextureLevel& l = LevelOf(ctx, level);
  const float inv = 1.0f / q;
  const int64_t i = Wrap(FloorIndex(l.innerWidthF * s * inv), l.innerWidth, ClampS);
  // A 1-D texture has one row, so `t` is never looked at.
  if (Is1D(ctx)) {
    *texel = Texel(l, true, i, 0);
    return;
  }
  const int64_t j = Wrap(FloorIndex(l.innerHeightF * t * inv), l.innerHeight, ClampT);
  *texel = Texel(l, false, i, j);
}

// Linear coordinate on one axis: the texel below, the fraction towards the
// next one.
template <bool Clamp>
float LinearCoordinate(float scaled, float size) {
  // Limiting to [0, size] before the half-texel shift keeps the indices within -1 to size. On a
  // width of 64, s = 0 gives -0.5: index -1 and fraction 0.5, half border and half texel 0.
  if constexpr (Clamp) {
    if (!(scaled > 0.0f)) scaled = 0.0f;  // NaN too
    if (scaled > size) scaled = size;
  }
  return scaled - 0.5f;
}

// Index i0 or i0+1 of an axis: wrapped on a repeat axis; on a clamp axis
// -1 and the inner size name the border.
template <bool Clamp>
int64_t LinearIndex(int64_t i, int32_t size) {
  // On a repeat axis the mask joins the two edges, so the neighbour before texel 0 is the last
  // texel.
  return Clamp ? std::clamp<int64_t>(i, -1, size) : (i & (size - 1));
}

// Blends the 2 x 2 texels around the point, each byte of the word separately. A level with a
// border supplies its own edge texels; without one, the border colour fills in on clamped axes.
template <bool ClampS, bool ClampT>
void SampleLinear(RenderContext* ctx, const SpanSetup*, int32_t level, float s, float t, float q,
                  uint32_t* texel) {
  const TextureLevel& l = LevelOf(ctx, level);
  const bool oneD = Is1D(ctx);
  const float inv = 1.0f / q;
  const float u = LinearCoordinate<ClampS>(l.innerWidthF * s * inv, l.innerWidthF);
  // The index is 64 bits wide so that i0 + 1 cannot overflow when the floor was saturated at the
  // 32-bit maximum.
  const int64_t i0 = FloorIndex(u);
  const int64_t is[2] = {LinearIndex<ClampS>(i0, l.innerWidth), LinearIndex<ClampS>(i0 + 1, l.innerWidth)};
  const float fu = Fraction(u);
  // For a 1-D texture both rows stay 0 and fv stays 0, so the second pair of fetches repeats the
  // first with no weight.
  int64_t js[2] = {0, 0};
  float fv = 0.0f;
  if (!oneD) {
    const float v = LinearCoordinate<ClampT>(l.innerHeightF * t * inv, l.innerHeightF);
    const int64_t j0 = FloorIndex(v);
    js[0] = LinearIndex<ClampT>(j0, l.innerHeight);
    js[1] = LinearIndex<ClampT>(j0 + 1, l.innerHeight);
    fv = Fraction(v);
  }
  // A repeat axis never leaves the level, so the border word is built only if an axis clamps and
  // no border is stored.
  const uint32_t border = (ClampS || ClampT) && l.border == 0 ? BorderWord(ctx) : 0;
  auto fetch = [&](int64_t i, int64_t j) {
    const bool outside = i < 0 || i >= l.innerWidth || (!oneD && (j < 0 || j >= l.innerHeight));
    if (outside && l.border == 0) return border;
    return Texel(l, oneD, i, j);
  };
  const uint32_t t00 = fetch(is[0], js[0]), t10 = fetch(is[1], js[0]);
  const uint32_t t01 = fetch(is[0], js[1]), t11 = fetch(is[1], js[1]);
  // The weights add up to 1: fu = 0.25 and fv = 0.5 give 0.375, 0.125, 0.375 and 0.125.
  const float w00 = (1.0f - fu) * (1.0f - fv), w10 = fu * (1.0f - fv);
  const float w01 = (1.0f - fu) * fv, w11 = fu * fv;
  uint32_t out = 0;
  for (int c = 0; c < 4; ++c) {
    const int sh = 8 * c;
    const float v = w00 * float((t00 >> sh) & 0xFF) + w10 * float((t10 >> sh) & 0xFF) +
                    w01 * float((t01 >> sh) & 0xFF) + w11 * float((t11 >> sh) & 0xFF);
    out |= RoundByte(v) << sh;
  }
  *texel = out;
}

// The context keeps samplers as untyped pointers, so whatever is stored in those slots must have
// exactly this signature.
TexelSampleFn Slot(void* p) { return reinterpret_cast<TexelSampleFn>(p); }

// Serves two different filters without mipmaps; both read level 0. A NaN scale factor fails the
// comparison and takes the magnification sampler.
void ChooseMinOrMag(RenderContext* ctx, const SpanSetup* setup, int32_t, float s, float t, float q,
                    uint32_t* texel) {
  const float rho = TextureScaleFactor(ctx, setup, s, t, q);
  Slot(rho > ctx->activeTexture->MinMagCrossover ? ctx->texelSamplerMin : ctx->texelSamplerMag)(ctx, setup, 0, s, t,
                                                                                               q, texel);
}

// Picks the one level nearest to log2 of the scale factor and samples it with the in-level
// minification filter.
void SelectMipLevelNearest(RenderContext* ctx, const SpanSetup* setup, int32_t, float s, float t, float q,
                           uint32_t* texel) {
  const TextureObject* tex = ctx->activeTexture;
  const float rho = TextureScaleFactor(ctx, setup, s, t, q);
  if (!(rho > tex->MinMagCrossover)) return Slot(ctx->texelSamplerMag)(ctx, setup, 0, s, t, q, texel);
  int32_t d = 0;
  // Rounds to the nearest level, with halves going to the larger image: rho = 3 gives ceil(1.585 +
  // 0.5) - 1 = 2, and a log2 of exactly 1.5 gives 1.
  if (rho > 1.0f) d = SaturateToInt32(std::ceil(std::log2(rho) + 0.5f)) - 1;
  Slot(ctx->texelSamplerMin)(ctx, setup, std::clamp(d, 0, tex->maxLevel), s, t, q, texel);
}

// Samples the two levels around log2 of the scale factor and mixes them by the fraction between.
void SelectMipLevelLinear(RenderContext* ctx, const SpanSetup* setup, int32_t, float s, float t, float q,
                          uint32_t* texel) {
  const TextureObject* tex = ctx->activeTexture;
  const float rho = TextureScaleFactor(ctx, setup, s, t, q);
  if (!(rho > tex->MinMagCrossover)) return Slot(ctx->texelSamplerMag)(ctx, setup, 0, s, t, q, texel);
  const TexelSampleFn min = Slot(ctx->texelSamplerMin);
  if (rho <= 1.0f) return min(ctx, setup, 0, s, t, q, texel);
  const float lambda = std::log2(rho);
  const int32_t d = SaturateToInt32(std::floor(lambda));
  // At the last level there is no smaller image to mix in, so that level is used alone.
  if (d >= tex->maxLevel) return min(ctx, setup, tex->maxLevel, s, t, q, texel);
  uint32_t a = 0, b = 0;
  min(ctx, setup, d, s, t, q, &a);
  min(ctx, setup, d + 1, s, t, q, &b);
  // `f` is the share of the smaller level. For rho = 3, lambda is 1.585, so level 2 counts 0.585
  // and level 1 counts 0.415.
  const float f = lambda - float(d);
  uint32_t out = 0;
  for (int c = 0; c < 4; ++c) {
    const int sh = 8 * c;
    out |= RoundByte(float((b >> sh) & 0xFF) * f + float((a >> sh) & 0xFF) * (1.0f - f)) << sh;
  }
  *texel = out;
}

// The result times four is the start of a group in TexelSamplerProcs, so these numbers and the
// table's order go together. GL_NEAREST falls to the default.
int FilterIndex(uint32_t filter) {
  switch (filter) {
    case GL_LINEAR: return 1;
    case GL_NEAREST_MIPMAP_NEAREST: return 2;
    case GL_LINEAR_MIPMAP_NEAREST: return 3;
    case GL_NEAREST_MIPMAP_LINEAR: return 4;
    case GL_LINEAR_MIPMAP_LINEAR: return 5;
    default: return 0;
  }
}

// Chooses all three samplers for the active texture.
void PickSamplers(RenderContext* ctx) {
  TextureObject* tex = ctx->activeTexture;
  const TextureParams& p = tex->params;
  // Bit 0 is S and bit 1 is T, matching the order inside each group of four.
  const int clampBits = (p.wrapS == GL_CLAMP) + 2 * (p.wrapT == GL_CLAMP);
  const TexelSampleFn mag = TexelSamplerProcs[FilterIndex(p.magFilter) * 4 + clampBits];
  const int minIndex = FilterIndex(p.minFilter) * 4 + clampBits;
  // The mask strips the mipmap part and leaves the in-level filter with its clamp bits:
  // GL_LINEAR_MIPMAP_NEAREST is 3 * 4 = 12, and 12 & 7 = 4 is SampleLinear.
  const TexelSampleFn min = TexelSamplerProcs[minIndex & 7];
  TexelSampleFn sample = TexelSamplerProcs[minIndex];
  // Mipmap selectors compare the scale factor themselves. Only plain filters need ChooseMinOrMag,
  // and if both are equal it is bypassed, which saves computing the scale factor.
  if (minIndex < 8) sample = min == mag ? min : &ChooseMinOrMag;
  ctx->texelSamplerMag = reinterpret_cast<void*>(mag);
  ctx->texelSamplerMin = reinterpret_cast<void*>(min);
  ctx->texelSampler = reinterpret_cast<void*>(sample);
  const bool sqrt2 = p.magFilter == GL_LINEAR &&
                     (p.minFilter == GL_NEAREST_MIPMAP_NEAREST || p.minFilter == GL_LINEAR_MIPMAP_NEAREST);
  tex->MinMagCrossover = sqrt2 ? kCrossoverSqrt2 : kCrossoverOne;
}

}  // namespace

void SampleTexel(RenderContext* ctx, const SpanSetup* setup, int32_t level, float s, float t, float q,
                 uint32_t* texel);
// The nearest sampler with repeat on both axes, placed as entry 0 of the table.
void SampleTexel(RenderContext* ctx, const SpanSetup* setup, int32_t level, float s, float t, float q,
                 uint32_t* texel) {
  SampleNearest<false, false>(ctx, setup, level, s, t, q, texel);
}

// Estimates how many level 0 texels one pixel step covers. By the quotient rule, the change of s /
// q is (ds - u * dq) / q. With q = 1, a width of 64 and stqDx[0] = 1/32 as the only delta, the
// result is 2, which is level 1.
float TextureScaleFactor(const RenderContext* ctx, const SpanSetup* setup, float s, float t, float q) {
  const float inv = 1.0f / q;
  const float u = s * inv, v = t * inv;
  const float ps = std::fabs(setup->stqDx[0] - u * setup->stqDx[2]) + std::fabs(setup->stqDy[0] - u * setup->stqDy[2]);
  const float pt = std::fabs(setup->stqDx[1] - v * setup->stqDx[2]) + std::fabs(setup->stqDy[1] - v * setup->stqDy[2]);
  const TextureLevel& base = ctx->activeTexture->levels[0];
  return pt < ps ? base.innerWidthF * ps * inv : base.innerHeightF * pt * inv;
}

// The mipmap groups repeat one selector because the wrap modes are already contained in the min
// and mag samplers it calls.
const TexelSampleFn TexelSamplerProcs[24] = {
    &SampleTexel,                 &SampleNearest<true, false>, &SampleNearest<false, true>, &SampleNearest<true, true>,
    &SampleLinear<false, false>,  &SampleLinear<true, false>,  &SampleLinear<false, true>,  &SampleLinear<true, true>,
    &SelectMipLevelNearest,       &SelectMipLevelNearest,      &SelectMipLevelNearest,      &SelectMipLevelNearest,
    &SelectMipLevelNearest,       &SelectMipLevelNearest,      &SelectMipLevelNearest,      &SelectMipLevelNearest,
    &SelectMipLevelLinear,        &SelectMipLevelLinear,       &SelectMipLevelLinear,       &SelectMipLevelLinear,
    &SelectMipLevelLinear,        &SelectMipLevelLinear,       &SelectMipLevelLinear,       &SelectMipLevelLinear,
};

// Has the sampler signature itself, so it can stand in a slot until the first texel is needed. It
// refills the slots and then passes the same arguments on, so that call gets its texel.
void PickTexelSampler(RenderContext* ctx, const SpanSetup* setup, int32_t level, float s, float t, float q,
                      uint32_t* texel) {
  PickSamplers(ctx);
  Slot(ctx->texelSampler)(ctx, setup, level, s, t, q, texel);
}

// All three slots are refilled, not just this one, so they agree on the same filters and wrap
// modes.
void PickTexelSamplerMin(RenderContext* ctx, const SpanSetup* setup, int32_t level, float s, float t, float q,
                         uint32_t* texel) {
  PickSamplers(ctx);
  Slot(ctx->texelSamplerMin)(ctx, setup, level, s, t, q, texel);
}

// Calls the slot only after PickSamplers has replaced it; the other order could run the old
// sampler.
void PickTexelSamplerMag(RenderContext* ctx, const SpanSetup* setup, int32_t level, float s, float t, float q,
                         uint32_t* texel) {
  PickSamplers(ctx);
  Slot(ctx->texelSamplerMag)(ctx, setup, level, s, t, q, texel);
}

}  // namespace kmx::icd
