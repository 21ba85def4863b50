// What the program and the applet share around the dialogs: the language
// library, the help file, fatal messages, window placement and the colour
// answers of every dialog.
#include <clocale>
#include <cstdio>
#include <cstring>

#include "kmx/winres.h"
#include "ui.h"
#include "vcfg_ids.h"

namespace vcfg {

// Gives the dialogs their common ground: texts and help in the system's language, window
// placement, white-and-black colours and the F1 poll. LoadLanguageResources comes first: it leaves
// the text module in gConfig and the help path and language warning in gShell, and the message and
// help functions read them from there. The placement and colour functions keep no state of their
// own, so any dialog procedure can call them at any time.
ShellState gShell{};

namespace {
constexpr int kMessageTextSize = 400;
constexpr COLORREF kWhite = 0x00FFFFFF;
constexpr COLORREF kBlack = 0x00000000;

// Texts of the language library once chosen, else of the tool itself.
HINSTANCE TextModule() { return gConfig.resourceModule != 0 ? gConfig.resourceModule : gConfig.ownModule; }
}  // namespace

void LoadLanguageResources(HINSTANCE ownModule) {
  // Set before the locale check, because FatalMessage may have to take its texts from this module
  // while no language library is chosen.
  gConfig.ownModule = ownModule;
  if (std::setlocale(LC_ALL, "") == nullptr) FatalMessage(IDS_LOCALE_FAILED);

  char digits[8];
  std::snprintf(digits, sizeof digits, "%04x", unsigned(GetSystemDefaultLangID()));
  // Only the primary language decides: any English dialect reads the US texts.
  const size_t n = std::strlen(digits);
  // The language id is compared as hex text by its last two digits: 0x0409 and 0x0809 both end in
  // "09" and count as English, 0x0407 does not.
  const bool english = n > 2 && std::strcmp(digits + n - 2, "09") == 0;

  // Emptied first, so that without a usable Windows directory both paths stay empty, which
  // ShowHelp and CloseHelp take as "no help file".
  gShell.libraryPath[0] = '\0';
  gShell.helpPath[0] = '\0';
  char windowsDir[kWindowsDirSize];
  const UINT length = GetWindowsDirectoryA(windowsDir, sizeof windowsDir);
  HMODULE library = 0;
  if (length > 0 && length < sizeof windowsDir) {
    std::snprintf(gShell.libraryPath, sizeof gShell.libraryPath, "%s\\system32\\qlr%s", windowsDir, digits);
    std::snprintf(gShell.helpPath, sizeof gShell.helpPath, "%s.hlp", gShell.libraryPath);
    library = LoadLibraryA(gShell.libraryPath);
  }
  if (library != 0) {
    gConfig.resourceModule = library;
  } else {
    // The fallback texts are English, so the warning is due only where the system language is
    // another one.
    gShell.languageWarning = !english;
    gConfig.resourceModule = ownModule;
  }
}

void FatalMessage(UINT stringId) {
  char text[kMessageTextSize + 1] = {};
  char caption[kMessageTextSize + 1] = {};
  LoadStringA(TextModule(), stringId, text, sizeof text);
  LoadStringA(TextModule(), IDS_CAPTION, caption, sizeof caption);
  MessageBeep(MB_ICONEXCLAMATION);
  MessageBoxA(0, text, caption, MB_OK | MB_ICONEXCLAMATION);
  // ExitProcess does not return, so callers need no error path after a fatal message.
  ExitProcess(UINT(-1));
}

void ShowLanguageWarning() {
  MessageBoxA(0,
              "The Video Configuration Application is not available in the language/dialect selected on this "
              "system; American English will be used in the Video Configuration Application.",
              "Video Configuration", MB_OK | MB_ICONEXCLAMATION);
}

void ShowHelp(HWND window, UINT topic) {
  if (gShell.helpPath[0] != '\0') WinHelpA(window, gShell.helpPath, HELP_CONTEXT, topic);
}

void CloseHelp(HWND window) {
  if (gShell.helpPath[0] != '\0') WinHelpA(window, gShell.helpPath, HELP_QUIT, 0);
}

void CenterWindow(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  // The 4 turns rounding down into rounding to the nearest multiple of 8: a 300 pixel window on a
  // 1024 pixel screen gives 362 + 4 = 366, then 360.
  int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2 + 4;
  x -= ((x % 8) + 8) % 8;  // down to a multiple of 8, also left of the screen
  const int y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  SetWindowPos(window, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TrimSystemMenu(HWND window) {
  const HMENU menu = GetSystemMenu(window, FALSE);
  if (menu == 0) return;
  // Runs backwards because each deletion moves the later items up by one position.
  for (int i = GetMenuItemCount(menu) - 1; i >= 0; --i) {
    const UINT id = GetMenuItemID(menu, i);
    if (id != SC_MOVE && id != SC_CLOSE) DeleteMenu(menu, UINT(i), MF_BYPOSITION);
  }
}

bool CenterOver(HWND owner, HWND dialog, int topFallback) {
  RECT o, own;
  // Nothing has been moved when this returns false, so CenterOverMainDialog can still centre the
  // dialog on the screen.
  if (owner == 0 || !GetWindowRect(owner, &o) || !GetWindowRect(dialog, &own)) return false;
  int x = o.left + ((o.right - o.left) - (own.right - own.left)) / 2;
  int y = o.top + ((o.bottom - o.top) - (own.bottom - own.top)) / 2;
  // A dialog larger than its owner can end up off the screen: an owner from 0 to 200 and a dialog
  // 300 wide give -50, which becomes 10.
  if (x <= 0) x = 10;
  if (y <= 0) y = topFallback;
  SetWindowPos(dialog, 0, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

void CenterOverMainDialog(HWND dialog, int topFallback) {
  if (!CenterOver(gConfig.mainDialog, dialog, topFallback)) CenterWindow(dialog);
}

INT_PTR AnswerColorMessage(UINT message, WPARAM wParam) {
  switch (message) {
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC: {
      const HDC dc = HDC(wParam);
      SetBkColor(dc, kWhite);
      SetTextColor(dc, kBlack);
      // For these messages a dialog procedure returns the brush itself, and 0 leaves the message
      // to Windows. A stock brush need not be deleted.
      return INT_PTR(GetStockObject(WHITE_BRUSH));
    }
    default:
      return 0;
  }
}

// Reports a press once, however long the key is held: polls that find up, down, down, up return
// false, true, false, false. It has to be polled regularly, since a press between two polls goes
// unseen here.
bool F1Watch::Pressed() {
  const bool down = (GetAsyncKeyState(VK_F1) & 0x8000) != 0;
  const bool pressed = down && !down_;
  down_ = down;
  return pressed;
}

}  // namespace vcfg
