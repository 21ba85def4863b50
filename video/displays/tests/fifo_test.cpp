// Input-FIFO waits against the throttled board, and the DMA wait.
#include <cstring>
#include <string>
#include <thread>

#include "device.h"
#include "kmx/engine.h"

namespace {

using kmxtest::Config;
using kmxtest::Device;

// Everything but the pace of the board is as in Config. The tests here count on words stored after
// a Drain still sitting in the input FIFO when the wait begins.
kmx::BoardConfig Throttled(uint32_t boardId) {
  kmx::BoardConfig c = Config(boardId);
  c.execution = kmx::ExecutionMode::Throttled;
  c.throttleWords = 4;
  return c;
}

struct FifoCase {
  const char* name;
  uint32_t board;
  size_t preload;  // words waiting in the input FIFO before the call
  ULONG n;
  ULONG result;
  // 512 is the whole FIFO, so a case that gives it expects an answer without any wait and leaves
  // the level unchecked.
  size_t maxUsedAfter;  // input words left when the call returns, at most
};

class InputFifoWait : public ::testing::TestWithParam<FifoCase> {};

TEST_P(InputFifoWait, ReturnsMoreThanAskedOnceThatMuchIsFree) {
  const FifoCase& c = GetParam();
  Device d(Throttled(c.board));
  ASSERT_TRUE(d.Enable());
  ScreenRecord* s = &d.pdev->screens[0];
  // Enabling may leave words queued. Emptying the FIFO first makes the preload exact, so 300 words
  // leave 212 free.
  d.board->Drain(0);
  for (size_t i = 0; i < c.preload; ++i) d.board->Store(0, kmx::engine::kNoop);

  ULONG got = ZqWaitInputFifo(s, c.n);
  EXPECT_EQ(got, c.result);
  // The count has to be greater than n, not equal to it. Asking for 495 when almost-empty promises
  // just 495 is therefore not enough, and the wait goes on to the empty FIFO and 512.
  EXPECT_GT(got, c.n);
  EXPECT_LE(d.board->InputUsed(0), c.maxUsedAfter);
  // The count may understate the room but not overstate it. With 300 words in, 15 is reported
  // although 212 are free; after a wait for half, at most 256 used and 256 reported just make 512.
  EXPECT_LE(d.board->InputUsed(0) + got, 512u) << "the count handed out is really free";
  d.board->Drain(0);
}

// 512-word FIFO: almost-empty free 495, half 256 (board 204: 15), capacity
// 512 (board 204: 511).
INSTANTIATE_TEST_SUITE_P(
    Throttled, InputFifoWait,
    ::testing::Values(
        FifoCase{"almost_empty_below", 201, 0, 494, 495, 0},
        FifoCase{"almost_empty_equal_waits", 201, 0, 495, 512, 0},
        FifoCase{"almost_empty_equal_waits_204", 204, 0, 495, 511, 0},
        FifoCase{"half_full_fifteen_free", 201, 300, 14, 15, 512},
        FifoCase{"half_full_waits_for_half", 201, 300, 15, 256, 256},
        FifoCase{"half_full_204_fifteen_free", 204, 300, 14, 15, 512},
        FifoCase{"half_full_204_waits_for_empty", 204, 300, 15, 511, 0},
        FifoCase{"almost_full_waits_for_half", 201, 505, 10, 256, 256}),
    [](const auto& info) { return std::string(info.param.name); });

// 300 words are more than half of the 512, and nothing drains them during the wait, so only the
// bound of 10 can end it.
TEST(InputFifoWait, BoundGivesUpOnAStuckFifo) {
  Device d(Throttled(201));
  ASSERT_TRUE(d.Enable());
  d.board->Drain(0);
  for (int i = 0; i < 300; ++i) d.board->Store(0, kmx::engine::kNoop);
  ZqSetWaitBounds(10, INFINITE);
  ZqWaitIFFEmpty(&d.pdev->screens[0]);
  EXPECT_EQ(ZqWaitTimeouts(), 1u);
  // Words left over show that the wait gave up and did not simply see the FIFO run empty.
  EXPECT_GT(d.board->InputUsed(0), 0u);
  ZqSetWaitBounds(0, INFINITE);
  d.board->Drain(0);
}

// No read command was sent, so nothing is ever ready to read back: the wait
// gives up after its bound instead of holding the driver lock for ever.
TEST(ReadBackWait, BoundGivesUpWhenNothingIsReady) {
  Device d(Throttled(201));
  ASSERT_TRUE(d.Enable());
  d.board->Drain(0);
  ZqSetWaitBounds(10, INFINITE);
  ZqWaitReadBack(&d.pdev->screens[0]);
  EXPECT_EQ(ZqWaitTimeouts(), 1u);
  ZqSetWaitBounds(0, INFINITE);
}

// A transfer on screen 0's DMA device, held by the board until released.
struct HeldTransfer {
  HANDLE mapping = 0;
  ULONG* view = nullptr;
  // Filled in by the lock request; both the transfer and the unlock have to name it.
  ULONG lockId = 0;
  HANDLE event = 0;
  OVERLAPPED ov{};

  // Needs an enabled device, because it uses screen 0's DMA handle. It maps a page, locks it,
  // starts an overlapped transfer and then records the event and context type as the driver's
  // current ones, which is the state ZqWaitDMA works from.
  explicit HeldTransfer(kmx::Board& board) {
    // The hold comes before the transfer starts; otherwise the transfer could finish at once and
    // never be pending.
    board.HoldDma(true);
    mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, nullptr);
    view = static_cast<ULONG*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    // Eight 4-byte words are the 32 bytes that the request's length gives.
    for (int i = 0; i < 8; ++i) view[i] = kmx::engine::kNoop;
    kmx::DmaLockRequest lock{reinterpret_cast<uintptr_t>(view), 4096, 0};
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(ZqDmaDeviceHandle[0], kmx::IOCTL_ZQDMA_LOCK, &lock, sizeof lock, &lockId,
                                sizeof lockId, &returned, nullptr));
    event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    ov.hEvent = event;
    kmx::DmaTransferRequest request{};
    request.address = reinterpret_cast<uintptr_t>(view);
    request.length = 32;
    request.lockId = lockId;
    BOOL ok = DeviceIoControl(ZqDmaDeviceHandle[0], kmx::IOCTL_ZQDMA_TRANSFER, &request, sizeof request, nullptr,
                              0, &returned, &ov);
    // Failure with ERROR_IO_PENDING is the good outcome: the transfer was accepted and is still
    // running.
    EXPECT_TRUE(!ok && GetLastError() == ERROR_IO_PENDING);
    CurrentDmaEvent[0] = event;
    CurrentContextType[0] = kContextRequestDma;
  }
  // The lock covers the view, so it is given up before the view is unmapped. The transfer must be
  // over by now, since the board reads the view and completion uses ov and event; the test
  // releases it first.
  ~HeldTransfer() {
    kmx::DmaUnlockRequest unlock{lockId};
    DWORD returned = 0;
    DeviceIoControl(ZqDmaDeviceHandle[0], kmx::IOCTL_ZQDMA_UNLOCK, &unlock, sizeof unlock, nullptr, 0, &returned,
                    nullptr);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(event);
  }
};

TEST(DmaWait, HeldTransferIsWaitedForUntilReleased) {
  Device d(Config(201));
  ASSERT_TRUE(d.Enable());
  ScreenRecord* s = &d.pdev->screens[0];
  HeldTransfer transfer(*d.board);

  // Bounded, the wait gives up while the board holds the transfer.
  ZqSetWaitBounds(0, 20);
  ZqWaitDMA(s);
  EXPECT_EQ(ZqWaitTimeouts(), 1u);
  EXPECT_EQ(d.board->DmaInFlight(), 1u);
  ZqSetWaitBounds(0, INFINITE);

  // The second wait needs the event to be current again, whatever the wait that timed out did with
  // it.
  CurrentDmaEvent[0] = transfer.event;
  // Any count but 0 would do, so that the reset to 0 can be seen.
  s->fifoFree = 40;
  // 99 cannot be taken for a real result if the thread never stores one.
  size_t inFlightAtReturn = 99;
  std::thread waiter([&] {
    ZqWaitDMA(s);
    inFlightAtReturn = d.board->DmaInFlight();
  });
  // The release may come before or after the waiter starts waiting. Both orders must end with
  // nothing in flight.
  d.board->ReleaseDma();
  // inFlightAtReturn is written by the other thread, so it may be read only after the join.
  waiter.join();
  EXPECT_EQ(inFlightAtReturn, 0u);
  EXPECT_EQ(CurrentDmaEvent[0], 0u);
  EXPECT_EQ(s->fifoFree, 0u) << "a finished transfer may have filled the FIFO";
  EXPECT_EQ(ZqWaitTimeouts(), 0u);
}

// The counterpart of the test above: with no current transfer, the known free count of 40 is still
// good and must not be thrown away.
TEST(DmaWait, NothingInFlightLeavesTheCountAlone) {
  Device d(Config(201));
  ASSERT_TRUE(d.Enable());
  ScreenRecord* s = &d.pdev->screens[0];
  s->fifoFree = 40;
  ZqWaitDMA(s);
  EXPECT_EQ(s->fifoFree, 40u);
}

}  // namespace
