// Float-to-integer conversions of values a client controls.
//
// A plain C++ conversion of a floating-point value that is NaN or does not
// fit the integer type is undefined behaviour. Every such conversion of a
// client's value (or of arithmetic on one) goes through these instead:
//
//   SaturatingCast<T>(v)  truncates toward zero like a cast when the result
//                         fits; beyond the type's range it gives the nearest
//                         limit; NaN gives 0.
//   TruncationFits<T>(v)  whether a plain cast of v to T is defined, for the
//                         paths that refuse a value instead of clamping it.
//
// Both are constexpr and branch only on comparisons, so they cost a few
// instructions on the fast paths.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>

namespace kmx {

namespace checked_convert_detail {

// 2^digits of T: the first value above T's range, exact in every float type.
template <std::integral T, std::floating_point F>
constexpr F UpperExclusive() {
  return F(std::numeric_limits<T>::max() / 2 + 1) * F(2);
}

// Whether v truncates to T's minimum or above: v > min - 1, or v >= min
// where min - 1 rounds back to min in F (float and int32).
template <std::integral T, std::floating_point F>
constexpr bool NotBelow(F v) {
  constexpr F kMin = F(std::numeric_limits<T>::min());
  constexpr F kBelow = kMin - F(1);
  return kBelow != kMin ? v > kBelow : v >= kMin;
}

}  // namespace checked_convert_detail

// Value NaN converts to.
inline constexpr int kNaNConvertsTo = 0;

template <std::integral T, std::floating_point F>
constexpr bool TruncationFits(F v) {
  using namespace checked_convert_detail;
  return NotBelow<T>(v) && v < UpperExclusive<T, F>();  // false for NaN
}

template <std::integral T, std::floating_point F>
constexpr T SaturatingCast(F v) {
  using namespace checked_convert_detail;
  if (v != v) return T(kNaNConvertsTo);
  if (v >= UpperExclusive<T, F>()) return std::numeric_limits<T>::max();
  if (!NotBelow<T>(v)) return std::numeric_limits<T>::min();
  return static_cast<T>(v);
}

// The three widths the drivers convert to.
template <std::floating_point F>
constexpr int32_t SaturateToInt32(F v) { return SaturatingCast<int32_t>(v); }
template <std::floating_point F>
constexpr uint32_t SaturateToUint32(F v) { return SaturatingCast<uint32_t>(v); }
template <std::floating_point F>
constexpr uint8_t SaturateToUint8(F v) { return SaturatingCast<uint8_t>(v); }

}  // namespace kmx
