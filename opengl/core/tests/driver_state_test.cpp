// The driver-wide services: context allocation helpers and the error recorder.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>

#include "core/render_context.h"
#include "kmx/base_test.h"

namespace kmx::icd::test {
namespace {

// Checks the allocation helpers and the error recorder on a bare RenderContext, without a window
// or display. Failures are injected into the allocator, and the tests then look at the returned
// pointer, the context's errorCode and the number of live blocks.
class Memory : public ::testing::Test {
 protected:
  // LPTR zeroes the block, so each test starts with no error and an empty attribute stack.
  RenderContext* ctx = static_cast<RenderContext*>(LocalAlloc(LPTR, sizeof(RenderContext)));
  ~Memory() override {
    // Cancels an injected failure that was never reached, so it cannot hit a later test.
    kmx::test::FailNthAllocation(0);
    LocalFree(ctx);
  }
};

TEST_F(Memory, FirstErrorStaysUntilRead) {
  SetError(ctx, GL_INVALID_ENUM);
  SetError(ctx, GL_INVALID_VALUE);
  EXPECT_EQ(ctx->errorCode, uint32_t(GL_INVALID_ENUM));
}

TEST_F(Memory, ZeroSizesGiveNullWithoutError) {
  EXPECT_EQ(ContextAlloc(ctx, 0), nullptr);
  EXPECT_EQ(ContextCalloc(ctx, 0, 8), nullptr);
  EXPECT_EQ(ContextCalloc(ctx, 8, 0), nullptr);
  EXPECT_EQ(ctx->errorCode, 0u);
}

TEST_F(Memory, FailuresRecordOutOfMemory) {
  kmx::test::FailNthAllocation(1);
  EXPECT_EQ(ContextAlloc(ctx, 16), nullptr);
  EXPECT_EQ(ctx->errorCode, uint32_t(GL_OUT_OF_MEMORY));
  // The first error sticks, so it must be cleared or the next check would pass on the old one.
  ctx->errorCode = 0;
  EXPECT_EQ(ContextCalloc(ctx, SIZE_MAX / 2, 4), nullptr);  // the product wraps
  EXPECT_EQ(ctx->errorCode, uint32_t(GL_OUT_OF_MEMORY));
}

TEST_F(Memory, ReallocKeepsTheSmallerSizeAndFreesTheOldBlock) {
  size_t live = kmx::test::LiveLocalAllocations();
  auto* p = static_cast<uint8_t*>(ContextAlloc(ctx, 8));
  std::memcpy(p, "abcdefgh", 8);
  auto* q = static_cast<uint8_t*>(ContextRealloc(ctx, p, 4));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(std::memcmp(q, "abcd", 4), 0);
  kmx::test::FailNthAllocation(1);
  // Unlike C realloc, failure also frees the old block, so q must not be used afterwards.
  EXPECT_EQ(ContextRealloc(ctx, q, 64), nullptr);  // the old block still goes
  EXPECT_EQ(ctx->errorCode, uint32_t(GL_OUT_OF_MEMORY));
  EXPECT_EQ(kmx::test::LiveLocalAllocations(), live);
  auto* z = static_cast<uint8_t*>(ContextReallocZeroed(ctx, ContextAlloc(ctx, 4), 16));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(z[i], 0);
  EXPECT_EQ(ContextRealloc(ctx, z, 0), nullptr);
  EXPECT_EQ(kmx::test::LiveLocalAllocations(), live);
}

TEST_F(Memory, AttributeStackIsFreedUpToTheFirstEmptySlot) {
  size_t live = kmx::test::LiveLocalAllocations();
  ctx->attribStack[0] = ContextAlloc(ctx, 8);
  ctx->attribStack[1] = ContextAlloc(ctx, 8);
  // The walk stops at slot 2, which is null from the zeroed context.
  FreeAttributeStack(ctx);
  EXPECT_EQ(kmx::test::LiveLocalAllocations(), live);
  EXPECT_EQ(ctx->attribStack[0], nullptr);
}

}  // namespace
}  // namespace kmx::icd::test
