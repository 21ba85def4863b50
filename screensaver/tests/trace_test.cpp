// The older build's debug trace: one line for every call of its window
// procedure, as the message log saw the call.
#include <cinttypes>
#include <cstdio>
#include <sstream>
#include <string>

#include "saver_run.h"

namespace {

using namespace nocta_test;

TEST(NoctaTrace, OneLinePerMessageAsTheMessageLogSawIt) {
  kmx::test::HeadlessDesktop desktop(640, 480);
  ASSERT_TRUE(desktop.ok());
  kmx::test::SetMessageWaitLimit(5000);
  kmx::test::ClearDebugOutput();
  kmx::test::StartMessageLog();
  HWND saver = 0;
  SaverRun run;
  run.line = "/s";
  run.script = [&](UserScript& s, HWND) {
    // A first parameter wider than 32 bits is traced by its low half.
    s.Run([&] {
      saver = hMainWindow;
      SendMessageA(saver, WM_USER + 1, WPARAM(0x12345678000ABCDEull), 0);
    });
    s.MouseMove({kStart.x + 30, kStart.y});
  };
  EXPECT_EQ(RunSaver(run), 0u);
  const auto log = kmx::test::StopMessageLog();
  kmx::test::SetMessageWaitLimit(0);
  ASSERT_NE(saver, 0u);

  std::string expected;
  bool sawWide = false;
  for (const auto& m : log) {
    if (m.hwnd != saver) continue;
    char line[128];
    std::snprintf(line, sizeof line, "ScreenSaverProc  %x Wnd %x wParam %x \n", m.message, m.hwnd,
                  unsigned(m.wParam & 0xFFFFFFFFu));
    expected += line;
    sawWide = sawWide || m.message == WM_USER + 1;
  }
  EXPECT_TRUE(sawWide);
  EXPECT_NE(expected.find("wParam abcde \n"), std::string::npos);
  EXPECT_EQ(kmx::test::DebugOutput(), expected);
}

}  // namespace
