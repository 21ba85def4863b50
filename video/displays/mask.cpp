// Masking planes: the window-mask cache of each screen, the mask writers and
// the GDI mask of masked fills. A window plane is all set (masked) over the
// window's box and clear where the window is visible and inside its scissor;
// the stipple plane is clear where the stipple has a 1.
#include "mask.h"

#include <algorithm>

#include "parse.h"

namespace {

constexpr ULONG kLoadMaskWriteState = eng::LoadProtRegister(eng::Prot::Origin, eng::Prot::RasterMode,
                                                            eng::Prot::WriteEnables, eng::Prot::BufferSelect);
constexpr ULONG kMaskWriteMode = 0x2000;
constexpr ULONG kMaskMemory = eng::kPixelMask;
constexpr ULONG kLoadFillValue = eng::LoadRegister(eng::Reg::Color);
constexpr ULONG kPutBitMapHostOpaque = eng::PutBitMap(eng::kHostDrawing | eng::kBitMapOpaque);
constexpr ULONG kAllPlanes = eng::kWriteMaskPlanes;

ULONG CurMaskSerialID = 1;
ULONG CurMaskResourceID = 1;
// Planes the mask-writing state of each screen writes while its
// CurrentContextType says it is loaded.
ULONG loadedMaskPlanes[2];

RECTL BoxOf(const ULONG* d) {
  return {LONG(d[kMaskLeft]), LONG(d[kMaskTop]), LONG(d[kMaskRight]), LONG(d[kMaskBottom])};
}

// Stipple phases of a rectangle's left column and top row, from their
// offsets to the stipple origin (the box's left column and last row): bit
// j of a stipple word is the column j to the right of the origin, word k the
// row k above it, modulo 32 either way. Both are periodic, so a mask built
// from several rectangles is the one built from their union, wherever the
// rectangles start. The origin comes from the client's header: the offsets
// wrap rather than overflow, which keeps the phase exact.
ULONG ColumnPhase(LONG at, LONG origin) { return (ULONG(at) - ULONG(origin)) & 31; }
ULONG RowPhase(LONG at, LONG origin) { return (ULONG(at) - ULONG(origin) - 1) & 31; }

bool Matches(const ULONG* d, const RECTL& box, ULONG kinds, ULONG uniq, ULONG scissorId, ULONG stippleId) {
  if (d[kMaskKinds] != kinds) return false;
  if ((kinds & kMaskClip) && (uniq == 0 || d[kMaskClipUniq] != uniq)) return false;
  if ((kinds & kMaskScissor) && d[kMaskScissorId] != scissorId) return false;
  if ((kinds & kMaskStipple) && d[kMaskStippleId] != stippleId) return false;
  return ZqContains(BoxOf(d), box);
}

void Record(ULONG* d, const RECTL& box, ULONG kinds, ULONG uniq, ULONG scissorId, ULONG stippleId) {
  d[kMaskKinds] = kinds;
  d[kMaskClipUniq] = uniq;
  d[kMaskScissorId] = scissorId;
  d[kMaskStippleId] = stippleId;
  d[kMaskLeft] = ULONG(box.left);
  d[kMaskTop] = ULONG(box.top);
  d[kMaskRight] = ULONG(box.right);
  d[kMaskBottom] = ULONG(box.bottom);
}

// Calls f on each non-empty part of box that the window shows.
template <typename F>
void ForEachVisiblePart(WNDOBJ* pwo, const RECTL& box, F f) {
  if (pwo == nullptr) return;
  ZqEnumerateWindow(pwo, [&](const RECTL* rects, ULONG n) {
    for (ULONG i = 0; i < n; ++i) {
      const RECTL part = ZqIntersect(rects[i], box);
      if (!ZqEmpty(part)) f(part);
    }
  });
}

}  // namespace

ULONG ZqGetMaskSerialID() { return CurMaskSerialID++; }
ULONG ZqGetMaskResourceID() { return CurMaskResourceID++; }

void ZqLoadMaskWriteState(ScreenRecord* screen, ULONG planes) {
  const ULONG i = screen->screenIndex & 1;
  const ULONG type = planes == (1u << kStipplePlane) ? kContextStipplePlane : kContextMaskPlane;
  if (CurrentContextType[i] == type && loadedMaskPlanes[i] == planes) return;
  ZqReserveFifo(screen, 5);
  ZqFifoWrite(screen, kLoadMaskWriteState);
  ZqFifoWrite(screen, 0);
  ZqFifoWrite(screen, kMaskWriteMode);
  ZqFifoWrite(screen, planes);
  ZqFifoWrite(screen, kMaskMemory);
  CurrentContextType[i] = type;
  loadedMaskPlanes[i] = planes;
}

void ZqFillMaskingPlane(ScreenRecord* screen, const RECTL* rect, ULONG value) {
  ZqReserveFifo(screen, 2);
  ZqFifoWrite(screen, kLoadFillValue);
  ZqFifoWrite(screen, value);
  ZqReserveFifo(screen, 3);
  ZqFifoWrite(screen, kCmdFastRecFill);
  ZqFifoWrite(screen, ZqScreenPos(screen, rect->left, rect->top));
  ZqFifoWrite(screen, ZqSizeWord(*rect));
}

void ZqSetClippingMask(ScreenRecord* screen, const RECTL* box, WNDOBJ* pwo) {
  ForEachVisiblePart(pwo, *box, [&](const RECTL& part) { ZqFillMaskingPlane(screen, &part, 0); });
}

void ZqSetClippingStippleMask(ScreenRecord* screen, const RECTL* box, WNDOBJ* pwo, const ULONG* stipple,
                              const POINTL* stippleOrigin) {
  ForEachVisiblePart(pwo, *box,
                     [&](const RECTL& part) { ZqSetStippleMask(screen, &part, stipple, stippleOrigin); });
}

// Masks the bands of the box outside the scissor. Each band is kept inside
// the box, so a scissor that misses the box never writes another window's
// part of the plane.
void ZqSetScissorMask(ScreenRecord* screen, const RECTL* box, const RECTL* scissorRect) {
  const RECTL& b = *box;
  const RECTL& s = *scissorRect;
  const LONG top = std::max(b.top, s.top), bottom = std::min(b.bottom, s.bottom);
  const RECTL bands[4] = {
      {b.left, b.top, b.right, s.top},
      {b.left, top, s.left, bottom},
      {s.right, top, b.right, bottom},
      {b.left, s.bottom, b.right, b.bottom},
  };
  const bool wanted[4] = {b.top < s.top, b.left < s.left, b.right > s.right, b.bottom > s.bottom};
  for (int i = 0; i < 4; ++i) {
    if (!wanted[i]) continue;
    const RECTL band = ZqIntersect(bands[i], b);
    if (!ZqEmpty(band)) ZqFillMaskingPlane(screen, &band, kAllPlanes);
  }
}

void ZqSetStippleMask(ScreenRecord* screen, const RECTL* rect, const ULONG* stipple, const POINTL* stippleOrigin) {
  if (ZqEmpty(*rect)) return;
  const ULONG width = ULONG(rect->right - rect->left), height = ULONG(rect->bottom - rect->top);
  ZqReserveFifo(screen, 4);
  ZqFifoWrite(screen, kCmdPutBlk32);
  ZqFifoWrite(screen, ZqScreenPos(screen, rect->left, rect->top));
  ZqFifoWrite(screen, ZqSizeWord(*rect));
  ZqFifoWrite(screen, width * height);
  const ULONG firstColumn = ColumnPhase(rect->left, stippleOrigin->x);
  ULONG rowPhase = RowPhase(rect->top, stippleOrigin->y);
  for (ULONG y = 0; y < height; ++y) {
    const ULONG word = stipple[31 - rowPhase];
    ULONG column = firstColumn;
    for (ULONG x = 0; x < width; ++x) {
      ZqStreamWord(screen, (word >> column) & 1 ? 0 : kAllPlanes);
      column = (column + 1) & 31;
    }
    rowPhase = (rowPhase + 1) & 31;
  }
}

void ZqEmptyMaskDescriptors(ScreenRecord* screen, ULONG plane, const RECTL* rect) {
  if (plane >= 6) return;
  for (ULONG* d : screen->maskPlaneCache[plane]) {
    if (d[kMaskKinds] != 0 && ZqMeets(BoxOf(d), *rect)) std::fill(d, d + 8, 0u);
  }
}

ULONG ZqGetMaskingPlane(ScreenRecord* screen, const RECTL* box, ULONG kinds, ULONG clipUniq, ULONG scissorId,
                        ULONG stippleId) {
  ULONG best = kFirstWindowPlane;
  ULONG bestSerial = screen->maskPlaneSerial[best];
  for (ULONG i = kFirstWindowPlane; i < screen->maskPlaneCount; ++i) {
    if (screen->maskPlaneSerial[i] < bestSerial) {
      best = i;
      bestSerial = screen->maskPlaneSerial[i];
    }
    ULONG* slot = nullptr;
    bool meets = false;
    for (ULONG* d : screen->maskPlaneCache[i]) {
      if (d[kMaskKinds] == 0) {
        slot = d;
      } else if (ZqMeets(BoxOf(d), *box)) {
        meets = true;
        break;
      }
    }
    if (!meets && slot != nullptr) {
      Record(slot, *box, kinds, clipUniq, scissorId, stippleId);
      return i;
    }
  }
  // Every plane is taken where the box lies: the least recently used one
  // gives way there.
  ZqEmptyMaskDescriptors(screen, best, box);
  ULONG* slot = screen->maskPlaneCache[best][0];
  for (ULONG* d : screen->maskPlaneCache[best]) {
    if (d[kMaskKinds] == 0) {
      slot = d;
      break;
    }
  }
  Record(slot, *box, kinds, clipUniq, scissorId, stippleId);
  return best;
}

ULONG ZqSetMaskingPlane(PDEV* ppdev, ULONG screen, const RECTL* box, ULONG kinds, WNDOBJ* pwo, ULONG scissorId,
                        const RECTL* scissorRect, ULONG stippleId, const ULONG* stipple,
                        const POINTL* stippleOrigin) {
  ScreenRecord* s = &ppdev->screens[screen & 1];
  ZqWaitDMAOnScreens(ppdev);
  const ULONG serial = ZqGetMaskSerialID();
  const ULONG uniq = pwo != nullptr ? pwo->coClient.iUniq : 0;
  const ULONG stippleWrite = 1u << kStipplePlane;

  if (s->maskPlaneCount <= kFirstWindowPlane) {
    // No window plane: the stipple plane is all that can be built.
    if ((kinds & kMaskStipple) && s->maskPlaneCount > kStipplePlane) {
      ZqLoadMaskWriteState(s, stippleWrite);
      if (kinds & kMaskClip)
        ZqSetClippingStippleMask(s, box, pwo, stipple, stippleOrigin);
      else
        ZqSetStippleMask(s, box, stipple, stippleOrigin);
    }
    return kNoMaskingPlane;
  }

  for (ULONG i = kFirstWindowPlane; i < s->maskPlaneCount; ++i) {
    for (const ULONG* d : s->maskPlaneCache[i]) {
      if (!Matches(d, *box, kinds, uniq, scissorId, stippleId)) continue;
      if (d[kMaskClipUniq] == uniq) {
        s->maskPlaneSerial[i] = serial;
        return i;
      }
      break;
    }
  }

  const ULONG plane = ZqGetMaskingPlane(s, box, kinds, uniq, scissorId, stippleId);
  const ULONG write = 1u << plane;
  if (kinds & kMaskClip) {
    ZqWaitDMAOnScreens(ppdev);
    ZqLoadMaskWriteState(s, write);
    ZqFillMaskingPlane(s, box, kAllPlanes);
    ZqSetClippingMask(s, box, pwo);
    if (kinds & kMaskScissor) ZqSetScissorMask(s, box, scissorRect);
    if (kinds & kMaskStipple) {
      ZqWaitDMAOnScreens(ppdev);
      ZqLoadMaskWriteState(s, stippleWrite);
      ZqSetClippingStippleMask(s, box, pwo, stipple, stippleOrigin);
    }
  } else {
    if (kinds & kMaskStipple) {
      ZqLoadMaskWriteState(s, stippleWrite);
      ZqSetStippleMask(s, box, stipple, stippleOrigin);
    }
    if (kinds & kMaskScissor) {
      ZqLoadMaskWriteState(s, write);
      const RECTL inside = ZqIntersect(*box, *scissorRect);
      if (!ZqEmpty(inside)) ZqFillMaskingPlane(s, &inside, 0);
      ZqSetScissorMask(s, box, scissorRect);
    }
  }
  s->maskPlaneSerial[plane] = serial;
  return plane;
}

BOOL ZqSetPatternMask(PDEV* ppdev, SURFOBJ* maskSurface, RECTL* rect, POINTL* sourceOrigin) {
  if (maskSurface == nullptr || maskSurface->iBitmapFormat != BMF_1BPP || maskSurface->pvScan0 == nullptr ||
      rect == nullptr || sourceOrigin == nullptr)
    return FALSE;
  // The mask must cover the whole rectangle: rows and bytes past it are not
  // the caller's to read.
  const int64_t w = int64_t(rect->right) - rect->left, h = int64_t(rect->bottom) - rect->top;
  if (w > 0 && h > 0 &&
      (sourceOrigin->x < 0 || sourceOrigin->y < 0 || sourceOrigin->x + w > maskSurface->sizlBitmap.cx ||
       sourceOrigin->y + h > maskSurface->sizlBitmap.cy))
    return FALSE;
  for (ULONG i = 0; i < ppdev->numScreens && i < 2; ++i) {
    ScreenRecord* s = &ppdev->screens[i];
    const RECTL r = ZqIntersect(*rect, s->screenRect);
    if (ZqEmpty(r)) continue;
    const LONG sx = sourceOrigin->x + (r.left - rect->left);
    const LONG sy = sourceOrigin->y + (r.top - rect->top);

    ZqWaitDMAOnScreens(ppdev);
    ZqLoadMaskWriteState(s, 1u << kScratchPlane);
    if (s->mixShadow != kFnCopy) {
      s->mixShadow = kFnCopy;
      ZqReserveFifo(s, 2);
      ZqFifoWrite(s, kCmdLoadFunction);
      ZqFifoWrite(s, kFnCopy);
    }
    ZqEmptyMaskDescriptors(s, kScratchPlane, &r);

    const ULONG width = ULONG(r.right - r.left), height = ULONG(r.bottom - r.top);
    const ULONG bitOffset = ULONG(sx) & 7;
    const ULONG bytes = (bitOffset + width + 7) >> 3;
    const ULONG wordsPerRow = (bytes + 3) >> 2;
    ZqReserveFifo(s, 4);
    ZqFifoWrite(s, kPutBitMapHostOpaque);
    ZqFifoWrite(s, ZqScreenPos(s, r.left, r.top));
    ZqFifoWrite(s, ZqSizeWord(r));
    // Rows start on a word, the first pixel at the bit offset of each row;
    // BitReverse turns GDI's leftmost-in-bit-7 into the engine's bit 0.
    ZqFifoWrite(s, eng::ImageWord(bitOffset, true, wordsPerRow * height));
    const BYTE* row = static_cast<const BYTE*>(maskSurface->pvScan0) + ptrdiff_t(sy) * maskSurface->lDelta +
                      (sx >> 3);
    for (ULONG y = 0; y < height; ++y, row += maskSurface->lDelta) {
      for (ULONG k = 0; k < bytes; k += 4) {
        ULONG word = 0;
        for (ULONG m = 0; m < 4 && k + m < bytes; ++m) word |= ULONG(BitReverse[row[k + m]]) << (8 * m);
        ZqStreamWord(s, word);
      }
    }
  }
  return TRUE;
}
