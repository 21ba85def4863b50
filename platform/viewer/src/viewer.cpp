// The design-review viewer stand-in: one simulated process per instance.
#include "kmx/viewer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace kmx::viewer {

using vtapi::ApiRegistrySlot;

namespace {

constexpr const char* kApiClass = "RevaltoApiWindow";
constexpr const char* kMainClass = "RevaltoMainWindow";
// Upper limit for the waits on locks, replies and processes here, so a stuck partner delays a test
// instead of hanging it.
constexpr DWORD kWaitMs = 5000;
constexpr UINT_PTR kQuitTimer = 1;
constexpr UINT kQuitPollMs = 5;
constexpr DWORD kQuitAfterClientMs = 50;

std::string Name(const char* format, int slot) {
  char name[64];
  std::snprintf(name, sizeof name, format, slot);
  return name;
}

// Slots the mapping at `view` truly holds, whatever its header claims.
uint32_t TrueSlots(const void* view) {
  // The size comes from the mapped region itself, rounded down to whole slots. A failed query
  // counts as no slots.
  MEMORY_BASIC_INFORMATION info{};
  if (!VirtualQuery(view, &info, sizeof info)) return 0;
  return uint32_t(std::min<SIZE_T>(info.RegionSize / sizeof(ApiRegistrySlot), UINT32_MAX));
}

}  // namespace

// Shared by the Viewer object and its simulated process. The mutex guards the requests and the
// views, which change while the viewer serves. The slot, ids and windows are filled in before
// `started` is signalled, and Start waits for that signal before a caller reads them.
struct Viewer::State {
  ViewerOptions options;
  mutable std::mutex lock;
  int slot = -1;
  DWORD processId = 0;
  HWND api = 0, main = 0, stray = 0;
  std::vector<Request> requests;
  std::array<std::array<int32_t, 4>, 3> views{};
  HANDLE started = 0;
  bool ok = false;
  HANDLE process = 0;
  DWORD clientSeenAt = 0;  // quitWhenClientWaits: when the instance lock first appeared
};

namespace {

// Gives null until ViewerMain attaches the state, which happens only after the window has been
// created.
Viewer::State* StateOf(HWND window) { return reinterpret_cast<Viewer::State*>(GetWindowLongPtrA(window, GWL_USERDATA)); }

void SendReply(HWND client, HWND from, const std::vector<uint8_t>& data) {
  // The block and its data need to last only for the send, which returns after the client has
  // handled the message or the time limit has passed.
  COPYDATASTRUCT block{0, DWORD(data.size()), data.empty() ? nullptr : const_cast<uint8_t*>(data.data())};
  DWORD_PTR result = 0;
  SendMessageTimeoutA(client, WM_COPYDATA, WPARAM(from), reinterpret_cast<LPARAM>(&block), SMTO_NORMAL, kWaitMs,
                      &result);
}

// Runs while the client is still blocked in its own send, so replies reach the client before its
// request returns. A malformed or unknown request gets the code 2 and no reply.
LRESULT OnRequest(Viewer::State& s, HWND api, HWND client, const COPYDATASTRUCT* block) {
  constexpr LRESULT kBadRequest = 2;
  // The low bits carry the function number, and the remaining bits must equal the request base.
  if (!block || (block->dwData & ~ULONG_PTR(vtapi::kFunctionMask)) != vtapi::kRequestBase) return kBadRequest;
  Request r{uint32_t(block->dwData & vtapi::kFunctionMask), {}, client};
  if (block->cbData && block->lpData) {
    const auto* bytes = static_cast<const uint8_t*>(block->lpData);
    r.arguments.assign(bytes, bytes + block->cbData);
  }
  {
    // Recorded before the function is checked, so unknown ones are listed as well. The lock is
    // released before the delay and the sends, which lets a test read the list while a reply is
    // pending.
    std::lock_guard guard(s.lock);
    s.requests.push_back(r);
  }
  if (s.options.replyDelayMs) Sleep(s.options.replyDelayMs);

  int32_t view = -1;
  // With fewer than four argument bytes the view stays -1, which fails the range check just like a
  // bad index.
  if (r.arguments.size() >= sizeof view) std::memcpy(&view, r.arguments.data(), sizeof view);
  const bool viewOk = view >= 0 && view < int32_t(s.views.size());
  std::vector<uint8_t> reply;
  switch (r.function) {
    case vtapi::kGetVersion:
      // Filled with zeros and copied one byte short of the end, so even an overlong version text
      // stays terminated.
      reply.assign(vtapi::kVersionReplyBytes, 0);
      std::memcpy(reply.data(), s.options.version.data(),
                  std::min<size_t>(s.options.version.size(), vtapi::kVersionReplyBytes - 1));
      break;
    case vtapi::kGetView: {
      if (!viewOk) return kBadRequest;
      vtapi::ApiViewReply v{};
      {
        // The inner block ends the lock before the reply goes out; a client that read the views
        // while handling the reply would otherwise wait on it.
        std::lock_guard guard(s.lock);
        std::copy(s.views[size_t(view)].begin(), s.views[size_t(view)].end(), v.values);
      }
      reply.resize(sizeof v);
      std::memcpy(reply.data(), &v, sizeof v);
      break;
    }
    case vtapi::kSetView: {
      vtapi::ApiSetViewArgs a{};
      if (!viewOk || r.arguments.size() < sizeof a) return kBadRequest;
      std::memcpy(&a, r.arguments.data(), sizeof a);
      std::lock_guard guard(s.lock);
      std::copy(a.values, a.values + 4, s.views[size_t(view)].begin());
      // Setting a view returns the answer directly and sends no reply, so the reply modes have no
      // effect on it.
      return s.options.answer;
    }
    default:
      return kBadRequest;
  }
  switch (s.options.reply) {
    case ReplyMode::Normal:
      SendReply(client, api, reply);
      break;
    case ReplyMode::Short:
      reply.pop_back();
      SendReply(client, api, reply);
      break;
    case ReplyMode::None:
      break;
    case ReplyMode::ThirdWindow: {
      // Same length as the true reply but filled with 0x7F and sent last, so a client that does
      // not check the sender ends up with visibly wrong data.
      std::vector<uint8_t> stray(reply.size(), 0x7F);
      SendReply(client, api, reply);
      SendReply(client, s.stray, stray);
      break;
    }
    case ReplyMode::Twice:
      SendReply(client, api, reply);
      SendReply(client, api, reply);
      break;
  }
  return s.options.answer;
}

// Window procedure of the API window, the only one that answers requests. A WM_CLOSE posted by
// Stop goes through the default handling, which destroys the window, and that ends the message
// loop.
LRESULT ApiWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Viewer::State* s = StateOf(window);
  switch (message) {
    case WM_COPYDATA:
      if (!s) return 0;
      return OnRequest(*s, window, HWND(wParam), reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    case WM_TIMER:
      // A busy instance that ends while a client waits for it.
      if (s && wParam == kQuitTimer && s->options.quitWhenClientWaits) {
        // Opening works as soon as the mutex exists, whoever owns it. The handle is closed again
        // at once, so the probe does not keep the mutex alive.
        const HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, Name(vtapi::kInstanceLockFormat, s->slot).c_str());
        if (m) {
          CloseHandle(m);
          if (!s->clientSeenAt) s->clientSeenAt = GetTickCount() | 1;
        }
        if (s->clientSeenAt && GetTickCount() - s->clientSeenAt >= kQuitAfterClientMs) DestroyWindow(window);
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

void RegisterClasses() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = ApiWndProc;
  wc.lpszClassName = kApiClass;
  RegisterClassA(&wc);  // every instance shares the module's classes
  // The main and stray windows get default handling only, so a request sent to them is not served.
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = kMainClass;
  RegisterClassA(&wc);
}

// Lays out the description and the directory as two terminated strings, one right after the other.
// The zero fill supplies both terminators, so "Revalto" takes bytes 0 to 6, byte 7 stays zero and
// the directory starts at byte 8.
void WriteTexts(const ViewerOptions& o, const std::string& directory, char (&texts)[vtapi::kSlotTextBytes]) {
  std::memset(texts, 0, sizeof texts);
  if (o.rawTexts) {
    std::copy_n(o.rawTexts->begin(), std::min(o.rawTexts->size(), sizeof texts), texts);  // may be empty
    return;
  }
  // Two bytes are held back for the terminators. The description is cut first, and the directory
  // gets what is left.
  const std::string d = o.description.substr(0, sizeof texts - 2);
  const std::string dir = directory.substr(0, sizeof texts - 2 - d.size());
  std::memcpy(texts, d.data(), d.size());
  std::memcpy(texts + d.size() + 1, dir.data(), dir.size());
}

DWORD ViewerMain(void* context) {
  // The process keeps the state alive however long it outlives its Viewer.
  const std::shared_ptr<Viewer::State> keep = *static_cast<std::shared_ptr<Viewer::State>*>(context);
  // Start put this pointer on the heap to pass it through a void pointer; once the process runs,
  // freeing it is the process's job.
  delete static_cast<std::shared_ptr<Viewer::State>*>(context);
  Viewer::State* s = keep.get();
  const ViewerOptions& o = s->options;
  s->processId = GetCurrentProcessId();
  const HANDLE lock = CreateMutexA(nullptr, FALSE, vtapi::kRegistryLockName);
  HANDLE mapping = 0, ready = 0;
  ApiRegistrySlot* registry = nullptr;
  // Signals `started` with `ok` still false, so Start returns at once instead of sitting out its
  // full wait.
  const auto fail = [&] {
    if (lock) ReleaseMutex(lock);
    if (registry) UnmapViewOfFile(registry);
    if (mapping) CloseHandle(mapping);
    if (lock) CloseHandle(lock);
    SetEvent(s->started);
    return DWORD(1);
  };
  // The registry lock is held from here until the slot is filled in, so two instances starting
  // together cannot pick the same slot. A lock abandoned by a dead owner counts as taken; only a
  // timeout is refused.
  if (!lock || WaitForSingleObject(lock, kWaitMs) == WAIT_TIMEOUT) return fail();
  mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                               o.registrySlots * DWORD(sizeof(ApiRegistrySlot)), vtapi::kRegistryName);
  // Creating a mapping that already exists still gives a handle, and only the last error tells the
  // two cases apart. It must be read before another call changes it.
  const bool made = mapping && GetLastError() != ERROR_ALREADY_EXISTS;
  if (mapping) registry = static_cast<ApiRegistrySlot*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  if (!registry) return fail();
  const uint32_t held = TrueSlots(registry);
  // Slot 0 is the header, and its processId field holds the slot count. Only the instance that
  // made the registry writes it.
  if (made && held) registry[0].processId = o.claimedSlots.value_or(o.registrySlots);
  // The smaller number wins: a header claiming 100 slots over a mapping that holds 64 is searched
  // only up to 63, so the loop never leaves the view.
  const uint32_t slots = held ? std::min(registry[0].processId, held) : 0;
  // Slot 0 is skipped as the header, so a registry of 8 slots has room for 7 instances, and the
  // lowest free slot is taken.
  for (uint32_t i = 1; i < slots && s->slot < 0; ++i)
    if (!registry[i].inUse) s->slot = int(i);
  if (s->slot < 0) return fail();

  RegisterClasses();
  s->api = CreateWindowExA(0, kApiClass, "Revalto API", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
  s->stray = CreateWindowExA(0, kMainClass, "Revalto stray", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
  if (!o.mainTitle.empty()) {
    const RECT& r = o.mainRect;
    s->main = CreateWindowExA(0, kMainClass, o.mainTitle.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, r.left, r.top,
                              r.right - r.left, r.bottom - r.top, 0, 0, 0, nullptr);
  }
  if (!s->api) return fail();
  SetWindowLongPtrA(s->api, GWL_USERDATA, reinterpret_cast<LONG_PTR>(s));
  // A manual-reset event stays signalled for all waiting clients. Nothing here sets it later, so a
  // busy instance never appears ready.
  ready = CreateEventA(nullptr, TRUE, o.busy ? FALSE : TRUE, Name(vtapi::kInstanceReadyFormat, s->slot).c_str());

  char cwd[vtapi::kSlotTextBytes]{};
  GetCurrentDirectoryA(sizeof cwd, cwd);
  ApiRegistrySlot& mine = registry[s->slot];
  // The current directory gets a backslash added, so "C:\MODELS" is stored as "C:\MODELS\". A
  // directory given in the options is stored as it stands.
  WriteTexts(o, o.directory.value_or(std::string(cwd) + "\\"), mine.texts);
  mine.window = s->api;
  mine.processId = s->processId;
  mine.reserved = 0;
  // Marked in use only after the other fields are filled in, so the slot is not announced half
  // written.
  mine.inUse = 1;
  ReleaseMutex(lock);
  if (o.quitWhenClientWaits) SetTimer(s->api, kQuitTimer, kQuitPollMs, nullptr);
  // Set before the event, because Start reads it as soon as the event wakes it.
  s->ok = true;
  SetEvent(s->started);

  MSG msg{};
  while (GetMessageA(&msg, 0, 0, 0) > 0) DispatchMessageA(&msg);

  // If the lock cannot be had in time, the slot stays marked, just as with leaveSlot. This comes
  // before the unmapping because `mine` points into the view.
  if (WaitForSingleObject(lock, kWaitMs) != WAIT_TIMEOUT) {
    if (!o.leaveSlot) mine.inUse = 0;
    ReleaseMutex(lock);
  }
  // The API window is normally gone already, as its destruction ended the loop; the check also
  // passes over a main window that was never made.
  for (HWND w : {s->main, s->stray, s->api})
    if (IsWindow(w)) DestroyWindow(w);
  if (ready) CloseHandle(ready);
  UnmapViewOfFile(registry);
  CloseHandle(mapping);
  CloseHandle(lock);
  return 0;
}

}  // namespace

Viewer::Viewer(ViewerOptions options) : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
  // Copied so that requests setting a view change the live values and leave the options as given.
  state_->views = state_->options.views;
}

Viewer::~Viewer() { Stop(); }

// Calling it again while a process handle is held starts nothing new and returns the earlier
// result.
bool Viewer::Start() {
  if (state_->process) return state_->ok;
  state_->started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  auto* context = new std::shared_ptr<State>(state_);
  if (!kmx::StartProcess("revalto", state_->options.processDirectory.c_str(), ViewerMain, context, &id,
                         &state_->process)) {
    // The process never ran, so the pointer it would have freed is freed here.
    delete context;
    return false;
  }
  const HANDLE both[2] = {state_->started, state_->process};
  // Waiting on the process as well ends the wait early if it exits without signalling.
  WaitForMultipleObjects(2, both, FALSE, kWaitMs);
  return state_->ok;
}

// Does nothing without a process, so the destructor can follow an explicit call. The close message
// is posted, not sent, because a window has to be destroyed by the thread that made it.
void Viewer::Stop() {
  if (!state_->process) return;
  if (IsWindow(state_->api)) PostMessageA(state_->api, WM_CLOSE, 0, 0);
  WaitForSingleObject(state_->process, kWaitMs);
  CloseHandle(state_->process);
  CloseHandle(state_->started);
  state_->process = state_->started = 0;
}

int Viewer::slot() const { return state_->slot; }
DWORD Viewer::processId() const { return state_->processId; }
HWND Viewer::apiWindow() const { return state_->api; }
HWND Viewer::mainWindow() const { return state_->main; }

// Returns a copy made under the lock, so the caller can walk it while further requests arrive.
std::vector<Request> Viewer::Requests() const {
  std::lock_guard guard(state_->lock);
  return state_->requests;
}

std::array<int32_t, 4> Viewer::View(int index) const {
  std::lock_guard guard(state_->lock);
  // A bad index throws std::out_of_range; a negative one turns into a huge unsigned value and
  // throws too.
  return state_->views.at(size_t(index));
}

Registry::Registry(uint32_t slots, std::optional<uint32_t> claimedSlots) {
  lock_ = CreateMutexA(nullptr, FALSE, vtapi::kRegistryLockName);
  mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                slots * DWORD(sizeof(ApiRegistrySlot)), vtapi::kRegistryName);
  // If a registry exists already, the view stays null and ok() is false, so a test cannot write
  // into one that it did not make.
  if (!lock_ || !mapping_ || GetLastError() == ERROR_ALREADY_EXISTS) return;
  view_ = static_cast<ApiRegistrySlot*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  slots_ = view_ ? TrueSlots(view_) : 0;
  if (view_) view_[0].processId = claimedSlots.value_or(slots);
}

Registry::~Registry() {
  if (view_) UnmapViewOfFile(view_);
  if (mapping_) CloseHandle(mapping_);
  if (lock_) CloseHandle(lock_);
}

// Limited by the slots really mapped, not by the claimed count. Index 0 gives the header, and the
// pointer is good only while this object lives.
ApiRegistrySlot* Registry::Slot(uint32_t index) { return view_ && index < slots_ ? &view_[index] : nullptr; }
void Registry::Lock() { WaitForSingleObject(lock_, kWaitMs); }
void Registry::Unlock() { ReleaseMutex(lock_); }

}  // namespace kmx::viewer
