// Runs client code as a program of its own: a process with its own current
// directory, while a user script plays on its thread.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api_client.h"
#include "kmx/user_test.h"

namespace vtapidemo_test {

using kmx::test::UserScript;

struct ClientRun {
  std::string directory = "C:\\CLIENT";
  std::function<void(UserScript&)> script;
  std::function<DWORD()> body;
  std::vector<std::string> failures;  // of the script (a dialog nobody expected stalls it)
};

inline DWORD ClientMain(void* context) {
  auto* run = static_cast<ClientRun*>(context);
  UserScript s;
  if (run->script) run->script(s);
  kmx::test::RunScript(s, [run](const std::string& why) { run->failures.push_back(why); });
  const DWORD code = run->body ? run->body() : 0;
  vtapidemo::ApiDisconnect();
  return code;
}

// The process's exit code, ~0 when it did not end in time.
inline DWORD RunClient(ClientRun& run) {
  DWORD id = 0;
  HANDLE process = 0;
  EXPECT_TRUE(kmx::StartProcess("vtapidemo", run.directory.c_str(), ClientMain, &run, &id, &process));
  if (!process) return ~0u;
  EXPECT_EQ(WaitForSingleObject(process, 30000), DWORD(WAIT_OBJECT_0));
  DWORD code = ~0u;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return code;
}

}  // namespace vtapidemo_test
