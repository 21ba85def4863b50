// Second engine: presence, start-up, context ids and the cache of rendering
// contexts in its device memory. Resident contexts are kept in slots, the
// least recently used at the head of the resident list; a context evicted
// from its slot is saved word for word into its client's save area and
// copied back at its next load. Runs inside critSec.
#include <map>
#include <vector>

#include "driver.h"
#include "kmx/geometry.h"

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
