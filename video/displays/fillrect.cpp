// Solid, pattern and masked rectangle fills, and DrvPaint.
#include "driver.h"
#include "mask.h"

// Draws solid, 8x8-pattern and masked rectangle fills by writing command words to a screen's FIFO.
// The general fills cut the rectangle to each screen, prepare that screen's state, then issue one
// command per clip part. The Quick variants go straight to screen 0 and load little more than
// colour and mix. Masked fills wrap the general ones in a temporary change to the shared state
// words, and DrvPaint turns a mix into a ROP4 and hands the work on.
const BYTE gaMix[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                        0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};

namespace {

// The reservation must equal the number of words written below: command, position, size.
void WriteFill(PDEV* ppdev, ScreenRecord* s, ULONG command, const RECTL& r) {
  ZqReserveFifo(s, 3);
  ZqFifoWrite(s, command | ppdev->drawCommandBase);
  ZqFifoWrite(s, ZqScreenPos(s, r.left, r.top));
  ZqFifoWrite(s, ZqSizeWord(r));
}

// 0 to 7 also for rectangles left of or above the brush origin.
ULONG Phase(LONG at, LONG origin) { return ULONG(((at - origin) % 8 + 8) % 8); }

// Every kind except kBrushMono is read as 64 colour words, so rb->pattern must hold that many; a
// mono brush needs only eight.
PatternRectProc PatternRoutine(const RealizedBrush* rb) {
  return rb->kind == kBrushMono ? ZqPatternFill1BPP : ZqPatternFill32BPP;
}

}  // namespace

// ---- Solid fills ---------------------------------------------------------------
BOOL ZqSolidFill(PDEV* ppdev, CLIPOBJ* pco, RECTL* prcl, ULONG colour, ULONG function) {
  ULONG bits = kSelectorBufferA;
  if (numGLWindows != 0) bits = performDoubleBufferSetup(pco, prcl);
  // The fast command is used only for a plain copy with bit 0x40 clear in the buffer selection;
  // any other mix or selection takes the general one.
  ULONG command = function == kFnCopy && !(bits & 0x40) ? kCmdFastRecFill : kCmdRecFill;
  ppdev->drawStateWord = ppdev->stateModeBase | bits;
  ULONG mode = performMultiVLTSetup(bits, function);
  for (ULONG i = 0; i < ZqScreenCount(ppdev); ++i) {
    ScreenRecord* s = &ppdev->screens[i];
    RECTL r = ZqIntersect(*prcl, s->screenRect);
    // Skipped before ZqPrepareScreen, so a screen the rectangle misses keeps its current state.
    if (ZqEmpty(r)) continue;
    ZqPrepareScreen(ppdev, i, true, colour, function, ppdev->drawStateWord, mode);
    ZqForEachClipRect(pco, r, CD_ANY, [&](const RECTL& part) { WriteFill(ppdev, s, command, part); });
  }
  return TRUE;
}

// Screen 0 only, with no cut to screenRect and no ZqPrepareScreen: buffer selection and the
// remaining draw state must already suit this fill.
BOOL ZqSolidFillQuick(PDEV* ppdev, CLIPOBJ* pco, RECTL* prcl, ULONG colour, ULONG function) {
  ScreenRecord* s = &ppdev->screens[0];
  ULONG command = function == kFnCopy ? kCmdFastRecFill : kCmdRecFill;
  ZqLoadShadowed(s, &s->foregroundShadow, kCmdLoadForeground, colour);
  ZqLoadShadowed(s, &s->mixShadow, kCmdLoadFunction, function);
  ZqForEachClipRect(pco, *prcl, CD_ANY, [&](const RECTL& part) { WriteFill(ppdev, s, command, part); });
  return TRUE;
}

// ---- Pattern fills -------------------------------------------------------------
void ZqPatternFill1BPP(PDEV* ppdev, ScreenRecord* s, RealizedBrush* rb, RECTL* r, POINTL* org, ULONG) {
  LONG w = r->right - r->left, h = r->bottom - r->top;
  if (w <= 0 || h <= 0) return;
  // The callers load only the foreground, so the brush's background is loaded here.
  ZqLoadShadowed(s, &s->backgroundShadow, kCmdLoadBackground, rb->background);
  ULONG xPhase = Phase(r->left, org->x), yPhase = Phase(r->top, org->y);
  // The row starts xPhase bits into its first word, so those bits count too. With left 3 and
  // origin 5 the phase is 6; a width of 30 then needs (30 + 6 + 31) / 32 = 2 words.
  ULONG perRow = (ULONG(w) + xPhase + 31) / 32;
  ZqReserveFifo(s, 4);
  ZqFifoWrite(s, (ppdev->transparentPattern == 1 ? kCmdPutBitMap : kCmdPutBitMapOpaque) | ppdev->drawCommandBase);
  ZqFifoWrite(s, ZqScreenPos(s, r->left, r->top));
  ZqFifoWrite(s, ZqSizeWord(*r));
  // The word count announced here must match what the loop below puts, h rows of perRow words.
  ZqFifoWrite(s, eng::ImageWord(xPhase, true, ULONG(h) * perRow));
  for (LONG y = 0; y < h; ++y) {
    // One word serves the whole row: 32 is a multiple of 8, so the pattern's phase is the same in
    // each word.
    ULONG word = rb->pattern[(yPhase + ULONG(y)) & 7];
    for (ULONG k = 0; k < perRow; ++k) ZqFifoPut(s, word);
  }
}

void ZqPatternFill32BPP(PDEV* ppdev, ScreenRecord* s, RealizedBrush* rb, RECTL* r, POINTL* org, ULONG) {
  LONG w = r->right - r->left, h = r->bottom - r->top;
  if (w <= 0 || h <= 0) return;
  ULONG xPhase = Phase(r->left, org->x), yPhase = Phase(r->top, org->y);
  ZqStartPutBlk32(ppdev, s, *r);
  for (LONG y = 0; y < h; ++y) {
    // Eight words per pattern row, wrapping after eight rows: yPhase 6 and y 3 give row 1,
    // starting at pattern[8].
    const ULONG* row = &rb->pattern[8 * ((yPhase + ULONG(y)) & 7)];
    for (LONG x = 0; x < w; ++x) ZqFifoPut(s, row[(xPhase + ULONG(x)) & 7]);
  }
}

BOOL ZqPatternFill(PDEV* ppdev, RealizedBrush* rb, CLIPOBJ* pco, RECTL* prcl, POINTL* pptlBrush, ULONG function) {
  POINTL org = pptlBrush != nullptr ? *pptlBrush : POINTL{0, 0};
  ULONG bits = performDoubleBufferSetup(pco, prcl);
  ppdev->drawStateWord = ppdev->stateModeBase | bits;
  ULONG mode = performMultiVLTSetup(bits, function);
  PatternRectProc draw = PatternRoutine(rb);
  for (ULONG i = 0; i < ZqScreenCount(ppdev); ++i) {
    ScreenRecord* s = &ppdev->screens[i];
    RECTL r = ZqIntersect(*prcl, s->screenRect);
    if (ZqEmpty(r)) continue;
    ZqPrepareScreen(ppdev, i, true, rb->foreground, function, ppdev->drawStateWord, mode);
    // The part is taken by value because the draw routines want a pointer to a non-const RECTL.
    ZqForEachClipRect(pco, r, CD_ANY, [&](RECTL part) { draw(ppdev, s, rb, &part, &org, function); });
  }
  return TRUE;
}

BOOL ZqPatternFillQuick(PDEV* ppdev, RealizedBrush* rb, CLIPOBJ* pco, RECTL* prcl, POINTL* pptlBrush,
                        ULONG function) {
  POINTL org = pptlBrush != nullptr ? *pptlBrush : POINTL{0, 0};
  ScreenRecord* s = &ppdev->screens[0];
  ZqLoadShadowed(s, &s->foregroundShadow, kCmdLoadForeground, rb->foreground);
  ZqLoadShadowed(s, &s->mixShadow, kCmdLoadFunction, function);
  PatternRectProc draw = PatternRoutine(rb);
  ZqForEachClipRect(pco, *prcl, CD_ANY, [&](RECTL part) { draw(ppdev, s, rb, &part, &org, function); });
  return TRUE;
}

// ---- Masked fills ---------------------------------------------------------------
namespace {

// Runs fill with masking plane 0 loaded from the mask and honoured; the
// next drawing on every screen reloads the unmasked state.
template <typename Fill>
BOOL Masked(PDEV* ppdev, SURFOBJ* psoMask, POINTL* pptlMask, RECTL* prcl, Fill fill) {
  ZqAfterEngineWork(ppdev);
  // A mask that does not cover the whole rectangle is refused; the engine
  // then draws it and cuts the rectangle to the mask.
  if (!ZqSetPatternMask(ppdev, psoMask, prcl, pptlMask)) return FALSE;
  // Changed only once the mask is accepted, so a refusal leaves the state word as it was. It is
  // put back right after the fill, keeping later drawing unmasked.
  ULONG saved = ppdev->stateWords[1];
  ppdev->stateWords[1] = saved | kMaskPlane0Enable;
  fill();
  ppdev->stateWords[1] = saved;
  for (ULONG i = 0; i < ZqScreenCount(ppdev); ++i) CurrentContextType[i] = kContextUnknown;
  return TRUE;
}

}  // namespace

// The same prcl goes to the mask check and to the fill, so the fill stays within the area the mask
// was checked against.
BOOL ZqSolidFillMask(SURFOBJ* psoMask, POINTL* pptlMask, PDEV* ppdev, CLIPOBJ* pco, RECTL* prcl, ULONG colour,
                     ULONG function) {
  return Masked(ppdev, psoMask, pptlMask, prcl, [&] { ZqSolidFill(ppdev, pco, prcl, colour, function); });
}

BOOL ZqPatternFillMask(SURFOBJ* psoMask, POINTL* pptlMask, PDEV* ppdev, RealizedBrush* rb, CLIPOBJ* pco,
                       RECTL* prcl, POINTL* pptlBrush, ULONG function) {
  return Masked(ppdev, psoMask, pptlMask, prcl,
                [&] { ZqPatternFill(ppdev, rb, pco, prcl, pptlBrush, function); });
}

// ---- DrvPaint --------------------------------------------------------------------
extern "C" BOOL DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  if (pso == nullptr || pso->dhsurf == nullptr) return FALSE;
  // The foreground mix is in the low byte, the background mix in the next. Mix codes run from 1 to
  // 16, so 16 wraps to entry 0. A mix of 0x0D0D picks entry 13 twice and gives rop4 0xF0F0.
  ULONG fore = gaMix[mix & 0xF], back = gaMix[(mix >> 8) & 0xF];
  ROP4 rop4 = back << 8 | fore;
  if (pco == nullptr) {
    // No clip object: the whole surface.
    PDEV* ppdev = PdevOf(pso);
    RECTL all{0, 0, LONG(ppdev->desktopWidth), LONG(ppdev->desktopHeight)};
    if (fore != back) return FALSE;
    return DrvBitBlt(pso, nullptr, nullptr, nullptr, nullptr, &all, nullptr, nullptr, pbo, pptlBrushOrg, rop4);
  }
  // Equal codes make the result independent of a mask, so DrvBitBlt can be given none. Differing
  // codes go to ZqPuntPaint with the original mix.
  if (fore == back)
    return DrvBitBlt(pso, nullptr, nullptr, pco, nullptr, &pco->rclBounds, nullptr, nullptr, pbo, pptlBrushOrg,
                     rop4);
  return ZqPuntPaint(pso, pco, pbo, pptlBrushOrg, mix);
}
