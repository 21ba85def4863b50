// The mouse pointer in the RAMDAC's hardware cursor of every screen. Moves
// write only RAMDAC registers, without critSec; the RAMDAC is shared with the
// gamma code through the gammaInUse / pointerInUse handshake.
#include "pointer.h"

#include <cstring>

#include "savescrn.h"

namespace {

constexpr ULONG kRamdacAddress = 0x2450;
constexpr ULONG kRamdacPalette = 0x2454;
constexpr ULONG kRamdacIndexed = 0x2458;
constexpr ULONG kRamdacCommand = 0x245C;
constexpr ULONG kDisplayControl = 0x2484;
constexpr ULONG kStatusRetrace = 0x1000000;
constexpr ULONG kCursorImage = 0x0400;
constexpr LONG kOffScreen = 8000;
// A retrace comes every few hundred polls; a board that never shows one must
// not hang the pointer.
constexpr ULONG kRetracePolls = 1u << 20;

bool Mapped(const ScreenRecord& s) { return s.registerBase != nullptr; }

void Address(ScreenRecord* s, ULONG index) {
  ZqWriteRegister(s, kRamdacAddress, index & 0xFF);
  ZqWriteRegister(s, kRamdacAddress, (index >> 8) & 0xFF);
}
void Data(ScreenRecord* s, ULONG v) { ZqWriteRegister(s, kRamdacIndexed, v & 0xFF); }
void Settle(ScreenRecord* s) { ZqReadRegister(s, kDisplayControl); }
ULONG CursorOn(const PDEV* ppdev) { return (ppdev->flags & PDEV_Y_OFFSET) ? 0x0E : 0x06; }

// Holds the RAMDAC for one sequence, waiting while the gamma code has it.
class RamdacHold {
 public:
  RamdacHold() {
    for (;;) {
      pointerInUse.store(1);
      if (gammaInUse.load() == 0) return;
      pointerInUse.store(0);
      Sleep(0);
    }
  }
  ~RamdacHold() { pointerInUse.store(0); }
  RamdacHold(const RamdacHold&) = delete;
  RamdacHold& operator=(const RamdacHold&) = delete;
};

void WaitRetraceStart(ScreenRecord* s) {
  ULONG polls = 0;
  while ((ZqReadRegister(s, kFifoStatusOffset) & kStatusRetrace) && ++polls < kRetracePolls) {
  }
  while (!(ZqReadRegister(s, kFifoStatusOffset) & kStatusRetrace) && ++polls < kRetracePolls) {
  }
}

// Touching edges do not overlap; an empty rectangle overlaps nothing.
bool Overlap(const RECTL& a, const RECTL& b) {
  return !ZqEmpty(a) && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

RECTL PointerRectAt(const PDEV* ppdev, LONG x, LONG y) {
  LONG l = x - ppdev->pointerHotX, t = y - ppdev->pointerHotY;
  return {l, t, l + ppdev->pointerWidth, t + ppdev->pointerHeight};
}

void SetCursorControl(PDEV* ppdev, ULONG screen, ULONG value) {
  ScreenRecord* s = &ppdev->screens[screen];
  if (!Mapped(*s)) return;
  RamdacHold hold;
  Address(s, 0x0204);
  Settle(s);
  Data(s, value);
  Settle(s);
}

// Board 204 takes the position as four plain bytes; the others need the
// command-register dance around it.
void WritePosition(PDEV* ppdev, ScreenRecord* s, bool kmr, LONG p, LONG q) {
  if (kmr) {
    Address(s, 0x0008);
    Data(s, 0);
    Address(s, 0x0200);
    Data(s, ULONG(p));
    Data(s, ULONG(p) >> 8);
    Data(s, ULONG(q));
    Data(s, ULONG(q) >> 8);
    return;
  }
  ZqWriteRegister(s, kRamdacCommand, 0x27);
  ZqWriteRegister(s, kRamdacCommand, 0x07);
  Settle(s);
  ZqWriteRegister(s, kRamdacCommand, 0x27);
  ZqWriteRegister(s, kRamdacAddress, 0x08);
  Settle(s);
  ZqWriteRegister(s, kRamdacAddress, 0x00);
  Data(s, 0);
  Settle(s);
  Address(s, 0x0204);
  Settle(s);
  Data(s, CursorOn(ppdev));
  ZqWriteRegister(s, kRamdacAddress, 0x00);
  Settle(s);
  ZqWriteRegister(s, kRamdacAddress, 0x02);
  ZqWriteRegister(s, kRamdacPalette, ULONG(p) & 0xFF);
  Settle(s);
  Data(s, ULONG(p) >> 8);
  Data(s, ULONG(q));
  Settle(s);
  Data(s, ULONG(q) >> 8);
  Data(s, ULONG(q) >> 8);
  Settle(s);
  ZqWriteRegister(s, kRamdacCommand, 0x23);
  Settle(s);
}

void MoveHardware(PDEV* ppdev, LONG x, LONG y, bool kmr) {
  if (x == -1) {
    for (ULONG i = 0; i < ZqScreenCount(ppdev); ++i)
      if (Overlap(ppdev->pointerRect, ppdev->screens[i].screenRect)) vDisableADV7160Pointer(ppdev, i);
    // Hidden: the next move finds no screen showing it and switches it on.
    ppdev->pointerRect = RECTL{};
    return;
  }
  const RECTL rect = PointerRectAt(ppdev, x, y);
  for (ULONG i = 0; i < ZqScreenCount(ppdev); ++i) {
    ScreenRecord* s = &ppdev->screens[i];
    if (!Mapped(*s)) continue;
    const bool was = Overlap(ppdev->pointerRect, s->screenRect);
    if (!Overlap(rect, s->screenRect)) {
      if (was) vDisableADV7160Pointer(ppdev, i);
      continue;
    }
    if (!was) vEnableADV7160Pointer(ppdev, i);
    // A position the gamma code keeps us from writing is left to the next move.
    pointerInUse.store(1);
    if (gammaInUse.load() == 0)
      WritePosition(ppdev, s, kmr, rect.left - s->screenRect.left, rect.top - s->screenRect.top);
    pointerInUse.store(0);
  }
  ppdev->pointerRect = rect;
}

// (AND, XOR) pairs of four pixels, AND bit the higher, leftmost pixel first.
BYTE Interleave(ULONG a, ULONG x) {
  ULONG out = 0;
  for (int k = 3; k >= 0; --k) out = out << 2 | ((a >> k) & 1) << 1 | ((x >> k) & 1);
  return BYTE(out);
}

void LoadCursorImage(ScreenRecord* s, const BYTE* andPlane, const BYTE* xorPlane) {
  RamdacHold hold;
  Address(s, 0x0303);
  Settle(s);
  for (int k = 0; k < 3; ++k) {
    Data(s, 0);
    Data(s, 0);
    Settle(s);
  }
  Address(s, 0x0304);
  Settle(s);
  for (int k = 0; k < 3; ++k) {
    Data(s, 0xFF);
    Data(s, 0xFF);
    Settle(s);
  }
  ULONG index = kCursorImage;
  for (ULONG b = 0; b < kCursorPlaneBytes; ++b, index += 2) {
    Address(s, index);
    Settle(s);
    Data(s, Interleave(andPlane[b] >> 4, xorPlane[b] >> 4));
    Address(s, index + 1);
    Settle(s);
    Data(s, Interleave(andPlane[b] & 0xF, xorPlane[b] & 0xF));
    Settle(s);
  }
}

void HideEverywhere(PDEV* ppdev) {
  for (ULONG i = 0; i < ZqScreenCount(ppdev); ++i) vDisableADV7160Pointer(ppdev, i);
  ppdev->pointerRect = RECTL{};
  ppdev->MovePointer = nullptr;
}

}  // namespace

void vEnableADV7160Pointer(PDEV* ppdev, ULONG screen) { SetCursorControl(ppdev, screen, CursorOn(ppdev)); }
void vDisableADV7160Pointer(PDEV* ppdev, ULONG screen) { SetCursorControl(ppdev, screen, 0x02); }

void vMoveADV7160KMR(PDEV* ppdev, LONG x, LONG y, RECTL*) { MoveHardware(ppdev, x, y, true); }
void vMoveADV7160KMXI(PDEV* ppdev, LONG x, LONG y, RECTL*) { MoveHardware(ppdev, x, y, false); }

bool ZqBuildCursorPlanes(SURFOBJ* mask, LONG width, LONG height, BYTE* andPlane, BYTE* xorPlane) {
  std::memset(andPlane, 0xFF, kCursorPlaneBytes);
  std::memset(xorPlane, 0, kCursorPlaneBytes);
  if (mask == nullptr || mask->pvScan0 == nullptr || mask->iBitmapFormat != BMF_1BPP) return false;
  if (width <= 0 || height <= 0 || width > kCursorSize || height > kCursorSize) return false;
  if (mask->sizlBitmap.cx < width || mask->sizlBitmap.cy < 2 * height) return false;
  // Whole bytes of the width; bits past it in the last byte stay transparent.
  const LONG bytes = (width + 7) / 8;
  const BYTE lastKeep = BYTE(0xFF00 >> (width - 8 * (bytes - 1)));
  const BYTE* scan0 = static_cast<const BYTE*>(mask->pvScan0);
  for (LONG r = 0; r < height; ++r) {
    const BYTE* andRow = scan0 + ptrdiff_t(r) * mask->lDelta;
    const BYTE* xorRow = scan0 + ptrdiff_t(r + height) * mask->lDelta;
    for (LONG b = 0; b < bytes; ++b) {
      const BYTE keep = b == bytes - 1 ? lastKeep : 0xFF;
      andPlane[r * 8 + b] = BYTE(andRow[b] | ~keep);
      xorPlane[r * 8 + b] = BYTE(xorRow[b] & keep);
    }
  }
  return true;
}

void vSetADV7160PointerShape(SURFOBJ* pso, SURFOBJ* mask, LONG x, LONG y) {
  PDEV* ppdev = PdevOf(pso);
  for (ULONG i = 0; i < ZqScreenCount(ppdev); ++i) {
    if (!Mapped(ppdev->screens[i])) continue;
    WaitRetraceStart(&ppdev->screens[i]);
    ppdev->MovePointer(ppdev, kOffScreen, 0, nullptr);
    vDisableADV7160Pointer(ppdev, i);
  }
  if (mask == nullptr) return;
  BYTE andPlane[kCursorPlaneBytes], xorPlane[kCursorPlaneBytes];
  ZqBuildCursorPlanes(mask, ppdev->pointerWidth, ppdev->pointerHeight, andPlane, xorPlane);
  for (ULONG i = 0; i < ZqScreenCount(ppdev); ++i) {
    ScreenRecord* s = &ppdev->screens[i];
    if (!Mapped(*s)) continue;
    WaitRetraceStart(s);
    LoadCursorImage(s, andPlane, xorPlane);
  }
  if (x >= 0 && y >= 0) ppdev->MovePointer(ppdev, x, y, nullptr);
  for (ULONG i = 0; i < ZqScreenCount(ppdev); ++i) {
    ScreenRecord* s = &ppdev->screens[i];
    if (!Mapped(*s) || !Overlap(ppdev->pointerRect, s->screenRect)) continue;
    WaitRetraceStart(s);
    vEnableADV7160Pointer(ppdev, i);
  }
}

extern "C" ULONG DrvSetPointerShape(SURFOBJ* pso, SURFOBJ* psoMask, SURFOBJ* psoColor, XLATEOBJ* pxlo, LONG xHot,
                                    LONG yHot, LONG x, LONG y, RECTL* prcl, FLONG) {
  if (pso == nullptr || pso->dhsurf == nullptr) return SPS_ERROR;
  PDEV* ppdev = PdevOf(pso);
  const LONG width = psoMask != nullptr ? psoMask->sizlBitmap.cx : 0;
  const LONG height = psoMask != nullptr ? psoMask->sizlBitmap.cy / 2 : 0;
  // Colour shapes and what the cursor cannot hold are left to the engine;
  // the cursor must not stay behind, frozen, beside the engine's pointer.
  const bool usable = psoMask == nullptr || psoMask->iBitmapFormat == BMF_1BPP;
  if (psoColor != nullptr && psoMask != nullptr && usable) {
    ppdev->pointerHotX = xHot;
    ppdev->pointerHotY = yHot;
    ppdev->pointerWidth = width;
    ppdev->pointerHeight = height;
    ppdev->pointerRect = PointerRectAt(ppdev, x, y);
    ppdev->MovePointer = vMoveSWPointer;
    for (ULONG i = 0; i < ZqScreenCount(ppdev); ++i) vDisableADV7160Pointer(ppdev, i);
    if (!vSetSWPointerShape(pso, psoColor, pxlo, psoMask, x, y)) {
      HideEverywhere(ppdev);
      return SPS_DECLINE;
    }
    if (prcl != nullptr) *prcl = ppdev->pointerRect;
    return SPS_ACCEPT_EXCLUDE;
  }
  // Whatever comes next, a colour pointer left in the frame would stay
  // behind as a trace.
  {
    CritSecLock lock;
    vDisableSWPointer(ppdev);
    ZqFreeColorPointer(ppdev);
  }
  if (psoColor != nullptr || !usable || width > kCursorSize || height > kCursorSize) {
    HideEverywhere(ppdev);
    return SPS_DECLINE;
  }
  ppdev->pointerHotX = xHot;
  ppdev->pointerHotY = yHot;
  ppdev->pointerWidth = width;
  ppdev->pointerHeight = height;
  ppdev->pointerRect = PointerRectAt(ppdev, x, y);
  ppdev->MovePointer = ppdev->screens[0].boardId == kmx::kBoard204 ? vMoveADV7160KMR : vMoveADV7160KMXI;
  vSetADV7160PointerShape(pso, psoMask, x, y);
  return SPS_ACCEPT_NOEXCLUDE;
}

extern "C" void DrvMovePointer(SURFOBJ* pso, LONG x, LONG y, RECTL* prcl) {
  if (pso == nullptr || pso->dhsurf == nullptr) return;
  PDEV* ppdev = PdevOf(pso);
  if (ppdev->MovePointer != nullptr) ppdev->MovePointer(ppdev, x, y, prcl);
}

const char* ZqMovePointerName(const PDEV* ppdev) {
  if (ppdev->MovePointer == vMoveADV7160KMR) return "vMoveADV7160KMR";
  if (ppdev->MovePointer == vMoveADV7160KMXI) return "vMoveADV7160KMXI";
  if (ppdev->MovePointer == vMoveSWPointer) return "vMoveSWPointer";
  return ppdev->MovePointer == nullptr ? "(none)" : "(unknown)";
}

// ---- Colour pointer --------------------------------------------------------------
// Drawn by the driver into the frame buffer over a saved background; every
// step runs inside critSec because it goes through the engine FIFO.
namespace {

constexpr ULONG kOpaque = 0x80000000;
constexpr ULONG kNonColourImage = 0x000000AA;

bool Drawn(const PDEV* ppdev) { return (ppdev->flags & PDEV_POINTER_IN_FRAME) != 0; }
SIZE_T Pixels(const RECTL& r) { return SIZE_T(r.right - r.left) * SIZE_T(r.bottom - r.top); }
ULONG Stride(const RECTL& r) { return ULONG(r.right - r.left); }
bool SameSize(const RECTL& a, const RECTL& b) {
  return a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
}

// Copies the part of src (a block covering srcRect) inside part into dst (a
// block covering dstRect).
void CopyPart(const ULONG* src, const RECTL& srcRect, ULONG* dst, const RECTL& dstRect, const RECTL& part) {
  for (LONG y = part.top; y < part.bottom; ++y)
    std::memcpy(dst + SIZE_T(y - dstRect.top) * Stride(dstRect) + SIZE_T(part.left - dstRect.left),
                src + SIZE_T(y - srcRect.top) * Stride(srcRect) + SIZE_T(part.left - srcRect.left),
                SIZE_T(part.right - part.left) * sizeof(ULONG));
}

// Puts back the part of the saved background inside part.
void RestoreBackgroundPart(PDEV* ppdev, const RECTL& part) {
  if (ZqEmpty(part)) return;
  const RECTL& old = ppdev->colorSavedRect;
  const ULONG* from = ppdev->colorBackground + SIZE_T(part.top - old.top) * Stride(old) + SIZE_T(part.left - old.left);
  ZqRestoreScreenBlock(ppdev, &part, from, Stride(old), ppdev->colorSaveHasIndex);
}

void SaveBackground(PDEV* ppdev, const RECTL& r) {
  ppdev->colorSaveHasIndex = ZqSaveScreenBits(ppdev, &r, ppdev->colorBackground);
  ppdev->colorSavedRect = r;
  ppdev->flags |= PDEV_POINTER_IN_FRAME;
}

void RemoveColourPointer(PDEV* ppdev) {
  if (Drawn(ppdev))
    ZqRestoreScreenBits(ppdev, &ppdev->colorSavedRect, ppdev->colorBackground, ppdev->colorSaveHasIndex);
  ppdev->flags &= ~PDEV_POINTER_IN_FRAME;
}

// Grows the buffers to hold pixels words each; false when memory runs out
// (the old buffers are then gone too).
bool GrowBuffers(PDEV* ppdev, SIZE_T pixels) {
  const SIZE_T block = pixels * 3 * sizeof(ULONG), scratch = pixels * sizeof(ULONG);
  if (block > 0xFFFFFFFFu) return false;
  if (block <= ppdev->colorBufferBytes && scratch <= ppdev->colorScratchBytes) return true;
  ZqFreeColorPointer(ppdev);
  auto* b = static_cast<ULONG*>(LocalAlloc(LMEM_FIXED, block));
  auto* s = static_cast<ULONG*>(LocalAlloc(LMEM_FIXED, scratch));
  if (b == nullptr || s == nullptr) {
    LocalFree(b);
    LocalFree(s);
    return false;
  }
  ppdev->colorBackground = b;
  ppdev->colorImage = b + pixels;
  ppdev->colorComposite = b + 2 * pixels;
  ppdev->colorBufferBytes = ULONG(block);
  ppdev->colorScratch = s;
  ppdev->colorScratchBytes = ULONG(scratch);
  return true;
}

bool BuffersHold(const PDEV* ppdev, const RECTL& r) {
  return ppdev->colorBackground != nullptr && Pixels(r) * 3 * sizeof(ULONG) <= ppdev->colorBufferBytes &&
         Pixels(r) * sizeof(ULONG) <= ppdev->colorScratchBytes;
}

// The pointer image from the colour surface; pixels beyond the surface and
// translation table values it does not hold are black.
void FillImage(PDEV* ppdev, SURFOBJ* colour, XLATEOBJ* pxlo) {
  const LONG w = ppdev->pointerWidth, h = ppdev->pointerHeight;
  ULONG* image = ppdev->colorImage;
  const bool readable = colour->iBitmapFormat == BMF_32BPP && colour->pvScan0 != nullptr;
  const ULONG* table = nullptr;
  ULONG entries = 0;
  bool swap = false, direct = true;
  if (pxlo != nullptr && !(pxlo->flXlate & XO_TRIVIAL)) {
    direct = false;
    if (pxlo->flXlate & 0x10) {
      swap = true;
    } else {
      table = pxlo->iSrcType == PAL_INDEXED && pxlo->pulXlate == nullptr ? XLATEOBJ_piVector(pxlo) : pxlo->pulXlate;
      entries = table != nullptr ? pxlo->cEntries : 0;
    }
  }
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) {
      ULONG& out = image[SIZE_T(y) * ULONG(w) + ULONG(x)];
      if (!readable) {
        out = kNonColourImage;
        continue;
      }
      if (x >= colour->sizlBitmap.cx || y >= colour->sizlBitmap.cy) {
        out = 0;
        continue;
      }
      ULONG p;
      std::memcpy(&p, static_cast<const BYTE*>(colour->pvScan0) + ptrdiff_t(y) * colour->lDelta + 4 * x, 4);
      if (direct)
        out = p;
      else if (swap)
        out = (p & 0xFF00FF00) | (p & 0xFF) << 16 | (p >> 16 & 0xFF);
      else if (entries != 0)
        out = p < entries ? table[p] : 0;
    }
  for (SIZE_T i = 0; i < SIZE_T(w) * ULONG(h); ++i) image[i] &= ~kOpaque;
}

// A 0 bit of the AND mask makes the pixel opaque.
void MarkOpaque(PDEV* ppdev, SURFOBJ* mask) {
  const LONG w = ppdev->pointerWidth, h = ppdev->pointerHeight;
  for (LONG y = 0; y < h; ++y) {
    const BYTE* row = static_cast<const BYTE*>(mask->pvScan0) + ptrdiff_t(y) * mask->lDelta;
    for (LONG x = 0; x < w; ++x)
      if (!(row[x / 8] >> (7 - x % 8) & 1)) ppdev->colorImage[SIZE_T(y) * ULONG(w) + ULONG(x)] |= kOpaque;
  }
}

void Compose(PDEV* ppdev, SIZE_T pixels) {
  const bool keepIndex = ppdev->colorSaveHasIndex != 0;
  for (SIZE_T i = 0; i < pixels; ++i) {
    const ULONG img = ppdev->colorImage[i], bg = ppdev->colorBackground[i];
    if (!(img & kOpaque))
      ppdev->colorComposite[i] = bg;
    else
      ppdev->colorComposite[i] = (img & kSavedColourMask) | (keepIndex ? bg & 0x07000000 : 0);
  }
}

}  // namespace

void ZqFreeColorPointer(PDEV* ppdev) {
  LocalFree(ppdev->colorBackground);
  LocalFree(ppdev->colorScratch);
  ppdev->colorBackground = ppdev->colorImage = ppdev->colorComposite = ppdev->colorScratch = nullptr;
  ppdev->colorBufferBytes = ppdev->colorScratchBytes = 0;
  ppdev->flags &= ~PDEV_POINTER_IN_FRAME;
}

void vDisableSWPointer(PDEV* ppdev) { RemoveColourPointer(ppdev); }

bool vSetSWPointerShape(SURFOBJ* pso, SURFOBJ* colour, XLATEOBJ* pxlo, SURFOBJ* mask, LONG x, LONG y) {
  PDEV* ppdev = PdevOf(pso);
  {
    CritSecLock lock;
    if (colour == nullptr || mask == nullptr) {
      RemoveColourPointer(ppdev);
      return true;
    }
    const RECTL r = ppdev->pointerRect;
    const bool fits = BuffersHold(ppdev, r);
    // A background of another size cannot serve the new rectangle.
    if (Drawn(ppdev) && (!fits || !SameSize(r, ppdev->colorSavedRect))) RemoveColourPointer(ppdev);
    if (!GrowBuffers(ppdev, Pixels(r))) {
      RemoveColourPointer(ppdev);
      return false;
    }
    if (!Drawn(ppdev)) SaveBackground(ppdev, r);
    FillImage(ppdev, colour, pxlo);
    MarkOpaque(ppdev, mask);
  }
  vMoveSWPointer(ppdev, x, y, nullptr);
  return true;
}

void vMoveSWPointer(PDEV* ppdev, LONG x, LONG y, RECTL* out) {
  CritSecLock lock;
  if (x == -1) {
    RemoveColourPointer(ppdev);
    return;
  }
  const RECTL r = PointerRectAt(ppdev, x, y);
  ppdev->pointerRect = r;
  if (out != nullptr) *out = r;
  if (ZqEmpty(r) || !BuffersHold(ppdev, r)) return;
  const RECTL old = ppdev->colorSavedRect;
  if (!Drawn(ppdev)) {
    SaveBackground(ppdev, r);
  } else if (!Overlap(r, old) || !SameSize(r, old)) {
    RemoveColourPointer(ppdev);
    SaveBackground(ppdev, r);
  } else if (old.left != r.left || old.top != r.top) {
    // Put back only what the new rectangle leaves uncovered: the band above
    // or below it, then the band beside it in the remaining rows.
    const RECTL common = ZqIntersect(old, r);
    RestoreBackgroundPart(ppdev, {old.left, old.top, old.right, common.top});
    RestoreBackgroundPart(ppdev, {old.left, common.bottom, old.right, old.bottom});
    RestoreBackgroundPart(ppdev, {old.left, common.top, common.left, common.bottom});
    RestoreBackgroundPart(ppdev, {common.right, common.top, old.right, common.bottom});
    // Under the common part the screen still shows the pointer: its
    // background comes from the old save.
    const ULONG hasIndex = ZqSaveScreenBits(ppdev, &r, ppdev->colorScratch);
    CopyPart(ppdev->colorBackground, old, ppdev->colorScratch, r, common);
    std::memcpy(ppdev->colorBackground, ppdev->colorScratch, Pixels(r) * sizeof(ULONG));
    ppdev->colorSaveHasIndex = hasIndex;
    ppdev->colorSavedRect = r;
  }
  Compose(ppdev, Pixels(r));
  ZqRestoreScreenBits(ppdev, &r, ppdev->colorComposite, ppdev->colorSaveHasIndex);
}
