// Dialogs and controls on the headless desktop, driven by scripts of user actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "dialog_fixture.h"
#include "kmx/base_test.h"
#include "kmx/user_test.h"

using kmx::test::DialogBuilder;
using kmx::test::UserScript;

namespace {

enum : WORD {
  kCheck = 10,
  kRadioA1 = 20,
  kRadioA2 = 21,
  kRadioB1 = 30,
  kRadioB2 = 31,
  kLabel = 40,
  kGroup = 41,
  kBar = 50,
  kEdit = 60,
  kList = 70,
  kCombo = 80,
};

// The sample dialog: one control of each family.
DialogBuilder Sample() {
  DialogBuilder b(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE, 20, 20, 220, 160, "Sample");
  // Item order is tab order, and WS_GROUP starts a group that runs up to the next item with
  // WS_GROUP. The A radios thus form one group and the B radios another, and only the first radio
  // of each pair is a tab stop.
  b.Item(KMX_ORDINAL_BUTTON, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 10, 140, 40, 14, IDOK, "OK")
      .Item(KMX_ORDINAL_BUTTON, BS_PUSHBUTTON | WS_TABSTOP, 60, 140, 40, 14, IDCANCEL, "Cancel")
      .Item(KMX_ORDINAL_BUTTON, BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 10, 8, 60, 10, kCheck, "&Dual")
      .Item(KMX_ORDINAL_BUTTON, BS_GROUPBOX | WS_GROUP, 6, 20, 90, 40, kGroup, "Orientation")
      .Item(KMX_ORDINAL_BUTTON, BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 12, 30, 70, 10, kRadioA1, "Horizontal")
      .Item(KMX_ORDINAL_BUTTON, BS_AUTORADIOBUTTON, 12, 44, 70, 10, kRadioA2, "Vertical")
      .Item(KMX_ORDINAL_BUTTON, BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 110, 30, 70, 10, kRadioB1, "Full")
      .Item(KMX_ORDINAL_BUTTON, BS_AUTORADIOBUTTON, 110, 44, 70, 10, kRadioB2, "Left/Top")
      .Item(KMX_ORDINAL_STATIC, SS_LEFT | WS_GROUP, 10, 66, 90, 8, kLabel, "Less && more")
      .Item(KMX_ORDINAL_SCROLLBAR, SBS_HORZ | WS_TABSTOP, 10, 78, 93, 10, kBar)
      .Item(KMX_ORDINAL_EDIT, ES_LEFT | WS_BORDER | WS_TABSTOP, 110, 78, 40, 13, kEdit)
      .Item(KMX_ORDINAL_LISTBOX, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 10, 94, 90, 40, kList)
      .Item(KMX_ORDINAL_COMBOBOX, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 110, 96, 100, 60, kCombo);
  return b;
}

// For a command, code is the notification. For a scroll message, id is looked up from the
// control's handle and code is the scroll request, so a test can match both kinds in the same way.
struct Logged {
  UINT message;
  WORD id;
  WORD code;
  LPARAM lParam;
};

// What one run of the dialog records, and the two hooks that alter it: extra sees each message
// first and ends its handling with a non-zero result, while init runs once after the controls are
// filled.
struct SampleState {
  std::vector<Logged> log;
  HWND dialog = 0;
  std::function<void(HWND)> init;
  std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> extra;
};
// SampleProc finds its state through this pointer and dereferences it without a check, so it must
// be set for as long as a dialog that uses the procedure can receive messages.
SampleState* g_state = nullptr;

INT_PTR SampleProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  SampleState& s = *g_state;
  if (s.extra)
    if (INT_PTR r = s.extra(dialog, message, wParam, lParam)) return r;
  switch (message) {
    case WM_INITDIALOG:
      // Stored only after extra has seen WM_INITDIALOG, so an extra hook handling that message
      // must use its own window argument.
      s.dialog = dialog;
      CheckDlgButton(dialog, kRadioA1, BST_CHECKED);
      CheckDlgButton(dialog, kRadioB1, BST_CHECKED);
      SetScrollRange(GetDlgItem(dialog, kBar), SB_CTL, 0, 10, FALSE);
      // The middle of the range leaves room for a move in either direction.
      SetScrollPos(GetDlgItem(dialog, kBar), SB_CTL, 5, FALSE);
      for (const char* t : {"640 by 480", "800 by 600", "1024 by 768", "1280 by 1024", "1600 by 1200"})
        SendDlgItemMessageA(dialog, kList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
      for (int i = 0; i < 3; ++i) {
        const char* t[] = {"256 colors", "65,536 colors", "16.7 million colors"};
        const LRESULT at = SendDlgItemMessageA(dialog, kCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t[i]));
        // The data goes to the index CB_ADDSTRING returned, so it stays with its string wherever
        // the list puts it. The third string gets 42 + 2 = 44.
        SendDlgItemMessageA(dialog, kCombo, CB_SETITEMDATA, WPARAM(at), 42 + i);
      }
      SendDlgItemMessageA(dialog, kCombo, CB_SETCURSEL, 0, 0);
      // TRUE lets the dialog manager focus the first tab stop, while FALSE leaves the focus where
      // init put it.
      if (!s.init) return TRUE;
      s.init(dialog);  // it may choose the focus itself
      return FALSE;
    case WM_COMMAND:
      // Logged before EndDialog, so the command that closes the dialog is in the log as well.
      s.log.push_back({message, LOWORD(wParam), HIWORD(wParam), lParam});
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam));
      return TRUE;
    case WM_HSCROLL:
      s.log.push_back({message, WORD(GetDlgCtrlID(HWND(lParam))), LOWORD(wParam), lParam});
      // A scroll bar control does not move its own thumb, so the dialog does it from the position
      // in the high word. Line and page requests are only logged and leave the position at 5.
      if (LOWORD(wParam) == SB_THUMBTRACK || LOWORD(wParam) == SB_THUMBPOSITION)
        SetScrollPos(HWND(lParam), SB_CTL, HIWORD(wParam), TRUE);
      return TRUE;
    default: return FALSE;
  }
}

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop_.ok());
    kmx::test::SetMessageWaitLimit(5000);
    g_state = &state_;
  }
  void TearDown() override {
    kmx::test::StopScript();
    kmx::test::SetMessageWaitLimit(0);
    kmx::test::SetVirtualClock(false);
    MSG m;
    // Messages left in the queue by one test would otherwise be seen by the next.
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
    }
    // Cleared last, because PeekMessageA can still deliver sent messages to a window while the
    // queue is drained.
    g_state = nullptr;
  }
  // Runs the sample dialog with the script; what the script could not do fails the test.
  INT_PTR Run(UserScript script, const DialogBuilder& b = Sample()) {
    // The script has to be in place first, since the call below does not return until the dialog
    // has ended.
    kmx::test::RunScript(std::move(script), [](const std::string& m) { ADD_FAILURE() << m; });
    return DialogBoxIndirectParamA(0, b.get(), 0, SampleProc, 0);
  }
  HWND Item(int id) { return GetDlgItem(state_.dialog, id); }
  kmx::test::HeadlessDesktop desktop_{800, 600};
  SampleState state_;
};

// Each gesture, in a fresh dialog, gives the message its row names first
// among the messages of its kind from that control.
TEST_F(Dialogs, GesturesGiveTheirCommands) {
  struct Row {
    const char* name;
    std::function<void(UserScript&)> gesture;
    UINT message;
    WORD id;
    WORD code;
    WORD control;  // whose handle is lParam
  };
  // The "mnemonic" row types the letter marked in "&Dual", without Alt, as the focus is on a
  // button and not in the edit. The "end scroll" row makes the same gesture as "line right" but
  // looks for the SB_ENDSCROLL that closes it.
  const Row rows[] = {
      {"click OK", [](UserScript& s) { s.Click(IDOK); }, WM_COMMAND, IDOK, BN_CLICKED, IDOK},
      {"check", [](UserScript& s) { s.Check(kCheck); }, WM_COMMAND, kCheck, BN_CLICKED, kCheck},
      {"radio", [](UserScript& s) { s.Click(kRadioA2); }, WM_COMMAND, kRadioA2, BN_CLICKED, kRadioA2},
      {"mnemonic", [](UserScript& s) { s.Type("d"); }, WM_COMMAND, kCheck, BN_CLICKED, kCheck},
      {"combo pick", [](UserScript& s) { s.Pick(kCombo, 2); }, WM_COMMAND, kCombo, CBN_SELCHANGE, kCombo},
      {"list pick", [](UserScript& s) { s.Pick(kList, 1); }, WM_COMMAND, kList, LBN_SELCHANGE, kList},
      {"list double-click", [](UserScript& s) { s.DoubleClick(kList, 3); }, WM_COMMAND, kList, LBN_DBLCLK, kList},
      {"type", [](UserScript& s) { s.Click(kEdit).Type("-250"); }, WM_COMMAND, kEdit, EN_CHANGE, kEdit},
      {"line left", [](UserScript& s) { s.Scroll(kBar, SB_LINELEFT); }, WM_HSCROLL, kBar, SB_LINELEFT, kBar},
      {"line right", [](UserScript& s) { s.Scroll(kBar, SB_LINERIGHT); }, WM_HSCROLL, kBar, SB_LINERIGHT, kBar},
      {"page left", [](UserScript& s) { s.Scroll(kBar, SB_PAGELEFT); }, WM_HSCROLL, kBar, SB_PAGELEFT, kBar},
      {"page right", [](UserScript& s) { s.Scroll(kBar, SB_PAGERIGHT); }, WM_HSCROLL, kBar, SB_PAGERIGHT, kBar},
      {"thumb track", [](UserScript& s) { s.Scroll(kBar, SB_THUMBTRACK, 8); }, WM_HSCROLL, kBar, SB_THUMBTRACK,
       kBar},
      {"thumb position", [](UserScript& s) { s.Scroll(kBar, SB_THUMBPOSITION, 8); }, WM_HSCROLL, kBar,
       SB_THUMBPOSITION, kBar},
      {"left end", [](UserScript& s) { s.Scroll(kBar, SB_LEFT); }, WM_HSCROLL, kBar, SB_LEFT, kBar},
      {"right end", [](UserScript& s) { s.Scroll(kBar, SB_RIGHT); }, WM_HSCROLL, kBar, SB_RIGHT, kBar},
      {"end scroll", [](UserScript& s) { s.Scroll(kBar, SB_LINERIGHT); }, WM_HSCROLL, kBar, SB_ENDSCROLL, kBar},
      {"enter", [](UserScript& s) { s.Enter(); }, WM_COMMAND, IDOK, BN_CLICKED, IDOK},
      {"escape", [](UserScript& s) { s.Escape(); }, WM_COMMAND, IDCANCEL, BN_CLICKED, IDCANCEL},
      {"tab", [](UserScript& s) { s.Tab(); }, WM_COMMAND, kEdit, EN_SETFOCUS, kEdit},
      {"system-menu close", [](UserScript& s) { s.SystemMenu(SC_CLOSE); }, WM_COMMAND, IDCANCEL, BN_CLICKED,
       IDCANCEL},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Assigned in place, so g_state still points at it, and nothing logged by the row before can
    // match.
    state_ = SampleState{};
    // Tab starts from the scroll bar, the tab stop before the edit.
    if (std::string(row.name) == "tab") state_.init = [](HWND d) { SetFocus(GetDlgItem(d, kBar)); };
    UserScript s;
    row.gesture(s);
    std::vector<HWND> controls;
    // Ends the dialog for gestures that leave it open. The result 99 is not checked.
    s.Run([&] { EndDialog(state_.dialog, 99); });
    // Enter, Escape and Close end the dialog themselves; the handles are read first.
    state_.extra = [&](HWND d, UINT m, WPARAM, LPARAM) -> INT_PTR {
      if (m == WM_INITDIALOG) controls = {GetDlgItem(d, row.id), GetDlgItem(d, row.control)};
      return FALSE;
    };
    Run(std::move(s));
    // Stays 0 if the dialog never got as far as WM_INITDIALOG, which keeps the index in range.
    const HWND expected = controls.size() > 1 ? controls[1] : 0;
    bool found = false;
    for (const Logged& l : state_.log)
      if (l.message == row.message && l.id == row.id && l.code == row.code) {
        // Only the first matching message is compared with the control's handle, and the loop
        // stops there.
        EXPECT_EQ(l.lParam, LPARAM(expected));
        found = true;
        break;
      }
    EXPECT_TRUE(found) << "no message " << row.message << " id " << row.id << " code " << row.code;
  }
}

TEST_F(Dialogs, OnlyTheClickedRadiosGroupChanges) {
  // 9 is not a button state, so the checks below fail if the script never got as far as reading
  // the buttons.
  UINT a1 = 9, a2 = 9, b1 = 9, b2 = 9;
  // The states are read by a script step because the buttons are gone once Run returns. SampleProc
  // has checked the first radio of each group, so the click must clear A1 and leave B1 alone.
  Run(UserScript().Click(kRadioA2).Run([&] {
    a1 = IsDlgButtonChecked(state_.dialog, kRadioA1);
    a2 = IsDlgButtonChecked(state_.dialog, kRadioA2);
    b1 = IsDlgButtonChecked(state_.dialog, kRadioB1);
    b2 = IsDlgButtonChecked(state_.dialog, kRadioB2);
  }).Escape());
  EXPECT_EQ(a1, BST_UNCHECKED);
  EXPECT_EQ(a2, BST_CHECKED);
  EXPECT_EQ(b1, BST_CHECKED);
  EXPECT_EQ(b2, BST_UNCHECKED);
}

TEST_F(Dialogs, ArrowsMoveWithinTheGroupAndCheckAutoRadios) {
  UINT a2 = 0, b1 = 0;
  // The focus starts on the checked radio, so one Down key moves it to A2, which checks itself and
  // clears A1. B1 lies outside the group and stays checked.
  state_.init = [](HWND d) { SetFocus(GetDlgItem(d, kRadioA1)); };
  Run(UserScript().Key(VK_DOWN).Run([&] {
    a2 = IsDlgButtonChecked(state_.dialog, kRadioA2);
    b1 = IsDlgButtonChecked(state_.dialog, kRadioB1);
    EXPECT_EQ(GetFocus(), Item(kRadioA2));
  }).Escape());
  EXPECT_EQ(a2, BST_CHECKED);
  EXPECT_EQ(b1, BST_CHECKED);
}

TEST_F(Dialogs, TypedNumberReadsBackSigned) {
  int value = 0;
  BOOL ok = FALSE;
  // The number is read before Enter, because Enter presses the default button and that ends the
  // dialog with IDOK.
  const INT_PTR result = Run(UserScript().Click(kEdit).Type("-250").Run([&] {
    value = int(GetDlgItemInt(state_.dialog, kEdit, &ok, TRUE));
  }).Enter());
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(ok);
  EXPECT_EQ(value, -250);
}

TEST_F(Dialogs, ComboPickKeepsItemData) {
  LRESULT data = 0, sel = -1;
  RECT window{}, client{};
  Run(UserScript().Pick(kCombo, 2).Run([&] {
    sel = SendDlgItemMessageA(state_.dialog, kCombo, CB_GETCURSEL, 0, 0);
    // Asks for the data of the index the combo box reports, so the pick and its data are checked
    // as a pair. Index 2 was given 42 + 2 = 44.
    data = SendDlgItemMessageA(state_.dialog, kCombo, CB_GETITEMDATA, WPARAM(sel), 0);
    GetWindowRect(Item(kCombo), &window);
    GetClientRect(Item(kCombo), &client);
  }).Escape());
  EXPECT_EQ(sel, 2);
  EXPECT_EQ(data, 44);
  // WS_VSCROLL is the list's: the closed box keeps its whole width.
  EXPECT_EQ(client.right, window.right - window.left);
}

TEST_F(Dialogs, ItemIntegersTable) {
  struct Case {
    const char* text;
    BOOL isSigned;
    BOOL ok;
    UINT value;
  };
  // Blanks around a number are skipped, but a letter after it spoils the whole text. The range
  // depends on the sign flag: 2147483648 is one too many for a signed read and -2147483648 just
  // fits, while 4294967295 is the largest unsigned value. A failed read gives 0.
  const Case cases[] = {
      {"-250", TRUE, TRUE, UINT(-250)}, {" 17 ", TRUE, TRUE, 17},       {"-250", FALSE, FALSE, 0},
      {"12a", TRUE, FALSE, 0},          {"", TRUE, FALSE, 0},           {"4294967295", FALSE, TRUE, 4294967295u},
      {"2147483648", TRUE, FALSE, 0},   {"-2147483648", TRUE, TRUE, 0x80000000u},
  };
  std::vector<std::pair<BOOL, UINT>> got;
  state_.init = [&](HWND d) {
    for (const Case& c : cases) {
      SetDlgItemTextA(d, kEdit, c.text);
      // 7 is neither TRUE nor FALSE, so a call that left ok unwritten would show up in the
      // comparison.
      BOOL ok = 7;
      const UINT v = GetDlgItemInt(d, kEdit, &ok, c.isSigned);
      got.push_back({ok, v});
    }
    // The dialog ends during its own initialisation, so the empty script below is never asked for
    // an action.
    EndDialog(d, 0);
  };
  Run(UserScript());
  // Stops the test on a count mismatch, so the loop cannot index past the cases.
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(cases[i].text);
    EXPECT_EQ(got[i].first, cases[i].ok);
    EXPECT_EQ(got[i].second, cases[i].value);
  }
}

TEST_F(Dialogs, AScriptThatRunsOutFailsWithTheCaption) {
  std::vector<std::string> failures;
  // Started directly and not through Run, which would turn the expected report into a test
  // failure.
  kmx::test::RunScript(UserScript(), [&](const std::string& m) { failures.push_back(m); });
  const INT_PTR r = DialogBoxIndirectParamA(0, Sample().get(), 0, SampleProc, 0);
  // A script with no action left ends the dialog with -1 rather than leaving it waiting for input.
  EXPECT_EQ(r, -1);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("\"Sample\""), std::string::npos) << failures[0];
}

TEST_F(Dialogs, AnActionThatCannotBeDoneFails) {
  std::vector<std::string> failures;
  // The sample has no control 999. The report must carry the number, so that a failing script can
  // be traced to its step.
  kmx::test::RunScript(UserScript().Click(999), [&](const std::string& m) { failures.push_back(m); });
  DialogBoxIndirectParamA(0, Sample().get(), 0, SampleProc, 0);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("999"), std::string::npos) << failures[0];
}

TEST_F(Dialogs, TrimmedSystemMenuStillCloses) {
  int count = 0;
  state_.init = [&](HWND d) {
    const HMENU menu = GetSystemMenu(d, FALSE);
    // Goes from the last item down, because deleting by position shifts the items after it.
    // Separators match neither command and are removed too, which leaves two items.
    for (int i = GetMenuItemCount(menu) - 1; i >= 0; --i) {
      const UINT id = GetMenuItemID(menu, i);
      if (id != SC_MOVE && id != SC_CLOSE) DeleteMenu(menu, UINT(i), MF_BYPOSITION);
    }
    count = GetMenuItemCount(menu);
  };
  EXPECT_EQ(Run(UserScript().SystemMenu(SC_CLOSE)), IDCANCEL);
  EXPECT_EQ(count, 2);
  // A trimmed item is gone from the menu.
  std::vector<std::string> failures;
  // The init hook is still set, so this second dialog trims its menu in the same way and has no
  // SC_SIZE to choose.
  kmx::test::RunScript(UserScript().SystemMenu(SC_SIZE), [&](const std::string& m) { failures.push_back(m); });
  DialogBoxIndirectParamA(0, Sample().get(), 0, SampleProc, 0);
  EXPECT_EQ(failures.size(), 1u);
}

TEST_F(Dialogs, ClientAreaIsTheTemplatesSize) {
  RECT client{}, frame{};
  state_.init = [&](HWND d) {
    GetClientRect(d, &client);
    GetWindowRect(d, &frame);
    EndDialog(d, 0);
  };
  Run(UserScript());
  // Template sizes are in quarters of the horizontal unit and eighths of the vertical one: 220 * 6
  // / 4 = 330 pixels wide and 160 * 13 / 8 = 260 high. The frame and caption are added outside
  // that area.
  const int unitX = 6, unitY = 13;  // base units of the dialog font
  EXPECT_EQ(client.right, 220 * unitX / 4);
  EXPECT_EQ(client.bottom, 160 * unitY / 8);
  EXPECT_EQ(frame.right - frame.left, client.right + 2 * KMX_DLGFRAME_WIDTH);
  EXPECT_EQ(frame.bottom - frame.top, client.bottom + 2 * KMX_DLGFRAME_WIDTH + KMX_CAPTION_HEIGHT);
}

TEST_F(Dialogs, ClickOnAStaticReachesTheDialog) {
  bool reached = false;
  state_.extra = [&](HWND d, UINT m, WPARAM, LPARAM) -> INT_PTR {
    // Counts only a press that arrives at the dialog itself. A static without SS_NOTIFY lets the
    // mouse through to the window behind it.
    if (m == WM_LBUTTONDOWN && d == state_.dialog) reached = true;
    return FALSE;
  };
  UserScript s;
  // A hand-made step, because the label's screen position is known only once the dialog is up. The
  // inner script is never started. It serves to build the mouse steps, which are run here one
  // after another.
  s.steps.push_back({"click the label", [this](std::string&) {
                       RECT r;
                       GetWindowRect(Item(kLabel), &r);
                       POINT p{r.left + 2, r.top + 2};
                       UserScript click;
                       click.MouseClick(p);
                       std::string why;
                       for (auto& step : click.steps) step.run(why);
                       return UserScript::Result::Done;
                     }});
  s.Wait().Escape();
  Run(std::move(s));
  EXPECT_TRUE(reached);
}

TEST_F(Dialogs, MessageBoxAnswersAndIsRecorded) {
  // Boxes recorded earlier are dropped, so the single entry expected below is the one this test
  // opens.
  kmx::test::ClearMessageBoxes();
  kmx::test::RunScript(UserScript().Answer(IDNO), [](const std::string& m) { ADD_FAILURE() << m; });
  EXPECT_EQ(MessageBoxA(0, "Do you wish to update?", "Video Configuration", MB_YESNO | MB_ICONQUESTION), IDNO);
  const auto boxes = kmx::test::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Video Configuration");
  EXPECT_EQ(boxes[0].answer, IDNO);
  // A box with only OK closes with Escape as OK.
  kmx::test::RunScript(UserScript().Escape(), [](const std::string& m) { ADD_FAILURE() << m; });
  EXPECT_EQ(MessageBoxA(0, "Revalto not available", "Message", MB_OK | MB_ICONINFORMATION), IDOK);
}

TEST_F(Dialogs, ModalDialogDisablesItsOwner) {
  BOOL ownerEnabled = TRUE;
  DialogBuilder outer(WS_POPUP | WS_CAPTION | WS_VISIBLE, 10, 10, 100, 60, "Outer");
  outer.Item(KMX_ORDINAL_BUTTON, BS_PUSHBUTTON | WS_TABSTOP, 10, 10, 40, 14, IDCANCEL, "Cancel");
  state_.extra = [&](HWND d, UINT m, WPARAM w, LPARAM) -> INT_PTR {
    if (m == WM_COMMAND && LOWORD(w) == IDCANCEL && !GetParent(d)) {
      // The inner dialog is owned by this one.
      ownerEnabled = 7;
      return FALSE;
    }
    return FALSE;
  };
  // This step runs inside the outer dialog's message loop. It starts a second script and then a
  // modal dialog owned by the outer one, so the two loops are nested and the step goes on only
  // after the inner dialog has closed.
  kmx::test::RunScript(UserScript().Run([&] {
    HWND top = GetActiveWindow();
    g_state->extra = {};
    // Set before the inner dialog opens, since that call blocks. The owner's state is read while
    // the inner dialog is up, and Escape then closes it.
    kmx::test::RunScript(UserScript().Run([&, top] { ownerEnabled = IsWindowEnabled(top); }).Escape());
    DialogBoxIndirectParamA(0, Sample().get(), top, SampleProc, 0);
    // The owner must be usable again as soon as the inner dialog has ended.
    EXPECT_TRUE(IsWindowEnabled(top));
    // Ends the outer dialog with 5, the value its own call returns below.
    EndDialog(top, 5);
  }));
  EXPECT_EQ(DialogBoxIndirectParamA(0, outer.get(), 0, SampleProc, 0), 5);
  EXPECT_FALSE(ownerEnabled);
}

}  // namespace

namespace {

TEST_F(Dialogs, DisabledControlsIgnoreClicksAndEnterBeeps) {
  kmx::test::ClearBeeps();
  state_.init = [](HWND d) {
    EnableWindow(GetDlgItem(d, IDOK), FALSE);
    SetFocus(GetDlgItem(d, kCheck));  // Enter then asks for the default button
  };
  // The click on the disabled OK does nothing, and Enter finds the default button disabled and
  // beeps. Escape is what ends the dialog, hence IDCANCEL.
  EXPECT_EQ(Run(UserScript().Click(IDOK).Enter().Escape()), IDCANCEL);
  for (const Logged& l : state_.log) EXPECT_NE(l.id, IDOK);
  EXPECT_FALSE(kmx::test::Beeps().empty());
}

TEST_F(Dialogs, BackgroundIsErasedWithTheDialogsBrush) {
  const HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  // The brush handle is the message's result. Being non-zero, it is returned at once by
  // SampleProc. Other messages get 0 and take the usual path.
  state_.extra = [&](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR { return m == WM_CTLCOLORDLG ? INT_PTR(white) : 0; };
  COLORREF seen = 0;
  Run(UserScript().Run([&] {
    HDC dc = GetDC(state_.dialog);
    // The client area is 330 pixels wide and the topmost control starts at 8 * 13 / 8 = 13, so
    // (300,5) shows bare background.
    seen = GetPixel(dc, 300, 5);  // no control there
    ReleaseDC(state_.dialog, dc);
  }).Escape());
  EXPECT_EQ(seen, RGB(255, 255, 255));
  // Deleted only after the dialog is gone, because the brush is handed out for each erase while it
  // is open.
  DeleteObject(white);
}

}  // namespace

namespace {

TEST_F(Dialogs, RegisteredTemplatesAreCheckedAgainstTheirSize) {
  const DialogBuilder sample = Sample();
  const std::vector<unsigned char>& bytes = sample.bytes();
  // Every cut of the template is refused, none is read past its end.
  for (size_t n = 0; n < bytes.size(); ++n)
    if (kmx::RegisterDialogTemplate(0, "cut", bytes.data(), n)) ADD_FAILURE() << "accepted " << n << " bytes";
  // The same bytes are registered under a number and under a name, and both are opened below.
  ASSERT_TRUE(kmx::RegisterDialogTemplate(0, MAKEINTRESOURCEA(101), bytes.data(), bytes.size()));
  ASSERT_TRUE(kmx::RegisterDialogTemplate(0, "VtDlgBox", bytes.data(), bytes.size()));
  // Logging starts before the dialog is created, so that WM_INITDIALOG is caught.
  kmx::test::StartMessageLog();
  kmx::test::RunScript(UserScript().Escape(), [](const std::string& m) { ADD_FAILURE() << m; });
  EXPECT_EQ(DialogBoxParamA(0, MAKEINTRESOURCEA(101), 0, SampleProc, 0), IDCANCEL);
  const auto log = kmx::test::StopMessageLog();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const auto& m) { return m.message == WM_INITDIALOG; }));
  kmx::test::RunScript(UserScript().Escape(), [](const std::string& m) { ADD_FAILURE() << m; });
  // The name was registered in mixed case and is asked for in capitals, so lookup ignores case.
  EXPECT_EQ(DialogBoxParamA(0, "VTDLGBOX", 0, SampleProc, 0), IDCANCEL);
  // An unknown name opens nothing and returns -1, with the reason left in the last error.
  EXPECT_EQ(DialogBoxParamA(0, "missing", 0, SampleProc, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
}

}  // namespace
