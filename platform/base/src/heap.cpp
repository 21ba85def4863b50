// Local heap. Every block starts with a header so that LocalSize, LocalFree
// and LocalLock can tell fixed blocks from movable handles and refuse
// anything else.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "kmx/base_test.h"
#include "kmx/win32.h"

namespace {

constexpr uint32_t kFixedMagic = 0x4B4C4658;    // fixed block
constexpr uint32_t kMovableMagic = 0x4B4C4D56;  // movable handle
constexpr uint32_t kFreedMagic = 0x4B4C4444;

// The size is a full 16 bytes so that the caller's data, which starts right after the header,
// keeps the header's 16-byte alignment.
struct alignas(16) Header {
  uint32_t magic;
  uint32_t lockCount;  // movable handles only
  size_t size;         // bytes the caller asked for
};
static_assert(sizeof(Header) == 16);

// Contents of a movable handle's own block. The handle stays the same while LocalReAlloc swaps
// data for a new block.
struct Movable {
  void* data;  // fixed block holding the contents (null for size 0)
};

std::atomic<unsigned> g_failAt{0};    // allocation number that fails, 0 = off
std::atomic<bool> g_failOnward{false};
std::atomic<unsigned> g_counter{0};
// Counts raw blocks, so a movable allocation with contents adds two.
std::atomic<size_t> g_live{0};

// Called once per LocalAlloc, and per LocalReAlloc on a valid block, however many raw blocks that
// takes. With g_failAt at 3, calls 1 and 2 pass and call 3 fails; call 4 fails only if
// g_failOnward is set. Nothing is counted while g_failAt is 0.
bool ShouldFail() {
  unsigned at = g_failAt.load();
  if (at == 0) return false;
  unsigned n = ++g_counter;
  if (g_failOnward.load()) return n >= at;
  return n == at;
}

// Steps back over the header and checks its tag. The bytes in front of mem are read, so they must
// be readable even for a pointer that is going to be refused.
Header* HeaderOf(HLOCAL mem) {
  if (mem == nullptr) return nullptr;
  auto* h = reinterpret_cast<Header*>(static_cast<unsigned char*>(mem) - sizeof(Header));
  if (h->magic != kFixedMagic && h->magic != kMovableMagic) return nullptr;
  return h;
}

void* RawAlloc(uint32_t magic, size_t bytes, bool zero) {
  // The limit of a quarter of SIZE_MAX keeps the sum of header and bytes from overflowing.
  if (bytes > (SIZE_MAX >> 2)) return nullptr;
  auto* h = static_cast<Header*>(zero ? std::calloc(1, sizeof(Header) + bytes) : std::malloc(sizeof(Header) + bytes));
  if (!h) return nullptr;
  h->magic = magic;
  h->lockCount = 0;
  h->size = bytes;
  ++g_live;
  return h + 1;
}

// Does not check the tag; callers pass only pointers that RawAlloc returned or HeaderOf accepted.
void RawFree(void* mem) {
  auto* h = reinterpret_cast<Header*>(static_cast<unsigned char*>(mem) - sizeof(Header));
  h->magic = kFreedMagic;
  --g_live;
  std::free(h);
}

}  // namespace

extern "C" HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  if (ShouldFail()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  bool zero = (flags & LMEM_ZEROINIT) != 0;
  if (flags & LMEM_MOVEABLE) {
    // Zeroed whatever the flags say, so that data is null when no contents follow.
    void* handle = RawAlloc(kMovableMagic, sizeof(Movable), true);
    if (!handle) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    auto* m = static_cast<Movable*>(handle);
    if (bytes > 0) {
      m->data = RawAlloc(kFixedMagic, bytes, zero);
      if (!m->data) {
        RawFree(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
    }
    // RawAlloc recorded sizeof(Movable) here. LocalSize has to report what the caller asked for,
    // so a request for 100 bytes is stored as 100.
    HeaderOf(handle)->size = bytes;
    return handle;
  }
  void* p = RawAlloc(kFixedMagic, bytes, zero);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

// Null means success; a refused pointer is handed back. The lock count is not consulted, so a
// locked block is freed as well.
extern "C" HLOCAL LocalFree(HLOCAL mem) {
  if (mem == nullptr) return nullptr;
  Header* h = HeaderOf(mem);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return mem;
  }
  if (h->magic == kMovableMagic) {
    auto* m = static_cast<Movable*>(mem);
    // The contents go first, since the only pointer to them is in the handle's block.
    if (m->data) RawFree(m->data);
  }
  RawFree(mem);
  return nullptr;
}

extern "C" SIZE_T LocalSize(HLOCAL mem) {
  Header* h = HeaderOf(mem);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return h->size;
}

// A fixed block is its own address and is not counted; a movable one gives its current data and
// counts the lock.
extern "C" LPVOID LocalLock(HLOCAL mem) {
  Header* h = HeaderOf(mem);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (h->magic == kFixedMagic) return mem;
  auto* m = static_cast<Movable*>(mem);
  if (!m->data) return nullptr;  // zero-size block: nothing to lock
  ++h->lockCount;
  return m->data;
}

// TRUE means locks remain. After two LocalLock calls the first unlock returns TRUE, the second
// FALSE with ERROR_SUCCESS, and a third FALSE with ERROR_NOT_LOCKED.
extern "C" BOOL LocalUnlock(HLOCAL mem) {
  Header* h = HeaderOf(mem);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (h->magic == kFixedMagic || h->lockCount == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  --h->lockCount;
  SetLastError(ERROR_SUCCESS);
  return h->lockCount != 0;
}

// A failure leaves the old block and its contents as they were. A movable block keeps its handle
// but its data moves, so pointers from an earlier LocalLock are stale afterwards.
extern "C" HLOCAL LocalReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags) {
  Header* h = HeaderOf(mem);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (ShouldFail()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  bool zero = (flags & LMEM_ZEROINIT) != 0;
  size_t old = h->size;
  // Copies into a new block of the requested size, for shrinking movable blocks too. From 10 to 16
  // bytes it copies 10 and clears the other 6 only with LMEM_ZEROINIT; otherwise they are
  // uninitialised.
  auto grow = [&](void* oldData, size_t oldSize) -> void* {
    void* p = RawAlloc(kFixedMagic, bytes, false);
    if (!p) return nullptr;
    size_t keep = oldSize < bytes ? oldSize : bytes;
    if (keep) std::memcpy(p, oldData, keep);
    if (bytes > keep) std::memset(static_cast<unsigned char*>(p) + keep, 0, zero ? bytes - keep : 0);
    return p;
  };
  if (h->magic == kMovableMagic) {
    auto* m = static_cast<Movable*>(mem);
    // Size 0 drops the contents but keeps the handle, which can be given a size again later.
    void* p = bytes ? grow(m->data, old) : nullptr;
    if (bytes && !p) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    if (m->data) RawFree(m->data);
    m->data = p;
    h->size = bytes;
    return mem;
  }
  if (bytes <= old) {  // shrinking a fixed block never moves it
    // The smaller size is what later calls compare with: a fixed block cut from 100 to 40 needs
    // LMEM_MOVEABLE to go to 60.
    h->size = bytes;
    return mem;
  }
  if (!(flags & LMEM_MOVEABLE)) {  // a fixed block may grow only by moving
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* p = grow(mem, old);
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  RawFree(mem);
  return p;
}

namespace kmx::test {
// Numbers start at 1, and 0 turns failing off. g_failAt is stored last because it arms the check,
// after the counter has been reset.
void FailNthAllocation(unsigned n) {
  g_failOnward = false;
  g_counter = 0;
  g_failAt = n;
}
void FailAllocationsFrom(unsigned n) {
  g_failOnward = true;
  g_counter = 0;
  g_failAt = n;
}
size_t LiveLocalAllocations() { return g_live.load(); }
}  // namespace kmx::test
