/*
 * Covers named and unnamed shared memory: creating, opening by name, mapping views and asking
 * VirtualQuery for their extent. Two handles to one name lead to the same memory through separate
 * views, so what is written in one view is read in the other. The tests also pin down the page
 * rounding of sizes, the lifetime of a name and the arguments that are refused.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "kmx/win32.h"

namespace {

TEST(Mapping, OpenedByNameSeesCreatorsWritesAndTrueSize) {
  // 204800 bytes are exactly 50 pages of 4096, so the one extra byte makes it 51 pages, or 208896
  // bytes.
  HANDLE created = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 204800 + 1, "XoltFileMapTEST0001");
  ASSERT_NE(created, 0u);
  auto* w = static_cast<uint32_t*>(MapViewOfFile(created, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w[1000], 0u);  // zero-filled
  w[1000] = 0xCAFEF00D;

  HANDLE opened = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "XoltFileMapTEST0001");
  ASSERT_NE(opened, 0u);
  auto* r = static_cast<uint32_t*>(MapViewOfFile(opened, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(r, nullptr);
  EXPECT_NE(static_cast<void*>(r), static_cast<void*>(w));  // a view of its own
  EXPECT_EQ(r[1000], 0xCAFEF00Du);
  w[5] = 5;
  EXPECT_EQ(r[5], 5u);

  MEMORY_BASIC_INFORMATION info{};
  ASSERT_EQ(VirtualQuery(r, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.RegionSize, 208896u);  // 51 pages: rounded up, not the size anyone claims
  // The address lies three bytes into the third page. It is rounded down to that page, and the
  // region counts from there to the end: 208896 - 8192 = 200704.
  ASSERT_EQ(VirtualQuery(reinterpret_cast<char*>(r) + 8192 + 3, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.RegionSize, 208896u - 8192u);
  EXPECT_EQ(info.AllocationBase, static_cast<void*>(r));

  EXPECT_TRUE(UnmapViewOfFile(w));
  EXPECT_FALSE(UnmapViewOfFile(w));
  EXPECT_EQ(VirtualQuery(w, &info, sizeof info), 0u);
  CloseHandle(created);
  EXPECT_EQ(r[1000], 0xCAFEF00Du);  // still mapped through the second handle's view
  UnmapViewOfFile(r);
  CloseHandle(opened);
  // With both views unmapped and both handles closed the object is gone, and its name with it.
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "XoltFileMapTEST0001"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Mapping, ExistingNameReturnsSameObject) {
  HANDLE a = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "XoltFileMapTEST0002");
  auto* pa = static_cast<char*>(MapViewOfFile(a, FILE_MAP_WRITE, 0, 0, 0));
  std::strcpy(pa, "shared");
  // The 65536 asked for here is ignored because the name exists. The call still succeeds, and only
  // the last error tells the two outcomes apart.
  HANDLE b = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, "XoltFileMapTEST0002");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  auto* pb = static_cast<char*>(MapViewOfFile(b, FILE_MAP_READ, 0, 0, 0));
  EXPECT_STREQ(pb, "shared");
  MEMORY_BASIC_INFORMATION info{};
  VirtualQuery(pb, &info, sizeof info);
  EXPECT_EQ(info.RegionSize, 4096u);  // the first creator's size holds
  UnmapViewOfFile(pa);
  UnmapViewOfFile(pb);
  CloseHandle(a);
  CloseHandle(b);
}

TEST(Mapping, BadArgumentsFailCleanly) {
  struct Case {
    HANDLE file;
    DWORD protect, low;
  } cases[] = {{0x1234, PAGE_READWRITE, 4096}, {INVALID_HANDLE_VALUE, 0x40, 4096}, {INVALID_HANDLE_VALUE, PAGE_READWRITE, 0}};
  // Each row breaks one rule: a file handle other than INVALID_HANDLE_VALUE, an unsupported
  // protection, and a size of zero.
  for (const Case& c : cases) {
    EXPECT_EQ(CreateFileMappingA(c.file, nullptr, c.protect, 0, c.low, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, nullptr);
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 100, 0), nullptr);    // unaligned offset
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 8192, 0), nullptr);   // past the end
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 4096, 8192), nullptr);  // view longer than what is left
  // A length of 0 maps everything from the offset on: 8192 - 4096 leaves 4096 bytes.
  void* tail = MapViewOfFile(m, FILE_MAP_READ, 0, 4096, 0);
  MEMORY_BASIC_INFORMATION info{};
  VirtualQuery(tail, &info, sizeof info);
  EXPECT_EQ(info.RegionSize, 4096u);
  UnmapViewOfFile(tail);
  EXPECT_EQ(MapViewOfFile(0x7777, FILE_MAP_READ, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(m);
}

}  // namespace
