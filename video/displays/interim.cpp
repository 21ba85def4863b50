// Entries whose accelerated code comes later. Until then drawing is handed to
// the engine on the shadow bitmap (the device surface itself is not engine
// memory), and the pointer, saved bits and pixel formats are declined.
#include "driver.h"

namespace {

SURFOBJ* Engine(SURFOBJ* so) {
  if (so != nullptr && so->iType == STYPE_DEVICE) return PdevOf(so)->psoShadow;
  return so;
}

}  // namespace

extern "C" {

BOOL DrvRealizeBrush(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG) { return FALSE; }

ULONG DrvDitherColor(DHPDEV, ULONG, ULONG, ULONG*) { return 0; }

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* org,
                   LINEATTRS* pla, MIX mix) {
  CritSecLock lock;
  return EngStrokePath(Engine(pso), ppo, pco, pxo, pbo, org, pla, mix);
}

BOOL DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix) {
  CritSecLock lock;
  return EngPaint(Engine(pso), pco, pbo, org, mix);
}

BOOL DrvBitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prcl,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  CritSecLock lock;
  return EngBitBlt(Engine(trg), Engine(src), mask, pco, pxlo, prcl, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
}

BOOL DrvCopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prcl, POINTL* pptl) {
  CritSecLock lock;
  return EngCopyBits(Engine(dst), Engine(src), pco, pxlo, prcl, pptl);
}

BOOL DrvTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX) {
  return FALSE;
}

ULONG DrvSetPointerShape(SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, LONG, LONG, LONG, LONG, RECTL*, FLONG) {
  return SPS_DECLINE;
}

void DrvMovePointer(SURFOBJ*, LONG, LONG, RECTL*) {}

ULONG_PTR DrvSaveScreenBits(SURFOBJ*, ULONG, ULONG_PTR, RECTL*) { return 0; }

BOOL DrvSetPixelFormat(SURFOBJ*, LONG, HWND) { return FALSE; }

LONG DrvDescribePixelFormat(DHPDEV, LONG, ULONG, PIXELFORMATDESCRIPTOR*) { return 0; }

BOOL DrvSwapBuffers(SURFOBJ*, WNDOBJ*) { return FALSE; }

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
