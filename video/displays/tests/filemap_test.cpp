// The shared file-mapping cache: ids, least-recently-used eviction, the byte
// bound, command buffers locked for DMA, and mismatched hits.
#include <cstring>
#include <memory>
#include <vector>

#include "device.h"

namespace {

using kmxtest::Config;
using kmxtest::Device;

// A client-side mapping under the name its id gives.
struct ClientMapping {
  ULONG id;
  HANDLE handle;
  // Plays the client process. The named mapping exists only while some handle or view keeps it, so
  // this object has to live as long as the driver may still open the id.
  ClientMapping(ULONG id_, ULONG bytes) : id(id_) {
    char name[kmx::kFileMappingNameLength + 1];
    kmx::FormatFileMappingName(id, name);
    handle = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bytes, name);
  }
  ~ClientMapping() { CloseHandle(handle); }
};

class MappingCache : public ::testing::Test {
 protected:
  void SetUp() override {
    d = std::make_unique<Device>(Config(201));
    ASSERT_TRUE(d->Enable());
    // The tests call the driver's inner functions directly instead of through a Drv entry point,
    // so the fixture holds the driver lock itself, from after Enable until just before the device
    // goes.
    EnterCriticalSection(&critSec);
  }
  void TearDown() override {
    LeaveCriticalSection(&critSec);
    clients.clear();
    d.reset();
  }
  // A new id from the driver with a client mapping of `bytes` behind it.
  ULONG NewMapping(ULONG bytes) {
    ULONG id = ZqGetFileMappingID();
    clients.push_back(std::make_unique<ClientMapping>(id, bytes));
    return id;
  }
  // Each call begins a request of its own, so entries opened by earlier calls may be evicted.
  // Tests about a single request call ZqOpenFileMapping themselves.
  BYTE* Open(ULONG id, ULONG size, ULONG kind = kMappingKindPlain, DmaContext** out = nullptr) {
    ZqBeginMappingRequest();
    return ZqOpenFileMapping(d->pdev, id, size, kind, out);
  }
  // Cached ids, newest first.
  std::vector<ULONG> Order() const {
    std::vector<ULONG> ids;
    // Slot 0 is the head of the list and not an entry, which is why a link of 0 ends the walk.
    for (ULONG slot = FileMappings[0].next; slot != 0; slot = FileMappings[slot].next)
      ids.push_back(FileMappings[slot].id);
    return ids;
  }

  std::unique_ptr<Device> d;
  std::vector<std::unique_ptr<ClientMapping>> clients;
};

TEST_F(MappingCache, EighthIdEvictsTheLeastRecentlyUsed) {
  std::vector<ULONG> ids;
  // One id more than the cache has entries.
  for (int i = 0; i < 8; ++i) ids.push_back(NewMapping(4096));
  for (int i = 0; i < 7; ++i) ASSERT_NE(Open(ids[i], 4096), nullptr);
  EXPECT_EQ(Order(), (std::vector<ULONG>{ids[6], ids[5], ids[4], ids[3], ids[2], ids[1], ids[0]}));

  ASSERT_NE(Open(ids[0], 4096), nullptr) << "a hit";
  EXPECT_EQ(Order().front(), ids[0]) << "moves to the front";
  ASSERT_NE(Open(ids[7], 4096), nullptr);
  EXPECT_EQ(Order(), (std::vector<ULONG>{ids[7], ids[0], ids[6], ids[5], ids[4], ids[3], ids[2]}))
      << "ids[1] was the least recently used";
  // The evicted entry's bytes are taken off again: seven entries of 4096 make 28672, not 32768.
  EXPECT_EQ(FileMappingSize, 7u * 4096);
}

// The bound is inclusive: a mapping of just that size fits, but only alone.
TEST_F(MappingCache, ExactlyTheByteBoundEvictsAllOthersAndMoreIsRefused) {
  ULONG small1 = NewMapping(4096), small2 = NewMapping(4096);
  ULONG big = NewMapping(kFileMappingByteBound);
  ULONG bigger = NewMapping(kFileMappingByteBound + 4096);
  ASSERT_NE(Open(small1, 4096), nullptr);
  ASSERT_NE(Open(small2, 4096), nullptr);

  // The size is refused before anything is evicted; otherwise a request that cannot succeed would
  // cost both small entries.
  EXPECT_EQ(Open(bigger, kFileMappingByteBound + 4096), nullptr);
  EXPECT_EQ(Order(), (std::vector<ULONG>{small2, small1})) << "cache untouched";

  // With the two small entries the total would be 8192 over the bound, so both have to go.
  ASSERT_NE(Open(big, kFileMappingByteBound), nullptr);
  EXPECT_EQ(Order(), std::vector<ULONG>{big});
  EXPECT_EQ(FileMappingSize, kFileMappingByteBound);
}

TEST_F(MappingCache, CommandBufferIsLockedAndGetsItsEvents) {
  ULONG id = NewMapping(204800);
  DmaContext* dma = nullptr;
  BYTE* view = Open(id, 204800, kMappingKindCommandBuffer, &dma);
  ASSERT_NE(view, nullptr);
  ASSERT_NE(dma, nullptr);
  EXPECT_NE(dma->lockId, 0u);
  EXPECT_EQ(d->board->LockedRanges(), 1u);
  // No half has been sent yet, so a wait on either event must return at once. The timeout of 0
  // only polls.
  for (HANDLE ev : dma->events) {
    ASSERT_NE(ev, 0u);
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_OBJECT_0) << "created signalled";
  }
  DmaContext* again = nullptr;
  // A hit returns the same view and the same context, so pointers kept from the first open stay
  // good.
  EXPECT_EQ(Open(id, 204800, kMappingKindCommandBuffer, &again), view);
  EXPECT_EQ(again, dma);

  // The only entry is the one the head links to.
  ZqFreeFileMapping(d->pdev, FileMappings[0].next);
  EXPECT_EQ(d->board->LockedRanges(), 0u) << "unlocked when evicted";
  EXPECT_TRUE(Order().empty());
}

TEST_F(MappingCache, FailedLockLeavesNothingOpen) {
  ULONG id = NewMapping(8192);
  // The lock is the step that fails here. The open must then undo the rest too, leaving neither a
  // list entry nor bytes in the total.
  d->board->FailControl("", kmx::IOCTL_ZQDMA_LOCK, ERROR_GEN_FAILURE, 1);
  DmaContext* dma = nullptr;
  EXPECT_EQ(Open(id, 8192, kMappingKindCommandBuffer, &dma), nullptr);
  EXPECT_TRUE(Order().empty());
  EXPECT_EQ(FileMappingSize, 0u);
}

// Each case differs from the entry the one before it left: first in size (4096 to 8192), then in
// kind, then in both. A hit on id alone would hand back a view that is too short or has no DMA
// context.
TEST_F(MappingCache, KindOrSizeMismatchReopens) {
  ULONG id = NewMapping(8192);
  ASSERT_NE(Open(id, 4096), nullptr);
  struct Case {
    ULONG size, kind;
  } cases[] = {{8192, kMappingKindPlain}, {8192, kMappingKindCommandBuffer}, {4096, kMappingKindPlain}};
  for (const Case& c : cases) {
    DmaContext* dma = nullptr;
    ASSERT_NE(Open(id, c.size, c.kind, &dma), nullptr);
    ULONG slot = FileMappings[0].next;
    EXPECT_EQ(FileMappings[slot].size, c.size);
    EXPECT_EQ(FileMappings[slot].kind, c.kind);
    EXPECT_EQ(dma != nullptr, c.kind == kMappingKindCommandBuffer);
    EXPECT_EQ(Order(), std::vector<ULONG>{id});
    // Reopening replaces the old size in the total instead of adding to it.
    EXPECT_EQ(FileMappingSize, c.size);
  }
  EXPECT_EQ(d->board->LockedRanges(), 0u) << "the command-buffer entry was closed on reopening";
}

// The claim of 8192 would reach a page past the 4096 the client really mapped. The refusal does
// not spoil the id: the true size still opens.
TEST_F(MappingCache, ClaimedSizeBeyondTheRealMappingIsRefused) {
  ULONG id = NewMapping(4096);
  EXPECT_EQ(Open(id, 8192), nullptr);
  EXPECT_NE(Open(id, 4096), nullptr);
}

TEST_F(MappingCache, OnlyIdsHandedOutAndNotGivenBackOpen) {
  ULONG id = NewMapping(4096);
  // The mapping really exists under that name, so only the check of the id can refuse it.
  ClientMapping stranger(id + 1000, 4096);  // a name the driver never handed out
  EXPECT_EQ(Open(id + 1000, 4096), nullptr);
  HANDLE h = 0;
  // The uncached path has to make the same check.
  EXPECT_EQ(ZqOpenTextureFile(id + 1000, &h, nullptr), nullptr);
  ASSERT_NE(Open(id, 4096), nullptr);
  // The client still has its mapping open, so the refusal that follows also comes from the id and
  // not from a missing name.
  ZqCloseFileMapping(d->pdev, id);
  EXPECT_EQ(Open(id, 4096), nullptr) << "given back";
}

TEST_F(MappingCache, EntriesOfTheCurrentRequestAreNeverEvicted) {
  std::vector<ULONG> ids;
  for (int i = 0; i < 8; ++i) ids.push_back(NewMapping(4096));
  ZqBeginMappingRequest();
  // Open is not used here, as it would begin a new request for each id and make the earlier ones
  // evictable.
  for (int i = 0; i < 7; ++i) ASSERT_NE(ZqOpenFileMapping(d->pdev, ids[i], 4096, kMappingKindPlain, nullptr), nullptr);
  // All seven entries belong to this request, so there is no victim and the open fails. Evicting
  // one would unmap a view the request may still be using.
  EXPECT_EQ(ZqOpenFileMapping(d->pdev, ids[7], 4096, kMappingKindPlain, nullptr), nullptr);
  EXPECT_EQ(Order().size(), 7u);
  EXPECT_EQ(ZqOpenFileMapping(d->pdev, ids[0], 8192, kMappingKindPlain, nullptr), nullptr)
      << "not reopened from under the request";
  EXPECT_NE(Open(ids[7], 4096), nullptr) << "a new request may evict";
}

TEST_F(MappingCache, SyncWaitsForBothHalvesOfACommandBuffer) {
  ULONG id = NewMapping(8192);
  DmaContext* dma = nullptr;
  ASSERT_NE(Open(id, 8192, kMappingKindCommandBuffer, &dma), nullptr);
  // Makes half 1 look busy while half 0 stays signalled. A sync that looked at the first event
  // only would return without a timeout.
  ResetEvent(dma->events[1]);
  ZqSetWaitBounds(0, 10);
  ZqSyncFileMapping(id);
  EXPECT_EQ(ZqWaitTimeouts(), 1u) << "half 1 still in flight";
  SetEvent(dma->events[1]);
  // The timeout count has to start again here, since 0 is expected below after the 1 above.
  ZqSetWaitBounds(0, 10);
  ZqSyncFileMapping(id);
  // An id that is not cached has nothing to wait for.
  ZqSyncFileMapping(id + 99);
  EXPECT_EQ(ZqWaitTimeouts(), 0u);
  ZqSetWaitBounds(0, INFINITE);
}

TEST_F(MappingCache, FreeReloadsTheGdiState) {
  ULONG id = NewMapping(4096);
  ASSERT_NE(Open(id, 4096), nullptr);
  ScreenRecord& s = d->pdev->screens[0];
  // Four different values, so that each can be told apart in the word log below.
  s.foregroundShadow = 0x11;
  s.backgroundShadow = 0x22;
  s.mixShadow = 0x33;
  s.stateWordShadow = 0x13;
  CurrentContextType[0] = kContextUnknown;
  d->board->ClearWordLog(0);
  ZqFreeFileMapping(d->pdev, FileMappings[0].next);
  // One command loads the three registers, followed by colour, background and mix in the order it
  // names them. The protected state comes next, and its last word is the saved state word 0x13.
  EXPECT_EQ(d->board->WordLog(0), (std::vector<uint32_t>{eng::LoadRegister(eng::Reg::Color, eng::Reg::Background, eng::Reg::RasterFunction), 0x11, 0x22, 0x33, eng::kLoadProtectedState, 0, 0, 0x7FFF,
                                                          0x10C0, 0xFFFFFF, 0, 0, 0, 0x13}));
  EXPECT_EQ(CurrentContextType[0], kContextGdi);
  EXPECT_EQ(d->pdev->revalidateHelpers, 1u);
}

TEST_F(MappingCache, TextureFileReportsItsTrueSize) {
  ULONG id = NewMapping(5000);
  HANDLE h = 0;
  SIZE_T size = 0;
  BYTE* view = ZqOpenTextureFile(id, &h, &size);
  ASSERT_NE(view, nullptr);
  EXPECT_NE(h, 0u);
  // The size comes in whole pages: 5000 bytes take two of 4096, so 8192.
  EXPECT_EQ(size, 8192u);
  EXPECT_TRUE(Order().empty()) << "not cached";
  // Nothing is cached, so the caller owns both the view and the handle and has to release both.
  UnmapViewOfFile(view);
  CloseHandle(h);
}

}  // namespace
