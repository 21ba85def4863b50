// The sample's interface client against a hostile registry of viewer
// instances and viewers that misbehave, on the headless desktop: the client
// runs as a program of its own and makes a few calls; a user answers the
// chooser when it shows.
//
// Input: registry byte (bits 0-3 its slots less one, bit 4 the header claims
// the next word, bit 5 no registry before the first viewer), viewer count
// byte (0-3); per viewer a flags byte (bits 0-2 the reply mode, bit 3 busy
// and ending once a client waits, bit 4 leaves its slot behind, bit 5 raw
// texts of the next byte's length, bit 6 in the client's directory, bit 7
// answers the next word), its reply delay (0-3 ms) and, without raw texts,
// a description of the next byte's length (up to 63); an edit count byte
// (0-7), each edit a slot byte, a field byte and its value; four answers
// for the chooser; then the calls, one byte each with their arguments.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api_client.h"
#include "input.h"
#include "kmx/base_test.h"
#include "kmx/user_test.h"
#include "kmx/viewer.h"

namespace {

namespace vtapi = kmx::vtapi;
using kmx::viewer::ReplyMode;
using kmx::viewer::ViewerOptions;

constexpr const char* kClientDirectory = "C:\\CLIENT";
constexpr int kMaxViewers = 3;
constexpr int kMaxCalls = 4;
constexpr int kChooserAnswers = 4;
constexpr ReplyMode kReplies[] = {ReplyMode::Normal, ReplyMode::Short, ReplyMode::None, ReplyMode::ThirdWindow,
                                  ReplyMode::Twice};

std::string Text(kmxfuzz::Input& in, size_t max) {
  const std::vector<uint8_t> b = in.Bytes(in.U8() % (max + 1));
  return std::string(b.begin(), b.end());
}

ViewerOptions ReadViewer(kmxfuzz::Input& in, int index, bool first, uint32_t slots, std::optional<uint32_t> claimed) {
  ViewerOptions o;
  const uint8_t flags = in.U8();
  o.reply = kReplies[(flags & 7) % std::size(kReplies)];
  // A busy viewer would keep every call waiting; it ends as soon as the client waits.
  o.busy = o.quitWhenClientWaits = flags & 0x08;
  o.leaveSlot = flags & 0x10;
  o.replyDelayMs = in.U8() & 3;
  o.processDirectory = (flags & 0x40) ? std::string(kClientDirectory) : "C:\\MODELS\\V" + std::to_string(index);
  if (flags & 0x80) o.answer = int32_t(in.U32());
  if (flags & 0x20) {
    const std::vector<uint8_t> raw = in.Bytes(size_t(in.U8()) * 2);
    o.rawTexts = std::vector<char>(raw.begin(), raw.end());
  } else {
    o.description = Text(in, 63);
  }
  // One main window, small: painting is not what is tested here.
  o.mainTitle = index == 0 ? "Revalto - plant.vtx" : "";
  o.mainRect = {8, 8, 48, 32};
  if (first) {
    o.registrySlots = slots;
    o.claimedSlots = claimed;
  }
  return o;
}

// One edit of a slot as a peer might leave it: counts, flags, another
// instance's process or window, texts.
void Edit(kmxfuzz::Input& in, kmx::viewer::Registry& registry, const std::vector<std::unique_ptr<kmx::viewer::Viewer>>& viewers) {
  vtapi::ApiRegistrySlot* slot = registry.Slot(in.U8() & 15);
  const uint8_t field = in.U8();
  const kmx::viewer::Viewer* other = viewers.empty() ? nullptr : viewers[(field >> 4) % viewers.size()].get();
  uint32_t value = 0;
  switch (field & 7) {
    case 0:
    case 1:
    case 2:
      value = in.U32();
      break;
    case 3:
      value = other ? other->processId() : GetCurrentProcessId();
      break;
    case 4:
      value = other ? uint32_t(uintptr_t(other->apiWindow())) : 0;
      break;
    case 5:
      value = other ? uint32_t(uintptr_t(other->mainWindow())) : 0;
      break;
    default:
      break;
  }
  const std::vector<uint8_t> texts = (field & 7) >= 6 ? in.Bytes(in.U8() * 2) : std::vector<uint8_t>{};
  if (!slot) return;
  registry.Lock();
  switch (field & 7) {
    case 0: slot->inUse = value; break;
    case 1: slot->processId = value; break;  // in the header: the slot count
    case 2: slot->window = value; break;
    case 3: slot->processId = value; break;
    case 4:
    case 5: slot->window = value; break;
    default: {
      const size_t at = (field >> 3) % vtapi::kSlotTextBytes;
      const size_t n = std::min(texts.size(), vtapi::kSlotTextBytes - at);
      if (n) std::memcpy(slot->texts + at, texts.data(), n);
      break;
    }
  }
  registry.Unlock();
}

struct Run {
  std::vector<uint8_t> calls;
  kmx::test::UserScript script;
};

DWORD ClientMain(void* context) {
  Run* run = static_cast<Run*>(context);
  kmx::test::RunScript(run->script);
  kmxfuzz::Input in(run->calls.data(), run->calls.size());
  for (int n = 0; n < kMaxCalls && !in.empty(); ++n) {
    const uint8_t op = in.U8();
    int32_t values[4] = {};
    char text[vtapidemo::kVersionTextBytes];
    switch (op % 3) {
      case 0:
        vtapidemo::ApiGetVersion(text);
        break;
      case 1:
        vtapidemo::ApiGetView(int(int8_t(in.U8())), values);
        break;
      default: {
        const int view = int(in.U32());
        for (int32_t& v : values) v = int32_t(in.U32());
        vtapidemo::ApiSetView(view, values);
        break;
      }
    }
  }
  vtapidemo::ApiDisconnect();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kmx::test::HeadlessDesktop* desktop = [] {
    auto* d = new kmx::test::HeadlessDesktop(320, 240);
    // Nothing a chooser or a viewer waits for may hold an input for long.
    kmx::test::SetMessageWaitLimit(2000);
    return d;
  }();
  if (!desktop->ok()) return 0;
  kmxfuzz::Input in(data, size);
  const uint8_t shape = in.U8();
  const uint32_t slots = 1 + (shape & 15);
  const std::optional<uint32_t> claimed = (shape & 0x10) ? std::optional<uint32_t>(in.U32()) : std::nullopt;
  std::optional<kmx::viewer::Registry> registry;
  if (!(shape & 0x20)) registry.emplace(slots, claimed);

  std::vector<std::unique_ptr<kmx::viewer::Viewer>> viewers;
  const int count = in.U8() % (kMaxViewers + 1);
  for (int i = 0; i < count; ++i) {
    viewers.push_back(std::make_unique<kmx::viewer::Viewer>(ReadViewer(in, i, i == 0, slots, claimed)));
    viewers.back()->Start();
  }
  const int edits = in.U8() & 7;
  for (int i = 0; i < edits; ++i)
    if (registry && registry->ok()) Edit(in, *registry, viewers);

  Run run;
  for (int i = 0; i < kChooserAnswers; ++i) {
    const uint8_t a = in.U8();
    if (a % 3 == 0) {
      run.script.Click(IDCANCEL);
    } else {
      if (a % 3 == 2) run.script.Pick(vtapidemo::kChooserListId, (a / 3) & 3);
      run.script.Click(IDOK);
    }
  }
  run.calls = in.Rest();
  DWORD id = 0;
  HANDLE process = 0;
  if (kmx::StartProcess("vtapidemo", kClientDirectory, ClientMain, &run, &id, &process)) {
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
  }
  for (auto& v : viewers) v->Stop();
  // Nothing of the ended processes may still be on its way out at the leak check.
  kmx::test::JoinEndedProcesses();
  return 0;
}
