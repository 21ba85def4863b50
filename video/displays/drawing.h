// GDI drawing on the engine: the realized brush, the raster-operation tables,
// the screen preparation of the full helpers, the transfers between bitmaps
// and screens, the hand-back through the shadow bitmap and the fills.
// Included by driver.h; every routine here is called with critSec held
// unless its comment says it takes it itself.
#pragma once

#include <algorithm>
#include <cstddef>

#include "driver.h"

// ---- Realized brush -------------------------------------------------------------
constexpr ULONG kBrushMono = 1;
constexpr ULONG kBrushColour = 32;

// The engine owns the block (BRUSHOBJ_pvAllocRbrush); only the words of the
// brush's kind are allocated: 8 pattern words for a mono brush, 64 for colour.
struct RealizedBrush {
  ULONG foreground;  // mono: colour of 1 bits
  ULONG background;  // mono: colour of 0 bits
  ULONG kind;        // kBrushMono or kBrushColour
  // Mono: one word per row, the row's 8 pixels as a byte (leftmost in bit 0)
  // in all four bytes. Colour: 8 rows of 8 screen words.
  ULONG pattern[64];
};
static_assert(offsetof(RealizedBrush, pattern) == 12);
constexpr ULONG kRealizedMonoSize = 12 + 8 * 4;
constexpr ULONG kRealizedColourSize = 12 + 64 * 4;

// ---- Raster-operation tables ----------------------------------------------------
constexpr ULONG kRopUsesSource = 0x01000000;
constexpr ULONG kRopUsesPattern = 0x02000000;
extern const ULONG Zqrop2[256];
extern const BYTE ZqMixToFbfunc[16];
extern const BYTE BitReverse[256];
extern const BYTE gaMix[16];

// Engine function codes.
constexpr ULONG kFnCopy = eng::kFunctionCopy;
constexpr ULONG kFnAnd = eng::kFunctionAnd;
constexpr ULONG kFnXor = eng::kFunctionXor;
constexpr ULONG kFnInvert = eng::kFunctionInvert;

// Drawing commands (drawCommandBase is OR-ed in where it applies).
constexpr ULONG kCmdLoadColours = eng::LoadRegister(eng::Reg::Color, eng::Reg::Background, eng::Reg::RasterFunction);
constexpr ULONG kCmdLoadForeground = eng::LoadRegister(eng::Reg::Color);
constexpr ULONG kCmdLoadBackground = eng::LoadRegister(eng::Reg::Background);
constexpr ULONG kCmdLoadFunction = eng::LoadRegister(eng::Reg::RasterFunction);
constexpr ULONG kCmdLoadPixelMode = eng::LoadProtRegister(eng::Prot::BufferSelect);
constexpr ULONG kCmdLoadWriteEnables = eng::LoadProtRegister(eng::Prot::WriteEnables);
constexpr ULONG kCmdBitBlt = eng::BitBlt();
constexpr ULONG kCmdGetBlk32 = eng::GetBlk32();
constexpr ULONG kCmdGetBlk32x = eng::GetBlk32x();
constexpr ULONG kCmdPutBlk32 = eng::PutBlk32();
constexpr ULONG kCmdPutBlk32x = eng::PutBlk32x();
constexpr ULONG kCmdPutBitMapOpaque = eng::PutBitMap(eng::kBitMapOpaque);
constexpr ULONG kCmdPutBitMap = eng::PutBitMap();
constexpr ULONG kCmdFastRecFill = eng::FastRecFill();
constexpr ULONG kCmdRecFill = eng::RecFill();

// Masking plane 0 honoured while drawing: stateWords word 1.
constexpr ULONG kMaskPlane0Enable = eng::RasterMaskPlane(0);

// ---- Rectangles ----------------------------------------------------------------
inline RECTL ZqIntersect(const RECTL& a, const RECTL& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}
inline bool ZqEmpty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }
inline bool ZqMeets(const RECTL& a, const RECTL& b) { return !ZqEmpty(ZqIntersect(a, b)); }
inline bool ZqContains(const RECTL& outer, const RECTL& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}
inline RECTL ZqShifted(const RECTL& r, LONG dx, LONG dy) {
  return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}
// a cut to b; false when nothing is left.
inline bool ZqClipTo(RECTL& a, const RECTL& b) {
  a = ZqIntersect(a, b);
  return !ZqEmpty(a);
}
// Position word: y in bits 16-31, x in bits 0-15, relative to the drawing
// origin (a window's client origin in the OpenGL paths).
inline ULONG ZqPos(LONG x, LONG y) { return eng::Pack(x, y); }
// Position word relative to the screen.
inline ULONG ZqScreenPos(const ScreenRecord* s, LONG x, LONG y) {
  return ZqPos(x - s->screenRect.left, y - s->screenRect.top);
}
// Size word: height in bits 16-31, width in bits 0-15.
inline ULONG ZqSize(LONG w, LONG h) { return eng::Pack(w, h); }
inline ULONG ZqSizeWord(const RECTL& r) { return ZqSize(r.right - r.left, r.bottom - r.top); }
inline ULONG ZqScreenCount(const PDEV* ppdev) { return ppdev->numScreens < 2 ? ppdev->numScreens : 2; }

// Calls f(rect) for each non-empty part of r inside the clip object: r itself
// without clipping, its intersection with the bounds for DC_RECT, with each
// enumerated rectangle (direction dir) for DC_COMPLEX; nothing for any other
// complexity.
template <typename F>
void ZqForEachClipRect(CLIPOBJ* pco, const RECTL& r, ULONG dir, F f) {
  if (ZqEmpty(r)) return;
  if (pco == nullptr || pco->iDComplexity == DC_TRIVIAL) {
    f(r);
    return;
  }
  if (pco->iDComplexity == DC_RECT) {
    RECTL c = ZqIntersect(r, pco->rclBounds);
    if (!ZqEmpty(c)) f(c);
    return;
  }
  if (pco->iDComplexity != DC_COMPLEX) return;
  CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, dir, 0);
  BOOL more;
  do {
    ENUMRECTS8 batch{};
    more = CLIPOBJ_bEnum(pco, sizeof batch, reinterpret_cast<ULONG*>(&batch));
    ULONG n = std::min<ULONG>(batch.c, 8);
    for (ULONG i = 0; i < n; ++i) {
      RECTL c = ZqIntersect(r, batch.arcl[i]);
      if (!ZqEmpty(c)) f(c);
    }
  } while (more);
}

// ---- Screen preparation --------------------------------------------------------
constexpr ULONG kNoColour = 0xFFFFFFFF;
// Settles DMA, reloads the GDI state when something else used the engine, and
// loads colour (unless hasColour is false), function and pixel mode through
// the shadows; destReading writes the destination-reading mode.
void ZqPrepareScreen(PDEV* ppdev, ULONG screen, bool hasColour, ULONG colour, ULONG function,
                     ULONG pixelMode, ULONG destReading);
// Writes the register shadows and the GDI state image to screen i and marks
// its context as GDI's; on one screen the helpers are chosen again.
void ZqReloadGdiState(PDEV* ppdev, ULONG i);
// Loads a register through a shadow, two FIFO words, only when it changes.
void ZqLoadShadowed(ScreenRecord* s, ULONG* shadow, ULONG command, ULONG value);
// One word to the input FIFO, refreshing the free count when it runs out.
inline void ZqFifoPut(ScreenRecord* s, ULONG word) {
  if (s->fifoFree == 0) s->fifoFree = ZqQueryInputFifo(s);
  if (s->fifoFree == 0) s->fifoFree = ZqWaitInputFifo(s, 1);
  --s->fifoFree;
  ZqFifoWrite(s, word);
}
// One word from the output FIFO.
inline ULONG ZqFifoGet(ScreenRecord* s) {
  if (s->outputFifoReady == 0) s->outputFifoReady = ZqQueryOutputFifo(s);
  if (s->outputFifoReady != 0) --s->outputFifoReady;
  return ZqFifoRead(s);
}

// Reserves and writes the PutBlk32 header for r on screen s; the caller sends
// the width times height pixel words that follow.
inline void ZqStartPutBlk32(PDEV* ppdev, ScreenRecord* s, const RECTL& r) {
  ZqReserveFifo(s, 4);
  ZqFifoWrite(s, kCmdPutBlk32 | ppdev->drawCommandBase);
  ZqFifoWrite(s, ZqScreenPos(s, r.left, r.top));
  ZqFifoWrite(s, ZqSizeWord(r));
  ZqFifoWrite(s, ULONG(r.right - r.left) * ULONG(r.bottom - r.top));
}

// ---- Bitmap and screen transfers --------------------------------------------
using TransferProc = BOOL (*)(PDEV*, ScreenRecord*, SURFOBJ* bitmap, XLATEOBJ*, RECTL*, POINTL*);
BOOL ZqPutBitmap(PDEV*, ScreenRecord*, SURFOBJ*, XLATEOBJ*, RECTL*, POINTL*);
BOOL ZqBitmap4ToScreen32(PDEV*, ScreenRecord*, SURFOBJ*, XLATEOBJ*, RECTL*, POINTL*);
BOOL ZqBitmap8ToScreen32(PDEV*, ScreenRecord*, SURFOBJ*, XLATEOBJ*, RECTL*, POINTL*);
BOOL ZqBitmap16ToScreen32(PDEV*, ScreenRecord*, SURFOBJ*, XLATEOBJ*, RECTL*, POINTL*);
BOOL ZqBitmap24ToScreen32(PDEV*, ScreenRecord*, SURFOBJ*, XLATEOBJ*, RECTL*, POINTL*);
BOOL ZqBitmap32ToScreen32(PDEV*, ScreenRecord*, SURFOBJ*, XLATEOBJ*, RECTL*, POINTL*);
BOOL ZqScreen8ToBitmap8(PDEV*, ScreenRecord*, SURFOBJ*, XLATEOBJ*, RECTL*, POINTL*);
BOOL ZqScreen32ToBitmap24(PDEV*, ScreenRecord*, SURFOBJ*, XLATEOBJ*, RECTL*, POINTL*);
BOOL ZqScreen32ToBitmap32(PDEV*, ScreenRecord*, SURFOBJ*, XLATEOBJ*, RECTL*, POINTL*);
BOOL ZqScreen32ToBitmap1Xlate(PDEV*, ScreenRecord*, SURFOBJ*, XLATEOBJ*, RECTL*, POINTL*);
BOOL ZqScreen32ToBitmap32Xlate(PDEV*, ScreenRecord*, SURFOBJ*, XLATEOBJ*, RECTL*, POINTL*);
extern const TransferProc f_putdata[6];
extern const TransferProc f_getdata[16];
BOOL ZqScreenToBitmap(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ*, XLATEOBJ*, RECTL* prclDst, POINTL* pptlSrc,
                      ULONG function);
const char* ZqTransferName(TransferProc proc);

// ---- Hand-back to the graphics engine (each takes critSec itself) ---------------
BOOL ZqPuntBitmapToScreenCopy(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
BOOL ZqPuntScreenToBitmapCopy(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
BOOL ZqPuntBitmapToScreenBlit(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*,
                              BRUSHOBJ*, POINTL*, ROP4);
BOOL ZqPuntScreenToBitmapBlit(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*,
                              BRUSHOBJ*, POINTL*, ROP4);
BOOL ZqPuntBitBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*,
                  POINTL*, ROP4);
BOOL ZqPuntPaint(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX);
BOOL ZqPuntStrokePath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX,
                      RECTL* prclBounds);

// ---- Fills --------------------------------------------------------------------
using PatternRectProc = void (*)(PDEV*, ScreenRecord*, RealizedBrush*, RECTL*, POINTL*, ULONG function);
void ZqPatternFill1BPP(PDEV*, ScreenRecord*, RealizedBrush*, RECTL*, POINTL*, ULONG function);
void ZqPatternFill32BPP(PDEV*, ScreenRecord*, RealizedBrush*, RECTL*, POINTL*, ULONG function);
BOOL ZqSolidFillMask(SURFOBJ* psoMask, POINTL* pptlMask, PDEV*, CLIPOBJ*, RECTL*, ULONG colour, ULONG function);
BOOL ZqPatternFillMask(SURFOBJ* psoMask, POINTL* pptlMask, PDEV*, RealizedBrush*, CLIPOBJ*, RECTL*, POINTL*,
                       ULONG function);
// The masked fills load their mask with ZqSetPatternMask (mask.h).

// ---- Brushes ------------------------------------------------------------------
ULONG BrushSize(ULONG allowed, LONG width, LONG height);
// The brush's realization: pvRbrush, else asked of the engine; NULL when it
// cannot be realized.
RealizedBrush* ZqBrushOf(BRUSHOBJ* pbo);

// ---- Copies between screens --------------------------------------------------
BOOL ZqcrossScreens(PDEV* ppdev, ULONG singleWord, ScreenRecord* srcScreen, ScreenRecord* dstScreen,
                    RECTL* srcRect, RECTL* dstRect);
// Test hook: the staging size ZqcrossScreens settled on in its last call, in words.
extern "C" ULONG ZqLastCrossStagingWords();
