// glCopyPixels on the board: block moves inside a window, between any of its
// buffers and eyes, per visible rectangle in an order that reads every
// source pixel before it is overwritten; the parts that cross between the
// two screens go through the host. Scissor and depth test are done by
// masking plane 0, built over the destination first. Runs inside critSec
// (the dispatcher holds it).
#include <algorithm>
#include <cstring>

#include "mask.h"
#include "reqbuf.h"

// The blit code's host copy between the two screens.
BOOL ZqcrossScreens(PDEV* ppdev, ULONG singleWord, ScreenRecord* srcScreen, ScreenRecord* dstScreen, RECTL* srcRect,
                    RECTL* dstRect);

namespace {

constexpr ULONG kLoadCopyRegisters =
    eng::LoadRegister(eng::Reg::Depth, eng::Reg::AlphaTest, eng::Reg::RasterFunction, eng::Reg::Plain9);
constexpr ULONG kLoadCopyProtected = eng::LoadProtRegister(eng::Prot::Origin, eng::Prot::RasterMode,
                                                           eng::Prot::WriteEnables, eng::Prot::PlaneMask,
                                                           eng::Prot::BufferSelect);
constexpr ULONG kLoadMaskSetup = kLoadCopyProtected;
constexpr ULONG kLoadMaskColourDepth =
    eng::LoadRegister(eng::Reg::Color, eng::Reg::Depth, eng::Reg::DepthFunction, eng::Reg::RasterFunction);
constexpr ULONG kLoadMaskColour = eng::LoadRegister(eng::Reg::Color, eng::Reg::RasterFunction);
constexpr ULONG kLoadColour = eng::LoadRegister(eng::Reg::Color);
constexpr ULONG kLoadRasterModeProt = eng::LoadProtRegister(eng::Prot::RasterMode);
constexpr ULONG kCmdClearPlane = eng::FastRecFill();
constexpr ULONG kCmdFill = eng::RecFill();
constexpr ULONG kCmdBlockMove = eng::BitBlt();
constexpr ULONG kRasterDepthTestBit = eng::kRasterDepthTest;
// Raster mode of the masking-plane fills (as the masking plane writes it).
constexpr ULONG kMaskFillMode = 0x2000;
// This one goes into the raster mode register for the block moves. The next constant goes into
// drawCommandBase for the copies between screens.
constexpr ULONG kCopyThroughPlane0 = 0x1001000;
constexpr ULONG kCommandThroughPlane0 = 0x1000;

// These bits form the kinds argument of ZqSetupMaskingPlane and can be combined.
constexpr ULONG kKindScissor = 0x2;
constexpr ULONG kKindDepth = 0x8;



// Moves the source's top one line so that it reads the eye the mode asks
// for: the eyes share the frame buffer line by line.
void ChooseEye(ULONG mode, RECTL& s, const RECTL& d) {
  // Only the lowest bit of each top counts: 12 and 20 agree, 11 and 20 don't.
  const bool sameParity = ((s.top ^ d.top) & 1) == 0;
  if (!(mode & kmx::kCopyReadRight)) {
    if (mode & kmx::kCopyDrawRight) {
      if (!sameParity) s.top -= 1;
    } else if (mode & kmx::kCopyDrawLeft) {
      if (sameParity) s.top -= 1;
    }
  } else {
    if (mode & kmx::kCopyDrawLeft) {
      if (!sameParity) s.top += 1;
    } else if (mode & kmx::kCopyDrawRight) {
      if (sameParity) s.top += 1;
    }
  }
}

}  // namespace

// Takes the source corner and the target rectangle. Equal corners allow any order. A source at
// (10, 20) for a target at (10, 50) moves down, so the lower rectangles must come first.
ULONG GetBlitSortDirection(const POINTL& p, const RECTL& r) {
  if (p.y == r.top) {
    if (p.x == r.left) return CD_ANY;
    return p.x > r.left ? CD_RIGHTDOWN : CD_LEFTDOWN;
  }
  if (p.y > r.top) return p.x >= r.left ? CD_RIGHTDOWN : CD_LEFTDOWN;
  return p.x >= r.left ? CD_RIGHTUP : CD_LEFTUP;
}

// Clears the plane over rect, then fills with ones where scissor and depth test let pixels
// through. Copies sent through the plane then draw only there. It leaves its own origin and raster
// mode loaded, so the caller must load its registers afterwards.
ULONG ZqSetupMaskingPlane(PDEV* ppdev, ULONG screen, const RECTL* rect, ULONG kinds, WNDOBJ*,
                          const RECTL* scissorRect, ULONG depthValue, ULONG depthFunction) {
  ScreenRecord* s = &ppdev->screens[screen & 1];
  ZqEmptyMaskDescriptors(s, kScratchPlane, rect);
  const LONG sx = s->screenRect.left, sy = s->screenRect.top;
  ZqReserveFifo(s, 2);
  ZqFifoWrite(s, kLoadColour);
  ZqFifoWrite(s, 0);
  ZqReserveFifo(s, 9);
  ZqFifoWrite(s, kLoadMaskSetup);
  // The window's origin isn't used here, so all positions below are relative to the screen's
  // corner.
  ZqFifoWrite(s, (ppdev->flags & PDEV_Y_OFFSET) ? eng::OriginWord(0, 1) : 0);
  ZqFifoWrite(s, kMaskFillMode);
  ZqFifoWrite(s, eng::WriteMaskPlane(0));
  // The colour planes are masked off, so only the masking plane is written.
  ZqFifoWrite(s, 0);
  ZqFifoWrite(s, eng::kPixelMask);
  ZqFifoWrite(s, kCmdClearPlane);
  ZqFifoWrite(s, ZqPos(rect->left - sx, rect->top - sy));
  ZqFifoWrite(s, ZqSizeWord(*rect));
  if (kinds & kKindDepth) {
    ZqReserveFifo(s, 7);
    ZqFifoWrite(s, kLoadMaskColourDepth);
    ZqFifoWrite(s, 0xFFFFFF);
    ZqFifoWrite(s, depthValue);
    ZqFifoWrite(s, depthFunction);
    ZqFifoWrite(s, eng::kFunctionCopy);
    ZqFifoWrite(s, kLoadRasterModeProt);
    // With the test on, the fill sets a one only where depthValue passes depthFunction against the
    // stored depth.
    ZqFifoWrite(s, kMaskFillMode | eng::kRasterDepthTest);  // the fill below is depth-tested
  } else {
    ZqReserveFifo(s, 3);
    ZqFifoWrite(s, kLoadMaskColour);
    ZqFifoWrite(s, 0xFFFFFFFF);
    ZqFifoWrite(s, eng::kFunctionCopy);
  }
  RECTL fill = *rect;
  if (kinds & kKindScissor) {
    fill = ZqIntersect(fill, *scissorRect);
    // A scissor that misses the rectangle leaves the plane cleared, so nothing is drawn through
    // it.
    if (ZqEmpty(fill)) return 0;
  }
  ZqReserveFifo(s, 3);
  ZqFifoWrite(s, kCmdFill);
  ZqFifoWrite(s, ZqPos(fill.left - sx, fill.top - sy));
  ZqFifoWrite(s, ZqSizeWord(fill));
  return 0;
}

ULONG ZqCopyPixels(PDEV* ppdev, WNDOBJ* pwo, const BYTE* payload, ULONG payloadSize) {
  kmx::CopyPixelsPayload p;
  const GLWindowRecord* record = ZqGLCommand(ppdev, pwo, payload, payloadSize, &p);
  if (record == nullptr) return 0;

  // Must precede the direct FIFO writes below, on all screens.
  ZqWaitDMAOnScreens(ppdev);
  // Where the prologues lie; on the second engine's layout a rendering-
  // context word and a context block come first.
  const ULONG headerBytes = sizeof(kmx::RequestBufferHeader) + (VexaPresentFlag ? 4 : 0);
  const ULONG firstPrologue = headerBytes + (VexaPresentFlag ? 28 : 0);
  // Checked before the mapping is opened, so that at least the first prologue fits in it.
  if (p.mappingSize < firstPrologue + kmx::kPrologueBytes) return ZqRefuse(Refusal::kMappingTooSmall);
  BYTE* view = ZqOpenFileMapping(ppdev, p.mappingId, p.mappingSize, kMappingKindPlain, nullptr);
  if (view == nullptr) return ZqRefuse(Refusal::kMappingNotOpened);
  if (ZqMappedViewSize(view) != p.mappingSize) return ZqRefuse(Refusal::kMappingSizeMismatch);
  auto* h = reinterpret_cast<kmx::RequestBufferHeader*>(view);
  ULONG prologueOffset = firstPrologue;
  // In the second half the prologue lies half the usable size further on: 4096 bytes after the
  // header add 2048. The end is therefore checked once more below.
  if (h->bufferState & kmx::kStateHalf2Next) prologueOffset += ((p.mappingSize - headerBytes) & ~6u) / 2;
  if (prologueOffset + kmx::kPrologueBytes > p.mappingSize) return ZqRefuse(Refusal::kPrologueOutsideMapping);
  ULONG pro[kmx::kPrologueWords];
  // The words are copied once, so both screens are loaded from the same prologue.
  std::memcpy(pro, view + prologueOffset, sizeof pro);

  // Buffer selection: read B when the buffer read is B, write the buffers named.
  const ULONG front = record->frontBuffer;
  const bool readBack = (p.mode & kmx::kCopyReadBack) != 0;
  // A front value of 1 means B is shown. Reading the back buffer then selects A, and reading the
  // front selects B.
  ULONG selector = (readBack ? front == 0 : front == 1) ? eng::kPixelReadB : 0;
  if (p.mode & kmx::kCopyDrawFront) selector |= ZqFrontWriteSelector(front);
  if (p.mode & kmx::kCopyDrawBack) selector |= ZqBackWriteSelector(front);
  const bool palette = (p.mode & kmx::kCopyPaletteIndex) != 0;

  const LONG cl = pwo->rclClient.left, ct = pwo->rclClient.top;
  // Both rectangles have the same size in screen coordinates. They may reach beyond the window;
  // the target is cut to visible parts later.
  RECTL S{cl + p.sourceX, ct + p.sourceY, cl + p.sourceX + p.width, ct + p.sourceY + p.height};
  const RECTL D{cl + p.destX, ct + p.destY, cl + p.destX + p.width, ct + p.destY + p.height};
  if (record->pixelFormat != nullptr && (record->pixelFormat->dwFlags & PFD_STEREO)) ChooseEye(p.mode, S, D);

  const bool scissorOn = (h->clientFlags & kmx::kClientScissor) != 0;
  const ULONG screens = ZqScreenCount(ppdev);
  bool involved[2] = {false, false};
  bool masked = false;
  for (ULONG i = 0; i < screens; ++i) {
    ScreenRecord* s = &ppdev->screens[i];
    const bool dest = ZqMeets(D, s->screenRect);
    if (!dest && !ZqMeets(S, s->screenRect)) continue;
    involved[i] = true;
    CurrentContextType[i] = kContextUnknown;
    ULONG control = p.mode >> 16;
    const bool depthOn = (control & kRasterDepthTestBit) != 0;
    // A screen the source alone meets is only read: no plane to build.
    if (dest && (scissorOn || depthOn)) {
      RECTL scissor{};
      if (scissorOn) {
        // b refers to the mapped header, so the box in screen coordinates is stored there as well
        // as used here.
        kmx::BufferBox& b = h->scissorRect;
        b.left = ZqWrapAdd(h->maskRect.x, cl);
        b.top = ZqWrapAdd(h->maskRect.y, ct);
        b.right = ZqWrapAdd(b.left, h->maskRect.width);
        b.bottom = ZqWrapAdd(b.top, h->maskRect.height);
        scissor = {b.left, b.top, b.right, b.bottom};
      }
      // The plane is built only over the part of the target on this screen.
      const RECTL Dc = ZqIntersect(D, s->screenRect);
      const ULONG kinds = (scissorOn ? kKindScissor : 0) | (depthOn ? kKindDepth : 0);
      ZqSetupMaskingPlane(ppdev, i, &Dc, kinds, pwo, scissorOn ? &scissor : nullptr, depthOn ? p.rasterDepth : 0,
                          depthOn ? pro[kmx::kProDepthFunc] : 0);
      // The masking plane now holds the result of both tests, and the raster mode has to send the
      // moves through it.
      control |= kCopyThroughPlane0;
      masked = true;
    }
    ZqReserveFifo(s, 5);
    ZqFifoWrite(s, kLoadCopyRegisters);
    ZqFifoWrite(s, p.rasterDepth);
    ZqFifoWrite(s, pro[kmx::kProAlphaTest]);
    ZqFifoWrite(s, pro[kmx::kProBlendLogic]);
    ZqFifoWrite(s, pro[kmx::kProRegister9]);
    ZqReserveFifo(s, 6);
    ZqFifoWrite(s, kLoadCopyProtected);
    // Comes after the masking plane setup, which loaded another origin. The block moves below
    // count from the window's corner.
    ZqFifoWrite(s, ZqWindowOriginWord(ppdev, s, cl, ct));
    // The depth test was already done while building the plane, so it is switched off for the copy
    // itself.
    ZqFifoWrite(s, control & ~kRasterDepthTestBit);
    ZqFifoWrite(s, palette ? eng::kWritePalette | eng::kWriteGdiBits : eng::kWriteGdiBits);
    ZqFifoWrite(s, pro[kmx::kProColorPlaneMask]);
    ZqFifoWrite(s, selector | (palette ? eng::kPixelWithIndex | eng::kPixelColor32 : eng::kPixelColor32));
  }
  // ZqcrossScreens adds drawCommandBase to its put command, which is how the host copies also go
  // through plane 0. The bit is taken out again at the end.
  if (masked) ppdev->drawCommandBase |= kCommandThroughPlane0;
  if (palette && (pro[kmx::kProPaletteSelect] & 7)) ppdev->flags |= PDEV_PALETTE_INDEX_PLANE;
  // No screen took part, so masked is false as well and drawCommandBase has nothing to undo here.
  if (!involved[0] && !involved[1]) return 1;

  // Screens in the order that moves the source away before it is overwritten.
  ULONG order[2] = {0, 1};
  ULONG count = 0;
  if (involved[0] && involved[1]) {
    // With screen 0 on the left, a move to the left starts with screen 0, as in ZqScreenToScreen.
    // Equal positions start with screen 1.
    bool zeroFirst = ppdev->dualDirection == 1 ? S.left > D.left : S.top > D.top;
    order[0] = zeroFirst ? 0 : 1;
    order[1] = zeroFirst ? 1 : 0;
    count = 2;
  } else {
    order[0] = involved[0] ? 0 : 1;
    count = 1;
  }

  const LONG ox = S.left - D.left, oy = S.top - D.top;
  auto copyPart = [&](ScreenRecord* T, const RECTL& P) {
    const RECTL src = ZqShifted(P, ox, oy);
    for (ULONG q = 0; q < count; ++q) {
      ScreenRecord* Q = &ppdev->screens[order[q]];
      // A part may draw its source from both screens; each pass takes the piece one screen holds
      // and shifts it back to its target.
      RECTL srcQ = ZqIntersect(src, Q->screenRect);
      if (ZqEmpty(srcQ)) continue;
      RECTL dstQ = ZqShifted(srcQ, -ox, -oy);
      if (Q == T) {
        dummyReadBuffNI(Q);
        ZqReserveFifo(Q, 4);
        ZqFifoWrite(Q, kCmdBlockMove);
        ZqFifoWrite(Q, ZqPos(srcQ.left - cl, srcQ.top - ct));
        ZqFifoWrite(Q, ZqSizeWord(dstQ));
        ZqFifoWrite(Q, ZqPos(dstQ.left - cl, dstQ.top - ct));
      } else {
        // ZqcrossScreens expects screen positions, but the loaded origin is the window's, so the
        // difference is taken off beforehand. For a screen starting at 0 and a window at 300,
        // source 350 becomes 50, as in the block move above.
        RECTL from = ZqShifted(srcQ, Q->screenRect.left - cl, Q->screenRect.top - ct);
        RECTL to = ZqShifted(dstQ, T->screenRect.left - cl, T->screenRect.top - ct);
        // With the palette index each pixel travels as two words.
        ZqcrossScreens(ppdev, palette ? 0 : 1, Q, T, &from, &to);
      }
    }
  };

  // The enumeration order follows the move of the whole rectangle.
  const ULONG direction = GetBlitSortDirection(POINTL{S.left, S.top}, D);
  for (ULONG t = 0; t < count; ++t) {
    ScreenRecord* T = &ppdev->screens[order[t]];
    const RECTL Dc = ZqIntersect(D, T->screenRect);
    if (ZqEmpty(Dc)) continue;
    ZqForEachWindowRect(pwo, Dc, direction, [&](const RECTL& part) { copyPart(T, part); });
  }
  // Left set, the bit would send later GDI drawing through the masking plane too.
  ppdev->drawCommandBase &= ~kCommandThroughPlane0;
  return 1;
}
