// OpenGL windows: the per-window record, the pixel formats, the surface region
// that tells GDI where it may write buffer A alone, and the repair of buffer
// contents and select bits after window changes. Included by driver.h.
#pragma once

#include <cstdint>

#include "kmx/ddi.h"

struct PDEV;
struct ScreenRecord;

constexpr LONG kClipBlockRects = 100;

// One block of a window's visible rectangles (desktop coordinates); blocks
// after the last one in use hold no rectangles.
struct ClipRectBlock {
  LONG count;
  RECTL rects[kClipBlockRects];
  ClipRectBlock* next;
};

struct GLWindowRecord {
  WNDOBJ* wndObj;  // NULL: the record is free
  const PIXELFORMATDESCRIPTOR* pixelFormat;
  ULONG frontBuffer;  // 0: buffer A is in front, 1: buffer B
  ULONG stipple[32];
  ULONG maskResourceId;
  RECTL lastClient;
  LONG visibleCount;
  ClipRectBlock* clipRects;
  // Non-zero: a repair could not be done (no memory, display switched away);
  // the next one treats the whole visible region as newly exposed.
  ULONG repairAll;
};

// Buffer selectors of drawStateWord: write A alone, or write the buffer the
// select bit shows (with read of the shown buffer).
constexpr ULONG kSelectorBufferA = 0x10;
constexpr ULONG kSelectorShown = 0x150;

// A window object's consumer value when no record belongs to it.
inline PVOID const kNoGLWindowRecord = reinterpret_cast<PVOID>(~uintptr_t(0));

extern GLWindowRecord* wndObjInfo;
extern ULONG numAllocated;
extern ULONG numGLWindows;

// Calls f(rects, n) for each batch of the window object's visible
// rectangles, in direction dir, up to a batch that comes back empty.
template <typename F>
void ZqEnumerateWindow(WNDOBJ* pwo, F f, ULONG dir = CD_ANY) {
  WNDOBJ_cEnumStart(pwo, CT_RECTANGLES, dir, 0);
  BOOL more;
  do {
    ENUMRECTS8 batch{};
    more = WNDOBJ_bEnum(pwo, sizeof batch, reinterpret_cast<ULONG*>(&batch));
    const ULONG n = batch.c < 8 ? batch.c : 8;
    f(batch.arcl, n);
    if (n == 0) break;
  } while (more);
}

// The record of a window object, or NULL when its consumer value names no
// record of this window. Caller holds critSec.
GLWindowRecord* ZqFindGLWindow(WNDOBJ* pwo);
ULONG ZqGLWindowIndex(const GLWindowRecord* record);

// Caller holds critSec.
ULONG performDoubleBufferSetup(CLIPOBJ* pco, RECTL* prcl);
ULONG clipBoxContainedInSurfaceRegion(const RECTL* prcl);
void dummyReadBuff(const RECTL* prcl);
// Takes no lock and waits for no DMA: the caller has done both.
void dummyReadBuffNI(ScreenRecord* screen);

// Move direction code 0-8 from the old to the new client rectangle.
ULONG GetMoveDirection(const RECTL& newRect, const RECTL& oldRect);

// The device OpenGL windows draw on: the one of the latest pixel format, so a
// device made by a mode change replaces the first one.
void ZqAttachDoubleBufferDevice(PDEV* ppdev);
// A device going away stops being that device: window changes after it
// write nothing until a pixel format attaches another one.
void ZqDetachDoubleBufferDevice(PDEV* ppdev);

// DrvAssertMode, once the display is back: runs the repair that changes
// while it was away left pending. Caller holds critSec.
void ZqResumeOpenGLWindows(PDEV* ppdev);

// Drops every record and the window bookkeeping, as at a fresh load
// (DrvDisableDriver, and tests).
extern "C" void ZqForgetGLWindows();
