// The shell pieces: logs the tests read, the scripted open-file dialog, and
// the control-panel host.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kmx/shell.h"

namespace {

// Provides shell services whose behaviour is scripted and recorded: debug text and help calls are
// appended to a log, the open-file dialog takes its answer from a string set beforehand, and a
// control-panel library is driven through its message sequence. One Logs object holds the recorded
// state under one mutex, while the dialog's error code is kept per thread. A test calls
// AnswerOpenFile, then GetOpenFileNameA, then LastOpenFileRequest; an answer is used up by the
// dialog call that reads it.
struct Logs {
  std::mutex lock;
  std::string debug;
  std::vector<kmx::test::HelpCall> help;
  std::string answer;
  kmx::test::OpenFileRequest request;
};
Logs& L() {
  // Allocated once and never deleted, so a call made during static destruction still finds a live
  // mutex.
  static auto* logs = new Logs();
  return *logs;
}

thread_local DWORD t_dialogError = 0;

BOOL Fail(DWORD error) {
  t_dialogError = error;
  return FALSE;
}

}  // namespace

extern "C" {

// _Exit runs no atexit handlers and no static destructors.
void ExitProcess(UINT code) { std::_Exit(int(code)); }

void OutputDebugStringA(LPCSTR text) {
  if (!text) return;
  std::lock_guard lock(L().lock);
  L().debug += text;
}

BOOL WinHelpA(HWND, LPCSTR file, UINT command, ULONG_PTR data) {
  std::lock_guard lock(L().lock);
  L().help.push_back({file ? file : "", command, data});
  return TRUE;
}

DWORD CommDlgExtendedError() { return t_dialogError; }

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) {
  // Cleared first, so that a cancel, which returns FALSE without going through Fail, reads back as
  // error 0.
  t_dialogError = 0;
  if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEA)) return Fail(CDERR_STRUCTSIZE);
  if (!ofn->lpstrFile || ofn->nMaxFile == 0) return Fail(CDERR_INITIALIZATION);
  std::string answer;
  {
    std::lock_guard lock(L().lock);
    kmx::test::OpenFileRequest r;
    r.flags = ofn->Flags;
    r.maxFile = ofn->nMaxFile;
    r.title = ofn->lpstrTitle ? ofn->lpstrTitle : "";
    r.initialDir = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : "";
    // The filter is a run of terminated strings closed by an empty one: "Text", "*.txt", "" is
    // recorded as "Text|*.txt|".
    for (const char* p = ofn->lpstrFilter; p && *p; p += std::strlen(p) + 1) r.filter += std::string(p) + "|";
    L().request = r;
    answer = L().answer;
    L().answer.clear();
  }
  if (answer.empty()) return FALSE;  // cancelled
  if ((ofn->Flags & OFN_FILEMUSTEXIST) && GetFileAttributesA(answer.c_str()) == INVALID_FILE_ATTRIBUTES) {
    // The dialog says so and stays open; the script's user then cancels.
    std::lock_guard lock(L().lock);
    L().request.refused = answer + ": file not found";
    return FALSE;
  }
  // The extra one is the terminator: a 12-character path needs nMaxFile of 13. When it does not
  // fit, the first two bytes of the buffer receive the needed size, capped at 0xFFFF.
  if (answer.size() + 1 > ofn->nMaxFile) {
    if (ofn->nMaxFile >= 2) {
      const WORD needed = WORD(answer.size() + 1 > 0xFFFF ? 0xFFFF : answer.size() + 1);
      std::memcpy(ofn->lpstrFile, &needed, 2);
    }
    return Fail(FNERR_BUFFERTOOSMALL);
  }
  std::memcpy(ofn->lpstrFile, answer.c_str(), answer.size() + 1);
  // For "C:\dir\a.txt" the last separator is at 6, so the name starts at 7 and the extension at 9.
  // Without a dot the extension index points at the terminator.
  const size_t slash = answer.find_last_of("\\:");
  const size_t offset = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = answer.find('.', offset);
  ofn->nFileOffset = WORD(offset);
  ofn->nFileExtension = WORD(dot == std::string::npos ? answer.size() : dot + 1);
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle) {
    const std::string title = answer.substr(offset);
    const size_t n = std::min<size_t>(title.size(), ofn->nMaxFileTitle - 1);
    std::memcpy(ofn->lpstrFileTitle, title.data(), n);
    ofn->lpstrFileTitle[n] = 0;
  }
  return TRUE;
}

}  // extern "C"

namespace kmx {

AppletRun RunControlPanelApplet(const char* library, int index, HWND controlPanel) {
  AppletRun run;
  const HMODULE m = LoadLibraryA(library);
  const auto applet = m ? GetProcAddressAs<APPLET_PROC>(m, "CPlApplet") : nullptr;
  if (!applet) {
    if (m) FreeLibrary(m);
    return run;
  }
  run.loaded = true;
  run.initialised = applet(controlPanel, CPL_INIT, 0, 0) != 0;
  if (run.initialised) {
    run.count = applet(controlPanel, CPL_GETCOUNT, 0, 0);
    for (LONG i = 0; i < run.count; ++i) {
      NEWCPLINFOA info{};
      info.dwSize = sizeof info;
      applet(controlPanel, CPL_NEWINQUIRE, i, reinterpret_cast<LPARAM>(&info));
      run.applets.push_back(info);
    }
    // An index outside the range opens no applet, but the inquiries and the stop messages still
    // run.
    if (index >= 0 && index < run.count)
      run.dblclk = applet(controlPanel, CPL_DBLCLK, index, run.applets[size_t(index)].lData);
    for (LONG i = 0; i < run.count; ++i) applet(controlPanel, CPL_STOP, i, run.applets[size_t(i)].lData);
  }
  // Sent even when CPL_INIT failed, and before FreeLibrary, because applet points into the
  // library.
  applet(controlPanel, CPL_EXIT, 0, 0);
  FreeLibrary(m);
  return run;
}

}  // namespace kmx

namespace kmx::test {

std::string DebugOutput() {
  std::lock_guard lock(L().lock);
  return L().debug;
}
void ClearDebugOutput() {
  std::lock_guard lock(L().lock);
  L().debug.clear();
}
std::vector<HelpCall> HelpCalls() {
  std::lock_guard lock(L().lock);
  return L().help;
}
void ClearShellLogs() {
  std::lock_guard lock(L().lock);
  L().debug.clear();
  L().help.clear();
}
void AnswerOpenFile(const std::string& path) {
  std::lock_guard lock(L().lock);
  L().answer = path;
}
OpenFileRequest LastOpenFileRequest() {
  std::lock_guard lock(L().lock);
  return L().request;
}

}  // namespace kmx::test
