// Brush realization for the pattern fills, and the dithering of a colour into
// a monochrome 8 x 8 pattern.
#include <cstring>

#include "driver.h"

namespace {

// Bit values as BrushSize tests them: 1 allows 2 pixels, 2 allows 4 and 4 allows 8. The value 6
// thus refuses the 2 x 2 pattern.
constexpr ULONG kSizes1 = 7;  // 2, 4 and 8 pixels
constexpr ULONG kSizes4 = 6;  // 4 and 8
constexpr ULONG kSizes32 = 7;
constexpr ULONG kDitherMode = 2;

ULONG Repeat4(ULONG byte) { return byte * 0x01010101u; }

// The stride is signed and widened before the multiplication, so bottom-up bitmaps with a negative
// lDelta work too.
const BYTE* Row(const SURFOBJ* so, LONG y) { return static_cast<const BYTE*>(so->pvScan0) + ptrdiff_t(y) * so->lDelta; }

// Order in which the 64 pixels of the dither pattern are switched on.
const BYTE ajByte[64] = {0, 4, 0, 4, 2, 6, 2, 6, 0, 4, 0, 4, 2, 6, 2, 6, 1, 5, 1, 5, 3, 7,
                         3, 7, 1, 5, 1, 5, 3, 7, 3, 7, 0, 4, 0, 4, 2, 6, 2, 6, 0, 4, 0, 4,
                         2, 6, 2, 6, 1, 5, 1, 5, 3, 7, 3, 7, 1, 5, 1, 5, 3, 7, 3, 7};
// Entry k pairs with entry k of ajByte, which names the row while this one names the bit in it.
// Pixel 0 is bit 0x80 of row 0, pixel 1 bit 0x08 of row 4.
const BYTE ajBits[64] = {0x80, 0x08, 0x08, 0x80, 0x20, 0x02, 0x02, 0x20, 0x20, 0x02, 0x02, 0x20, 0x80,
                         0x08, 0x08, 0x80, 0x40, 0x04, 0x04, 0x40, 0x10, 0x01, 0x01, 0x10, 0x10, 0x01,
                         0x01, 0x10, 0x40, 0x04, 0x04, 0x40, 0x40, 0x04, 0x04, 0x40, 0x10, 0x01, 0x01,
                         0x10, 0x10, 0x01, 0x01, 0x10, 0x40, 0x04, 0x04, 0x40, 0x80, 0x08, 0x08, 0x80,
                         0x20, 0x02, 0x02, 0x20, 0x20, 0x02, 0x02, 0x20, 0x80, 0x08, 0x08, 0x80};

bool RealizeMono(RealizedBrush* rb, SURFOBJ* pat, XLATEOBJ* pxlo, LONG size) {
  // Without a translation, or a trivial one, the pattern's own values stand:
  // 1 and 0. Any other must have both entries.
  ULONG fore = 1, back = 0;
  if (pxlo != nullptr && !(pxlo->flXlate & XO_TRIVIAL)) {
    // Entry 1 of the vector colours the 1 bits and entry 0 the 0 bits, hence the demand for two
    // entries.
    const ULONG* v = (pxlo->flXlate & XO_TABLE) ? pxlo->pulXlate : XLATEOBJ_piVector(pxlo);
    if (v == nullptr || pxlo->cEntries < 2) return false;
    fore = v[1];
    back = v[0];
  }
  rb->foreground = fore;
  rb->background = back;
  rb->kind = kBrushMono;
  for (LONG r = 0; r < size; ++r) {
    BYTE b = Row(pat, r)[0];
    if (size == 8) {
      // The bits are reversed so that the leftmost pixel becomes the lowest bit, then repeated to
      // fill the 32-bit row.
      rb->pattern[r] = Repeat4(BitReverse[b]);
    } else if (size == 4) {
      // Reversing moves the four pixels into the low nibble, and the shift copies them to the high
      // one: 0xC0 becomes 0x03, then 0x33. The row also serves four lines further down.
      ULONG v = BitReverse[b & 0xF0];
      rb->pattern[r] = rb->pattern[r + 4] = Repeat4((v | v << 4) & 0xFF);
    } else {
      ULONG v = BitReverse[b & 0xC0];
      // Two pixels are repeated four times in the byte: 0x80 reverses to 0x01 and gives 0x55.
      ULONG word = Repeat4((v | v << 2 | v << 4 | v << 6) & 0xFF);
      for (LONG k = r; k < 8; k += 2) rb->pattern[k] = word;
    }
  }
  return true;
}

// A nibble past the translation's entries cannot be coloured: the brush is
// refused and the drawing goes to the engine.
bool Realize4(RealizedBrush* rb, SURFOBJ* pat, XLATEOBJ* pxlo, LONG size) {
  if (pxlo == nullptr) return false;
  const ULONG* v =
      (pxlo->iSrcType == PAL_INDEXED && pxlo->pulXlate == nullptr) ? XLATEOBJ_piVector(pxlo) : pxlo->pulXlate;
  if (v == nullptr || pxlo->cEntries == 0) return false;
  for (LONG r = 0; r < size; ++r)
    for (LONG c = 0; c < size; ++c) {
      BYTE b = Row(pat, r)[c / 2];
      // The left pixel of each pair is in the high nibble.
      ULONG nibble = (c & 1) ? b & 0xF : b >> 4;
      if (nibble >= pxlo->cEntries) return false;
      // Smaller patterns are tiled to 8 x 8. For size 4, the pixel in row 1, column 2 fills
      // entries 10, 14, 42 and 46.
      for (LONG ty = r; ty < 8; ty += size)
        for (LONG tx = c; tx < 8; tx += size) rb->pattern[ty * 8 + tx] = v[nibble];
    }
  return true;
}

void Realize32(RealizedBrush* rb, SURFOBJ* pat, LONG size) {
  for (LONG r = 0; r < size; ++r)
    for (LONG c = 0; c < size; ++c) {
      const BYTE* p = Row(pat, r) + 4 * c;
      // The fourth byte of the pixel is dropped, and no translation is applied to this format.
      ULONG v = ULONG(p[0]) | ULONG(p[1]) << 8 | ULONG(p[2]) << 16;
      for (LONG ty = r; ty < 8; ty += size)
        for (LONG tx = c; tx < 8; tx += size) rb->pattern[ty * 8 + tx] = v;
    }
}

}  // namespace

// Returns a yes or no, not a size. Patterns that aren't square are refused.
ULONG BrushSize(ULONG allowed, LONG width, LONG height) {
  if (width != height) return 0;
  ULONG bit = width == 2 ? 1 : width == 4 ? 2 : width == 8 ? 4 : 0;
  return (allowed & bit) ? 1 : 0;
}

RealizedBrush* ZqBrushOf(BRUSHOBJ* pbo) {
  if (pbo == nullptr) return nullptr;
  // A brush already realized is reused; otherwise GDI is asked for it, and the result may be null.
  void* rb = pbo->pvRbrush != nullptr ? pbo->pvRbrush : BRUSHOBJ_pvGetRbrush(pbo);
  return static_cast<RealizedBrush*>(rb);
}

extern "C" BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ*, SURFOBJ* psoPattern, SURFOBJ*, XLATEOBJ* pxlo, ULONG) {
  if (pbo == nullptr || psoPattern == nullptr || psoPattern->iType != STYPE_BITMAP || psoPattern->pvScan0 == nullptr)
    return FALSE;
  LONG cx = psoPattern->sizlBitmap.cx, cy = psoPattern->sizlBitmap.cy;
  ULONG format = psoPattern->iBitmapFormat;
  ULONG allowed = format == BMF_1BPP ? kSizes1 : format == BMF_4BPP ? kSizes4 : format == BMF_32BPP ? kSizes32 : 0;
  // The realizers index by this size without further checks, so it must be settled before they
  // run.
  if (!BrushSize(allowed, cx, cy)) return FALSE;
  ULONG bytes = format == BMF_1BPP ? kRealizedMonoSize : kRealizedColourSize;
  auto* rb = static_cast<RealizedBrush*>(BRUSHOBJ_pvAllocRbrush(pbo, bytes));
  if (rb == nullptr) return FALSE;
  std::memset(rb, 0, bytes);
  if (format == BMF_1BPP) return RealizeMono(rb, psoPattern, pxlo, cx) ? TRUE : FALSE;
  rb->foreground = rb->background = 0;
  rb->kind = kBrushColour;
  if (format == BMF_4BPP) return Realize4(rb, psoPattern, pxlo, cx) ? TRUE : FALSE;
  Realize32(rb, psoPattern, cx);
  return TRUE;
}

extern "C" ULONG DrvDitherColor(DHPDEV, ULONG iMode, ULONG rgb, ULONG* pul) {
  if (iMode != kDitherMode || pul == nullptr) return 0;
  std::memset(pul, 0, 8 * sizeof(ULONG));
  ULONG r = rgb & 0xFF, g = rgb >> 8 & 0xFF, b = rgb >> 16 & 0xFF;
  // The weights add up to 256, so n runs from 0 for black to 64 for white and stays within the
  // tables. A mid grey of 128 gives 129 / 4 = 32 pixels, half the pattern.
  ULONG n = ((r * 77 + g * 151 + b * 28) / 256 + 1) / 4;
  for (ULONG k = 0; k < n; ++k) pul[ajByte[k]] |= ajBits[k];
  return 1;
}
