// The interface sample: one dialog that shows the viewer's version, the size
// of its main window and the position values of a view, and sets two of them.
#include <cstring>

#include "api_client.h"
#include "kmx/shell.h"
#include "vtapidemo_ids.h"

namespace vtapidemo {

namespace {

// The position in this array is the view number sent to the viewer, so the order matters.
constexpr const char* kViewNames[] = {"Main view", "Plan view", "Elevation view"};
// Only this many characters of a window title are read, so the prefix looked for must not be
// longer.
constexpr int kTitleChars = 16;

RECT g_outer{};  // the viewer's main window, all 0 until one is found

// Goes by the entry's text rather than its place in the list, so the result holds even if the list
// orders its entries differently. No selection, an overlong text or an unknown one gives view 0.
int GetSelectedViewIndex(HWND dialog) {
  const LRESULT item = SendDlgItemMessageA(dialog, IDC_VIEW_LIST, CB_GETCURSEL, 0, 0);
  char text[32]{};
  // CB_GETLBTEXT takes no buffer size, so the length is checked first. It leaves out the
  // terminator: 31 characters fit, 32 do not.
  if (item < 0 || SendDlgItemMessageA(dialog, IDC_VIEW_LIST, CB_GETLBTEXTLEN, WPARAM(item), 0) >= LRESULT(sizeof text))
    return 0;
  SendDlgItemMessageA(dialog, IDC_VIEW_LIST, CB_GETLBTEXT, WPARAM(item), reinterpret_cast<LPARAM>(text));
  for (int i = 0; i < 3; ++i)
    if (std::strcmp(text, kViewNames[i]) == 0) return i;
  return 0;
}

// Folds only A to Z. A text that ends before the prefix does is no match.
bool StartsWithIgnoringCase(const char* text, const char* prefix) {
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : int(c); };
  for (; *prefix; ++prefix, ++text)
    if (!*text || lower(static_cast<unsigned char>(*text)) != lower(static_cast<unsigned char>(*prefix))) return false;
  return true;
}

// Returning TRUE goes on to the next window; FALSE stops at the first match, whose rectangle stays
// in g_outer.
BOOL FindOuterWindowProc(HWND window, LPARAM) {
  char title[kTitleChars + 1]{};
  GetWindowTextA(window, title, sizeof title);
  if (!StartsWithIgnoringCase(title, kmx::vtapi::kMainTitlePrefix)) return TRUE;
  GetWindowRect(window, &g_outer);
  return FALSE;
}

void ShowViewSize(HWND dialog) {
  int32_t values[4]{};
  if (ApiGetView(GetSelectedViewIndex(dialog), values) != kmx::vtapi::kOk) return;
  // The TRUE makes the control show the value as signed: -20 passes through UINT and still reads
  // "-20".
  SetDlgItemInt(dialog, IDC_VIEW_X, UINT(values[2]), TRUE);
  SetDlgItemInt(dialog, IDC_VIEW_Y, UINT(values[3]), TRUE);
}

// The version request comes first because its status tells whether a viewer is there at all. Any
// failure other than an unreachable one still opens the dialog.
void OnOpen(HWND dialog) {
  char version[kVersionTextBytes]{};
  const int status = ApiGetVersion(version);
  if (status == kmx::vtapi::kUnreachable) {
    MessageBoxA(0, "Revalto not available", "Message", MB_OK | MB_ICONINFORMATION);
    EndDialog(dialog, 1);
    return;
  }
  SetDlgItemTextA(dialog, IDC_VERSION, status == kmx::vtapi::kOk ? version : "unknown");
  for (const char* name : kViewNames)
    SendDlgItemMessageA(dialog, IDC_VIEW_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  SendDlgItemMessageA(dialog, IDC_VIEW_LIST, CB_SETCURSEL, 0, 0);
  SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // Cleared first, so finding no window shows 0 by 0.
  g_outer = RECT{};
  EnumWindows(FindOuterWindowProc, 0);
  SetDlgItemInt(dialog, IDC_OUTER_WIDTH, UINT(g_outer.right - g_outer.left), TRUE);
  SetDlgItemInt(dialog, IDC_OUTER_HEIGHT, UINT(g_outer.bottom - g_outer.top), TRUE);
  // Selecting an entry by message sends no change notification, so the first view's values are
  // fetched here.
  ShowViewSize(dialog);
}

// A new value of 0 (or none) keeps the one read.
void TakeNewValue(HWND dialog, int edit, int shown, int32_t& value) {
  BOOL translated = FALSE;
  const int typed = int(GetDlgItemInt(dialog, edit, &translated, TRUE));
  // An empty edit, or text that is no number, leaves translated FALSE.
  if (!translated || typed == 0) return;
  value = typed;
  SetDlgItemInt(dialog, shown, UINT(typed), TRUE);
}

// A set carries all four values, so the two that the dialog does not edit go back as they were
// read.
void OnSet(HWND dialog) {
  const int view = GetSelectedViewIndex(dialog);
  int32_t values[4]{};
  // Without the values read first, a set would send made-up ones.
  if (ApiGetView(view, values) != kmx::vtapi::kOk) return;
  TakeNewValue(dialog, IDC_NEW_X, IDC_VIEW_X, values[2]);
  TakeNewValue(dialog, IDC_NEW_Y, IDC_VIEW_Y, values[3]);
  ApiSetView(view, values);
}

INT_PTR WindowPositionDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      OnOpen(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:      // &Close
        case IDCANCEL:  // Escape and the system menu's Close
          EndDialog(dialog, 0);
          return TRUE;
        case IDC_SET:
          OnSet(dialog);
          return TRUE;
        case IDC_VIEW_LIST:
          ShowViewSize(dialog);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

}  // namespace
}  // namespace vtapidemo

// Exits with 1 when no viewer could be reached.
extern "C" int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  const INT_PTR result = DialogBoxParamA(instance, "VtDlgBox", 0, vtapidemo::WindowPositionDlgProc, 0);
  vtapidemo::ApiDisconnect();
  // A dialog that could not be created returns -1, which also becomes 1.
  return result == 0 ? 0 : 1;
}
