// Runs the configuration program in the test's process: WinMain on the test
// program's own module (which carries the tool's resources), driven by a
// user script, on a machine or the headless desktop.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kmx/base_test.h"
#include "kmx/escape.h"
#include "kmx/machine.h"
#include "kmx/registry_test.h"
#include "kmx/shell.h"
#include "kmx/user_test.h"
#include "kmx/winres.h"
#include "dialog_checks.h"
#include "ui.h"
#include "vcfg_ids.h"

namespace vcfg::test {

using kmx::test::UserScript;

// One vendor escape seen by the display driver: its sub-function and first
// dword after it.
struct VendorCall {
  uint32_t subFunction;
  uint32_t value;
};

class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    kmx::test::ResetRegistry();
    kmx::test::SetSystemLanguage(0x0409);
    kmx::test::ClearMessageBoxes();
    kmx::test::ClearShellLogs();
    kmx::test::SetVirtualClock(true);
    kmx::test::SetMessageWaitLimit(5000);
    ResetVideoConfig();
    gShell = ShellState{};
    originalGrey_ = GetSysColor(COLOR_GRAYTEXT);
  }
  void TearDown() override {
    kmx::test::SetEscapeObserver({});
    kmx::test::StopScript();
    kmx::test::SetMessageWaitLimit(0);
    kmx::test::SetVirtualClock(false);
    ResetVideoConfig();
  }

  // Records the vendor escapes the driver receives.
  void ObserveVendorEscapes() {
    kmx::test::SetEscapeObserver([this](const kmx::test::EscapeCall& call, ULONG) {
      if (call.escape != kmx::VendorEscape || call.inSize < 4) return;
      VendorCall v{};
      std::memcpy(&v.subFunction, call.in, 4);
      if (call.inSize >= 8) std::memcpy(&v.value, static_cast<const uint8_t*>(call.in) + 4, 4);
      vendor_.push_back(v);
    });
  }
  std::vector<uint32_t> Sent(uint32_t subFunction) const {
    std::vector<uint32_t> values;
    for (const VendorCall& v : vendor_)
      if (v.subFunction == subFunction) values.push_back(v.value);
    return values;
  }

  int RunProgram(const char* commandLine, UserScript script) {
    kmx::test::RunScript(std::move(script), [](const std::string& m) { ADD_FAILURE() << "script: " << m; });
    std::string line = commandLine;
    return WinMain(GetModuleHandleA(nullptr), 0, line.data(), SW_SHOWNORMAL);
  }

  static std::vector<std::string> MessageTexts() {
    std::vector<std::string> texts;
    for (const auto& m : kmx::test::MessageBoxes()) texts.push_back(m.text);
    return texts;
  }

  COLORREF originalGrey_ = 0;
  std::vector<VendorCall> vendor_;
};

}  // namespace vcfg::test
