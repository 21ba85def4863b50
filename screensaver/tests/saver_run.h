// Runs the saver as the desktop starts it: a process of its own with a
// command line, while a user script plays on its thread.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kmx/escape.h"
#include "kmx/process_run_test.h"
#include "kmx/scrnsave.h"
#include "kmx/shell.h"
#include "kmx/user_test.h"

namespace nocta_test {

using kmx::test::UserScript;

constexpr POINT kStart{300, 200};

struct SaverRun {
  std::string line;  // "{host}" stands for a host window made for a preview
  std::function<void(UserScript&, HWND host)> script;
  HWND host = 0;
  std::vector<std::string> failures;
};

inline DWORD SaverProcess(void* context) {
  auto* run = static_cast<SaverRun*>(context);
  std::string line = run->line;
  if (const auto at = line.find("{host}"); at != std::string::npos) {
    run->host = kmx::test::MakeHostWindow("noctahost");
    line.replace(at, 6, std::to_string(run->host));
  }
  SetCursorPos(kStart.x, kStart.y);
  UserScript s;
  if (run->script) run->script(s, run->host);
  kmx::test::RunScriptInto(std::move(s), &run->failures);
  return DWORD(WinMain(GetModuleHandleA(nullptr), 0, line.data(), SW_SHOWNORMAL));
}

// The exit code, ~0 when the process did not end.
inline DWORD RunSaver(SaverRun& run) { return kmx::test::RunProcess("nocta", nullptr, SaverProcess, &run, 20000); }

// The power-saving requests that reached the display driver, in order.
class PowerRequests {
 public:
  PowerRequests() {
    kmx::test::SetEscapeObserver([this](const kmx::test::EscapeCall& c, ULONG) {
      if (c.escape != kmx::VendorEscape) return;
      std::lock_guard lock(mutex_);
      ULONG in[2]{~0u, ~0u};
      if (c.in && c.inSize >= 8) std::memcpy(in, c.in, sizeof in);
      vendor_.push_back({c.draw, in[0], in[1]});
    });
  }
  ~PowerRequests() { kmx::test::SetEscapeObserver({}); }
  struct Request {
    bool draw;
    ULONG sub, value;
  };
  std::vector<Request> Vendor() {
    std::lock_guard lock(mutex_);
    return vendor_;
  }
  int Count(ULONG value) {
    int n = 0;
    for (const Request& r : Vendor()) n += !r.draw && r.sub == kmx::VendorSetPowerSave && r.value == value;
    return n;
  }

 private:
  std::mutex mutex_;
  std::vector<Request> vendor_;
};

}  // namespace nocta_test
