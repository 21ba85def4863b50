/*
 * Exercises the Local* heap calls for fixed and movable blocks, along with the hooks that make
 * chosen allocations fail. A fixed block is used directly through its pointer, while a movable one
 * is reached by locking its handle. The failure hooks act on later allocations across the process,
 * so the fixture switches them off after each test.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "kmx/base_test.h"
#include "kmx/win32.h"

namespace {

class Heap : public ::testing::Test {
 protected:
  void TearDown() override { kmx::test::FailNthAllocation(0); }
};

TEST_F(Heap, FixedZeroInitAndSize) {
  auto* p = static_cast<unsigned char*>(LocalAlloc(LPTR, 100));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(LocalSize(p), 100u);
  EXPECT_EQ(LocalLock(p), p);  // a fixed block is its own address
  EXPECT_EQ(LocalFree(p), nullptr);
}

TEST_F(Heap, MovableLockUnlockRealloc) {
  HLOCAL h = LocalAlloc(LHND, 16);
  ASSERT_NE(h, nullptr);
  auto* p = static_cast<unsigned char*>(LocalLock(h));
  ASSERT_NE(p, nullptr);
  std::memset(p, 0xAB, 16);
  EXPECT_FALSE(LocalUnlock(h));  // count back to zero
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(LocalUnlock(h));  // not locked any more
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  // The handle must survive the move to a larger size; only the pointer from LocalLock has to be
  // fetched again.
  ASSERT_EQ(LocalReAlloc(h, 64, LMEM_MOVEABLE | LMEM_ZEROINIT), h);
  EXPECT_EQ(LocalSize(h), 64u);
  p = static_cast<unsigned char*>(LocalLock(h));
  EXPECT_EQ(p[15], 0xAB);  // contents kept
  EXPECT_EQ(p[16], 0);     // growth zeroed
  LocalUnlock(h);
  EXPECT_EQ(LocalFree(h), nullptr);
}

TEST_F(Heap, FixedGrowsOnlyWhenAllowedToMove) {
  auto* p = static_cast<unsigned char*>(LocalAlloc(LMEM_FIXED, 8));
  p[7] = 7;
  EXPECT_EQ(LocalReAlloc(p, 4, 0), p);  // shrink in place
  // Without LMEM_MOVEABLE the growth is refused and the old block stays valid, which is why p can
  // be passed on again.
  EXPECT_EQ(LocalReAlloc(p, 4096, 0), nullptr);
  auto* q = static_cast<unsigned char*>(LocalReAlloc(p, 4096, LMEM_MOVEABLE));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(LocalSize(q), 4096u);
  LocalFree(q);
}

TEST_F(Heap, NthAllocationFails) {
  size_t live = kmx::test::LiveLocalAllocations();
  // Counting starts with the next allocation: a and b succeed, c is the third and fails, d
  // succeeds again.
  kmx::test::FailNthAllocation(3);
  void* a = LocalAlloc(LPTR, 8);
  void* b = LocalAlloc(LPTR, 8);
  SetLastError(0);
  void* c = LocalAlloc(LPTR, 8);
  void* d = LocalAlloc(LPTR, 8);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_NE(d, nullptr);  // only the third
  LocalFree(a);
  LocalFree(b);
  LocalFree(d);
  EXPECT_EQ(kmx::test::LiveLocalAllocations(), live);

  // Unlike the single failure above, this one lasts: the second allocation and those after it fail
  // until the hook is reset with 0.
  kmx::test::FailAllocationsFrom(2);
  void* e = LocalAlloc(LPTR, 8);
  EXPECT_NE(e, nullptr);
  EXPECT_EQ(LocalAlloc(LPTR, 8), nullptr);
  EXPECT_EQ(LocalAlloc(LPTR, 8), nullptr);
  kmx::test::FailNthAllocation(0);
  void* f = LocalAlloc(LPTR, 8);
  EXPECT_NE(f, nullptr);
  LocalFree(e);
  LocalFree(f);
}

TEST_F(Heap, ForeignPointersAreRefused) {
  int onStack[8] = {};
  SetLastError(0);
  // LocalFree returns null on success and the pointer itself on refusal, so getting the same
  // address back is the failure.
  EXPECT_EQ(LocalFree(&onStack[4]), &onStack[4]);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(LocalSize(&onStack[4]), 0u);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
}

}  // namespace
