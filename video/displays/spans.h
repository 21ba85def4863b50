// Colour and depth span transfers between an OpenGL window on the board and
// a client mapping: the movers that pack one pixel layout in one direction,
// and what the put, get and read handlers share. Caller holds critSec.
#pragma once

#include "drawing.h"
#include "kmx/escape.h"
#include "kmx/spanbuf.h"
#include "reqbuf.h"

// Client areas of one transfer, each at its start (null when not used).
struct SpanAreas {
  BYTE* colour;
  BYTE* depth;
  BYTE* alpha;
};

// Each mover transfers rectangle d (desktop coordinates, inside the screen,
// window origin loaded) with the pixel mode already chosen; pixel (x, y)
// relative to the client origin lies at index x + stride * y of each area.
using SpanMover = void (*)(ScreenRecord* s, const SpanAreas& a, const RECTL& d, WNDOBJ* pwo, ULONG stride);
void ZqSendColor32AndDepth(ScreenRecord*, const SpanAreas&, const RECTL&, WNDOBJ*, ULONG);
void ZqSendColor24AndDepth(ScreenRecord*, const SpanAreas&, const RECTL&, WNDOBJ*, ULONG);
void ZqSendBuf24(ScreenRecord*, const SpanAreas&, const RECTL&, WNDOBJ*, ULONG);  // colour area
void ZqSendColor8(ScreenRecord*, const SpanAreas&, const RECTL&, WNDOBJ*, ULONG);
void ZqSendColor8AndAlpha(ScreenRecord*, const SpanAreas&, const RECTL&, WNDOBJ*, ULONG);
void ZqGetColor32AndDepth(ScreenRecord*, const SpanAreas&, const RECTL&, WNDOBJ*, ULONG);
void ZqGetColor24AndDepth(ScreenRecord*, const SpanAreas&, const RECTL&, WNDOBJ*, ULONG);
void ZqGetBuf24(ScreenRecord*, const SpanAreas&, const RECTL&, WNDOBJ*, ULONG);  // colour area
void ZqGetColor8(ScreenRecord*, const SpanAreas&, const RECTL&, WNDOBJ*, ULONG);
void ZqGetColor8AndAlpha(ScreenRecord*, const SpanAreas&, const RECTL&, WNDOBJ*, ULONG);

// The client's pixel buffer of a pixel read: `rows` rows of the rectangle's
// width. A worker sets rowAboveElsewhere (else left at -1) to a row that must
// show the row before it once every screen has been read: in a stereo read,
// the line above a part lies on the screen above.
struct PixelBuffer {
  BYTE* view;
  ULONG rows;
  LONG rowAboveElsewhere;
};
// Read part P of the full rectangle F (desktop coordinates, window origin
// and pixel mode loaded) into its place in the buffer; eye 0 mono, 1 right,
// 2 left. One word per pixel; the palette index of two-word pixels; the
// colour and the palette index.
void ZqReadBuffer32(ScreenRecord* s, PixelBuffer* out, const RECTL& F, const RECTL& P, WNDOBJ* pwo, ULONG eye);
void ZqReadPaletteBuffer(ScreenRecord* s, PixelBuffer* out, const RECTL& F, const RECTL& P, WNDOBJ* pwo, ULONG eye);
void ZqReadPaletteColorBuffer(ScreenRecord* s, PixelBuffer* out, const RECTL& F, const RECTL& P, WNDOBJ* pwo,
                              ULONG eye);

// Writes the part r (desktop coordinates) of the client's mask into masking
// plane 0 of screen i; rows of the mask are wordsPerRow words apart and
// maskRowStart points at the word holding r's first pixel in its first row.
void ZqSetupGLMaskingInfo(PDEV* ppdev, ULONG i, WNDOBJ* pwo, const RECTL& r, ULONG wordsPerRow,
                          const BYTE* maskRowStart);

// ---- Shared by the handlers --------------------------------------------------
constexpr ULONG kLoadWindowOrigin = eng::LoadProtRegister(eng::Prot::Origin, eng::Prot::PlaneMask);
constexpr ULONG kLoadPixelMode = eng::LoadProtRegister(eng::Prot::BufferSelect);
constexpr ULONG kPixelColour32 = eng::kPixelColor32;
constexpr ULONG kPixelColour8 = eng::kPixelColor8;
constexpr ULONG kPixelDepth = eng::kPixelDepth;
constexpr ULONG kPixelWithIndex = eng::kPixelWithIndex;

// The read selector of a window's front or back buffer.
inline ULONG ZqReadSelector(ULONG frontBuffer, bool back) {
  return (back ? frontBuffer == 0 : frontBuffer == 1) ? eng::kPixelReadB : 0;
}

inline void ZqLoadPixelMode(ScreenRecord* s, ULONG mode) {
  ZqReserveFifo(s, 2);
  ZqFifoWrite(s, kLoadPixelMode);
  ZqFifoWrite(s, mode);
}

// Whether every pixel of the w x h rectangle at (x, y) (relative to the
// client origin) lies inside `bytes` bytes of a mapping, for an area at
// `offset` with bpp bytes per pixel and rows `stride` pixels apart.
bool ZqSpanAreaFits(ULONG bytes, ULONG offset, ULONG bpp, LONG x, LONG y, LONG w, LONG h, ULONG stride);

// The payload's rectangle in desktop coordinates.
RECTL ZqSpanRect(WNDOBJ* pwo, const kmx::SpanPayload& p);

// Loads the window origin for screen s and the full plane mask.
inline void ZqLoadSpanOrigin(PDEV* ppdev, ScreenRecord* s, WNDOBJ* pwo) {
  ZqReserveFifo(s, 3);
  ZqFifoWrite(s, kLoadWindowOrigin);
  ZqFifoWrite(s, ZqWindowOriginWord(ppdev, s, pwo->rclClient.left, pwo->rclClient.top));
  ZqFifoWrite(s, 0xFFFFFFFF);
}

// Calls f(i, screen, part) for each screen the rectangle meets, with its
// part on that screen, after marking the engine as no longer loaded for GDI.
template <typename F>
void ZqForEachSpanScreen(PDEV* ppdev, const RECTL& r, F f) {
  const ULONG screens = ZqScreenCount(ppdev);
  for (ULONG i = 0; i < screens; ++i) {
    ScreenRecord* s = &ppdev->screens[i];
    const RECTL part = ZqIntersect(r, s->screenRect);
    if (ZqEmpty(part)) continue;
    CurrentContextType[i] = kContextUnknown;
    f(i, s, part);
  }
}

// A put or get request with its mapping opened and every area it touches
// checked against the mapping's size.
struct SpanRequest {
  GLWindowRecord* record;
  RECTL rect;  // desktop coordinates
  ULONG stride;
  bool colour32;  // 32-bit colour words, else 8-bit bytes
  bool front;     // the front buffer and front-colour area, else the back ones
  bool alsoBack;  // the back-colour area goes to (or comes from) the back buffer too
  bool alpha;
  bool masked;  // puts only
  SpanAreas areas;
  BYTE* backArea;
  const BYTE* mask;
  ULONG maskWordsPerRow;
};

// Waits for request DMA and opens the request; false (nothing touched) for
// a window that is not the driver's, a mapping that cannot be opened, a
// request naming no buffer, or an area the mapping does not hold.
bool ZqOpenSpanRequest(PDEV* ppdev, WNDOBJ* pwo, const BYTE* payload, ULONG payloadSize, bool put, SpanRequest* out);
