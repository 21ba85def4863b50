// The miniport and DMA devices as the display driver reaches them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kmx/board.h"
#include "kmx/dma.h"
#include "kmx/engine.h"
#include "kmx/hwaccess.h"
#include "kmx/miniport.h"

namespace kmx {
namespace {

using namespace kmx::engine;

// Sends device controls to a live board as a driver would, then checks both the answers and the
// effect on the board. TwoScreens configures two stacked screens and a second engine, and both
// fixtures build their board from it before opening any device, since the names resolve only while
// a board exists. MiniportTest issues its calls through one handle. DmaTest places a short command
// stream in mapped memory, which must be locked for an id before a transfer on either screen's
// device can use it.
BoardConfig TwoScreens() {
  BoardConfig c;
  c.screens = 2;
  c.arrangement = kArrangementStacked;
  c.bootWidth = 32;
  c.bootHeight = 16;
  c.vexa.present = 1;
  c.vexa.contextMemorySize = 0x1000;
  c.screenInfo[1].maskPlaneCount = 6;
  return c;
}

// The overlapped form is for the DMA devices, where a transfer can stay pending. An unknown name
// gives INVALID_HANDLE_VALUE, which the last test relies on.
HANDLE Open(const char* name, bool overlapped = false) {
  return CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     overlapped ? FILE_FLAG_OVERLAPPED : FILE_ATTRIBUTE_NORMAL, 0);
}

class MiniportTest : public ::testing::Test {
 protected:
  MiniportTest() : board_(TwoScreens()), h_(Open("\\\\.\\KmxMiniport0")) {}
  ~MiniportTest() override { CloseHandle(h_); }
  BOOL Io(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    // DeviceIoControl takes its input as a non-const pointer, hence the cast. The null OVERLAPPED
    // makes the call synchronous.
    return DeviceIoControl(h_, code, const_cast<void*>(in), inSize, out, outSize, returned, nullptr);
  }
  // Must stay declared before the handle: members are built in this order, and the handle's
  // initialiser needs the board's device. The destructor body closes the handle before the board
  // goes.
  Board board_;
  HANDLE h_;
};

// Runs each control three ways: with exact sizes, with the output one byte short and with the
// input one byte short, where it has an output or input at all.
TEST_F(MiniportTest, EveryControlAnswersWithItsSize) {
  ASSERT_NE(h_, INVALID_HANDLE_VALUE);
  const uint32_t modes = static_cast<uint32_t>(board_.ModeTable().size());
  uint32_t screen1 = 1, mode0 = 0;
  ModeRequest request{640, 480, 60, 32};
  VideoColorRegisters colors{};
  colors.numEntries = 256;
  struct Case {
    const char* name;
    DWORD code;
    const void* in;
    DWORD inSize;
    DWORD outSize;  // exact answer size; one byte less must fail
  };
  const Case cases[] = {
      {"number of modes", IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, 8},
      {"modes", IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, 76 * modes},
      {"set mode", IOCTL_VIDEO_SET_CURRENT_MODE, &mode0, 4, 0},
      {"reset", IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, 0},
      {"access ranges", IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, &screen1, 4, sizeof(VideoPublicAccessRange)},
      {"colour registers", IOCTL_VIDEO_SET_COLOR_REGISTERS, &colors, 4 + 4 * 256, 0},
      {"screen info", IOCTL_KMX_QUERY_SCREEN_INFO, &screen1, 4, 80},
      {"screens config", IOCTL_KMX_QUERY_SCREENS_CONFIG, nullptr, 0, 8},
      {"mode number", IOCTL_KMX_QUERY_MODE_NUMBER, &request, 16, 4},
      {"second engine", IOCTL_KMX_QUERY_VEXA_INFO, nullptr, 0, 24},
      {"second engine memory", IOCTL_KMX_MAP_VEXA_MEMORY, nullptr, 0, sizeof(VexaMemoryInfo)},
  };
  // Sized for the mode list, 76 bytes a mode, with some room to spare; the cases share it because
  // only sizes are compared.
  std::vector<uint8_t> out(76 * modes + 16);
  for (const Case& c : cases) {
    // Starts at 99 so that a control without output must really write 0 into it.
    DWORD returned = 99;
    EXPECT_TRUE(Io(c.code, c.in, c.inSize, out.data(), c.outSize, &returned)) << c.name;
    EXPECT_EQ(returned, c.outSize) << c.name;
    if (c.outSize) {
      EXPECT_FALSE(Io(c.code, c.in, c.inSize, out.data(), c.outSize - 1, &returned)) << c.name;
      EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << c.name;
    }
    if (c.inSize) {
      EXPECT_FALSE(Io(c.code, c.in, c.inSize - 1, out.data(), c.outSize, &returned)) << c.name;
    }
  }
  // A code the device does not know fails with its own error, distinct from the one for a short
  // buffer.
  EXPECT_FALSE(Io(0x2304C0, nullptr, 0, out.data(), 16, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
}

TEST_F(MiniportTest, RecordsCarryTheConfiguredFields) {
  ScreenInfo info{};
  ScreensConfig sc{};
  VideoPublicAccessRange range{};
  uint32_t screen = 1, mode = 0;
  DWORD n = 0;
  ASSERT_TRUE(Io(IOCTL_KMX_QUERY_SCREEN_INFO, &screen, 4, &info, sizeof info, &n));
  // TwoScreens sets neither the board id nor the FIFO size, so these two are the configuration's
  // defaults.
  EXPECT_EQ(info.boardId, 201);
  EXPECT_EQ(info.inputFifoSize, 512);
  // Set for screen 1 alone, so it also proves that the input word picked the right screen.
  EXPECT_EQ(info.maskPlaneCount, 6);
  ASSERT_TRUE(Io(IOCTL_KMX_QUERY_SCREENS_CONFIG, nullptr, 0, &sc, sizeof sc, &n));
  EXPECT_EQ(sc.capabilities & 1, 1);
  EXPECT_EQ(sc.numScreens, 2);
  EXPECT_EQ(sc.arrangement, kArrangementStacked);
  ASSERT_TRUE(Io(IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, &screen, 4, &range, sizeof range, &n));
  EXPECT_EQ(range.virtualAddress, reinterpret_cast<uintptr_t>(board_.RegisterWindow(1)));
  // The window answers the accessors: a fill on screen 1 through its FIFO port.
  volatile ULONG* fifo = reinterpret_cast<volatile ULONG*>(range.virtualAddress + kFifoPortOffset);
  for (uint32_t w : {LoadProtRegister(Prot::BufferSelect), 0x12u, LoadRegister(Reg::Color), 0xABu, kRecFill, Pack(0, 0), Pack(1, 1)})
    WRITE_REGISTER_ULONG(fifo, w);
  EXPECT_EQ(board_.Color(1, Buffer::A, 0, 0), 0xABu);
  // With two screens the valid numbers are 0 and 1, so 2 is refused.
  screen = 2;
  EXPECT_FALSE(Io(IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES, &screen, 4, &range, sizeof range, &n));

  // Mode numbers are mode indexes; modes that cannot be shown are still listed.
  const std::vector<VideoModeInformation> table = board_.ModeTable();
  ModeRequest request{1024, 768, 60, 16};
  ASSERT_TRUE(Io(IOCTL_KMX_QUERY_MODE_NUMBER, &request, 16, &mode, 4, &n));
  EXPECT_EQ(table[mode].bitsPerPlane, 16u);
  // No listed mode has this rate, and the query fails instead of choosing the nearest one.
  request.refreshRate = 61;
  EXPECT_FALSE(Io(IOCTL_KMX_QUERY_MODE_NUMBER, &request, 16, &mode, 4, &n));
  bool text = false;
  for (const auto& m : table) text |= !(m.attributeFlags & VIDEO_MODE_GRAPHICS);
  EXPECT_TRUE(text);
}

// Takes the board through a mode change and back. Colour register and palette entry are altered on
// the way, so the checks after the reset can tell boot values from leftovers.
TEST_F(MiniportTest, SettingAModeSizesTheFrameBufferAndResetBoots) {
  ModeRequest request{800, 600, 72, 8};
  uint32_t mode = 0;
  DWORD n = 0;
  ASSERT_TRUE(Io(IOCTL_KMX_QUERY_MODE_NUMBER, &request, 16, &mode, 4, &n));
  board_.Execute(0, {LoadRegister(Reg::Color), 5});
  ASSERT_TRUE(Io(IOCTL_VIDEO_SET_CURRENT_MODE, &mode, 4, nullptr, 0, &n));
  EXPECT_EQ(board_.width(), 800u);
  EXPECT_EQ(board_.height(), 600u);
  EXPECT_EQ(board_.bitsPerPixel(), 8u);
  VideoColorRegisters colors{};
  colors.numEntries = 1;
  colors.firstEntry = 9;
  colors.entries[0] = 0x00112233;  // red 0x33, green 0x22, blue 0x11
  ASSERT_TRUE(Io(IOCTL_VIDEO_SET_COLOR_REGISTERS, &colors, sizeof colors, nullptr, 0, &n));
  // Read on screen 1, although the request named no screen: the entry is loaded there too.
  EXPECT_EQ(board_.PaletteEntry(1, 0, 9), 0x112233u);
  // Entries 255 and 256 are asked for, one past the end of the 256-entry table, so the request is
  // refused.
  colors.firstEntry = 255;
  colors.numEntries = 2;
  EXPECT_FALSE(Io(IOCTL_VIDEO_SET_COLOR_REGISTERS, &colors, sizeof colors, nullptr, 0, &n));

  // The last mode of the table is listed but cannot be set.
  uint32_t text = static_cast<uint32_t>(board_.ModeTable().size() - 1);
  EXPECT_FALSE(Io(IOCTL_VIDEO_SET_CURRENT_MODE, &text, 4, nullptr, 0, &n));
  ASSERT_TRUE(Io(IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, nullptr, 0, &n));
  EXPECT_EQ(board_.width(), 32u);
  EXPECT_EQ(board_.bitsPerPixel(), 8u);
  EXPECT_EQ(board_.PlainRegister(0, 0), 0u);
  // Booting restores the grey ramp, where entry 9 is 0x090909, in place of the colour loaded
  // above.
  EXPECT_EQ(board_.PaletteEntry(1, 0, 9), 0x090909u);
}

TEST_F(MiniportTest, InjectedFailuresHitTheirControlOnly) {
  uint32_t mode = 0;
  DWORD n = 0;
  // The final 1 is a count: the first mode set fails, the reset is untouched and the second mode
  // set passes.
  board_.FailControl(kMiniportDevice, IOCTL_VIDEO_SET_CURRENT_MODE, ERROR_GEN_FAILURE, 1);
  EXPECT_FALSE(Io(IOCTL_VIDEO_SET_CURRENT_MODE, &mode, 4, nullptr, 0, &n));
  EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
  EXPECT_TRUE(Io(IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, nullptr, 0, &n));
  EXPECT_TRUE(Io(IOCTL_VIDEO_SET_CURRENT_MODE, &mode, 4, nullptr, 0, &n));
  // Given no count, the failure stays until it is cleared, so three calls in a row fail.
  board_.FailControl("", IOCTL_KMX_QUERY_SCREENS_CONFIG, ERROR_NOT_SUPPORTED);
  ScreensConfig sc;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(Io(IOCTL_KMX_QUERY_SCREENS_CONFIG, nullptr, 0, &sc, 8, &n));
  board_.ClearFailures();
  EXPECT_TRUE(Io(IOCTL_KMX_QUERY_SCREENS_CONFIG, nullptr, 0, &sc, 8, &n));
}

// A page-file mapping holding a command stream, locked for DMA.
class DmaTest : public ::testing::Test {
 protected:
  // The view is one 8192-byte mapping backed by the page file. The event is manual reset and
  // starts unsignalled, so a wait does not consume its signal.
  DmaTest() : board_(TwoScreens()) {
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, nullptr);
    view_ = static_cast<uint32_t*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    dma_[0] = Open("\\\\.\\ZqDma0", true);
    dma_[1] = Open("\\\\.\\ZqDma1", true);
    event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Nine words: two register loads and a fill of colour 0x77 over (1, 1) to (2, 2). Pixel (0, 0)
    // stays free, and the fill's size comes last, which the cut-off test needs.
    const uint32_t stream[] = {LoadProtRegister(Prot::Origin, Prot::BufferSelect), 0, 0x12, LoadRegister(Reg::Color, Reg::RasterFunction), 0x77, 0x63, kRecFill, Pack(1, 1), Pack(2, 2)};
    std::memcpy(view_, stream, sizeof stream);
    words_ = sizeof stream / 4;
  }
  // The body runs before the members are destroyed, so handles and view are released while the
  // board still exists.
  ~DmaTest() override {
    CloseHandle(event_);
    CloseHandle(dma_[0]);
    CloseHandle(dma_[1]);
    UnmapViewOfFile(view_);
    CloseHandle(mapping_);
  }
  // Always locks through screen 0's device, and the id is then used on both devices. The result
  // starts zeroed; callers that expect a refusal look at ok instead of the id.
  uint32_t Lock(const void* address, uint32_t length, BOOL* ok = nullptr) {
    DmaLockRequest r{reinterpret_cast<uintptr_t>(address), length, 0};
    DmaLockResult id{};
    DWORD n = 0;
    const BOOL done = DeviceIoControl(dma_[0], IOCTL_ZQDMA_LOCK, &r, sizeof r, &id, sizeof id, &n, nullptr);
    if (ok) *ok = done;
    return id.lockId;
  }
  // The length is in bytes, so callers multiply their word count by four. With a null OVERLAPPED
  // the result is known on return.
  BOOL Transfer(int screen, const void* address, uint32_t length, uint32_t lock, OVERLAPPED* ov) {
    DmaTransferRequest r{};
    r.address = reinterpret_cast<uintptr_t>(address);
    r.length = length;
    r.lockId = lock;
    DWORD n = 0;
    return DeviceIoControl(dma_[screen], IOCTL_ZQDMA_TRANSFER, &r, sizeof r, nullptr, 0, &n, ov);
  }

  Board board_;
  HANDLE mapping_ = 0;
  uint32_t* view_ = nullptr;
  HANDLE dma_[2] = {0, 0};
  HANDLE event_ = 0;
  uint32_t words_ = 0;
};

TEST_F(DmaTest, TransferFeedsTheScreensEngine) {
  ASSERT_NE(view_, nullptr);
  const uint32_t lock = Lock(view_, 8192);
  ASSERT_NE(lock, 0u);
  ASSERT_TRUE(Transfer(1, view_, words_ * 4, lock, nullptr));
  // (2, 2) is the far corner of the fill, so the whole stream has run, including the last word.
  EXPECT_EQ(board_.Color(1, Buffer::A, 2, 2), 0x77u);
  EXPECT_EQ(board_.Color(0, Buffer::A, 2, 2), 0u);
  EXPECT_EQ(board_.WordLog(1).size(), words_);
}

TEST_F(DmaTest, InjectedFailureHitsItsDeviceOnly) {
  const uint32_t lock = Lock(view_, 8192);
  // Names screen 1's device with a count of one, so the same transfer on screen 0 goes through
  // first without using the failure up.
  board_.FailControl(kZqDmaDevice[1], IOCTL_ZQDMA_TRANSFER, ERROR_NOT_SUPPORTED, 1);
  EXPECT_TRUE(Transfer(0, view_, words_ * 4, lock, nullptr));
  EXPECT_FALSE(Transfer(1, view_, words_ * 4, lock, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
  // The failed transfer fed nothing to the engine, not even a part of the stream.
  EXPECT_TRUE(board_.WordLog(1).empty());
  EXPECT_TRUE(Transfer(1, view_, words_ * 4, lock, nullptr));  // once only
  EXPECT_EQ(board_.Color(1, Buffer::A, 2, 2), 0x77u);
}

TEST_F(DmaTest, HeldTransferCompletesOnlyWhenReleased) {
  const uint32_t lock = Lock(view_, 8192);
  board_.HoldDma(true);
  // Has to stay alive until ReleaseDma, because the completion is written into it.
  OVERLAPPED ov{};
  ov.hEvent = event_;
  EXPECT_FALSE(Transfer(0, view_, words_ * 4, lock, &ov));
  // FALSE with this error means the transfer was accepted and is still running, not that it
  // failed.
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_EQ(board_.DmaInFlight(), 1u);
  EXPECT_EQ(WaitForSingleObject(event_, 0), WAIT_TIMEOUT);
  EXPECT_EQ(board_.Color(0, Buffer::A, 1, 1), 0u);
  // A host store while the transfer is in flight is a fault.
  WRITE_REGISTER_ULONG(board_.RegisterWindow(0) + kRegFifo / 4, kNoop);
  // The store is recorded as a fault but the word is not lost; the log check at the end finds it
  // ahead of the transfer's words.
  EXPECT_EQ(board_.CountFaults(FaultKind::StoreDuringDma), 1u);
  board_.TakeFaults();
  // Returns how many transfers it completed. Only now do the event, the status and the pixels
  // change.
  EXPECT_EQ(board_.ReleaseDma(), 1u);
  EXPECT_EQ(WaitForSingleObject(event_, 0), WAIT_OBJECT_0);
  EXPECT_EQ(ov.Internal, ERROR_SUCCESS);
  EXPECT_EQ(board_.Color(0, Buffer::A, 1, 1), 0x77u);
  // The host word that came during the transfer ran before it.
  EXPECT_EQ(board_.WordLog(0).front(), kNoop);
}

TEST_F(DmaTest, TransfersOutsideALockFail) {
  BOOL ok = FALSE;
  // The pointer steps in words, so this locks bytes 64 to 127 of the view.
  const uint32_t lock = Lock(view_ + 16, 64, &ok);
  ASSERT_TRUE(ok);
  struct Case {
    const char* name;
    const void* address;
    uint32_t length;
    uint32_t lock;
  };
  // The cases miss the lock narrowly: one starts four bytes early, one ends four bytes late with
  // 68 of 64 bytes, and one has a length that is no multiple of four.
  const Case cases[] = {
      {"unknown lock", view_ + 16, 16, lock + 100},
      {"before the lock", view_ + 15, 16, lock},
      {"past the lock", view_ + 16, 68, lock},
      {"unaligned length", view_ + 16, 6, lock},
  };
  for (const Case& c : cases) EXPECT_FALSE(Transfer(0, c.address, c.length, c.lock, nullptr)) << c.name;
  // The exact locked range is accepted, so the refusals above come from the bounds. After the
  // unlock the same call fails.
  EXPECT_TRUE(Transfer(0, view_ + 16, 64, lock, nullptr));
  DmaUnlockRequest u{lock};
  DWORD n = 0;
  ASSERT_TRUE(DeviceIoControl(dma_[0], IOCTL_ZQDMA_UNLOCK, &u, sizeof u, nullptr, 0, &n, nullptr));
  EXPECT_FALSE(Transfer(0, view_ + 16, 64, lock, nullptr));
  EXPECT_EQ(board_.LockedRanges(), 0u);
  // Memory that is no mapped view cannot be locked, nor a range past the view.
  std::vector<uint32_t> heap(64);
  Lock(heap.data(), 256, &ok);
  EXPECT_FALSE(ok);
  // One byte more than the mapping holds.
  Lock(view_, 8193, &ok);
  EXPECT_FALSE(ok);
  // A locked view that is unmapped can no longer be transferred from.
  HANDLE other = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
  auto* gone = static_cast<uint32_t*>(MapViewOfFile(other, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  const uint32_t goneLock = Lock(gone, 4096, &ok);
  ASSERT_TRUE(ok);
  UnmapViewOfFile(gone);
  CloseHandle(other);
  // The lock was granted while the view existed. Holding its id is not enough once the memory
  // behind it is gone, and the transfer is refused before anything is read.
  EXPECT_FALSE(Transfer(0, gone, 64, goneLock, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  board_.TakeFaults();  // the 16 zero words of the view start no packet
}

TEST_F(DmaTest, PacketRunningPastTheTransferIsDropped) {
  const uint32_t lock = Lock(view_, 8192);
  // The RecFill's last word stays behind.
  ASSERT_TRUE(Transfer(0, view_, (words_ - 1) * 4, lock, nullptr));
  EXPECT_EQ(board_.CountFaults(FaultKind::PacketPastDma), 1u);
  board_.TakeFaults();
  // The next host word starts a packet of its own.
  board_.Execute(0, {LoadRegister(Reg::Color), 0x99, kRecFill, Pack(0, 0), Pack(1, 1)});
  EXPECT_EQ(board_.Color(0, Buffer::A, 0, 0), 0x99u);
}

TEST_F(DmaTest, SecondEngineAcceptsAndRecordsItsControls) {
  HANDLE vexa = Open("\\\\.\\VexaDma0", true);
  ASSERT_NE(vexa, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  VexaDmaInitRequest init{0, 0};
  // The sequence is initialise, lock, transfer, wait; the board keeps the control codes in the
  // order they came.
  EXPECT_TRUE(DeviceIoControl(vexa, IOCTL_VEXADMA_INITIALIZE, &init, sizeof init, nullptr, 0, &n, nullptr));
  DmaLockRequest r{reinterpret_cast<uintptr_t>(view_), 4096, 0};
  DmaLockResult id{};
  EXPECT_TRUE(DeviceIoControl(vexa, IOCTL_VEXADMA_LOCK, &r, sizeof r, &id, sizeof id, &n, nullptr));
  DmaTransferRequest t{};
  t.address = r.address;
  // 64 bytes cover the nine stream words and seven zero words behind them.
  t.length = 64;
  t.lockId = id.lockId;
  EXPECT_TRUE(DeviceIoControl(vexa, IOCTL_VEXADMA_TRANSFER, &t, sizeof t, nullptr, 0, &n, nullptr));
  VexaDmaWaitRequest w{};
  EXPECT_TRUE(DeviceIoControl(vexa, IOCTL_VEXADMA_WAIT, &w, sizeof w, nullptr, 0, &n, nullptr));
  EXPECT_EQ(board_.VexaControls(),
            (std::vector<uint32_t>{IOCTL_VEXADMA_INITIALIZE, IOCTL_VEXADMA_LOCK, IOCTL_VEXADMA_TRANSFER, IOCTL_VEXADMA_WAIT}));
  // The second engine's transfer must not reach the first engine's command stream.
  EXPECT_TRUE(board_.WordLog(0).empty());
  // The first-engine stream in the view is no window record.
  EXPECT_EQ(board_.CountFaults(FaultKind::Geometry), 1u);
  board_.TakeFaults();
  CloseHandle(vexa);
}

TEST(BoardDevices, DevicesComeAndGoWithTheBoard) {
  {
    // The default configuration has one screen and no second engine, so the devices for those two
    // are absent while the board's own still open.
    BoardConfig c;
    c.bootWidth = 8;
    c.bootHeight = 8;
    Board board(c);
    EXPECT_EQ(Board::Current(), &board);
    HANDLE h = Open("\\\\.\\ZqDma0");
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_EQ(Open("\\\\.\\ZqDma1"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open("\\\\.\\VexaDma0"), INVALID_HANDLE_VALUE);
  }
  // Leaving the block destroyed the board, which clears the current board and takes its device
  // names away.
  EXPECT_EQ(Board::Current(), nullptr);
  EXPECT_EQ(Open("\\\\.\\KmxMiniport0"), INVALID_HANDLE_VALUE);
}

}  // namespace
}  // namespace kmx
