/*
 * Checks the registry calls against a tree that the kmx::test hooks can reset, restrict, make
 * fail, load and save as REGEDIT4 text. The fixture holds one key handle, and Create replaces it,
 * so the rights asked for in the latest Create govern the reads and writes that follow. The tree
 * outlives a single handle and is shared by the tests, which is why it is reset before and after
 * each one. Several tests compare the whole saved text, which also shows that refused or failed
 * calls left nothing behind.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kmx/base_test.h"
#include "kmx/registry_test.h"

namespace {

constexpr const char* kDevice = "SYSTEM\\CurrentControlSet\\Services\\kmxivdd\\Device0";

// Owns at most one open key. Values belong to the tree and not to the handle, so a test can write
// with one set of rights, call Create again with another, and still find its values.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override { kmx::test::ResetRegistry(); }
  void TearDown() override {
    if (key_) RegCloseKey(key_);
    kmx::test::ResetRegistry();
  }
  // The handle is zeroed before the call, so a refused create leaves 0 and neither the next Create
  // nor TearDown closes a stale handle.
  LONG Create(REGSAM access, const char* path = kDevice) {
    if (key_) RegCloseKey(key_);
    key_ = 0;
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key_,
                           nullptr);
  }
  LONG SetDword(const char* name, DWORD v) {
    return RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
  }
  // The stored size includes the terminator, so "Board" takes 6 bytes.
  LONG SetText(const char* name, const char* text) {
    return RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(std::strlen(text) + 1));
  }
  HKEY key_ = 0;
};

TEST_F(Registry, ValuesReadBackByTypeAndCharacterWidth) {
  ASSERT_EQ(Create(KEY_WRITE | KEY_QUERY_VALUE), ERROR_SUCCESS);
  const BYTE blob[] = {1, 2, 0, 0xFF};
  ASSERT_EQ(SetDword("DefaultSettings.BitsPerPel", 16), ERROR_SUCCESS);
  ASSERT_EQ(SetText("HardwareInformation.ChipType", "Chip \xE9"), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key_, "Table", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);

  // One stored value is read through both the A and W calls, with names in varying case. Only text
  // changes with the width: "Chip \xE9" is 7 bytes with its terminator through A and 14 through W,
  // while DWORD and binary data stay the same.
  struct Case {
    const char* name;
    bool wide;
    DWORD type;
    std::vector<BYTE> bytes;
  };
  const Case cases[] = {
      {"DefaultSettings.BitsPerPel", false, REG_DWORD, {16, 0, 0, 0}},
      {"defaultsettings.bitsperpel", true, REG_DWORD, {16, 0, 0, 0}},
      {"HardwareInformation.ChipType", false, REG_SZ, {'C', 'h', 'i', 'p', ' ', 0xE9, 0}},
      {"HARDWAREINFORMATION.CHIPTYPE", true, REG_SZ, {'C', 0, 'h', 0, 'i', 0, 'p', 0, ' ', 0, 0xE9, 0, 0, 0}},
      {"Table", false, REG_BINARY, {1, 2, 0, 0xFF}},
      {"Table", true, REG_BINARY, {1, 2, 0, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.wide ? " W" : " A"));
    DWORD type = 0, size = 64;
    BYTE data[64] = {};
    LONG rc;
    if (c.wide) {
      // Copying char by char is enough to widen these names because they are plain ASCII.
      std::u16string name(c.name, c.name + std::strlen(c.name));
      rc = RegQueryValueExW(key_, name.c_str(), nullptr, &type, data, &size);
    } else {
      rc = RegQueryValueExA(key_, c.name, nullptr, &type, data, &size);
    }
    ASSERT_EQ(rc, ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    // The size goes in as the room available and comes out as the bytes written, so this compares
    // the length as well as the content.
    EXPECT_EQ(std::vector<BYTE>(data, data + size), c.bytes);
  }
}

TEST_F(Registry, ShortBufferAnswersTheSizeNeeded) {
  ASSERT_EQ(Create(KEY_WRITE | KEY_QUERY_VALUE), ERROR_SUCCESS);
  ASSERT_EQ(SetText("AdapterString", "Board"), ERROR_SUCCESS);
  struct Case {
    bool withData;
    DWORD room;
    LONG rc;
    DWORD size;
  };
  // "Board" needs 6 bytes with its terminator, and each case reports that size. Without a buffer
  // the call is a size query and succeeds even with 0 room; 5 is one byte short, and 6 fits
  // exactly.
  const Case cases[] = {{false, 0, ERROR_SUCCESS, 6}, {true, 5, ERROR_MORE_DATA, 6}, {true, 6, ERROR_SUCCESS, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    char buf[8] = "xxxxxxx";
    DWORD size = c.room;
    EXPECT_EQ(RegQueryValueExA(key_, "AdapterString", nullptr, nullptr, c.withData ? reinterpret_cast<BYTE*>(buf) : nullptr, &size), c.rc);
    EXPECT_EQ(size, c.size);
    if (c.rc == ERROR_MORE_DATA) {
      EXPECT_STREQ(buf, "xxxxxxx");  // a refused read writes nothing
    }
  }
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueExA(key_, "Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, AccessSetByTheTest) {
  ASSERT_EQ(Create(KEY_WRITE), ERROR_SUCCESS);
  ASSERT_EQ(SetDword("Mode", 3), ERROR_SUCCESS);
  DWORD v = 0, size = 4;
  // KEY_WRITE does not include KEY_QUERY_VALUE, so the read is refused although the value was just
  // stored.
  EXPECT_EQ(RegQueryValueExA(key_, "Mode", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_ACCESS_DENIED)
      << "a handle without query access";

  kmx::test::SetKeyAccess(kDevice, kmx::test::KeyAccess::ReadOnly);
  EXPECT_EQ(Create(KEY_WRITE | KEY_QUERY_VALUE), ERROR_ACCESS_DENIED);
  EXPECT_EQ(key_, 0u);
  ASSERT_EQ(Create(KEY_QUERY_VALUE), ERROR_SUCCESS);
  // Making the key read-only keeps its values, so the 3 written earlier is still there for a
  // handle that asks only to query.
  EXPECT_EQ(RegQueryValueExA(key_, "Mode", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
  EXPECT_EQ(v, 3u);
  EXPECT_EQ(SetDword("Mode", 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Create(KEY_ALL_ACCESS, "SYSTEM\\CurrentControlSet\\Services\\kmxivdd\\Device0\\Sub"), ERROR_ACCESS_DENIED)
      << "no sub-key under a read-only key";

  // The hook takes the path with the root name in front as well as without it, as in the call
  // above.
  kmx::test::SetKeyAccess(std::string("HKEY_LOCAL_MACHINE\\") + kDevice, kmx::test::KeyAccess::None);
  EXPECT_EQ(Create(KEY_QUERY_VALUE), ERROR_ACCESS_DENIED);
  // The failed Create left the handle at 0, so passing its address to the open calls overwrites no
  // live handle.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDevice, 0, KEY_QUERY_VALUE, &key_), ERROR_ACCESS_DENIED);
  // An absent key and a forbidden one give different errors, so a caller can tell them apart.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\Missing", 0, KEY_QUERY_VALUE, &key_), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, InjectedFailures) {
  ASSERT_EQ(Create(KEY_WRITE | KEY_QUERY_VALUE), ERROR_SUCCESS);
  // Counting starts at this call and the failure strikes once: A is write 1 and passes, B is write
  // 2 and fails, C is write 3 and passes.
  kmx::test::FailNthRegistryWrite(2);
  EXPECT_EQ(SetDword("A", 1), ERROR_SUCCESS);
  EXPECT_NE(SetDword("B", 2), ERROR_SUCCESS);
  EXPECT_EQ(SetDword("C", 3), ERROR_SUCCESS);
  // The name is matched without regard to case, and a different name such as GammaFile1 is
  // unaffected.
  kmx::test::FailRegistryValue("gammafile0");
  EXPECT_NE(SetText("GammaFile0", "x"), ERROR_SUCCESS);
  EXPECT_EQ(SetText("GammaFile1", "x"), ERROR_SUCCESS);
  kmx::test::FailRegistryFlush(true);
  EXPECT_NE(RegFlushKey(key_), ERROR_SUCCESS);
  kmx::test::FailRegistryFlush(false);
  EXPECT_EQ(RegFlushKey(key_), ERROR_SUCCESS);
  // Two flushes were asked for, but only the one that succeeded is counted.
  EXPECT_EQ(kmx::test::RegistryFlushCount(), 1u);
  kmx::test::FailKeyCreation(kDevice);
  // The key already exists, yet the injected failure still applies, because a create call is also
  // how an existing key is opened.
  EXPECT_NE(Create(KEY_QUERY_VALUE), ERROR_SUCCESS);
  // B and GammaFile0 are absent, so a failed write stores nothing, and the failed create did not
  // remove the key.
  EXPECT_EQ(kmx::test::SaveRegistry(),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\kmxivdd\\Device0]\n"
            "\"A\"=dword:00000001\n\"C\"=dword:00000003\n\"GammaFile1\"=\"x\"\n");
}

TEST_F(Registry, TextRoundTrip) {
  // The sample is already in the form that saving produces, so the comparison can be exact. Its
  // values are not in alphabetical order, which shows that they keep the order given, and the last
  // key shows that a key without values survives.
  const std::string text =
      "REGEDIT4\n"
      "\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\kmxivdd\\Device0]\n"
      "\"DefaultSettings.BitsPerPel\"=dword:00000010\n"
      "\"Quoted \\\"name\\\"\"=\"C:\\\\path \\\"x\\\" \xC3\xA9\"\n"
      "\"HardwareInformation.ChipType\"=hex:4b,00,4d,00,58,00,00,00\n"
      "\"Empty\"=hex:\n"
      "\"Expand\"=hex(2):25,00,00,00\n"
      "\"NoNul\"=hex(1):41,00\n"
      "@=dword:ffffffff\n"
      "\n[HKEY_LOCAL_MACHINE\\SYSTEM\\Empty]\n";
  std::string error;
  ASSERT_TRUE(kmx::test::LoadRegistry(text, &error)) << error;
  EXPECT_EQ(kmx::test::SaveRegistry(), text);

  ASSERT_EQ(Create(KEY_QUERY_VALUE), ERROR_SUCCESS);
  char buf[32] = {};
  DWORD type = 0, size = sizeof buf;
  ASSERT_EQ(RegQueryValueExA(key_, "Quoted \"name\"", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
  // The file text is UTF-8, so its two bytes C3 A9 arrive through the A call as the single byte
  // E9. Escaped backslashes and quotes come back single.
  EXPECT_STREQ(buf, "C:\\path \"x\" \xE9");
}

TEST_F(Registry, TextContinuationAndErrors) {
  // Loading accepts a text without the header, CRLF line ends, a value continued after a
  // backslash, and a comment line. Saving writes the plain form: header, LF, and the bytes joined
  // on one line.
  ASSERT_TRUE(kmx::test::LoadRegistry("[HKEY_LOCAL_MACHINE\\A]\r\n\"B\"=hex:01,\\\r\n  02\r\n; note\r\n"));
  EXPECT_EQ(kmx::test::SaveRegistry(), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"B\"=hex:01,02\n");
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"\"B\"=dword:00000001\n", "line 1: value before any key"},
      {"[HKEY_CURRENT_USER\\A]\n", "line 1: only keys under HKEY_LOCAL_MACHINE are kept"},
      {"[HKEY_LOCAL_MACHINE\\A]\n\"B\"=dword:1\n", "line 2: dword needs 8 hex digits"},
      {"[HKEY_LOCAL_MACHINE\\A]\n\"B\"=hex:100\n", "line 2: bad byte in hex data"},
      {"[HKEY_LOCAL_MACHINE\\A]\n\"B\"=\"open\n", "line 2: text without its closing '\"'"},
      {"[HKEY_LOCAL_MACHINE\\A]\n\"B\"=1\n\"B\"=2\n", "line 2: unknown value form"},
      {"[HKEY_LOCAL_MACHINE\\A]\n\"B\"=hex:01\n\"b\"=hex:02\n", "line 3: value given twice"},
      {"[HKEY_LOCAL_MACHINE\\A\n", "line 1: key line without ']'"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(kmx::test::LoadRegistry(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  EXPECT_EQ(kmx::test::SaveRegistry(), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"B\"=hex:01,02\n") << "failed loads keep the tree";
}

TEST_F(Registry, HandlesAreReleased) {
  const size_t before = kmx::test::LiveHandles();
  ASSERT_EQ(Create(KEY_READ), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key_), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key_), ERROR_INVALID_HANDLE);
  // The key is already closed, so the handle is cleared to keep TearDown from closing it again.
  key_ = 0;
  EXPECT_EQ(kmx::test::LiveHandles(), before);
}

}  // namespace

namespace {

TEST_F(Registry, DeletedValuesAreGoneAndNeedWriteAccess) {
  ASSERT_EQ(Create(KEY_WRITE | KEY_QUERY_VALUE), ERROR_SUCCESS);
  ASSERT_EQ(SetDword("A", 1), ERROR_SUCCESS);
  ASSERT_EQ(SetDword("B", 2), ERROR_SUCCESS);
  // Deletion ignores case, so "a" removes A and the second attempt finds nothing.
  EXPECT_EQ(RegDeleteValueA(key_, "a"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(key_, "A"), ERROR_FILE_NOT_FOUND);
  DWORD size = 4, v = 0;
  EXPECT_EQ(RegQueryValueExA(key_, "A", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(kmx::test::SaveRegistry(),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\kmxivdd\\Device0]\n\"B\"=dword:00000002\n");
  ASSERT_EQ(Create(KEY_QUERY_VALUE), ERROR_SUCCESS);
  // B still exists at this point, so the refusal comes from the query-only handle and not from a
  // missing value.
  EXPECT_EQ(RegDeleteValueA(key_, "B"), ERROR_ACCESS_DENIED);
}

}  // namespace
