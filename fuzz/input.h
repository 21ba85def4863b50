// Reads a fuzzer's input as a sequence of small values; past the end every
// read gives zero, so a short input is still a complete one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kmxfuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t left() const { return size_ - at_; }
  bool empty() const { return at_ >= size_; }

  uint8_t U8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t U16() { return uint16_t(U8() | U8() << 8); }
  uint32_t U32() {
    uint32_t v = U16();
    return v | uint32_t(U16()) << 16;
  }
  float Float() {
    const uint32_t w = U32();
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
  }
  // Up to n bytes (fewer at the end).
  std::vector<uint8_t> Bytes(size_t n) {
    n = n < left() ? n : left();
    std::vector<uint8_t> v(data_ + at_, data_ + at_ + n);
    at_ += n;
    return v;
  }
  std::vector<uint8_t> Rest() { return Bytes(left()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace kmxfuzz
