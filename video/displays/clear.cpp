// glClear on the board: one fill per visible rectangle of the window on
// each screen, into the colour buffers the client names, the depth buffer
// and the palette-index plane. Runs inside critSec (the dispatcher holds it).
#include "reqbuf.h"

namespace {

constexpr ULONG kRecFill = 0x03000000;
constexpr ULONG kRecFillDepth = 0x03008400;
constexpr ULONG kLoadClearRegisters = 0x00030185;    // plain 0, 2, 7, 8
constexpr ULONG kLoadClearProtected = 0x1004019B;    // protected 0, 1, 3, 4, 7, 8
constexpr ULONG kDepthAlways = 7;
constexpr ULONG kFunctionCopy = 0x63;
constexpr ULONG kClearWriteEnables = 0x50C0;
constexpr ULONG kWriteDepth = 0x4000;

bool Clip(RECTL& a, const RECTL& b) {
  a = ZqIntersect(a, b);
  return !ZqEmpty(a);
}

void Fill(ScreenRecord* s, ULONG command, const RECTL& r, const RECTL& client) {
  ZqReserveFifo(s, 3);
  ZqFifoWrite(s, command);
  ZqFifoWrite(s, ULONG(r.top - client.top) << 16 | (ULONG(r.left - client.left) & 0xFFFF));
  ZqFifoWrite(s, ULONG(r.bottom - r.top) << 16 | ULONG(r.right - r.left));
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

  const ULONG planeMask = (p.flags & kmx::kClearColour) ? p.planeMask : 0;
  // Fills carry a depth: without a depth clear it must not be written.
  const ULONG writeEnables = (p.flags & kmx::kClearDepth) ? kClearWriteEnables : kClearWriteEnables & ~kWriteDepth;
  ULONG pixelMode = 2;
  if (p.flags & kmx::kClearFront) pixelMode |= ZqFrontWriteSelector(record->frontBuffer);
  if (p.flags & kmx::kClearBack) pixelMode |= ZqBackWriteSelector(record->frontBuffer);
  const ULONG index = p.paletteFlag != 0 ? (p.paletteIndex & 7) : 0;
  if (index != 0) ppdev->flags |= PDEV_PALETTE_INDEX_PLANE;

  const RECTL client = pwo->rclClient;
  RECTL area = client;
  if (p.flags & kmx::kClearScissor) {
    if (p.scissorWidth == 0 || p.scissorHeight == 0) return 1;
    RECTL scissor{client.left + p.scissorX, client.top + p.scissorY, client.left + p.scissorX + p.scissorWidth,
                  client.top + p.scissorY + p.scissorHeight};
    if (!Clip(area, scissor)) return 1;
  }

  for (ULONG i = 0; i < ZqScreenCount(ppdev); ++i) {
    ScreenRecord* s = &ppdev->screens[i];
    RECTL r = area;
    if (!Clip(r, s->screenRect)) continue;
    CurrentContextType[i] = kContextUnknown;
    ZqReserveFifo(s, 12);
    ZqFifoWrite(s, kLoadClearRegisters);
    ZqFifoWrite(s, p.colour);
    ZqFifoWrite(s, p.depth);
    ZqFifoWrite(s, kDepthAlways);
    ZqFifoWrite(s, kFunctionCopy);
    ZqFifoWrite(s, kLoadClearProtected);
    ZqFifoWrite(s, ZqWindowOriginWord(ppdev, s, client.left, client.top));
    ZqFifoWrite(s, 0);
    ZqFifoWrite(s, writeEnables);
    ZqFifoWrite(s, planeMask);
    ZqFifoWrite(s, index);
    ZqFifoWrite(s, pixelMode);

    ZqForEachWindowRect(pwo, r, CD_ANY, [&](const RECTL& part) { Fill(s, command, part, client); });
  }
  return 1;
}
