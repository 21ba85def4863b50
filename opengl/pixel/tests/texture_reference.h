// A double-precision reference of texture sampling for the textured machine
// tests, and the comparison of the window with it at sample pixels.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "../../tests/gl_window_test.h"

namespace kmx::textest {

struct Rgba {
  double c[4];
};

// Texel (x, y) of the n x n image `t`: repeating, or with `clamp` the border
// colour (0, 0, 0, 0) outside it.
inline Rgba Texel(const std::vector<uint32_t>& t, int n, int x, int y, bool clamp = false) {
  if (clamp) {
    if (x < 0 || x >= n || y < 0 || y >= n) return {};
  } else {
    x = ((x % n) + n) % n;
    y = ((y % n) + n) % n;
  }
  const uint32_t w = t[size_t(y) * size_t(n) + size_t(x)];
  return {{double(w & 0xFF), double((w >> 8) & 0xFF), double((w >> 16) & 0xFF), double(w >> 24)}};
}

// The texel colour at texture coordinates (s, t), nearest or linear.
inline Rgba Sample(const std::vector<uint32_t>& tex, int n, double s, double t, bool linear, bool clamp = false) {
  if (clamp) {
    s = std::clamp(s, 0.0, 1.0);
    t = std::clamp(t, 0.0, 1.0);
  }
  const double u = s * n, v = t * n;
  if (!linear) return Texel(tex, n, std::min(int(std::floor(u)), n - 1), std::min(int(std::floor(v)), n - 1), clamp);
  const double fu = u - 0.5, fv = v - 0.5;
  const int i = int(std::floor(fu)), j = int(std::floor(fv));
  const double a = fu - i, b = fv - j;
  const Rgba c00 = Texel(tex, n, i, j, clamp), c10 = Texel(tex, n, i + 1, j, clamp);
  const Rgba c01 = Texel(tex, n, i, j + 1, clamp), c11 = Texel(tex, n, i + 1, j + 1, clamp);
  Rgba out{};
  for (int k = 0; k < 4; ++k)
    out.c[k] = (1 - a) * (1 - b) * c00.c[k] + a * (1 - b) * c10.c[k] + (1 - a) * b * c01.c[k] + a * b * c11.c[k];
  return out;
}

// Compares the size x size window, at every `step`-th pixel, with `expect`
// given the pixel centre's window coordinates; red, green and blue.
template <typename F>
void ExpectWindow(int size, F expect, int step, double tolerance) {
  const std::vector<uint8_t> px = kmx::gltest::ReadGlPixels(0, 0, size, size);
  int bad = 0;
  for (int y = step / 2; y < size; y += step)
    for (int x = step / 2; x < size; x += step) {
      const Rgba want = expect(x + 0.5, y + 0.5);
      for (int k = 0; k < 3; ++k) {
        const double got = px[(size_t(y) * size_t(size) + size_t(x)) * 4 + size_t(k)];
        if (std::fabs(got - want.c[k]) > tolerance && bad++ < 8)
          ADD_FAILURE() << "pixel " << x << "," << y << " component " << k << ": " << got << " want " << want.c[k];
      }
    }
}

}  // namespace kmx::textest
