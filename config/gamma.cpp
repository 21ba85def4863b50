// Gamma curves and gamma correction files.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "kmx/checked_convert.h"
#include "model.h"

namespace vcfg {

namespace {

constexpr uint32_t kGammaFileMagic = 0x47434446;
constexpr int kRampEntries = 256;
// The longest line a valid file holds is "0x47434446": ten characters before
// the line end ("\n" or "\r\n").
constexpr size_t kLineLength = 10;
constexpr size_t kLineCapacity = kLineLength + 2;

void FillRamps(kmx::GammaTable& table, int i, uint16_t v) {
  table.red[i] = v;
  table.green[i] = v;
  table.blue[i] = v;
}

// Lines of a file read through the platform's file calls, each at most
// kLineLength characters before its line end; a longer line is an error.
class LineReader {
 public:
  explicit LineReader(HANDLE file) : file_(file) {}

  enum class Line { Ok, End, TooLong };
  Line Next(char (&line)[kLineCapacity]) {
    size_t n = 0;
    bool any = false;
    for (;;) {
      char c;
      if (!Get(c)) {
        if (!any) return Line::End;
        break;  // a last line without its line end
      }
      any = true;
      if (c == '\n') break;
      if (n + 1 >= kLineCapacity) return Line::TooLong;
      line[n++] = c;
    }
    if (n > 0 && line[n - 1] == '\r') --n;
    if (n > kLineLength) return Line::TooLong;
    line[n] = 0;
    return Line::Ok;
  }

 private:
  bool Get(char& c) {
    if (pos_ == size_) {
      DWORD got = 0;
      if (!ReadFile(file_, buffer_, sizeof buffer_, &got, nullptr) || got == 0) return false;
      size_ = got;
      pos_ = 0;
    }
    c = buffer_[pos_++];
    return true;
  }

  HANDLE file_;
  char buffer_[512];
  size_t pos_ = 0, size_ = 0;
};

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
  return v < base ? v : -1;
}

// A whole line holding one unsigned number (blanks around it allowed; a hex
// number may carry "0x"). Anything else, or a number above `limit`, fails.
bool ParseNumber(const char* text, int base, uint64_t limit, uint64_t& value) {
  const char* p = text;
  while (IsSpace(*p)) ++p;
  if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  uint64_t v = 0;
  const char* digits = p;
  for (int d; (d = DigitValue(*p, base)) >= 0; ++p) {
    v = v * uint64_t(base) + uint64_t(d);
    if (v > limit) return false;
  }
  if (p == digits) return false;
  while (IsSpace(*p)) ++p;
  if (*p != 0) return false;
  value = v;
  return true;
}

class FileHandle {
 public:
  explicit FileHandle(const char* path)
      : h_(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0)) {}
  ~FileHandle() {
    if (ok()) CloseHandle(h_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != 0; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

}  // namespace

void BuildGammaTable(double gamma, kmx::GammaTable& table) {
  table.header = kGammaTableBits;
  const double e = 1.0 / gamma;
  for (int i = 0; i < kRampEntries; ++i) {
    const double v = 1023.0 * std::pow(double(i) / 255.0, e);
    double whole;
    const double fraction = std::modf(v, &whole);
    if (fraction >= 0.5) whole += 1.0;
    // The gamma comes from the registry; the limit keeps any value in the ramp's range.
    FillRamps(table, i, uint16_t(std::min<uint32_t>(kmx::SaturatingCast<uint32_t>(whole), kGammaEntryMax)));
  }
}

void BuildDefaultGammaTable(kmx::GammaTable& table) { BuildGammaTable(1.0, table); }

bool GammaTableValid(const kmx::GammaTable& table) {
  if (table.header != kGammaTableBits) return false;
  for (int i = 0; i < kRampEntries; ++i)
    if (table.red[i] > kGammaEntryMax || table.green[i] > kGammaEntryMax || table.blue[i] > kGammaEntryMax)
      return false;
  return true;
}

bool ReadGammaFile(const char* path, kmx::GammaTable& table) {
  if (path == nullptr || path[0] == 0) return false;
  FileHandle file(path);
  if (!file.ok()) return false;
  LineReader reader(file.get());
  char line[kLineCapacity];
  uint64_t magic = 0, bits = 0;
  if (reader.Next(line) != LineReader::Line::Ok || !ParseNumber(line, 16, 0xFFFFFFFFu, magic) ||
      magic != kGammaFileMagic)
    return false;
  if (reader.Next(line) != LineReader::Line::Ok || !ParseNumber(line, 10, 0xFFFFFFFFu, bits) ||
      bits != kGammaTableBits)
    return false;
  kmx::GammaTable result;
  result.header = kGammaTableBits;
  for (uint16_t* ramp : {result.red, result.green, result.blue}) {
    for (int i = 0; i < kRampEntries; ++i) {
      uint64_t v = 0;
      if (reader.Next(line) != LineReader::Line::Ok || !ParseNumber(line, 10, kGammaEntryMax, v)) return false;
      ramp[i] = uint16_t(v);
    }
  }
  std::memcpy(&table, &result, sizeof table);
  return true;
}

}  // namespace vcfg
