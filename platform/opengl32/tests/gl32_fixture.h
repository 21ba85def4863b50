// A window system of fixed device contexts and the driver double, loaded
// afresh for every test.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "GL/gl.h"
#include "fake_icd.h"
#include "kmx/opengl32_test.h"

constexpr HDC kDc = 0x51;          // pixel format 3
constexpr HDC kOtherDc = 0x52;     // another window, also format 3
constexpr HDC kFormat5Dc = 0x53;   // a window with format 5
constexpr HDC kNoFormatDc = 0x54;  // a window without a pixel format
constexpr HDC kNoWindowDc = 0x55;  // not a device context

class Gl32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kmx::test::SetGlClientDriver("gl32_fake_icd"));  // unloads the last test's
    fake_icd::Reset();
    kmx::test::SetGlWindowSystem({
        [](HDC dc) {
          static const std::map<HDC, int> formats = {{kDc, 3}, {kOtherDc, 3}, {kFormat5Dc, 5}};
          auto it = formats.find(dc);
          return it == formats.end() ? 0 : it->second;
        },
        [](HDC dc) -> HWND { return dc >= kDc && dc < kNoWindowDc ? dc + 0x100 : 0; },
    });
  }

  void TearDown() override {
    wglMakeCurrent(0, 0);
    for (HGLRC h : created_) wglDeleteContext(h);
    EXPECT_EQ(kmx::test::LiveGlContexts(), 0u);
    EXPECT_EQ(fake_icd::LiveContexts(), 0);
    kmx::test::SetGlWindowSystem({});
  }

  // A context that TearDown deletes if the test has not.
  HGLRC Create(HDC dc = kDc) {
    HGLRC h = wglCreateContext(dc);
    if (h) created_.push_back(h);
    return h;
  }

  // A context made current on this thread, with the log emptied.
  HGLRC CreateCurrent(HDC dc = kDc) {
    HGLRC h = Create(dc);
    EXPECT_NE(h, 0u);
    EXPECT_TRUE(wglMakeCurrent(dc, h));
    fake_icd::TakeCalls();
    return h;
  }

  static std::vector<std::string> Names(const std::vector<fake_icd::Call>& calls) {
    std::vector<std::string> names;
    for (const auto& c : calls) names.push_back(c.what);
    return names;
  }

 private:
  std::vector<HGLRC> created_;
};

// Calls `f` with value-initialised arguments (null pointers, zeros).
template <typename R, typename... A>
void CallWithDefaults(R (*f)(A...)) {
  f(A{}...);
}

inline void CallEveryEntryPoint() {
#define GL32_TEST_CALL(ret, name, params, args) CallWithDefaults(&::name);
  KMX_GL_ENTRY_POINTS(GL32_TEST_CALL)
#undef GL32_TEST_CALL
}
