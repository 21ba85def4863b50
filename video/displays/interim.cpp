// Entries whose accelerated code comes later. Until then drawing is handed to
// the engine on the shadow bitmap (the device surface itself is not engine
// memory) and the touched rectangle is copied to the board, and the pointer,
// saved bits are declined.
#include <algorithm>

#include "driver.h"

namespace {

constexpr ULONG kPutBlk32 = 0x14020000;
constexpr ULONG kChunk = 64;

SURFOBJ* Engine(SURFOBJ* so) {
  if (so != nullptr && so->iType == STYPE_DEVICE) return PdevOf(so)->psoShadow;
  return so;
}

bool IsScreen(SURFOBJ* so) { return so != nullptr && so->iType == STYPE_DEVICE; }

RECTL Intersect(const RECTL& a, const RECTL& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

bool Empty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }

RECTL Clipped(const RECTL& r, CLIPOBJ* pco) {
  return pco != nullptr && pco->iDComplexity != DC_TRIVIAL ? Intersect(r, pco->rclBounds) : r;
}

// Copies a desktop rectangle of the shadow to the screens it covers.
void WriteBack(PDEV* ppdev, RECTL r) {
  SURFOBJ* shadow = ppdev->psoShadow;
  if (shadow == nullptr || !ppdev->enabled) return;
  r = Intersect(r, RECTL{0, 0, LONG(ppdev->desktopWidth), LONG(ppdev->desktopHeight)});
  if (Empty(r)) return;
  for (ULONG i = 0; i < ppdev->numScreens && i < 2; ++i) {
    ScreenRecord* s = &ppdev->screens[i];
    RECTL part = Intersect(r, s->screenRect);
    if (Empty(part) || s->registerBase == nullptr) continue;
    if (CurrentContextType[i] == kContextRequestDma) ZqWaitDMA(s);
    if (CurrentContextType[i] != ppdev->gdiContextType) {
      ZqReserveFifo(s, 10);
      ZqFifoWrite(s, kLoadGdiState);
      for (ULONG w : ppdev->stateWords) ZqFifoWrite(s, w);
      ZqFifoWrite(s, ppdev->drawStateWord);
      CurrentContextType[i] = ppdev->gdiContextType;
    }
    ULONG w = ULONG(part.right - part.left), h = ULONG(part.bottom - part.top);
    ZqReserveFifo(s, 4);
    ZqFifoWrite(s, kPutBlk32 | ppdev->drawCommandBase);
    ZqFifoWrite(s, ULONG(part.top - s->screenRect.top) << 16 | ULONG(part.left - s->screenRect.left));
    ZqFifoWrite(s, h << 16 | w);
    ZqFifoWrite(s, w * h);
    ULONG pending = 0;
    for (LONG y = part.top; y < part.bottom; ++y) {
      const BYTE* row = static_cast<const BYTE*>(shadow->pvScan0) + ptrdiff_t(y) * shadow->lDelta;
      for (LONG x = part.left; x < part.right; ++x) {
        if (pending == 0) {
          pending = std::min(kChunk, s->fifoCapacity - 1);
          ZqReserveFifo(s, pending);
        }
        ZqFifoWrite(s, ppdev->bitsPerPixel == 8 ? row[x] : reinterpret_cast<const ULONG*>(row)[x]);
        --pending;
      }
    }
    s->fifoFree += pending;  // words reserved but not written
  }
}

}  // namespace

extern "C" {

BOOL DrvRealizeBrush(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG) { return FALSE; }

ULONG DrvDitherColor(DHPDEV, ULONG, ULONG, ULONG*) { return 0; }

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* org,
                   LINEATTRS* pla, MIX mix) {
  CritSecLock lock;
  BOOL ok = EngStrokePath(Engine(pso), ppo, pco, pxo, pbo, org, pla, mix);
  if (ok && IsScreen(pso)) {
    RECTFX b{};
    PATHOBJ_vGetBounds(ppo, &b);
    RECTL r{(b.xLeft >> 4) - 1, (b.yTop >> 4) - 1, (b.xRight >> 4) + 2, (b.yBottom >> 4) + 2};
    WriteBack(PdevOf(pso), Clipped(r, pco));
  }
  return ok;
}

BOOL DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix) {
  CritSecLock lock;
  BOOL ok = EngPaint(Engine(pso), pco, pbo, org, mix);
  if (ok && IsScreen(pso) && pco != nullptr) WriteBack(PdevOf(pso), pco->rclBounds);
  return ok;
}

BOOL DrvBitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prcl,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  CritSecLock lock;
  BOOL ok = EngBitBlt(Engine(trg), Engine(src), mask, pco, pxlo, prcl, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  if (ok && IsScreen(trg) && prcl != nullptr) WriteBack(PdevOf(trg), Clipped(*prcl, pco));
  return ok;
}

BOOL DrvCopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prcl, POINTL* pptl) {
  CritSecLock lock;
  BOOL ok = EngCopyBits(Engine(dst), Engine(src), pco, pxlo, prcl, pptl);
  if (ok && IsScreen(dst) && prcl != nullptr) WriteBack(PdevOf(dst), Clipped(*prcl, pco));
  return ok;
}

BOOL DrvTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX) {
  return FALSE;
}

ULONG DrvSetPointerShape(SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, LONG, LONG, LONG, LONG, RECTL*, FLONG) {
  return SPS_DECLINE;
}

void DrvMovePointer(SURFOBJ*, LONG, LONG, RECTL*) {}

ULONG_PTR DrvSaveScreenBits(SURFOBJ*, ULONG, ULONG_PTR, RECTL*) { return 0; }

}  // extern "C"

// Helper-slot members: nothing is drawn through the slots yet.
BOOL ZqSolidFill(PDEV*, CLIPOBJ*, RECTL*, ULONG, ULONG) { return FALSE; }
BOOL ZqSolidFillQuick(PDEV*, CLIPOBJ*, RECTL*, ULONG, ULONG) { return FALSE; }
BOOL ZqPatternFill(PDEV*, RealizedBrush*, CLIPOBJ*, RECTL*, POINTL*, ULONG) { return FALSE; }
BOOL ZqPatternFillQuick(PDEV*, RealizedBrush*, CLIPOBJ*, RECTL*, POINTL*, ULONG) { return FALSE; }
BOOL ZqBitmapToScreen(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, ULONG) { return FALSE; }
BOOL ZqBitmapToScreenQuick(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, ULONG) { return FALSE; }
BOOL ZqScreenToScreen(PDEV*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, ULONG) { return FALSE; }
BOOL ZqScreenToScreenQuick(PDEV*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, ULONG) { return FALSE; }
BOOL ZqTextOut(PDEV*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, BRUSHOBJ*, POINTL*, MIX) { return FALSE; }
BOOL ZqTextOutQuick(PDEV*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, BRUSHOBJ*, POINTL*, MIX) { return FALSE; }

// OpenGL sub-command handlers of the command-execution code: until it lands
// they act on nothing and report failure, so the client sees the request
// was not carried out.
ULONG ZqClearBuffer(PDEV*, WNDOBJ*, const BYTE*, ULONG) { return 0; }
ULONG ZqGetBuffer(PDEV*, WNDOBJ*, const BYTE*, ULONG) { return 0; }
ULONG ZqPutBuffer(PDEV*, WNDOBJ*, const BYTE*, ULONG) { return 0; }
ULONG ZqProcessRequestBuffer(PDEV*, WNDOBJ*, const BYTE*, ULONG) { return 0; }
ULONG ZqCopyPixels(PDEV*, WNDOBJ*, const BYTE*, ULONG) { return 0; }
ULONG ZqReadBuffer(PDEV*, WNDOBJ*, const BYTE*, ULONG) { return 0; }
// Nothing is resident yet, so nothing needs removing.
ULONG ZqDeleteTexture(PDEV*, const BYTE*, ULONG) { return 1; }
