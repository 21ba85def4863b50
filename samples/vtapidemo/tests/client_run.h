// Runs client code as a program of its own: a process with its own current
// directory, while a user script plays on its thread.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api_client.h"
#include "kmx/process_run_test.h"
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
  kmx::test::RunScriptInto(std::move(s), &run->failures);
  const DWORD code = run->body ? run->body() : 0;
  vtapidemo::ApiDisconnect();
  return code;
}

// The process's exit code, ~0 when it did not end in time.
inline DWORD RunClient(ClientRun& run) {
  return kmx::test::RunProcess("vtapidemo", run.directory.c_str(), ClientMain, &run, 30000);
}

}  // namespace vtapidemo_test
