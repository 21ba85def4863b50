/*
 * Runs functions as processes through kmx::StartProcess and checks what the Win32 calls report
 * while they run and after they end. The first body shares a Seen record with the test: it fills
 * in its id and directory, then blocks on the event in the record, so the test can examine a
 * running process before SetEvent lets it finish. The record is read back only once the process
 * handle is signalled. The last test covers thread-local objects whose destructors outlast the
 * process that made them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "kmx/base_test.h"
#include "kmx/win32.h"

namespace {

struct Seen {
  DWORD id = 0;
  std::string directory;
  HANDLE gate = 0;
};

// The wait is bounded at 5 seconds, so the body ends by itself even if the gate is never set. The
// exit code 17 cannot be mistaken for 0 or STILL_ACTIVE (259).
DWORD Body(void* context) {
  auto* seen = static_cast<Seen*>(context);
  seen->id = GetCurrentProcessId();
  char dir[300];
  GetCurrentDirectoryA(sizeof dir, dir);
  seen->directory = dir;
  WaitForSingleObject(seen->gate, 5000);
  return 17;
}

TEST(Processes, RunWithTheirOwnIdAndDirectoryAndSignalWhenTheyEnd) {
  Seen seen;
  seen.gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE process = 0;
  ASSERT_TRUE(kmx::StartProcess("viewer", "C:\\Revalto\\", Body, &seen, &id, &process));
  EXPECT_NE(id, GetCurrentProcessId());
  // A zero timeout only polls, so WAIT_TIMEOUT here means the process has not ended.
  EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  const HANDLE opened = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, id);
  EXPECT_NE(opened, 0u);
  // Denied access is not an ended process: it runs on and opens again once allowed.
  kmx::test::DenyProcessAccess(id, true);
  EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, id), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_TIMEOUT);
  kmx::test::DenyProcessAccess(id, false);
  const HANDLE again = OpenProcess(SYNCHRONIZE, FALSE, id);
  EXPECT_NE(again, 0u);
  CloseHandle(again);
  SetEvent(seen.gate);
  // The handle opened before access was denied still follows the process. Once it is signalled the
  // body no longer writes to seen.
  EXPECT_EQ(WaitForSingleObject(opened, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, 17u);
  EXPECT_EQ(seen.id, id);
  // The directory was passed with a trailing backslash and is reported without it.
  EXPECT_EQ(seen.directory, "C:\\Revalto");
  // An ended process can no longer be opened.
  EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, id), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, 12345), 0u);
  // The program itself is running, so it opens, and is not signalled.
  const HANDLE program = OpenProcess(SYNCHRONIZE, FALSE, GetCurrentProcessId());
  ASSERT_NE(program, 0u);
  EXPECT_EQ(WaitForSingleObject(program, 0), WAIT_TIMEOUT);
  CloseHandle(program);
  CloseHandle(opened);
  CloseHandle(process);
  CloseHandle(seen.gate);
}

TEST(Processes, CurrentDirectoryAnswersTheSizeNeeded) {
  char small[2];
  // Two bytes cannot hold the path, so the result is the size needed including the terminator. A
  // call that succeeds returns the length without it: "C:\ab" would give 6, then 5.
  const DWORD needed = GetCurrentDirectoryA(sizeof small, small);
  std::string dir(needed, '\0');
  EXPECT_EQ(GetCurrentDirectoryA(needed, dir.data()), needed - 1);
}

}  // namespace

namespace {

// Atomic because the destructor sets it on the process's thread while the test reads it on its
// own.
std::atomic<bool> gLastObjectGone{false};

struct LastObject {
  ~LastObject() {
    // Slow on its way out, so that the process has long ended by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gLastObjectGone = true;
  }
};

TEST(Processes, JoiningEndedProcessesWaitsForTheirThreadLocalObjects) {
  gLastObjectGone = false;
  HANDLE process = 0;
  ASSERT_TRUE(kmx::StartProcess(
      "ending", nullptr,
      [](void*) -> DWORD {
        // Constructed when control passes this line and destroyed when the thread exits, which is
        // after the body has returned its exit code.
        thread_local LastObject last;
        (void)last;
        return 0;
      },
      nullptr, nullptr, &process));
  EXPECT_EQ(WaitForSingleObject(process, 5000), DWORD(WAIT_OBJECT_0));
  CloseHandle(process);
  // The signalled handle alone does not prove that the destructor has run, so this join must come
  // before the flag is checked.
  kmx::test::JoinEndedProcesses();
  EXPECT_TRUE(gLastObjectGone);
}

}  // namespace
