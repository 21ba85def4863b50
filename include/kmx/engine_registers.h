// The board engine's registers: their numbers in a load or read mask and the
// fields of the values the drivers write into them. Header-only, standard
// library only; engine.h builds the load words from these numbers.
#pragma once

#include <cstdint>

namespace kmx::engine {

// ---- Register numbers ----------------------------------------------------------
// Bit n of a load or read mask names register n.
enum class Reg : uint32_t {
  Color = 0,            // foreground colour, packed (alpha 24-31, blue 16-23, green 8-15, red 0-7)
  Background = 1,       // background colour: 0 bits of an opaque bitmap
  Depth = 2,            // depth of fills and points
  RasterMode = 3,       // a plain load of the raster mode: keeps bits 26-31
  StipplePattern = 4,   // line stipple or line style pattern, bit 0 first
  StippleControl = 5,   // line stipple control (StippleControl below)
  AlphaTest = 6,        // function << 8 | reference
  DepthFunction = 7,    // depth comparison, GL function & 7
  RasterFunction = 8,   // blend code or logic operation (kFunctionLogic + op)
  Plain9 = 9,           // kept at its prologue value
  SmoothLine = 10,      // anti-aliased lines: blend code in bits 0-7 and 8-15, kSmoothLineNarrow
  TextureBase = 11,     // texel column bits 0-15, row bits 16-31
  TextureMode = 12,
  Plain13 = 13,
};

enum class Prot : uint32_t {
  Origin = 0,         // OriginWord
  RasterMode = 1,     // kRaster* bits
  ModeEnables = 2,    // which header mode bits a packet may set itself
  WriteEnables = 3,   // kWrite* bits
  PlaneMask = 4,      // colour planes written (low byte at 8 bits per pixel)
  Prot5 = 5,
  Prot6 = 6,
  PaletteSelect = 7,  // palette index bits 0-2, select value bit 16
  BufferSelect = 8,   // pixel kind and buffers: kPixel* bits
};

// A register's place in a register file of 16.
constexpr uint32_t RegIndex(Reg r) { return static_cast<uint32_t>(r); }
constexpr uint32_t RegIndex(Prot r) { return static_cast<uint32_t>(r); }

constexpr uint32_t RegBit(Reg r) { return 1u << static_cast<uint32_t>(r); }
constexpr uint32_t RegBit(Prot r) { return 1u << static_cast<uint32_t>(r); }

// Mask of the registers named, for a load or read word.
template <typename... R>
constexpr uint32_t RegisterMask(R... r) {
  return (0u | ... | RegBit(r));
}

// ---- Origin (protected 0) ----------------------------------------------------------
// x in bits 0-12, y in bits 16-28, both signed.
constexpr uint32_t kOriginFieldMask = 0x1FFF;
constexpr uint32_t OriginWord(int32_t x, int32_t y) {
  return (static_cast<uint32_t>(x) & kOriginFieldMask) | ((static_cast<uint32_t>(y) & kOriginFieldMask) << 16);
}

// ---- Raster mode (protected 1) --------------------------------------------------------
constexpr uint32_t kRasterAntiAliased = 0x00000001;
constexpr uint32_t kRasterStippled = 0x00000004;
constexpr uint32_t kRasterFlat = 0x00000040;
constexpr uint32_t kRasterDepthTest = 0x00000400;
constexpr uint32_t kRasterLeftEye = 0x00001000;
// Bits 24-29 test masking planes 0-5: plane 0 passes where its bit is 1,
// planes 1-5 where it is 0. The client's raster forms read bit 24 as
// one-eye drawing instead.
constexpr uint32_t kRasterMaskPlaneShift = 24;
constexpr uint32_t RasterMaskPlane(uint32_t plane) { return 1u << (kRasterMaskPlaneShift + plane); }
constexpr uint32_t kRasterMaskPlanes = 0x3F000000;
constexpr uint32_t kRasterOneEye = RasterMaskPlane(0);
constexpr uint32_t kRasterPolygonStipple = 0x02000000;
// Bits 26-31: the window's masking planes, set by protected loads only.
constexpr uint32_t kRasterWindowPlanes = 0xFC000000;

// ---- Mode enables (protected 2) -------------------------------------------------------
constexpr uint32_t kModeEnablesAll = 0x03007FFF;  // the client's value
constexpr uint32_t kModeEnablesGdi = 0x00007FFF;  // the display driver's

// ---- Write enables (protected 3) --------------------------------------------------------
constexpr uint32_t kWriteSelect = 0x0400;   // the select bit, from protected 7 bit 16
constexpr uint32_t kWritePalette = 0x1000;  // the palette index, from protected 7 bits 0-2
constexpr uint32_t kWriteDepth = 0x4000;
// Bits the display driver's GDI state keeps set besides the palette index.
constexpr uint32_t kWriteGdiBits = 0x00C0;
// In masking-plane memory bits 0-5 choose the planes written.
constexpr uint32_t WriteMaskPlane(uint32_t plane) { return 1u << plane; }
constexpr uint32_t kWriteMaskPlanes = 0x3F;

// ---- Palette select (protected 7) ---------------------------------------------------------
constexpr uint32_t kPaletteIndexMask = 0x7;
constexpr uint32_t kSelectShift = 16;
constexpr uint32_t SelectValue(uint32_t buffer) { return (buffer & 1) << kSelectShift; }

// ---- Buffer select (protected 8) -------------------------------------------------------------
// Pixel kind in the low four bits.
constexpr uint32_t kPixelKindMask = 0xF;
constexpr uint32_t kPixelColor32 = 2;
constexpr uint32_t kPixelColor8 = 3;
constexpr uint32_t kPixelMask = 8;   // masking-plane memory
constexpr uint32_t kPixelDepth = 9;
constexpr uint32_t kPixelWriteA = 0x10;
constexpr uint32_t kPixelWriteB = 0x20;
constexpr uint32_t kPixelWriteShown = 0x40;  // the buffer the pixel's select bit shows
constexpr uint32_t kPixelReadB = 0x80;
constexpr uint32_t kPixelReadShown = 0x100;
constexpr uint32_t kPixelTexture = 0x800;    // texture memory
constexpr uint32_t kPixelWithIndex = 0x2000; // second word of two-word pixels: palette index (else depth)

// ---- Depth function (plain 7) ---------------------------------------------------------------
// The comparison's OpenGL function code & 7 (never 0, less 1, ..., always 7).
constexpr uint32_t kDepthAlways = 7;

// ---- Raster function (plain 8) and smooth lines (plain 10) ---------------------------------------
// Codes below 0x60 blend; 0x60 + op is logic operation op of s with d.
constexpr uint32_t kFunctionLogic = 0x60;
constexpr uint32_t LogicFunction(uint32_t op) { return kFunctionLogic | (op & 0xF); }
constexpr uint32_t kFunctionClear = LogicFunction(0x0);
constexpr uint32_t kFunctionAnd = LogicFunction(0x1);
constexpr uint32_t kFunctionCopy = LogicFunction(0x3);
constexpr uint32_t kFunctionXor = LogicFunction(0x6);
constexpr uint32_t kFunctionInvert = LogicFunction(0xA);
constexpr uint32_t kFunctionCopyInverted = LogicFunction(0xC);
constexpr uint32_t kFunctionSet = LogicFunction(0xF);

// A blend code is source factor << 3 | destination factor. Factors: 0 zero,
// 1 one, 2 the other side's colour, 3 one minus it, 4 source alpha, 5 one
// minus it, 6 destination alpha, 7 one minus it, 8 (source only) alpha
// saturate.
constexpr uint32_t kFactorSourceAlpha = 4;
constexpr uint32_t kFactorOneMinusSourceAlpha = 5;
constexpr uint32_t BlendFunction(uint32_t source, uint32_t destination) {
  return (source & 0xF) << 3 | (destination & 7);
}

constexpr uint32_t kSmoothLineNarrow = 0x10000;  // the two-pixel footprint (clear: three)
// Anti-aliased fragments blend by the low byte; the client writes the code
// into both.
constexpr uint32_t SmoothLineWord(uint32_t function, bool narrow) {
  return (function & 0xFF) << 8 | (function & 0xFF) | (narrow ? kSmoothLineNarrow : 0);
}

// ---- Line stipple (plain 4 and 5) ------------------------------------------------------------------
// Control: bits 0-7 pattern length - 1, 8-15 pixels per pattern bit, 16-20
// the pattern bit reached, 24-31 the count within its repeat.
constexpr uint32_t StippleControl(uint32_t lengthMinus1, uint32_t factor, uint32_t bit = 0, uint32_t count = 0) {
  return (lengthMinus1 & 0xFF) | ((factor & 0xFF) << 8) | ((bit & 0x1F) << 16) | ((count & 0xFF) << 24);
}
// The same pattern length and factor, the position moved to `bit`, `count`.
constexpr uint32_t kStipplePatternFields = 0xFFFF;
constexpr uint32_t StippleControlAt(uint32_t control, uint32_t bit, uint32_t count) {
  return (control & kStipplePatternFields) | StippleControl(0, 0, bit, count);
}

// ---- Palette memory (LoadVSM palette load) ----------------------------------------------------------
constexpr uint32_t PaletteAddress(uint32_t palette, uint32_t entry) { return ((palette & 7) << 8) | (entry & 0xFF); }

}  // namespace kmx::engine
