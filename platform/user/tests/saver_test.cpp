// A small saver built on the screen-saver library, run as a simulated process
// with each command line the platform passes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kmx/process_run_test.h"
#include "kmx/scrnsave.h"
#include "kmx/shell.h"
#include "kmx/user_test.h"

namespace {
// Runs the screen-saver library's WinMain as a simulated process with different command lines, and
// checks the exit code, the saver window and the hooks that were called. SaverProcess completes
// the command line, starts the input script if there is one, and enters WinMain; the script's
// steps record what they see in the SaverRun, which the test reads once Run has returned. The C
// functions below are what the library expects a saver to supply, and two of them count their
// calls here.
int g_registered = 0;
int g_configured = 0;
}  // namespace

extern "C" LRESULT ScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefScreenSaverProc(window, message, wParam, lParam);
}
extern "C" BOOL RegisterDialogClasses(HINSTANCE) {
  ++g_registered;
  return TRUE;
}
extern "C" BOOL ScreenSaverConfigureDialog(HWND, UINT, WPARAM, LPARAM) {
  ++g_configured;
  return FALSE;
}

namespace {

using kmx::test::UserScript;

// The cursor is put here before the saver starts, and the scripted moves are given relative to it.
constexpr POINT kStart{300, 200};

// What the saver process saw while its script ran.
struct Seen {
  bool alive = false;  // the saver window after the input that must not end it
  RECT rect{};
  LONG exStyle = 0;
  HWND parent = 0;
};

// The test sets line and script; the process fills in the rest. It is passed by pointer, so it
// must outlive the run.
struct SaverRun {
  std::string line;  // "{host}" / "{dead}": a live / destroyed window's handle
  std::function<UserScript(HWND host, Seen& seen)> script;
  HWND host = 0;
  Seen seen;
  std::vector<std::string> failures;
};

DWORD SaverProcess(void* context) {
  auto* run = static_cast<SaverRun*>(context);
  std::string line = run->line;
  for (const char* mark : {"{host}", "{dead}"}) {
    const auto at = line.find(mark);
    if (at == std::string::npos) continue;
    run->host = kmx::test::MakeHostWindow("saverhost");
    // Both marks are 6 characters long. The window handle takes their place as a decimal number.
    line.replace(at, 6, std::to_string(run->host));
    // The second character tells the marks apart. The window is destroyed after its handle went
    // into the line, so the saver gets a number that no longer names a window.
    if (mark[1] == 'd') DestroyWindow(run->host);
  }
  SetCursorPos(kStart.x, kStart.y);
  if (run->script) {
    kmx::test::RunScriptInto(run->script(run->host, run->seen), &run->failures);
  }
  return DWORD(WinMain(GetModuleHandleA(nullptr), 0, line.data(), SW_SHOWNORMAL));
}

class Saver : public ::testing::Test {
 protected:
  void SetUp() override {
    g_registered = g_configured = 0;
    kmx::test::SetMessageWaitLimit(2000);
  }

  DWORD Run(SaverRun& run) { return kmx::test::RunProcess("saver", nullptr, SaverProcess, &run, 10000); }

  kmx::test::HeadlessDesktop desktop_{640, 480};
};

// Builds a script just to take its single step, so that callers can place it among their own.
// hMainWindow is read when the step runs, not when it is built.
UserScript::Step Observe(Seen& seen) {
  UserScript s;
  s.Run([&seen] {
    seen.alive = IsWindow(hMainWindow) != 0;
    GetWindowRect(hMainWindow, &seen.rect);
    seen.exStyle = GetWindowLongA(hMainWindow, GWL_EXSTYLE);
    seen.parent = GetParent(hMainWindow);
  });
  return s.steps.front();
}

struct FullScreenCase {
  const char* line;
  std::function<void(UserScript&)> end;
};

TEST_F(Saver, FullScreenCoversTheDesktopTopmostAndEndsOnInput) {
  const FullScreenCase cases[] = {
      {"/s", [](UserScript& s) { s.MouseMove({kStart.x + 20, kStart.y}); }},
      {"-s", [](UserScript& s) { s.MouseMove({kStart.x, kStart.y - SCRNSAVE_MOVE_THRESHOLD - 1}); }},
      {"/S", [](UserScript& s) { s.Key(VK_SPACE); }},
      {" /s ", [](UserScript& s) { s.MouseClick({10, 10}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    SaverRun run;
    run.line = c.line;
    run.script = [&c](HWND, Seen& seen) {
      UserScript s;
      // Moves up to the threshold leave the saver running.
      s.MouseMove({kStart.x + SCRNSAVE_MOVE_THRESHOLD, kStart.y - SCRNSAVE_MOVE_THRESHOLD});
      // This point is further than the threshold from the previous one but close to kStart, so the
      // saver stays up just if it measures from the start and not from the last move.
      s.MouseMove({kStart.x - 2, kStart.y + 3});
      s.steps.push_back(Observe(seen));
      c.end(s);
      return s;
    };
    EXPECT_EQ(Run(run), 0u);
    // The message is evaluated just when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    EXPECT_TRUE(run.seen.alive);
    RECT desk{};
    GetWindowRect(GetDesktopWindow(), &desk);
    EXPECT_EQ(run.seen.rect.left, desk.left);
    EXPECT_EQ(run.seen.rect.top, desk.top);
    EXPECT_EQ(run.seen.rect.right, desk.right);
    EXPECT_EQ(run.seen.rect.bottom, desk.bottom);
    EXPECT_TRUE(run.seen.exStyle & WS_EX_TOPMOST);
    EXPECT_EQ(run.seen.parent, 0u);
  }
}

TEST_F(Saver, ConfigureWithoutADialogRegistersAndReturns) {
  for (const char* line : {"/c", "-C", "", "  ", "/c:1234"}) {
    SCOPED_TRACE(line);
    // SetUp runs once for the whole test, so the counters are cleared again for each line.
    g_registered = g_configured = 0;
    SaverRun run;
    run.line = line;
    EXPECT_EQ(Run(run), 0u);
    EXPECT_EQ(g_registered, 1);
    EXPECT_EQ(g_configured, 0);
  }
}

TEST_F(Saver, PreviewIsAChildOfTheGivenWindowAndIgnoresInput) {
  for (const char* line : {"/p {host}", "-P {host}", "/p:{host}"}) {
    SCOPED_TRACE(line);
    SaverRun run;
    run.line = line;
    run.script = [](HWND host, Seen& seen) {
      UserScript s;
      // Input of the kinds that end the full-screen saver. Observe comes after it, to show that
      // the preview survived.
      s.MouseMove({kStart.x + 50, kStart.y + 50});
      s.MouseClick({150, 150});
      s.Key(VK_SPACE);
      s.steps.push_back(Observe(seen));
      s.Run([host] { DestroyWindow(host); });  // the host closing ends the preview
      return s;
    };
    EXPECT_EQ(Run(run), 0u);
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    EXPECT_TRUE(run.seen.alive);
    EXPECT_EQ(run.seen.parent, run.host);
    EXPECT_EQ(run.seen.rect.left, 100);
    EXPECT_EQ(run.seen.rect.top, 100);
    EXPECT_FALSE(run.seen.exStyle & WS_EX_TOPMOST);
  }
}

TEST_F(Saver, BadSwitchesAndWindowsFailWithoutAWindow) {
  // Among these, "12x" has a tail after the number, 99999999999 does not fit in 32 bits, "s" lacks
  // the switch character and "/s extra" has words left over.
  for (const char* line : {"/p", "/p 0", "/p 12x", "/p 99999999999", "/p {dead}", "/x", "s", "/s extra", "/"}) {
    SCOPED_TRACE(line);
    SaverRun run;
    run.line = line;
    EXPECT_EQ(Run(run), 1u);
    EXPECT_EQ(g_registered, 0);
    WNDCLASSA wc{};
    // The window class is not registered either, so the refusal came before the saver set up its
    // window.
    EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), "WindowsScreenSaverClass", &wc));
  }
}

}  // namespace
