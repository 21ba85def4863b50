// What the tool's tests read off its dialogs: control texts, combo-box
// choices, and pixels of a window as the screen shows it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kmx/machine.h"
#include "kmx/user_test.h"

namespace vcfg::test {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kGreyText = RGB(132, 130, 132);
constexpr COLORREF kNavy = RGB(0, 0, 128);

// A machine with board 201 that can drive two screens.
inline kmx::MachineConfig Board201(uint16_t monitorCode) {
  kmx::MachineConfig c;
  c.boardId = 201;
  c.monitorCode = monitorCode;
  c.dualCapable = true;
  return c;
}

// ... with a multi-sync monitor.
inline kmx::MachineConfig DualBoard201() { return Board201(17); }

inline std::string ControlText(HWND dialog, int id) {
  char text[256] = {};
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

// The text of a combo box's selected item; empty when none is.
inline std::string SelectedText(HWND dialog, int id) {
  const LRESULT item = SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0);
  char text[256] = {};
  if (item >= 0) SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, WPARAM(item), LPARAM(text));
  return text;
}

// A window's pixels with where it and its client area lie on the screen.
struct Shot {
  std::vector<uint8_t> rgba;
  uint32_t width = 0, height = 0;
  RECT window{};
  POINT client{};  // the client area's origin on the screen
  RECT clientRect{};
};

inline Shot Take(HWND window) {
  Shot s;
  s.rgba = kmx::test::ReadWholeWindow(window, &s.width, &s.height);
  GetWindowRect(window, &s.window);
  ClientToScreen(window, &s.client);
  GetClientRect(window, &s.clientRect);
  return s;
}

// The pixel at a screen position; 0xFFFFFFFF (no colour) outside the shot.
inline COLORREF At(const Shot& s, int screenX, int screenY) {
  const size_t i = (size_t(screenY - s.window.top) * s.width + size_t(screenX - s.window.left)) * 4;
  return i + 2 < s.rgba.size() ? RGB(s.rgba[i], s.rgba[i + 1], s.rgba[i + 2]) : COLORREF(0xFFFFFFFF);
}

// A control's window, or its client area, on the screen.
inline RECT ScreenRectOf(HWND dialog, int id) {
  RECT r{};
  GetWindowRect(GetDlgItem(dialog, id), &r);
  return r;
}

inline RECT ClientOnScreen(HWND dialog, int id) {
  const HWND control = GetDlgItem(dialog, id);
  RECT r{};
  GetClientRect(control, &r);
  MapWindowPoints(control, 0, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

inline bool Has(const Shot& s, const RECT& r, COLORREF c) {
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (At(s, x, y) == c) return true;
  return false;
}

// Size in pixels from dialog units (base units 6 x 13, truncated), white background.
inline void CheckDialog(const Shot& s, int cx, int cy) {
  EXPECT_EQ(s.width, uint32_t(s.window.right - s.window.left));
  EXPECT_EQ(s.height, uint32_t(s.window.bottom - s.window.top));
  EXPECT_EQ(s.clientRect.right, cx * 6 / 4);
  EXPECT_EQ(s.clientRect.bottom, cy * 13 / 8);
  EXPECT_EQ(At(s, s.client.x + 1, s.client.y + 1), kWhite);
  EXPECT_EQ(At(s, s.client.x + s.clientRect.right - 2, s.client.y + s.clientRect.bottom - 2), kWhite);
}

inline void CheckDialog(HWND dialog, int cx, int cy) { CheckDialog(Take(dialog), cx, cy); }

}  // namespace vcfg::test
