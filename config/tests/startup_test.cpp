// Start-up of the model: detection, the board override word and the
// registry, with the messages that end it.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "kmx/base_test.h"
#include "kmx/registry_test.h"
#include "kmx/user_test.h"
#include "model.h"

namespace vcfg {
namespace {

constexpr const char kKmxKey[] = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\kmxivdd\\Device0]\n";

// Plays a display driver and a user for InitVideoConfig. PlayKmx makes the desktop and answers the
// driver's escapes, Init runs the start-up under a script that answers message boxes, and Messages
// returns what was shown. Tests that loop over cases call SetUp and TearDown themselves, so both
// must bear being run twice in a row.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    kmx::test::ResetRegistry();
    kmx::test::ClearMessageBoxes();
    kmx::test::SetMessageWaitLimit(5000);
    ResetVideoConfig();
  }
  void TearDown() override {
    kmx::test::SetEscapeHook({});
    kmx::test::StopScript();
    kmx::test::SetMessageWaitLimit(0);
    kmx::test::FailNthAllocation(0);
    ResetVideoConfig();
    // The desktop goes last, after the hook, the script and the configuration that were in use
    // with it. Resetting an empty optional does nothing.
    desktop_.reset();
  }

  // A KMX driver answering the board and monitor words, on the headless desktop.
  void PlayKmx(uint32_t caps, uint32_t monitor) {
    desktop_.emplace();
    ASSERT_TRUE(desktop_->ok());
    // The two answers are captured by value because the hook is called long after this function
    // has returned.
    kmx::test::SetEscapeHook([caps, monitor](const kmx::test::EscapeCall& c) -> ULONG {
      if (c.escape == kmx::QUERYESCSUPPORT) return 1;
      // The first four bytes of the input choose the question, so a shorter input cannot be read
      // and is answered with 0.
      if (c.escape != kmx::VendorEscape || c.inSize < 4) return 0;
      uint32_t sub;
      std::memcpy(&sub, c.in, 4);
      if (sub == kmx::VendorGetBoardCaps) return caps;
      if (sub == kmx::VendorGetMonitorInfo) return monitor;
      // Every other vendor request is reported as done.
      return 1;
    });
  }

  StartupResult Init(const char* word, kmx::test::UserScript script = {}) {
    // Set on each call because SetUp resets the configuration.
    gConfig.ownModule = gConfig.resourceModule = GetModuleHandleA(nullptr);
    // Trouble in the script becomes a test failure instead of passing unseen. A test that expects
    // a message has to hand in a script that answers it.
    kmx::test::RunScript(std::move(script), [](const std::string& m) { ADD_FAILURE() << "script: " << m; });
    return InitVideoConfig(word);
  }

  static std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    for (const auto& m : kmx::test::MessageBoxes()) texts.push_back(m.text);
    return texts;
  }

  std::optional<kmx::test::HeadlessDesktop> desktop_;
};

TEST_F(Startup, OverrideWordsAreExactAndKeepTheDetectedKey) {
  struct Case {
    const char* word;
    uint32_t monitor;
    uint32_t board;
  };
  // The words are compared whole and with their case: "gl", "KMGX" and the empty word leave board
  // 201 in force. KMG is paired with monitor 21 because the board it selects is used with that
  // monitor.
  const Case cases[] = {
      {nullptr, 17, 201}, {"GL", 17, 202}, {"gl", 17, 201}, {"KMB", 17, 102},
      {"KMG", 21, 104},   {"KMGX", 17, 201}, {"", 17, 201},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word ? c.word : "(none)");
    // Gives each case a fresh registry and configuration; the framework's own SetUp covers no more
    // than the first.
    SetUp();
    PlayKmx(201, c.monitor);
    EXPECT_EQ(Init(c.word), StartupResult::Ready);
    EXPECT_EQ(gConfig.board.boardCode, c.board);
    EXPECT_EQ(gConfig.detectedBoardCode, 201u);
    // The key follows the detected board, so a forced code still reads and writes the settings of
    // the driver that is running.
    EXPECT_STREQ(gConfig.keyPath, kKmxKeyPath);
    // A forced code never writes the miniport's values.
    EXPECT_EQ(kmx::test::SaveRegistry().find("HardwareInformation"), std::string::npos);
    TearDown();
  }
}

TEST_F(Startup, WithoutADriverTheGenericModelIsUsed) {
  desktop_.emplace();  // no driver answers
  EXPECT_EQ(Init("GL"), StartupResult::Ready);
  EXPECT_EQ(gConfig.driverNotRunning, 1);
  EXPECT_EQ(gConfig.board.boardCode, 0u);
  EXPECT_EQ(gConfig.board.monitorCode, 17u);  // ForceGeneric repaired to 1
  EXPECT_STREQ(gConfig.keyPath, kKmxKeyPath);
  EXPECT_EQ(gConfig.modeRowCount, 5u);  // the generic multi-sync table
  // The registry was empty at the start, so the key was made during start-up.
  EXPECT_NE(kmx::test::SaveRegistry().find("kmxivdd\\Device0]"), std::string::npos);
}

TEST_F(Startup, KmgBoardStoresItsHardwareRecord) {
  kmx::test::HeadlessBoard b = kmx::test::HeadlessBoardDefaults(104);
  // Set before the desktop is built from this description.
  b.monitorCode = 21;
  desktop_.emplace(b);
  ASSERT_TRUE(desktop_->ok());
  EXPECT_EQ(Init(nullptr), StartupResult::Ready);
  EXPECT_STREQ(gConfig.keyPath, kKmgKeyPath);
  const std::string saved = kmx::test::SaveRegistry();
  // The record's texts as ANSI text, over the miniport's own values.
  for (const char* line : {"\"HardwareInformation.MemorySize\"=dword:00800000\n",
                           "\"HardwareInformation.ChipType\"=\"KMG ll\"\n",
                           "\"HardwareInformation.DACType\"=\"KMG RAMDAC\"\n",
                           "\"HardwareInformation.AdapterString\"=\"Dual KMG ll\"\n"})
    EXPECT_NE(saved.find(line), std::string::npos) << line;
  EXPECT_EQ(gConfig.modeRowCount, 1u);
  // The table of this board and monitor has a single row, so the default is its 1664 and not the
  // usual 1024.
  EXPECT_EQ(gConfig.registrySettings.xResolution, 1664u);
}

TEST_F(Startup, FailuresEndItWithTheirMessages) {
  struct Case {
    const char* what;
    uint32_t caps, monitor;
    bool keyDenied;
    StartupResult result;
    const char* message;  // null: none
  };
  // An unknown monitor and a known one without a table for the board end with the same text.
  const Case cases[] = {
      {"unknown monitor", 201, 18, false, StartupResult::Refused,
       "Cannot determine monitor type; no configuration can be performed."},
      {"no table for the pair", 103, 17, false, StartupResult::Refused,
       "Cannot determine monitor type; no configuration can be performed."},
      {"key not readable", 201, 17, true, StartupResult::Refused,
       "Cannot access Registry; no configuration can be performed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    PlayKmx(c.caps, c.monitor);
    // Has to come after SetUp, which resets the registry, and before Init reads the key.
    if (c.keyDenied) kmx::test::SetKeyAccess(kKmxKeyPath, kmx::test::KeyAccess::None);
    EXPECT_EQ(Init(nullptr, kmx::test::UserScript().Answer(IDOK)), c.result);
    // Comparing the whole list also fails when a second message is shown.
    EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
    TearDown();
  }
}

TEST_F(Startup, ModeTablesWithoutMemory) {
  PlayKmx(201, 17);
  kmx::test::FailNthAllocation(1);
  EXPECT_EQ(Init(nullptr, kmx::test::UserScript().Answer(IDOK)), StartupResult::OutOfMemory);
  kmx::test::FailNthAllocation(0);
  ASSERT_EQ(Messages().size(), 1u);
  // A search from the end that may start no later than position 0 is a test for the beginning of
  // the text.
  EXPECT_EQ(Messages()[0].rfind("Cannot allocate enough memory", 0), 0u);
  EXPECT_EQ(gConfig.modeTable, nullptr);
}

TEST_F(Startup, ReadOnlyKeyStartsAndLeavesTheRegistryAlone) {
  PlayKmx(201, 17);
  // Stereo 7 is out of range. The start-up uses 0 in memory, while the saved text must still show
  // the 7.
  const std::string text = std::string("REGEDIT4\n\n") + kKmxKey + "\"DefaultSettings.Stereo\"=dword:00000007\n";
  ASSERT_TRUE(kmx::test::LoadRegistry(text));
  kmx::test::SetKeyAccess(kKmxKeyPath, kmx::test::KeyAccess::ReadOnly);
  EXPECT_EQ(Init(nullptr), StartupResult::Ready);
  EXPECT_TRUE(gConfig.readOnly);
  EXPECT_EQ(gConfig.registrySettings.stereo, 0u);
  EXPECT_EQ(kmx::test::SaveRegistry(), text);
}

}  // namespace
}  // namespace vcfg
