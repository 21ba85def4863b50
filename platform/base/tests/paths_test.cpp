// The system drive over a host folder, its directories, and the build's
// libraries named by platform paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kmx/base_test.h"
#include "kmx/winres.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a small host folder that stands in for drive C:, and puts the global drive and
// directory settings back afterwards.
class SystemDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs going on at the same time out of each other's folders.
    root_ = fs::temp_directory_path() / ("kmxdrive" + std::to_string(::getpid()));
    fs::create_directories(root_ / "Windows" / "System32");
    // Mixed case on purpose: on a case-sensitive host, a path in other case is found only if the
    // lookup ignores case itself.
    std::ofstream(root_ / "Windows" / "System32" / "Gamma.Txt") << "gamma 1.0\n";
    kmx::test::SetSystemDrive(root_.c_str());
  }
  void TearDown() override {
    // The drive is detached before its folder is deleted, so the setting does not outlive the
    // files.
    kmx::test::SetSystemDrive(nullptr);
    kmx::test::SetWindowsDirectory(nullptr);
    fs::remove_all(root_);
  }
  fs::path root_;
};

TEST_F(SystemDrive, PathsAreFoundWithoutCase) {
  struct Case {
    const char* path;
    DWORD attributes;
  };
  // The rows cover upper and lower case, a path without a drive letter, dot segments and a
  // trailing backslash. The last three must fail: a file sought in the wrong directory, a drive
  // that is not there, and a path that climbs above the root.
  const Case cases[] = {
      {"C:\\WINDOWS\\system32\\GAMMA.TXT", FILE_ATTRIBUTE_NORMAL},
      {"c:\\windows\\System32\\gamma.txt", FILE_ATTRIBUTE_NORMAL},
      {"\\Windows\\.\\System32\\..\\System32\\Gamma.Txt", FILE_ATTRIBUTE_NORMAL},
      {"C:\\WINDOWS", FILE_ATTRIBUTE_DIRECTORY},
      {"C:\\WINDOWS\\SYSTEM32\\", FILE_ATTRIBUTE_DIRECTORY},
      {"C:\\WINDOWS\\gamma.txt", INVALID_FILE_ATTRIBUTES},
      {"D:\\WINDOWS", INVALID_FILE_ATTRIBUTES},
      {"C:\\..\\etc", INVALID_FILE_ATTRIBUTES},
  };
  for (const Case& c : cases) EXPECT_EQ(GetFileAttributesA(c.path), c.attributes) << c.path;
}

TEST_F(SystemDrive, PlainFilesReadOnly) {
  HANDLE f = CreateFileA("C:\\WINDOWS\\SYSTEM32\\GAMMA.TXT", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  char buf[32] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(f, buf, sizeof buf, &read, nullptr));
  EXPECT_EQ(std::string(buf, read), "gamma 1.0\n");
  // Reading at the end succeeds with 0 bytes; it is not an error.
  ASSERT_TRUE(ReadFile(f, buf, sizeof buf, &read, nullptr));
  EXPECT_EQ(read, 0u) << "at the end";
  EXPECT_TRUE(CloseHandle(f));
  EXPECT_FALSE(ReadFile(f, buf, sizeof buf, &read, nullptr));

  EXPECT_EQ(CreateFileA("C:\\missing.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // The file exists, so the refusal comes from asking for write access, and the error differs from
  // that of a missing file.
  EXPECT_EQ(CreateFileA("C:\\WINDOWS\\SYSTEM32\\GAMMA.TXT", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, 0),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(SystemDrive, Directories) {
  char buf[64];
  EXPECT_EQ(GetWindowsDirectoryA(buf, sizeof buf), 10u);
  EXPECT_STREQ(buf, "C:\\WINDOWS");
  // On success the result leaves out the NUL: 10 characters for the Windows directory plus 9 for
  // the backslash and SYSTEM32 make 19.
  EXPECT_EQ(GetSystemDirectoryA(buf, sizeof buf), 19u);
  EXPECT_STREQ(buf, "C:\\WINDOWS\\SYSTEM32");
  // A buffer of 19 is one short for 19 characters and the NUL, so the call returns the 20 it
  // needs.
  EXPECT_EQ(GetSystemDirectoryA(buf, 19), 20u) << "the size needed with the NUL";
  // The trailing backslash must not be doubled when SYSTEM32 is appended: 8 + 9 = 17 characters.
  kmx::test::SetWindowsDirectory("C:\\WINNT\\");
  EXPECT_EQ(GetSystemDirectoryA(buf, sizeof buf), 17u);
  EXPECT_STREQ(buf, "C:\\WINNT\\SYSTEM32");
}

TEST_F(SystemDrive, LibrariesByPathAndNameWithoutCase) {
  const HMODULE m = LoadLibraryA("C:\\WINDOWS\\SYSTEM32\\KMXBASETESTLIB.DLL");
  ASSERT_NE(m, 0u);
  // The extensions .dll, .cpl and .scr lead to the same library, in the Windows directory as well
  // as in SYSTEM32. Another directory or .exe does not, even while the library is loaded.
  EXPECT_EQ(GetModuleHandleA("KmxBaseTestLib.cpl"), m);
  EXPECT_EQ(GetModuleHandleA("c:\\windows\\kmxbasetestlib.scr"), m);
  EXPECT_EQ(GetModuleHandleA("C:\\OTHER\\kmxbasetestlib.dll"), 0u);
  EXPECT_EQ(LoadLibraryA("C:\\OTHER\\kmxbasetestlib.dll"), 0u);
  EXPECT_EQ(LoadLibraryA("kmxbasetestlib.exe"), 0u);
  // One free matches the one load; the handle lookups in between are not paired with a free.
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_NE(GetModuleHandleA(nullptr), 0u);
  EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleA(nullptr));
}

TEST(SystemLanguage, Configurable) {
  EXPECT_EQ(GetSystemDefaultLangID(), 0x0409);
  kmx::test::SetSystemLanguage(0x0407);
  EXPECT_EQ(GetSystemDefaultLangID(), 0x0407);
  // The language is a process-wide setting, so the default is put back for the tests that follow.
  kmx::test::SetSystemLanguage(0x0409);
}

}  // namespace
