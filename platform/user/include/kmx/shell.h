// The shell pieces programs and applets call: debug output, the help
// program, the open-file dialog, and the control-panel protocol.
#pragma once

#include <string>
#include <vector>

#include "kmx/user.h"
#include "kmx/winuser.h"

extern "C" {
// A program linked with kmx_winmain defines this; its result is the exit code.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);
// Ends the program at once with `code`.
[[noreturn]] void ExitProcess(UINT code);

void OutputDebugStringA(LPCSTR text);

constexpr UINT HELP_CONTEXT = 0x0001;
constexpr UINT HELP_QUIT = 0x0002;
constexpr UINT HELP_CONTENTS = 0x0003;
constexpr UINT HELP_INDEX = 0x0003;
constexpr UINT HELP_HELPONHELP = 0x0004;
constexpr UINT HELP_CONTEXTPOPUP = 0x0008;
constexpr UINT HELP_FINDER = 0x000B;
constexpr UINT HELP_WM_HELP = 0x000C;
BOOL WinHelpA(HWND window, LPCSTR file, UINT command, ULONG_PTR data);

// ---- The open-file dialog ------------------------------------------------------
constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_EXPLORER = 0x00080000;
constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
constexpr DWORD CDERR_INITIALIZATION = 0x0002;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
struct OPENFILENAMEA {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;  // pairs of NUL-ended texts, ended by an empty one
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPSTR lpstrFile;  // in: the initial name; out: the full path
  DWORD nMaxFile;   // characters of lpstrFile with the NUL
  LPSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  LPCSTR lpTemplateName;
};
using LPOPENFILENAMEA = OPENFILENAMEA*;

// Answers from the test's script (kmx::test::AnswerOpenFile). FALSE when the
// user cancels (CommDlgExtendedError 0) or on an error: a record of another
// size, no buffer, or a buffer too small for the name chosen (whose first
// two bytes then hold the size needed).
BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn);
DWORD CommDlgExtendedError();

// ---- Control-panel applets ----------------------------------------------------
constexpr UINT CPL_INIT = 1;
constexpr UINT CPL_GETCOUNT = 2;
constexpr UINT CPL_INQUIRE = 3;
constexpr UINT CPL_SELECT = 4;
constexpr UINT CPL_DBLCLK = 5;
constexpr UINT CPL_STOP = 6;
constexpr UINT CPL_EXIT = 7;
constexpr UINT CPL_NEWINQUIRE = 8;

struct NEWCPLINFOA {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHelpContext;
  LONG_PTR lData;
  HICON hIcon;
  CHAR szName[32];
  CHAR szInfo[64];
  CHAR szHelpFile[128];
};
// An applet library exports, as extern "C",
//   LONG CPlApplet(HWND controlPanel, UINT message, LPARAM lParam1, LPARAM lParam2);
using APPLET_PROC = LONG (*)(HWND, UINT, LPARAM, LPARAM);
}

namespace kmx {

// What the control-panel host learnt from an applet library.
struct AppletRun {
  bool loaded = false;       // the library and its CPlApplet were found
  bool initialised = false;  // CPL_INIT answered non-zero
  LONG count = 0;
  std::vector<NEWCPLINFOA> applets;  // each CPL_NEWINQUIRE answer
  LONG dblclk = 0;                   // the CPL_DBLCLK answer
};

// Loads `library` (a name or platform path, e.g. "C:\\WINDOWS\\SYSTEM32\\x.cpl")
// and runs it as the control panel does when the user opens applet `index`:
// CPL_INIT, CPL_GETCOUNT, CPL_NEWINQUIRE for each applet, CPL_DBLCLK on the
// chosen one, CPL_STOP for each, CPL_EXIT; then frees the library. An applet
// refusing CPL_INIT gets CPL_EXIT only.
AppletRun RunControlPanelApplet(const char* library, int index, HWND controlPanel = 0);

}  // namespace kmx

namespace kmx::test {

// Everything passed to OutputDebugStringA since the last clear.
std::string DebugOutput();
void ClearDebugOutput();
// WinHelpA calls since the last clear.
struct HelpCall {
  std::string file;
  UINT command;
  ULONG_PTR data;
};
std::vector<HelpCall> HelpCalls();
void ClearShellLogs();

// The next GetOpenFileNameA answers with `path` (a platform path), or cancels
// when it is empty. The request it saw is kept for the test.
void AnswerOpenFile(const std::string& path);
struct OpenFileRequest {
  DWORD flags = 0;
  DWORD maxFile = 0;
  std::string title, initialDir, filter;  // filter with its NULs as '|'
  std::string refused;                    // why a chosen name was refused, if it was
};
OpenFileRequest LastOpenFileRequest();

}  // namespace kmx::test
