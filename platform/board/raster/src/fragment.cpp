// Per-fragment operations, in OpenGL order: masking planes (pixel ownership
// and stipple), alpha test, depth test and depth write, blending or logic
// operation, colour plane mask, buffer select, palette index and select bit.
#include <algorithm>

#include "raster_internal.h"

namespace kmx::raster {

namespace {

// Blend factor codes: 0 zero, 1 one, 2 the other colour (source factor: the
// destination's, destination factor: the source's), 3 one minus it, 4 source
// alpha, 5 one minus source alpha, 6 destination alpha, 7 one minus it, 8
// (source only) alpha saturate. `other` is the colour the factor takes.
struct Factor {
  double r, g, b, a;
};
Factor FactorOf(uint32_t code, const Rgba& other, uint32_t srcA, uint32_t dstA) {
  constexpr double k = 1.0 / 255.0;
  switch (code) {
    case 0: return {0, 0, 0, 0};
    case 1: return {1, 1, 1, 1};
    case 2: return {other.r * k, other.g * k, other.b * k, other.a * k};
    case 3: return {1 - other.r * k, 1 - other.g * k, 1 - other.b * k, 1 - other.a * k};
    case 4: return {srcA * k, srcA * k, srcA * k, srcA * k};
    case 5: return {1 - srcA * k, 1 - srcA * k, 1 - srcA * k, 1 - srcA * k};
    case 6: return {dstA * k, dstA * k, dstA * k, dstA * k};
    case 7: return {1 - dstA * k, 1 - dstA * k, 1 - dstA * k, 1 - dstA * k};
    default: {
      const double f = std::min(srcA * k, 1 - dstA * k);
      return {f, f, f, 1};
    }
  }
}

Rgba Unpack(uint32_t w) { return {w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF, w >> 24}; }

uint32_t Mix(uint32_t s, double sf, uint32_t d, double df) {
  const double v = s * sf + d * df;
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<uint32_t>(v + 0.5);
}

}  // namespace

uint32_t Blend(uint32_t code, const Rgba& src, uint32_t dstWord) {
  if (code >= 0x60) return LogicOp(code, Pack(src), dstWord);
  const Rgba dst = Unpack(dstWord);
  uint32_t srcCode = code >> 3, dstCode = code & 7;
  const Factor sf = FactorOf(srcCode, dst, src.a, dst.a);
  const Factor df = FactorOf(dstCode, src, src.a, dst.a);
  return Pack({Mix(src.r, sf.r, dst.r, df.r), Mix(src.g, sf.g, dst.g, df.g), Mix(src.b, sf.b, dst.b, df.b),
               Mix(src.a, sf.a, dst.a, df.a)});
}

uint32_t BlendOrLogicOp(uint32_t code, uint32_t src, uint32_t dst) { return Blend(code & 0x7F, Unpack(src), dst); }

Fragments::Fragments(const Context& c, uint32_t header) : t(c.target) {
  const uint32_t* p = c.plain;
  const uint32_t* q = c.prot;
  ox = SignExtend13(q[kProtOrigin]);
  oy = SignExtend13(q[kProtOrigin] >> 16);
  mode = prim::EffectiveMode(header, q[kProtRasterMode], q[kProtModeEnables]);
  depthTest = (mode & prim::kModeDepthTest) != 0;
  depthFunc = p[kRegDepthFunc] & 7;
  // Depth is written only where the depth test runs, as OpenGL has it.
  depthWrite = depthTest && (q[kProtWriteEnables] & kWriteDepth) != 0;
  alphaFunc = (p[kRegAlphaTest] >> 8) & 7;
  alphaRef = p[kRegAlphaTest] & 0xFF;
  code = p[kRegBlend] & 0x7F;
  color8 = (q[kProtPixelMode] & 0xF) == kPixelKindColor8;
  planeMask = color8 ? (q[kProtPlaneMask] & 0xFF) : q[kProtPlaneMask];
  const uint32_t pixel = q[kProtPixelMode];
  writeShown = (pixel & kPixelWriteShown) != 0;
  writeA = !writeShown && (pixel & kPixelWriteA) != 0;
  writeB = !writeShown && (pixel & kPixelWriteB) != 0;
  writePalette = (q[kProtWriteEnables] & kWritePalette) != 0;
  writeSelect = (q[kProtWriteEnables] & kWriteSelect) != 0;
  paletteValue = static_cast<uint8_t>(q[kProtSelect] & 7);
  selectValue = static_cast<uint8_t>((q[kProtSelect] >> 16) & 1);
  // Raster-mode bit 24 is the client's one-eye drawing here, bit 12 the left
  // eye (even screen rows) against the right (odd rows). Plane 0 is the
  // scratch plane of fills, span writes and copies, never a window's mask, so
  // these packets do not test it.
  const uint32_t rasterMode = q[kProtRasterMode];
  if (rasterMode & kRasterOneEye) eyeRow = (rasterMode & kRasterLeftEye) ? 0 : 1;
  maskTests = (rasterMode >> 24) & 0x3E;
}

}  // namespace kmx::raster
