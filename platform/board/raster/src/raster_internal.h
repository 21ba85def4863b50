// Inside of the raster module: the per-packet fragment state and the
// texture sampler that the triangle, vector and point paths share.
#pragma once

#include <cmath>
#include <cstdint>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "kmx/board_raster.h"
#include "kmx/engine_primitives.h"
#include "kmx/engine_registers.h"

namespace kmx::raster {

namespace prim = kmx::engine::primitive;

// Register numbers and bits read here (kmx/engine_registers.h).
using engine::Prot;
using engine::Reg;
using engine::RegIndex;
constexpr int kRegColor = RegIndex(Reg::Color), kRegPointDepth = RegIndex(Reg::Depth),
              kRegStipplePattern = RegIndex(Reg::StipplePattern), kRegStippleControl = RegIndex(Reg::StippleControl),
              kRegAlphaTest = RegIndex(Reg::AlphaTest), kRegDepthFunc = RegIndex(Reg::DepthFunction),
              kRegBlend = RegIndex(Reg::RasterFunction), kRegAntiAlias = RegIndex(Reg::SmoothLine),
              kRegTextureBase = RegIndex(Reg::TextureBase), kRegTextureMode = RegIndex(Reg::TextureMode);
constexpr int kProtOrigin = RegIndex(Prot::Origin), kProtRasterMode = RegIndex(Prot::RasterMode),
              kProtModeEnables = RegIndex(Prot::ModeEnables), kProtWriteEnables = RegIndex(Prot::WriteEnables),
              kProtPlaneMask = RegIndex(Prot::PlaneMask), kProtSelect = RegIndex(Prot::PaletteSelect),
              kProtPixelMode = RegIndex(Prot::BufferSelect);

using engine::kRasterLeftEye;
using engine::kRasterOneEye;
using engine::kWriteDepth;
using engine::kWritePalette;
using engine::kWriteSelect;
constexpr uint32_t kPixelKindColor8 = engine::kPixelColor8;
using engine::kPixelWriteA;
using engine::kPixelWriteB;
using engine::kPixelWriteShown;
constexpr uint32_t kAntiAliasNarrow = engine::kSmoothLineNarrow;  // register 10: two-pixel footprint

// Largest screen-space coordinate a primitive may have (pixels); beyond it a
// triangle or segment is not drawn, so the fixed-point set-up cannot overflow.
constexpr double kCoordinateLimit = 262144.0;

inline int SignExtend13(uint32_t v) { return static_cast<int>((v & 0x1FFF) ^ 0x1000) - 0x1000; }

// Colour of one fragment, 0 .. 255 per component.
struct Rgba {
  uint32_t r, g, b, a;
};

inline uint32_t Pack(const Rgba& c) { return c.r | (c.g << 8) | (c.b << 16) | (c.a << 24); }

// Blending (codes below 0x60) or a logic operation (0x60-0x6F) of a fragment
// with the colour word it lands on.
uint32_t Blend(uint32_t code, const Rgba& src, uint32_t dstWord);

// NaN: 0. Per colour component of every fragment, so on x86 it is the two
// instructions whose NaN rule (the second operand) gives exactly that,
// instead of two branches the compiler keeps.
inline double Clamp01(double c) {
#ifdef __SSE2__
  const __m128d v = _mm_max_sd(_mm_set_sd(c), _mm_setzero_pd());
  return _mm_cvtsd_f64(_mm_min_sd(v, _mm_set_sd(1.0)));
#else
  return c > 0.0 ? (c < 1.0 ? c : 1.0) : 0.0;
#endif
}

// 0 at or below 0 (and for NaN), 255 at or above 1: the clamp is exact, so
// it needs no branch.
inline uint32_t ToByte(double c) { return static_cast<uint32_t>(Clamp01(c) * 255.0 + 0.5); }

// Per-vertex attributes that triangles and segments interpolate, colours
// clamped at the vertex (before interpolation, as OpenGL has it).
enum { kZ, kR, kG, kB, kA, kS, kT, kQ, kAttrs };

inline void ReadAttributes(const prim::Vertex& v, double (&attr)[kAttrs]) {
  attr[kZ] = v.z;
  attr[kR] = Clamp01(v.r);
  attr[kG] = Clamp01(v.g);
  attr[kB] = Clamp01(v.b);
  attr[kA] = Clamp01(v.a);
  attr[kS] = v.s;
  attr[kT] = v.t;
  attr[kQ] = v.q;
}

inline Rgba AttributeColor(const double (&attr)[kAttrs]) {
  return {ToByte(attr[kR]), ToByte(attr[kG]), ToByte(attr[kB]), ToByte(attr[kA])};
}

// What a routine instance interpolates: its vertex format's traits.
template <bool kDepth, bool kShaded, bool kTexture>
struct FormatTraits {
  static constexpr bool depth = kDepth;
  static constexpr bool shaded = kShaded;
  static constexpr bool texture = kTexture;
};

// Everything the per-fragment operations need, read from the registers once
// per packet.
struct Fragments {
  Target t;
  int ox = 0, oy = 0;  // origin, added to window positions
  uint32_t mode = 0;   // effective mode bits of the packet
  bool depthTest = false, depthWrite = false;
  uint32_t depthFunc = 7;
  uint32_t alphaFunc = 7, alphaRef = 0;
  uint32_t code = 0x63;  // blend (below 0x60) or logic operation (0x60-0x6F)
  uint32_t planeMask = 0xFFFFFFFF;
  bool color8 = false;
  bool writeA = false, writeB = false, writeShown = false;
  bool writePalette = false, writeSelect = false;
  uint8_t paletteValue = 0, selectValue = 0;
  uint32_t maskTests = 0;  // masking planes 1-5 honoured (bits 1-5)
  int eyeRow = -1;         // one eye only: the row parity drawn, else -1

  Fragments(const Context& c, uint32_t header);

  // Screen position of a stream coordinate (pixel centres at integers).
  double ScreenX(double streamX) const { return streamX - prim::kBias + ox; }
  double ScreenY(double streamY) const { return streamY - prim::kBias + oy; }

  // One fragment at screen pixel (x, y), inside the target.
  void Write(int x, int y, uint32_t depth, Rgba c) const { WriteWithCode(x, y, depth, c, code); }
  void WriteWithCode(int x, int y, uint32_t depth, Rgba c, uint32_t blendCode) const;
};

inline void Fragments::WriteWithCode(int x, int y, uint32_t depth, Rgba c, uint32_t blendCode) const {
  // Pixel ownership: one eye of an interleaved stereo pair, then the window
  // and stipple planes (1-5), which pass where their bit is 0.
  if (eyeRow >= 0 && (y & 1) != eyeRow) return;
  if (maskTests != 0 && t.mask.base && (maskTests & t.mask.At(x, y))) return;
  if (alphaFunc != 7 && !Compare(alphaFunc, c.a, alphaRef)) return;
  if (depthTest && t.depth.base) {
    uint32_t& stored = t.depth.At(x, y);
    if (!Compare(depthFunc, depth, stored)) return;
    if (depthWrite) stored = depth;
  }
  uint32_t* targets[2] = {nullptr, nullptr};
  if (writeShown) {
    const bool b = t.select.base && t.select.At(x, y) != 0;
    const Plane<uint32_t>& p = b ? t.colorB : t.colorA;
    if (p.base) targets[0] = &p.At(x, y);
  } else {
    if (writeA && t.colorA.base) targets[0] = &t.colorA.At(x, y);
    if (writeB && t.colorB.base) targets[1] = &t.colorB.At(x, y);
  }
  const uint32_t packed = Pack(c);
  for (uint32_t* d : targets) {
    if (!d) continue;
    const uint32_t old = *d;
    const uint32_t v = blendCode == 0x63 ? packed : Blend(blendCode, c, old);
    *d = (v & planeMask) | (old & ~planeMask);
  }
  if (writePalette && t.palette.base) t.palette.At(x, y) = paletteValue;
  if (writeSelect && t.select.base) t.select.At(x, y) = selectValue;
}

// 0 at or below 0 (and for NaN), all ones at or above 2^32 - 1, else
// truncated; branch-free on x86 as Clamp01 is.
inline uint32_t DepthWord(double z) {
#ifdef __SSE2__
  const __m128d v = _mm_max_sd(_mm_set_sd(z), _mm_setzero_pd());
  return static_cast<uint32_t>(_mm_cvttsd_si64(_mm_min_sd(v, _mm_set_sd(4294967295.0))));
#else
  if (!(z > 0.0)) return 0;
  if (z >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(z);
#endif
}

// Texture sampling with the texture-mode register (plain 12) and the base
// address (plain 11).
class Sampler {
 public:
  Sampler(const Context& c);
  bool Mipmapped() const { return mip_; }
  // Texel colour at (s, t) (texture coordinates after the division by q);
  // `rho` is the scale factor (texels per pixel) for the level choice.
  Rgba Sample(double s, double t, double rho) const;
  // Applies the texture environment to a fragment colour.
  Rgba Apply(Rgba fragment, Rgba texel) const;
  uint32_t width() const { return w_; }
  uint32_t height() const { return h_; }

 private:
  Rgba Level(int level, double s, double t, bool nearest) const;
  uint32_t Texel(uint32_t base, uint32_t column, uint32_t row) const;

  TextureMemory mem_;
  uint32_t base_ = 0;
  uint32_t w_ = 1, h_ = 1;
  int ew_ = 0, eh_ = 0;
  bool nearest_ = false, mip_ = false, mipNearest_ = false, decal_ = false;
  int levels_ = 1;
};

}  // namespace kmx::raster
