// A current context for the state entry points, with the error a call leaves.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <functional>

#include "core/tests/current_context.h"

namespace kmx::icd::test {

struct ErrorCase {
  const char* what;
  std::function<void()> call;
  GLenum error;
};

class StateTest : public CurrentContext {
 protected:
  void SetUp() override { Open(); }

  GLenum ErrorOf(const std::function<void()>& call) {
    ctx->errorCode = 0;
    call();
    // Read the pending code directly: glGetError itself is refused inside glBegin/glEnd.
    const GLenum code = ctx->errorCode;
    ctx->errorCode = 0;
    return code;
  }
  void ExpectErrors(std::initializer_list<ErrorCase> cases) {
    for (const ErrorCase& c : cases) EXPECT_EQ(ErrorOf(c.call), c.error) << c.what;
  }
  void ClearDirty() {
    for (uint32_t& w : ctx->dirtyWords) w = 0;
  }
};

}  // namespace kmx::icd::test
