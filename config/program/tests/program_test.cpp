// The program end to end: start-up, the main dialog driven by a user, what
// reaches the registry and the display driver.
#include <algorithm>
#include <functional>

#include "program_fixture.h"

namespace vcfg::test {
namespace {

// The tests run the whole program from a script and judge it by what it leaves: the saved registry
// text, the logged message boxes and help calls, the system colours, and the escapes the driver
// received. Tests that loop over cases call SetUp and TearDown themselves, so that a case cannot
// pass on values stored by the one before. Failures and observers are set before RunProgram or
// from within the script, depending on whether start-up should meet them. The last test does
// without the fixture, because the function it calls ends the process.
constexpr char kDeviceKey[] = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\kmxivdd\\Device0]";
constexpr char kRestart[] = "The changes you have made will not take effect until the computer is restarted.";

// The text of one key of the saved registry, values only.
std::string KeyText(const std::string& key) {
  const std::string all = kmx::test::SaveRegistry();
  const size_t at = all.find(key);
  // A key that is not there gives an empty text, in which no value is found.
  if (at == std::string::npos) return {};
  // The next key starts with a bracket at the beginning of a line. The search begins one past this
  // key's own bracket, and the last key runs to the end of the text.
  const size_t end = all.find("\n[", at + 1);
  return all.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Table 1 (multi-sync): 1024 x 768 is the third row, 75 Hz its third rate.
UserScript AreaAndRateThenOk() {
  UserScript s;
  // Position 1 is the first row. The line step and the page step each move one row here, so 1 + 1
  // + 1 gives the third.
  s.Scroll(IDC_AREA_SLIDER, SB_THUMBPOSITION, 1)
      .Run([] { EXPECT_EQ(ControlText(gConfig.mainDialog, IDC_AREA_TEXT), "640 by 480 pixels"); })
      .Scroll(IDC_AREA_SLIDER, SB_LINERIGHT)
      .Scroll(IDC_AREA_SLIDER, SB_PAGERIGHT)
      .Run([] { EXPECT_EQ(ControlText(gConfig.mainDialog, IDC_AREA_TEXT), "1024 by 768 pixels"); })
      .Pick(IDC_REFRESH_LIST, 2)
      .Click(IDC_MAIN_OK)
      .Answer(IDOK);  // 75 Hz on a multi-sync monitor asks first
  // The script ends with the confirmation answered. A restart message, where one is due, is left
  // for the caller to answer.
  return s;
}

TEST_F(ProgramTest, AreaAndRateStoredUnderTheDriverKeyWithTheRestartMessage) {
  struct Case {
    const char* commandLine;
    bool restartMessage;
    uint32_t board;  // after the override word
  };
  // Override words are compared exactly; "i" comes first and is skipped with its blanks.
  for (const Case c : {Case{"", true, 201}, Case{"i", false, 201}, Case{"i \tGL", false, 202}, Case{"gl", true, 201}}) {
    SCOPED_TRACE(c.commandLine);
    // Empties the registry again. Otherwise the second case would find the values the first one
    // stored.
    SetUp();
    kmx::Machine machine(DualBoard201());
    ASSERT_TRUE(machine.ok());
    UserScript s = AreaAndRateThenOk();
    // With the "i" switch no restart message comes up, so no answer is queued for it.
    if (c.restartMessage) s.Answer(IDOK);
    EXPECT_EQ(RunProgram(c.commandLine, s), 0);
    EXPECT_EQ(gConfig.board.boardCode, c.board);
    const std::string key = KeyText(kDeviceKey);
    // The values are in hexadecimal: 0x400 is 1024, 0x300 is 768 and 0x4b is 75.
    EXPECT_NE(key.find("\"DefaultSettings.XResolution\"=dword:00000400"), std::string::npos) << key;
    EXPECT_NE(key.find("\"DefaultSettings.YResolution\"=dword:00000300"), std::string::npos) << key;
    EXPECT_NE(key.find("\"DefaultSettings.VRefresh\"=dword:0000004b"), std::string::npos) << key;
    const auto texts = MessageTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), kRestart), c.restartMessage ? 1 : 0);
    EXPECT_TRUE(kmx::test::ScriptFailures().empty());
    TearDown();
  }
}

TEST_F(ProgramTest, MessageBoxesBelongToTheDialogOnTop) {
  kmx::Machine machine(DualBoard201());
  ASSERT_TRUE(machine.ok());
  UserScript s = AreaAndRateThenOk();
  s.Run([] {
     // The restart message is up: its owner is the main dialog, which is
     // disabled meanwhile, so OK cannot be pressed a second time.
     const auto boxes = kmx::test::MessageBoxes();
     // An assertion in a lambda leaves only the lambda. It keeps back() from being called on an
     // empty list, and the script still goes on to answer the box.
     ASSERT_FALSE(boxes.empty());
     EXPECT_EQ(boxes.back().owner, gConfig.mainDialog);
     EXPECT_FALSE(IsWindowEnabled(gConfig.mainDialog));
   }).Answer(IDOK);
  EXPECT_EQ(RunProgram("", s), 0);
}

TEST_F(ProgramTest, EveryWayOutGivesTheSystemItsColoursBack) {
  struct Case {
    const char* what;
    std::function<void(UserScript&)> close;
  };
  const Case cases[] = {
      {"Cancel", [](UserScript& s) { s.Click(IDCANCEL); }},
      {"Escape", [](UserScript& s) { s.Escape(); }},
      {"Close", [](UserScript& s) { s.SystemMenu(SC_CLOSE); }},
      {"OK", [](UserScript& s) { s.Click(IDC_MAIN_OK); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    kmx::Machine machine(DualBoard201());
    ASSERT_TRUE(machine.ok());
    // Read again now that the machine exists, so that the comparison uses the colour in force just
    // before the program starts.
    originalGrey_ = GetSysColor(COLOR_GRAYTEXT);
    UserScript s;
    // Shows that the program really changed the colour and the palette use. Without this, the
    // checks after the run would also pass if it had never touched them.
    s.Run([] {
      EXPECT_EQ(GetSysColor(COLOR_GRAYTEXT), 0x00848284u);
      const HDC screen = GetDC(0);
      EXPECT_EQ(GetSystemPaletteUse(screen), SYSPAL_NOSTATIC);
      ReleaseDC(0, screen);
    });
    // Added after the checks, because steps run in the order they are queued and closing ends the
    // dialog.
    c.close(s);
    EXPECT_EQ(RunProgram("", s), 0);
    EXPECT_EQ(GetSysColor(COLOR_GRAYTEXT), originalGrey_);
    const HDC screen = GetDC(0);
    EXPECT_EQ(GetSystemPaletteUse(screen), SYSPAL_STATIC);
    ReleaseDC(0, screen);
    TearDown();
  }
}

TEST_F(ProgramTest, F1OpensHelpOncePerPress) {
  kmx::Machine machine(DualBoard201());
  ASSERT_TRUE(machine.ok());
  UserScript s;
  // Held through many timer periods, each one given its turn.
  s.Hold(VK_F1, true);
  // Ten steps of 50 ms hold the key for half a second, which has to count as one press.
  for (int tick = 0; tick < 10; ++tick) s.Advance(50).Wait(2);
  s.Hold(VK_F1, false).Advance(80).Wait(2);
  // The release above lets this second press count anew, which makes two topics in all.
  s.Hold(VK_F1, true).Advance(80).Wait(2).Hold(VK_F1, false).Advance(80).Wait(2).Click(IDCANCEL);
  EXPECT_EQ(RunProgram("", s), 0);
  int topics = 0;
  // Other help commands may be in the log as well, so only requests for a topic are counted.
  for (const auto& h : kmx::test::HelpCalls())
    if (h.command == HELP_CONTEXT) ++topics;
  EXPECT_EQ(topics, 2);
}

TEST_F(ProgramTest, F1InThePreferencesOpensTheirTopicOnly) {
  kmx::Machine machine(DualBoard201());
  ASSERT_TRUE(machine.ok());
  UserScript s;
  s.Click(IDC_PREFERENCES)
      .Run([] { kmx::test::ClearShellLogs(); })
      .Hold(VK_F1, true)
      .Advance(200)
      .Wait(3)
      .Hold(VK_F1, false)
      .Run([] {
        const auto calls = kmx::test::HelpCalls();
        // Exactly one call also means that the main dialog underneath did not answer the same key.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].data, ULONG_PTR(IDH_PREFERENCES));
      })
      .Click(IDCANCEL)
      .Click(IDCANCEL);
  EXPECT_EQ(RunProgram("", s), 0);
}

TEST_F(ProgramTest, AfterNoTheHelpKeyWorksAgain) {
  kmx::Machine machine(DualBoard201());
  ASSERT_TRUE(machine.ok());
  UserScript s;
  s.Pick(IDC_REFRESH_LIST, 2)  // 75 Hz at 1024 x 768
      .Click(IDC_MAIN_OK)
      .Click(IDCANCEL)  // "No"
      .Run([] { kmx::test::ClearShellLogs(); })
      .Hold(VK_F1, true)
      .Advance(80)
      .Wait(2)
      .Hold(VK_F1, false)
      .Run([] {
        const auto calls = kmx::test::HelpCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].data, ULONG_PTR(IDH_AREA));  // the slider has the focus again
      })
      .Click(IDCANCEL);
  EXPECT_EQ(RunProgram("", s), 0);
  // 0x4b is the 75 Hz that was picked. After "No" and Cancel it must not have reached the key.
  EXPECT_EQ(KeyText(kDeviceKey).find("dword:0000004b"), std::string::npos);
}

TEST_F(ProgramTest, PreferencesSendTheSwapChoiceAtOnceAndCancelTakesItBack) {
  kmx::Machine machine(DualBoard201());
  ASSERT_TRUE(machine.ok());
  // The observer keeps a pointer to this fixture, and TearDown takes it away again.
  ObserveVendorEscapes();
  UserScript s;
  s.Click(IDC_PREFERENCES)
      .Run([] { EXPECT_EQ(IsDlgButtonChecked(GetActiveWindow(), IDC_SYNC_SWAP), BST_CHECKED); })
      .Click(IDC_SYNC_SWAP)
      .Run([this] { EXPECT_EQ(Sent(kmx::VendorSetSwapSync), std::vector<uint32_t>{2}); })
      .Click(IDCANCEL)
      .Run([this] { EXPECT_EQ(Sent(kmx::VendorSetSwapSync), (std::vector<uint32_t>{2, 0})); })
      // Kept with OK, the choice goes back when the main dialog is cancelled.
      .Click(IDC_PREFERENCES)
      .Click(IDC_SYNC_SWAP)
      .Click(IDOK)
      .Click(IDCANCEL);
  EXPECT_EQ(RunProgram("", s), 0);
  // The first pair is the change and its return by Cancel in the preferences. The second is the
  // change kept with OK and its return when the main dialog is cancelled.
  EXPECT_EQ(Sent(kmx::VendorSetSwapSync), (std::vector<uint32_t>{2, 0, 2, 0}));
}

TEST_F(ProgramTest, PreferencesOnTheT9100SendNothing) {
  kmx::test::HeadlessDesktop desktop(kmx::test::HeadlessBoardDefaults(102));
  ASSERT_TRUE(desktop.ok());
  ObserveVendorEscapes();
  UserScript s;
  s.Click(IDC_PREFERENCES)
      .Run([] { EXPECT_FALSE(IsWindowEnabled(GetDlgItem(GetActiveWindow(), IDC_SYNC_SWAP))); })
      .Click(IDCANCEL)
      .Click(IDCANCEL);
  EXPECT_EQ(RunProgram("", s), 0);
  // Cancel normally sends the old choice back, so this also shows that closing the dialog sends
  // nothing on this board.
  EXPECT_TRUE(Sent(kmx::VendorSetSwapSync).empty());
}

TEST_F(ProgramTest, ModeListAndGraphicsInfoCloseOnEscapeAndClose) {
  kmx::Machine machine(DualBoard201());
  ASSERT_TRUE(machine.ok());
  // The inner dialog has to be gone and the main one still open. A key or command that reached
  // both would end the program early.
  auto onMain = [] { EXPECT_EQ(GetActiveWindow(), gConfig.mainDialog); };
  UserScript s;
  s.Click(IDC_LIST_ALL_MODES).Escape().Run(onMain);
  s.Click(IDC_GRAPHICS_INFO).Escape().Run(onMain);
  s.Click(IDC_GRAPHICS_INFO).SystemMenu(SC_CLOSE).Run(onMain);
  s.Click(IDCANCEL);
  EXPECT_EQ(RunProgram("", s), 0);
}

TEST_F(ProgramTest, ConfirmationListsWhatMayNotWork) {
  // No driver, a forced multi-sync monitor, two screens at 75 Hz.
  kmx::test::HeadlessDesktop desktop;
  ASSERT_TRUE(desktop.ok());
  // Loaded before start-up, which reads 1024 x 768, 32 bits and 75 Hz from these hexadecimal
  // values.
  ASSERT_TRUE(kmx::test::LoadRegistry(
      "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\kmxivdd\\Device0]\n"
      "\"DefaultSettings.ForceGeneric\"=dword:00000001\n"
      "\"DefaultSettings.XResolution\"=dword:00000400\n"
      "\"DefaultSettings.YResolution\"=dword:00000300\n"
      "\"DefaultSettings.BitsPerPel\"=dword:00000020\n"
      "\"DefaultSettings.VRefresh\"=dword:0000004b\n"));
  UserScript s;
  s.Click(IDC_DUAL)
      .Click(IDC_MAIN_OK)
      .Run([] { EXPECT_EQ(ControlText(GetActiveWindow(), IDC_CONFIRM_LIST), "Dual Screen, Refresh Rate"); })
      .Click(IDCANCEL)
      .Click(IDCANCEL);
  EXPECT_EQ(RunProgram("", s), 0);
}

TEST_F(ProgramTest, ModeTablesOutOfMemoryEndTheProgramWithAnError) {
  struct Case {
    const char* when;
    bool atStartUp;
  };
  for (const Case c : {Case{"at start-up", true}, Case{"on a monitor switch", false}}) {
    SCOPED_TRACE(c.when);
    SetUp();
    kmx::MachineConfig config = DualBoard201();
    config.monitorCode = 20;
    kmx::Machine machine(config);
    ASSERT_TRUE(machine.ok());
    UserScript s;
    // Set from within the script, so that start-up still gets its tables and the failure meets the
    // rebuild after the click.
    if (!c.atStartUp) s.Run([] { kmx::test::FailAllocationsFrom(1); }).Click(IDC_MULTISYNC);
    // Lifts the failure while the message is up, before the answer lets the program go on.
    s.Run([] { kmx::test::FailNthAllocation(0); }).Answer(IDOK);  // the memory message
    // Set last, so that building the machine and the script is not affected.
    if (c.atStartUp) kmx::test::FailAllocationsFrom(1);
    // Both ways lead to 1 in WinMain: directly when start-up reports the shortage, or through the
    // main dialog's own result.
    EXPECT_NE(RunProgram("", s), 0);
    kmx::test::FailNthAllocation(0);
    const auto texts = MessageTexts();
    ASSERT_FALSE(texts.empty());
    // Searching backwards from position 0 can match only at the start, so this compares the
    // beginning of the text and leaves its ending open.
    EXPECT_EQ(texts.back().rfind("Cannot allocate enough memory", 0), 0u) << texts.back();
    TearDown();
  }
}

TEST_F(ProgramTest, AWindowsDirectoryTooLongForItsBufferLeavesTheProgramsOwnTexts) {
  // Three characters and 120 more make a directory of 123, before any file name is added.
  kmx::test::SetWindowsDirectory(("C:\\" + std::string(120, 'w')).c_str());
  kmx::test::SetSystemLanguage(0x040c);  // its library exists, but cannot be named
  kmx::test::HeadlessDesktop desktop;
  ASSERT_TRUE(desktop.ok());
  UserScript s;
  s.Answer(IDOK)  // the language warning
      .Run([] {
        EXPECT_EQ(ControlText(gConfig.mainDialog, IDC_STATUS_LINE1), "The Video Display Driver is not running;");
      })
      .Click(IDCANCEL);
  EXPECT_EQ(RunProgram("", s), 0);
  EXPECT_EQ(gConfig.resourceModule, gConfig.ownModule);
  // A path that does not fit is left empty and not cut short.
  EXPECT_STREQ(gShell.helpPath, "");
  // SetUp does not reset the directory, so it is put back here for the tests that follow.
  kmx::test::SetWindowsDirectory("C:\\WINDOWS");
}

// FatalMessage ends the process with code 255, so it runs in a child process. The parent cannot
// see the child's message log, so the caption is printed to stderr, where the pattern looks for
// it.
TEST(FatalMessage, TakesItsTextsFromTheOwnModuleBeforeTheLibraryIsChosen) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        kmx::test::HeadlessDesktop desktop;
        ResetVideoConfig();
        // The test library stands for the own module: its caption differs.
        gConfig.ownModule = LoadLibraryA("qlr040c");
        UserScript s;
        s.Run([] {
           const auto boxes = kmx::test::MessageBoxes();
           if (!boxes.empty()) std::fprintf(stderr, "[%s]\n", boxes.back().caption.c_str());
         }).Answer(IDOK);
        kmx::test::RunScript(std::move(s));
        FatalMessage(IDS_LOCALE_FAILED);
      },
      testing::ExitedWithCode(255), "\\[Configuration video\\]");
}

}  // namespace
}  // namespace vcfg::test
