// The table of a module's resources, as the resource compiler writes it and
// the resource calls read it: a header, the entries, then names and data.
// Names are upper-case ASCII with a NUL; data starts on a 4-byte boundary.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kmx {

constexpr uint32_t kResourceTableMagic = 0x5345524Bu;  // "KRES"

struct ResourceTableHeader {
  uint32_t magic;
  uint32_t count;  // entries that follow
  uint32_t size;   // bytes of the whole table
};
static_assert(sizeof(ResourceTableHeader) == 12);

struct ResourceEntry {
  uint32_t typeId;      // 0: named, the name at typeName
  uint32_t typeName;    // offset from the table's start
  uint32_t nameId;      // 0: named, the name at nameName
  uint32_t nameName;
  uint32_t language;    // primary | sub-language << 10
  uint32_t offset;      // of the data, from the table's start
  uint32_t size;
};
static_assert(sizeof(ResourceEntry) == 28);
static_assert(offsetof(ResourceEntry, offset) == 20);

// The symbol a module's table is exported under.
constexpr const char* kResourceTableSymbol = "KmxResourceTable";

}  // namespace kmx
