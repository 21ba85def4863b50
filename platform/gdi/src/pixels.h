// Pixel access on engine bitmaps of every format. 1 and 4 bpp keep the
// leftmost pixel in the high bits of a byte; wider formats are little-endian.
#pragma once

#include "objects.h"

namespace kmx::gdi {

struct Bitmap {
  BYTE* scan0 = nullptr;
  LONG delta = 0;
  LONG cx = 0, cy = 0;
  ULONG format = 0;
  ULONG bpp = 0;

  // A bitmap the engine can draw on directly; false for device surfaces.
  bool Attach(const SURFOBJ* pso) {
    if (pso == nullptr || pso->pvScan0 == nullptr || BitsPerPixel(pso->iBitmapFormat) == 0 ||
        pso->sizlBitmap.cx <= 0 || pso->sizlBitmap.cy <= 0)
      return false;
    scan0 = static_cast<BYTE*>(pso->pvScan0);
    delta = pso->lDelta;
    cx = pso->sizlBitmap.cx;
    cy = pso->sizlBitmap.cy;
    format = pso->iBitmapFormat;
    bpp = BitsPerPixel(format);
    return true;
  }
  ULONG Mask() const { return bpp == 32 ? 0xFFFFFFFFu : (1u << bpp) - 1; }
  BYTE* Row(LONG y) const { return scan0 + ptrdiff_t(y) * delta; }

  ULONG Get(LONG x, LONG y) const {
    const BYTE* row = Row(y);
    switch (bpp) {
      case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
      case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
      case 8: return row[x];
      case 16: return ULONG(row[2 * x]) | (ULONG(row[2 * x + 1]) << 8);
      case 24: return ULONG(row[3 * x]) | (ULONG(row[3 * x + 1]) << 8) | (ULONG(row[3 * x + 2]) << 16);
      default:
        return ULONG(row[4 * x]) | (ULONG(row[4 * x + 1]) << 8) | (ULONG(row[4 * x + 2]) << 16) |
               (ULONG(row[4 * x + 3]) << 24);
    }
  }

  void Put(LONG x, LONG y, ULONG v) const {
    BYTE* row = Row(y);
    switch (bpp) {
      case 1: {
        BYTE bit = BYTE(0x80 >> (x & 7));
        row[x >> 3] = (v & 1) ? BYTE(row[x >> 3] | bit) : BYTE(row[x >> 3] & ~bit);
        return;
      }
      case 4: {
        int shift = (x & 1) ? 0 : 4;
        row[x >> 1] = BYTE((row[x >> 1] & ~(0xF << shift)) | ((v & 0xF) << shift));
        return;
      }
      case 8: row[x] = BYTE(v); return;
      case 16:
        row[2 * x] = BYTE(v);
        row[2 * x + 1] = BYTE(v >> 8);
        return;
      case 24:
        row[3 * x] = BYTE(v);
        row[3 * x + 1] = BYTE(v >> 8);
        row[3 * x + 2] = BYTE(v >> 16);
        return;
      default:
        row[4 * x] = BYTE(v);
        row[4 * x + 1] = BYTE(v >> 8);
        row[4 * x + 2] = BYTE(v >> 16);
        row[4 * x + 3] = BYTE(v >> 24);
        return;
    }
  }
};

// A rop3 applied bit by bit: bit (P << 2 | S << 1 | D) of the code is the result.
inline ULONG ApplyRop3(ULONG rop3, ULONG p, ULONG s, ULONG d) {
  switch (rop3) {  // the common ones without the table walk
    case 0x00: return 0;
    case 0x55: return ~d;
    case 0x5A: return p ^ d;
    case 0x66: return s ^ d;
    case 0x88: return s & d;
    case 0xAA: return d;
    case 0xCC: return s;
    case 0xEE: return s | d;
    case 0xF0: return p;
    case 0xFF: return ~0u;
    default: break;
  }
  ULONG out = 0;
  for (ULONG idx = 0; idx < 8; ++idx) {
    if (!(rop3 & (1u << idx))) continue;
    out |= ((idx & 4) ? p : ~p) & ((idx & 2) ? s : ~s) & ((idx & 1) ? d : ~d);
  }
  return out;
}

// The rop3 of a mix (R2_ code 1-16) over pen and destination.
inline ULONG Rop3OfMix(ULONG r2) {
  ULONG rop2 = (r2 - 1) & 0xF;  // bit (P << 1 | D)
  ULONG rop3 = 0;
  for (ULONG idx = 0; idx < 8; ++idx) {
    ULONG p = (idx >> 2) & 1, d = idx & 1;
    if (rop2 & (1u << (p << 1 | d))) rop3 |= 1u << idx;
  }
  return rop3;
}

inline bool Rop3NeedsSource(ULONG rop3) { return ((rop3 >> 2) ^ rop3) & 0x33; }
inline bool Rop3NeedsPattern(ULONG rop3) { return ((rop3 >> 4) ^ rop3) & 0x0F; }
inline bool Rop3NeedsDest(ULONG rop3) { return ((rop3 >> 1) ^ rop3) & 0x55; }

// Reads and writes a device surface through its driver's DrvCopyBits into an
// engine bitmap covering `area` of it.
class DeviceWindow {
 public:
  ~DeviceWindow();
  // False (last error set) when the driver cannot copy.
  bool Read(SURFOBJ* device, const RECTL& area);
  bool WriteBack();
  SURFOBJ* Temp() const { return temp_; }
  const RECTL& Area() const { return area_; }

 private:
  SURFOBJ* device_ = nullptr;
  HSURF handle_ = 0;
  SURFOBJ* temp_ = nullptr;
  RECTL area_ = {};
};

bool IsDeviceSurface(const SURFOBJ* pso);

// Engine pattern brushes: the pixel of the brush at (x, y) in target format.
struct BrushSource {
  bool solid = true;
  ULONG color = 0;
  Bitmap pattern;
  Bitmap mask;  // bpp 0: none
  const EngXlate* xlate = nullptr;
  POINTL origin = {0, 0};
  bool Init(BRUSHOBJ* pbo, const POINTL* pptlBrush);
  ULONG At(LONG x, LONG y) const;
  bool HasMask() const { return mask.bpp == 1; }
  ULONG MaskAt(LONG x, LONG y) const;
};

}  // namespace kmx::gdi
