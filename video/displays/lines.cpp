// DrvStrokePath and the solid cosmetic lines: whole polylines to the engine
// when nothing needs clipping, else segment by segment against each clip
// rectangle, with single pixels where a segment crosses its edge.
#include "lines.h"

#include "kmx/cosmetic_line.h"

namespace {

// Outcode of a point against [left, right) x [top, bottom).
ULONG OutCode(const RECTL& r, LONG x, LONG y) {
  ULONG code = 0;
  if (y < r.top) code |= 1;
  if (x < r.left) code |= 2;
  if (x >= r.right) code |= 4;
  if (y >= r.bottom) code |= 8;
  return code;
}

// Between the calls of ZqClippedVec for one path.
struct ClippedVecState {
  ULONG reqGCR;
  LONG x0, y0;
  ULONG needsClip;
} vecState;

}  // namespace

void ZqSetDesktopOrigin(PDEV* ppdev, ULONG screen) {
  ScreenRecord* s = &ppdev->screens[screen];
  LONG yOffset = (ppdev->flags & PDEV_Y_OFFSET) ? 1 : 0;
  ZqReserveFifo(s, 2);
  ZqFifoWrite(s, kCmdLoadOrigin);
  ZqFifoWrite(s, eng::OriginWord(-s->screenRect.left, -s->screenRect.top + yOffset));
}

void ZqRestoreOrigin(PDEV* ppdev, ULONG screen) {
  ScreenRecord* s = &ppdev->screens[screen];
  ZqReserveFifo(s, 2);
  ZqFifoWrite(s, kCmdLoadOrigin);
  ZqFifoWrite(s, ppdev->stateWords[0]);
}

// ---- Unclipped polylines ---------------------------------------------------------
void ZqEmitPolylines(PDEV* ppdev, ScreenRecord* s, PATHOBJ* ppo, ULONG command) {
  PATHOBJ_vEnumStart(ppo);
  LONG lastX = 0, lastY = 0, startX = 0, startY = 0;
  bool begun = false;
  BOOL more;
  do {
    PATHDATA pd{};
    more = PATHOBJ_bEnum(ppo, &pd);
    ULONG i = 0;
    if (pd.flags & PD_BEGINSUBPATH) {
      if (pd.count < 2 || pd.pptfx == nullptr) return;
      startX = lastX = ZqFixToPixel(pd.pptfx[0].x);
      startY = lastY = ZqFixToPixel(pd.pptfx[0].y);
      begun = true;
      i = 1;
    } else if (pd.count == 0 || pd.pptfx == nullptr || !begun) {
      return;
    }
    ZqReserveFifo(s, 2);
    ZqFifoWrite(s, command | ppdev->drawCommandBase);
    ZqFifoWrite(s, ZqPointWord(lastX, lastY));
    for (; i < pd.count; ++i) {
      lastX = ZqFixToPixel(pd.pptfx[i].x);
      lastY = ZqFixToPixel(pd.pptfx[i].y);
      ZqFifoPut(s, ZqPointWord(lastX, lastY));
    }
    ZqReserveFifo(s, 2);
    if ((pd.flags & PD_ENDSUBPATH) && (pd.flags & PD_CLOSEFIGURE)) {
      ZqFifoWrite(s, ZqPointWord(startX, startY));
      lastX = startX;
      lastY = startY;
    }
    ZqFifoWrite(s, kPointEnd);
  } while (more);
}

void ZqSolidLines(PDEV* ppdev, ULONG screen, PATHOBJ* ppo) {
  ZqEmitPolylines(ppdev, &ppdev->screens[screen], ppo, kCmdVec);
}

// ---- Clipped solid lines ---------------------------------------------------------
void ZqClippedLines(PDEV* ppdev, ULONG screen, PATHOBJ* ppo, ULONG count, const RECTL* rectangles) {
  vecState.reqGCR = ppdev->drawCommandBase;
  ScreenRecord* s = &ppdev->screens[screen];
  const LONG left = s->screenRect.left, top = s->screenRect.top;
  if (count == 0 || rectangles == nullptr) return;
  for (ULONG k = 0; k < count; ++k) {
    const RECTL& d = rectangles[k];
    const RECTL r{d.left - left, d.top - top, d.right - left, d.bottom - top};
    PATHOBJ_vEnumStart(ppo);
    LONG startX = 0, startY = 0;
    bool begun = false;
    BOOL more;
    do {
      PATHDATA pd{};
      more = PATHOBJ_bEnum(ppo, &pd);
      ULONG i = 0;
      if (pd.flags & PD_BEGINSUBPATH) {
        if (pd.count < 2 || pd.pptfx == nullptr) return;
        startX = ZqFixToPixel(pd.pptfx[0].x) - left;
        startY = ZqFixToPixel(pd.pptfx[0].y) - top;
        ZqClippedVec(1, s, r, startX, startY);
        begun = true;
        i = 1;
      } else if (pd.count == 0 || pd.pptfx == nullptr || !begun) {
        return;
      }
      for (; i < pd.count; ++i)
        ZqClippedVec(0, s, r, ZqFixToPixel(pd.pptfx[i].x) - left, ZqFixToPixel(pd.pptfx[i].y) - top);
      if ((pd.flags & PD_ENDSUBPATH) && (pd.flags & PD_CLOSEFIGURE)) ZqClippedVec(0, s, r, startX, startY);
    } while (more);
  }
}

void ZqClippedVec(ULONG moveTo, ScreenRecord* s, const RECTL& r, LONG x, LONG y) {
  ULONG code = OutCode(r, x, y);
  if (!moveTo) {
    if (vecState.needsClip == 0 && code == 0) {
      ZqReserveFifo(s, 4);
      ZqFifoWrite(s, kCmdVec | vecState.reqGCR);
      ZqFifoWrite(s, ZqPointWord(vecState.x0, vecState.y0));
      ZqFifoWrite(s, ZqPointWord(x, y));
      ZqFifoWrite(s, kPointEnd);
    } else {
      ZqDrawClippedVec(s, r, vecState.x0, vecState.y0, x, y);
    }
  }
  vecState.x0 = x;
  vecState.y0 = y;
  vecState.needsClip = code;
}

// The pixels are those of the whole segment under the cosmetic line rule;
// only the stretch whose major coordinate lies across the rectangle is
// walked, so a long segment costs no more than the rectangle is wide and no
// pixel moves because of clipping.
void ZqDrawClippedVec(ScreenRecord* s, const RECTL& r, LONG x0, LONG y0, LONG x1, LONG y1) {
  if (std::max(x0, x1) < r.left || std::min(x0, x1) >= r.right) return;
  if (std::max(y0, y1) < r.top || std::min(y0, y1) >= r.bottom) return;
  const kmx::CosmeticSegment seg(x0, y0, x1, y1);
  if (seg.Major() > 2048) {
    // Far from the rectangle on both sides: the margin covers the rounding
    // of the single-precision test.
    LONG cx0 = x0, cy0 = y0, cx1 = x1, cy1 = y1;
    const RECTL wide{r.left - 10, r.top - 10, r.right + 10, r.bottom + 10};
    if (!Clip2D(wide, cx0, cy0, cx1, cy1)) return;
  }
  int64_t first, last;
  if (seg.YMajor())
    seg.MajorRange(r.top, int64_t(r.bottom) - 1, first, last);
  else
    seg.MajorRange(r.left, int64_t(r.right) - 1, first, last);
  bool started = false;
  for (int64_t i = first; i <= last; ++i) {
    const LONG x = LONG(seg.X(i)), y = LONG(seg.Y(i));
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
    if (!started) {
      ZqReserveFifo(s, 1);
      ZqFifoWrite(s, kCmdPutPix | vecState.reqGCR);
      started = true;
    }
    ZqFifoPut(s, ZqPointWord(x, y));
  }
  if (started) ZqFifoPut(s, kPointEnd);
}

// ---- Parametric clipping -----------------------------------------------------------
ULONG ClipT(float d, float n, float& tE, float& tL) {
  if (d > 0) {
    float t = n / d;
    if (t > tL) return 0;
    if (t > tE) tE = t;
  } else if (d < 0) {
    float t = n / d;
    if (t < tE) return 0;
    if (t < tL) tL = t;
  } else if (n > 0) {
    return 0;
  }
  return 1;
}

ULONG Clip2D(const RECTL& r, LONG& x0, LONG& y0, LONG& x1, LONG& y1) {
  float tE = 0, tL = 1;
  const float dx = float(int64_t(x1) - x0), dy = float(int64_t(y1) - y0);
  if (!ClipT(dx, float(int64_t(r.left) - x0), tE, tL)) return 0;
  if (!ClipT(-dx, float(int64_t(x0) - r.right), tE, tL)) return 0;
  if (!ClipT(dy, float(int64_t(r.top) - y0), tE, tL)) return 0;
  if (!ClipT(-dy, float(int64_t(y0) - r.bottom), tE, tL)) return 0;
  const float sx = float(x0), sy = float(y0);
  if (tL < 1) {
    x1 = LONG(sx + dx * tL);
    y1 = LONG(sy + dy * tL);
  }
  if (tE > 0) {
    x0 = LONG(sx + dx * tE);
    y0 = LONG(sy + dy * tE);
  }
  return 1;
}

// ---- Entry ---------------------------------------------------------------------------
namespace {

// Calls f(rects, n) with the clip rectangles cut to the screen, empty ones
// dropped, a batch of up to 8 at a time; DC_RECT gives one batch.
template <typename F>
void ForEachScreenBatch(CLIPOBJ* pco, BYTE complexity, const RECTL& clipRect, const RECTL& screen, F f) {
  if (complexity == DC_RECT) {
    RECTL r = ZqIntersect(clipRect, screen);
    if (!ZqEmpty(r)) f(&r, 1u);
    return;
  }
  if (complexity != DC_COMPLEX) return;
  CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
  BOOL more;
  do {
    ENUMRECTS8 batch{};
    more = CLIPOBJ_bEnum(pco, sizeof batch, reinterpret_cast<ULONG*>(&batch));
    RECTL kept[8];
    ULONG n = 0;
    for (ULONG i = 0; i < std::min<ULONG>(batch.c, 8); ++i) {
      RECTL r = ZqIntersect(batch.arcl[i], screen);
      if (!ZqEmpty(r)) kept[n++] = r;
    }
    if (n != 0) f(kept, n);
  } while (more);
}

}  // namespace

extern "C" BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                              POINTL* pptlBrushOrg, LINEATTRS* pla, MIX mix) {
  if (pso == nullptr || pso->iType != STYPE_DEVICE || pso->dhsurf == nullptr)
    return EngStrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix);
  if (ppo == nullptr) return TRUE;
  PDEV* ppdev = PdevOf(pso);
  EnterCriticalSection(&critSec);
  if (ppdev->revalidateHelpers) ZqValidateGDIHelpers(ppdev, 0);
  RECTFX fx{};
  PATHOBJ_vGetBounds(ppo, &fx);
  RECTL bounds{ZqFixToPixel(fx.xLeft), ZqFixToPixel(fx.yTop), ZqFixToPixel(fx.xRight) + 1,
               ZqFixToPixel(fx.yBottom) + 1};
  const FLONG fl = pla != nullptr ? pla->fl : 0;
  // A style array without entries is a solid line; one that cannot be walked
  // (negative or all-zero entries) goes to the engine, which refuses it.
  const bool hasArray = pla != nullptr && pla->pstyle != nullptr && pla->cstyle != 0;
  if ((fl & LA_GEOMETRIC) || (hasArray && !ZqStyleArrayUsable(pla))) {
    if (fl & LA_GEOMETRIC) {
      // A wide line reaches half its width beyond the path.
      const FLOAT width = pla->elWidth.e;
      const LONG margin = width > 0 ? LONG(std::min(width, FLOAT(131072)) / 2) + 2 : 1;
      bounds = {bounds.left - margin, bounds.top - margin, bounds.right + margin, bounds.bottom + margin};
    }
    LeaveCriticalSection(&critSec);
    // A hand-back that could not draw says so.
    return ZqPuntStrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix, &bounds);
  }
  const USHORT kind = hasArray ? kLineStyleArray : (fl & LA_ALTERNATE) ? kLineAlternate : kLineSolid;

  RECTL clipRect = bounds;
  BYTE complexity = DC_RECT;
  if (pco != nullptr && pco->iDComplexity != DC_TRIVIAL) {
    complexity = pco->iDComplexity;
    clipRect = pco->rclBounds;
  }
  const ULONG colour = pbo != nullptr ? pbo->iSolidColor : 0xFFFFFFFF;
  const ULONG function = ZqMixToFbfunc[mix % 16];
  const bool quick = ppdev->quickHelpersInstalled != 0;
  ULONG mode = 0;
  if (!quick) {
    ULONG bits = performDoubleBufferSetup(nullptr, &bounds);
    ppdev->drawStateWord = ppdev->stateModeBase | bits;
    mode = performMultiVLTSetup(bits, function);
  }
  const FLOAT_LONG entryState = pla != nullptr ? pla->elStyleState : FLOAT_LONG{};

  for (ULONG i = 0; i < ZqScreenCount(ppdev); ++i) {
    ScreenRecord* s = &ppdev->screens[i];
    const bool inside = ZqContains(s->screenRect, bounds);
    if (!inside && ZqEmpty(ZqIntersect(s->screenRect, bounds))) continue;
    if (quick) {
      ZqLoadShadowed(s, &s->foregroundShadow, kCmdLoadForeground, colour);
      ZqLoadShadowed(s, &s->mixShadow, kCmdLoadFunction, function);
    } else {
      ZqPrepareScreen(ppdev, i, true, colour, function, ppdev->drawStateWord, mode);
    }
    const bool unclipped = inside && complexity == DC_RECT && ZqContains(clipRect, bounds);
    if (kind == kLineSolid) {
      if (unclipped) {
        if (!quick && i != 0) ZqSetDesktopOrigin(ppdev, i);
        ZqSolidLines(ppdev, i, ppo);
        if (!quick && i != 0) ZqRestoreOrigin(ppdev, i);
      } else {
        ForEachScreenBatch(pco, complexity, clipRect, s->screenRect,
                           [&](const RECTL* r, ULONG n) { ZqClippedLines(ppdev, i, ppo, n, r); });
      }
      if (inside) break;
      continue;
    }
    // Every pass starts where the caller's style state stood.
    pla->elStyleState = entryState;
    if (unclipped) {
      if (!ZqOptStyledLines(ppdev, i, ppo, pla, kind)) ZqStyledLines(ppdev, i, ppo, pla, kind);
    } else {
      ForEachScreenBatch(pco, complexity, clipRect, s->screenRect, [&](const RECTL* r, ULONG n) {
        pla->elStyleState = entryState;
        ZqClippedStyledLines(ppdev, i, ppo, pla, kind, n, r);
      });
    }
  }
  // The state at the end of the path, also when no pass drew it.
  if (kind != kLineSolid) {
    pla->elStyleState = entryState;
    pla->elStyleState = ZqStyleStateAfter(ppo, pla, kind);
  }
  LeaveCriticalSection(&critSec);
  return TRUE;
}
