// Small engine bitmaps for the renderer tests, read and written with their
// own pixel code (independent of the renderer's).
#pragma once

#include <gtest/gtest.h>
#include <kmx/ddi.h>

#include <vector>

namespace kmx::gdi::test {

// Owns one surface and its lock for the length of a scope. The pixel methods use so_ unchecked, so
// they need a successful creation and coordinates inside the bitmap.
class TestBitmap {
 public:
  TestBitmap(LONG cx, LONG cy, ULONG format, bool topDown = true)
      : h_(EngCreateBitmap({cx, cy}, 0, format, topDown ? BMF_TOPDOWN : 0, nullptr)),
        so_(h_ ? EngLockSurface(h_) : nullptr) {}
  ~TestBitmap() {
    // Unlocked first, since the lock refers to the surface that is deleted next.
    if (so_) EngUnlockSurface(so_);
    if (h_) EngDeleteSurface(h_);
  }
  // A copy would unlock and delete the same surface a second time.
  TestBitmap(const TestBitmap&) = delete;
  TestBitmap& operator=(const TestBitmap&) = delete;

  SURFOBJ* get() const { return so_; }
  operator SURFOBJ*() const { return so_; }

  ULONG Bpp() const {
    // Indexed by the format code, so it covers BMF_1BPP to BMF_32BPP and no compressed format.
    static const ULONG bpp[] = {0, 1, 4, 8, 16, 24, 32};
    return bpp[so_->iBitmapFormat];
  }
  // The offset is signed because bottom-up bitmaps have a negative lDelta.
  BYTE* Row(LONG y) const { return static_cast<BYTE*>(so_->pvScan0) + ptrdiff_t(y) * so_->lDelta; }
  ULONG At(LONG x, LONG y) const {
    const BYTE* r = Row(y);
    uint64_t bit = uint64_t(x) * Bpp();
    // The leftmost pixel sits in the high bits: at 4 bpp, x = 1 gives bit 4 and shift 0, the low
    // half of the byte.
    if (Bpp() < 8) return (r[bit / 8] >> (8 - Bpp() - bit % 8)) & ((1u << Bpp()) - 1);
    ULONG v = 0;
    // Whole-byte pixels are assembled low byte first, which needs no alignment and so works for 24
    // bpp too.
    for (ULONG k = 0; k < Bpp() / 8; ++k) v |= ULONG(r[bit / 8 + k]) << (8 * k);
    return v;
  }
  void Set(LONG x, LONG y, ULONG v) const {
    BYTE* r = Row(y);
    uint64_t bit = uint64_t(x) * Bpp();
    if (Bpp() < 8) {
      int shift = int(8 - Bpp() - bit % 8);
      BYTE m = BYTE(((1u << Bpp()) - 1) << shift);
      // Neighbours in the byte are kept and surplus bits of v are dropped. At 1 bpp, x = 2 gives
      // shift 5 and mask 0x20.
      r[bit / 8] = BYTE((r[bit / 8] & ~m) | ((v << shift) & m));
      return;
    }
    for (ULONG k = 0; k < Bpp() / 8; ++k) r[bit / 8 + k] = BYTE(v >> (8 * k));
  }
  void Fill(ULONG v) const {
    for (LONG y = 0; y < so_->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < so_->sizlBitmap.cx; ++x) Set(x, y, v);
  }
  // Pixel (x, y) := f(x, y).
  template <typename F>
  void Paint(F f) const {
    for (LONG y = 0; y < so_->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < so_->sizlBitmap.cx; ++x) Set(x, y, f(x, y));
  }
  // Rows as strings of digits/letters, one character per pixel (values < 36).
  std::vector<std::string> Rows() const {
    std::vector<std::string> out;
    for (LONG y = 0; y < so_->sizlBitmap.cy; ++y) {
      std::string row;
      for (LONG x = 0; x < so_->sizlBitmap.cx; ++x) {
        ULONG v = At(x, y);
        // 10 becomes 'a' and 35 becomes 'z'; larger values show as '?'.
        row += v < 10 ? char('0' + v) : v < 36 ? char('a' + v - 10) : '?';
      }
      out.push_back(row);
    }
    return out;
  }

 private:
  // Declared before so_ because members are initialised in this order and the lock needs the
  // handle.
  HSURF h_;
  SURFOBJ* so_;
};

}  // namespace kmx::gdi::test
