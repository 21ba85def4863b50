// The video miniport and the DMA devices. Every control checks its input and
// output sizes before it reads or writes a byte of them.
#include <chrono>
#include <cstring>

#include "board_impl.h"

namespace kmx::board {

namespace {

// Answers the controls sent to the video miniport and to the DMA devices. Both IoControl methods
// clear the returned count, take the board mutex and let an injected failure end the call before
// the control code is looked at, so one control at a time sees or changes the board. A DMA client
// first locks a range, then transfers from inside it by the lock's id, and finally unlocks it. The
// lock table and the queue of held transfers belong to the board, so the DMA devices share them.
// Transferred words either reach the engine before the call returns or wait in that queue.
template <typename T>
DWORD Answer(const T& value, void* out, DWORD outSize, DWORD* returned) {
  if (!out || outSize < sizeof(T)) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(out, &value, sizeof(T));
  *returned = sizeof(T);
  return ERROR_SUCCESS;
}

// Copies a fixed-size request out of the caller's buffer. A longer buffer is accepted and its tail
// ignored; on false the value is untouched, so callers must return without reading it.
template <typename T>
bool Input(const void* in, DWORD inSize, T* value) {
  if (!in || inSize < sizeof(T)) return false;
  std::memcpy(value, in, sizeof(T));
  return true;
}

class Miniport : public Device {
 public:
  explicit Miniport(Board::Impl* b) : b_(b) {}

  DWORD IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                  IoRequest*) override {
    *returned = 0;
    std::lock_guard<std::mutex> lock(b_->mu);
    // ERROR_SUCCESS is zero, so only a real error code enters the branch, and the control then has
    // no effect.
    if (DWORD e = b_->Injected(kMiniportDevice, code)) return e;
    switch (code) {
      case IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES:
        return Answer(VideoNumModes{static_cast<uint32_t>(b_->modes.size()), sizeof(VideoModeInformation)}, out,
                      outSize, returned);
      case IOCTL_VIDEO_QUERY_AVAIL_MODES: {
        const size_t bytes = b_->modes.size() * sizeof(VideoModeInformation);
        // The size is checked before the table is built. The copy further down relies on
        // BuildModeTable returning one entry for each mode.
        if (!out || outSize < bytes) return ERROR_INSUFFICIENT_BUFFER;
        const std::vector<VideoModeInformation> table = BuildModeTable(b_->modes);
        std::memcpy(out, table.data(), bytes);
        *returned = static_cast<DWORD>(bytes);
        return ERROR_SUCCESS;
      }
      case IOCTL_VIDEO_SET_CURRENT_MODE: {
        VideoModeSelect m;
        if (!Input(in, inSize, &m)) return ERROR_INSUFFICIENT_BUFFER;
        // The mode number is an index into the board's mode list, the same number
        // IOCTL_KMX_QUERY_MODE_NUMBER answers. The range test must come first, since the attribute
        // test indexes the list.
        if (m.modeNumber >= b_->modes.size() || !(b_->modes[m.modeNumber].attributes & VIDEO_MODE_GRAPHICS))
          return ERROR_INVALID_PARAMETER;
        b_->SetModeLocked(b_->modes[m.modeNumber]);
        return ERROR_SUCCESS;
      }
      case IOCTL_VIDEO_RESET_DEVICE:
        b_->ResetLocked();
        return ERROR_SUCCESS;
      case IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES: {
        ScreenSelect sel;
        if (!Input(in, inSize, &sel)) return ERROR_INSUFFICIENT_BUFFER;
        if (sel.screenIndex >= b_->config.screens) return ERROR_INVALID_PARAMETER;
        VideoPublicAccessRange r{};
        r.inIoSpace = 0;
        r.mappedInIoSpace = 1;
        r.virtualAddress = reinterpret_cast<uintptr_t>(b_->screens[sel.screenIndex].window);
        return Answer(r, out, outSize, returned);
      }
      case IOCTL_VIDEO_SET_COLOR_REGISTERS: {
        if (!in || inSize < 4) return ERROR_INSUFFICIENT_BUFFER;
        uint16_t head[2];
        std::memcpy(head, in, 4);
        const uint32_t count = head[0], first = head[1];
        // Both values come from 16-bit fields and are added in 32 bits, so the sum cannot wrap.
        // With first 250, a count of 6 ends at entry 255 and passes, while 7 is refused. This also
        // bounds count to 256 for the size check that follows.
        if (first + count > 256) return ERROR_INVALID_PARAMETER;
        if (inSize < 4 + 4 * count) return ERROR_INSUFFICIENT_BUFFER;
        const auto* bytes = static_cast<const uint8_t*>(in) + 4;
        for (uint32_t i = 0; i < count; ++i) {
          // Each entry takes four bytes, of which the fourth is ignored. Bytes 0x11, 0x22, 0x33
          // become 0x00332211, the 0x00BBGGRR layout of the palette.
          const uint32_t rgb = bytes[4 * i] | (bytes[4 * i + 1] << 8) | (bytes[4 * i + 2] << 16);
          // Both screens get the same colours, and only in the first 256 entries, which is palette
          // 0 of the eight.
          for (Screen& s : b_->screens) s.palette[first + i] = rgb;
        }
        return ERROR_SUCCESS;
      }
      case IOCTL_KMX_QUERY_SCREEN_INFO: {
        ScreenSelect sel;
        if (!Input(in, inSize, &sel)) return ERROR_INSUFFICIENT_BUFFER;
        if (sel.screenIndex >= b_->config.screens) return ERROR_INVALID_PARAMETER;
        return Answer(b_->config.screenInfo[sel.screenIndex], out, outSize, returned);
      }
      case IOCTL_KMX_QUERY_SCREENS_CONFIG: {
        ScreensConfig c{};
        c.capabilities = b_->config.dualCapable ? 1 : 0;
        c.numScreens = static_cast<uint16_t>(b_->config.screens);
        c.arrangement = static_cast<uint16_t>(b_->config.arrangement);
        return Answer(c, out, outSize, returned);
      }
      case IOCTL_KMX_QUERY_MODE_NUMBER: {
        ModeRequest r;
        if (!Input(in, inSize, &r)) return ERROR_INSUFFICIENT_BUFFER;
        // The first mode that matches in all four values wins, so a duplicate later in the list is
        // not reported.
        for (size_t i = 0; i < b_->modes.size(); ++i) {
          const BoardMode& m = b_->modes[i];
          if (m.width == r.width && m.height == r.height && m.frequency == r.refreshRate &&
              m.bitsPerPixel == r.bitsPerPixel)
            return Answer(static_cast<uint32_t>(i), out, outSize, returned);
        }
        return ERROR_INVALID_PARAMETER;
      }
      case IOCTL_KMX_QUERY_VEXA_INFO:
        return Answer(b_->config.vexa, out, outSize, returned);
      case IOCTL_KMX_MAP_VEXA_MEMORY: {
        // A board without the second engine, or without its aperture, answers just as it would for
        // an unknown control.
        if (!b_->config.vexa.present || !b_->geometry.aperture) return ERROR_INVALID_FUNCTION;
        VexaMemoryInfo info{};
        info.apertureBytes = kVexaApertureBytes;
        info.deviceMemory = reinterpret_cast<uintptr_t>(b_->geometry.aperture);
        return Answer(info, out, outSize, returned);
      }
      default:
        return ERROR_INVALID_FUNCTION;
    }
  }

 private:
  // Not owned. It is used without a null check, so the board must outlive the device.
  Board::Impl* b_;
};

class Dma : public Device {
 public:
  // A negative screen stands for the second engine. The name chosen here is what injected failures
  // are matched against.
  Dma(Board::Impl* b, int screen) : b_(b), screen_(screen), name_(screen < 0 ? kVexaDmaDevice : kZqDmaDevice[screen]) {}

  DWORD IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                  IoRequest* request) override {
    *returned = 0;
    std::unique_lock<std::mutex> lock(b_->mu);
    if (DWORD e = b_->Injected(name_, code)) return e;
    const bool vexa = screen_ < 0;
    // Recorded after the injection check, so a control that was made to fail does not appear in
    // the list, while one refused later for bad input does.
    if (vexa) b_->vexaControls.push_back(code);
    const uint32_t lockCode = vexa ? IOCTL_VEXADMA_LOCK : IOCTL_ZQDMA_LOCK;
    const uint32_t unlockCode = vexa ? IOCTL_VEXADMA_UNLOCK : IOCTL_ZQDMA_UNLOCK;
    const uint32_t transferCode = vexa ? IOCTL_VEXADMA_TRANSFER : IOCTL_ZQDMA_TRANSFER;
    if (code == lockCode) {
      // Address and length; the record's tail is not read.
      if (!in || inSize < offsetof(DmaLockRequest, padding)) return ERROR_INSUFFICIENT_BUFFER;
      DmaLockRequest r{};
      // Copies just the part that was size-checked, because the caller's buffer may end where the
      // padding begins.
      std::memcpy(&r, in, offsetof(DmaLockRequest, padding));
      // Checked before an id is handed out; otherwise a failed call would leave a lock in the
      // table whose id the caller never learned.
      if (!out || outSize < sizeof(DmaLockResult)) return ERROR_INSUFFICIENT_BUFFER;
      if (r.length == 0 || !InsideView(r.address, r.length)) return ERROR_INVALID_PARAMETER;
      const uint32_t id = b_->nextLockId++;
      b_->locks[id] = {static_cast<uintptr_t>(r.address), r.length};
      return Answer(DmaLockResult{id}, out, outSize, returned);
    }
    if (code == unlockCode) {
      DmaUnlockRequest r;
      if (!Input(in, inSize, &r)) return ERROR_INSUFFICIENT_BUFFER;
      // erase returns the number of entries removed, so an unknown id, or a second unlock of the
      // same one, is an invalid parameter.
      return b_->locks.erase(r.lockId) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
    }
    if (code == transferCode) {
      if (!in || inSize < offsetof(DmaTransferRequest, reserved)) return ERROR_INSUFFICIENT_BUFFER;
      DmaTransferRequest r{};
      std::memcpy(&r, in, offsetof(DmaTransferRequest, reserved));
      auto it = b_->locks.find(r.lockId);
      if (it == b_->locks.end()) return ERROR_INVALID_PARAMETER;
      const uintptr_t start = it->second.address, end = start + it->second.length;
      // The length is compared with the room left instead of being added to the address, which
      // could wrap. For a lock at 0x1000 of 0x100 bytes, a transfer at 0x10F0 may take up to 0x10
      // bytes. An address equal to the end passes only with length zero.
      if (r.address < start || r.address > end || r.length > end - r.address) return ERROR_INVALID_PARAMETER;
      // The buffer is read in place as 32-bit words, so address and length must both be multiples
      // of four.
      if ((r.address & 3) || (r.length & 3)) return ERROR_INVALID_PARAMETER;
      // A view unmapped while still locked is not read.
      if (r.length && !InsideView(r.address, r.length)) return ERROR_INVALID_PARAMETER;
      const uint32_t* words = reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(r.address));
      const size_t count = r.length / 4;
      // The in-flight count is kept per screen. The second engine has no Screen, and its -1 must
      // not be used as an index.
      if (b_->holdDma) {
        // A held transfer keeps its words: the client may reuse the buffer.
        if (!vexa) ++b_->screens[screen_].dmaInFlight;
        b_->inFlight.push_back(DmaTransfer{screen_, std::vector<uint32_t>(words, words + count), request});
        return ERROR_IO_PENDING;
      }
      // Runs with the mutex still held and reads the caller's memory directly, so nothing refers
      // to the buffer once the call returns.
      b_->RunTransfer(screen_, words, count);
      return ERROR_SUCCESS;
    }
    if (vexa && code == IOCTL_VEXADMA_INITIALIZE) {
      VexaDmaInitRequest r;
      return Input(in, inSize, &r) ? ERROR_SUCCESS : ERROR_INSUFFICIENT_BUFFER;
    }
    if (vexa && code == IOCTL_VEXADMA_WAIT) {
      if (!in || inSize < sizeof(VexaDmaWaitRequest)) return ERROR_INSUFFICIENT_BUFFER;
      // Returns once no second-engine transfer is held; a hold never released
      // fails the wait rather than hanging the caller.
      const bool done = b_->dmaDone.wait_for(lock, std::chrono::seconds(10), [this] {
        for (const DmaTransfer& t : b_->inFlight)
          if (t.screen < 0) return false;
        return true;
      });
      return done ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
    }
    return ERROR_INVALID_FUNCTION;
  }

 private:
  // The range lies in one mapped view of a page-file mapping.
  static bool InsideView(uint64_t address, uint32_t length) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(address)), &info, sizeof info) == 0) return false;
    const uintptr_t regionEnd = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
    return address + length >= address && address + length <= regionEnd;
  }

  Board::Impl* b_;
  int screen_;
  std::string name_;
};

}  // namespace

std::unique_ptr<Device> MakeMiniport(Board::Impl* board) { return std::make_unique<Miniport>(board); }
std::unique_ptr<Device> MakeDma(Board::Impl* board, int screen) { return std::make_unique<Dma>(board, screen); }

}  // namespace kmx::board
