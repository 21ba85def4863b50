// The engine colour word of a raster colour, which keeps out-of-range
// components unclamped.
#include <gtest/gtest.h>

#include <cstdint>

#include "pixel/raster_pos.h"

namespace kmx::icd {
namespace {

TEST(PackRasterColor, PacksEachComponentIntoItsByteWithoutClamping) {
  struct Case {
    float rgba[4];
    uint32_t word;
  };
  const Case cases[] = {
      {{1.0f, 0.5f, 0.0f, 1.0f}, 0xFF0080FFu},
      {{0.0f, 0.0f, 0.0f, 0.0f}, 0x00000000u},
      {{1.5f, 0.0f, 0.0f, 1.0f}, 0xFF00007Fu},  // 383 keeps its low byte
      {{0.0f, 0.0f, 0.001f, 0.0f}, 0x00000000u},
      {{0.0f, 0.0f, 0.003f, 0.0f}, 0x00010000u},
  };
  for (const Case& c : cases) EXPECT_EQ(PackRasterColor(c.rgba), c.word) << c.rgba[0] << " " << c.rgba[2];
}

}  // namespace
}  // namespace kmx::icd
