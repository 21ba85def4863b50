// Entries whose accelerated code comes later. Until then lines are handed to
// the engine on the shadow bitmap and saved bits are declined.
#include "driver.h"


extern "C" {

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* org,
                   LINEATTRS* pla, MIX mix) {
  if (pso == nullptr || pso->iType != STYPE_DEVICE) return EngStrokePath(pso, ppo, pco, pxo, pbo, org, pla, mix);
  RECTFX b{};
  PATHOBJ_vGetBounds(ppo, &b);
  RECTL r{(b.xLeft >> 4) - 1, (b.yTop >> 4) - 1, (b.xRight >> 4) + 2, (b.yBottom >> 4) + 2};
  if (pco != nullptr && pco->iDComplexity != DC_TRIVIAL) r = ZqIntersect(r, pco->rclBounds);
  return ZqPuntStrokePath(pso, ppo, pco, pxo, pbo, org, pla, mix, &r);
}

ULONG_PTR DrvSaveScreenBits(SURFOBJ*, ULONG, ULONG_PTR, RECTL*) { return 0; }

}  // extern "C"

// OpenGL sub-command handlers of the command-execution code: until it lands
// they act on nothing and report failure, so the client sees the request
// was not carried out.
ULONG ZqGetBuffer(PDEV*, WNDOBJ*, const BYTE*, ULONG) { return 0; }
ULONG ZqPutBuffer(PDEV*, WNDOBJ*, const BYTE*, ULONG) { return 0; }
ULONG ZqReadBuffer(PDEV*, WNDOBJ*, const BYTE*, ULONG) { return 0; }
// Nothing is resident yet, so nothing needs removing.
ULONG ZqDeleteTexture(PDEV*, const BYTE*, ULONG) { return 1; }
