// The screen-saver library: the program entry, the saver window and the
// default handling of its messages.
#include "kmx/scrnsave.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "kmx/shell.h"
#include "kmx/winres.h"

extern "C" {
// Turns the command line into one of three runs: a full-screen window, a child inside a given
// preview window, or the configure dialog. WinMain parses the line, sets fChildPreview and enters
// Configure or RunSaver; RunSaver registers the class, creates the window and pumps messages until
// the quit message. Messages go to ScreenSaverProc, and DefScreenSaverProc supplies the closing
// behaviour for those passed to it. Both g_start and fChildPreview must be set before the window
// is created, because messages during creation can already depend on them.
CHAR szName[TITLEBARNAMELEN] = "Screen Saver";
CHAR szAppName[APPNAMEBUFFERLEN] = "";
CHAR szScreenSaver[SCREENSAVERNAMELEN] = "";
HINSTANCE hMainInstance = 0;
HWND hMainWindow = 0;
BOOL fChildPreview = FALSE;
}

namespace {

constexpr const char* kClass = "WindowsScreenSaverClass";
POINT g_start{};  // the pointer when the full-screen window was made

enum class Mode { FullScreen, Configure, Preview, Invalid };

const char* SkipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  return p;
}

// The preview's window: decimal digits, then blanks only, naming a live window.
HWND ParseWindow(const char* p) {
  p = SkipBlanks(p);
  if (*p == ':') p = SkipBlanks(p + 1);
  uint64_t value = 0;
  const char* digits = p;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + uint64_t(*p - '0');
    // Tested after each digit, so the 64-bit value cannot wrap however long the number is;
    // 4294967295 passes and 4294967296 is refused.
    if (value > UINT32_MAX) return 0;
    ++p;
  }
  // "12 " passes and "12x" does not; a missing number is refused too, so 0 never comes from an
  // empty text by accident.
  if (p == digits || *SkipBlanks(p) != '\0') return 0;
  const HWND window = HWND(value);
  return IsWindow(window) ? window : 0;
}

Mode Parse(const char* line, HWND* parent) {
  const char* p = SkipBlanks(line ? line : "");
  if (*p == '\0') return Mode::Configure;
  if (*p != '/' && *p != '-') return Mode::Invalid;
  const char option = char(std::tolower(static_cast<unsigned char>(p[1])));
  // A lone "/" has no option letter: rest then stays on the terminator instead of stepping past
  // it, and option 0 ends in Invalid.
  const char* rest = p[1] ? p + 2 : p + 1;
  switch (option) {
    case 's':
      return *SkipBlanks(rest) == '\0' ? Mode::FullScreen : Mode::Invalid;
    case 'c':
      // A later form passes the owner after a colon; nothing here needs it.
      return Mode::Configure;
    case 'p':
      *parent = ParseWindow(rest);
      return *parent ? Mode::Preview : Mode::Invalid;
    default:
      return Mode::Invalid;
  }
}

INT_PTR ConfigureProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  return ScreenSaverConfigureDialog(dialog, message, wParam, lParam);
}

int Configure(HINSTANCE instance) {
  if (!RegisterDialogClasses(instance)) return 1;
  const INT_PTR r = DialogBoxParamA(instance, MAKEINTRESOURCEA(DLG_SCRNSAVECONFIGURE), 0, ConfigureProc, 0);
  // A saver without a configure dialog has nothing to set.
  if (r == -1 && GetLastError() == ERROR_RESOURCE_TYPE_NOT_FOUND) return 0;
  return r == -1 ? 1 : 0;
}

int RunSaver(HINSTANCE instance, HWND parent) {
  WNDCLASSA wc{};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = ScreenSaverProc;
  wc.hInstance = instance;
  wc.lpszClassName = kClass;
  if (!RegisterClassA(&wc)) return 1;
  HWND window = 0;
  if (parent) {
    RECT r{};
    GetClientRect(parent, &r);
    window = CreateWindowExA(0, kClass, "Preview", WS_CHILD | WS_VISIBLE, 0, 0, r.right - r.left,
                             r.bottom - r.top, parent, 0, instance, nullptr);
  } else {
    RECT desk{};
    GetWindowRect(GetDesktopWindow(), &desk);
    // Taken before the window exists, since mouse messages are measured against this point from
    // the start.
    GetCursorPos(&g_start);
    window = CreateWindowExA(WS_EX_TOPMOST, kClass, szName, WS_POPUP | WS_VISIBLE, desk.left, desk.top,
                             desk.right - desk.left, desk.bottom - desk.top, 0, 0, instance, nullptr);
  }
  int code = 1;
  if (window) {
    hMainWindow = window;
    MSG msg{};
    // GetMessageA gives 0 for the quit message and -1 for an error; comparing with 0 ends the loop
    // on both.
    while (GetMessageA(&msg, 0, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    code = int(msg.wParam);
  }
  hMainWindow = 0;
  UnregisterClassA(kClass, instance);
  return code;
}

}  // namespace

extern "C" LRESULT DefScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!fChildPreview) {
    switch (message) {
      case WM_MOUSEMOVE: {
        POINT at{};
        GetCursorPos(&at);
        // Mouse messages can arrive without real movement, so both axes must stay within the
        // threshold for the saver to go on running.
        if (std::abs(at.x - g_start.x) <= SCRNSAVE_MOVE_THRESHOLD &&
            std::abs(at.y - g_start.y) <= SCRNSAVE_MOVE_THRESHOLD) {
          return 0;
        }
        PostMessageA(window, WM_CLOSE, 0, 0);
        return 0;
      }
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
      case WM_LBUTTONDOWN:
        // Posted, not sent, so this handler returns before the close is processed.
        PostMessageA(window, WM_CLOSE, 0, 0);
        return 0;
      default:
        break;
    }
  }
  // Stands outside the preview test, so that a destroyed preview window also ends the loop in
  // RunSaver, with exit code 0.
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

extern "C" int WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  hMainInstance = instance;
  HWND parent = 0;
  switch (Parse(commandLine, &parent)) {
    case Mode::Configure:
      fChildPreview = FALSE;
      return Configure(instance);
    case Mode::FullScreen:
      fChildPreview = FALSE;
      return RunSaver(instance, 0);
    case Mode::Preview:
      fChildPreview = TRUE;
      return RunSaver(instance, parent);
    case Mode::Invalid:
      break;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 1;
}
