// Pixel formats, the records of OpenGL windows and buffer swaps. Double
// buffering is per pixel: a swap flips the window's front buffer and rewrites
// the select bits over its visible rectangles; no colour is copied.
#include <cstring>

#include "driver.h"

// The locked address of the record array, which may change whenever MakeRoomForRecord grows it.
// Hold an index, not a record pointer, across anything that can add a window.
GLWindowRecord* wndObjInfo;
// The capacity of the array in records, not the number in use, which is numGLWindows.
ULONG numAllocated;

namespace {

HLOCAL wndObjInfoHandle;

constexpr ULONG kInitialRecords = 50;
constexpr ULONG kRecordGrowth = 25;
constexpr FLONG kWindowNotifications =
    WO_RGN_CLIENT_DELTA | WO_RGN_CLIENT | WO_RGN_SURFACE_DELTA | WO_RGN_SURFACE;

// Every format is 32-bit RGBA with red in the lowest byte, then green and blue; alpha, where
// offered, sits in the top byte at shift 24. Only flags, alpha and depth differ between table
// entries.
constexpr PIXELFORMATDESCRIPTOR Format(DWORD flags, BYTE alphaBits, BYTE alphaShift, BYTE depthBits) {
  PIXELFORMATDESCRIPTOR f{};
  f.nSize = sizeof(PIXELFORMATDESCRIPTOR);
  f.nVersion = 1;
  f.dwFlags = flags;
  f.iPixelType = PFD_TYPE_RGBA;
  f.cColorBits = 32;
  f.cRedBits = 8;
  f.cRedShift = 0;
  f.cGreenBits = 8;
  f.cGreenShift = 8;
  f.cBlueBits = 8;
  f.cBlueShift = 16;
  f.cAlphaBits = alphaBits;
  f.cAlphaShift = alphaShift;
  f.cDepthBits = depthBits;
  f.iLayerType = PFD_MAIN_PLANE;
  return f;
}

constexpr DWORD kDouble = PFD_DOUBLEBUFFER | PFD_DRAW_TO_WINDOW | PFD_SUPPORT_GDI | PFD_SUPPORT_OPENGL;
constexpr DWORD kSingle = kDouble & ~PFD_DOUBLEBUFFER;
constexpr DWORD kDoubleStereo = kDouble | PFD_STEREO;
constexpr DWORD kSingleStereo = kSingle | PFD_STEREO;

// The order is part of the interface, since a pixel format number is the position here plus one.
// Format 3 is double-buffered stereo in this table, but double-buffered with 8 alpha bits in the
// next one.
const PIXELFORMATDESCRIPTOR ZqB_32[] = {
    Format(kDouble, 0, 0, 24),
    Format(kSingle, 0, 0, 24),
    Format(kDoubleStereo, 0, 0, 24),
    Format(kSingleStereo, 0, 0, 24),
};

const PIXELFORMATDESCRIPTOR ZqC_32[] = {
    Format(kDouble, 0, 0, 32),       Format(kSingle, 0, 0, 32),       Format(kDouble, 8, 24, 32),
    Format(kSingle, 8, 24, 32),      Format(kDoubleStereo, 0, 0, 32), Format(kSingleStereo, 0, 0, 32),
    Format(kDoubleStereo, 8, 24, 32), Format(kSingleStereo, 8, 24, 32),
};

struct FormatTable {
  const PIXELFORMATDESCRIPTOR* formats;
  LONG count;
};

// The formats this device offers: by screen 0's board, at 32 bits per pixel.
FormatTable FormatsOf(const PDEV* ppdev) {
  // An empty table makes DrvDescribePixelFormat report no formats and DrvSetPixelFormat refuse
  // every number, so other depths get no OpenGL windows.
  if (ppdev->bitsPerPixel != 32) return {nullptr, 0};
  switch (ppdev->screens[0].boardId) {
    case kmx::kBoard201:
    case kmx::kBoard204:
      return {ZqB_32, LONG(sizeof ZqB_32 / sizeof ZqB_32[0])};
    case kmx::kBoard202:
      return {ZqC_32, LONG(sizeof ZqC_32 / sizeof ZqC_32[0])};
    default:
      return {nullptr, 0};
  }
}

// Room for one more record; false when the array cannot grow.
bool MakeRoomForRecord() {
  // Fewer windows than records means that at least one slot is free, and the slot search in
  // DrvSetPixelFormat relies on that to end. The capacity grows 50, 75, 100 and so on.
  if (numGLWindows < numAllocated) return true;
  ULONG count = numAllocated == 0 ? kInitialRecords : numAllocated + kRecordGrowth;
  HLOCAL grown;
  if (wndObjInfoHandle == nullptr) {
    grown = LocalAlloc(LHND, count * sizeof(GLWindowRecord));
  } else {
    // Unlocked so that the block is free to move. If growing fails the old block is still valid
    // and is locked again, so the existing records stay reachable, perhaps at another address.
    LocalUnlock(wndObjInfoHandle);
    grown = LocalReAlloc(wndObjInfoHandle, count * sizeof(GLWindowRecord), LMEM_MOVEABLE | LMEM_ZEROINIT);
    if (grown == nullptr) {
      wndObjInfo = static_cast<GLWindowRecord*>(LocalLock(wndObjInfoHandle));
      return false;
    }
  }
  if (grown == nullptr) return false;
  auto* records = static_cast<GLWindowRecord*>(LocalLock(grown));
  // Stored before the lock is checked, because after a successful reallocation the new handle is
  // the one that owns the records.
  wndObjInfoHandle = grown;
  if (records == nullptr) {
    wndObjInfo = nullptr;
    return false;
  }
  // A null wndObj marks a slot as free, so the new tail must be zero while the old records stay as
  // they are. Growing from 50 to 75 clears records 50 to 74.
  std::memset(records + numAllocated, 0, (count - numAllocated) * sizeof(GLWindowRecord));
  wndObjInfo = records;
  numAllocated = count;
  return true;
}

// The select-bit value and the fill restriction of a swap, then the fills.
void SwapOnScreen(PDEV* ppdev, ScreenRecord* s, const GLWindowRecord& record) {
  // Ten words at most: one header, eight register values and the optional retrace wait.
  ZqReserveFifo(s, 10);
  ZqFifoWrite(s, eng::LoadProtRegister(eng::Prot::Origin, eng::Prot::RasterMode, eng::Prot::WriteEnables,
                                       eng::Prot::PlaneMask, eng::Prot::Prot5, eng::Prot::Prot6,
                                       eng::Prot::PaletteSelect, eng::Prot::BufferSelect));
  ZqFifoWrite(s, ppdev->stateWords[0]);
  ZqFifoWrite(s, 0);
  ZqFifoWrite(s, eng::kWriteSelect);
  ZqFifoWrite(s, 0);
  ZqFifoWrite(s, 0);
  ZqFifoWrite(s, 0);
  ZqFifoWrite(s, eng::SelectValue(record.frontBuffer));
  ZqFifoWrite(s, eng::kPixelColor32);
  // Queued ahead of the fills, so the engine holds them back until retrace without the processor
  // having to poll.
  if (ppdev->swapWaitsForRetrace) ZqFifoWrite(s, eng::Wait(eng::kWaitRetrace));
  // The registers above were overwritten without saving what a context had in them, so no context
  // may count as loaded any more. The mask keeps the index within the two entries.
  CurrentContextType[s->screenIndex & 1] = kContextUnknown;

  const RECTL& screen = s->screenRect;
  for (const ClipRectBlock* block = record.clipRects; block != nullptr; block = block->next) {
    LONG n = block->count < kClipBlockRects ? block->count : kClipBlockRects;
    for (LONG i = 0; i < n; ++i) {
      // Each screen gets only its own part of the window. With two 1280-wide screens side by side,
      // a rectangle from 1200 to 1400 fills 1200 to 1280 on the first and 1280 to 1400 on the
      // second.
      const RECTL r = ZqIntersect(block->rects[i], screen);
      if (ZqEmpty(r)) continue;
      ZqReserveFifo(s, 3);
      ZqFifoWrite(s, eng::FastRecFill());
      ZqFifoWrite(s, ZqScreenPos(s, r.left, r.top));
      ZqFifoWrite(s, ZqSizeWord(r));
    }
  }
  // Ends the select-bit writes: later drawing must not find the write enables still set for them.
  ZqReserveFifo(s, 3);
  ZqFifoWrite(s, eng::LoadProtRegister(eng::Prot::WriteEnables, eng::Prot::PlaneMask));
  ZqFifoWrite(s, eng::kWriteDepth);
  ZqFifoWrite(s, 0xFFFFFFFF);
}

}  // namespace

GLWindowRecord* ZqFindGLWindow(WNDOBJ* pwo) {
  if (pwo == nullptr || wndObjInfo == nullptr) return nullptr;
  auto index = reinterpret_cast<uintptr_t>(pwo->pvConsumer);
  if (index >= numAllocated) return nullptr;
  GLWindowRecord* record = &wndObjInfo[index];
  // The index alone proves nothing: an object whose consumer was never set reads as index 0, which
  // is a valid slot. Only a record that names this very object is accepted.
  return record->wndObj == pwo ? record : nullptr;
}

// The record must lie inside the current array; the index, unlike the pointer, stays valid when
// the array grows.
ULONG ZqGLWindowIndex(const GLWindowRecord* record) { return ULONG(record - wndObjInfo); }

extern "C" void ZqForgetGLWindows() {
  // Walks the whole capacity, not numGLWindows, because used slots need not be contiguous.
  for (ULONG i = 0; i < numAllocated; ++i) {
    for (ClipRectBlock* b = wndObjInfo[i].clipRects; b != nullptr;) {
      ClipRectBlock* next = b->next;
      LocalFree(b);
      b = next;
    }
  }
  if (wndObjInfoHandle != nullptr) {
    LocalUnlock(wndObjInfoHandle);
    LocalFree(wndObjInfoHandle);
  }
  wndObjInfoHandle = nullptr;
  wndObjInfo = nullptr;
  numAllocated = 0;
  numGLWindows = 0;
  ZqResetDoubleBufferSurface(nullptr);
}

extern "C" {

LONG DrvDescribePixelFormat(DHPDEV dhpdev, LONG iPixelFormat, ULONG cjpfd, PIXELFORMATDESCRIPTOR* ppfd) {
  CritSecLock lock;
  FormatTable table = FormatsOf(static_cast<PDEV*>(dhpdev));
  // Format numbers start at 1. The count is returned even when nothing is copied, so a caller can
  // ask for it with a null buffer, and a short buffer gets only the leading bytes.
  if (ppfd != nullptr && iPixelFormat >= 1 && iPixelFormat <= table.count) {
    ULONG n = cjpfd < sizeof(PIXELFORMATDESCRIPTOR) ? cjpfd : ULONG(sizeof(PIXELFORMATDESCRIPTOR));
    std::memcpy(ppfd, &table.formats[iPixelFormat - 1], n);
  }
  return table.count;
}

BOOL DrvSetPixelFormat(SURFOBJ* pso, LONG iPixelFormat, HWND hwnd) {
  CritSecLock lock;
  PDEV* ppdev = PdevOf(pso);
  // Only numbers the device describes; any other would index past the table.
  FormatTable table = FormatsOf(ppdev);
  if (iPixelFormat < 1 || iPixelFormat > table.count) return FALSE;
  // Done before the window object is created, so running out of memory here leaves nothing to
  // undo.
  if (!MakeRoomForRecord()) return FALSE;

  WNDOBJ* pwo = EngCreateWnd(pso, hwnd, DrvClipChanged, kWindowNotifications, int(iPixelFormat));
  if (pwo == WNDOBJ_FAILED) return FALSE;
  if (pwo == nullptr) return TRUE;  // the window already is an OpenGL window

  ULONG index = 0;
  while (wndObjInfo[index].wndObj != nullptr) ++index;
  GLWindowRecord& record = wndObjInfo[index];
  record.wndObj = pwo;
  record.pixelFormat = &table.formats[iPixelFormat - 1];
  // The slot may hold leftovers, since the failure path below clears only wndObj; every field is
  // therefore set again.
  record.frontBuffer = 0;
  record.lastClient = RECTL{0, 0, 0, 0};
  record.visibleCount = 0;
  record.repairAll = 0;
  for (ULONG& word : record.stipple) word = 0xFFFFFFFF;
  // Zero-filled, so the list starts with no rectangles and no next block, and a swap before the
  // first clip notification fills nothing.
  record.clipRects = static_cast<ClipRectBlock*>(LocalAlloc(LPTR, sizeof(ClipRectBlock)));
  if (record.clipRects == nullptr) {
    // The record goes back and the object names none, so notifications
    // that still reach it are ignored rather than routed to record 0.
    record.wndObj = nullptr;
    WNDOBJ_vSetConsumer(pwo, kNoGLWindowRecord);
    return FALSE;
  }
  // The index is stored rather than the record's address, because the array may move when it
  // grows.
  WNDOBJ_vSetConsumer(pwo, reinterpret_cast<PVOID>(uintptr_t(index)));
  ZqAttachDoubleBufferDevice(ppdev);
  // Counted only once everything has succeeded, so the failure returns above have nothing to take
  // back.
  if (++numGLWindows == 1) ppdev->revalidateHelpers = 1;
  return TRUE;
}

BOOL DrvSwapBuffers(SURFOBJ* pso, WNDOBJ* pwo) {
  PDEV* ppdev = PdevOf(pso);
  // While the device is disabled a swap reports success but does nothing, and frontBuffer keeps
  // its value.
  if (!ppdev->enabled) return TRUE;
  CritSecLock lock;
  ZqWaitDMAOnScreens(ppdev);
  ZqAfterEngineWork(ppdev);
  GLWindowRecord* record = ZqFindGLWindow(pwo);
  if (record == nullptr || (record->pixelFormat->dwFlags & PFD_DOUBLEBUFFER) == 0) return FALSE;
  // Flipped once, before the loop, so that both screens show the same buffer. The checks above
  // come first, so a refused swap changes no state.
  record->frontBuffer = record->frontBuffer == 0 ? 1 : 0;
  for (ULONG i = 0; i < ppdev->numScreens && i < 2; ++i) SwapOnScreen(ppdev, &ppdev->screens[i], *record);
  return TRUE;
}

}  // extern "C"
