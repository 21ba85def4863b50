// Texture sampling from texture memory. The texture-mode register gives the
// level-0 size exponents (bits 0-3 across, 4-7 down), the filter (bit 12
// mip-mapped, bit 13 nearest texel, bit 14 nearest level) and the
// environment (bits 20-22: 4 decal, anything else modulate). Coordinates
// always repeat: the client textures in software whenever it clamps.
#include <algorithm>
#include <cmath>

#include "raster_internal.h"

namespace kmx::raster {

uint32_t MipLevelAddress(MipLayout layout, uint32_t base, int level) {
  if (layout == MipLayout::None || level <= 0) return base;
  const bool wide = layout == MipLayout::Wide;
  const uint32_t toggle = wide ? 0x08000000u : 0x04000000u;
  const uint32_t mask = wide ? 0xF8000000u : 0xFC000000u;
  uint32_t b = (base ^ toggle) & mask;
  uint32_t l = wide ? (((base >> 1) & 0x03FF03FFu) | b | 0x04000400u) : (((base >> 1) & 0x03FF01FFu) | b | 0x00000600u);
  for (int i = 1; i < level; ++i) {
    b ^= toggle;
    l = wide ? (((l >> 1) & 0x03FF03FFu) | b | 0x04000400u)
             : ((((l | 0x04000000u) >> 1) & 0x03FF01FFu) | b | 0x00000600u);
  }
  return l;
}

Sampler::Sampler(const Context& c) : mem_(c.texture), base_(c.plain[kRegTextureBase]) {
  const uint32_t mode = c.plain[kRegTextureMode];
  ew_ = static_cast<int>(mode & 0xF);
  eh_ = static_cast<int>((mode >> 4) & 0xF);
  // 2^15 texels on a side is more than any texture memory holds.
  ew_ = std::min(ew_, 15);
  eh_ = std::min(eh_, 15);
  w_ = 1u << ew_;
  h_ = 1u << eh_;
  mip_ = (mode & 0x1000) != 0;
  nearest_ = (mode & 0x2000) != 0;
  mipNearest_ = (mode & 0x4000) != 0;
  decal_ = ((mode >> 20) & 7) == 4;
  levels_ = mip_ && mem_.layout != MipLayout::None ? std::max(ew_, eh_) + 1 : 1;
}

uint32_t Sampler::Texel(uint32_t base, uint32_t column, uint32_t row) const {
  // Board 204's texture memory is 1024 texels wide: column bit 10 of an
  // address is its force bit, not a column.
  const uint32_t start = mem_.layout == MipLayout::Narrow ? base & 0x3FF : base & 0xFFFF;
  const uint32_t x = start + column;
  const uint32_t y = (base >> 16) + row;
  if (!mem_.texels || x >= mem_.width || y >= mem_.height) return 0;
  return mem_.texels[static_cast<size_t>(y) * mem_.rowStride + x];
}

namespace {

// Repeat: the texel index of coordinate u (in texels) on an axis of `size`
// texels, a power of two, and the fraction past it.
bool Wrap(double u, uint32_t size, uint32_t* index, double* frac) {
  if (!(std::fabs(u) < 1e15)) return false;  // also NaN and infinities
  const double f = std::floor(u);
  *index = static_cast<uint32_t>(static_cast<int64_t>(f) & (size - 1));
  *frac = u - f;
  return true;
}

Rgba Unpack(uint32_t w) { return {w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF, w >> 24}; }

uint32_t Round(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<uint32_t>(v + 0.5);
}

Rgba Lerp(const Rgba& a, const Rgba& b, double f) {
  return {Round(a.r + (double(b.r) - a.r) * f), Round(a.g + (double(b.g) - a.g) * f),
          Round(a.b + (double(b.b) - a.b) * f), Round(a.a + (double(b.a) - a.a) * f)};
}

}  // namespace

Rgba Sampler::Level(int level, double s, double t, bool nearest) const {
  const uint32_t base = MipLevelAddress(mem_.layout, base_, level);
  const uint32_t lw = std::max(1u, w_ >> level), lh = std::max(1u, h_ >> level);
  uint32_t i0, j0;
  double a, b;
  if (nearest) {
    if (!Wrap(s * lw, lw, &i0, &a) || !Wrap(t * lh, lh, &j0, &b)) return {0, 0, 0, 0};
    return Unpack(Texel(base, i0, j0));
  }
  if (!Wrap(s * lw - 0.5, lw, &i0, &a) || !Wrap(t * lh - 0.5, lh, &j0, &b)) return {0, 0, 0, 0};
  const uint32_t i1 = (i0 + 1) & (lw - 1), j1 = (j0 + 1) & (lh - 1);
  // Bilinear weights to 1/256 of a texel, as a filter in hardware keeps them.
  const uint32_t wa = static_cast<uint32_t>(a * 256.0 + 0.5), wb = static_cast<uint32_t>(b * 256.0 + 0.5);
  const uint32_t t00 = Texel(base, i0, j0), t10 = Texel(base, i1, j0);
  const uint32_t t01 = Texel(base, i0, j1), t11 = Texel(base, i1, j1);
  auto mix = [&](int shift) {
    const uint32_t top = ((t00 >> shift) & 0xFF) * (256 - wa) + ((t10 >> shift) & 0xFF) * wa;
    const uint32_t bottom = ((t01 >> shift) & 0xFF) * (256 - wa) + ((t11 >> shift) & 0xFF) * wa;
    return (top * (256 - wb) + bottom * wb + 32768) >> 16;
  };
  return {mix(0), mix(8), mix(16), mix(24)};
}

Rgba Sampler::Sample(double s, double t, double rho) const {
  if (!mip_) return Level(0, s, t, nearest_);
  const double lambda = rho > 0 && std::isfinite(rho) ? std::log2(rho) : 0.0;
  // Magnified, the level-0 texel filter of the mode serves as the
  // magnification filter (the register has no field of its own for it).
  if (lambda <= 0.0 || levels_ == 1) return Level(0, s, t, nearest_);
  const int last = levels_ - 1;
  if (mipNearest_) {
    const int d = lambda <= 0.5 ? 0 : std::min(last, static_cast<int>(std::ceil(lambda + 0.5)) - 1);
    return Level(d, s, t, nearest_);
  }
  const int d0 = std::min(last, static_cast<int>(std::floor(lambda)));
  const int d1 = std::min(last, d0 + 1);
  const Rgba a = Level(d0, s, t, nearest_);
  if (d1 == d0) return a;
  return Lerp(a, Level(d1, s, t, nearest_), lambda - std::floor(lambda));
}

Rgba Sampler::Apply(Rgba f, Rgba t) const {
  if (decal_) {
    auto mix = [&](uint32_t fc, uint32_t tc) { return (fc * (255 - t.a) + tc * t.a + 127) / 255; };
    return {mix(f.r, t.r), mix(f.g, t.g), mix(f.b, t.b), f.a};
  }
  return {(f.r * t.r + 127) / 255, (f.g * t.g + 127) / 255, (f.b * t.b + 127) / 255, (f.a * t.a + 127) / 255};
}

}  // namespace kmx::raster
