// Second engine: presence, start-up, context ids and the cache of rendering
// contexts in its device memory. Resident contexts are kept in slots, the
// least recently used at the head of the resident list; a context evicted
// from its slot is saved word for word into its client's save area and
// copied back at its next load. Runs inside critSec.
#include <algorithm>
#include <map>
#include <vector>

#include "driver.h"
#include "kmx/geometry.h"
#include "mask.h"
#include "reqbuf.h"
#include "texture.h"

BYTE* VexaVirtualDeviceBase;
ULONG ulVexaMaxRC;
ULONG ulVexaContextWords;

namespace {

constexpr DWORD kFileAttributeReadOnly = 0x1;
constexpr ULONG kHashBuckets = 16;

struct VexaRCSlot {
  VexaRCSlot* hashNext;
  ULONG contextId;
  ULONG deviceAddress;  // in words, fixed per slot
  VexaRCSlot* lruPrev;
  VexaRCSlot* lruNext;  // also the free-list link
};

kmx::VexaInfo gInfo;
std::vector<VexaRCSlot> gSlots;
VexaRCSlot* VexaRCHashTable[kHashBuckets];
VexaRCSlot* pResidentVexaRCHead;
VexaRCSlot* pResidentVexaRCTail;
VexaRCSlot* pFreeVexaRCHead;
// Command buffer of the second engine: the header, the context id, then the
// two halves, each led by the window record, the prologue block header and
// the register prologue.
constexpr ULONG kContextIdOffset = sizeof(kmx::RequestBufferHeader);
constexpr ULONG kFirstHalf = kContextIdOffset + 4;
constexpr ULONG kPrologueAt = kmx::geometry::kWindowRecordBytes + 4;
constexpr ULONG kMinVexaBufferSize = kFirstHalf + 2 * kmx::geometry::kHalfLeadBytes;
ULONG VexaHalfBytes(ULONG size) { return ((size - (kFirstHalf - 3)) & ~6u) >> 1; }

// Every context id this driver handed out, with the process it went to.
std::map<ULONG, DWORD> gContextOwner;

bool OwnedContext(ULONG id) {
  auto it = gContextOwner.find(id);
  return it != gContextOwner.end() && it->second == GetCurrentProcessId();
}

void VexaInitResrcMgr() {
  gSlots.assign(ulVexaMaxRC, VexaRCSlot{});
  for (VexaRCSlot*& b : VexaRCHashTable) b = nullptr;
  pResidentVexaRCHead = pResidentVexaRCTail = nullptr;
  pFreeVexaRCHead = nullptr;
  for (ULONG i = ulVexaMaxRC; i-- > 0;) {
    gSlots[i].deviceAddress = gInfo.firstContextAddress + i * gInfo.contextSize;
    gSlots[i].lruNext = pFreeVexaRCHead;
    pFreeVexaRCHead = &gSlots[i];
  }
  gContextOwner.clear();
}

VexaRCSlot* FindRCInHashTable(ULONG id) {
  for (VexaRCSlot* s = VexaRCHashTable[id & (kHashBuckets - 1)]; s != nullptr; s = s->hashNext)
    if (s->contextId == id) return s;
  return nullptr;
}

void UnlinkResident(VexaRCSlot* s) {
  (s->lruPrev ? s->lruPrev->lruNext : pResidentVexaRCHead) = s->lruNext;
  (s->lruNext ? s->lruNext->lruPrev : pResidentVexaRCTail) = s->lruPrev;
  s->lruPrev = s->lruNext = nullptr;
}

void AppendResident(VexaRCSlot* s) {
  s->lruNext = nullptr;
  s->lruPrev = pResidentVexaRCTail;
  (pResidentVexaRCTail ? pResidentVexaRCTail->lruNext : pResidentVexaRCHead) = s;
  pResidentVexaRCTail = s;
}

void UnlinkHash(VexaRCSlot* s) {
  for (VexaRCSlot** p = &VexaRCHashTable[s->contextId & (kHashBuckets - 1)]; *p != nullptr; p = &(*p)->hashNext)
    if (*p == s) {
      *p = s->hashNext;
      break;
    }
  s->hashNext = nullptr;
}

// Device words go through the aperture's windows, never plain loads.
volatile ULONG* ReadWindow(ULONG word) {
  return reinterpret_cast<volatile ULONG*>(VexaVirtualDeviceBase + kmx::kVexaReadWindow + 4 * uintptr_t(word));
}
volatile ULONG* WriteWindow(ULONG word) {
  return reinterpret_cast<volatile ULONG*>(VexaVirtualDeviceBase + kmx::kVexaWriteWindow + 4 * uintptr_t(word));
}

// Until the transfer in flight has read its context, its slot's words stay.
void WaitForTransfer() {
  if (CurrentVexaDmaEvent) ZqWaitEvent(CurrentVexaDmaEvent);
}

}  // namespace

// A context memory of no slot, or one the aperture cannot hold, leaves the
// engine absent: clients draw on the host path.
BOOL VexaStartEngine(PDEV*, const kmx::VexaInfo& info) {
  VexaPresentFlag = 0;
  const uint64_t end = uint64_t(info.firstContextAddress) + info.contextMemorySize;
  if (info.contextSize == 0 || info.contextMemorySize < info.contextSize ||
      end * 4 > kmx::kVexaWriteWindow - kmx::kVexaReadWindow)
    return TRUE;
  gInfo = info;
  VexaPresentFlag = 1;
  ulVexaContextWords = info.contextSize;
  ulVexaMaxRC = info.contextMemorySize / info.contextSize;
  VexaInitResrcMgr();
  if (VexaDmaDeviceHandle == 0 || VexaDmaDeviceHandle == INVALID_HANDLE_VALUE)
    VexaDmaDeviceHandle = CreateFileA(kmx::kVexaDmaDeviceName, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED | kFileAttributeReadOnly, 0);
  kmx::VexaDmaInitRequest init{0, 0};
  DWORD returned = 0;
  if (DeviceIoControl(VexaDmaDeviceHandle, kmx::IOCTL_VEXADMA_INITIALIZE, &init, sizeof init, nullptr, 0,
                      &returned, nullptr) ||
      GetLastError() == ERROR_IO_PENDING)
    return TRUE;
  VexaPresentFlag = 0;
  return FALSE;
}

void VexaMapDeviceMemory(const kmx::VexaMemoryInfo& memory) {
  const uint64_t end = (uint64_t(gInfo.firstContextAddress) + gInfo.contextMemorySize) * 4;
  if (memory.deviceMemory == 0 || memory.apertureBytes < kmx::kVexaWriteWindow ||
      end > memory.apertureBytes - kmx::kVexaWriteWindow) {
    VexaPresentFlag = 0;
    VexaVirtualDeviceBase = nullptr;
    return;
  }
  VexaVirtualDeviceBase = reinterpret_cast<BYTE*>(static_cast<uintptr_t>(memory.deviceMemory));
}

// Context ids come from the mapping-id counter, so ids stay unique across
// mappings and contexts.
ULONG VexaCreateRC(PDEV*, kmx::EngineContextAnswer* out) {
  out->contextId = ZqGetFileMappingID();
  out->contextBytes = ulVexaContextWords * 4;
  if (out->contextId == 0) return 0;
  gContextOwner[out->contextId] = GetCurrentProcessId();
  return 1;
}

// Only the creator deletes a context; its save area stays in the mapping cache.
ULONG VexaDeleteRC(PDEV*, ULONG id) {
  if (!OwnedContext(id)) return ZqRefuse(Refusal::kUnknownContext);
  gContextOwner.erase(id);
  ZqCloseFileMapping(nullptr, id);  // the id goes back, as a released mapping id does
  if (VexaRCSlot* s = FindRCInHashTable(id)) {
    WaitForTransfer();
    UnlinkResident(s);
    UnlinkHash(s);
    s->contextId = 0;
    s->lruNext = pFreeVexaRCHead;
    pFreeVexaRCHead = s;
  }
  return 1;
}

ULONG VexaLoadRC(PDEV* ppdev, ULONG id) {
  if (!OwnedContext(id)) return ZqRefuse(Refusal::kUnknownContext);
  if (!VexaPresentFlag || VexaVirtualDeviceBase == nullptr) return ZqRefuse(Refusal::kContextNotLoaded);
  if (VexaRCSlot* s = FindRCInHashTable(id)) {
    if (s != pResidentVexaRCTail) {
      UnlinkResident(s);
      AppendResident(s);
    }
    return s->deviceAddress;
  }
  const ULONG bytes = ulVexaContextWords * 4;
  BYTE* area = VexaOpenSaveArea(ppdev, id, bytes);
  if (area == nullptr) return 0;
  VexaRCSlot* s = pFreeVexaRCHead;
  if (s != nullptr) {
    pFreeVexaRCHead = s->lruNext;
  } else {
    s = pResidentVexaRCHead;
    if (s == nullptr) return 0;
    // The victim's words go to its save area; one that cannot be opened keeps
    // its slot (this load fails) unless nobody holds its id any more.
    BYTE* victim = VexaOpenSaveArea(ppdev, s->contextId, bytes);
    if (victim == nullptr && ZqMappingIdHeld(s->contextId)) return 0;
    // The victim's open may have closed this one's view.
    area = VexaOpenSaveArea(ppdev, id, bytes);
    if (area == nullptr) return 0;
    victim = VexaOpenSaveArea(ppdev, s->contextId, bytes);
    WaitForTransfer();
    if (victim != nullptr) {
      auto* words = reinterpret_cast<ULONG*>(victim);
      for (ULONG i = 0; i < ulVexaContextWords; ++i) words[i] = READ_REGISTER_ULONG(ReadWindow(s->deviceAddress + i));
    }
    UnlinkResident(s);
    UnlinkHash(s);
  }
  s->contextId = id;
  AppendResident(s);
  s->hashNext = VexaRCHashTable[id & (kHashBuckets - 1)];
  VexaRCHashTable[id & (kHashBuckets - 1)] = s;
  WaitForTransfer();
  const auto* words = reinterpret_cast<const ULONG*>(area);
  for (ULONG i = 0; i < ulVexaContextWords; ++i) WRITE_REGISTER_ULONG(WriteWindow(s->deviceAddress + i), words[i]);
  return s->deviceAddress;
}

ULONG VexaResidentId(ULONG deviceAddress) {
  for (const VexaRCSlot& s : gSlots)
    if (s.deviceAddress == deviceAddress && FindRCInHashTable(s.contextId) == &s) return s.contextId;
  return 0;
}

// One half of a client's geometry buffer to the second engine: the driver's
// header steps as for the host path, the context made resident, then one
// transfer per screen the window lies on, each with that screen's window
// record and origin.
ULONG VexaProcessRequestBuffer(PDEV* ppdev, WNDOBJ* pwo, const BYTE* payload, ULONG payloadSize) {
  using kmx::RequestBufferHeader;
  namespace g = kmx::geometry;
  kmx::FlushBufferPayload p;
  GLWindowRecord* record = ZqGLCommand(ppdev, pwo, payload, payloadSize, &p);
  if (record == nullptr) return 0;
  if (!ppdev->enabled) return ZqRefuse(Refusal::kSwitchedAway);
  if (!VexaPresentFlag || VexaVirtualDeviceBase == nullptr) return ZqRefuse(Refusal::kContextNotLoaded);
  // Everything the client names is checked before the toggle.
  if (p.mappingSize < kMinVexaBufferSize) return ZqRefuse(Refusal::kMappingTooSmall);
  const ULONG halfBytes = VexaHalfBytes(p.mappingSize);
  if (p.usedLength % 4 != 0) return ZqRefuse(Refusal::kLengthNotWords);
  if (p.usedLength > halfBytes || p.usedLength < g::kHalfLeadBytes) return ZqRefuse(Refusal::kLengthPastHalf);
  DmaContext* dma = nullptr;
  BYTE* view = VexaOpenFileMapping(ppdev, p.mappingId, p.mappingSize, kMappingKindCommandBuffer, &dma);
  if (view == nullptr || dma == nullptr) return ZqRefuse(Refusal::kMappingNotOpened);
  if (ZqMappedViewSize(view) != p.mappingSize) return ZqRefuse(Refusal::kMappingSizeMismatch);
  auto* h = reinterpret_cast<RequestBufferHeader*>(view);
  ULONG contextId;
  std::memcpy(&contextId, view + kContextIdOffset, 4);
  if (!OwnedContext(contextId)) return ZqRefuse(Refusal::kUnknownContext);

  ULONG half;
  if (h->bufferState & kmx::kStateHalf2Next) {
    h->bufferState &= ~kmx::kStateHalf2Next;
    half = 1;
  } else {
    h->bufferState |= kmx::kStateHalf2Next;
    half = 0;
  }
  const ULONG halfOffset = kFirstHalf + half * halfBytes;
  BYTE* stream = view + halfOffset;
  auto* window = reinterpret_cast<g::WindowRecord*>(stream);
  auto* prologue = reinterpret_cast<ULONG*>(stream + kPrologueAt);

  const LONG left = pwo->rclClient.left, top = pwo->rclClient.top;
  const ULONG changes = ZqTakeHeaderChanges(ppdev, pwo, h, record, prologue, false);
  const ULONG uniq = pwo->coClient.iUniq;
  if ((changes & kmx::kChangeDirtyBox) || h->clipRegionUniq != uniq || uniq == 0) {
    if (h->clipRegionUniq != uniq && (h->clientFlags & kmx::kClientPolygonStipple))
      h->bufferState |= kmx::kStateMaskStipple;
    h->bufferState |= kmx::kStateMaskWindow;
    h->clipRegionUniq = uniq;
    if (ZqBoxFullyVisible(pwo, h->desktopBox)) h->bufferState &= ~kmx::kStateMaskWindow;
  }
  h->changeFlags = 0;

  // Patch sites and texture references, each chain checked whole first.
  const ULONG halfFirst = halfOffset / 4, halfEnd = halfFirst + halfBytes / 4;
  auto wordAt = [view](ULONG i) -> ULONG& { return reinterpret_cast<ULONG*>(view)[i]; };
  const ULONG patchHead = ULONG(h->patchChain);
  if (patchHead != 0xFFFFFFFFu) {
    auto next = [&](ULONG i, bool* last) {
      ULONG n = wordAt(i) & kmx::kPatchLinkEnd;
      *last = n == kmx::kPatchLinkEnd;
      return n;
    };
    if (!ChainInHalf(patchHead & kmx::kPatchLinkEnd, halfFirst, halfEnd, 2, next))
      return ZqRefuse(Refusal::kPatchChain);
    auto patch = [&](ULONG i, bool* last) {
      ULONG n = next(i, last);
      wordAt(i) = eng::LoadProtRegister(eng::Prot::BufferSelect);
      wordAt(i + 1) = ZqTranslateBufferSelect(wordAt(i + 1), record->frontBuffer);
      return n;
    };
    ChainInHalf(patchHead & kmx::kPatchLinkEnd, halfFirst, halfEnd, 2, patch);
  }
  const ULONG textureHead = ULONG(h->textureChain);
  if (textureHead != 0xFFFFFFFFu) {
    auto next = [&](ULONG i, bool* last) {
      ULONG n = wordAt(i + offsetof(kmx::TextureReference, link) / 4);
      *last = n == 0xFFFFFFFFu;
      return n;
    };
    if (!ChainInHalf(textureHead, halfFirst, halfEnd, sizeof(kmx::TextureReference) / 4, next))
      return ZqRefuse(Refusal::kTextureChain);
    if (!ZqLoadTextures(ppdev, view, p.mappingSize, h)) return 0;
  }

  const ULONG address = VexaLoadRC(ppdev, contextId);
  if (address == 0) return ZqRefuse(Refusal::kContextNotLoaded);
  window->deviceAddress = address;

  // A window shown nowhere still sends its half, with an empty window, so
  // that its state loads reach the engine.
  const ULONG state = h->bufferState;
  const bool invisible =
      pwo->coClient.iDComplexity == DC_RECT && pwo->coClient.rclBounds.left >= pwo->coClient.rclBounds.right;
  std::vector<ULONG> screens;
  if (!invisible)
    for (ULONG i = 0; i < ZqScreenCount(ppdev); ++i)
      if (state & (kmx::kStateOnScreen0 << i)) screens.push_back(i);
  const bool empty = screens.empty();
  if (empty) screens.push_back(0);
  // A later screen starts from the context as this half found it.
  std::vector<ULONG> saved;
  if (screens.size() > 1) {
    WaitForTransfer();
    saved.resize(ulVexaContextWords);
    for (ULONG i = 0; i < ulVexaContextWords; ++i) saved[i] = READ_REGISTER_ULONG(ReadWindow(address + i));
  }

  for (size_t n = 0; n < screens.size(); ++n) {
    const ULONG i = screens[n];
    ScreenRecord* screen = &ppdev->screens[i];
    if (n > 0) {
      // The previous transfer read this half and ran on the context.
      ZqWaitEvent(dma->events[half]);
      for (ULONG w = 0; w < ulVexaContextWords; ++w) WRITE_REGISTER_ULONG(WriteWindow(address + w), saved[w]);
    }
    const LONG b = (ppdev->flags & PDEV_Y_OFFSET) ? 1 : 0;
    const LONG x = left - screen->screenRect.left, y = top - screen->screenRect.top + b;
    prologue[kmx::kProWindowOrigin] = eng::OriginWord(x, y);
    window->header = g::WindowHeader(i);
    window->x = x;
    window->y = y;
    window->width = empty ? 0 : ULONG(pwo->rclClient.right - pwo->rclClient.left);
    window->height = empty ? 0 : ULONG(pwo->rclClient.bottom - pwo->rclClient.top);

    const ULONG m = state & (kMaskClip | kMaskScissor | kMaskStipple);
    prologue[kmx::kProRasterMode] &= ~eng::kRasterWindowPlanes;
    const RECTL& sr = screen->screenRect;
    const RECTL box = {std::max(h->screenBox[i].left, sr.left), std::max(h->screenBox[i].top, sr.top),
                       std::min(h->screenBox[i].right, sr.right), std::min(h->screenBox[i].bottom, sr.bottom)};
    if (!empty && m != 0 && box.left < box.right && box.top < box.bottom) {
      const RECTL scissor = {h->scissorRect.left, h->scissorRect.top, h->scissorRect.right, h->scissorRect.bottom};
      const POINTL origin{h->stippleOrigin[0], h->stippleOrigin[1]};
      ULONG stipple[32];
      std::memcpy(stipple, h->stippleWords, sizeof stipple);
      ULONG k = ZqSetMaskingPlane(ppdev, i, &box, m, pwo, h->scissorMaskId, &scissor, record->maskResourceId,
                                  stipple, &origin);
      // Bit 17: the window planes take part in the engine's own drawing.
      if (m != kMaskStipple && k < 6) prologue[kmx::kProRasterMode] |= (1u << (24 + k)) | 0x20000u;
    }
    CurrentContextType[i] = kContextRequestDma;

    kmx::DmaTransferRequest request{};
    request.address = reinterpret_cast<uintptr_t>(stream);
    request.length = p.usedLength;
    request.lockId = dma->lockId;
    dma->overlapped[half] = OVERLAPPED{};
    dma->overlapped[half].hEvent = dma->events[half];
    if (!DeviceIoControl(VexaDmaDeviceHandle, kmx::IOCTL_VEXADMA_TRANSFER, &request, sizeof request, nullptr, 0,
                         &dma->bytesReturned[half], &dma->overlapped[half]) &&
        GetLastError() != ERROR_IO_PENDING)
      return ZqRefuse(Refusal::kDmaRefused);
    const HANDLE previous = CurrentVexaDmaEvent;
    CurrentVexaDmaEvent = dma->events[half];
    screen->fifoFree = 0;
    // At most one half in flight while the client fills the other.
    if (previous) ZqWaitEvent(dma->events[half ^ 1]);
  }
  return 1;
}
