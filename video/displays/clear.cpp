// glClear on the board: one fill per visible rectangle of the window on
// each screen, into the colour buffers the client names, the depth buffer
// and the palette-index plane. Runs inside critSec (the dispatcher holds it).
#include "reqbuf.h"

namespace {

constexpr ULONG kRecFill = eng::RecFill();
// Used whenever depth is cleared, even together with colour: the one fill then writes both.
constexpr ULONG kRecFillDepth = eng::RecFill(eng::kHostDrawing | eng::kModeDepthTest);
constexpr ULONG kLoadClearRegisters =
    eng::LoadRegister(eng::Reg::Color, eng::Reg::Depth, eng::Reg::DepthFunction, eng::Reg::RasterFunction);
constexpr ULONG kLoadClearProtected =
    eng::LoadProtRegister(eng::Prot::Origin, eng::Prot::RasterMode, eng::Prot::WriteEnables, eng::Prot::PlaneMask,
                          eng::Prot::PaletteSelect, eng::Prot::BufferSelect);
constexpr ULONG kDepthAlways = eng::kDepthAlways;
constexpr ULONG kFunctionCopy = eng::kFunctionCopy;
constexpr ULONG kWriteDepth = eng::kWriteDepth;
constexpr ULONG kClearWriteEnables = kWriteDepth | eng::kWritePalette | eng::kWriteGdiBits;

// Positions are relative to the client corner, because ZqClearBuffer loads the window's origin
// first.
void Fill(ScreenRecord* s, ULONG command, const RECTL& r, const RECTL& client) {
  ZqReserveFifo(s, 3);
  ZqFifoWrite(s, command);
  ZqFifoWrite(s, ZqPos(r.left - client.left, r.top - client.top));
  ZqFifoWrite(s, ZqSizeWord(r));
}

}  // namespace

ULONG ZqClearBuffer(PDEV* ppdev, WNDOBJ* pwo, const BYTE* payload, ULONG payloadSize) {
  kmx::ClearBuffersPayload p;
  const GLWindowRecord* record = ZqGLCommand(ppdev, pwo, payload, payloadSize, &p);
  if (record == nullptr) return 0;

  ZqWaitDMAOnScreens(ppdev);
  ULONG command;
  if (p.flags & kmx::kClearDepth)
    command = kRecFillDepth;
  else if (p.flags & kmx::kClearColour)
    command = kRecFill;
  else
    return 1;

  // A zero mask keeps a depth-only clear from touching the colour planes.
  const ULONG planeMask = (p.flags & kmx::kClearColour) ? p.planeMask : 0;
  // Fills carry a depth: without a depth clear it must not be written.
  const ULONG writeEnables = (p.flags & kmx::kClearDepth) ? kClearWriteEnables : kClearWriteEnables & ~kWriteDepth;
  ULONG pixelMode = eng::kPixelColor32;
  // Which physical buffer is meant depends on the one now in front. Naming both front and back
  // adds up both selectors.
  if (p.flags & kmx::kClearFront) pixelMode |= ZqFrontWriteSelector(record->frontBuffer);
  if (p.flags & kmx::kClearBack) pixelMode |= ZqBackWriteSelector(record->frontBuffer);
  const ULONG index = p.paletteFlag != 0 ? (p.paletteIndex & eng::kPaletteIndexMask) : 0;
  // From now on ZqScreenToScreen may need two words per pixel to carry the index between screens.
  if (index != 0) ppdev->flags |= PDEV_PALETTE_INDEX_PLANE;

  const RECTL client = pwo->rclClient;
  RECTL area = client;
  if (p.flags & kmx::kClearScissor) {
    if (p.scissorWidth == 0 || p.scissorHeight == 0) return 1;
    // Scissor values are relative to the window: with the client at 100, an x of 20 and a width of
    // 50 cover 120 to 170.
    RECTL scissor{client.left + p.scissorX, client.top + p.scissorY, client.left + p.scissorX + p.scissorWidth,
                  client.top + p.scissorY + p.scissorHeight};
    if (!ZqClipTo(area, scissor)) return 1;
  }

  for (ULONG i = 0; i < ZqScreenCount(ppdev); ++i) {
    ScreenRecord* s = &ppdev->screens[i];
    RECTL r = area;
    if (!ZqClipTo(r, s->screenRect)) continue;
    // The registers below replace the GDI state, so the next ZqPrepareScreen must find a foreign
    // context and reload it.
    CurrentContextType[i] = kContextUnknown;
    // Two load commands and their ten values. The values must follow the register order of the two
    // load constants.
    ZqReserveFifo(s, 12);
    ZqFifoWrite(s, kLoadClearRegisters);
    ZqFifoWrite(s, p.colour);
    ZqFifoWrite(s, p.depth);
    ZqFifoWrite(s, kDepthAlways);
    ZqFifoWrite(s, kFunctionCopy);
    ZqFifoWrite(s, kLoadClearProtected);
    ZqFifoWrite(s, ZqWindowOriginWord(ppdev, s, client.left, client.top));
    // Raster mode zero.
    ZqFifoWrite(s, 0);
    ZqFifoWrite(s, writeEnables);
    ZqFifoWrite(s, planeMask);
    ZqFifoWrite(s, index);
    ZqFifoWrite(s, pixelMode);

    // Fills read no pixels, so any order of rectangles will do.
    ZqForEachWindowRect(pwo, r, CD_ANY, [&](const RECTL& part) { Fill(s, command, part, client); });
  }
  return 1;
}
