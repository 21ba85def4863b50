// Transfers between engine bitmaps and the screens: the put converters turn
// every source format into the screen's 32-bit words, the get converters read
// the output FIFO into the destination's format.
#include <cstring>

#include "driver.h"

namespace {

// When this bit is set in flXlate, the converters that know it swap the colour channels with
// shifts and need no table.
constexpr FLONG kXlateSwapRedBlue = 0x10;

// A null translation counts as trivial, so wherever this returns false pxlo may be dereferenced
// without another test.
bool Trivial(const XLATEOBJ* pxlo) { return pxlo == nullptr || (pxlo->flXlate & XO_TRIVIAL) != 0; }

// The offset is computed as a signed ptrdiff_t, so a bottom-up bitmap, whose lDelta is negative,
// steps backwards from pvScan0 as y grows. Nothing here checks y; callers must have bounded it.
const BYTE* Row(const SURFOBJ* so, LONG y) { return static_cast<const BYTE*>(so->pvScan0) + ptrdiff_t(y) * so->lDelta; }
BYTE* MutableRow(SURFOBJ* so, LONG y) { return static_cast<BYTE*>(so->pvScan0) + ptrdiff_t(y) * so->lDelta; }

// The bitmap rectangle of w x h pixels at p lies inside the bitmap.
bool InsideBitmap(const SURFOBJ* so, LONG x, LONG y, LONG w, LONG h) {
  // Compares x with cx - w instead of x + w with cx, so a huge x cannot overflow the sum. With cx
  // = 100 and w = 30, x = 70 passes and x = 71 fails.
  return so->pvScan0 != nullptr && x >= 0 && y >= 0 && w >= 0 && h >= 0 && x <= so->sizlBitmap.cx - w &&
         y <= so->sizlBitmap.cy - h;
}

// ---- Source formats --------------------------------------------------------
struct Src4 {
  // The left pixel of each pair sits in the high nibble: of a byte 0x3A, even x gives 3 and odd x
  // gives 0xA.
  static ULONG Read(const BYTE* row, LONG x) { return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF; }
};
struct Src8 {
  static ULONG Read(const BYTE* row, LONG x) { return row[x]; }
};
struct Src16 {
  // Built byte by byte with the low byte first, which also works on a row address that is not
  // 16-bit aligned.
  static ULONG Read(const BYTE* row, LONG x) { return ULONG(row[2 * x]) | ULONG(row[2 * x + 1]) << 8; }
};
struct Src24 {
  static ULONG Read(const BYTE* row, LONG x) {
    return ULONG(row[3 * x]) | ULONG(row[3 * x + 1]) << 8 | ULONG(row[3 * x + 2]) << 16;
  }
};
struct Src32 {
  static ULONG Read(const BYTE* row, LONG x) {
    ULONG v;
    // memcpy allows a row that is not 4-byte aligned; all 32 bits are kept, the top byte included.
    std::memcpy(&v, row + 4 * x, 4);
    return v;
  }
};

// How a source pixel becomes a screen word.
enum class Conv { kCopy, kVector, kExpand555, kSwap555, kSwapRedBlue };

// Left at its defaults it passes pixels through unchanged. The vector is borrowed from the
// translation object and must stay valid for as long as the converter is used.
struct Converter {
  Conv kind = Conv::kCopy;
  const ULONG* vector = nullptr;
  ULONG entries = 0;

  ULONG operator()(ULONG v) const {
    switch (kind) {
      case Conv::kCopy:
        return v;
      case Conv::kVector:
        // There is no bounds test here: IndicesInRange must have accepted the whole rectangle
        // first, or this reads past the table.
        return vector[v];
      case Conv::kExpand555:
        // Each 5-bit field moves to the top of its own byte and the low three bits stay zero, so
        // 0x7FFF becomes 0xF8F8F8. Bit 15 is dropped.
        return (v & 0x7C00) << 9 | (v & 0x03E0) << 6 | (v & 0x001F) << 3;
      case Conv::kSwap555:
        // The same widening with the outer fields exchanged: 0x7C00 becomes 0x0000F8, where
        // kExpand555 gives 0xF80000.
        return (v & 0x7C00) >> 7 | (v & 0x03E0) << 6 | (v & 0x001F) << 19;
      case Conv::kSwapRedBlue:
        // 0x112233 becomes 0x332211. The top byte is cleared, unlike in kCopy, which keeps it.
        return (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF);
    }
    return v;
  }
};

// The translation vector of a put converter, bounded by its entry count;
// false when there is none to use.
bool TranslationVector(XLATEOBJ* pxlo, Converter* c) {
  // An indexed source whose table is not yet there asks the engine for it through
  // XLATEOBJ_piVector; any other source has to bring its own pulXlate. pxlo must not be null, and
  // on failure the converter is left untouched.
  const ULONG* v =
      (pxlo->iSrcType == PAL_INDEXED && pxlo->pulXlate == nullptr) ? XLATEOBJ_piVector(pxlo) : pxlo->pulXlate;
  if (v == nullptr || pxlo->cEntries == 0) return false;
  c->kind = Conv::kVector;
  c->vector = v;
  c->entries = pxlo->cEntries;
  return true;
}

// A vector translation indexes only entries it has: a rectangle with a pixel
// beyond them is refused (and drawn by the engine) before anything is sent.
template <typename Src>
bool IndicesInRange(const Converter& c, SURFOBJ* bmp, const RECTL& r, const POINTL& p, ULONG formatValues) {
  // A table with an entry for every value the format can hold needs no scan: 256 entries for 8-bit
  // pixels, 16 for 4-bit. A shorter one costs a read of every pixel in the rectangle.
  if (c.kind != Conv::kVector || c.entries >= formatValues) return true;
  for (LONG y = 0; y < r.bottom - r.top; ++y) {
    const BYTE* row = Row(bmp, p.y + y);
    for (LONG x = 0; x < r.right - r.left; ++x)
      if (Src::Read(row, p.x + x) >= c.entries) return false;
  }
  return true;
}

// PutBlk32 of the rectangle, one converted word per pixel.
template <typename Src>
BOOL PutBlock(PDEV* ppdev, ScreenRecord* s, SURFOBJ* bmp, const Converter& c, ULONG formatValues, RECTL* r, POINTL* p,
              bool checkOnly) {
  // r is in screen coordinates and p is the matching point in the bitmap. An empty rectangle is a
  // success that sends nothing.
  LONG w = r->right - r->left, h = r->bottom - r->top;
  if (w <= 0 || h <= 0) return TRUE;
  // This has to come before IndicesInRange, which reads the pixels and relies on the rectangle
  // lying in the bitmap.
  if (!InsideBitmap(bmp, p->x, p->y, w, h)) return FALSE;
  if (!IndicesInRange<Src>(c, bmp, *r, *p, formatValues)) return FALSE;
  // A check-only call must leave before the first use of s, because SourceUsable passes a null
  // screen.
  if (checkOnly) return TRUE;
  // Once the block is started nothing may refuse any more: the loop below owes the command exactly
  // w times h words, top row first.
  ZqStartPutBlk32(ppdev, s, *r);
  for (LONG y = 0; y < h; ++y) {
    const BYTE* row = Row(bmp, p->y + y);
    for (LONG x = 0; x < w; ++x) ZqFifoPut(s, c(Src::Read(row, p->x + x)));
  }
  return TRUE;
}

}  // namespace

// ---- Put converters ------------------------------------------------------------
// Each converter's checks, run alone first over the whole transfer, so a
// refusal comes before anything is drawn.
using PutCheck = BOOL (*)(PDEV*, ScreenRecord*, SURFOBJ*, XLATEOBJ*, RECTL*, POINTL*, bool checkOnly);
static BOOL ZqPutBitmapImpl(PDEV*, ScreenRecord*, SURFOBJ*, XLATEOBJ*, RECTL*, POINTL*, bool checkOnly);
BOOL ZqPutBitmap(PDEV* ppdev, ScreenRecord* s, SURFOBJ* bmp, XLATEOBJ* pxlo, RECTL* r, POINTL* p) {
  return ZqPutBitmapImpl(ppdev, s, bmp, pxlo, r, p, false);
}
static BOOL ZqPutBitmapImpl(PDEV*, ScreenRecord* s, SURFOBJ* bmp, XLATEOBJ* pxlo, RECTL* r, POINTL* p, bool checkOnly) {
  LONG w = r->right - r->left, h = r->bottom - r->top;
  if (w <= 0 || h <= 0) return TRUE;
  if (!InsideBitmap(bmp, p->x, p->y, w, h)) return FALSE;
  // With a trivial translation, set bits are drawn as all ones and clear bits as zero. Otherwise
  // entry 1 of the table colours the set bits and entry 0 the clear ones, hence the demand for at
  // least two entries.
  ULONG fore = 0xFFFFFFFF, back = 0;
  if (!Trivial(pxlo)) {
    const ULONG* v = (pxlo->flXlate & XO_TABLE) ? pxlo->pulXlate : XLATEOBJ_piVector(pxlo);
    if (v == nullptr || pxlo->cEntries < 2) return FALSE;
    fore = v[1];
    back = v[0];
  }
  if (checkOnly) return TRUE;
  ZqLoadShadowed(s, &s->foregroundShadow, kCmdLoadForeground, fore);
  ZqLoadShadowed(s, &s->backgroundShadow, kCmdLoadBackground, back);
  // The data starts at a whole byte, so up to seven pixels before the wanted one are sent along
  // and phase tells how many. For x = 13 and w = 10, phase is 5 and a row takes (10 + 5 + 7) / 8 =
  // 2 bytes, starting at byte 1 of the source row.
  ULONG phase = ULONG(p->x) & 7;
  ULONG rowBytes = (ULONG(w) + phase + 7) / 8;
  // Rows follow each other without padding and only the total is rounded up to a word: three rows
  // of 2 bytes make 6 bytes, so 2 words. This count must match what the loop below sends.
  ULONG words = (ULONG(h) * rowBytes + 3) / 4;
  ZqReserveFifo(s, 4);
  ZqFifoWrite(s, eng::PutBitMap(eng::kHostDrawing | eng::kBitMapOpaque));
  ZqFifoWrite(s, ZqScreenPos(s, r->left, r->top));
  ZqFifoWrite(s, ZqSizeWord(*r));
  ZqFifoWrite(s, eng::ImageWord(phase, false, words));
  ULONG word = 0, filled = 0;
  for (LONG y = 0; y < h; ++y) {
    const BYTE* src = Row(bmp, p->y + y) + p->x / 8;
    for (ULONG b = 0; b < rowBytes; ++b) {
      // Bytes fill the word from its low end, and word and filled carry over from row to row, so
      // one word can hold the end of one row and the start of the next.
      word |= ULONG(BitReverse[src[b]]) << (8 * filled);
      if (++filled == 4) {
        ZqFifoPut(s, word);
        word = 0;
        filled = 0;
      }
    }
  }
  // Sends the last, partly filled word, which the rounded-up count already includes; its unused
  // high bytes are zero.
  if (filled != 0) ZqFifoPut(s, word);
  return TRUE;
}

namespace {

// What a block converter makes of each kind of translation.
enum class OnTrivial { kRefuse, kCopyOn8BitScreen, kCopy, kExpand555 };
// The constants steer PutFormat. A 4-bit pixel is only an index, so without a table the transfer
// is refused.
struct Put4 {
  using Src = Src4;
  static constexpr ULONG kValues = 16;
  static constexpr OnTrivial kTrivial = OnTrivial::kRefuse;
  static constexpr Conv kSwap = Conv::kVector;  // the flag is an ordinary table
  static constexpr bool kVector = true;
};
// An 8-bit screen takes 8-bit pixels as they stand: that is how the shadow of
// a hand-back comes back, with no translation.
struct Put8 {
  using Src = Src8;
  static constexpr ULONG kValues = 256;
  static constexpr OnTrivial kTrivial = OnTrivial::kCopyOn8BitScreen;
  static constexpr Conv kSwap = Conv::kVector;
  static constexpr bool kVector = true;
};
// 16-bit pixels are taken as 5-5-5 unless a table is given; that table may have fewer than 65536
// entries, and then the pixels are scanned first.
struct Put16 {
  using Src = Src16;
  static constexpr ULONG kValues = 0x10000;
  static constexpr OnTrivial kTrivial = OnTrivial::kExpand555;
  static constexpr Conv kSwap = Conv::kSwap555;
  static constexpr bool kVector = true;
};
// With kVector false, a translation that is neither trivial nor a channel swap is refused, and
// kValues never comes into play because the converter is never a table.
struct Put24 {
  using Src = Src24;
  static constexpr ULONG kValues = 0x1000000;
  static constexpr OnTrivial kTrivial = OnTrivial::kCopy;
  static constexpr Conv kSwap = Conv::kSwapRedBlue;
  static constexpr bool kVector = false;
};
struct Put32 {
  using Src = Src32;
  static constexpr ULONG kValues = 0xFFFFFFFF;  // every value needs a check against a table
  static constexpr OnTrivial kTrivial = OnTrivial::kCopy;
  static constexpr Conv kSwap = Conv::kSwapRedBlue;
  static constexpr bool kVector = true;
};

// Picks the conversion in a fixed order: trivial first, then the channel swap if the format has
// one, then the table. Where kSwap is kVector the swap flag is ignored and the table decides.
template <typename F>
BOOL PutFormat(PDEV* ppdev, ScreenRecord* s, SURFOBJ* bmp, XLATEOBJ* pxlo, RECTL* r, POINTL* p, bool checkOnly) {
  Converter c;
  if (Trivial(pxlo)) {
    switch (F::kTrivial) {
      case OnTrivial::kRefuse: return FALSE;
      case OnTrivial::kCopyOn8BitScreen:
        // Untranslated 8-bit pixels are indices, which a deeper screen could not take as colours.
        if (ppdev->bitsPerPixel != 8) return FALSE;
        c.kind = Conv::kCopy;
        break;
      case OnTrivial::kCopy: c.kind = Conv::kCopy; break;
      case OnTrivial::kExpand555: c.kind = Conv::kExpand555; break;
    }
  } else if ((pxlo->flXlate & kXlateSwapRedBlue) && F::kSwap != Conv::kVector) {
    c.kind = F::kSwap;
  } else if (!F::kVector || !TranslationVector(pxlo, &c)) {
    return FALSE;
  }
  return PutBlock<typename F::Src>(ppdev, s, bmp, c, F::kValues, r, p, checkOnly);
}

}  // namespace

// This and the four wrappers after it give the template the TransferProc signature, with checkOnly
// off, so that they fit in f_putdata.
BOOL ZqBitmap4ToScreen32(PDEV* ppdev, ScreenRecord* s, SURFOBJ* bmp, XLATEOBJ* pxlo, RECTL* r, POINTL* p) {
  return PutFormat<Put4>(ppdev, s, bmp, pxlo, r, p, false);
}
BOOL ZqBitmap8ToScreen32(PDEV* ppdev, ScreenRecord* s, SURFOBJ* bmp, XLATEOBJ* pxlo, RECTL* r, POINTL* p) {
  return PutFormat<Put8>(ppdev, s, bmp, pxlo, r, p, false);
}
BOOL ZqBitmap16ToScreen32(PDEV* ppdev, ScreenRecord* s, SURFOBJ* bmp, XLATEOBJ* pxlo, RECTL* r, POINTL* p) {
  return PutFormat<Put16>(ppdev, s, bmp, pxlo, r, p, false);
}
BOOL ZqBitmap24ToScreen32(PDEV* ppdev, ScreenRecord* s, SURFOBJ* bmp, XLATEOBJ* pxlo, RECTL* r, POINTL* p) {
  return PutFormat<Put24>(ppdev, s, bmp, pxlo, r, p, false);
}
BOOL ZqBitmap32ToScreen32(PDEV* ppdev, ScreenRecord* s, SURFOBJ* bmp, XLATEOBJ* pxlo, RECTL* r, POINTL* p) {
  return PutFormat<Put32>(ppdev, s, bmp, pxlo, r, p, false);
}

// Must keep the order of f_putdata: both are indexed by iBitmapFormat - 1, and a mismatch would
// check one format and draw another.
static const PutCheck kPutChecks[6] = {ZqPutBitmapImpl,  PutFormat<Put4>,  PutFormat<Put8>,
                                       PutFormat<Put16>, PutFormat<Put24>, PutFormat<Put32>};

const TransferProc f_putdata[6] = {ZqPutBitmap,          ZqBitmap4ToScreen32,  ZqBitmap8ToScreen32,
                                   ZqBitmap16ToScreen32, ZqBitmap24ToScreen32, ZqBitmap32ToScreen32};

// ---- Get converters ----------------------------------------------------------
namespace {

// Starts a GetBlk32 of the rectangle's size at the desktop point p.
void StartRead(PDEV* ppdev, ScreenRecord* s, const RECTL& r, const POINTL& p) {
  // The rectangle supplies only the size; the position comes from p. For reads the roles are the
  // reverse of the put side: r lies in the bitmap and p on the desktop.
  dummyReadBuffNI(s);
  ZqReserveFifo(s, 3);
  ZqFifoWrite(s, kCmdGetBlk32 | ppdev->drawCommandBase);
  ZqFifoWrite(s, ZqScreenPos(s, p.x, p.y));
  ZqFifoWrite(s, ZqSizeWord(r));
}

template <typename Store>
BOOL ReadBlock(PDEV* ppdev, ScreenRecord* s, SURFOBJ* bmp, RECTL* r, POINTL* p, Store store) {
  // Nothing here tests r against the bitmap, so the caller must have clipped it, as
  // ZqScreenToBitmap does.
  if (ZqEmpty(*r)) return TRUE;
  StartRead(ppdev, s, *r, *p);
  for (LONG y = r->top; y < r->bottom; ++y) {
    BYTE* row = MutableRow(bmp, y);
    // Takes one word per pixel, even for narrower formats. Every word asked for must be read, or
    // the leftovers would be taken for the data of a later read.
    for (LONG x = r->left; x < r->right; ++x) store(row, x, ZqFifoGet(s));
  }
  return TRUE;
}

}  // namespace

BOOL ZqScreen8ToBitmap8(PDEV* ppdev, ScreenRecord* s, SURFOBJ* bmp, XLATEOBJ*, RECTL* r, POINTL* p) {
  return ReadBlock(ppdev, s, bmp, r, p, [](BYTE* row, LONG x, ULONG v) { row[x] = BYTE(v); });
}

BOOL ZqScreen32ToBitmap24(PDEV* ppdev, ScreenRecord* s, SURFOBJ* bmp, XLATEOBJ*, RECTL* r, POINTL* p) {
  // Stores the low byte first and drops the top one: 0x00112233 is written as 33, 22, 11.
  return ReadBlock(ppdev, s, bmp, r, p, [](BYTE* row, LONG x, ULONG v) {
    row[3 * x] = BYTE(v);
    row[3 * x + 1] = BYTE(v >> 8);
    row[3 * x + 2] = BYTE(v >> 16);
  });
}

BOOL ZqScreen32ToBitmap32(PDEV* ppdev, ScreenRecord* s, SURFOBJ* bmp, XLATEOBJ*, RECTL* r, POINTL* p) {
  return ReadBlock(ppdev, s, bmp, r, p, [](BYTE* row, LONG x, ULONG v) { std::memcpy(row + 4 * x, &v, 4); });
}

BOOL ZqScreen32ToBitmap32Xlate(PDEV* ppdev, ScreenRecord* s, SURFOBJ* bmp, XLATEOBJ* pxlo, RECTL* r, POINTL* p) {
  // The swap is the only translation done here; others are refused before the read is started, so
  // no words are left waiting.
  if (pxlo == nullptr || !(pxlo->flXlate & kXlateSwapRedBlue)) return FALSE;
  return ReadBlock(ppdev, s, bmp, r, p, [](BYTE* row, LONG x, ULONG v) {
    v = (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF);
    std::memcpy(row + 4 * x, &v, 4);
  });
}

BOOL ZqScreen32ToBitmap1Xlate(PDEV* ppdev, ScreenRecord* s, SURFOBJ* bmp, XLATEOBJ* pxlo, RECTL* r, POINTL* p) {
  const ULONG* v = pxlo != nullptr ? XLATEOBJ_piVector(pxlo) : nullptr;
  if (v == nullptr) return FALSE;
  // Pixels equal to entry 0 become set bits and all others clear bits.
  ULONG match = v[0];
  return ReadBlock(ppdev, s, bmp, r, p, [match](BYTE* row, LONG x, ULONG e) {
    // The leftmost pixel is the high bit: x = 10 is bit 0x20 of byte 1. Only that bit is changed,
    // so pixels of the same byte outside the rectangle survive.
    BYTE bit = BYTE(0x80 >> (x & 7));
    row[x >> 3] = e == match ? BYTE(row[x >> 3] | bit) : BYTE(row[x >> 3] & ~bit);
  });
}

// Indexed by the code ZqScreenToBitmap builds: 2, 4, 6 or 8 for the format, deepPixelFlag added
// in, and 8 for a translation that is not trivial. A 24-bit read with flag 1 lands in slot 5, or
// 13 when translated, which is empty and so refused.
const TransferProc f_getdata[16] = {
    nullptr,
    nullptr,
    ZqScreen8ToBitmap8,
    nullptr,
    nullptr,
    ZqScreen32ToBitmap24,
    nullptr,
    ZqScreen32ToBitmap32,
    nullptr,
    ZqScreen32ToBitmap1Xlate,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    ZqScreen32ToBitmap32Xlate,
};

// Looks the pointer up by comparison and returns a string literal, which the caller must not free.
// A converter added to the tables shows as unknown until it is listed here.
const char* ZqTransferName(TransferProc proc) {
  struct Named {
    TransferProc proc;
    const char* name;
  };
  static const Named kNames[] = {
      {ZqPutBitmap, "ZqPutBitmap"},
      {ZqBitmap4ToScreen32, "ZqBitmap4ToScreen32"},
      {ZqBitmap8ToScreen32, "ZqBitmap8ToScreen32"},
      {ZqBitmap16ToScreen32, "ZqBitmap16ToScreen32"},
      {ZqBitmap24ToScreen32, "ZqBitmap24ToScreen32"},
      {ZqBitmap32ToScreen32, "ZqBitmap32ToScreen32"},
      {ZqScreen8ToBitmap8, "ZqScreen8ToBitmap8"},
      {ZqScreen32ToBitmap24, "ZqScreen32ToBitmap24"},
      {ZqScreen32ToBitmap32, "ZqScreen32ToBitmap32"},
      {ZqScreen32ToBitmap1Xlate, "ZqScreen32ToBitmap1Xlate"},
      {ZqScreen32ToBitmap32Xlate, "ZqScreen32ToBitmap32Xlate"},
  };
  for (const Named& n : kNames)
    if (n.proc == proc) return n.name;
  return proc == nullptr ? "(none)" : "(unknown)";
}

// ---- Bitmap to screen --------------------------------------------------------
namespace {

TransferProc PutConverter(SURFOBJ* src) {
  // The range test keeps the index within the six entries; formats beyond 32 bits per pixel get
  // null, which the callers turn into a refusal.
  if (src == nullptr || src->iBitmapFormat < BMF_1BPP || src->iBitmapFormat > BMF_32BPP) return nullptr;
  return f_putdata[src->iBitmapFormat - 1];
}

// Calls the converter for each clip part of dst (on screen s), the source
// point moved by what was cut from the left and the top.
BOOL PutClipped(PDEV* ppdev, ScreenRecord* s, TransferProc convert, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo,
                const RECTL& dst, POINTL srcAt) {
  BOOL ok = TRUE;
  ZqForEachClipRect(pco, dst, CD_ANY, [&](RECTL part) {
    // After a refusal the remaining parts are skipped, but parts already drawn stay on the screen.
    // That is why SourceUsable runs over the whole area beforehand.
    if (!ok) return;
    // With dst.left = 100, a part starting at 120 and a source x of 5, the part reads from x = 25.
    POINTL at{srcAt.x + part.left - dst.left, srcAt.y + part.top - dst.top};
    ok = convert(ppdev, s, src, pxlo, &part, &at);
  });
  return ok;
}

// The converter's checks over everything the transfer may draw.
bool SourceUsable(PDEV* ppdev, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, const RECTL& trg, const POINTL& at) {
  // Covers the bounding box of the clip, not its single rectangles, so a bad pixel inside the box
  // refuses the transfer even if the clip would have hidden it.
  RECTL area = ZqIntersect(trg, RECTL{0, 0, LONG(ppdev->desktopWidth), LONG(ppdev->desktopHeight)});
  if (pco != nullptr && pco->iDComplexity != DC_TRIVIAL) area = ZqIntersect(area, pco->rclBounds);
  // Nothing visible means nothing to object to; the caller then finds no part to draw and reports
  // success.
  if (ZqEmpty(area)) return true;
  POINTL p{at.x + area.left - trg.left, at.y + area.top - trg.top};
  // The table is indexed without a test of its own, so PutConverter must have accepted src first.
  // The null screen is allowed only because checkOnly is true.
  return kPutChecks[src->iBitmapFormat - 1](ppdev, nullptr, src, pxlo, &area, &p, true) != FALSE;
}

}  // namespace

BOOL ZqBitmapToScreen(SURFOBJ* psoTrg, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc,
                      ULONG function) {
  TransferProc convert = PutConverter(psoSrc);
  // A null convert also covers a null psoSrc, so the source may be used from here on.
  if (convert == nullptr || prclTrg == nullptr || pptlSrc == nullptr) return FALSE;
  PDEV* ppdev = PdevOf(psoTrg);
  // Comes before any state is changed, so a refusal leaves both ppdev and the screens as they
  // were.
  if (!SourceUsable(ppdev, psoSrc, pco, pxlo, *prclTrg, *pptlSrc)) return FALSE;
  ULONG bits = performDoubleBufferSetup(pco, prclTrg);
  ppdev->drawStateWord = ppdev->stateModeBase | bits;
  ULONG mode = performMultiVLTSetup(bits, function);
  for (ULONG i = 0; i < ZqScreenCount(ppdev); ++i) {
    ScreenRecord* s = &ppdev->screens[i];
    RECTL dst = ZqIntersect(*prclTrg, s->screenRect);
    if (ZqEmpty(dst)) continue;
    // Each screen gets its own slice of the source. For a target from x = 1000 and a screen
    // beginning at 1280, that slice starts 280 pixels into the source.
    POINTL at{pptlSrc->x + dst.left - prclTrg->left, pptlSrc->y + dst.top - prclTrg->top};
    ZqPrepareScreen(ppdev, i, false, 0, function, ppdev->drawStateWord, mode);
    if (!PutClipped(ppdev, s, convert, psoSrc, pco, pxlo, dst, at)) return FALSE;
  }
  return TRUE;
}

BOOL ZqBitmapToScreenQuick(SURFOBJ* psoTrg, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
                           POINTL* pptlSrc, ULONG function) {
  TransferProc convert = PutConverter(psoSrc);
  if (convert == nullptr || prclTrg == nullptr || pptlSrc == nullptr) return FALSE;
  PDEV* ppdev = PdevOf(psoTrg);
  if (!SourceUsable(ppdev, psoSrc, pco, pxlo, *prclTrg, *pptlSrc)) return FALSE;
  ScreenRecord* s = &ppdev->screens[0];
  // Only screen 0 is served, and only the mix function is loaded: the double-buffer, drawStateWord
  // and ZqPrepareScreen steps of ZqBitmapToScreen are not done here.
  ZqLoadShadowed(s, &s->mixShadow, kCmdLoadFunction, function);
  // Parts past the screen would read the source past what the engine cut.
  RECTL dst = ZqIntersect(*prclTrg, s->screenRect);
  if (ZqEmpty(dst)) return TRUE;
  POINTL at{pptlSrc->x + dst.left - prclTrg->left, pptlSrc->y + dst.top - prclTrg->top};
  return PutClipped(ppdev, s, convert, psoSrc, pco, pxlo, dst, at);
}

// ---- Screen to bitmap --------------------------------------------------------
BOOL ZqScreenToBitmap(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, POINTL* pptlSrc,
                      ULONG function) {
  // The get converters fill whole rectangles and know no clip, so a clipped copy is refused.
  if (pco != nullptr && pco->iDComplexity != DC_TRIVIAL) return FALSE;
  if (psoDst == nullptr || psoSrc == nullptr || prclDst == nullptr || pptlSrc == nullptr) return FALSE;
  ULONG code;
  switch (psoDst->iBitmapFormat) {
    case BMF_1BPP:
      if (function != kFnCopy || pxlo == nullptr || !(pxlo->flXlate & XO_TO_MONO)) return FALSE;
      // Starts with bit 3 already set, so a mono read finds the same slot whether or not the
      // translation is marked trivial.
      code = 8;
      break;
    case BMF_8BPP:
      code = 2;
      break;
    case BMF_24BPP:
      code = 4;
      break;
    case BMF_32BPP:
      code = 6;
      break;
    default:
      return FALSE;
  }
  PDEV* ppdev = PdevOf(psoSrc);
  ULONG index = code | ppdev->deepPixelFlag | (Trivial(pxlo) ? 0 : 8);
  // The mask keeps the index within the sixteen slots; an empty slot means there is no converter
  // for this combination.
  TransferProc convert = f_getdata[index & 15];
  if (convert == nullptr) return FALSE;

  // The part of the destination that lies in the bitmap; nothing is written
  // outside it.
  RECTL dstAll = ZqIntersect(*prclDst, RECTL{0, 0, psoDst->sizlBitmap.cx, psoDst->sizlBitmap.cy});
  if (psoDst->pvScan0 == nullptr) return FALSE;
  if (ZqEmpty(dstAll)) return TRUE;
  // Offset from bitmap to desktop coordinates: a source x of 300 copied to a destination x of 20
  // gives dx = 280, which is added to find the screen area and subtracted again for each part.
  LONG dx = pptlSrc->x - prclDst->left, dy = pptlSrc->y - prclDst->top;
  RECTL srcAll{dstAll.left + dx, dstAll.top + dy, dstAll.right + dx, dstAll.bottom + dy};

  for (ULONG i = 0; i < ZqScreenCount(ppdev); ++i) {
    ScreenRecord* s = &ppdev->screens[i];
    // Each screen supplies the part of the source it shows; destination pixels whose source lies
    // on no screen keep their old contents.
    RECTL src = ZqIntersect(srcAll, s->screenRect);
    if (ZqEmpty(src)) continue;
    RECTL dst{src.left - dx, src.top - dy, src.right - dx, src.bottom - dy};
    POINTL at{src.left, src.top};
    // Done again for every screen because the setup depends on the part being read.
    ULONG bits = performDoubleBufferSetup(nullptr, &src);
    ppdev->drawStateWord = ppdev->stateModeBase | bits;
    ZqPrepareScreen(ppdev, i, false, 0, kFnCopy, ppdev->drawStateWord, 0);
    // A failure here ends the copy, with the parts from earlier screens already written to the
    // bitmap.
    if (!convert(ppdev, s, psoDst, pxlo, &dst, &at)) return FALSE;
  }
  return TRUE;
}
