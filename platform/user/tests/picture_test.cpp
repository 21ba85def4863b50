// Dialogs as pictures: the same dialog on the headless desktop and on the
// machine (the display driver draws it) gives the same pixels.
#include <gtest/gtest.h>

#include <filesystem>

#include "dialog_fixture.h"
#include "kmx/machine.h"
#include "kmx/user_test.h"

using kmx::test::DialogBuilder;
using kmx::test::UserScript;

namespace {

// Draws the same dialog or message box on the headless desktop and on a running machine, then
// compares the two window images byte by byte. Take starts an input script and opens the box; the
// script reads pixels and screen rectangles while the modal call is waiting, then closes it. The
// Shot that comes back holds plain copies, so the images can be compared after both desktops are
// gone. SampleProc fills the controls and paints one static through g_white, which Take creates
// before the dialog and deletes after it. The dialog also has its size and some colours checked
// against fixed values.
enum : WORD { kDisabled = 100, kWhite = 101, kFrame = 102, kCheck = 103, kBar = 104, kCombo = 105, kList = 106 };

DialogBuilder Sample() {
  DialogBuilder b(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE, 30, 20, 200, 120,
                  "Video Configuration");
  // WS_GROUP on the first radio button opens the group that the second one joins, so their order
  // in the list matters. "&&" is drawn as a single ampersand.
  b.Item(KMX_ORDINAL_STATIC, SS_LEFT | WS_DISABLED, 8, 6, 90, 8, kDisabled, "Disabled text")
      .Item(KMX_ORDINAL_STATIC, SS_CENTER, 100, 6, 90, 8, kWhite, "Geometry && Texture")
      .Item(KMX_ORDINAL_STATIC, SS_BLACKFRAME, 8, 20, 80, 14, kFrame)
      .Item(KMX_ORDINAL_BUTTON, BS_GROUPBOX, 96, 18, 96, 36, 0xFFFF, "Monitor Type")
      .Item(KMX_ORDINAL_BUTTON, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 102, 28, 80, 10, 107, "Halcyra")
      .Item(KMX_ORDINAL_BUTTON, BS_AUTORADIOBUTTON, 102, 40, 80, 10, 108, "Multi-sync")
      .Item(KMX_ORDINAL_BUTTON, BS_AUTOCHECKBOX | WS_TABSTOP, 8, 40, 60, 10, kCheck, "Stereo")
      .Item(KMX_ORDINAL_SCROLLBAR, SBS_HORZ, 8, 58, 93, 10, kBar)
      .Item(KMX_ORDINAL_COMBOBOX, CBS_DROPDOWNLIST | WS_TABSTOP, 110, 58, 80, 40, kCombo)
      .Item(KMX_ORDINAL_LISTBOX, WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 8, 74, 90, 24, kList)
      .Item(KMX_ORDINAL_BUTTON, BS_DEFPUSHBUTTON | WS_TABSTOP, 20, 102, 40, 14, IDOK, "OK")
      .Item(KMX_ORDINAL_BUTTON, BS_PUSHBUTTON | WS_TABSTOP, 70, 102, 40, 14, IDCANCEL, "Cancel");
  return b;
}

// Take owns this brush. The dialog paints with the returned handle, so it has to live until the
// dialog has closed.
HBRUSH g_white = 0;

INT_PTR SampleProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      CheckDlgButton(dialog, 108, BST_CHECKED);
      CheckDlgButton(dialog, kCheck, BST_CHECKED);
      // The range goes in before the position, because a position is clamped to the range in
      // force. FALSE skips the redraw, as the dialog has not been painted yet.
      SetScrollRange(GetDlgItem(dialog, kBar), SB_CTL, 1, 6, FALSE);
      SetScrollPos(GetDlgItem(dialog, kBar), SB_CTL, 4, FALSE);
      SendDlgItemMessageA(dialog, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("65,536 colors"));
      SendDlgItemMessageA(dialog, kCombo, CB_SETCURSEL, 0, 0);
      for (const char* t : {"640 by 480", "800 by 600", "1024 by 768", "1280 by 1024"})
        SendDlgItemMessageA(dialog, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
      // The list has no LBS_SORT, so index 1 is the second string added, "800 by 600".
      SendDlgItemMessageA(dialog, kList, LB_SETCURSEL, 1, 0);
      return TRUE;
    case WM_CTLCOLORSTATIC:
      if (GetDlgCtrlID(HWND(lParam)) == kWhite) {
        // The returned brush fills the control, while the background colour fills the cells behind
        // the letters. Both must be white, or the text would stand on a strip of another colour.
        SetBkColor(HDC(wParam), RGB(255, 255, 255));
        return INT_PTR(g_white);
      }
      return FALSE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam));
      return TRUE;
    default: return FALSE;
  }
}

// Four bytes a pixel, top row first. The rectangles are in screen coordinates; disabled and white
// stay empty for a message box.
struct Shot {
  std::vector<uint8_t> rgba;
  uint32_t width = 0, height = 0;
  RECT window{}, disabled{}, white{};
};

RECT ScreenRect(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  return r;
}

// Runs the sample dialog (or a message box) and takes its picture.
Shot Take(bool messageBox, const std::string& png) {
  Shot s;
  g_white = CreateSolidBrush(RGB(255, 255, 255));
  UserScript script;
  script.Picture(png).Run([&] {
    // MessageBoxA hands out no window handle, so the box is found as the active window, which
    // serves the dialog too.
    const HWND top = GetActiveWindow();
    s.rgba = kmx::test::ReadWholeWindow(top, &s.width, &s.height);
    s.window = ScreenRect(top);
    if (!messageBox) {
      s.disabled = ScreenRect(GetDlgItem(top, kDisabled));
      s.white = ScreenRect(GetDlgItem(top, kWhite));
    }
  });
  // Enter comes last because it presses the default OK button, and that closes the window the
  // earlier steps read.
  script.Enter();
  kmx::test::SetMessageWaitLimit(5000);
  // The script has to be running before the modal call below, which returns once the box is
  // closed.
  kmx::test::RunScript(std::move(script), [](const std::string& m) { ADD_FAILURE() << m; });
  if (messageBox)
    MessageBoxA(0, "The changes you have made will not take effect\nuntil the computer is restarted.",
                "Video Configuration", MB_OK | MB_ICONINFORMATION);
  else
    DialogBoxIndirectParamA(0, Sample().get(), 0, SampleProc, 0);
  kmx::test::StopScript();
  // Put back to 0 so that the limit does not carry over into later tests.
  kmx::test::SetMessageWaitLimit(0);
  DeleteObject(g_white);
  return s;
}

COLORREF At(const Shot& s, int screenX, int screenY) {
  // Screen coordinates become window coordinates first. With the window at (60, 40) and 306 pixels
  // wide, screen point (62, 41) gives (1 * 306 + 2) * 4 = 1232. The point must lie inside the
  // window, as the index is not checked.
  const size_t i = (size_t(screenY - s.window.top) * s.width + size_t(screenX - s.window.left)) * 4;
  return RGB(s.rgba[i], s.rgba[i + 1], s.rgba[i + 2]);
}

// True as soon as one pixel matches exactly. Right and bottom are exclusive, and an empty
// rectangle gives false.
bool Has(const Shot& s, const RECT& r, COLORREF c) {
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (At(s, x, y) == c) return true;
  return false;
}

const std::string kOut = "user_pictures";
constexpr COLORREF kGrayText = RGB(128, 128, 128);  // COLOR_GRAYTEXT as the desktop starts

class Pictures : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { std::filesystem::create_directories(kOut); }
};

TEST_P(Pictures, HeadlessAndMachineAgree) {
  const bool box = GetParam();
  const std::string name = box ? "message_box" : "sample_dialog";
  Shot headless, machine;
  {
    // Each block ends its desktop before the next one starts, so the two never exist together.
    kmx::test::HeadlessDesktop desktop(1280, 1024);
    ASSERT_TRUE(desktop.ok());
    headless = Take(box, kOut + "/" + name + "_headless.png");
  }
  {
    kmx::Machine m;
    ASSERT_TRUE(m.ok());
    machine = Take(box, kOut + "/" + name + "_machine.png");
  }
  // Two empty images would show no differences and pass, so that is ruled out first.
  ASSERT_FALSE(headless.rgba.empty());
  EXPECT_TRUE(std::filesystem::exists(kOut + "/" + name + "_machine.png"));
  EXPECT_EQ(headless.width, machine.width);
  EXPECT_EQ(headless.height, machine.height);
  size_t differ = 0;
  // Stops at the shorter image so that unequal sizes do not read past an end; the width and height
  // checks above report such a mismatch.
  for (size_t i = 0; i < std::min(headless.rgba.size(), machine.rgba.size()); ++i)
    differ += headless.rgba[i] != machine.rgba[i];
  EXPECT_EQ(differ, 0u);
  if (box) return;
  // The window is the template's size: 200 x 120 dialog units of 6 x 13 pixels, and the frame.
  EXPECT_EQ(headless.width, 200u * 6 / 4 + 2 * KMX_DLGFRAME_WIDTH);
  // 120 * 13 / 8 is 195 pixels, and the caption adds to the height alone. The width above starts
  // from 200 * 6 / 4 = 300.
  EXPECT_EQ(headless.height, 120u * 13 / 8 + 2 * KMX_DLGFRAME_WIDTH + KMX_CAPTION_HEIGHT);
  for (const Shot* s : {&headless, &machine}) {
    EXPECT_TRUE(Has(*s, s->disabled, kGrayText));
    EXPECT_FALSE(Has(*s, s->disabled, RGB(0, 0, 0)));
    // The static that answered with a white brush: white where there is no text.
    EXPECT_TRUE(Has(*s, s->white, RGB(255, 255, 255)));
    EXPECT_FALSE(Has(*s, s->white, RGB(192, 192, 192)));
  }
}

INSTANTIATE_TEST_SUITE_P(Both, Pictures, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "MessageBox" : "Dialog"; });

}  // namespace
