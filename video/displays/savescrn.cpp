// Saved screen bits: rectangles read back from the engine through the output
// FIFO and written again through the input FIFO, two words per pixel (colour
// and palette index) so OpenGL windows of several palettes come back intact.
#include "savescrn.h"

#include <type_traits>

#include "drawing.h"
#include "glwindow.h"

namespace {

constexpr ULONG kPixelWithIndex = 0x2000;

// A saved block: its size leads the pixels, so a restore never reads past
// what was saved whatever rectangle it is given.
struct SavedBlock {
  ULONG width;
  ULONG height;
  ULONG pixels[1];
};
constexpr SIZE_T kSavedHeader = offsetof(SavedBlock, pixels);
// Blocks above this are declined: the engine repaints instead.
constexpr SIZE_T kMaxSavedPixels = SIZE_T(1) << 26;

// The part of r on screen s and where it starts in a block of the given stride.
bool ScreenPart(const ScreenRecord* s, const RECTL& r, ULONG stride, RECTL* part, SIZE_T* offset) {
  *part = ZqIntersect(r, s->screenRect);
  if (ZqEmpty(*part)) return false;
  *offset = SIZE_T(part->top - r.top) * stride + SIZE_T(part->left - r.left);
  return true;
}

// Screen preparation without the pixel mode shadow: the two-word pixel mode
// is written directly and undone by Finish.
void Prepare(PDEV* ppdev, ULONG i, const RECTL& part) {
  ppdev->drawStateWord = performDoubleBufferSetup(nullptr, const_cast<RECTL*>(&part)) | ppdev->stateModeBase;
  for (ULONG k = 0; k < ZqScreenCount(ppdev); ++k) {
    if (CurrentContextType[k] != kContextRequestDma) continue;
    ZqWaitDMA(&ppdev->screens[k]);
    CurrentContextType[k] = kContextUnknown;
  }
  ScreenRecord* s = &ppdev->screens[i];
  if (CurrentContextType[i] != ppdev->gdiContextType) ZqReloadGdiState(ppdev, i);
  ZqLoadShadowed(s, &s->mixShadow, kCmdLoadFunction, kFnCopy);
  ZqReserveFifo(s, 2);
  ZqFifoWrite(s, kCmdLoadPixelMode);
  ZqFifoWrite(s, ppdev->drawStateWord | kPixelWithIndex);
}

void Finish(PDEV* ppdev, ScreenRecord* s) {
  ZqReserveFifo(s, 2);
  ZqFifoWrite(s, kCmdLoadPixelMode);
  ZqFifoWrite(s, ppdev->drawStateWord);
  s->stateWordShadow = ppdev->drawStateWord;
}

LONG Width(const RECTL& r) { return r.right - r.left; }

}  // namespace

ULONG ZqSaveScreenBits(PDEV* ppdev, const RECTL* r, ULONG* block) {
  ULONG hasIndex = 0;
  if (ZqEmpty(*r)) return 0;
  const ULONG stride = ULONG(Width(*r));
  for (ULONG i = 0; i < ZqScreenCount(ppdev); ++i) {
    ScreenRecord* s = &ppdev->screens[i];
    RECTL part;
    SIZE_T offset;
    if (!ScreenPart(s, *r, stride, &part, &offset)) continue;
    Prepare(ppdev, i, part);
    dummyReadBuffNI(s);
    ZqReserveFifo(s, 3);
    ZqFifoWrite(s, kCmdGetBlk32x);
    ZqFifoWrite(s, ZqScreenPos(s, part.left, part.top));
    ZqFifoWrite(s, ZqSizeWord(part));
    hasIndex = 0;
    const LONG w = Width(part);
    for (LONG y = part.top; y < part.bottom; ++y, offset += stride) {
      ULONG* row = block + offset;
      for (LONG x = 0; x < w; ++x) {
        ULONG colour = ZqFifoGet(s);
        ULONG index = ZqFifoGet(s) & 7;
        hasIndex |= index != 0;
        row[x] = (colour & kSavedColourMask) | index << kSavedIndexShift;
      }
    }
    Finish(ppdev, s);
  }
  return hasIndex;
}

void ZqRestoreScreenBlock(PDEV* ppdev, const RECTL* r, const ULONG* block, ULONG stride, ULONG withIndex) {
  if (ZqEmpty(*r)) return;
  for (ULONG i = 0; i < ZqScreenCount(ppdev); ++i) {
    ScreenRecord* s = &ppdev->screens[i];
    RECTL part;
    SIZE_T offset;
    if (!ScreenPart(s, *r, stride, &part, &offset)) continue;
    Prepare(ppdev, i, part);
    const ULONG w = ULONG(Width(part)), h = ULONG(part.bottom - part.top);
    ZqReserveFifo(s, 4);
    ZqFifoWrite(s, (withIndex ? kCmdPutBlk32x : kCmdPutBlk32) | ppdev->drawCommandBase);
    ZqFifoWrite(s, ZqScreenPos(s, part.left, part.top));
    ZqFifoWrite(s, ZqSizeWord(part));
    ZqFifoWrite(s, w * h * (withIndex ? 2 : 1));
    for (ULONG y = 0; y < h; ++y, offset += stride) {
      const ULONG* row = block + offset;
      for (ULONG x = 0; x < w; ++x) {
        if (withIndex) {
          ZqFifoPut(s, row[x] & kSavedColourMask);
          ZqFifoPut(s, (row[x] >> kSavedIndexShift) & 7);
        } else {
          ZqFifoPut(s, row[x]);
        }
      }
    }
    Finish(ppdev, s);
  }
}

void ZqRestoreScreenBits(PDEV* ppdev, const RECTL* r, const ULONG* block, ULONG withIndex) {
  if (!ZqEmpty(*r)) ZqRestoreScreenBlock(ppdev, r, block, ULONG(Width(*r)), withIndex);
}

namespace {

ULONG NextId(PDEV* ppdev) {
  // Ids are never 0 (a free slot, or nothing saved) and never one still held.
  for (;;) {
    ULONG id = ++ppdev->savedBitsSerial;
    if (id == 0) continue;
    bool held = false;
    for (const auto& slot : ppdev->savedBits) held = held || slot.id == id;
    if (!held) return id;
  }
}

using Slot = std::remove_reference_t<decltype(PDEV::savedBits[0])>;

// The slot holding id; id 0 finds a free slot.
Slot* FindSlot(PDEV* ppdev, ULONG_PTR id) {
  for (Slot& slot : ppdev->savedBits)
    if (slot.id == id) return &slot;
  return nullptr;
}

void Release(Slot* slot) {
  LocalFree(slot->bits);
  slot->bits = nullptr;
  slot->id = 0;
}

ULONG_PTR Save(PDEV* ppdev, const RECTL& r) {
  if (ZqEmpty(r)) return 0;
  const SIZE_T pixels = SIZE_T(ULONG(r.right - r.left)) * SIZE_T(ULONG(r.bottom - r.top));
  if (pixels > kMaxSavedPixels) return 0;
  const ULONG id = NextId(ppdev);
  Slot* slot = FindSlot(ppdev, 0);
  if (slot == nullptr) return 0;
  auto* saved = static_cast<SavedBlock*>(LocalAlloc(LMEM_FIXED, kSavedHeader + pixels * sizeof(ULONG)));
  if (saved == nullptr) return 0;
  saved->width = ULONG(r.right - r.left);
  saved->height = ULONG(r.bottom - r.top);
  ZqSaveScreenBits(ppdev, &r, saved->pixels);
  slot->id = id;
  slot->bits = saved;
  return id;
}

}  // namespace

void ZqFreeSavedBits(PDEV* ppdev) {
  for (Slot& slot : ppdev->savedBits)
    if (slot.id != 0) Release(&slot);
}

extern "C" ULONG_PTR DrvSaveScreenBits(SURFOBJ* pso, ULONG mode, ULONG_PTR ident, RECTL* prcl) {
  if (pso == nullptr || pso->dhsurf == nullptr) return 0;
  PDEV* ppdev = PdevOf(pso);
  CritSecLock lock;
  switch (mode) {
    case SS_SAVE:
      return prcl != nullptr ? Save(ppdev, *prcl) : 0;
    case SS_RESTORE: {
      Slot* slot = ident != 0 ? FindSlot(ppdev, ident) : nullptr;
      if (slot == nullptr) return 0;
      const auto* saved = static_cast<const SavedBlock*>(slot->bits);
      if (prcl != nullptr) {
        // Only what was saved goes back, from the given rectangle's top-left.
        RECTL r = *prcl;
        r.right = r.left + LONG(std::min<ULONG>(saved->width, ULONG(std::max<LONG>(0, Width(r)))));
        r.bottom = r.top + LONG(std::min<ULONG>(saved->height, ULONG(std::max<LONG>(0, r.bottom - r.top))));
        ZqRestoreScreenBlock(ppdev, &r, saved->pixels, saved->width, 1);
      }
      Release(slot);
      return 1;
    }
    case SS_FREE: {
      if (Slot* slot = ident != 0 ? FindSlot(ppdev, ident) : nullptr) Release(slot);
      return 1;
    }
    default:
      return 0;
  }
}
