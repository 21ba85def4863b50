// The applet as the control panel runs it: the answers, the inquiry record,
// the main dialog owned by the control panel, and what a second opening
// shows. The model lives in the applet library only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kmx/base_test.h"
#include "kmx/machine.h"
#include "kmx/registry_test.h"
#include "kmx/shell.h"
#include "kmx/user_test.h"
#include "kmx/winres.h"
#include "dialog_checks.h"
#include "vcfg_ids.h"

namespace {

using kmx::test::UserScript;
using vcfg::test::Board201;
using vcfg::test::ControlText;
using vcfg::test::SelectedText;

// Runs the built applet library through a simulated control panel and checks its answers, its
// dialogs and its messages. Each test prepares a machine or a desktop, queues a script of user
// actions and hands both the library name and the script to Run. The script has to be in place
// first, because the applet's dialogs are modal and the call returns only when they have closed.
// Checks inside a script therefore see the live dialog, while those after Run see the returned
// record. Tests that open the applet twice hold the library loaded themselves, so its static data
// lasts from one opening to the next.
LRESULT HostProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

// Holds one host window at a time. Run creates a new one on each call and overwrites host_, so a
// test that runs the applet twice destroys the window and zeroes host_ in between; TearDown then
// destroys just the last.
class AppletTest : public testing::Test {
 protected:
  void SetUp() override {
    kmx::test::ResetRegistry();
    kmx::test::SetSystemLanguage(0x0409);
    kmx::test::ClearMessageBoxes();
    kmx::test::SetMessageWaitLimit(5000);
  }
  void TearDown() override {
    if (host_) DestroyWindow(host_);
    kmx::test::StopScript();
    kmx::test::SetMessageWaitLimit(0);
  }
  // The control panel's window, owner of what the applet opens.
  HWND Host() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = "ControlPanelHost";
    // On a second call in the same process the class exists already and registration fails. The
    // result is not looked at, since creating the window needs only that the class is there.
    RegisterClassA(&wc);
    host_ = CreateWindowExA(0, "ControlPanelHost", "Control Panel", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                            200, 0, 0, 0, nullptr);
    return host_;
  }
  kmx::AppletRun Run(const char* library, UserScript script) {
    // A script step that goes wrong is turned into a test failure through the callback, with the
    // script's own text.
    kmx::test::RunScript(std::move(script), [](const std::string& m) { ADD_FAILURE() << "script: " << m; });
    return kmx::RunControlPanelApplet(library, 0, Host());
  }
  HWND host_ = 0;
};

TEST_F(AppletTest, AnswersTheControlPanelAndOpensTheMainDialogOwnedByIt) {
  kmx::Machine machine(Board201(17));
  ASSERT_TRUE(machine.ok());
  UserScript s;
  s.Run([this] {
     const HWND dialog = GetActiveWindow();
     char caption[64] = {};
     GetWindowTextA(dialog, caption, sizeof caption);
     EXPECT_STREQ(caption, "Video Configuration");
     // For an owned popup GetParent gives the owner, so this proves that the window passed to
     // CPlApplet reached DialogBoxParamA.
     EXPECT_EQ(GetParent(dialog), host_);
   }).Click(IDCANCEL);
  const kmx::AppletRun run = Run("xoltqlr.cpl", s);
  ASSERT_TRUE(run.loaded);
  EXPECT_TRUE(run.initialised);
  EXPECT_EQ(run.count, 1);
  ASSERT_EQ(run.applets.size(), 1u);
  const NEWCPLINFOA& info = run.applets[0];
  EXPECT_EQ(info.dwSize, sizeof info);
  // The applet zeroes the record before filling it, so fields it does not set, such as this one
  // and lData, must read 0.
  EXPECT_EQ(info.dwFlags, 0u);
  EXPECT_EQ(info.dwHelpContext, 101u);
  EXPECT_EQ(info.lData, 0);
  EXPECT_NE(info.hIcon, HICON(0));
  EXPECT_STREQ(info.szName, "Video Config");
  EXPECT_STREQ(info.szInfo, "Video Configuration");
  // The four digits are the language set in SetUp, 0x0409; the test with language 0x0407 expects
  // qlr0407.hlp.
  EXPECT_STREQ(info.szHelpFile, "C:\\WINDOWS\\system32\\qlr0409.hlp");
  EXPECT_EQ(run.dblclk, 0);
  EXPECT_TRUE(kmx::test::ScriptFailures().empty());
}

TEST_F(AppletTest, WarnsOfAMissingLanguageLibraryOnEveryOpening) {
  kmx::test::SetSystemLanguage(0x0407);
  kmx::Machine machine(Board201(17));
  ASSERT_TRUE(machine.ok());
  // With this reference the second CPL_INIT finds the resource module set and skips start-up, so
  // the second warning can come only from the double click.
  const HMODULE held = LoadLibraryA("xoltqlr.cpl");
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    // Cleared in each round, so that the count of one below means one warning per opening and not
    // a running total.
    kmx::test::ClearMessageBoxes();
    UserScript s;
    s.Run([] {
       const auto boxes = kmx::test::MessageBoxes();
       ASSERT_EQ(boxes.size(), 1u);
       // rfind with position 0 can match only at the start, so this is a prefix test and the rest
       // of the message is free to differ.
       EXPECT_EQ(boxes[0].text.rfind("The Video Configuration Application is not available", 0), 0u);
     })
        .Answer(IDOK)
        .Run([] { EXPECT_EQ(ControlText(GetActiveWindow(), IDC_AREA_TEXT), "1024 by 768 pixels"); })
        .Click(IDCANCEL);
    const kmx::AppletRun run = Run("xoltqlr.cpl", s);
    EXPECT_TRUE(run.initialised);
    // Without its library the applet's own texts serve.
    ASSERT_EQ(run.applets.size(), 1u);
    EXPECT_STREQ(run.applets[0].szName, "Video Config");
    EXPECT_STREQ(run.applets[0].szHelpFile, "C:\\WINDOWS\\system32\\qlr0407.hlp");
    DestroyWindow(host_);
    host_ = 0;
  }
  FreeLibrary(held);
  EXPECT_TRUE(kmx::test::ScriptFailures().empty());
}

TEST_F(AppletTest, SecondOpeningShowsWhatTheFirstStored) {
  kmx::Machine machine(Board201(17));
  ASSERT_TRUE(machine.ok());
  // Held, so the applet stays loaded between the two openings as it does in
  // a control panel that keeps it.
  const HMODULE held = LoadLibraryA("xoltqlr.cpl");
  ASSERT_NE(held, HMODULE(0));
  UserScript first;
  // Slider position 1 is the 640 by 480 area that the second script expects. OK brings up a
  // further message, which must be answered too or the first run would not return.
  first.Run([] { EXPECT_EQ(ControlText(GetActiveWindow(), IDC_AREA_TEXT), "1024 by 768 pixels"); })
      .Scroll(IDC_AREA_SLIDER, SB_THUMBPOSITION, 1)
      .Click(IDC_MAIN_OK)
      .Answer(IDOK);  // the restart message
  const kmx::AppletRun one = Run("xoltqlr.cpl", first);
  DestroyWindow(host_);
  host_ = 0;
  UserScript second;
  second.Run([] { EXPECT_EQ(ControlText(GetActiveWindow(), IDC_AREA_TEXT), "640 by 480 pixels"); }).Click(IDCANCEL);
  const kmx::AppletRun two = Run("xoltqlr.cpl", second);
  FreeLibrary(held);
  ASSERT_EQ(one.applets.size(), 1u);
  ASSERT_EQ(two.applets.size(), 1u);
  // The second inquiry happens without a new start-up, so the help path must have survived in the
  // held library.
  EXPECT_STREQ(one.applets[0].szHelpFile, two.applets[0].szHelpFile);
  EXPECT_TRUE(kmx::test::ScriptFailures().empty());
}

TEST_F(AppletTest, AMonitorTypeForcedButNotStoredIsGoneAtTheNextOpening) {
  kmx::Machine machine(Board201(20));  // a Halcyra monitor: its own table
  ASSERT_TRUE(machine.ok());
  // Stored as 0 before start-up, so the monitor type forced in the dialog differs from what the
  // registry holds, and reading it again has to undo the choice.
  ASSERT_TRUE(kmx::test::LoadRegistry(
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\kmxivdd\\Device0]\n"
      "\"DefaultSettings.ForceGeneric\"=dword:00000000\n"));
  const HMODULE held = LoadLibraryA("xoltqlr.cpl");
  // Used as the first step of both scripts: the second opening must show exactly what the first
  // showed before the type was forced.
  auto halcyra = [] {
    const HWND d = GetActiveWindow();
    EXPECT_EQ(ControlText(d, IDC_STATUS_LINE3), "20 Inch Halcyra Monitors");
    int low = 0, high = 0;
    GetScrollRange(GetDlgItem(d, IDC_AREA_SLIDER), SB_CTL, &low, &high);
    EXPECT_EQ(high, 5);  // the 20-inch table's five areas
  };
  UserScript first;
  first.Run(halcyra)
      .Click(IDC_MULTISYNC)
      .Run([] { EXPECT_EQ(ControlText(GetActiveWindow(), IDC_STATUS_LINE3), "Force Multi-sync monitor type"); })
      .Click(IDCANCEL);
  Run("xoltqlr.cpl", first);
  DestroyWindow(host_);
  host_ = 0;
  UserScript second;
  second.Run(halcyra).Click(IDCANCEL);
  Run("xoltqlr.cpl", second);
  FreeLibrary(held);
  EXPECT_TRUE(kmx::test::ScriptFailures().empty());
}

TEST_F(AppletTest, RefusesInitialisationWhenStartUpFails) {
  // A monitor the tool does not know ends start-up with a message.
  kmx::test::HeadlessBoard board = kmx::test::HeadlessBoardDefaults(102);
  board.monitorCode = 5;
  kmx::test::HeadlessDesktop desktop(board);
  ASSERT_TRUE(desktop.ok());
  UserScript s;
  // The message appears during CPL_INIT itself, before any dialog, and the run waits until it is
  // answered.
  s.Answer(IDOK);
  const kmx::AppletRun run = Run("xoltqlr.cpl", s);
  EXPECT_TRUE(run.loaded);
  EXPECT_FALSE(run.initialised);
  // CPL_GETCOUNT would answer 1 whatever start-up gave, so 0 shows that the count was not taken
  // after the refusal.
  EXPECT_EQ(run.count, 0);
  const auto boxes = kmx::test::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot determine monitor type; no configuration can be performed.");
}

TEST_F(AppletTest, FindsItsOwnResourcesUnderAnyFileName) {
  kmx::Machine machine(Board201(17));
  ASSERT_TRUE(machine.ok());
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("vcfg_applet_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  char self[4096] = {};
  // readlink writes no terminator; the zeroed buffer and the length of one less than its size
  // leave a zero after the path.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  fs::copy_file(fs::path(self).parent_path() / "libxoltqlr.so", dir / "libvideocfg.so",
                fs::copy_options::overwrite_existing);
  const char* old = std::getenv("KMX_LIBRARY_PATH");
  // Copied before setenv, which may invalidate the pointer getenv returned. The pointer itself is
  // later used only to tell an unset variable from an empty one.
  const std::string saved = old ? old : "";
  setenv("KMX_LIBRARY_PATH", dir.c_str(), 1);
  UserScript s;
  // The colour names and the list of modes come from the applet's own module.
  s.Run([] { EXPECT_EQ(SelectedText(GetActiveWindow(), IDC_COLOR_LIST), "16.7 million colors"); })
      .Click(IDC_LIST_ALL_MODES)
      .Run([] {
        char caption[64] = {};
        GetWindowTextA(GetActiveWindow(), caption, sizeof caption);
        EXPECT_STREQ(caption, "List of Valid Modes");
      })
      .Escape()
      .Click(IDCANCEL);
  const kmx::AppletRun run = Run("videocfg.cpl", s);
  if (old)
    setenv("KMX_LIBRARY_PATH", saved.c_str(), 1);
  else
    unsetenv("KMX_LIBRARY_PATH");
  fs::remove_all(dir);
  EXPECT_TRUE(run.initialised);
  EXPECT_TRUE(kmx::test::ScriptFailures().empty());
}

TEST_F(AppletTest, ModeTablesOutOfMemoryCloseTheDialogNotTheControlPanel) {
  kmx::Machine machine(Board201(20));
  ASSERT_TRUE(machine.ok());
  UserScript s;
  // Failures start only now, after start-up has built its tables, so the error strikes the rebuild
  // that the next click causes. They are switched off again before the message is answered.
  s.Run([] { kmx::test::FailAllocationsFrom(1); })
      .Click(IDC_MULTISYNC)  // rebuilds the mode tables
      .Run([] { kmx::test::FailNthAllocation(0); })
      .Answer(IDOK);  // the memory message
  const kmx::AppletRun run = Run("xoltqlr.cpl", s);
  EXPECT_TRUE(run.initialised);
  EXPECT_EQ(run.dblclk, 0);
  EXPECT_TRUE(kmx::test::ScriptFailures().empty());
  const auto boxes = kmx::test::MessageBoxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text.rfind("Cannot allocate enough memory", 0), 0u) << boxes.back().text;
  // The owner window must outlive the dialog that ended on the memory error.
  EXPECT_TRUE(IsWindow(host_));
}

}  // namespace
