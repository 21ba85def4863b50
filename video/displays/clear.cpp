// glClear on the board: one fill per visible rectangle of the window on
// each screen, into the colour buffers the client names, the depth buffer
// and the palette-index plane. Runs inside critSec (the dispatcher holds it).
#include <algorithm>
#include <cstring>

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
  a.left = std::max(a.left, b.left);
  a.top = std::max(a.top, b.top);
  a.right = std::min(a.right, b.right);
  a.bottom = std::min(a.bottom, b.bottom);
  return a.left < a.right && a.top < a.bottom;
}

void Fill(ScreenRecord* s, ULONG command, const RECTL& r, const RECTL& client) {
  ZqReserveFifo(s, 3);
  ZqFifoWrite(s, command);
  ZqFifoWrite(s, ULONG(r.top - client.top) << 16 | (ULONG(r.left - client.left) & 0xFFFF));
  ZqFifoWrite(s, ULONG(r.bottom - r.top) << 16 | ULONG(r.right - r.left));
}

}  // namespace

ULONG ZqClearBuffer(PDEV* ppdev, WNDOBJ* pwo, const BYTE* payload, ULONG payloadSize) {
  if (ppdev == nullptr || pwo == nullptr || payloadSize < sizeof(kmx::ClearBuffersPayload)) return 0;
  const GLWindowRecord* record = ZqFindGLWindow(pwo);
  if (record == nullptr) return 0;
  kmx::ClearBuffersPayload p;
  std::memcpy(&p, payload, sizeof p);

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

  const CLIPOBJ& co = pwo->coClient;
  for (ULONG i = 0; i < ppdev->numScreens && i < 2; ++i) {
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

    if (co.iDComplexity == DC_RECT) {
      if (Clip(r, co.rclBounds)) Fill(s, command, r, client);
    } else if (co.iDComplexity == DC_COMPLEX) {
      WNDOBJ_cEnumStart(pwo, CT_RECTANGLES, CD_ANY, 0);
      BOOL more;
      do {
        ENUMRECTS8 batch{};
        more = WNDOBJ_bEnum(pwo, sizeof batch, reinterpret_cast<ULONG*>(&batch));
        ULONG n = std::min<ULONG>(batch.c, 8);
        for (ULONG k = 0; k < n; ++k) {
          RECTL part = r;
          if (Clip(part, batch.arcl[k])) Fill(s, command, part, client);
        }
        if (n == 0) break;
      } while (more);
    } else {
      Fill(s, command, r, client);
    }
  }
  return 1;
}
