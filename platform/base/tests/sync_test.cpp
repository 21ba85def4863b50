/*
 * Checks critical sections, events, mutexes, handles and the last-error value, using extra threads
 * where ownership or waiting matters. A lock's owner can enter it again, so exclusion can only be
 * seen from another thread. Those threads are joined before their results are compared, which
 * makes the order of steps fixed. Where an error code is checked, it is read right after the call
 * that sets it, before another call can replace it.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kmx/base_test.h"
#include "kmx/win32.h"

namespace {

TEST(CriticalSection, ReentersOnOwnerAndExcludesOthers) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);  // same thread: no deadlock
  // The start value -1 is neither TRUE nor FALSE, so a thread that stored nothing would be
  // noticed.
  std::atomic<int> otherGot{-1};
  std::thread t([&] { otherGot = TryEnterCriticalSection(&cs); });
  t.join();
  EXPECT_EQ(otherGot, FALSE);
  LeaveCriticalSection(&cs);
  // Two enters need two leaves: the first leave brings the count from 2 to 1, so other threads are
  // still kept out.
  std::thread t2([&] { otherGot = TryEnterCriticalSection(&cs); });
  t2.join();
  EXPECT_EQ(otherGot, FALSE);  // still held once
  LeaveCriticalSection(&cs);
  std::thread t3([&] {
    otherGot = TryEnterCriticalSection(&cs);
    // The thread that entered must leave, so that the section is free before it is deleted.
    if (otherGot) LeaveCriticalSection(&cs);
  });
  t3.join();
  EXPECT_EQ(otherGot, TRUE);
  DeleteCriticalSection(&cs);
}

// Starts n waiters on an event, signals it once, and counts who got through.
int WaitersReleased(BOOL manual, int n) {
  HANDLE e = CreateEventA(nullptr, manual, FALSE, nullptr);
  std::atomic<int> through{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < n; ++i)
    waiters.emplace_back([&] {
      // The timeout lets the join below return for an auto-reset event, where three of four
      // waiters are never released.
      if (WaitForSingleObject(e, 300) == WAIT_OBJECT_0) ++through;
    });
  // Gives the waiters time to block before the signal. A late one is still counted correctly,
  // because a manual event stays set and an auto-reset one stays set until a single wait takes it.
  Sleep(50);
  SetEvent(e);
  for (auto& t : waiters) t.join();
  CloseHandle(e);
  return through;
}

TEST(Event, ManualResetReleasesEveryWaiterAutoResetOne) {
  EXPECT_EQ(WaitersReleased(TRUE, 4), 4);
  EXPECT_EQ(WaitersReleased(FALSE, 4), 1);
}

TEST(Event, InitialStateResetAndTimeout) {
  HANDLE e = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);  // manual: stays set
  ResetEvent(e);
  EXPECT_EQ(WaitForSingleObject(e, 10), WAIT_TIMEOUT);
  HANDLE a = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);  // auto: consumed
  CloseHandle(e);
  CloseHandle(a);
}

TEST(Wait, MultipleAnyAndAll) {
  HANDLE e[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(2, e, FALSE, 0), WAIT_TIMEOUT);
  SetEvent(e[1]);
  // The result is WAIT_OBJECT_0 plus the index of the signalled handle, here 1. Both events are
  // manual-reset, so the waits do not use up their signals.
  EXPECT_EQ(WaitForMultipleObjects(2, e, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(2, e, TRUE, 0), WAIT_TIMEOUT);
  SetEvent(e[0]);
  EXPECT_EQ(WaitForMultipleObjects(2, e, TRUE, 0), WAIT_OBJECT_0);
  CloseHandle(e[0]);
  // One closed handle fails the whole wait, even though the other event is still set.
  EXPECT_EQ(WaitForMultipleObjects(2, e, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(e[1]);
}

TEST(Mutex, NamedOwnershipAndAbandonment) {
  HANDLE m = CreateMutexA(nullptr, FALSE, "kmx-test-mutex");
  ASSERT_NE(m, 0u);
  // An existing name yields another handle to the same mutex, with the last error telling that it
  // was not new.
  HANDLE same = CreateMutexA(nullptr, FALSE, "kmx-test-mutex");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  HANDLE opened = OpenMutexA(SYNCHRONIZE, FALSE, "kmx-test-mutex");
  ASSERT_NE(opened, 0u);

  EXPECT_FALSE(ReleaseMutex(m));  // not owned
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  // Ownership belongs to the thread and not to the handle, so taking the mutex through one handle
  // and exiting abandons it for the others too.
  std::thread owner([&] { EXPECT_EQ(WaitForSingleObject(same, 0), WAIT_OBJECT_0); });  // exits holding it
  owner.join();
  // WAIT_ABANDONED still grants ownership. The next wait makes the count 2, so two releases
  // succeed and the third is refused.
  EXPECT_EQ(WaitForSingleObject(opened, 100), WAIT_ABANDONED);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // recursive for its owner
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  CloseHandle(m);
  CloseHandle(same);
  CloseHandle(opened);
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "kmx-test-mutex"), 0u);  // gone with its last handle
}

TEST(Handles, AreThirtyTwoBitAndCloseOnce) {
  static_assert(sizeof(HANDLE) == 4);
  size_t live = kmx::test::LiveHandles();
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(e, 0u);
  EXPECT_NE(e, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(e));
  // Cleared first, so the code read below must come from the failed close.
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(e));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(SetEvent(e));
  EXPECT_EQ(kmx::test::LiveHandles(), live);
}

TEST(Handles, NameOfAnotherKindIsRefused) {
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, "kmx-test-shared-name");
  // Events, mutexes and file mappings share one set of names, so a name held by an event cannot be
  // used for the others.
  EXPECT_EQ(CreateMutexA(nullptr, FALSE, "kmx-test-shared-name"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "kmx-test-shared-name"), 0u);
  CloseHandle(e);
}

TEST(LastError, IsPerThread) {
  SetLastError(42);
  DWORD other = 0;
  std::thread t([&] {
    SetLastError(7);
    other = GetLastError();
  });
  t.join();
  EXPECT_EQ(other, 7u);
  // The 7 set on the other thread must leave this thread's 42 untouched.
  EXPECT_EQ(GetLastError(), 42u);
}

}  // namespace
