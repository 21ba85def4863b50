// The main dialog's choices: colours and rates following the desktop area,
// the two-screen controls, the warning before doubtful settings, and what the
// registry refuses.
#include "program_fixture.h"

namespace vcfg::test {
namespace {

// The tests queue a user's steps in a script and hand it to RunProgram, which runs the real
// WinMain until its dialog closes. Lambdas given to Run execute while the program is up and look
// at gConfig and the controls, while checks after RunProgram see what the run left behind. The
// machine or headless desktop has to be constructed first, because start-up detects the board from
// it. Each script also has to close what it opens, ending with the main dialog.
constexpr char kDeviceKeyPath[] = "SYSTEM\\CurrentControlSet\\Services\\kmxivdd\\Device0";

TEST_F(ProgramTest, ColoursAndRatesFollowTheDesktopArea) {
  kmx::Machine machine(DualBoard201());  // multi-sync: every area in 32 bits only
  ASSERT_TRUE(machine.ok());
  UserScript s;
  s.Run([] {
     const HWND d = gConfig.mainDialog;
     EXPECT_EQ(SendDlgItemMessageA(d, IDC_COLOR_LIST, CB_GETCOUNT, 0, 0), 1);
     EXPECT_EQ(SelectedText(d, IDC_COLOR_LIST), "16.7 million colors");
   })
      .Pick(IDC_COLOR_LIST, 0)
      .Run([] { EXPECT_EQ(gConfig.workingSettings.bitsPerPel, 32u); })
      .Scroll(IDC_AREA_SLIDER, SB_THUMBPOSITION, 1);
  for (int i = 0; i < 5; ++i) s.Scroll(IDC_AREA_SLIDER, SB_PAGERIGHT);  // 1280 x 1024
  // Index 2 is the third rate of the list, 75 Hz at this area.
  s.Pick(IDC_REFRESH_LIST, 2)
      .Run([] {
        EXPECT_EQ(ControlText(gConfig.mainDialog, IDC_AREA_TEXT), "1280 by 1024 pixels");
        EXPECT_EQ(gConfig.workingSettings.vRefresh, 75u);
      })
      .Scroll(IDC_AREA_SLIDER, SB_THUMBPOSITION, 1)
      .Run([] {
        const HWND d = gConfig.mainDialog;
        EXPECT_EQ(ControlText(d, IDC_AREA_TEXT), "640 by 480 pixels");
        // The 75 Hz chosen at 1280 x 1024 is not carried down to the smaller area. Settings and
        // list are both checked, since the user sees one and OK stores the other.
        EXPECT_EQ(gConfig.workingSettings.vRefresh, 60u);
        EXPECT_EQ(SelectedText(d, IDC_REFRESH_LIST), "60 Hz.");
        EXPECT_EQ(gConfig.workingSettings.bitsPerPel, 32u);
      })
      .Click(IDCANCEL);
  EXPECT_EQ(RunProgram("", s), 0);
}

TEST_F(ProgramTest, DualOffAndOnAgainKeepsTheOrientation) {
  kmx::test::HeadlessDesktop desktop;  // without a driver two screens may be chosen
  ASSERT_TRUE(desktop.ok());
  // The returned lambda copies its arguments, because it runs later, inside RunProgram, when this
  // call has long ended.
  auto state = [](uint32_t dual, UINT horizontal, UINT vertical) {
    return [=] {
      const HWND d = gConfig.mainDialog;
      EXPECT_EQ(gConfig.workingSettings.dualScreen, dual);
      EXPECT_EQ(IsDlgButtonChecked(d, IDC_HORIZONTAL), horizontal);
      EXPECT_EQ(IsDlgButtonChecked(d, IDC_VERTICAL), vertical);
      EXPECT_EQ(IsWindowEnabled(GetDlgItem(d, IDC_ORIENTATION_GROUP)) != 0, dual != 0);
    };
  };
  UserScript s;
  // Switching on starts with the horizontal arrangement, 1. After a change to vertical, switching
  // off clears both buttons, so the 2 expected at the end has to come from a remembered choice and
  // not from the buttons.
  s.Click(IDC_DUAL)
      .Run(state(1, BST_CHECKED, BST_UNCHECKED))
      .Click(IDC_VERTICAL)
      .Click(IDC_DUAL)
      .Run(state(0, BST_UNCHECKED, BST_UNCHECKED))
      .Click(IDC_DUAL)
      .Run(state(2, BST_UNCHECKED, BST_CHECKED))
      .Click(IDCANCEL);
  EXPECT_EQ(RunProgram("", s), 0);
}

TEST_F(ProgramTest, WarningWithoutADriverOnAForcedMultiSyncMonitor) {
  kmx::test::HeadlessDesktop desktop;
  ASSERT_TRUE(desktop.ok());
  UserScript s;
  s.Click(IDC_MULTISYNC).Scroll(IDC_AREA_SLIDER, SB_THUMBPOSITION, 1);
  // Clicks apart in time, or the second of two is a double click.
  for (int i = 0; i < 4; ++i) s.Scroll(IDC_AREA_SLIDER, SB_LINERIGHT).Advance(1000);  // 1280 x 1024
  s.Run([] { EXPECT_EQ(ControlText(gConfig.mainDialog, IDC_AREA_TEXT), "1280 by 1024 pixels"); })
      .Pick(IDC_COLOR_LIST, 2)    // 16.7 million colors
      .Pick(IDC_REFRESH_LIST, 2)  // 75 Hz
      .Click(IDC_MAIN_OK)
      .Run([] {
        EXPECT_EQ(ControlText(GetActiveWindow(), IDC_CONFIRM_LIST), "Screen Resolution, Refresh Rate");
      })
      .Click(IDCANCEL)  // "No": the main dialog stays open
      .Run([] { EXPECT_EQ(GetActiveWindow(), gConfig.mainDialog); })
      .Click(IDCANCEL);
  EXPECT_EQ(RunProgram("", s), 0);
  // The confirmation is a dialog of its own and not a message box, and "No" leaves before a
  // restart message could appear.
  EXPECT_TRUE(kmx::test::MessageBoxes().empty());
}

TEST_F(ProgramTest, OkAfterOnlyAContrastChangeStoresItWithoutTheRestartMessage) {
  kmx::Machine machine(DualBoard201());
  ASSERT_TRUE(machine.ok());
  UserScript s;
  s.Click(IDC_CALIBRATION)
      .Scroll(IDC_CONTRAST_BAR, SB_PAGELEFT)  // 100 % to 95 %
      .Click(IDOK)
      .Click(IDC_MAIN_OK);
  EXPECT_EQ(RunProgram("", s), 0);
  EXPECT_TRUE(MessageTexts().empty());
  const std::string all = kmx::test::SaveRegistry();
  // 0x5f is 95, the contrast after one page step down from 100.
  EXPECT_NE(all.find("\"DefaultSettings.Contrast0\"=dword:0000005f"), std::string::npos);
  EXPECT_TRUE(kmx::test::ScriptFailures().empty());
}

TEST_F(ProgramTest, RegistryRefusals) {
  // These texts are compared whole with what the program shows, so a change of wording there has
  // to be made here too.
  constexpr char kReadOnly[] = "Cannot write Registry; No configuration can be preformed.";
  constexpr char kAccess[] = "Cannot access Registry; no configuration can be performed.";
  constexpr char kUpdate[] = "Cannot update Registry; video attribute settings could not be modified.";
  struct Case {
    const char* what;
    bool readOnly;
    // Run as the script's first step. Set any earlier, a failing value would already stop the
    // start-up repairs of the empty registry, and a failing key creation would lead into the
    // read-only path.
    std::function<void()> failure;  // set once the settings were read
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"read-only key", true, [] {}, {kReadOnly, kReadOnly}},
      {"key cannot be opened for writing", false, [] { kmx::test::FailKeyCreation(kDeviceKeyPath); }, {kAccess}},
      {"a value cannot be written", false, [] { kmx::test::FailRegistryValue("DefaultSettings.VRefresh"); },
       {kUpdate}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    kmx::Machine machine(DualBoard201());
    ASSERT_TRUE(machine.ok());
    std::string before;
    if (c.readOnly) {
      // A key as start-up leaves it, then made read-only.
      UserScript first;
      first.Click(IDCANCEL);
      ASSERT_EQ(RunProgram("", first), 0);
      // Both runs share one process, so the globals are reset to make the second start like a new
      // program. The message log is not cleared, so the first run must not have shown a box.
      ResetVideoConfig();
      gShell = ShellState{};
      kmx::test::SetKeyAccess(kDeviceKeyPath, kmx::test::KeyAccess::ReadOnly);
      before = kmx::test::SaveRegistry();
    }
    UserScript s;
    if (c.readOnly) s.Answer(IDOK);  // at the first opening
    s.Run(c.failure).Scroll(IDC_AREA_SLIDER, SB_THUMBPOSITION, 1).Click(IDC_MAIN_OK);
    // The read-only case has queued its first answer above and starts at 1, so each case gives as
    // many answers as it expects messages: two, one and one.
    for (size_t i = c.readOnly ? 1 : 0; i < c.messages.size(); ++i) s.Answer(IDOK);
    EXPECT_EQ(RunProgram("", s), 0);
    EXPECT_EQ(MessageTexts(), c.messages);  // and no restart message
    if (c.readOnly) {
      // Neither the start-up repairs nor OK may have changed a read-only key.
      EXPECT_EQ(kmx::test::SaveRegistry(), before);
    }
    EXPECT_TRUE(kmx::test::ScriptFailures().empty());
    kmx::test::ResetRegistry();
    TearDown();
  }
}

}  // namespace
}  // namespace vcfg::test
