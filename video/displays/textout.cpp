// Text output: the engine has rasterized every glyph to one bit per pixel;
// the board's bitmap expansion paints the 1 bits in the foreground colour and
// leaves the 0 bits alone. The opaque background goes first, through the
// SolidFill slot.
#include "textout.h"

namespace {

constexpr ULONG kGlyphImage = 0x40000000;  // image word: rows packed byte to byte
constexpr ULONG kClipBatch = 8;

LONG RowBytes(const GLYPHBITS* gb) { return (gb->sizlBitmap.cx + 7) / 8; }

RECTL GlyphRect(const GLYPHBITS* gb, const POINTL& at) {
  return {at.x, at.y, at.x + gb->sizlBitmap.cx, at.y + gb->sizlBitmap.cy};
}

// Up to four bytes, bit-reversed, the first in bits 0-7.
ULONG PackBytes(const BYTE* p, ULONG n) {
  ULONG word = 0;
  for (ULONG k = 0; k < n; ++k) word |= ULONG(BitReverse[p[k]]) << (8 * k);
  return word;
}

// Calls f(bits, top-left) for each glyph of the string, from the whole array
// or batch by batch. Fixed-pitch glyphs of a batch are placed from its first
// glyph's position; glyphs without a bitmap (spaces) are skipped.
template <typename F>
void ForEachGlyph(STROBJ* pstro, F f) {
  auto batch = [&](ULONG count, const GLYPHPOS* gp) {
    if (gp == nullptr) return;
    const LONG inc = LONG(pstro->ulCharInc);
    for (ULONG k = 0; k < count; ++k) {
      GLYPHBITS* gb = gp[k].pgdf != nullptr ? gp[k].pgdf->pgb : nullptr;
      if (gb == nullptr || gb->sizlBitmap.cx <= 0 || gb->sizlBitmap.cy <= 0) continue;
      POINTL at = inc != 0 ? POINTL{gp[0].ptl.x + LONG(k) * inc, gp[0].ptl.y} : gp[k].ptl;
      f(gb, POINTL{at.x + gb->ptlOrigin.x, at.y + gb->ptlOrigin.y});
    }
  };
  if (pstro->pgp != nullptr) {
    batch(pstro->cGlyphs, pstro->pgp);
    return;
  }
  STROBJ_vEnumStart(pstro);
  BOOL more;
  do {
    ULONG count = 0;
    GLYPHPOS* gp = nullptr;
    more = STROBJ_bEnum(pstro, &count, &gp);
    batch(count, gp);
  } while (more);
}

// Draws the string with the clip object on one screen: unclipped when nothing
// cuts the background rectangle, else against the clip rectangles (for
// complex clipping those that meet `within`, cut to it).
void DrawClipped(PDEV* ppdev, ULONG screen, STROBJ* pstro, CLIPOBJ* pco, const RECTL* within) {
  const RECTL& bk = pstro->rclBkGround;
  if (pco == nullptr || pco->iDComplexity == DC_TRIVIAL) {
    if (within == nullptr)
      ZqUnclippedText(ppdev, screen, pstro);
    else
      ZqClippedText(ppdev, screen, 1, within, pstro);
    return;
  }
  if (pco->iDComplexity == DC_RECT) {
    RECTL r = within != nullptr ? ZqIntersect(pco->rclBounds, *within) : pco->rclBounds;
    if (ZqEmpty(r)) return;
    if (within == nullptr && ZqContains(r, bk))
      ZqUnclippedText(ppdev, screen, pstro);
    else
      ZqClippedText(ppdev, screen, 1, &r, pstro);
    return;
  }
  if (pco->iDComplexity != DC_COMPLEX) return;
  CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
  BOOL more;
  do {
    ENUMRECTS8 batch{};
    more = CLIPOBJ_bEnum(pco, sizeof batch, reinterpret_cast<ULONG*>(&batch));
    RECTL kept[kClipBatch];
    ULONG n = 0;
    for (ULONG i = 0; i < std::min<ULONG>(batch.c, kClipBatch); ++i) {
      RECTL r = within != nullptr ? ZqIntersect(batch.arcl[i], *within) : batch.arcl[i];
      if (!ZqEmpty(r)) kept[n++] = r;
    }
    if (n != 0) ZqClippedText(ppdev, screen, n, kept, pstro);
  } while (more);
}

ULONG SolidColour(BRUSHOBJ* pbo) { return pbo != nullptr ? pbo->iSolidColor : 0; }

}  // namespace

// ---- One glyph ----------------------------------------------------------------
void ZqUnclippedGlyph(PDEV* ppdev, ULONG screen, GLYPHBITS* gb, POINTL at) {
  ScreenRecord* s = &ppdev->screens[screen];
  const ULONG bytes = ULONG(gb->sizlBitmap.cy) * ULONG(RowBytes(gb));
  ZqReserveFifo(s, 4);
  ZqFifoWrite(s, kCmdPutBitMap | ppdev->drawCommandBase);
  ZqFifoWrite(s, ZqScreenPos(s, at.x, at.y));
  ZqFifoWrite(s, ZqSizeWord(GlyphRect(gb, at)));
  ZqFifoWrite(s, (bytes + 3) / 4 | kGlyphImage);
  const BYTE* p = gb->aj;
  ULONG full = bytes / 4;
  while (full != 0) {
    if (s->fifoFree == 0) s->fifoFree = ZqQueryInputFifo(s);
    if (s->fifoFree == 0) s->fifoFree = ZqWaitInputFifo(s, 1);
    ULONG run = std::min(full, s->fifoFree);
    for (ULONG k = 0; k < run; ++k, p += 4) ZqFifoWrite(s, PackBytes(p, 4));
    s->fifoFree -= run;
    full -= run;
  }
  if (bytes % 4 != 0) {
    ZqReserveFifo(s, 1);
    ZqFifoWrite(s, PackBytes(p, bytes % 4));
  }
}

// `visible` lies inside the glyph's rectangle.
void ZqClippedGlyph(PDEV* ppdev, ULONG screen, GLYPHBITS* gb, POINTL at, const RECTL* visible) {
  ScreenRecord* s = &ppdev->screens[screen];
  const LONG rowBytes = RowBytes(gb);
  const LONG rowSkip = std::max<LONG>(visible->top - at.y, 0);
  const LONG leftSkip = std::max<LONG>(visible->left - at.x, 0);
  const ULONG m = ULONG(leftSkip) & 7;
  const ULONG w = ULONG(visible->right - visible->left), h = ULONG(visible->bottom - visible->top);
  const ULONG o = (m + w + 7) / 8;
  ZqReserveFifo(s, 4);
  ZqFifoWrite(s, kCmdPutBitMap | ppdev->drawCommandBase);
  ZqFifoWrite(s, ZqScreenPos(s, visible->left, visible->top));
  ZqFifoWrite(s, ZqSizeWord(*visible));
  ZqFifoWrite(s, eng::ImageWord(m, false, (h * o + 3) / 4));
  const BYTE* row = gb->aj + ptrdiff_t(rowSkip) * rowBytes + leftSkip / 8;
  ULONG word = 0, filled = 0;
  for (ULONG y = 0; y < h; ++y, row += rowBytes)
    for (ULONG k = 0; k < o; ++k) {
      word |= ULONG(BitReverse[row[k]]) << (8 * filled);
      if (++filled == 4) {
        ZqReserveFifo(s, 1);
        ZqFifoWrite(s, word);
        word = 0;
        filled = 0;
      }
    }
  if (filled != 0) {
    ZqReserveFifo(s, 1);
    ZqFifoWrite(s, word);
  }
}

// ---- Whole strings ------------------------------------------------------------
void ZqUnclippedText(PDEV* ppdev, ULONG screen, STROBJ* pstro) {
  ForEachGlyph(pstro, [&](GLYPHBITS* gb, POINTL at) { ZqUnclippedGlyph(ppdev, screen, gb, at); });
}

void ZqClippedText(PDEV* ppdev, ULONG screen, ULONG count, const RECTL* rects, STROBJ* pstro) {
  ForEachGlyph(pstro, [&](GLYPHBITS* gb, POINTL at) {
    const RECTL g = GlyphRect(gb, at);
    for (ULONG i = 0; i < count; ++i) {
      if (ZqContains(rects[i], g)) {
        ZqUnclippedGlyph(ppdev, screen, gb, at);
        continue;
      }
      RECTL v = ZqIntersect(g, rects[i]);
      if (!ZqEmpty(v)) ZqClippedGlyph(ppdev, screen, gb, at, &v);
    }
  });
}

// ---- The TextOut slot ---------------------------------------------------------
BOOL ZqTextOutQuick(PDEV* ppdev, STROBJ* pstro, FONTOBJ*, CLIPOBJ* pco, RECTL*, BRUSHOBJ* pboFore, POINTL*, MIX) {
  CritSecLock lock;
  ScreenRecord* s = &ppdev->screens[0];
  ZqLoadShadowed(s, &s->foregroundShadow, kCmdLoadForeground, SolidColour(pboFore));
  ZqLoadShadowed(s, &s->mixShadow, kCmdLoadFunction, kFnCopy);
  DrawClipped(ppdev, 0, pstro, pco, nullptr);
  return TRUE;
}

BOOL ZqTextOut(PDEV* ppdev, STROBJ* pstro, FONTOBJ*, CLIPOBJ* pco, RECTL*, BRUSHOBJ* pboFore, POINTL*, MIX) {
  CritSecLock lock;
  RECTL bk = pstro->rclBkGround;
  ULONG selector = performDoubleBufferSetup(pco, &bk);
  ppdev->drawStateWord = selector | ppdev->stateModeBase;
  ULONG multi = performMultiVLTSetup(selector, kFnCopy);
  for (ULONG i = 0; i < ZqScreenCount(ppdev); ++i) {
    const RECTL& screen = ppdev->screens[i].screenRect;
    if (ZqEmpty(ZqIntersect(bk, screen))) continue;
    ZqPrepareScreen(ppdev, i, true, SolidColour(pboFore), kFnCopy, ppdev->drawStateWord, multi);
    DrawClipped(ppdev, i, pstro, pco, ZqContains(screen, bk) ? nullptr : &screen);
  }
  return TRUE;
}

// ---- Entry --------------------------------------------------------------------
extern "C" BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                           RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  if (pso == nullptr || pso->dhsurf == nullptr || pstro == nullptr) return FALSE;
  PDEV* ppdev = PdevOf(pso);
  if (ppdev->revalidateHelpers) {
    CritSecLock lock;
    ZqValidateGDIHelpers(ppdev, 0);
  }
  if (prclOpaque != nullptr) {
    CritSecLock lock;
    ppdev->SolidFill(ppdev, pco, prclOpaque, SolidColour(pboOpaque), kFnCopy);
  }
  BOOL done = ppdev->TextOut(ppdev, pstro, pfo, pco, prclExtra, pboFore, pptlOrg, mix);
  // Underline and strike-through bars: a list ended by an all-zero rectangle,
  // filled in the text colour over the glyphs.
  if (prclExtra != nullptr) {
    CritSecLock lock;
    for (RECTL* r = prclExtra; r->left | r->top | r->right | r->bottom; ++r)
      if (!ZqEmpty(*r)) ppdev->SolidFill(ppdev, pco, r, SolidColour(pboFore), kFnCopy);
  }
  return done;
}
