// Running code as a program of its own from a GoogleTest test: a simulated
// process, the user script that plays on its thread, and the window a
// preview is shown in. Not for the system's own code.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kmx/user.h"
#include "kmx/user_test.h"

namespace kmx::test {

// `main(context)` as the process `name` with the current directory
// `directory` (null: the caller's), waited for up to `waitMs`. Its exit code,
// ~0 when it did not start or did not end in time.
inline DWORD RunProcess(const char* name, const char* directory, ProcessMain main, void* context, DWORD waitMs) {
  DWORD id = 0;
  HANDLE process = 0;
  EXPECT_TRUE(StartProcess(name, directory, main, context, &id, &process)) << name;
  if (!process) return ~0u;
  EXPECT_EQ(WaitForSingleObject(process, waitMs), DWORD(WAIT_OBJECT_0)) << name;
  DWORD code = ~0u;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return code;
}

// Plays `script` on the calling thread; what it could not do goes to
// `failures` (a dialog nobody expected stalls it).
inline void RunScriptInto(UserScript script, std::vector<std::string>* failures) {
  RunScript(std::move(script), [failures](const std::string& why) { failures->push_back(why); });
}

// A plain visible window of class `className` (registered on first use), as
// the host of a preview.
inline HWND MakeHostWindow(const char* className) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = className;
  RegisterClassA(&wc);  // already there after the first run
  return CreateWindowExA(0, className, "host", WS_POPUP | WS_VISIBLE, 100, 100, 200, 150, 0, 0, 0, nullptr);
}

}  // namespace kmx::test
