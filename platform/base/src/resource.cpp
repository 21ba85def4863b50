// Resource, string-table and version calls over the table kmxrc compiles into
// each module.
#include <cstring>
#include <string>
#include <vector>

#include "kmx/restable.h"
#include "kmx/winres.h"
#include "objects.h"

// Adds nothing to the table entry, so a pointer to an entry inside the module's table can itself
// serve as the HRSRC. The handle owns nothing and is usable only while the module stays loaded.
struct KmxResource : kmx::ResourceEntry {};
// A member added above would change the stride of HRSRC pointers, which LoadResource compares with
// the table's entries.
static_assert(sizeof(KmxResource) == sizeof(kmx::ResourceEntry));

namespace {

using kmx::ResourceEntry;
using kmx::ResourceTableHeader;

LANGID g_language = 0x0409;

// The module's table once its entries and names are inside it.
const ResourceTableHeader* TableOf(HMODULE module) {
  const auto* t = static_cast<const ResourceTableHeader*>(kmx::base::OwnSymbol(module, kmx::kResourceTableSymbol));
  // The count is checked by dividing the space after the header, since multiplying a large count
  // by the entry size could wrap. After this, indexing below count stays inside the table's stated
  // size.
  if (!t || t->magic != kmx::kResourceTableMagic || t->size < sizeof *t ||
      t->count > (t->size - sizeof *t) / sizeof(ResourceEntry))
    return nullptr;
  return t;
}

const ResourceEntry* Entries(const ResourceTableHeader* t) { return reinterpret_cast<const ResourceEntry*>(t + 1); }

bool EntryFits(const ResourceTableHeader* t, const ResourceEntry& e) {
  // The subtraction cannot go below zero once the first test has passed; adding offset and size
  // instead could wrap and seem to fit.
  return e.offset <= t->size && e.size <= t->size - e.offset;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// A name or type given by the caller against one of the entry's.
bool Matches(const ResourceTableHeader* t, uint32_t id, uint32_t nameAt, LPCSTR want) {
  // An id of 0 marks an entry known by a string, so it never matches a number.
  if (IS_INTRESOURCE(want)) return id != 0 && id == reinterpret_cast<uintptr_t>(want);
  // "#10" matches id 10 by comparing decimal text, so "#010" does not.
  if (want[0] == '#') return id != 0 && std::to_string(id) == want + 1;
  if (id != 0 || nameAt >= t->size) return false;
  const char* have = reinterpret_cast<const char*>(t) + nameAt;
  const size_t room = t->size - nameAt;
  size_t k = 0;
  // Only the caller's text is folded, so a stored name has to be in upper case to match. The room
  // test stops the comparison at the end of the table.
  for (; want[k]; ++k)
    if (k >= room || have[k] != Upper(want[k])) return false;
  // The stored name must end here too; otherwise "AB" would match an entry named "ABC".
  return k < room && have[k] == 0;
}

}  // namespace

extern "C" {

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  if (!name || !type) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const ResourceTableHeader* t = TableOf(module);
  if (!t) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  const ResourceEntry* best = nullptr;
  int bestRank = 0;
  bool typeSeen = false;
  for (uint32_t k = 0; k < t->count; ++k) {
    const ResourceEntry& e = Entries(t)[k];
    if (!Matches(t, e.typeId, e.typeName, type)) continue;
    // Noted before the name is compared, so that a failure can tell a missing type from a missing
    // name. An entry whose data does not fit the table is reported as a missing name.
    typeSeen = true;
    if (!Matches(t, e.nameId, e.nameName, name) || !EntryFits(t, e)) continue;
    // With the system language at 0x0409, entries in 0x0407, 0 and 0x0409 rank 1, 2 and 3, so the
    // last is chosen wherever it stands in the table. Among equal ranks the first one stays.
    const int rank = e.language == GetSystemDefaultLangID() ? 3 : e.language == 0 ? 2 : 1;
    if (rank > bestRank) best = &e, bestRank = rank;
  }
  if (!best) SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return static_cast<HRSRC>(best);
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  const ResourceTableHeader* t = TableOf(module);
  // The handle must point into this module's own entries, so one found in another module is
  // refused. The data's extent is not tested again, because FindResourceA returns only entries
  // that fit.
  if (!t || !resource || resource < Entries(t) || resource >= Entries(t) + t->count) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(t) + resource->offset);
}

LPVOID LockResource(HGLOBAL data) { return data; }

// LoadResource serves as the handle check here, so a bad handle gives 0 with ERROR_INVALID_HANDLE
// and is never dereferenced.
DWORD SizeofResource(HMODULE module, HRSRC resource) { return LoadResource(module, resource) ? resource->size : 0; }

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  // Strings are stored in blocks of 16, numbered from 1. Id 18 is in block (18 >> 4) + 1 = 2, at
  // index 18 & 15 = 2.
  const HRSRC r = FindResourceA(instance, MAKEINTRESOURCEA(WORD((id >> 4) + 1)), RT_STRING);
  const auto* p = static_cast<const BYTE*>(r ? LoadResource(instance, r) : nullptr);
  if (!p) return 0;
  const DWORD bytes = r->size;
  DWORD at = 0;
  // Each string is a 16-bit count followed by that many 16-bit characters, with no terminator, so
  // the earlier ones have to be stepped over one by one. An empty slot takes just its two count
  // bytes.
  for (UINT k = 0; k < (id & 15); ++k) {
    if (bytes - at < 2) return 0;
    at += 2 + 2 * DWORD(p[at] | p[at + 1] << 8);
    // Keeps at <= bytes, without which the unsigned bytes - at would wrap and pass the next test.
    if (at > bytes) return 0;
  }
  if (bytes - at < 2) return 0;
  const DWORD length = p[at] | p[at + 1] << 8;
  if (length > (bytes - at - 2) / 2) return 0;
  // One place is kept for the NUL: a 10-character string in a buffer of 8 is cut to 7, and 7 is
  // returned.
  const int n = int(length) < size - 1 ? int(length) : size - 1;
  for (int k = 0; k < n; ++k) {
    const unsigned c = p[at + 2 + 2 * k] | p[at + 3 + 2 * k] << 8;
    buffer[k] = c < 0x100 ? char(c) : '?';
  }
  buffer[n] = 0;
  return n;
}

LANGID GetSystemDefaultLangID() { return g_language; }

}  // extern "C"

namespace kmx::test {
void SetSystemLanguage(LANGID language) { g_language = language; }
}  // namespace kmx::test

// ---- Version information ---------------------------------------------------------
// GetFileVersionInfoA copies the block and leaves as much room again after it:
// VerQueryValueA writes a text's ANSI form there, at the same offset.
namespace {

// A view of one node in a version block. Its pointers refer to the caller's bytes and are valid
// only as long as those are; just the key is copied.
struct Block {
  const BYTE* at = nullptr;
  WORD length = 0, valueLength = 0, type = 0;
  std::u16string key;
  const BYTE* value = nullptr;
  const BYTE* children = nullptr;
};

WORD Word(const BYTE* p) { return WORD(p[0] | p[1] << 8); }

size_t Align4(size_t n) { return (n + 3) & ~size_t(3); }

// Reads the block at `offset` of a version block of `size` bytes; false when it
// does not fit.
bool ReadBlock(const BYTE* base, size_t size, size_t offset, Block& b) {
  if (offset + 6 > size) return false;
  const BYTE* p = base + offset;
  b.at = p;
  b.length = Word(p);
  b.valueLength = Word(p + 2);
  b.type = Word(p + 4);
  // The six header bytes are the least a block can have. This minimum also makes the sibling loop
  // in Walk move forward each time.
  if (b.length < 6 || b.length > size - offset) return false;
  size_t k = 6;
  b.key.clear();
  for (;; k += 2) {
    if (k + 2 > b.length) return false;
    const WCHAR c = Word(p + k);
    if (!c) break;
    b.key += c;
  }
  // The value starts at the next multiple of 4 after the key's NUL. For a one-letter key the NUL
  // is at 8, the key ends at 10 and the value starts at 12.
  size_t v = Align4(k + 2);
  // Text values (type 1) give their length in 16-bit characters, other values in bytes.
  const size_t valueBytes = b.type == 1 ? size_t(b.valueLength) * 2 : b.valueLength;
  if (v > b.length || valueBytes > b.length - v) return false;
  b.value = p + v;
  // May lie past the end of a block without children; Walk then finds nothing below its limit.
  b.children = p + Align4(v + valueBytes);
  return true;
}

char16_t Fold(char16_t c) { return c >= 'a' && c <= 'z' ? char16_t(c - 'a' + 'A') : c; }

bool SameKey(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (Fold(a[k]) != Fold(b[k])) return false;
  return true;
}

// Walks a path of keys from the root block; the block found or false.
bool Walk(const BYTE* base, const std::u16string& path, Block& found) {
  Block b;
  // The root's first word serves as the size of the whole block, so the caller's buffer must hold
  // at least that many bytes.
  if (!ReadBlock(base, Word(base), 0, b)) return false;
  const size_t total = b.length;
  size_t start = 0;
  while (start < path.size()) {
    // Leading, doubled and trailing backslashes are skipped, so an empty path and a lone backslash
    // both end at the root.
    if (path[start] == u'\\') {
      ++start;
      continue;
    }
    size_t end = path.find(u'\\', start);
    if (end == std::u16string::npos) end = path.size();
    const std::u16string part = path.substr(start, end - start);
    start = end;
    // Children are searched only up to the end of their parent, so a key in a later sibling's
    // subtree is not found by mistake.
    const size_t limit = size_t(b.at - base) + b.length;
    size_t off = size_t(b.children - base);
    bool hit = false;
    while (off < limit) {
      Block c;
      if (!ReadBlock(base, limit, off, c)) return false;
      if (SameKey(c.key, part)) {
        b = c;
        hit = true;
        break;
      }
      // Siblings start on multiples of 4, but a block's length does not include the padding: after
      // a 30-byte block at 40 the next is at 72.
      off = Align4(off + c.length);
    }
    if (!hit) return false;
  }
  (void)total;
  found = b;
  return true;
}

bool Query(LPCVOID block, const std::u16string& path, LPVOID* buffer, PUINT length, bool ansi) {
  if (!block || !buffer || !length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const auto* base = static_cast<const BYTE*>(block);
  Block b;
  // A block without a value, such as a pure container of children, is reported as not found. The
  // root is let through to the check of its fixed part below.
  if (!Walk(base, path, b) || (b.valueLength == 0 && b.at != base)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  if (b.at == base) {  // the fixed part
    if (b.valueLength < sizeof(VS_FIXEDFILEINFO)) return false;
    *buffer = const_cast<BYTE*>(b.value);
    *length = sizeof(VS_FIXEDFILEINFO);
    return true;
  }
  if (b.type != 1) {
    *buffer = const_cast<BYTE*>(b.value);
    *length = b.valueLength;
    return true;
  }
  if (!ansi) {
    *buffer = const_cast<BYTE*>(b.value);
    *length = b.valueLength;
    return true;
  }
  // The ANSI copy, in the room after the block.
  auto* out = const_cast<char*>(reinterpret_cast<const char*>(b.value + Word(base)));
  // A character takes one byte here against two in the block, so the text at the same offset in
  // the second half cannot run into that of another value.
  UINT n = 0;
  for (; n < b.valueLength; ++n) {
    const WCHAR c = Word(b.value + 2 * n);
    out[n] = c < 0x100 ? char(c) : '?';
    if (!c) break;
  }
  // No NUL was met within the stated length, so the last character gives way to one. The reported
  // length includes the NUL in either case.
  if (n == b.valueLength) out[n - 1] = 0;
  *buffer = out;
  *length = n + (n < b.valueLength ? 1 : 0);
  return true;
}

// The version block of the library `file`, which is loaded for the while.
std::vector<BYTE> VersionBlock(LPCSTR file) {
  std::vector<BYTE> out;
  if (!file) return out;
  HMODULE m = GetModuleHandleA(file);
  const bool loaded = m == 0;
  if (loaded) m = LoadLibraryA(file);
  if (!m) return out;
  const HRSRC r = FindResourceA(m, MAKEINTRESOURCEA(1), RT_VERSION);
  const auto* p = static_cast<const BYTE*>(r ? LoadResource(m, r) : nullptr);
  // Copied before FreeLibrary, since p points into the module. The block's own length word decides
  // how much is taken, and the resource may be longer.
  if (p && r->size >= 6 && Word(p) <= r->size) out.assign(p, p + Word(p));
  if (loaded) FreeLibrary(m);
  return out;
}

}  // namespace

extern "C" {

DWORD GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle) {
  if (handle) *handle = 0;
  const std::vector<BYTE> b = VersionBlock(file);
  if (b.empty()) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
  }
  return DWORD(b.size() * 2);
}

BOOL GetFileVersionInfoA(LPCSTR file, DWORD, DWORD size, LPVOID data) {
  const std::vector<BYTE> b = VersionBlock(file);
  if (b.empty() || !data) {
    SetLastError(b.empty() ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Twice the block is demanded, as GetFileVersionInfoSizeA reports: a 700-byte block needs 1400,
  // the upper half being the room for ANSI text.
  if (size < b.size() * 2) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(data, b.data(), b.size());
  std::memset(static_cast<BYTE*>(data) + b.size(), 0, b.size());
  return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) {
  std::u16string path;
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended into 0xFFxx.
  for (const char* p = subBlock; p && *p; ++p) path += char16_t(static_cast<unsigned char>(*p));
  return Query(block, path, buffer, length, true);
}

BOOL VerQueryValueW(LPCVOID block, const WCHAR* subBlock, LPVOID* buffer, PUINT length) {
  return Query(block, subBlock ? std::u16string(subBlock) : std::u16string(), buffer, length, false);
}

}  // extern "C"
