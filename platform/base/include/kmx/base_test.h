// Test hooks of the base services. Not for the system's own code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kmx::test {

// Make the nth LocalAlloc/LocalReAlloc from now on fail (1 = the next one);
// 0 turns the hook off. Counts every thread's allocations.
void FailNthAllocation(unsigned n);
// Fail every allocation from the nth on, until reset with FailNthAllocation(0).
void FailAllocationsFrom(unsigned n);
// Blocks currently allocated from the local heap (to find leaks in a test).
size_t LiveLocalAllocations();
// Live objects in the handle table.
size_t LiveHandles();

// A clock that moves only when told: while it is on, GetTickCount (and with
// it message times and timers) reads it.
void SetVirtualClock(bool on, uint32_t start = 0);
void AdvanceClock(uint32_t milliseconds);
bool VirtualClockOn();

// OpenProcess of `processId` fails with ERROR_ACCESS_DENIED while denied, as
// for a process of another user; the process runs on regardless.
void DenyProcessAccess(uint32_t processId, bool deny);

// Joins the threads of simulated processes whose main has returned, so that
// everything of theirs (thread-local objects too) is gone: for leak checks
// between runs.
void JoinEndedProcesses();

// The host folder standing for the system drive C: (empty: none), and the
// windows directory on it ("C:\\WINDOWS" until set; the system directory is
// its SYSTEM32).
void SetSystemDrive(const char* hostFolder);
void SetWindowsDirectory(const char* path);

}  // namespace kmx::test
