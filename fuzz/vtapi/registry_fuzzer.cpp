// The registry of running viewers as a peer may have left it: any slot count
// in the header and any slot bytes, with some slots naming this program and a
// live window of it, so that their texts reach the chooser. Whatever it
// holds, the client reads only within the mapping and the slots' texts, and
// frees only the slots of processes that have ended.
#include <cstring>

#include "api_client.h"
#include "input.h"
#include "kmx/base_test.h"
#include "kmx/user_test.h"

namespace {

using kmx::vtapi::ApiRegistrySlot;

void Require(bool ok) {
  if (!ok) __builtin_trap();
}

struct World {
  kmx::test::HeadlessDesktop desktop{640, 480};
  HWND window = 0;  // a live window of this program
  HANDLE lock = 0, mapping = 0;
  ApiRegistrySlot* registry = nullptr;
  uint32_t slots = 0;  // what the mapping truly holds
};

World& TheWorld() {
  // Kept for the whole run: the mapping must outlive every input.
  static World* w = [] {
    auto* world = new World;
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "fuzzviewer";
    RegisterClassA(&wc);
    world->window = CreateWindowExA(0, "fuzzviewer", "viewer", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
    world->lock = CreateMutexA(nullptr, FALSE, kmx::vtapi::kRegistryLockName);
    world->mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, KMX_PAGE_SIZE,
                                        kmx::vtapi::kRegistryName);
    world->registry = static_cast<ApiRegistrySlot*>(MapViewOfFile(world->mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    world->slots = uint32_t(KMX_PAGE_SIZE / sizeof(ApiRegistrySlot));
    kmx::test::SetMessageWaitLimit(2000);
    // One chooser first: the window system keeps what its first dialog makes.
    for (uint32_t i : {1u, 2u}) world->registry[i] = {1, world->window, GetCurrentProcessId(), 0, {}};
    world->registry[0].processId = 3;
    kmx::test::RunScript(kmx::test::UserScript().Click(IDCANCEL));
    vtapidemo::FindServerInstance();
    vtapidemo::ApiDisconnect();
    kmx::test::StopScript();
    return world;
  }();
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = TheWorld();
  Require(w.window && w.registry);
  const size_t handles = kmx::test::LiveHandles(), blocks = kmx::test::LiveLocalAllocations();
  kmxfuzz::Input in(data, size);
  const uint32_t claimed = in.U32();
  const uint16_t ours = in.U16();  // bit i: slot i names this program and its window
  const bool pick = in.U8() & 1;
  std::memset(w.registry, 0, w.slots * sizeof(ApiRegistrySlot));
  const std::vector<uint8_t> bytes = in.Bytes((w.slots - 1) * sizeof(ApiRegistrySlot));
  if (!bytes.empty()) std::memcpy(&w.registry[1], bytes.data(), bytes.size());
  w.registry[0].processId = claimed;
  for (uint32_t i = 1; i < w.slots && i < 16; ++i) {
    if (!(ours >> i & 1)) continue;
    w.registry[i].inUse = 1;
    w.registry[i].window = w.window;
    w.registry[i].processId = GetCurrentProcessId();
  }
  ApiRegistrySlot before[16];
  std::memcpy(before, w.registry, sizeof before);

  // A chooser, when one opens, is answered at once.
  kmx::test::UserScript script;
  script.Click(pick ? IDOK : IDCANCEL);
  kmx::test::RunScript(script);
  vtapidemo::FindServerInstance();
  vtapidemo::ApiDisconnect();
  kmx::test::StopScript();
  // Nothing the client opened or allocated outlives its search.
  Require(kmx::test::LiveHandles() == handles && kmx::test::LiveLocalAllocations() == blocks);

  Require(w.registry[0].processId == claimed);
  for (uint32_t i = 1; i < 16 && i < w.slots; ++i) {
    if (ours >> i & 1) {
      Require(w.registry[i].inUse == 1);
    } else {
      Require(w.registry[i].inUse == before[i].inUse || w.registry[i].inUse == 0);
    }
    Require(std::memcmp(w.registry[i].texts, before[i].texts, sizeof before[i].texts) == 0);
  }
  return 0;
}
