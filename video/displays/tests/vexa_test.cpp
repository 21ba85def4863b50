// The second engine at driver level: its start-up from the miniport's engine
// record, and the cache of rendering contexts in device memory.
#include <cstring>
#include <vector>

#include "device.h"
#include "kmx/escape.h"
#include "kmx/geometry.h"

namespace {

using kmxtest::Config;
using kmxtest::Device;

constexpr uint32_t kFirst = 0x40;
constexpr uint32_t kWords = kmx::geometry::kContextWords;

kmx::BoardConfig WithEngine(kmx::VexaInfo info) {
  kmx::BoardConfig c = Config(kmx::kBoard202);
  c.vexa = info;
  return c;
}

TEST(VexaStartUp, EngineRecordDecidesPresenceAndSlots) {
  struct Case {
    const char* what;
    kmx::VexaInfo info;
    ULONG present;
    ULONG slots;
  } cases[] = {
      {"two slots", {1, 0, 0, kFirst, 2 * kWords, kWords}, 1, 2},
      {"slots rounded down", {1, 0, 0, kFirst, 3 * kWords - 1, kWords}, 1, 2},
      {"context size 0", {1, 0, 0, kFirst, 2 * kWords, 0}, 0, 0},
      {"memory below one context", {1, 0, 0, kFirst, kWords - 1, kWords}, 0, 0},
      {"past the read window", {1, 0, 0, 0, 0x300001, 0x1000}, 0, 0},
      {"past the write window", {1, 0, 0, 0x7FF00, 0x200, 0x100}, 0, 0},
      {"absent", {0, 0, 0, kFirst, 2 * kWords, kWords}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Device d(WithEngine(c.info));
    ASSERT_TRUE(d.Enable());  // a bad engine record never fails the enable
    EXPECT_EQ(VexaPresentFlag, c.present);
    if (c.present) {
      EXPECT_EQ(ulVexaMaxRC, c.slots);
    }
  }
}

// A client's save area of a context: a page-file mapping named by its id.
struct SaveArea {
  HANDLE mapping = 0;
  ULONG* words = nullptr;
  explicit SaveArea(ULONG id) {
    char name[kmx::kFileMappingNameLength + 1];
    kmx::FormatFileMappingName(id, name);
    mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kWords * 4, name);
    words = static_cast<ULONG*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  }
  ~SaveArea() {
    UnmapViewOfFile(words);
    CloseHandle(mapping);
  }
  std::vector<uint32_t> Words() const { return std::vector<uint32_t>(words, words + kWords); }
};

std::vector<uint32_t> Pattern(uint32_t seed) {
  std::vector<uint32_t> w(kWords);
  for (uint32_t i = 0; i < kWords; ++i) w[i] = seed * 0x10000 + i;
  return w;
}

ULONG Create() {
  kmx::EngineContextAnswer a{};
  EXPECT_EQ(VexaCreateRC(nullptr, &a), 1u);
  EXPECT_EQ(a.contextBytes, kWords * 4);
  return a.contextId;
}

TEST(VexaContextCache, LeastRecentlyUsedContextIsSavedAndItsSlotReused) {
  Device d(WithEngine({1, 0, 0, kFirst, 2 * kWords, kWords}));
  ASSERT_TRUE(d.Enable());
  ASSERT_EQ(ulVexaMaxRC, 2u);
  const ULONG a = Create(), b = Create(), c = Create();
  SaveArea sa(a), sb(b), sc(c);
  std::memcpy(sa.words, Pattern(1).data(), kWords * 4);
  std::memcpy(sb.words, Pattern(2).data(), kWords * 4);
  std::memcpy(sc.words, Pattern(3).data(), kWords * 4);

  ZqBeginMappingRequest();
  const ULONG at = VexaLoadRC(d.pdev, a), bt = VexaLoadRC(d.pdev, b);
  EXPECT_EQ(at, kFirst);
  EXPECT_EQ(bt, kFirst + kWords);
  EXPECT_EQ(d.board->DeviceWords(at, kWords), Pattern(1));
  EXPECT_EQ(d.board->DeviceWords(bt, kWords), Pattern(2));
  // The engine changes A's words; they are what A's save area gets.
  d.board->SetDeviceWords(at, Pattern(7));
  ZqBeginMappingRequest();
  EXPECT_EQ(VexaLoadRC(d.pdev, c), at);
  EXPECT_EQ(sa.Words(), Pattern(7));
  EXPECT_EQ(d.board->DeviceWords(at, kWords), Pattern(3));
  EXPECT_EQ(VexaResidentId(at), c);
  // The most recently used again: nothing moves, nothing is copied.
  d.board->SetDeviceWords(at, Pattern(8));
  ZqBeginMappingRequest();
  EXPECT_EQ(VexaLoadRC(d.pdev, c), at);
  EXPECT_EQ(d.board->DeviceWords(at, kWords), Pattern(8));
  EXPECT_EQ(sc.Words(), Pattern(3));
  // B is now the least recently used: A comes back into its slot.
  ZqBeginMappingRequest();
  EXPECT_EQ(VexaLoadRC(d.pdev, a), bt);
  EXPECT_EQ(d.board->DeviceWords(bt, kWords), Pattern(7));
  EXPECT_EQ(sb.Words(), Pattern(2));
  EXPECT_TRUE(d.board->Faults().empty());
}

TEST(VexaContextCache, DeletedForeignAndUnknownIdsAreRefused) {
  Device d(WithEngine({1, 0, 0, kFirst, 2 * kWords, kWords}));
  ASSERT_TRUE(d.Enable());
  const ULONG a = Create();
  SaveArea sa(a);
  sa.words[0] = kmx::geometry::kFreshContext;
  ZqBeginMappingRequest();
  ASSERT_EQ(VexaLoadRC(d.pdev, a), kFirst);
  EXPECT_EQ(VexaDeleteRC(d.pdev, a), 1u);
  EXPECT_EQ(VexaResidentId(kFirst), 0u);
  ZqClearRefusal();
  EXPECT_EQ(VexaLoadRC(d.pdev, a), 0u);
  EXPECT_EQ(ZqLastRefusal(), Refusal::kUnknownContext);
  EXPECT_EQ(VexaDeleteRC(d.pdev, a), 0u);
  // An id handed out as a plain mapping id, and one never handed out.
  const ULONG mappingId = ZqGetFileMappingID();
  EXPECT_EQ(VexaLoadRC(d.pdev, mappingId), 0u);
  EXPECT_EQ(VexaLoadRC(d.pdev, 0x7FFFFF), 0u);
  EXPECT_EQ(VexaDeleteRC(d.pdev, 0x7FFFFF), 0u);
  // Another process's context.
  struct Ctx {
    ULONG id = 0;
  } other;
  DWORD pid = 0;
  HANDLE process = 0;
  ASSERT_TRUE(kmx::StartProcess(
      "client", nullptr,
      [](void* p) -> DWORD {
        kmx::EngineContextAnswer ans{};
        VexaCreateRC(nullptr, &ans);
        static_cast<Ctx*>(p)->id = ans.contextId;
        return 0;
      },
      &other, &pid, &process));
  WaitForSingleObject(process, INFINITE);
  CloseHandle(process);
  ASSERT_NE(other.id, 0u);
  SaveArea so(other.id);
  EXPECT_EQ(VexaLoadRC(d.pdev, other.id), 0u);
  EXPECT_EQ(VexaDeleteRC(d.pdev, other.id), 0u);
  EXPECT_EQ(VexaResidentId(kFirst), 0u);
}

// A program that makes and deletes contexts in turn never runs out of ids.
TEST(VexaContextCache, DeletedContextsGiveTheirIdsBack) {
  Device d(WithEngine({1, 0, 0, kFirst, 2 * kWords, kWords}));
  ASSERT_TRUE(d.Enable());
  for (ULONG i = 0; i <= kMappingIdsPerProcess; ++i) {
    const ULONG id = Create();
    ASSERT_NE(id, 0u) << i;
    ASSERT_EQ(VexaDeleteRC(d.pdev, id), 1u) << i;
  }
  EXPECT_EQ(ZqMappingIdsHeld(GetCurrentProcessId()), 0u);
}

}  // namespace

