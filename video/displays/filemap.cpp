// Cache of the client's shared page-file mappings: the most recently used
// seven stay open and mapped (and command buffers stay locked for DMA), within
// a bound on the bytes mapped. Every routine runs inside critSec.
#include <iterator>
#include <map>

#include "driver.h"

FileMappingEntry FileMappings[kFileMappingSlots];
ULONG FileMappingFree;
ULONG FileMappingSize;
ULONG FileMappingID = 1;

namespace {

ULONG gRequestSerial = 1;

// Who was handed each id still in use. One process stands for one client
// here; an id never handed out, or given back, opens nothing.
std::map<ULONG, DWORD> gIdOwner;
// How many of them each process holds, so that one cannot grow the table
// without bound.
std::map<DWORD, ULONG> gIdsHeld;

void Forget(std::map<ULONG, DWORD>::iterator it) {
  auto held = gIdsHeld.find(it->second);
  if (held != gIdsHeld.end() && --held->second == 0) gIdsHeld.erase(held);
  gIdOwner.erase(it);
}

// Ids of processes that have ended are dropped, so a client that went
// without giving them back holds nothing. A process that cannot be opened
// for another reason (access) keeps its ids.
void DropIdsOfEndedProcesses(DWORD caller) {
  for (auto held = gIdsHeld.begin(); held != gIdsHeld.end();) {
    const DWORD process = held->first;
    if (process == caller) {
      ++held;
      continue;
    }
    if (HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, process)) {
      CloseHandle(h);
      ++held;
      continue;
    }
    if (GetLastError() != ERROR_INVALID_PARAMETER) {
      ++held;
      continue;
    }
    for (auto it = gIdOwner.begin(); it != gIdOwner.end();)
      it = it->second == process ? gIdOwner.erase(it) : std::next(it);
    held = gIdsHeld.erase(held);
  }
}

bool IdUsable(ULONG id) {
  auto it = gIdOwner.find(id);
  return it != gIdOwner.end() && it->second == GetCurrentProcessId();
}

struct DmaDevice {
  HANDLE device;
  DWORD lock;
  DWORD unlock;
};

DmaDevice ScreenDma() { return {ZqDmaDeviceHandle[0], kmx::IOCTL_ZQDMA_LOCK, kmx::IOCTL_ZQDMA_UNLOCK}; }
DmaDevice VexaDma() { return {VexaDmaDeviceHandle, kmx::IOCTL_VEXADMA_LOCK, kmx::IOCTL_VEXADMA_UNLOCK}; }

void Unlink(ULONG slot) {
  FileMappingEntry& e = FileMappings[slot];
  FileMappings[e.prev].next = e.next;  // prev 0 is the head: its next is the newest
  FileMappings[e.next].prev = e.prev;  // next 0 is the head: its prev is the oldest
  e.next = e.prev = 0;
}

void LinkNewest(ULONG slot) {
  FileMappingEntry& head = FileMappings[0];
  FileMappingEntry& e = FileMappings[slot];
  e.prev = 0;
  e.next = head.next;
  FileMappings[head.next].prev = slot;  // an empty list makes the head its own neighbour
  head.next = slot;
}

ULONG Find(ULONG id) {
  for (ULONG slot = FileMappings[0].next; slot != 0; slot = FileMappings[slot].next)
    if (FileMappings[slot].id == id) return slot;
  return 0;
}

// The oldest entry this request has not used, or 0.
ULONG OldestEvictable() {
  for (ULONG slot = FileMappings[0].prev; slot != 0; slot = FileMappings[slot].prev)
    if (FileMappings[slot].useSerial != gRequestSerial) return slot;
  return 0;
}

void WaitAndCloseEvents(FileMappingEntry& e) {
  for (HANDLE& ev : e.dma.events) {
    if (ev == 0) continue;
    ZqWaitEvent(ev);
    CloseHandle(ev);
    ev = 0;
  }
}

void ReloadGdiContext(PDEV* ppdev) {
  ZqWaitDMAOnScreens(ppdev);
  for (ULONG i = 0; i < ppdev->numScreens && i < 2; ++i) {
    ScreenRecord* s = &ppdev->screens[i];
    if (CurrentContextType[i] == ppdev->gdiContextType || s->registerBase == nullptr) continue;
    ZqReloadGdiState(ppdev, i);
  }
}

void FreeSlot(PDEV* ppdev, ULONG slot, const DmaDevice& dma, bool reloadGdi) {
  if (slot == 0 || slot >= kFileMappingSlots || FileMappings[slot].id == 0) return;
  FileMappingEntry& e = FileMappings[slot];
  if (reloadGdi)
    ReloadGdiContext(ppdev);
  else
    ZqWaitDMAOnScreens(ppdev);
  if (e.kind == kMappingKindCommandBuffer) {
    WaitAndCloseEvents(e);
    if (e.dma.lockId != 0) {
      kmx::DmaUnlockRequest unlock{e.dma.lockId};
      ZqIoControl(dma.device, dma.unlock, &unlock, sizeof unlock, nullptr, 0);
    }
    e.dma.lockId = 0;
    e.kind = 0;
  }
  UnmapViewOfFile(e.view);
  CloseHandle(e.mapping);
  Unlink(slot);
  FileMappingSize -= e.size;
  e = FileMappingEntry{};
  e.next = FileMappingFree;
  FileMappingFree = slot;
}

BYTE* MapById(ULONG id, HANDLE* mapping, SIZE_T* viewSize) {
  char name[kmx::kFileMappingNameLength + 1];
  kmx::FormatFileMappingName(id, name);
  *mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
  if (*mapping == 0) return nullptr;
  auto* view = static_cast<BYTE*>(MapViewOfFile(*mapping, FILE_MAP_WRITE, 0, 0, 0));
  MEMORY_BASIC_INFORMATION info{};
  if (view == nullptr || VirtualQuery(view, &info, sizeof info) == 0) {
    if (view != nullptr) UnmapViewOfFile(view);
    CloseHandle(*mapping);
    *mapping = 0;
    return nullptr;
  }
  *viewSize = info.RegionSize;
  return view;
}

BYTE* Open(PDEV* ppdev, ULONG id, ULONG size, ULONG kind, DmaContext** out, const DmaDevice& dma,
           bool reloadGdi, bool anyOwner = false) {
  if (anyOwner ? gIdOwner.count(id) == 0 : !IdUsable(id)) return nullptr;
  if (ULONG slot = Find(id)) {
    FileMappingEntry& e = FileMappings[slot];
    if (e.kind == kind && e.size == size) {
      if (FileMappings[0].next != slot) {
        Unlink(slot);
        LinkNewest(slot);
      }
      e.useSerial = gRequestSerial;
      if (kind == kMappingKindCommandBuffer && out != nullptr) *out = &e.dma;
      return e.view;
    }
    // Used by this request already: reopening would pull its view away.
    if (e.useSerial == gRequestSerial) return nullptr;
    FreeSlot(ppdev, slot, dma, reloadGdi);
  }
  if (size > kFileMappingByteBound) return nullptr;
  // A kind-4 entry hands out its DMA context, so it needs somewhere to put it.
  if (kind == kMappingKindCommandBuffer && out == nullptr) return nullptr;

  // Check that room can be made before closing anything.
  {
    ULONG freeable = FileMappingSize;
    bool slotAvailable = FileMappingFree != 0;
    for (ULONG slot = FileMappings[0].prev; slot != 0; slot = FileMappings[slot].prev)
      if (FileMappings[slot].useSerial != gRequestSerial) {
        freeable -= FileMappings[slot].size;
        slotAvailable = true;
      }
    if (uint64_t(freeable) + size > kFileMappingByteBound || !slotAvailable) return nullptr;
  }
  while (uint64_t(FileMappingSize) + size > kFileMappingByteBound) FreeSlot(ppdev, OldestEvictable(), dma, reloadGdi);
  if (FileMappingFree == 0) FreeSlot(ppdev, OldestEvictable(), dma, reloadGdi);

  HANDLE mapping = 0;
  SIZE_T viewSize = 0;
  BYTE* view = MapById(id, &mapping, &viewSize);
  if (view == nullptr) return nullptr;
  // Handlers and DMA go up to `size` bytes: the view must really hold them.
  if (viewSize < size) {
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    return nullptr;
  }

  DmaContext dmaContext{};
  if (kind == kMappingKindCommandBuffer) {
    for (HANDLE& ev : dmaContext.events) ev = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    kmx::DmaLockRequest lock{reinterpret_cast<uintptr_t>(view), size, 0};
    ULONG lockId = 0;
    if (dmaContext.events[0] == 0 || dmaContext.events[1] == 0 ||
        !ZqIoControl(dma.device, dma.lock, &lock, sizeof lock, &lockId, sizeof lockId)) {
      for (HANDLE ev : dmaContext.events)
        if (ev != 0) CloseHandle(ev);
      UnmapViewOfFile(view);
      CloseHandle(mapping);
      return nullptr;
    }
    dmaContext.lockId = lockId;
  }

  ULONG slot = FileMappingFree;
  FileMappingEntry& e = FileMappings[slot];
  FileMappingFree = e.next;
  e = FileMappingEntry{};
  e.kind = kind;
  e.id = id;
  e.size = size;
  e.mapping = mapping;
  e.view = view;
  e.viewSize = viewSize;
  e.useSerial = gRequestSerial;
  if (kind == kMappingKindCommandBuffer) {
    e.dma = dmaContext;
    *out = &e.dma;
  }
  LinkNewest(slot);
  FileMappingSize += size;
  return view;
}

}  // namespace

void ZqInitFileMappings() {
  // Normally empty already; anything still open is closed, not leaked.
  for (ULONG slot = 1; slot < kFileMappingSlots; ++slot) {
    FileMappingEntry& e = FileMappings[slot];
    if (e.id == 0) continue;
    for (HANDLE ev : e.dma.events)
      if (ev != 0) CloseHandle(ev);
    UnmapViewOfFile(e.view);
    CloseHandle(e.mapping);
  }
  for (ULONG slot = 0; slot < kFileMappingSlots; ++slot) FileMappings[slot] = FileMappingEntry{};
  for (ULONG slot = 1; slot < kFileMappingSlots; ++slot)
    FileMappings[slot].next = slot + 1 < kFileMappingSlots ? slot + 1 : 0;
  FileMappingFree = 1;
  FileMappingSize = 0;
  FileMappingID = 1;
  gIdOwner.clear();
  gIdsHeld.clear();
}

ULONG ZqGetFileMappingID() {
  const DWORD process = GetCurrentProcessId();
  DropIdsOfEndedProcesses(process);
  ULONG& held = gIdsHeld[process];
  if (held >= kMappingIdsPerProcess) return 0;
  // 0 is never an id; after a wrap, ids still held are passed over.
  ULONG id;
  do {
    id = FileMappingID++;
  } while (id == 0 || gIdOwner.count(id) != 0);
  gIdOwner[id] = process;
  ++held;
  return id;
}

ULONG ZqMappingIdsHeld(DWORD process) {
  auto held = gIdsHeld.find(process);
  return held == gIdsHeld.end() ? 0 : held->second;
}

void ZqBeginMappingRequest() { ++gRequestSerial; }

BYTE* ZqOpenFileMapping(PDEV* ppdev, ULONG id, ULONG size, ULONG kind, DmaContext** out) {
  return Open(ppdev, id, size, kind, out, ScreenDma(), true);
}

BYTE* VexaOpenFileMapping(PDEV* ppdev, ULONG id, ULONG size, ULONG kind, DmaContext** out) {
  return Open(ppdev, id, size, kind, out, VexaDma(), false);
}

BYTE* VexaOpenSaveArea(PDEV* ppdev, ULONG id, ULONG size) {
  return Open(ppdev, id, size, kMappingKindVexaContext, nullptr, VexaDma(), false, true);
}

bool ZqMappingIdHeld(ULONG id) { return gIdOwner.count(id) != 0; }
bool ZqMappingIdOwned(ULONG id) { return IdUsable(id); }

void ZqFreeFileMapping(PDEV* ppdev, ULONG slot) { FreeSlot(ppdev, slot, ScreenDma(), true); }

void VexaFreeFileMapping(PDEV* ppdev, ULONG slot) { FreeSlot(ppdev, slot, VexaDma(), false); }

// The client gives the id up: it opens nothing from now on. A cached entry
// stays until it is evicted.
void ZqCloseFileMapping(PDEV*, ULONG id) {
  if (IdUsable(id)) Forget(gIdOwner.find(id));
}

void VexaCloseFileMapping(PDEV* ppdev, ULONG id) { ZqCloseFileMapping(ppdev, id); }

void ZqSyncFileMapping(ULONG id) {
  ULONG slot = Find(id);
  if (slot == 0 || FileMappings[slot].kind != kMappingKindCommandBuffer) return;
  for (HANDLE ev : FileMappings[slot].dma.events)
    if (ev != 0) ZqWaitEvent(ev);
}

BYTE* ZqOpenTextureFile(ULONG id, HANDLE* mapping, SIZE_T* viewSize) {
  *mapping = 0;
  SIZE_T size = 0;
  if (!IdUsable(id)) return nullptr;
  BYTE* view = MapById(id, mapping, &size);
  if (viewSize != nullptr) *viewSize = size;
  return view;
}
