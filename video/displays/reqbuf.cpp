// Execution of one half of a client's command buffer: the half toggle, the
// driver's header words (window position, screens, visible region, mask
// ids), the prologue and patch sites made right for this window, then one
// DMA transfer per screen, or the software interpreter for a window that
// straddles the two screens. Runs inside critSec (the dispatcher holds it).
#include <algorithm>
#include <cstring>

#include "mask.h"
#include "parse.h"
#include "reqbuf.h"
#include "texture.h"

namespace {

using kmx::RequestBufferHeader;

RECTL ToRect(const kmx::BufferBox& b) { return {b.left, b.top, b.right, b.bottom}; }

// Reads a 32-bit word of the mapping; the caller has bounded `index`.
ULONG& WordAt(BYTE* view, ULONG index) { return reinterpret_cast<ULONG*>(view)[index]; }

}  // namespace

// Screen bits, software bit and the boxes clamped to each screen. Without
// `software` a box across a screen edge only gets its clamped box and bits.
void ZqPlaceDirtyBox(PDEV* ppdev, RequestBufferHeader* h, LONG left, LONG top, bool software) {
  if (software) h->bufferState &= ~kmx::kStateSoftware;
  kmx::BufferBox& d = h->desktopBox;
  d.left = ZqWrapAdd(h->dirtyBox.x, left);
  d.top = ZqWrapAdd(h->dirtyBox.y, top);
  d.right = ZqWrapAdd(d.left, h->dirtyBox.width);
  d.bottom = ZqWrapAdd(d.top, h->dirtyBox.height);
  for (ULONG i = 0; i < ZqScreenCount(ppdev); ++i) {
    const RECTL& r = ppdev->screens[i].screenRect;
    kmx::BufferBox& s = h->screenBox[i];
    s = d;
    const ULONG bit = kmx::kStateOnScreen0 << i;
    if (d.right <= r.right && d.bottom <= r.bottom && d.left >= r.left && d.top >= r.top) {
      h->bufferState |= bit;
    } else if (d.right <= r.left || d.bottom <= r.top || d.left >= r.right || d.top >= r.bottom) {
      h->bufferState &= ~bit;
    } else {
      if (s.left < r.left) s.left = r.left;
      if (s.top < r.top) s.top = r.top;
      if (s.right > r.right) s.right = r.right;
      if (s.bottom > r.bottom) s.bottom = r.bottom;
      h->bufferState |= software ? kmx::kStateMaskWindow | kmx::kStateSoftware | bit : bit;
    }
  }
}

// A new mask id and origin from the first stipple row that changed.
void ZqTakeStipple(RequestBufferHeader* h, GLWindowRecord* record, LONG left, LONG top) {
  for (ULONG k = 0; k < 32; ++k) {
    if (h->stippleWords[k] == record->stipple[k]) continue;
    record->maskResourceId = ZqGetMaskResourceID();
    h->stippleOrigin[0] = ZqWrapAdd(h->dirtyBox.x, left);
    h->stippleOrigin[1] = ZqWrapAdd(ZqWrapAdd(h->dirtyBox.y, h->dirtyBox.height), ZqWrapAdd(top, -1));
    for (; k < 32; ++k) record->stipple[k] = h->stippleWords[k];
    return;
  }
}

// Window masking is needed unless one visible rectangle holds the
// whole box.
bool ZqBoxFullyVisible(WNDOBJ* pwo, const kmx::BufferBox& box) {
  bool whole = false;
  ZqEnumerateWindow(pwo, [&](const RECTL* rects, ULONG n) {
    for (ULONG i = 0; i < n; ++i) {
      const RECTL& r = rects[i];
      whole |= r.left <= box.left && r.top <= box.top && r.right >= box.right && r.bottom >= box.bottom;
    }
  });
  return whole;
}


SIZE_T ZqMappedViewSize(const BYTE* view) {
  for (ULONG slot = 1; slot < kFileMappingSlots; ++slot)
    if (FileMappings[slot].id != 0 && FileMappings[slot].view == view) return FileMappings[slot].viewSize;
  return 0;
}

// The header steps every half takes before it is sent, by either engine:
// window move, scissor and stipple kinds, the changes the client reported,
// the palette-index plane and the buffer-select translation. Gives the
// changes taken.
ULONG ZqTakeHeaderChanges(PDEV* ppdev, WNDOBJ* pwo, kmx::RequestBufferHeader* h, GLWindowRecord* record,
                          ULONG* prologue, bool software) {
  // Window move.
  const LONG left = pwo->rclClient.left, top = pwo->rclClient.top;
  if (h->windowOrigin[0] != left || h->windowOrigin[1] != top) {
    h->changeFlags |= kmx::kChangeDirtyBox;
    h->windowOrigin[0] = left;
    h->windowOrigin[1] = top;
  }

  // Scissor kind.
  if (h->clientFlags & kmx::kClientScissor)
    h->bufferState |= kmx::kStateMaskScissor;
  else
    h->bufferState &= ~kmx::kStateMaskScissor;

  // Stipple kind: a change made while stipple is off waits in state bit 3.
  if (h->clientFlags & kmx::kClientPolygonStipple) {
    if (h->bufferState & kmx::kStateStipplePending) h->changeFlags |= kmx::kChangeStipple;
    h->bufferState &= ~kmx::kStateStipplePending;
    h->bufferState |= kmx::kStateMaskStipple;
  } else {
    if (h->changeFlags & kmx::kChangeStipple) h->bufferState |= kmx::kStateStipplePending;
    h->changeFlags &= ~kmx::kChangeStipple;
    h->bufferState &= ~kmx::kStateMaskStipple;
  }

  // Changes the client or the move reported.
  const ULONG changes = h->changeFlags;
  if (changes & kmx::kChangeDirtyBox) ZqPlaceDirtyBox(ppdev, h, left, top, software);
  if (changes & kmx::kChangeMaskRect) {
    h->scissorMaskId = ZqGetMaskResourceID();
    h->scissorRect.left = ZqWrapAdd(h->maskRect.x, left);
    h->scissorRect.top = ZqWrapAdd(h->maskRect.y, top);
    h->scissorRect.right = ZqWrapAdd(h->scissorRect.left, h->maskRect.width);
    h->scissorRect.bottom = ZqWrapAdd(h->scissorRect.top, h->maskRect.height);
  }
  if (changes & kmx::kChangeStipple) ZqTakeStipple(h, record, left, top);

  // The palette-index plane is in use.
  if ((prologue[kmx::kProWriteEnables] & eng::kWritePalette) && (prologue[kmx::kProPaletteSelect] & eng::kPaletteIndexMask))
    ppdev->flags |= PDEV_PALETTE_INDEX_PLANE;

  // Client front/back to physical buffers.
  prologue[kmx::kProBufferSelect] = ZqTranslateBufferSelect(prologue[kmx::kProBufferSelect], record->frontBuffer);
  return changes;
}

ULONG ZqProcessRequestBuffer(PDEV* ppdev, WNDOBJ* pwo, const BYTE* payload, ULONG payloadSize) {
  kmx::FlushBufferPayload p;
  GLWindowRecord* record = ZqGLCommand(ppdev, pwo, payload, payloadSize, &p);
  if (record == nullptr) return 0;
  // The size is checked against the layout before anything is opened and
  // against the view once it is; the length must lie inside one half.
  if (p.mappingSize < kMinCommandBufferSize) return ZqRefuse(Refusal::kMappingTooSmall);
  const ULONG halfBytes = ZqHalfBytes(p.mappingSize);
  if (p.usedLength % 4 != 0) return ZqRefuse(Refusal::kLengthNotWords);
  if (p.usedLength > halfBytes) return ZqRefuse(Refusal::kLengthPastHalf);

  DmaContext* dma = nullptr;
  BYTE* view = ZqOpenFileMapping(ppdev, p.mappingId, p.mappingSize, kMappingKindCommandBuffer, &dma);
  if (view == nullptr || dma == nullptr) return ZqRefuse(Refusal::kMappingNotOpened);
  if (ZqMappedViewSize(view) != p.mappingSize) return ZqRefuse(Refusal::kMappingSizeMismatch);
  auto* h = reinterpret_cast<RequestBufferHeader*>(view);

  // Half toggle.
  ULONG half;
  if (h->bufferState & kmx::kStateHalf2Next) {
    h->bufferState &= ~kmx::kStateHalf2Next;
    half = 1;
  } else {
    h->bufferState |= kmx::kStateHalf2Next;
    half = 0;
  }
  const ULONG halfOffset = sizeof(RequestBufferHeader) + half * halfBytes;
  BYTE* stream = view + halfOffset;
  ULONG* prologue = reinterpret_cast<ULONG*>(stream);

  const LONG left = pwo->rclClient.left, top = pwo->rclClient.top;
  const ULONG changes = ZqTakeHeaderChanges(ppdev, pwo, h, record, prologue, true);

  // Visible region.
  const ULONG uniq = pwo->coClient.iUniq;
  if (!(h->bufferState & kmx::kStateSoftware) &&
      ((changes & kmx::kChangeDirtyBox) || h->clipRegionUniq != uniq || uniq == 0)) {
    if (h->clipRegionUniq != uniq && (h->clientFlags & kmx::kClientPolygonStipple))
      h->bufferState |= kmx::kStateMaskStipple;
    h->bufferState |= kmx::kStateMaskWindow;
    h->clipRegionUniq = uniq;
    if (ZqBoxFullyVisible(pwo, h->desktopBox)) h->bufferState &= ~kmx::kStateMaskWindow;
  }

  // Every change is taken into account.
  h->changeFlags = 0;

  // Nothing of the window is visible.
  if (pwo->coClient.iDComplexity == DC_RECT && pwo->coClient.rclBounds.left >= pwo->coClient.rclBounds.right)
    return 1;

  // Patch sites: the chain is checked as a whole before any site is
  // rewritten, so a bad link or a cycle leaves the half as it was.
  const ULONG halfFirst = halfOffset / 4, halfEnd = halfFirst + halfBytes / 4;
  const ULONG patchHead = ULONG(h->patchChain);
  if (patchHead != 0xFFFFFFFFu) {
    auto next = [&](ULONG i, bool* last) {
      ULONG n = WordAt(view, i) & kmx::kPatchLinkEnd;
      *last = n == kmx::kPatchLinkEnd;
      return n;
    };
    if (!ChainInHalf(patchHead & kmx::kPatchLinkEnd, halfFirst, halfEnd, 2, next))
      return ZqRefuse(Refusal::kPatchChain);
    auto patch = [&](ULONG i, bool* last) {
      ULONG n = next(i, last);
      WordAt(view, i) = eng::LoadProtRegister(eng::Prot::BufferSelect);
      WordAt(view, i + 1) = ZqTranslateBufferSelect(WordAt(view, i + 1), record->frontBuffer);
      return n;
    };
    ChainInHalf(patchHead & kmx::kPatchLinkEnd, halfFirst, halfEnd, 2, patch);
  }

  // Textures: the references must stay inside the half; then every texture
  // they name is made resident and each reference becomes a register load.
  const ULONG textureHead = ULONG(h->textureChain);
  if (textureHead != 0xFFFFFFFFu) {
    auto next = [&](ULONG i, bool* last) {
      ULONG n = WordAt(view, i + offsetof(kmx::TextureReference, link) / 4);
      *last = n == 0xFFFFFFFFu;
      return n;
    };
    if (!ChainInHalf(textureHead, halfFirst, halfEnd, sizeof(kmx::TextureReference) / 4, next))
      return ZqRefuse(Refusal::kTextureChain);
    if (!ZqLoadTextures(ppdev, view, p.mappingSize, h)) return 0;
  }

  // Every screen the box lies on.
  const ULONG state = h->bufferState;
  for (ULONG i = 0; i < ZqScreenCount(ppdev); ++i) {
    if (!(state & (kmx::kStateOnScreen0 << i))) continue;
    ScreenRecord* screen = &ppdev->screens[i];
    prologue[kmx::kProWindowOrigin] = ZqWindowOriginWord(ppdev, screen, left, top);

    const ULONG m = state & (kMaskClip | kMaskScissor | kMaskStipple);
    prologue[kmx::kProRasterMode] &= ~eng::kRasterWindowPlanes;
    // The header's boxes are the client's to overwrite: the mask is only
    // ever built on the screen.
    RECTL box = ToRect(h->screenBox[i]);
    const RECTL& sr = screen->screenRect;
    box = {std::max(box.left, sr.left), std::max(box.top, sr.top), std::min(box.right, sr.right),
           std::min(box.bottom, sr.bottom)};
    if (m != 0 && box.left < box.right && box.top < box.bottom) {
      const RECTL scissor = ToRect(h->scissorRect);
      const POINTL origin{h->stippleOrigin[0], h->stippleOrigin[1]};
      ULONG stipple[32];
      std::memcpy(stipple, h->stippleWords, sizeof stipple);
      ULONG k = ZqSetMaskingPlane(ppdev, i, &box, m, pwo, h->scissorMaskId, &scissor, record->maskResourceId,
                                  stipple, &origin);
      if (m != kMaskStipple && k < 6) prologue[kmx::kProRasterMode] |= 1u << (24 + k);
    }
    CurrentContextType[i] = kContextRequestDma;

    if (!(state & kmx::kStateSoftware)) {
      kmx::DmaTransferRequest request{};
      request.address = reinterpret_cast<uintptr_t>(stream);
      request.length = p.usedLength;
      request.lockId = dma->lockId;
      dma->overlapped[half] = OVERLAPPED{};
      dma->overlapped[half].hEvent = dma->events[half];
      if (!DeviceIoControl(ZqDmaDeviceHandle[i], kmx::IOCTL_ZQDMA_TRANSFER, &request, sizeof request, nullptr, 0,
                           &dma->bytesReturned[half], &dma->overlapped[half]) &&
          GetLastError() != ERROR_IO_PENDING)
        return ZqRefuse(Refusal::kDmaRefused);
      CurrentDmaEvent[i] = dma->events[half];
      screen->fifoFree = 0;
      // The client fills the other half next: its transfer, wherever it
      // went, must be over.
      ZqWaitEvent(dma->events[half ^ 1]);
    } else {
      const SHORT dx = SHORT(left - screen->screenRect.left), dy = SHORT(top - screen->screenRect.top);
      ZqWaitDMAOnScreens(ppdev);
      for (HANDLE ev : dma->events) ZqWaitEvent(ev);
      screen->fifoFree = 0;
      const auto* words = reinterpret_cast<const ULONG*>(stream);
      HandleSoftwareClipping(words, LONG(p.usedLength / 4), halfBytes / 4, ppdev, words, dx, dy, i);
    }
  }
  return 1;
}
