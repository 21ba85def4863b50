/*
 * Tests loading a small helper library and the per-thread slots. The library exports counters and
 * a function, through which the tests see when its attach code ran and that lookups reach real
 * code. An environment variable makes the library refuse to attach, which must fail the load.
 */
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "kmx/win32.h"

namespace {

TEST(Module, LoadAttachFindAndFree) {
  HMODULE m = LoadLibraryA("kmxbasetestlib.dll");
  ASSERT_NE(m, 0u) << GetLastError();
  auto* attached = reinterpret_cast<int*>(GetProcAddress(m, "g_attached"));
  ASSERT_NE(attached, nullptr);
  EXPECT_EQ(*attached, 1);
  EXPECT_EQ(LoadLibraryA("kmxbasetestlib"), m);  // same module, one more reference
  EXPECT_EQ(*attached, 1);                        // attached once per process
  EXPECT_EQ(GetModuleHandleA("kmxbasetestlib"), m);
  auto answer = GetProcAddressAs<int (*)()>(m, "TestLibAnswer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(GetProcAddress(m, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  auto* threads = reinterpret_cast<int*>(GetProcAddress(m, "g_threadAttached"));
  // The thread has to announce itself; the library's counter rises through this call.
  std::thread t([] { KmxNotifyThreadAttach(); });
  t.join();
  EXPECT_EQ(*threads, 1);

  EXPECT_FALSE(CloseHandle(m));  // a module is freed, not closed
  // Two loads need two frees. The third free fails, and the name is no longer found afterwards.
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_FALSE(FreeLibrary(m));
  EXPECT_EQ(GetModuleHandleA("kmxbasetestlib"), 0u);
}

TEST(Module, RefusedAttachFailsTheLoad) {
  setenv("KMX_TESTLIB_REFUSE", "1", 1);
  EXPECT_EQ(LoadLibraryA("kmxbasetestlib"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
  unsetenv("KMX_TESTLIB_REFUSE");
  EXPECT_EQ(LoadLibraryA("no-such-library"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(ThreadSlots, ValuesArePerThread) {
  DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  int mine = 1, theirs = 2;
  TlsSetValue(slot, &mine);
  // Starts as a non-null value, so the null seen later must have come from the new thread's slot.
  void* seen = &mine;
  std::thread t([&] {
    seen = TlsGetValue(slot);  // a new thread starts empty
    TlsSetValue(slot, &theirs);
  });
  t.join();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(TlsGetValue(slot), &mine);
  EXPECT_TRUE(TlsFree(slot));
  EXPECT_FALSE(TlsFree(slot));
}

}  // namespace
