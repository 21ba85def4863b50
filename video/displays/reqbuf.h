// What the request-buffer, clear and copy-pixels code share: the layout of a
// client's command buffer as the driver checks it, and the window origin
// register. Caller holds critSec.
#pragma once

#include <cstring>

#include "driver.h"
#include "kmx/cmdbuf.h"

// A command buffer holds at least its header and two prologues.
constexpr ULONG kMinCommandBufferSize = sizeof(kmx::RequestBufferHeader) + 2 * kmx::kPrologueBytes;

// Bytes of either half of a host-path buffer of `size` bytes (a multiple of
// 4); the second half starts that far behind the first.
inline ULONG ZqHalfBytes(ULONG size) { return ((size - sizeof(kmx::RequestBufferHeader)) & ~6u) / 2; }

// Sum of client-written coordinates and the window origin: wraps instead of
// overflowing; a box far out simply meets no screen.
inline LONG ZqWrapAdd(LONG a, LONG b) { return LONG(ULONG(a) + ULONG(b)); }

// The record of the driver's OpenGL window `pwo` and its sub-command's
// payload, or null (payload untouched, refusal recorded) for a short payload
// or a window that is not the driver's.
template <typename Payload>
GLWindowRecord* ZqGLCommand(PDEV* ppdev, WNDOBJ* pwo, const BYTE* payload, ULONG payloadSize, Payload* out) {
  if (payloadSize < sizeof(Payload)) {
    ZqRefuse(Refusal::kInputSize);
    return nullptr;
  }
  GLWindowRecord* record = ppdev != nullptr && pwo != nullptr ? ZqFindGLWindow(pwo) : nullptr;
  if (record == nullptr) {
    ZqRefuse(Refusal::kNotDriverWindow);
    return nullptr;
  }
  std::memcpy(out, payload, sizeof(Payload));
  return record;
}

// Calls f(part) for each non-empty part of r the window shows: its
// intersection with the bounds for one rectangle, with each visible
// rectangle (enumerated in direction dir) for a complex clip, r itself when
// the clip object does not clip.
template <typename F>
void ZqForEachWindowRect(WNDOBJ* pwo, const RECTL& r, ULONG dir, F f) {
  if (ZqEmpty(r)) return;
  const CLIPOBJ& co = pwo->coClient;
  if (co.iDComplexity == DC_RECT) {
    const RECTL c = ZqIntersect(r, co.rclBounds);
    if (!ZqEmpty(c)) f(c);
  } else if (co.iDComplexity == DC_COMPLEX) {
    ZqEnumerateWindow(
        pwo,
        [&](const RECTL* rects, ULONG n) {
          for (ULONG k = 0; k < n; ++k) {
            const RECTL c = ZqIntersect(r, rects[k]);
            if (!ZqEmpty(c)) f(c);
          }
        },
        dir);
  } else {
    f(r);
  }
}

// Walks a chain of records of `recordWords` words that starts at word
// `start`; `next` gives the following index and says whether it ends there.
// Sound when every record lies inside the half, words [first, end) of the
// mapping, and the chain ends within as many steps as the half has room for
// records (a longer walk is a cycle).
template <typename Next>
bool ChainInHalf(ULONG start, ULONG first, ULONG end, ULONG recordWords, Next next) {
  ULONG budget = (end - first) / recordWords;
  for (ULONG i = start;;) {
    if (i < first || i >= end || end - i < recordWords || budget-- == 0) return false;
    bool last = false;
    i = next(i, &last);
    if (last) return true;
  }
}

// Request-buffer steps shared by both engines' handlers.
void ZqPlaceDirtyBox(PDEV* ppdev, kmx::RequestBufferHeader* h, LONG left, LONG top, bool software);
void ZqTakeStipple(kmx::RequestBufferHeader* h, GLWindowRecord* record, LONG left, LONG top);
ULONG ZqTakeHeaderChanges(PDEV* ppdev, WNDOBJ* pwo, kmx::RequestBufferHeader* h, GLWindowRecord* record,
                          ULONG* prologue, bool software);
bool ZqBoxFullyVisible(WNDOBJ* pwo, const kmx::BufferBox& box);

// The true size of a view the mapping cache holds, 0 for any other address.
SIZE_T ZqMappedViewSize(const BYTE* view);

// Protected register 0 for a window drawn on `screen`: the client origin
// relative to the screen, one line lower on a display with the y offset.
inline ULONG ZqWindowOriginWord(const PDEV* ppdev, const ScreenRecord* screen, LONG left, LONG top) {
  LONG b = (ppdev->flags & PDEV_Y_OFFSET) ? 1 : 0;
  return eng::OriginWord(left - screen->screenRect.left, top - screen->screenRect.top + b);
}

// Exchanges bits 4 and 5 (front and back as the client names them) when the
// window's front buffer is B.
inline ULONG ZqTranslateBufferSelect(ULONG value, ULONG frontBuffer) {
  if (frontBuffer == 0) return value;
  return (value & ~0x30u) | (value & 0x10u) << 1 | (value & 0x20u) >> 1;
}

// Write selectors of a window's front and back buffers.
inline ULONG ZqFrontWriteSelector(ULONG frontBuffer) {
  return frontBuffer == 0 ? eng::kPixelWriteA : eng::kPixelWriteB;
}
inline ULONG ZqBackWriteSelector(ULONG frontBuffer) {
  return frontBuffer == 0 ? eng::kPixelWriteB : eng::kPixelWriteA;
}

// ---- Copy pixels ----------------------------------------------------------------
// Clip enumeration direction (CD_*) that reads every pixel of a block moved
// from p to r's top-left corner before it is overwritten.
ULONG GetBlitSortDirection(const POINTL& p, const RECTL& r);
// Builds masking plane 0 of `screen` over rect (desktop coordinates): set
// where a copy may write, inside scissorRect (kinds bit 1) and where
// depthValue passes the depth test (kinds bit 3). Returns 0.
ULONG ZqSetupMaskingPlane(PDEV* ppdev, ULONG screen, const RECTL* rect, ULONG kinds, WNDOBJ* pwo,
                          const RECTL* scissorRect, ULONG depthValue, ULONG depthFunction);
