// The shell pieces: logs, the scripted open-file dialog and the control-panel host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "kmx/base_test.h"
#include "kmx/shell.h"

namespace {

namespace fs = std::filesystem;

// The debug output and the help calls go into logs that outlive a single test, so both are emptied
// before the exact comparisons below. The two debug strings come out joined, with nothing added
// between them.
TEST(Shell, LogsWhatProgramsSay) {
  kmx::test::ClearShellLogs();
  OutputDebugStringA("one ");
  OutputDebugStringA("two\n");
  EXPECT_EQ(kmx::test::DebugOutput(), "one two\n");
  EXPECT_TRUE(WinHelpA(0, "vcfg.hlp", HELP_CONTEXT, 1234));
  ASSERT_EQ(kmx::test::HelpCalls().size(), 1u);
  EXPECT_EQ(kmx::test::HelpCalls()[0].file, "vcfg.hlp");
  EXPECT_EQ(kmx::test::HelpCalls()[0].data, 1234u);
  kmx::test::ClearShellLogs();
  EXPECT_EQ(kmx::test::DebugOutput(), "");
}

// EXPECT_EXIT runs the statement in a child process, so ending that process leaves the test runner
// alive.
TEST(Shell, ExitProcessEndsWithItsCode) { EXPECT_EXIT(ExitProcess(3), testing::ExitedWithCode(3), ""); }

class OpenFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps two test runs on one machine out of each other's directory.
    root_ = fs::temp_directory_path() / ("kmxopen" + std::to_string(::getpid()));
    fs::create_directories(root_ / "Gamma");
    // On disk the names are Gamma and Monitor.gam, while the tests ask for GAMMA and monitor.gam,
    // so the file is found only if case is ignored.
    std::ofstream(root_ / "Gamma" / "Monitor.gam") << "1.0";
    kmx::test::SetSystemDrive(root_.c_str());
    ofn_.lStructSize = sizeof ofn_;
    // Pairs of label and pattern, each ended by a NUL. The literal's own terminator supplies the
    // second NUL that closes the list.
    ofn_.lpstrFilter = "Gamma files\0*.gam\0All files\0*.*\0";
    ofn_.lpstrFile = file_;
    ofn_.nMaxFile = sizeof file_;
    ofn_.lpstrFileTitle = title_;
    ofn_.nMaxFileTitle = sizeof title_;
    ofn_.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  }
  void TearDown() override {
    kmx::test::SetSystemDrive(nullptr);
    fs::remove_all(root_);
  }
  fs::path root_;
  char file_[32] = {};
  char title_[16] = {};
  OPENFILENAMEA ofn_{};
};

TEST_F(OpenFile, AnswersTheScriptedName) {
  kmx::test::AnswerOpenFile("C:\\GAMMA\\monitor.gam");
  ASSERT_TRUE(GetOpenFileNameA(&ofn_));
  EXPECT_STREQ(file_, "C:\\GAMMA\\monitor.gam");
  EXPECT_STREQ(title_, "monitor.gam");
  // "C:\GAMMA\" takes indices 0 to 8, so the file name starts at 9. Its seven letters and the dot
  // fill 9 to 16, which puts the extension at 17.
  EXPECT_EQ(ofn_.nFileOffset, 9);
  EXPECT_EQ(ofn_.nFileExtension, 17);
  const auto r = kmx::test::LastOpenFileRequest();
  EXPECT_EQ(r.flags, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY);
  EXPECT_EQ(r.maxFile, 32u);
  EXPECT_EQ(r.filter, "Gamma files|*.gam|All files|*.*|");

  // An answer serves one call. The extended error of 0 tells a cancelled dialog from a failed one.
  EXPECT_FALSE(GetOpenFileNameA(&ofn_)) << "no answer: the user cancels";
  EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(OpenFile, RefusalsAndErrors) {
  kmx::test::AnswerOpenFile("C:\\GAMMA\\missing.gam");
  EXPECT_FALSE(GetOpenFileNameA(&ofn_));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(kmx::test::LastOpenFileRequest().refused, "C:\\GAMMA\\missing.gam: file not found");

  ofn_.Flags = 0;
  kmx::test::AnswerOpenFile("C:\\GAMMA\\missing.gam");
  EXPECT_TRUE(GetOpenFileNameA(&ofn_)) << "without the flag any name is taken";

  // 9 + 40 + 4 = 53 characters, too long for the 32-byte buffer. Flags is still 0 here, so the
  // refusal cannot come from the file being absent.
  const std::string longName = "C:\\GAMMA\\" + std::string(40, 'x') + ".gam";
  kmx::test::AnswerOpenFile(longName);
  EXPECT_FALSE(GetOpenFileNameA(&ofn_));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  WORD needed = 0;
  // On this error the first two bytes of the file buffer hold the size needed, 54 with the
  // terminator, instead of a name.
  std::memcpy(&needed, file_, 2);
  EXPECT_EQ(needed, longName.size() + 1);

  ofn_.lStructSize = sizeof ofn_ - 4;
  EXPECT_FALSE(GetOpenFileNameA(&ofn_));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
}

TEST(ControlPanel, RunsAnAppletThroughItsMessages) {
  kmx::test::ClearShellLogs();
  const kmx::AppletRun run = kmx::RunControlPanelApplet("C:\\WINDOWS\\SYSTEM32\\KMXTESTAPPLET.CPL", 1, 0);
  ASSERT_TRUE(run.loaded);
  EXPECT_TRUE(run.initialised);
  ASSERT_EQ(run.count, 2);
  EXPECT_STREQ(run.applets[1].szName, "Applet 1");
  EXPECT_EQ(run.applets[1].lData, 101);
  // Both applets are asked about before applet 1 is opened with its own data, 101. Both are then
  // stopped, and the closing message comes last.
  EXPECT_EQ(kmx::test::DebugOutput(), "1 0 0;2 0 0;8 0 0;8 1 0;5 1 101;6 0 100;6 1 101;7 0 0;");
  EXPECT_EQ(GetModuleHandleA("kmxtestapplet.cpl"), 0u) << "freed after the run";
  EXPECT_FALSE(kmx::RunControlPanelApplet("no-such-applet.cpl", 0).loaded);
}

}  // namespace
