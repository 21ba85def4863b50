// Named page-file mappings. Each mapping is an anonymous memory file, each
// view its own shared mapping of it, so two views of one object see the same
// bytes at different addresses as on the platform.
#include <map>

#include <sys/mman.h>
#include <unistd.h>

#include "objects.h"

using namespace kmx::base;

namespace {

// Shared by its handles and its views; the memory file is closed when the last of them lets go.
struct MappingObject : Object {
  MappingObject() : Object(Kind::Mapping) {}
  ~MappingObject() override {
    if (fd >= 0) close(fd);
  }
  int fd = -1;
  uint64_t size = 0;  // whole pages
  bool writable = true;
};

// The size is the length given to mmap, which munmap needs again.
struct View {
  size_t size;
  std::shared_ptr<MappingObject> mapping;  // keeps the object alive while mapped
};

std::mutex g_viewLock;
// Keyed by start address and ordered, which VirtualQuery relies on to find the view around an
// address.
std::map<uintptr_t, View>& Views() {
  static auto* views = new std::map<uintptr_t, View>();
  return *views;
}

// With 4096-byte pages, 1 becomes 4096, 4096 stays and 4097 becomes 8192. The size limit in
// CreateFileMappingA keeps the sum from overflowing.
uint64_t RoundToPages(uint64_t n) { return (n + KMX_PAGE_SIZE - 1) / KMX_PAGE_SIZE * KMX_PAGE_SIZE; }

}  // namespace

extern "C" HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD sizeHigh,
                                     DWORD sizeLow, LPCSTR name) {
  if (hFile != INVALID_HANDLE_VALUE || (protect != PAGE_READWRITE && protect != PAGE_READONLY)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (name && *name) {
    // An existing mapping is shared as it stands, and the requested size and protection are
    // ignored. ERROR_ALREADY_EXISTS comes with a valid handle, so callers must test the handle for
    // failure and not the error.
    if (ObjectPtr found = FindNamed(name)) {
      if (found->kind != Kind::Mapping) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
      }
      HANDLE h = InsertHandle(found);
      SetLastError(h ? ERROR_ALREADY_EXISTS : ERROR_NOT_ENOUGH_MEMORY);
      return h;
    }
  }
  // The halves form one 64-bit size: sizeHigh 1 with sizeLow 0 is 4 GiB.
  uint64_t size = (uint64_t(sizeHigh) << 32) | sizeLow;
  if (size == 0 || size > (uint64_t(1) << 40)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto m = std::make_shared<MappingObject>();
  m->size = RoundToPages(size);
  m->writable = protect == PAGE_READWRITE;
  m->fd = memfd_create("kmx-mapping", MFD_CLOEXEC);
  // ftruncate extends the empty file with zero bytes, so a new mapping reads as zeros. On failure
  // the destructor of m closes the descriptor.
  if (m->fd < 0 || ftruncate(m->fd, static_cast<off_t>(m->size)) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  m->name = name ? name : "";
  // Needs m->name set already. If InsertHandle then fails, m dies on return and ~Object takes the
  // name out again.
  if (!m->name.empty()) AddNamed(m);
  HANDLE h = InsertHandle(m);
  SetLastError(h ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY);
  return h;
}

// The access argument is ignored here; MapViewOfFile checks for write access against the mapping
// itself.
extern "C" HANDLE OpenFileMappingA(DWORD, BOOL, LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  ObjectPtr found = FindNamed(name);
  if (!found) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  if (found->kind != Kind::Mapping) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return InsertHandle(found);
}

extern "C" LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
  auto m = LookupAs<MappingObject>(mapping, Kind::Mapping);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  uint64_t offset = (uint64_t(offsetHigh) << 32) | offsetLow;
  bool write = (access & FILE_MAP_WRITE) != 0;
  // mmap demands a page-aligned offset. When several conditions fail together, a refused write is
  // the one reported.
  if (offset % KMX_PAGE_SIZE != 0 || offset >= m->size || (write && !m->writable)) {
    SetLastError(write && !m->writable ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  uint64_t avail = m->size - offset;
  // Zero asks for everything from the offset on: one page into a three-page mapping gives two
  // pages.
  if (bytes == 0) bytes = static_cast<SIZE_T>(avail);
  if (bytes > avail) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // MAP_SHARED is what lets a write through one view show up in the others.
  void* p = mmap(nullptr, bytes, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, m->fd,
                 static_cast<off_t>(offset));
  if (p == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_viewLock);
  Views()[reinterpret_cast<uintptr_t>(p)] = View{bytes, m};
  SetLastError(ERROR_SUCCESS);
  return p;
}

// Takes only the exact address MapViewOfFile returned; one inside a view is not found.
extern "C" BOOL UnmapViewOfFile(LPCVOID view) {
  std::shared_ptr<MappingObject> keep;  // may destroy the mapping: outside the lock
  std::lock_guard<std::mutex> lock(g_viewLock);
  auto it = Views().find(reinterpret_cast<uintptr_t>(view));
  if (it == Views().end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // After munmap the kernel may give this address to another thread's MapViewOfFile. Holding the
  // lock until the erase makes that thread add its entry only after this one has gone.
  munmap(const_cast<void*>(view), it->second.size);
  keep = std::move(it->second.mapping);
  Views().erase(it);
  return TRUE;
}

extern "C" SIZE_T VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* info, SIZE_T length) {
  if (!info || length < sizeof(MEMORY_BASIC_INFORMATION)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  std::lock_guard<std::mutex> lock(g_viewLock);
  // This finds the first view starting above the address, so only the one before it can contain
  // it. With views at 0x10000 and 0x50000, address 0x50800 steps back to 0x50000.
  auto it = Views().upper_bound(a);
  if (it == Views().begin()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  --it;
  uintptr_t base = it->first;
  size_t size = it->second.size;
  if (a >= base + size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // From the page holding the address to the end of the view, as the platform reports it.
  uintptr_t page = a & ~uintptr_t(KMX_PAGE_SIZE - 1);
  info->BaseAddress = reinterpret_cast<PVOID>(page);
  info->AllocationBase = reinterpret_cast<PVOID>(base);
  info->AllocationProtect = it->second.mapping->writable ? PAGE_READWRITE : PAGE_READONLY;
  // With 4096-byte pages, a view at 0x10000 of 0x3000 bytes queried at 0x11234 gives page 0x11000
  // and a region of 0x2000.
  info->RegionSize = base + size - page;
  info->State = MEM_COMMIT;
  info->Protect = info->AllocationProtect;
  info->Type = MEM_MAPPED;
  return sizeof(MEMORY_BASIC_INFORMATION);
}
