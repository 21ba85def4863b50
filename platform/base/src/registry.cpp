/*
 * Keeps a registry in memory as one tree of keys, answers the Reg* calls from it, and loads or
 * saves it as .reg text. A create or open call walks the tree from a parent key and returns a
 * handle whose KeyObject records the node, its lower-case path and the requested rights; query,
 * set and delete check those rights. One mutex guards the tree, the access rules and the failure
 * switches. String data is held as UTF-16 bytes, which the A calls convert on the way in and out.
 * Loading builds a separate tree first and swaps it in under the lock.
 */
#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kmx/registry_test.h"
#include "objects.h"

namespace kmx::base {
namespace {

constexpr DWORD kInjectedFailure = 1016;  // ERROR_REGISTRY_IO_FAILED
// One of these bits in a request is enough for Open to refuse a ReadOnly key. The number leaves
// out 0x00020000, READ_CONTROL, because KEY_READ includes that bit and plain reads must pass.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | 0x000D0000u;  // + DELETE, WRITE_DAC, WRITE_OWNER

// An empty name is the key's default value. Data of the string types is UTF-16, low byte first,
// whichever call stored it.
struct Value {
  std::string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// Children are held by pointer, so a Key keeps its address when its parent's vector grows; open
// handles and the walk in Open hold raw pointers to keys.
struct Key {
  std::string name;
  std::vector<std::unique_ptr<Key>> children;
  std::vector<Value> values;
};

// What a key handle refers to. It points into the tree without owning the key.
struct KeyObject : Object {
  KeyObject() : Object(Kind::Key) {}
  Key* key = nullptr;
  std::string path;  // lower case, below HKEY_LOCAL_MACHINE
  // The rights requested at open time; later calls check these and do not look at the access rules
  // again.
  REGSAM access = 0;
};

// The lock covers all the other members; the functions that reach them take it first or are called
// with it held.
struct State {
  std::mutex lock;
  Key root;
  std::vector<std::pair<std::string, test::KeyAccess>> access;  // lower-case paths
  // Counts down with each write that passes its checks; 0 means off.
  unsigned failNthWrite = 0;
  std::string failValue;
  bool failFlush = false;
  // A normalized full path; empty means off.
  std::string failCreate;
  unsigned flushes = 0;
};
State& S() {
  // Never deleted, so calls made while static objects are being destroyed still find the registry.
  static auto* s = new State();
  return *s;
}

// Folds ASCII letters only; other bytes must match exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
std::string LowerCopy(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Lower(c);
  return r;
}
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// "HKEY_LOCAL_MACHINE\a\b" or "a\b" -> "a\b", lower case, without stray separators.
std::string NormalPath(std::string_view path) {
  constexpr std::string_view kRoot = "hkey_local_machine";
  std::string p = LowerCopy(path);
  // The prefix goes only when it is a whole component: "HKEY_LOCAL_MACHINE\A" loses it,
  // "HKEY_LOCAL_MACHINEX\A" does not.
  if (p.starts_with(kRoot) && (p.size() == kRoot.size() || p[kRoot.size()] == '\\')) p.erase(0, kRoot.size());
  std::string out;
  for (size_t i = 0; i < p.size(); ++i) {
    // Skips leading and repeated separators, so "\a\\b" becomes "a\b".
    if (p[i] == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += p[i];
  }
  if (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// Splits at backslashes, drops empty parts and keeps the case. "\A\\b" gives "A" and "b"; an empty
// path gives no parts.
std::vector<std::string> Components(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

Key* Child(Key* key, std::string_view name) {
  for (auto& c : key->children)
    if (SameName(c->name, name)) return c.get();
  return nullptr;
}

// The pointer leads into the vector and is good only until a value is added or erased. The caller
// holds the lock.
Value* FindValue(Key* key, std::string_view name) {
  for (auto& v : key->values)
    if (SameName(v.name, name)) return &v;
  return nullptr;
}

// Matches the exact normalized path and inherits nothing: a rule for "a" says nothing about "a\b",
// which is Full unless it has a rule of its own.
test::KeyAccess AccessOf(const std::string& path) {
  for (auto& [p, a] : S().access)
    if (p == path) return a;
  return test::KeyAccess::Full;
}

// The key a handle stands for, with its path; null for a handle that is not a key.
std::shared_ptr<KeyObject> Resolve(HKEY h) {
  if (h == HKEY_LOCAL_MACHINE) {
    // The predefined root has no entry in the handle table, so a temporary object is built per
    // call. Its rights therefore follow the current rule for the empty path.
    auto root = std::make_shared<KeyObject>();
    root->key = &S().root;
    root->access = AccessOf("") == test::KeyAccess::Full ? KEY_ALL_ACCESS : KEY_READ;
    return root;
  }
  return LookupAs<KeyObject>(h, Kind::Key);
}

bool IsString(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Shared by create and open. Walks the components from the parent key, adding missing ones if
// create is set, then checks the access rule of the last key alone. *result stays 0 on failure.
LONG Open(HKEY parent, LPCSTR subKey, REGSAM access, bool create, PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = 0;
  std::lock_guard<std::mutex> lock(S().lock);
  auto base = Resolve(parent);
  if (!base) return ERROR_INVALID_HANDLE;
  std::string path = base->path;
  Key* key = base->key;
  const std::string sub = subKey ? NormalPath(subKey) : std::string();
  // Joins without a stray separator: base "a" and sub "b\c" give "a\b\c", while an empty side
  // leaves the other unchanged.
  std::string full = path.empty() ? sub : sub.empty() ? path : path + "\\" + sub;
  // Tested before the walk, so the injected failure also hits a create call for an existing key,
  // and no key is added.
  if (create && !S().failCreate.empty() && S().failCreate == full) return kInjectedFailure;
  bool made = false;
  for (const std::string& part : Components(subKey ? std::string_view(subKey) : std::string_view())) {
    std::string childPath = path.empty() ? LowerCopy(part) : path + "\\" + LowerCopy(part);
    Key* child = Child(key, part);
    if (!child) {
      if (!create) return ERROR_FILE_NOT_FOUND;
      // Adding a key needs Full on its parent and a rule other than None for itself. Keys added
      // earlier in the same walk stay when a deeper one is refused.
      if (AccessOf(path) != test::KeyAccess::Full || AccessOf(childPath) == test::KeyAccess::None)
        return ERROR_ACCESS_DENIED;
      key->children.push_back(std::make_unique<Key>());
      child = key->children.back().get();
      // The stored name keeps the caller's spelling for saving; only the path used for access
      // rules is lower case.
      child->name = part;
      made = true;
    }
    key = child;
    path = std::move(childPath);
  }
  const test::KeyAccess granted = AccessOf(path);
  if (granted == test::KeyAccess::None || (granted == test::KeyAccess::ReadOnly && (access & kWriteRights)))
    return ERROR_ACCESS_DENIED;
  auto object = std::make_shared<KeyObject>();
  object->key = key;
  object->path = path;
  object->access = access;
  HANDLE h = InsertHandle(object);
  if (!h) return ERROR_NOT_ENOUGH_MEMORY;
  *result = h;
  // A new key has no children, so once one component was missing all later ones were too: made
  // tells whether the last key is new.
  if (disposition) *disposition = made ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

// Turns each byte into a 16-bit unit with a zero high byte: 41 00 becomes 41 00 00 00. No
// terminating NUL is added.
std::vector<BYTE> Widen(const BYTE* data, DWORD size) {
  std::vector<BYTE> out(size_t(size) * 2);
  for (DWORD i = 0; i < size; ++i) out[2 * i] = data[i];
  return out;
}

// The way back for the A calls. Units of 0x100 and above become '?', so 41 00 AC 20 gives "A?"; an
// odd last byte is dropped.
std::vector<BYTE> Narrow(const std::vector<BYTE>& wide) {
  std::vector<BYTE> out(wide.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned c = wide[2 * i] | wide[2 * i + 1] << 8;
    out[i] = c < 0x100 ? BYTE(c) : BYTE('?');
  }
  return out;
}

// Serves both query calls; ansi selects narrowed string data. A null data pointer asks for type
// and size only.
LONG Query(HKEY h, const std::string& name, LPDWORD type, LPBYTE data, LPDWORD size, bool ansi) {
  std::lock_guard<std::mutex> lock(S().lock);
  auto key = Resolve(h);
  if (!key) return ERROR_INVALID_HANDLE;
  if (!(key->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  const Value* v = FindValue(key->key, name);
  if (!v) return ERROR_FILE_NOT_FOUND;
  // The reported size is that of the converted copy: "ab" with its NUL is stored in 6 bytes but
  // counts as 3 for an A call.
  const std::vector<BYTE> bytes = ansi && IsString(v->type) ? Narrow(v->data) : v->data;
  if (type) *type = v->type;
  if (!size) return ERROR_SUCCESS;
  // The caller's capacity must be read before *size is overwritten with the size needed.
  const DWORD room = *size;
  *size = DWORD(bytes.size());
  if (!data) return ERROR_SUCCESS;
  // Type and needed size are already set here, so the caller can retry with a larger buffer; data
  // is left untouched.
  if (room < bytes.size()) return ERROR_MORE_DATA;
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

}  // namespace
}  // namespace kmx::base

using namespace kmx::base;

extern "C" {

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM access, LPSECURITY_ATTRIBUTES,
                     PHKEY result, LPDWORD disposition) {
  return Open(key, subKey, access, true, result, disposition);
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) {
  return Open(key, subKey, access, false, result, nullptr);
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  return Query(key, name ? name : "", type, data, size, true);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  std::string narrow;
  // Names are stored with one byte per character, so the wide name is reduced the same way before
  // the search. A null name means the default value.
  for (const WCHAR* p = name; p && *p; ++p) narrow += *p < 0x100 ? char(*p) : '?';
  return Query(key, narrow, type, data, size, false);
}

// Checks handle, rights and arguments before the injected failures, so rejected calls do not use
// up the countdown. A failed call leaves the value as it was.
LONG RegSetValueExA(HKEY h, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.lock);
  auto key = Resolve(h);
  if (!key) return ERROR_INVALID_HANDLE;
  if (!(key->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (size && !data) return ERROR_INVALID_PARAMETER;
  if (type == REG_DWORD && size != 4) return ERROR_INVALID_PARAMETER;
  const std::string valueName = name ? name : "";
  // With 2 set, the first write lowers it to 1 and succeeds, the second reaches 0 and fails, and
  // later writes pass again.
  if (s.failNthWrite && --s.failNthWrite == 0) return kInjectedFailure;
  if (!s.failValue.empty() && SameName(s.failValue, valueName)) return kInjectedFailure;
  std::vector<BYTE> bytes = IsString(type) ? Widen(data, size) : std::vector<BYTE>(data, data + size);
  // Names match without regard to case; overwriting keeps the spelling and position of the
  // existing value.
  if (Value* v = FindValue(key->key, valueName)) {
    v->type = type;
    v->data = std::move(bytes);
  } else {
    key->key->values.push_back(Value{valueName, type, std::move(bytes)});
  }
  return ERROR_SUCCESS;
}

// Needs the same right as a write but takes no part in the injected write failures.
LONG RegDeleteValueA(HKEY h, LPCSTR name) {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.lock);
  auto key = Resolve(h);
  if (!key) return ERROR_INVALID_HANDLE;
  if (!(key->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  const std::string valueName = name ? name : "";
  auto& values = key->key->values;
  auto it = std::find_if(values.begin(), values.end(), [&](const Value& v) { return SameName(v.name, valueName); });
  if (it == values.end()) return ERROR_FILE_NOT_FOUND;
  values.erase(it);
  return ERROR_SUCCESS;
}

LONG RegFlushKey(HKEY h) {
  std::lock_guard<std::mutex> lock(S().lock);
  if (!Resolve(h)) return ERROR_INVALID_HANDLE;
  if (S().failFlush) return kInjectedFailure;
  // Only flushes that succeed are counted.
  ++S().flushes;
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY h) {
  if (h == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  // The kind is checked first so that a handle to some other object is not closed here.
  if (!LookupAs<KeyObject>(h, Kind::Key)) return ERROR_INVALID_HANDLE;
  RemoveHandle(h);
  return ERROR_SUCCESS;
}

}  // extern "C"

// ---- .reg text ---------------------------------------------------------------
namespace kmx::base {
namespace {

// Encodes one 16-bit character in one to three bytes: 0x20AC gives E2 82 AC. The caller has
// already ruled out surrogates.
void AppendUtf8(std::string& out, unsigned c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | c >> 6);
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xE0 | c >> 12);
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// A REG_SZ value written as "text" when that form gives back the same bytes:
// UTF-16 ending in its one NUL, no control characters, no surrogates.
bool AsQuotedText(const Value& v, std::string& out) {
  if (v.type != REG_SZ || v.data.size() < 2 || v.data.size() % 2) return false;
  const size_t n = v.data.size() / 2;
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    const unsigned c = v.data[2 * i] | v.data[2 * i + 1] << 8;
    // The last unit decides: out is set only if it is NUL. A NUL earlier in the text is refused
    // below as a control character.
    if (i + 1 == n) return c == 0 && (out = text, true);
    if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c < 0xE000)) return false;
    // Parser::Quoted removes this escape again.
    if (c == '"' || c == '\\') text += '\\';
    AppendUtf8(text, c);
  }
  return false;
}

// Writes a key before its children. A key with children but no values gets no line of its own,
// since loading recreates it from the longer paths; an empty path, the root, is never written.
void SaveKey(const Key& key, const std::string& path, std::string& out) {
  if (!path.empty() && (!key.values.empty() || key.children.empty())) {
    out += "\n[HKEY_LOCAL_MACHINE\\" + path + "]\n";
    for (const Value& v : key.values) {
      std::string name = "@";
      if (!v.name.empty()) {
        name = "\"";
        for (char c : v.name) {
          if (c == '"' || c == '\\') name += '\\';
          name += c;
        }
        name += '"';
      }
      out += name + "=";
      std::string text;
      char buf[16];
      if (AsQuotedText(v, text)) {
        out += "\"" + text + "\"";
      } else if (v.type == REG_DWORD && v.data.size() == 4) {
        // The bytes are stored low first: 78 56 34 12 prints as dword:12345678. The top byte is
        // made unsigned before its shift so it cannot run into the sign bit of an int.
        std::snprintf(buf, sizeof buf, "dword:%08x", unsigned(v.data[0] | v.data[1] << 8 | v.data[2] << 16 | unsigned(v.data[3]) << 24));
        out += buf;
      } else {
        if (v.type == REG_BINARY) {
          out += "hex:";
        } else {
          // Also takes strings that cannot be quoted, as their UTF-16 bytes, so REG_MULTI_SZ
          // starts with "hex(7):". The longest form, with 8 digits, is 14 characters and fits buf.
          std::snprintf(buf, sizeof buf, "hex(%x):", unsigned(v.type));
          out += buf;
        }
        for (size_t i = 0; i < v.data.size(); ++i) {
          std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", v.data[i]);
          out += buf;
        }
      }
      out += '\n';
    }
  }
  for (const auto& c : key.children) SaveKey(*c, path.empty() ? c->name : path + "\\" + c->name, out);
}

// Reads .reg text into a key tree and stops at the first error, leaving the message in error. Its
// methods return false through Fail.
struct Parser {
  std::string_view text;
  // Counts physical lines, so an error in a joined line names the last line joined.
  size_t line = 0;
  std::string error;

  bool Fail(const std::string& what) {
    error = "line " + std::to_string(line) + ": " + what;
    return false;
  }

  // "..." at s[i], with \" and \\ escapes; i moves past the closing quote.
  bool Quoted(std::string_view s, size_t& i, std::string& out) {
    if (i >= s.size() || s[i] != '"') return Fail("expected '\"'");
    for (++i; i < s.size(); ++i) {
      // The character after a backslash is taken as it stands, so \" does not end the text and \n
      // gives a plain n.
      if (s[i] == '\\' && i + 1 < s.size()) {
        out += s[++i];
      } else if (s[i] == '"') {
        ++i;
        return true;
      } else {
        out += s[i];
      }
    }
    return Fail("text without its closing '\"'");
  }

  // Appends UTF-16, low byte first, with a closing NUL, so "" becomes 00 00. Four-byte sequences
  // are refused because their characters do not fit one 16-bit unit.
  bool Utf8ToUtf16(std::string_view s, std::vector<BYTE>& out) {
    for (size_t i = 0; i < s.size();) {
      const unsigned b = BYTE(s[i]);
      unsigned c = 0, more = 0;
      if (b < 0x80) {
        c = b;
      } else if ((b & 0xE0) == 0xC0) {
        c = b & 0x1F, more = 1;
      } else if ((b & 0xF0) == 0xE0) {
        c = b & 0x0F, more = 2;
      } else {
        return Fail("text is not UTF-8 of the 16-bit range");
      }
      // The whole sequence must lie inside the text: a lone C3 at the end needs one more byte and
      // fails.
      if (i + more >= s.size()) return Fail("text is not UTF-8 of the 16-bit range");
      for (unsigned k = 1; k <= more; ++k) {
        const unsigned t = BYTE(s[i + k]);
        if ((t & 0xC0) != 0x80) return Fail("text is not UTF-8 of the 16-bit range");
        c = c << 6 | (t & 0x3F);
      }
      i += 1 + more;
      out.push_back(BYTE(c));
      out.push_back(BYTE(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return true;
  }

  // Reads bytes of one or two hex digits separated by commas, with blanks allowed around them.
  // Empty data and a trailing comma are accepted.
  bool Hex(std::string_view s, std::vector<BYTE>& out) {
    size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
      if (i == s.size()) break;
      unsigned b = 0;
      auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), b, 16);
      const size_t digits = size_t(end - (s.data() + i));
      // from_chars reads as many digits as it finds, so "123" is caught by its length.
      if (ec != std::errc() || digits == 0 || digits > 2) return Fail("bad byte in hex data");
      out.push_back(BYTE(b));
      i += digits;
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
      if (i < s.size() && s[i] != ',') return Fail("bytes must be separated by ','");
      if (i < s.size()) ++i;
    }
    return true;
  }

  // Expects a non-empty line. The value is added to the key only after the whole line has parsed.
  bool ValueLine(std::string_view s, Key* key) {
    Value v;
    size_t i = 0;
    if (s[0] == '@') {
      i = 1;
    } else if (!Quoted(s, i, v.name)) {
      return false;
    }
    if (i >= s.size() || s[i] != '=') return Fail("expected '=' after the value name");
    std::string_view rhs = s.substr(i + 1);
    if (rhs.starts_with("\"")) {
      size_t j = 0;
      std::string t;
      if (!Quoted(rhs, j, t)) return false;
      if (j != rhs.size()) return Fail("text after the closing '\"'");
      v.type = REG_SZ;
      if (!Utf8ToUtf16(t, v.data)) return false;
    } else if (rhs.starts_with("dword:")) {
      std::string_view d = rhs.substr(6);
      unsigned x = 0;
      auto [end, ec] = std::from_chars(d.data(), d.data() + d.size(), x, 16);
      // from_chars stops quietly at the first character that is not a hex digit and accepts short
      // numbers, so both the end and the length are checked.
      if (ec != std::errc() || end != d.data() + d.size() || d.size() != 8) return Fail("dword needs 8 hex digits");
      v.type = REG_DWORD;
      v.data = {BYTE(x), BYTE(x >> 8), BYTE(x >> 16), BYTE(x >> 24)};
    } else if (rhs.starts_with("hex:")) {
      v.type = REG_BINARY;
      if (!Hex(rhs.substr(4), v.data)) return false;
    } else if (rhs.starts_with("hex(")) {
      const size_t close = rhs.find("):");
      if (close == std::string_view::npos) return Fail("expected 'hex(type):'");
      // The type is hexadecimal, as SaveKey writes it: "hex(b):" means type 11.
      auto [end, ec] = std::from_chars(rhs.data() + 4, rhs.data() + close, v.type, 16);
      if (ec != std::errc() || end != rhs.data() + close) return Fail("bad value type");
      if (!Hex(rhs.substr(close + 2), v.data)) return false;
    } else {
      return Fail("unknown value form");
    }
    // Also catches names that differ only in case, and repeats under a second line for the same
    // key.
    if (FindValue(key, v.name)) return Fail("value given twice");
    key->values.push_back(std::move(v));
    return true;
  }

  // Fills root line by line; key is the one named by the latest key line. On failure root keeps
  // what was read so far.
  bool Parse(Key& root) {
    Key* key = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
      std::string logical;
      // Join continued lines; each physical line counts.
      for (;;) {
        ++line;
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view l = text.substr(pos, end - pos);
        pos = end + 1;
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
        while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
        // A final backslash continues a line only in hex data: "=hex" must be in the line, or a
        // continuation already under way. `"a"=hex:01,\` followed by `  02` is read as
        // `"a"=hex:01,02`.
        const bool continued = !l.empty() && l.back() == '\\' && (l.find("=hex") != std::string_view::npos || !logical.empty());
        if (continued) l.remove_suffix(1);
        logical += l;
        if (!continued || pos >= text.size()) break;
      }
      std::string_view s = logical;
      // Either header is skipped wherever it stands and does not change how values are read.
      if (s.empty() || s[0] == ';' || s == "REGEDIT4" || s == "Windows Registry Editor Version 5.00") continue;
      if (s[0] == '[') {
        if (s.back() != ']') return Fail("key line without ']'");
        std::string_view path = s.substr(1, s.size() - 2);
        constexpr std::string_view kRoot = "HKEY_LOCAL_MACHINE";
        if (!SameName(path.substr(0, kRoot.size()), kRoot) || (path.size() > kRoot.size() && path[kRoot.size()] != '\\'))
          return Fail("only keys under HKEY_LOCAL_MACHINE are kept");
        key = &root;
        // Missing keys along the path are created, and a path given again leads back to the same
        // key.
        for (const std::string& part : Components(path.substr(kRoot.size()))) {
          Key* child = Child(key, part);
          if (!child) {
            key->children.push_back(std::make_unique<Key>());
            child = key->children.back().get();
            child->name = part;
          }
          key = child;
        }
        if (key == &root) return Fail("values belong under a key below the root");
        continue;
      }
      if (!key) return Fail("value before any key");
      if (!ValueLine(s, key)) return false;
    }
    return true;
  }
};

}  // namespace
}  // namespace kmx::base

namespace kmx::test {

using namespace kmx::base;

bool LoadRegistry(std::string_view text, std::string* error) {
  Parser parser{text, 0, {}};
  // Parsing works on a local tree without the lock, so a text with an error leaves the current
  // registry unchanged.
  Key root;
  if (!parser.Parse(root)) {
    if (error) *error = parser.error;
    return false;
  }
  std::lock_guard<std::mutex> lock(S().lock);
  // Replaces keys and values only; access rules, failure switches and the flush count stay.
  S().root.children = std::move(root.children);
  S().root.values.clear();
  return true;
}

std::string SaveRegistry() {
  std::lock_guard<std::mutex> lock(S().lock);
  std::string out = "REGEDIT4\n";
  SaveKey(S().root, "", out);
  return out;
}

void ResetRegistry() {
  State& s = S();
  std::lock_guard<std::mutex> lock(s.lock);
  s.root.children.clear();
  s.root.values.clear();
  s.access.clear();
  s.failNthWrite = 0;
  s.failValue.clear();
  s.failFlush = false;
  s.failCreate.clear();
  s.flushes = 0;
}

// Stores the path in the form AccessOf compares. An empty path or the bare root name sets the rule
// for the root; a second call for a path replaces its rule. Handles already open on other keys
// keep their rights.
void SetKeyAccess(std::string_view path, KeyAccess access) {
  std::lock_guard<std::mutex> lock(S().lock);
  const std::string p = NormalPath(path);
  for (auto& [k, a] : S().access)
    if (k == p) {
      a = access;
      return;
    }
  S().access.emplace_back(p, access);
}

// Counts from this call: 1 fails the next write that passes its checks, 0 turns the failure off.
void FailNthRegistryWrite(unsigned n) {
  std::lock_guard<std::mutex> lock(S().lock);
  S().failNthWrite = n;
}

// Stays in force until changed or reset. An empty name turns it off, so the default value cannot
// be chosen.
void FailRegistryValue(std::string_view name) {
  std::lock_guard<std::mutex> lock(S().lock);
  S().failValue = name;
}

void FailRegistryFlush(bool on) {
  std::lock_guard<std::mutex> lock(S().lock);
  S().failFlush = on;
}

// The bare root name also normalizes to an empty path and so turns the failure off.
void FailKeyCreation(std::string_view path) {
  std::lock_guard<std::mutex> lock(S().lock);
  S().failCreate = path.empty() ? std::string() : NormalPath(path);
}

unsigned RegistryFlushCount() {
  std::lock_guard<std::mutex> lock(S().lock);
  return S().flushes;
}

}  // namespace kmx::test
