// The power-saving screen saver: blanks the screen and, while a full-screen
// run lasts, has the display driver put the monitors into power saving.
// Built twice: the current build and, with NOCTA_MESSAGE_TRACE, the older
// build that traces every message to the debugger output.
#include <cstdio>

#include "kmx/escape.h"
#include "kmx/scrnsave.h"
#include "kmx/shell.h"

namespace {

constexpr UINT kStringAppName = 200;
constexpr UINT kStringName = 300;
constexpr UINT kStringScreenSaver = 400;

// Set when the saver window is made: the driver answers the vendor escape.
bool g_supported = false;

bool QueryPowerSaveEscape(HWND window) {
  const HDC dc = GetDC(window);
  const DWORD code = kmx::VendorEscape;
  const auto* in = reinterpret_cast<LPCSTR>(&code);
  const int drawn = DrawEscape(dc, QUERYESCSUPPORT, sizeof code, in);
  const int ext = ExtEscape(dc, QUERYESCSUPPORT, sizeof code, in, 0, nullptr);
  ReleaseDC(window, dc);
  return drawn > 0 && ext > 0;
}

void SetDisplayPowerSave(HWND window, bool on) {
  const HDC dc = GetDC(window);
  const DWORD in[2] = {kmx::VendorSetPowerSave, on ? 1u : 0u};
  ExtEscape(dc, int(kmx::VendorEscape), sizeof in, reinterpret_cast<LPCSTR>(in), 0, nullptr);
  ReleaseDC(window, dc);
}

void LoadSaverStrings() {
  LoadStringA(hMainInstance, kStringName, szName, TITLEBARNAMELEN);
  LoadStringA(hMainInstance, kStringAppName, szAppName, APPNAMEBUFFERLEN);
  LoadStringA(hMainInstance, kStringScreenSaver, szScreenSaver, SCREENSAVERNAMELEN);
}

void OnCreate(HWND window) {
  LoadSaverStrings();
  // Only a full-screen run owns the monitors: a preview sits in the settings
  // dialog, whose user must go on seeing the screen.
  g_supported = !fChildPreview && QueryPowerSaveEscape(window);
}

LRESULT OnEraseBackground(HWND window, HDC dc) {
  RECT client{};
  GetClientRect(window, &client);
  FillRect(dc, &client, HBRUSH(GetStockObject(BLACK_BRUSH)));
  if (g_supported) SetDisplayPowerSave(window, true);
  return 1;
}

}  // namespace

#ifndef NOCTA_MESSAGE_TRACE

extern "C" LRESULT ScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      OnCreate(window);
      break;
    case WM_ERASEBKGND:
      return OnEraseBackground(window, HDC(wParam));
    case WM_DESTROY:
      if (g_supported) SetDisplayPowerSave(window, false);
      break;
    default:
      break;
  }
  return DefScreenSaverProc(window, message, wParam, lParam);
}

#else

extern "C" LRESULT ScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Every value as a 32-bit number: the first parameter is wider than %x.
  char line[128];
  std::snprintf(line, sizeof line, "ScreenSaverProc  %x Wnd %x wParam %x \n", unsigned(message), unsigned(window),
                unsigned(wParam & 0xFFFFFFFFu));
  OutputDebugStringA(line);
  switch (message) {
    case WM_CREATE:
      // The library took the pointer's start before making the window, so
      // skipping it here loses nothing.
      OnCreate(window);
      return 1;
    case WM_ERASEBKGND:
      return OnEraseBackground(window, HDC(wParam));
    case WM_DESTROY:
      if (g_supported) SetDisplayPowerSave(window, false);
      PostQuitMessage(0);
      return 1;
    default:
      return DefScreenSaverProc(window, message, wParam, lParam);
  }
}

#endif

extern "C" BOOL RegisterDialogClasses(HINSTANCE) { return TRUE; }

// No settings: the configure switch shows nothing of the saver's own.
extern "C" BOOL ScreenSaverConfigureDialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
