// Client of the design-review viewer's interface.
#include "api_client.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vtapidemo {

using kmx::vtapi::ApiRegistrySlot;

namespace {

// Finds a running viewer through a registry in shared memory and talks to it with WM_COPYDATA
// messages. Each public call checks its buffer, runs ApiCall, reads what it needs from g.reply and
// ends with ApiEndCall, which frees the reply and lets other clients have the instance. ApiCall
// first runs ApiConnect, which searches only when no instance is chosen. The viewer's reply
// arrives at ApiReplyWndProc while ApiCall is still blocked in its send, so the two share g on one
// thread. The chosen instance, its handles and the reply window stay in g between calls.
constexpr DWORD kProcessAccess = PROCESS_QUERY_INFORMATION | SYNCHRONIZE;
// Fixed room for the chooser's template. TemplateWriter refuses to write past it, and
// ChooseInstance then shows no dialog.
constexpr size_t kTemplateBytes = 1024;

// Process-wide: one chosen instance and one reply window for the program.
struct Client {
  // -1 means no instance is chosen. While it is 0 or more, process is an open handle, which
  // ApiConnect relies on.
  int slot = -1;
  HWND target = 0;
  DWORD processId = 0;
  HANDLE process = 0;
  HANDLE instanceLock = 0;
  // True from the wait in ApiConnect until ApiEndCall or ForgetInstance, so that the mutex is
  // released once for each time it is taken.
  bool lockOwned = false;
  HANDLE ready = 0;
  // Belongs to this program rather than to an instance, so ForgetInstance leaves it and only
  // ApiDisconnect destroys it.
  HWND replyWindow = 0;
  bool inCall = false;  // replies are taken only while a request is out
  HLOCAL reply = nullptr;
  DWORD replySize = 0;
};
Client g;

// An abandoned mutex, whose last owner ended without releasing it, is still handed to the waiter.
// Counting that as a failure would leave it held with nobody to release it.
bool Owned(DWORD wait) { return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED; }

std::string Name(const char* format, int slot) {
  char name[64];
  std::snprintf(name, sizeof name, format, slot);
  return name;
}

// Folds only A to Z, so "c:\WORK\" equals "C:\Work\" while bytes above 127 must match exactly. The
// sizes are compared first because std::equal would otherwise read past the end of a shorter b.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

void FreeReply() {
  if (g.reply) LocalFree(g.reply);
  g.reply = nullptr;
  g.replySize = 0;
}

// Drops the chosen instance so that the next call looks for one again.
void ForgetInstance() {
  // Closing a handle does not give up ownership of a mutex, so the release must come first or
  // other clients would go on waiting for it.
  if (g.lockOwned) ReleaseMutex(g.instanceLock);
  g.lockOwned = false;
  for (HANDLE* h : {&g.instanceLock, &g.ready, &g.process}) {
    if (*h) CloseHandle(*h);
    *h = 0;
  }
  g.slot = -1;
  g.target = 0;
  g.processId = 0;
}

// The window still exists and belongs to the instance's process.
bool WindowOfProcess(HWND window, DWORD processId) {
  // Window handles are reused, so an existing window is not enough: it must also belong to the
  // expected process.
  DWORD owner = 0;
  return IsWindow(window) && GetWindowThreadProcessId(window, &owner) && owner == processId;
}

// Live can be offered to the user, Unreachable is passed over but keeps its slot, and Gone has its
// slot cleared.
enum class Probe { Live, Unreachable, Gone };

// Only a process known to have ended makes its slot free: one we may not
// open (another user's) or whose window is elsewhere is left alone.
Probe ProbeSlot(DWORD processId, HWND window) {
  const HANDLE process = OpenProcess(kProcessAccess, FALSE, processId);
  // OpenProcess reports ERROR_INVALID_PARAMETER when no process has this id. Any other error, such
  // as access denied, does not prove that it ended.
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER ? Probe::Gone : Probe::Unreachable;
  // An ended process can still be opened while someone holds a handle to it. Its handle is then
  // signalled, which a wait of zero detects without blocking.
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  if (ended) return Probe::Gone;
  return WindowOfProcess(window, processId) ? Probe::Live : Probe::Unreachable;
}

// The slot's two texts, each bounded by what is left of the 300 bytes.
void ReadTexts(const ApiRegistrySlot& slot, Instance& out) {
  constexpr size_t n = sizeof slot.texts;
  // The text may fill the array without a null. With "Ship" first is 4, so the directory starts at
  // 5 and has at most 295 bytes; with 300 bytes of text there is no room for a directory and it
  // stays empty.
  const size_t first = strnlen(slot.texts, n);
  out.description.assign(slot.texts, first);
  if (first + 1 < n) out.directory.assign(slot.texts + first + 1, strnlen(slot.texts + first + 1, n - first - 1));
}

// The current directory with its closing backslash; empty when it does not
// fit the registry's texts (then no slot can match it).
std::string HereWithBackslash() {
  char here[kmx::vtapi::kSlotTextBytes];
  const DWORD n = GetCurrentDirectoryA(sizeof here, here);
  // On success n is the length without the null; when the buffer is too small it is the size
  // needed, which is at least sizeof here.
  if (n == 0 || n >= sizeof here) return {};
  return std::string(here, n) + "\\";
}

// Counts the slots that fit in the mapped pages behind the view. The region is measured in whole
// pages, so this bounds what can be read, not how many slots are in use. 0 on failure makes the
// caller scan nothing.
uint32_t SlotsHeld(const void* view) {
  MEMORY_BASIC_INFORMATION info{};
  if (!VirtualQuery(view, &info, sizeof info)) return 0;
  return uint32_t(std::min<SIZE_T>(info.RegionSize / sizeof(ApiRegistrySlot), UINT32_MAX));
}

// Live instances of the registry, clearing the slots of ended processes.
// Runs under the registry lock.
std::vector<Instance> ScanRegistry(ApiRegistrySlot* registry, uint32_t slots) {
  std::vector<Instance> live;
  // Slot 0 is the header, whose processId field carries the slot count, so instances start at 1
  // and a count of 0 or 1 scans nothing.
  for (uint32_t i = 1; i < slots; ++i) {
    ApiRegistrySlot slot;
    // Other processes can write to the registry, so the checks and the copy below work on one
    // snapshot of the slot.
    std::memcpy(&slot, &registry[i], sizeof slot);
    if (!slot.inUse) continue;
    switch (ProbeSlot(slot.processId, HWND(slot.window))) {
      case Probe::Gone:
        registry[i].inUse = 0;
        continue;
      case Probe::Unreachable:
        continue;
      // This break leaves only the switch, so a live slot goes on to be copied; the continues
      // above move to the next slot.
      case Probe::Live:
        break;
    }
    // The index is kept because the names of the instance's mutex and ready event are built from
    // it.
    Instance in{int(i), HWND(slot.window), slot.processId, {}, {}};
    ReadTexts(slot, in);
    live.push_back(std::move(in));
  }
  return live;
}

// Appends to a dialog template in a fixed buffer; any overflow spoils it.
class TemplateWriter {
 public:
  TemplateWriter(BYTE* buffer, size_t size) : p_(buffer), size_(size) {}
  bool ok() const { return ok_; }
  // Must be the first call, since Item counts its controls in the header at the start of the
  // buffer. The count starts at 0. The point size and face name belong in the template only
  // because the style passed in has DS_SETFONT.
  void Dialog(DWORD style, short x, short y, short cx, short cy, const char* title, WORD points, const char* face) {
    const DLGTEMPLATE t{style, 0, 0, x, y, cx, cy};
    Put(&t, sizeof t);
    Word(0);  // no menu
    Word(0);  // the dialog class
    Text(title);
    Word(points);
    Text(face);
  }
  void Item(WORD cls, DWORD style, short x, short y, short cx, short cy, WORD id, const char* text) {
    // Each item header must start on a 4-byte boundary. The offset is what gets aligned, so the
    // buffer itself must be aligned too.
    Align(4);
    const DLGITEMTEMPLATE it{style | WS_CHILD | WS_VISIBLE, 0, x, y, cx, cy, id};
    Put(&it, sizeof it);
    // 0xFFFF announces that the class follows as a predefined ordinal and not as a string.
    Word(0xFFFF);
    Word(cls);
    Text(text);
    Word(0);  // no creation data
    if (ok_) reinterpret_cast<DLGTEMPLATE*>(p_)->cdit++;
  }

 private:
  void Put(const void* data, size_t n) {
    // at_ never passes size_, so the subtraction cannot wrap. After one refusal all later writes
    // are dropped too, so no shorter piece lands after a gap.
    if (!ok_ || n > size_ - at_) {
      ok_ = false;
      return;
    }
    std::memcpy(p_ + at_, data, n);
    at_ += n;
  }
  void Word(WORD w) { Put(&w, sizeof w); }
  void Text(const char* s) {
    // Templates hold 16-bit characters. Going through unsigned char keeps bytes above 127 from
    // being sign-extended. A title of 19 characters takes 40 bytes with its null.
    for (; *s; ++s) Word(WORD(static_cast<unsigned char>(*s)));
    Word(0);
  }
  void Align(size_t to) {
    // From offset 122 this adds two zero bytes to reach 124. The test of ok_ ends the loop when
    // Put refuses, since at_ would then never move.
    while (ok_ && at_ % to) {
      const BYTE zero = 0;
      Put(&zero, 1);
    }
  }
  BYTE* p_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};

constexpr WORD kNoId = 0xFFFF;

}  // namespace

bool FindServerInstance() {
  // Opens the mutex if it exists and otherwise makes it, so the lock works whichever program comes
  // first.
  const HANDLE lock = CreateMutexA(nullptr, FALSE, kmx::vtapi::kRegistryLockName);
  if (!lock) return false;
  if (!Owned(WaitForSingleObject(lock, kApiWaitMs))) {
    CloseHandle(lock);
    return false;
  }
  // Opened, not created: without a registry the list stays empty and the search fails.
  const HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, kmx::vtapi::kRegistryName);
  auto* registry = static_cast<ApiRegistrySlot*>(mapping ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0)
                                                         : nullptr);
  std::vector<Instance> live;
  if (registry) {
    const uint32_t held = SlotsHeld(registry);
    // A header may claim more slots than the mapping holds.
    const uint32_t slots = held ? std::min(registry[0].processId, held) : 0;
    live = ScanRegistry(registry, slots);
    UnmapViewOfFile(registry);
  }
  if (mapping) CloseHandle(mapping);
  // The chooser waits for the user: it runs on the copies, with the lock let go.
  ReleaseMutex(lock);
  CloseHandle(lock);
  if (live.empty()) return false;

  const std::string here = HereWithBackslash();
  int matches = 0, match = -1;
  for (size_t i = 0; i < live.size(); ++i) {
    // A slot without a directory text has an empty directory, which an empty `here` would wrongly
    // match.
    if (!here.empty() && EqualIgnoringCase(live[i].directory, here)) {
      ++matches;
      match = int(i);
    }
  }
  int chosen = -1;
  // A single match on the directory wins over the number of live instances. With no match, a lone
  // instance is taken; in all other cases, two matches included, the user chooses from every live
  // one.
  if (matches == 1) {
    chosen = match;
  } else if (live.size() == 1) {
    chosen = 0;
  } else {
    chosen = ChooseInstance(live);
  }
  if (chosen < 0 || size_t(chosen) >= live.size()) return false;
  const Instance& in = live[size_t(chosen)];
  // This handle stays in g.process, where ApiConnect and ApiCall use it to notice that the
  // instance has ended.
  const HANDLE process = OpenProcess(kProcessAccess, FALSE, in.processId);
  if (!process) return false;
  // It may have ended while the user chose.
  if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0 || !WindowOfProcess(in.window, in.processId)) {
    CloseHandle(process);
    return false;
  }
  // g is written only after every check has passed, so a failed search leaves no half-chosen
  // instance behind.
  g.slot = in.slot;
  g.target = in.window;
  g.processId = in.processId;
  g.process = process;
  return true;
}

int ChooseInstance(const std::vector<Instance>& instances) {
  auto* buffer = static_cast<BYTE*>(LocalAlloc(LPTR, kTemplateBytes));
  if (!buffer) return -1;
  TemplateWriter t(buffer, kTemplateBytes);
  t.Dialog(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_SETFOREGROUND, 50, 40,
           177, 65, "Revalto API Program", 8, "MS Sans Serif");
  t.Item(KMX_ORDINAL_BUTTON, BS_DEFPUSHBUTTON | WS_TABSTOP, 26, 47, 50, 14, IDOK, "OK");
  t.Item(KMX_ORDINAL_BUTTON, BS_PUSHBUTTON | WS_TABSTOP, 94, 47, 50, 14, IDCANCEL, "Cancel");
  t.Item(KMX_ORDINAL_STATIC, SS_LEFT, 9, 5, 63, 8, kNoId, "There are currently");
  t.Item(KMX_ORDINAL_STATIC, SS_RIGHT, 72, 5, 10, 8, kChooserCountId, "");
  t.Item(KMX_ORDINAL_STATIC, SS_LEFT, 85, 5, 78, 8, kNoId, "Revaltos running");
  t.Item(KMX_ORDINAL_STATIC, SS_LEFT, 9, 16, 155, 8, kNoId, "Choose the one for this API program");
  t.Item(KMX_ORDINAL_COMBOBOX, CBS_DROPDOWNLIST | WS_BORDER | WS_VSCROLL | WS_TABSTOP, 5, 29, 168, 36,
         kChooserListId, "");
  INT_PTR result = -1;
  if (t.ok()) {
    // The call is modal, so the vector behind the pointer outlives the dialog procedure's use of
    // it.
    result = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(buffer), 0,
                                     ChooseInstanceDlgProc, reinterpret_cast<LPARAM>(&instances));
  }
  LocalFree(buffer);
  return result >= 0 && size_t(result) < instances.size() ? int(result) : -1;
}

INT_PTR ChooseInstanceDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* instances = reinterpret_cast<const std::vector<Instance>*>(lParam);
      // Only WM_INITDIALOG carries the pointer, so it is kept with the dialog for the OK button.
      SetWindowLongPtrA(dialog, DWL_USER, lParam);
      for (const Instance& in : *instances) {
        // Room for two texts of 300 characters, the two spaces between them and the null: 603
        // bytes.
        char line[2 * kmx::vtapi::kSlotTextBytes + 3];
        std::snprintf(line, sizeof line, "%s  %s", in.description.c_str(), in.directory.c_str());
        // The list has no sort style, so an entry's position is also its index in the vector.
        SendDlgItemMessageA(dialog, kChooserListId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
      }
      SendDlgItemMessageA(dialog, kChooserListId, CB_SETCURSEL, 0, 0);
      SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      char count[16];
      std::snprintf(count, sizeof count, "%d", int(instances->size()));
      SetDlgItemTextA(dialog, kChooserCountId, count);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        const auto* instances = reinterpret_cast<const std::vector<Instance>*>(GetWindowLongPtrA(dialog, DWL_USER));
        const LRESULT picked = SendDlgItemMessageA(dialog, kChooserListId, CB_GETCURSEL, 0, 0);
        // CB_GETCURSEL gives a negative value when nothing is selected, which ends the dialog as a
        // cancel does.
        EndDialog(dialog, instances && picked >= 0 && size_t(picked) < instances->size() ? picked : -1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, -1);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

LRESULT ApiReplyWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_COPYDATA) return DefWindowProcA(window, message, wParam, lParam);
  const auto* block = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  // Only the instance we are calling, only while the call is out.
  if (!g.inCall || !block || HWND(wParam) != g.target) return 0;
  FreeReply();  // a second reply replaces the first
  if (block->cbData) {
    // The sender's data is valid only during this message, so it is copied. LMEM_FIXED makes the
    // handle itself the address to copy to. An empty block skips this and leaves no reply.
    g.reply = block->lpData ? LocalAlloc(LMEM_FIXED, block->cbData) : nullptr;
    if (!g.reply) {
      ReplyMessage(kmx::vtapi::kReplyNoMemory);
      return 1;
    }
    std::memcpy(g.reply, block->lpData, block->cbData);
    g.replySize = block->cbData;
  }
  // Lets the viewer continue at once with 0 as its result; the value returned below no longer
  // reaches it.
  ReplyMessage(0);
  return 1;
}

// Each step is skipped when an earlier call has already done it, so a failure part way keeps what
// was gained. It may leave the instance lock held, even when it fails later, which is why callers
// must still reach ApiEndCall.
bool ApiConnect() {
  // An instance that has ended since the last call gives way to a new search.
  if (g.slot >= 0 && WaitForSingleObject(g.process, 0) == WAIT_OBJECT_0) ForgetInstance();
  if (g.slot < 0 && !FindServerInstance()) return false;
  if (!g.instanceLock) {
    g.instanceLock = CreateMutexA(nullptr, FALSE, Name(kmx::vtapi::kInstanceLockFormat, g.slot).c_str());
    if (!g.instanceLock) return false;
  }
  if (!g.lockOwned) {
    if (!Owned(WaitForSingleObject(g.instanceLock, kApiWaitMs))) return false;
    g.lockOwned = true;
  }
  if (!g.ready) {
    g.ready = OpenEventA(EVENT_ALL_ACCESS, FALSE, Name(kmx::vtapi::kInstanceReadyFormat, g.slot).c_str());
    if (!g.ready) return false;
  }
  if (!g.replyWindow) {
    const HINSTANCE module = GetModuleHandleA(nullptr);
    WNDCLASSA wc{};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = ApiReplyWndProc;
    wc.hInstance = module;
    wc.lpszClassName = kmx::vtapi::kReplyClassName;
    WNDCLASSA known{};
    // Registration fails when the class is already there; finding it then is good enough.
    if (!RegisterClassA(&wc) && !GetClassInfoA(module, wc.lpszClassName, &known)) return false;
    g.replyWindow = CreateWindowExA(0, kmx::vtapi::kReplyClassName, kmx::vtapi::kReplyWindowName, WS_POPUP,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, module,
                                    nullptr);
    if (!g.replyWindow) {
      UnregisterClassA(kmx::vtapi::kReplyClassName, module);
      return false;
    }
  }
  return true;
}

// Returns kUnreachable or the viewer's own answer. A reply stays in g.reply until ApiEndCall,
// which must follow failures as well, since the instance lock may be held.
int ApiCall(uint16_t function, const void* arguments, uint32_t size) {
  using kmx::vtapi::kUnreachable;
  if (!ApiConnect()) return kUnreachable;
  const HANDLE waits[2] = {g.ready, g.process};
  const DWORD wait = WaitForMultipleObjects(2, waits, FALSE, kApiWaitMs);
  // Index 1 is the process handle. On a plain timeout below, the instance stays chosen and a later
  // call tries it again.
  if (wait == WAIT_OBJECT_0 + 1) {
    ForgetInstance();  // ended: a later call may find a new instance
    return kUnreachable;
  }
  if (wait != WAIT_OBJECT_0) return kUnreachable;
  if (!WindowOfProcess(g.target, g.processId)) {
    ForgetInstance();
    return kUnreachable;
  }
  COPYDATASTRUCT request{kmx::vtapi::kRequestBase + function, size, const_cast<void*>(arguments)};
  DWORD_PTR answer = 0;
  FreeReply();
  g.inCall = true;
  // While this waits, the thread still handles messages sent to its windows, which is how the
  // reply reaches ApiReplyWndProc. SMTO_BLOCK would shut it out.
  const LRESULT sent = SendMessageTimeoutA(g.target, WM_COPYDATA, WPARAM(g.replyWindow),
                                           reinterpret_cast<LPARAM>(&request), SMTO_NORMAL | SMTO_ABORTIFHUNG,
                                           kApiWaitMs, &answer);
  g.inCall = false;
  if (!sent) {
    // A slow viewer is kept; only one whose process or window has gone is dropped.
    if (WaitForSingleObject(g.process, 0) == WAIT_OBJECT_0 || !IsWindow(g.target)) ForgetInstance();
    return kUnreachable;
  }
  return int(answer);
}

void ApiEndCall() {
  FreeReply();
  if (g.lockOwned) ReleaseMutex(g.instanceLock);
  g.lockOwned = false;
}

int ApiGetVersion(char* text) {
  using namespace kmx::vtapi;
  if (!text) return kNoBuffer;
  int status = ApiCall(kGetVersion, nullptr, 0);
  if (status == kOk) {
    if (g.reply && g.replySize >= kVersionReplyBytes) {
      const auto* reply = static_cast<const char*>(g.reply);
      // At most 39 bytes are taken and the rest of the 40 is zeroed, so the text always ends in a
      // null: "A-1" is followed by 37 zeros.
      const size_t n = strnlen(reply, kVersionTextBytes - 1);
      std::memcpy(text, reply, n);
      std::memset(text + n, 0, kVersionTextBytes - n);
    } else {
      status = kShortReply;
    }
  }
  ApiEndCall();
  return status;
}

int ApiGetView(int view, int32_t values[4]) {
  using namespace kmx::vtapi;
  if (!values) return kNoBuffer;
  const int32_t index = view;
  int status = ApiCall(kGetView, &index, sizeof index);
  if (status == kOk) {
    // A success answer without a full reply becomes kShortReply and leaves the caller's values
    // untouched.
    if (g.reply && g.replySize >= sizeof(ApiViewReply)) {
      ApiViewReply reply;
      std::memcpy(&reply, g.reply, sizeof reply);
      std::copy(reply.values, reply.values + 4, values);
    } else {
      status = kShortReply;
    }
  }
  ApiEndCall();
  return status;
}

int ApiSetView(int view, const int32_t values[4]) {
  using namespace kmx::vtapi;
  if (!values) return kNoBuffer;
  ApiSetViewArgs args{view, {values[0], values[1], values[2], values[3]}};
  const int status = ApiCall(kSetView, &args, sizeof args);
  ApiEndCall();
  return status;
}

void ApiDisconnect() {
  FreeReply();
  ForgetInstance();
  if (g.replyWindow) {
    // The window goes first, because a class cannot be unregistered while a window of it exists.
    DestroyWindow(g.replyWindow);
    UnregisterClassA(kmx::vtapi::kReplyClassName, GetModuleHandleA(nullptr));
  }
  g.replyWindow = 0;
}

}  // namespace vtapidemo
