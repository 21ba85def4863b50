/*
 * Checks the conversion of floating-point values to integers at the edges of each target range.
 * The rows show the rule: the fraction is dropped toward zero, values beyond the range clamp to
 * the nearer limit, and NaN becomes 0. Each table row sends one input through both SaturatingCast
 * and TruncationFits, so the result and the in-range verdict are held together. The width-named
 * wrappers are then checked with long double and in constant expressions.
 */
#include "kmx/checked_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using kmx::SaturatingCast;
using kmx::TruncationFits;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

template <typename T, typename F>
struct Case {
  F in;
  T out;
  bool fits;
};

TEST(CheckedConvert, Int32FromFloat) {
  const Case<int32_t, float> cases[] = {
      {0.0f, 0, true},
      {-0.0f, 0, true},
      {1.9f, 1, true},
      {-1.9f, -1, true},
      {2147483520.0f, 2147483520, true},      // largest float below 2^31
      {2147483648.0f, INT32_MAX, false},      // 2^31
      {-2147483648.0f, INT32_MIN, true},      // -2^31 is in range
      {-2147483904.0f, INT32_MIN, false},     // next float below
      {1e30f, INT32_MAX, false},
      {-4e9f, INT32_MIN, false},
      {kInf, INT32_MAX, false},
      {-kInf, INT32_MIN, false},
      {kNaN, 0, false},
      {-kNaN, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SaturatingCast<int32_t>(c.in), c.out) << c.in;
    EXPECT_EQ(TruncationFits<int32_t>(c.in), c.fits) << c.in;
  }
}

// A double can hold fractions beside the int32 limits, so this shows that the range test applies
// to the truncated value: 2147483647.9 fits, 2147483648.0 does not.
TEST(CheckedConvert, Int32FromDoubleEdges) {
  const Case<int32_t, double> cases[] = {
      {2147483647.9, INT32_MAX, true},
      {2147483648.0, INT32_MAX, false},
      {-2147483648.9, INT32_MIN, true},  // truncates to -2^31
      {-2147483649.0, INT32_MIN, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SaturatingCast<int32_t>(c.in), c.out) << c.in;
    EXPECT_EQ(TruncationFits<int32_t>(c.in), c.fits) << c.in;
  }
}

TEST(CheckedConvert, UnsignedWidths) {
  // Anything above -1 truncates to 0 and so fits an unsigned type, while -1.0 itself clamps to 0
  // and does not fit.
  const Case<uint32_t, double> u32[] = {
      {-0.9, 0, true},  {-1.0, 0, false}, {4294967295.9, UINT32_MAX, true},
      {4294967296.0, UINT32_MAX, false}, {double(kInf), UINT32_MAX, false},
      {double(kNaN), 0, false},
  };
  for (const auto& c : u32) {
    EXPECT_EQ(SaturatingCast<uint32_t>(c.in), c.out) << c.in;
    EXPECT_EQ(TruncationFits<uint32_t>(c.in), c.fits) << c.in;
  }
  const Case<uint8_t, float> u8[] = {
      {255.9f, 255, true}, {256.0f, 255, false}, {-0.5f, 0, true},
      {-3.0f, 0, false},   {kNaN, 0, false},     {127.5f, 127, true},
  };
  for (const auto& c : u8) {
    EXPECT_EQ(SaturatingCast<uint8_t>(c.in), c.out) << c.in;
    EXPECT_EQ(TruncationFits<uint8_t>(c.in), c.fits) << c.in;
  }
}

TEST(CheckedConvert, ExtendedPrecision) {
  const long double big = 1e300L;
  EXPECT_EQ(kmx::SaturateToInt32(big), INT32_MAX);
  EXPECT_EQ(kmx::SaturateToUint32(-big), 0u);
  EXPECT_EQ(kmx::SaturateToUint8(200.7L), 200);
}

// These keep the wrappers usable in constant expressions; a change that makes them run-time only
// stops the build here.
static_assert(kmx::SaturateToInt32(-7.5f) == -7);
static_assert(kmx::SaturateToUint8(1e9) == 255);

}  // namespace
