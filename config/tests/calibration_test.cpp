// The calibration dialogs end to end: the program on a machine, the main
// dialog's Calibration button, what reaches the board's RAMDAC and contrast
// registers, and what the dialogs look like.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include "kmx/board.h"
#include "program_fixture.h"
#include "registry_text.h"

namespace vcfg::test {
namespace {

// Plays a user's session with the calibration dialogs and compares the board's gamma ramps, its
// contrast, the registry and the screen pictures with what the session should leave. A test loads
// a registry, sets up a machine or a headless desktop, lists the user's steps in a UserScript and
// hands it to RunProgram. The lambdas in a script run while the program is running, so they look
// at the active dialog and at gConfig as they are at that moment; checks after RunProgram see what
// remains. Edits are followed from gConfig.editPair, which the dialog changes, to workingPair,
// which takes them on OK.
std::string TableLine(int screen, double gamma) {
  kmx::GammaTable t;
  BuildGammaTable(gamma, t);
  return Table(screen, Hex(&t, sizeof t));
}

// The board's ramp of one screen against a table (all three colours).
bool RampIs(int screen, const kmx::GammaTable& t) {
  // Gamma takes the screen, the colour (0 red, 1 green, 2 blue) and the entry. The board belongs
  // to the current machine, so a test must call this while its machine still exists.
  const kmx::Board* board = kmx::MachineBoard();
  for (int i = 0; i < 256; ++i)
    if (board->Gamma(screen, 0, i) != t.red[i] || board->Gamma(screen, 1, i) != t.green[i] ||
        board->Gamma(screen, 2, i) != t.blue[i])
      return false;
  return true;
}

kmx::GammaTable TableFor(double gamma) {
  kmx::GammaTable t;
  BuildGammaTable(gamma, t);
  return t;
}

// The 2-pixel frame 3 pixels outside a screen picture, at the middle of its left side.
COLORREF FrameColour(HWND d, int pictureId) {
  const RECT r = ClientOnScreen(d, pictureId);
  const Shot s = Take(d);
  const int y = (r.top + r.bottom) / 2;
  EXPECT_EQ(At(s, r.left - 3, y), At(s, r.left - 2, y));
  EXPECT_EQ(At(s, r.left - 1, y), kWhite);  // the gap
  return At(s, r.left - 3, y);
}

// A click at the middle of a control of the active dialog.
UserScript::Step ClickOn(int id) {
  // The control is looked up when the step runs, not when the script is built, because the dialog
  // does not exist until an earlier step has opened it.
  return {"click on " + std::to_string(id), [id](std::string& why) {
            const RECT r = ClientOnScreen(GetActiveWindow(), id);
            // An empty rectangle means there is nothing to click, and the step fails with a reason
            // instead of clicking somewhere else.
            if (r.right <= r.left) {
              why = "no control";
              return UserScript::Result::Failed;
            }
            UserScript click;
            click.MouseClick(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
            // The inner script's steps run on the spot, so the outer script sees the whole click
            // as one step.
            for (auto& step : click.steps) step.run(why);
            return UserScript::Result::Done;
          }};
}

// Holds what the machine tests share. A test calls Start before RunProgram and stops if it returns
// false, since the scripts need both the registry and the board.
class Calibration : public ProgramTest {
 protected:
  std::string Png(const std::string& name) const {
    std::filesystem::create_directories("vcfg_pictures");
    return "vcfg_pictures/" + name + "_machine.png";
  }

  // A registry that starts the tool as given, then the machine.
  bool Start(uint32_t screens, uint32_t arrangement, const std::string& values) {
    // The registry holds the size of the whole desktop, the machine that of one screen: 2048 by
    // 768 side by side, 1024 by 1536 stacked, 1024 by 768 for one screen.
    const uint32_t x = arrangement == 1 && screens == 2 ? 2048 : 1024;
    const uint32_t y = arrangement == 2 && screens == 2 ? 1536 : 768;
    std::string error;
    // With one screen DualScreen is stored as 0, whatever arrangement the test names. The test's
    // own values come last in the text.
    if (!kmx::test::LoadRegistry(std::string("REGEDIT4\n\n") + kDeviceKeyLine + Dword("ForceGeneric", 1) +
                                     Dword("DualScreen", screens == 2 ? arrangement : 0) + Dword("XResolution", x) +
                                     Dword("YResolution", y) + Dword("VRefresh", 60) + values,
                                 &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    kmx::MachineConfig c = DualBoard201();
    c.screens = screens;
    c.arrangement = arrangement;
    c.width = 1024;
    c.height = 768;
    machine_.emplace(c);
    return machine_->ok();
  }

  // Optional, so that the machine can be made after the registry is loaded and dropped within a
  // test that starts more than once.
  std::optional<kmx::Machine> machine_;
};

// Both screens on a gamma value of 1.00, so the gamma bar is live.
std::string GammaValues() {
  // The registry holds gamma in hundredths, so 100 is 1.00, and the table stored beside it is the
  // one for the same gamma.
  return Dword("GammaDataSource0", 1) + Dword("GammaValue0", 100) + TableLine(0, 1.0) +
         Dword("GammaDataSource1", 1) + Dword("GammaValue1", 100) + TableLine(1, 1.0);
}

// The ramp a screen shows now.
kmx::GammaTable RampOf(int screen) {
  kmx::GammaTable t{};
  t.header = 10;
  const kmx::Board* board = kmx::MachineBoard();
  for (int i = 0; i < 256; ++i) {
    t.red[i] = board->Gamma(screen, 0, i);
    t.green[i] = board->Gamma(screen, 1, i);
    t.blue[i] = board->Gamma(screen, 2, i);
  }
  return t;
}

// Shows that an edit reaches only the selected screen. The first screen starts out selected with a
// black frame; after a click on the second picture one step right gives 1.01 there, while the
// first ramp stays as it was. The first Cancel closes the calibration dialog and restores both
// ramps, the second closes the main dialog.
TEST_F(Calibration, ScreenOneSideBySideTakesItsStepAndCancelRestoresBoth) {
  ASSERT_TRUE(Start(2, 1, GammaValues()));
  const kmx::GammaTable identity = TableFor(1.0);
  // Filled by one step and read by a later one. The lambdas hold copies of the pointer, so they
  // share one table; a table captured by value would stay as it was when the script was built.
  auto before = std::make_shared<kmx::GammaTable>();
  UserScript s;
  s.Click(IDC_CALIBRATION)
      .Run([before] {
        *before = RampOf(0);
        const HWND d = GetActiveWindow();
        EXPECT_NE(GetDlgItem(d, IDC_SCREEN0_SIDE), HWND(0));  // dialog 105
        EXPECT_EQ(FrameColour(d, IDC_SCREEN0_SIDE), kBlack);
        EXPECT_EQ(FrameColour(d, IDC_SCREEN1), kWhite);
      })
      .Run([] {});
  // ClickOn makes a finished step rather than being a UserScript call, so it is appended by hand
  // and the chain starts anew below.
  s.steps.push_back(ClickOn(IDC_SCREEN1));
  s.Scroll(IDC_GAMMA_BAR, SB_LINERIGHT)
      .Run([before] {
        const HWND d = GetActiveWindow();
        EXPECT_EQ(ControlText(d, IDC_GAMMA_VALUE), "1.01");
        EXPECT_TRUE(RampIs(1, TableFor(1.01)));
        EXPECT_TRUE(RampIs(0, *before));
        EXPECT_EQ(FrameColour(d, IDC_SCREEN1), kBlack);
        EXPECT_EQ(FrameColour(d, IDC_SCREEN0_SIDE), kWhite);
      })
      .Picture(Png("105"))
      .Run([] { CheckDialog(GetActiveWindow(), 157, 268); })
      .Click(IDCANCEL)
      .Run([identity] {
        EXPECT_TRUE(RampIs(0, identity));
        EXPECT_TRUE(RampIs(1, identity));
        // The edit was made in editPair only, so the working pair still holds 1.00 after Cancel.
        EXPECT_EQ(gConfig.workingPair.screen[1].gammaHundredths, 100);
      })
      .Click(IDCANCEL);
  EXPECT_EQ(RunProgram("", s), 0);
  // Steps that could not be carried out are collected apart from the exit code, so a return of 0
  // alone does not show that the script went through.
  EXPECT_TRUE(kmx::test::ScriptFailures().empty());
}

// Follows one edit to the registry: a page right takes 1.00 to 1.05, OK in the calibration dialog
// moves it to workingPair, and the main dialog's OK stores it after two messages.
TEST_F(Calibration, OkKeepsTheEditedCurveForTheMainDialogToStore) {
  ASSERT_TRUE(Start(2, 2, GammaValues()));
  UserScript s;
  s.Click(IDC_CALIBRATION)
      .Run([] { EXPECT_NE(GetDlgItem(GetActiveWindow(), IDC_SCREEN0_STACKED), HWND(0)); })  // dialog 106
      .Picture(Png("106"))
      .Run([] {
        const HWND d = GetActiveWindow();
        CheckDialog(d, 157, 268);
        EXPECT_EQ(FrameColour(d, IDC_SCREEN0_STACKED), kBlack);
        // Holds whether the side-by-side picture is hidden in this dialog or not part of it, as
        // IsWindowVisible is false for a null window too.
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, IDC_SCREEN0_SIDE)));
      })
      .Click(IDC_GAMMA_VALUE_RADIO)
      .Scroll(IDC_GAMMA_BAR, SB_PAGERIGHT)
      .Click(IDOK)
      .Run([] {
        EXPECT_EQ(gConfig.workingPair.screen[0].gammaHundredths, 105);
        EXPECT_TRUE(RampIs(0, TableFor(1.05)));
      })
      .Click(IDC_MAIN_OK)
      .Answer(IDOK)   // two screens: confirm
      .Answer(IDOK);  // restart message
  EXPECT_EQ(RunProgram("", s), 0);
  // Read after the program has ended, so it shows what was stored and not just what the dialogs
  // held.
  const std::string saved = kmx::test::SaveRegistry();
  EXPECT_NE(saved.find(Dword("GammaDataSource0", 1)), std::string::npos);
  EXPECT_NE(saved.find(Dword("GammaValue0", 105)), std::string::npos);
  EXPECT_NE(saved.find(TableLine(0, 1.05)), std::string::npos);
}

TEST_F(Calibration, OneScreenKeepsItsOwnTableOnCancel) {
  // Screen 1's stored curve differs; with one screen it must not reach screen 0,
  // whether the calibration dialog or, after its OK, the main dialog is cancelled.
  for (const int calibrationExit : {IDCANCEL, IDOK}) {
    SCOPED_TRACE(calibrationExit == IDOK ? "calibration OK, main Cancel" : "calibration Cancel");
    // Only screen 1 gets stored values. Screen 0 is left on the default curve, whose ramp is that
    // of gamma 1.00, so a mix-up would show as a 2.2 curve on screen 0.
    ASSERT_TRUE(Start(1, 1, Dword("GammaDataSource1", 1) + Dword("GammaValue1", 220) + TableLine(1, 2.2)));
    UserScript s;
    s.Click(IDC_CALIBRATION)
        .Run([] { EXPECT_EQ(GetDlgItem(GetActiveWindow(), IDC_SCREEN1), HWND(0)); })  // dialog 104
        .Picture(Png("104"))
        .Run([] {
          const HWND d = GetActiveWindow();
          CheckDialog(d, 157, 210);
          const Shot shot = Take(d);
          RECT low;
          GetWindowRect(GetDlgItem(d, IDC_GAMMA_LOW), &low);
          EXPECT_TRUE(Has(shot, low, kGreyText));  // the default curve: its value controls are off
        })
        .Click(IDC_GAMMA_VALUE_RADIO)
        .Scroll(IDC_GAMMA_BAR, SB_LINERIGHT)
        .Run([] { EXPECT_TRUE(RampIs(0, TableFor(1.01))); })
        .Click(calibrationExit)
        .Run([calibrationExit] { EXPECT_TRUE(RampIs(0, TableFor(calibrationExit == IDOK ? 1.01 : 1.0))); })
        .Click(IDCANCEL);
    // In both rounds the last step cancels the main dialog, so even the 1.01 accepted in the
    // calibration dialog has to be gone afterwards.
    EXPECT_EQ(RunProgram("", s), 0);
    EXPECT_TRUE(RampIs(0, TableFor(1.0)));
    // Dropped only after the ramp has been read, and before the next round loads its registry.
    machine_.reset();
  }
}

// A page left from 33 lands on 30. The board holds the percentage scaled to 255 with the fraction
// cut off: 30 gives 7650 / 100 = 76 and 33 gives 84, the value that Cancel has to bring back.
TEST_F(Calibration, ContrastPageLeftFromThirtyThree) {
  ASSERT_TRUE(Start(1, 1, Dword("Contrast0", 33)));
  UserScript s;
  s.Click(IDC_CALIBRATION)
      .Run([] { EXPECT_EQ(ControlText(GetActiveWindow(), IDC_CONTRAST_VALUE), "33%"); })
      .Scroll(IDC_CONTRAST_BAR, SB_PAGELEFT)
      .Run([] {
        EXPECT_EQ(ControlText(GetActiveWindow(), IDC_CONTRAST_VALUE), "30%");
        EXPECT_EQ(kmx::MachineBoard()->Contrast(0), 30u * 255 / 100);
      })
      .Click(IDCANCEL)
      .Run([] { EXPECT_EQ(kmx::MachineBoard()->Contrast(0), 33u * 255 / 100); })
      .Click(IDCANCEL);
  EXPECT_EQ(RunProgram("", s), 0);
}

// Adds a folder that serves as drive C: with two curve files in it, so the scripts can pick
// "C:\warm.gc" as a user would.
class CalibrationFiles : public Calibration {
 protected:
  void SetUp() override {
    Calibration::SetUp();
    // The process id in the name keeps test programs running at the same time out of each other's
    // folder.
    drive_ = std::filesystem::temp_directory_path() / ("kmx_calibration_" + std::to_string(::getpid()));
    std::filesystem::create_directories(drive_);
    kmx::test::SetSystemDrive(drive_.c_str());
    // A valid curve (gamma 2.2) and one with a value out of range.
    const kmx::GammaTable t = TableFor(2.2);
    // The good file has its marker, a 10 and then 768 numbers, one to a line: all of red, then
    // green, then blue.
    std::string text = "0x47434446\r\n10\r\n";
    for (const uint16_t* ramp : {t.red, t.green, t.blue})
      for (int i = 0; i < 256; ++i) text += std::to_string(ramp[i]) + "\r\n";
    std::ofstream(drive_ / "warm.gc", std::ios::binary) << text;
    // 65541 does not fit the 16-bit entries of a ramp; cut to 16 bits it would pass as 5. The file
    // also ends there, long before the 768 numbers of a full curve.
    std::ofstream(drive_ / "bad.gc", std::ios::binary) << "47434446\n10\n65541\n";
  }
  void TearDown() override {
    // The drive is detached before its folder is deleted.
    kmx::test::SetSystemDrive("");
    std::filesystem::remove_all(drive_);
    Calibration::TearDown();
  }
  std::filesystem::path drive_;
};

// Each answer for the file dialog is set before Browse is clicked, because the click opens that
// dialog at once. The good file takes effect without a message, the bad one brings a single
// message and changes nothing.
TEST_F(CalibrationFiles, ChosenFileIsSentTestedAndKept) {
  ASSERT_TRUE(Start(1, 1, ""));
  UserScript s;
  s.Click(IDC_CALIBRATION)
      .Click(IDC_GAMMA_FILE_RADIO)
      .Run([] { kmx::test::AnswerOpenFile("C:\\warm.gc"); })
      .Click(IDC_BROWSE)
      .Run([] {
        EXPECT_EQ(ControlText(GetActiveWindow(), IDC_GAMMA_FILE_NAME), "C:\\warm.gc");
        EXPECT_TRUE(RampIs(0, TableFor(2.2)));  // sent on the choice
      })
      // An invalid file: message 37, the previous name stays.
      .Run([] { kmx::test::AnswerOpenFile("C:\\bad.gc"); })
      .Click(IDC_BROWSE)
      .Answer(IDOK)
      .Run([] {
        // After the refused file, the name, the source and the board's ramp are still those of the
        // good one.
        EXPECT_STREQ(gConfig.editPair.screen[0].gammaFile, "C:\\warm.gc");
        EXPECT_EQ(gConfig.editPair.screen[0].gammaDataSource, kGammaSourceFile);
        EXPECT_TRUE(RampIs(0, TableFor(2.2)));
      })
      .Click(IDC_TEST)
      .Wait(2)
      .Picture(Png("1025"))
      .Run([] {
        const HWND d = GetActiveWindow();
        CheckDialog(d, 257, 193);
        // The test picture fills its frame: red at the top left.
        const RECT r = ClientOnScreen(d, IDC_TEST_PICTURE);
        const Shot shot = Take(d);
        const COLORREF c = At(shot, r.left + 1, r.top + 1);
        // Limits instead of an exact red, so small differences in how the picture is drawn do not
        // matter.
        EXPECT_GT(GetRValue(c), 200) << std::hex << c;
        EXPECT_LT(GetGValue(c), 60) << std::hex << c;
      })
      .Advance(5000)
      .Wait(2)
      .Run([] {
        // Nothing was clicked: the test picture went away by itself once the 5000 had passed.
        EXPECT_EQ(GetDlgItem(GetActiveWindow(), IDC_TEST_PICTURE), HWND(0));  // back in the calibration dialog
        EXPECT_TRUE(RampIs(0, TableFor(2.2)));
      })
      .Click(IDOK)
      .Run([] { EXPECT_EQ(gConfig.workingPair.screen[0].gammaDataSource, kGammaSourceFile); })
      .Click(IDCANCEL);
  EXPECT_EQ(RunProgram("", s), 0);
  const auto texts = MessageTexts();
  // Exactly one message, the one for the bad file. ASSERT stops here on another count, as the next
  // line reads the first element.
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], "The Gamma Correction File specified is invalid.");
  EXPECT_TRUE(kmx::test::ScriptFailures().empty());
}

TEST_F(ProgramTest, ChangesTheDriverRefusesAreReportedOnceAndNotShownAsApplied) {
  kmx::test::HeadlessDesktop desktop;
  ASSERT_TRUE(desktop.ok());
  // Board 201 whose driver takes nothing but the questions.
  kmx::test::SetEscapeHook([](const kmx::test::EscapeCall& c) -> ULONG {
    // The hook stands in for the driver. It says that escapes are supported, names the board and
    // the monitor, and answers 0 to everything else, which the program takes as a refusal.
    if (c.escape == kmx::QUERYESCSUPPORT) return 1;
    // The size is checked first because the sub-function is read from the first four bytes of the
    // input.
    if (c.escape != kmx::VendorEscape || c.inSize < 4) return 0;
    uint32_t sub;
    std::memcpy(&sub, c.in, 4);
    if (sub == kmx::VendorGetBoardCaps) return 201;
    if (sub == kmx::VendorGetMonitorInfo) return 17;
    return 0;
  });
  UserScript s;
  s.Click(IDC_CALIBRATION)
      .Click(IDC_GAMMA_VALUE_RADIO)
      .Answer(IDOK)
      .Run([] {
        const HWND d = GetActiveWindow();
        // The radio button goes back to the default curve, so the dialog does not show a choice
        // the board never took.
        EXPECT_EQ(IsDlgButtonChecked(d, IDC_DEFAULT_GAMMA), UINT(BST_CHECKED));
        EXPECT_EQ(gConfig.editPair.screen[0].gammaDataSource, kGammaSourceDefault);
        EXPECT_FALSE(gConfig.calibrationChanged);
      })
      .Scroll(IDC_CONTRAST_BAR, SB_PAGELEFT)
      .Run([] {
        // This second change is refused as well and the bar returns to 100%, but without another
        // message; the single text expected at the end proves it.
        EXPECT_EQ(ControlText(GetActiveWindow(), IDC_CONTRAST_VALUE), "100%");
        EXPECT_EQ(gConfig.editPair.screen[0].contrast, 100);
      })
      .Click(IDCANCEL)
      .Click(IDCANCEL);
  EXPECT_EQ(RunProgram("", s), 0);
  // The hook is not tied to this test, so it is taken out before another one runs.
  kmx::test::SetEscapeHook({});
  EXPECT_EQ(MessageTexts(),
            std::vector<std::string>{"The display driver did not accept the change; the previous setting stays in force."});
  EXPECT_TRUE(kmx::test::ScriptFailures().empty());
}

// The same dialogs on the headless desktop, with board 201's driver played by
// an escape hook, against the machine: two screens side by side, stacked, then one.
TEST_F(ProgramTest, CalibrationPicturesHeadlessAsOnTheMachine) {
  struct Case {
    uint32_t arrangement;  // DualScreen: 0 one screen, 1 side by side, 2 stacked
    const char* dialog;
    int height;
    int selectedFrame;  // the picture framed black at the start, or 0
  };
  const Case cases[] = {{1, "105", 268, IDC_SCREEN0_SIDE}, {2, "106", 268, IDC_SCREEN0_STACKED}, {0, "104", 210, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.dialog);
    const int width = k.arrangement == 1 ? 2048 : 1024, height = k.arrangement == 2 ? 1536 : 768;
    const std::string registry = std::string("REGEDIT4\n\n") + kDeviceKeyLine + Dword("DualScreen", k.arrangement) +
                                 Dword("XResolution", width) + Dword("YResolution", height);
    std::filesystem::create_directories("vcfg_pictures");
    // Index 0 takes the headless picture, index 1 the machine's. They are kept outside the inner
    // loop so that both can be compared after it.
    std::vector<uint8_t> seen[2];
    for (const bool headless : {true, false}) {
      // Called by hand so that each round starts afresh, with TearDown at the end of the round.
      // The framework still makes its own pair of calls around the whole test.
      SetUp();
      std::optional<kmx::test::HeadlessDesktop> desktop;
      std::optional<kmx::Machine> machine;
      ASSERT_TRUE(kmx::test::LoadRegistry(registry));
      if (headless) {
        // The headless desktop is given the size of the whole desktop, while the machine below
        // gets one screen and an arrangement.
        desktop.emplace(width, height);
        ASSERT_TRUE(desktop->ok());
        kmx::test::SetEscapeHook([](const kmx::test::EscapeCall& c) -> ULONG {
          if (c.escape == kmx::QUERYESCSUPPORT) return 1;
          if (c.escape != kmx::VendorEscape || c.inSize < 4) return 0;
          uint32_t sub;
          std::memcpy(&sub, c.in, 4);
          if (sub == kmx::VendorGetBoardCaps) return 201;
          // The monitor answer also carries the dual-capable flag, since two of the three cases
          // use two screens.
          if (sub == kmx::VendorGetMonitorInfo) return 17 | kmx::kMonitorDualCapable;
          // Unlike the refusing driver of the previous test, this one accepts every other vendor
          // call.
          return 1;
        });
      } else {
        kmx::MachineConfig c = DualBoard201();
        c.screens = k.arrangement ? 2 : 1;
        // For one screen the arrangement stays as DualBoard201 set it.
        if (k.arrangement) c.arrangement = k.arrangement;
        c.width = 1024;
        c.height = 768;
        machine.emplace(c);
        ASSERT_TRUE(machine->ok());
      }
      const std::string name =
          std::string("vcfg_pictures/") + k.dialog + (headless ? "_headless.png" : "_machine_start.png");
      // The script's lambda copies this pointer, so the picture lands in `seen` and outlives the
      // round.
      std::vector<uint8_t>* shot = &seen[headless ? 0 : 1];
      UserScript s;
      s.Click(IDC_CALIBRATION)
          .Picture(name)
          .Run([k, shot] {
            const HWND d = GetActiveWindow();
            *shot = Take(d).rgba;
            CheckDialog(d, 157, k.height);
            RECT low;
            GetWindowRect(GetDlgItem(d, IDC_GAMMA_LOW), &low);
            EXPECT_TRUE(Has(Take(d), low, kGreyText));
            // With one screen there is no picture to select, so the frames are checked only in the
            // other two cases.
            if (k.selectedFrame) {
              EXPECT_EQ(FrameColour(d, k.selectedFrame), kBlack);
              EXPECT_EQ(FrameColour(d, IDC_SCREEN1), kWhite);
            }
          })
          .Click(IDCANCEL)
          .Click(IDCANCEL);
      EXPECT_EQ(RunProgram("", s), 0);
      kmx::test::SetEscapeHook({});
      EXPECT_TRUE(kmx::test::ScriptFailures().empty());
      TearDown();
    }
    // Two empty pictures would count as equal, so this makes sure that one was taken at all.
    EXPECT_FALSE(seen[0].empty());
    EXPECT_TRUE(seen[0] == seen[1]) << "the headless picture differs from the machine's";
  }
}

}  // namespace
}  // namespace vcfg::test
