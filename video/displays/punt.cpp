// Hand-back to the graphics engine: the engine draws on the shadow bitmap,
// whose touched rectangle is first read from the screens and, when the engine
// call succeeded, written back. critSec is held across all three steps, and
// it is re-entrant, so the engine may call back into the driver meanwhile.
#include "driver.h"

namespace {

// A null result means there is no surface or no shadow. Transfer turns it into FALSE, so after a
// successful Refresh the engine calls below can use Shadow() unchecked.
SURFOBJ* Shadow(SURFOBJ* device) { return device != nullptr ? PdevOf(device)->psoShadow : nullptr; }

// The screen area a copy reads: the size of the destination, placed at the source point.
// Destination (10, 20, 30, 50) with source point (100, 200) gives (100, 200, 120, 230).
RECTL SourceRect(const RECTL& dst, const POINTL& src) {
  return {src.x, src.y, src.x + (dst.right - dst.left), src.y + (dst.bottom - dst.top)};
}

// Moves r, cut to the shadow, between the screens and the same place of the
// shadow: a refresh reads the screens, a write-back draws them.
enum class Way { kRefresh, kWriteBack };
// Shadow and screens share one coordinate system, so r and its own top left corner serve as
// destination and source in both directions. An r wholly off the shadow counts as success, and the
// engine call still runs.
BOOL Transfer(SURFOBJ* device, RECTL r, Way way) {
  SURFOBJ* shadow = Shadow(device);
  if (shadow == nullptr) return FALSE;
  // The cut comes before `at` is taken, so both move together: left -5 becomes 0 in the rectangle
  // and in the source point.
  r = ZqIntersect(r, RECTL{0, 0, shadow->sizlBitmap.cx, shadow->sizlBitmap.cy});
  if (ZqEmpty(r)) return TRUE;
  POINTL at{r.left, r.top};
  return way == Way::kRefresh ? ZqScreenToBitmap(shadow, device, nullptr, nullptr, &r, &at, kFnCopy)
                              : ZqBitmapToScreen(device, shadow, nullptr, nullptr, &r, &at, kFnCopy);
}
BOOL Refresh(SURFOBJ* device, const RECTL& r) { return Transfer(device, r, Way::kRefresh); }
BOOL WriteBack(SURFOBJ* device, const RECTL& r) { return Transfer(device, r, Way::kWriteBack); }

}  // namespace

// The write-back sends the whole of *prclDst and knows nothing of pco. The refresh therefore has
// to come first: pixels the engine clips away would otherwise reach the screen with whatever the
// shadow last held.
BOOL ZqPuntBitmapToScreenCopy(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                              POINTL* pptlSrc) {
  if (psoDst == nullptr || psoDst->dhsurf == nullptr || prclDst == nullptr) return FALSE;
  CritSecLock lock;
  if (!Refresh(psoDst, *prclDst)) return FALSE;
  BOOL ok = EngCopyBits(Shadow(psoDst), psoSrc, pco, pxlo, prclDst, pptlSrc);
  // When the engine fails, the write-back is skipped: the shadow may be half drawn, but the screen
  // keeps its pixels.
  return ok && WriteBack(psoDst, *prclDst);
}

// The screen is only the source here, so nothing is written back. pptlSrc must be given, because
// it decides which part of the screen is read.
BOOL ZqPuntScreenToBitmapCopy(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                              POINTL* pptlSrc) {
  if (psoSrc == nullptr || psoSrc->dhsurf == nullptr || prclDst == nullptr || pptlSrc == nullptr) return FALSE;
  CritSecLock lock;
  if (!Refresh(psoSrc, SourceRect(*prclDst, *pptlSrc))) return FALSE;
  return EngCopyBits(psoDst, Shadow(psoSrc), pco, pxlo, prclDst, pptlSrc);
}

// The refresh also supplies the target pixels that a rop4 may combine with the source, besides
// those the clip or mask leaves alone.
BOOL ZqPuntBitmapToScreenBlit(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                              RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                              ROP4 rop4) {
  if (psoTrg == nullptr || psoTrg->dhsurf == nullptr || prclTrg == nullptr) return FALSE;
  CritSecLock lock;
  if (!Refresh(psoTrg, *prclTrg)) return FALSE;
  BOOL ok = EngBitBlt(Shadow(psoTrg), psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  return ok && WriteBack(psoTrg, *prclTrg);
}

BOOL ZqPuntScreenToBitmapBlit(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                              RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                              ROP4 rop4) {
  // Without a device source there is no screen to read, so the engine gets the call unchanged,
  // with neither lock nor refresh.
  if (psoSrc == nullptr || psoSrc->iType != STYPE_DEVICE || psoSrc->dhsurf == nullptr)
    return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
  if (prclTrg == nullptr || pptlSrc == nullptr) return FALSE;
  CritSecLock lock;
  if (!Refresh(psoSrc, SourceRect(*prclTrg, *pptlSrc))) return FALSE;
  return EngBitBlt(psoTrg, Shadow(psoSrc), psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
}

// The target's type alone picks the path; whether the source is a screen is settled in
// ZqPuntScreenToBitmapBlit. Targets of other types are refused.
BOOL ZqPuntBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
                  POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  if (psoTrg == nullptr) return FALSE;
  if (psoTrg->iType == STYPE_DEVICE)
    return ZqPuntBitmapToScreenBlit(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush,
                                    rop4);
  if (psoTrg->iType == STYPE_BITMAP)
    return ZqPuntScreenToBitmapBlit(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush,
                                    rop4);
  return FALSE;
}

// The clip's bounds are the only rectangle this call has, for reading as well as for writing back,
// so pco may not be null here.
BOOL ZqPuntPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  if (pso == nullptr || pso->dhsurf == nullptr || pco == nullptr) return FALSE;
  CritSecLock lock;
  if (!Refresh(pso, pco->rclBounds)) return FALSE;
  BOOL ok = EngPaint(Shadow(pso), pco, pbo, pptlBrushOrg, mix);
  return ok && WriteBack(pso, pco->rclBounds);
}

// prclBounds has to enclose the whole stroke: what the engine draws outside it stays in the shadow
// and is not written back.
BOOL ZqPuntStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                      LINEATTRS* plineattrs, MIX mix, RECTL* prclBounds) {
  if (pso == nullptr || pso->dhsurf == nullptr || prclBounds == nullptr) return FALSE;
  CritSecLock lock;
  if (!Refresh(pso, *prclBounds)) return FALSE;
  BOOL ok = EngStrokePath(Shadow(pso), ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
  return ok && WriteBack(pso, *prclBounds);
}
