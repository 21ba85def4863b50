// The register windows and the two accessors that reach them. A window is an
// address range reserved with no access rights; the accessors find the screen
// whose window holds the address and hand it the access.
#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "board_impl.h"
#include "kmx/hwaccess.h"

namespace kmx::board {

namespace {

// Ties reserved address ranges to the objects that answer for them. A screen's window or a board's
// aperture is reserved with mmap and entered in a fixed slot table; the two exported accessors
// look an address up there, take the owning board's mutex and pass the access on as a byte offset.
// Changes to the tables are serialised by g_windowLock, but lookups read the atomics without it,
// so the order of the stores in the reserve and release functions matters. An address found in
// neither table ends the process.
constexpr int kMaxWindows = 16;

// A base of 0 marks a free slot; the screen pointer counts only while the base is set.
struct WindowSlot {
  std::atomic<uintptr_t> base{0};
  std::atomic<Screen*> screen{nullptr};
};
WindowSlot g_windows[kMaxWindows];
std::mutex g_windowLock;

// Takes no lock. The offset is written only when a slot matches, so callers start it at 0.
Screen* Find(uintptr_t a, uint32_t* offset) {
  for (auto& w : g_windows) {
    const uintptr_t base = w.base.load(std::memory_order_acquire);
    // The subtraction is unsigned: an address below the base wraps to a huge value, so one compare
    // checks both ends of the range.
    if (base != 0 && a - base < kRegisterWindowSize) {
      *offset = static_cast<uint32_t>(a - base);
      return w.screen.load(std::memory_order_acquire);
    }
  }
  return nullptr;
}

// The second engine's device-memory apertures (one a board).
struct ApertureSlot {
  std::atomic<uintptr_t> base{0};
  std::atomic<Board::Impl*> board{nullptr};
};
ApertureSlot g_apertures[4];

Board::Impl* FindAperture(uintptr_t a, uint32_t* offset) {
  for (auto& w : g_apertures) {
    const uintptr_t base = w.base.load(std::memory_order_acquire);
    if (base != 0 && a - base < kVexaApertureBytes) {
      *offset = static_cast<uint32_t>(a - base);
      return w.board.load(std::memory_order_acquire);
    }
  }
  return nullptr;
}

}  // namespace

// Gives null when the mapping fails or the four slots are taken; in the second case the range is
// unmapped again.
void* ReserveAperture(Board::Impl* board) {
  void* p = mmap(nullptr, kVexaApertureBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  std::lock_guard<std::mutex> lock(g_windowLock);
  for (auto& w : g_apertures) {
    if (w.base.load() == 0) {
      // The board goes in before the base. A lookup that sees the new base through its acquire
      // load therefore also sees the board stored ahead of it.
      w.board.store(board, std::memory_order_release);
      w.base.store(reinterpret_cast<uintptr_t>(p), std::memory_order_release);
      return p;
    }
  }
  munmap(p, kVexaApertureBytes);
  return nullptr;
}

void ReleaseAperture(void* aperture) {
  if (!aperture) return;
  {
    std::lock_guard<std::mutex> lock(g_windowLock);
    for (auto& w : g_apertures) {
      if (w.base.load() == reinterpret_cast<uintptr_t>(aperture)) {
        // The reverse of the reserving order: the base goes first, so later lookups stop matching
        // before the pointer is cleared.
        w.base.store(0, std::memory_order_release);
        w.board.store(nullptr, std::memory_order_release);
      }
    }
  }
  // Unmapped only after the slot is cleared; otherwise the system could hand the same range out
  // again while the slot still named it.
  munmap(aperture, kVexaApertureBytes);
}

// Same publishing order as ReserveAperture, with sixteen slots shared by the screens of all
// boards.
void* ReserveWindow(Screen* screen) {
  void* p = mmap(nullptr, kRegisterWindowSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  std::lock_guard<std::mutex> lock(g_windowLock);
  for (auto& w : g_windows) {
    if (w.base.load() == 0) {
      w.screen.store(screen, std::memory_order_release);
      w.base.store(reinterpret_cast<uintptr_t>(p), std::memory_order_release);
      return p;
    }
  }
  munmap(p, kRegisterWindowSize);
  return nullptr;
}

void ReleaseWindow(void* window) {
  if (!window) return;
  {
    std::lock_guard<std::mutex> lock(g_windowLock);
    for (auto& w : g_windows) {
      if (w.base.load() == reinterpret_cast<uintptr_t>(window)) {
        w.base.store(0, std::memory_order_release);
        w.screen.store(nullptr, std::memory_order_release);
      }
    }
  }
  munmap(window, kRegisterWindowSize);
}

// Under the board lock.
static uint32_t ReadRegister(Screen& s, uint32_t offset) {
  switch (offset) {
    case kRegStatus: return s.Status();
    case kRegFifo: return s.Load();
    // The index has 16 bits, but a load gives back its low byte alone.
    case kRegRamdacAddress: return s.ramdac.index & 0xFF;
    case kRegRamdacPalette:
    // A load here has a side effect: ReadData moves the component step or the index on, so
    // repeating it returns different data.
    case kRegRamdacIndexed: return s.ramdac.ReadData();
    case kRegRamdacCommand: return s.ramdac.command;
    case kRegDisplayControl: return s.displayControl;
    case kRegContrast: return s.contrast;
    default:
      s.board->AddFault(FaultKind::BadRegister, s.index, "load from offset " + kmx::engine::Hex(offset));
      return 0;
  }
}

static void WriteRegister(Screen& s, uint32_t offset, uint32_t value) {
  switch (offset) {
    case kRegFifo: s.Store(value); return;
    case kRegRamdacAddress: s.ramdac.WriteAddress(value); return;
    case kRegRamdacPalette:
    case kRegRamdacIndexed: s.ramdac.WriteData(value); return;
    case kRegRamdacCommand: s.ramdac.command = value & 0xFF; return;
    case kRegDisplayControl: s.displayControl = value & 0xFF; return;
    case kRegContrast: s.contrast = value & 0xFF; return;
    default:
      s.board->AddFault(FaultKind::BadRegister, s.index,
                        "store " + kmx::engine::Hex(value) + " to offset " + kmx::engine::Hex(offset));
  }
}

}  // namespace kmx::board

using kmx::board::Find;
using kmx::board::FindAperture;

extern "C" ULONG READ_REGISTER_ULONG(volatile ULONG* address) {
  uint32_t offset = 0;
  kmx::board::Screen* s = Find(reinterpret_cast<uintptr_t>(address), &offset);
  if (!s) {
    // Tried only after the screen windows, and with the aperture's own offset, which goes to the
    // board instead of the register switch.
    if (kmx::Board::Impl* b = FindAperture(reinterpret_cast<uintptr_t>(address), &offset)) {
      std::lock_guard<std::mutex> lock(b->mu);
      return b->DeviceLoad(offset);
    }
    std::fprintf(stderr, "board: load from %p, which is no register window\n", (void*)address);
    std::abort();
  }
  std::lock_guard<std::mutex> lock(s->board->mu);
  // Registers sit on four-byte offsets. Offset 0x102, for example, is recorded as a fault and
  // reads as 0 without reaching the switch.
  if (offset & 3) {
    s->board->AddFault(kmx::FaultKind::BadRegister, s->index, "unaligned load at " + kmx::engine::Hex(offset));
    return 0;
  }
  return kmx::board::ReadRegister(*s, offset);
}

extern "C" void WRITE_REGISTER_ULONG(volatile ULONG* address, ULONG value) {
  uint32_t offset = 0;
  kmx::board::Screen* s = Find(reinterpret_cast<uintptr_t>(address), &offset);
  if (!s) {
    if (kmx::Board::Impl* b = FindAperture(reinterpret_cast<uintptr_t>(address), &offset)) {
      std::lock_guard<std::mutex> lock(b->mu);
      b->DeviceStore(offset, value);
      return;
    }
    std::fprintf(stderr, "board: store to %p, which is no register window\n", (void*)address);
    std::abort();
  }
  std::lock_guard<std::mutex> lock(s->board->mu);
  if (offset & 3) {
    s->board->AddFault(kmx::FaultKind::BadRegister, s->index, "unaligned store at " + kmx::engine::Hex(offset));
    return;
  }
  kmx::board::WriteRegister(*s, offset, value);
}
