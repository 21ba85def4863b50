// The cosmetic line rule: which pixels a one-pixel-wide segment between two
// whole pixels covers. The board's integer Vec, the display driver's
// pixel-by-pixel clipped lines and the graphics engine's reference renderer
// all draw with it, so accelerated and software lines agree pixel for pixel.
//
// A segment covers both of its end points: major + 1 pixels, where major is
// the larger of |dx| and |dy| (y is the major axis only when |dy| > |dx|).
// The walk is Bresenham's with error 2 minor - major: after each pixel a
// negative error takes an axial step (error += 2 minor), any other a
// diagonal one (error += 2 minor - 2 major). In closed form pixel i lies
// floor((2 i minor + major) / (2 major)) minor steps from the start, so a
// half-way tie goes toward the end point and the pixels of a->b and b->a
// may differ where the line passes exactly between two pixels.
//
// Header-only, standard library only.
#pragma once

#include <cstdint>

namespace kmx {

class CosmeticSegment {
 public:
  constexpr CosmeticSegment(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
      : x0_(x0), y0_(y0), sx_(x1 >= x0 ? 1 : -1), sy_(y1 >= y0 ? 1 : -1) {
    const int64_t adx = x1 >= x0 ? x1 - x0 : x0 - x1;
    const int64_t ady = y1 >= y0 ? y1 - y0 : y0 - y1;
    yMajor_ = ady > adx;
    major_ = yMajor_ ? ady : adx;
    minor_ = yMajor_ ? adx : ady;
  }

  constexpr int64_t Pixels() const { return major_ + 1; }
  constexpr int64_t Major() const { return major_; }
  constexpr bool YMajor() const { return yMajor_; }

  // Pixel i, 0 <= i <= Major().
  constexpr int64_t X(int64_t i) const { return x0_ + sx_ * (yMajor_ ? MinorSteps(i) : i); }
  constexpr int64_t Y(int64_t i) const { return y0_ + sy_ * (yMajor_ ? i : MinorSteps(i)); }

  // The range of i whose major coordinate lies in [lo, hi], clamped to the
  // segment; first > last when none does. Lets a caller walk only the part
  // of a long segment that can be seen.
  constexpr void MajorRange(int64_t lo, int64_t hi, int64_t& first, int64_t& last) const {
    const int64_t start = yMajor_ ? y0_ : x0_;
    const int64_t step = yMajor_ ? sy_ : sx_;
    first = 0;
    last = major_;
    if (step > 0) {
      if (lo - start > first) first = lo - start;
      if (hi - start < last) last = hi - start;
    } else {
      if (start - hi > first) first = start - hi;
      if (start - lo < last) last = start - lo;
    }
  }

 private:
  constexpr int64_t MinorSteps(int64_t i) const {
    return major_ == 0 ? 0 : (2 * i * minor_ + major_) / (2 * major_);
  }

  int64_t x0_, y0_;
  int64_t sx_, sy_;
  bool yMajor_ = false;
  int64_t major_ = 0, minor_ = 0;
};

}  // namespace kmx
