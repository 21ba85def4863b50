// The engine's staged anti-aliased segment: reduced-precision arithmetic,
// the line set-up and end adjustment, and the coverage of the footprints.
#include "../src/aa_stroke.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <vector>

#include "raster_fixture.h"

namespace kmx::raster::test {
namespace {

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }
aa::End E(float x, float y) { return {x, y, 0, 0, 0, 0, 0}; }

TEST(SmoothArithmetic, CutSubtractionInverseAndConversions) {
  EXPECT_EQ(Bits(aa::Cut(1.0 + 0x1p-30)), Bits(1.0));            // below the 24-bit fraction
  EXPECT_EQ(Bits(aa::Inv(0.0)), uint64_t{0x47DFFFF160000000});
  EXPECT_EQ(Bits(aa::Inv(-0.0)), uint64_t{0x47DFFFF160000000});
  EXPECT_EQ(aa::Sub(4096.0, 0x1p-20), 4096.0);                    // exponents 24+ apart: a
  EXPECT_EQ(aa::Sub(0x1p-20, 4096.0), -4096.0);                   // ... or −b
  // 3 exponents apart: the smaller loses its low 3 fraction bits first.
  EXPECT_EQ(aa::Sub(8.0, 1.0 + 7 * 0x1p-24), 7.0);
  EXPECT_EQ(aa::Fix(1.5), 0x1800);
  EXPECT_EQ(aa::Fix(0x1p-13), 1);                                 // half rounds up
  EXPECT_EQ(aa::Fix(-0x1p-13), 0);
  EXPECT_EQ(aa::Fix(1e9), 0x7FFFFFFF);
  EXPECT_EQ(aa::Fix(-1e9), static_cast<int32_t>(0x80000001u));
  EXPECT_EQ(aa::FixNc(1e38), 0);                                  // too large: lost
  EXPECT_EQ(aa::DepthFixNc(1e38), 0);
  EXPECT_EQ(aa::DepthFixNc(100.0), int64_t{100} << 24);
  EXPECT_EQ(aa::Mult32(0x1800, -0x800), -0xC00);
}

TEST(SmoothArithmetic, SetupTable) {
  const struct {
    const char* name;
    aa::End a, b;
    bool yMajor, decreasing;
    int32_t slope, count, startOffset;
    int startFrac, endFrac;
  } rows[] = {
      // Starts on a pixel centre: half of the first and last pixel uncovered.
      {"tie is x-major", E(4100, 4100), E(4110, 4110), false, false, 0x1000, 10, 0, 4, 3},
      {"right to left", E(4110.25f, 4100), E(4100, 4100), false, true, 0, 10, 0x400, 1, 4},
      {"y-major, y decreasing", E(4100, 4110), E(4101, 4100), true, true, 410, 10, 0, 3, 4},
      {"zero length", E(4100.5f, 4100), E(4100.5f, 4100), false, false, 0, 0, 0x800, 0, 7},
  };
  for (const auto& r : rows) {
    const aa::Setup su = aa::LineSetup(r.a, r.b);
    EXPECT_EQ(su.yMajor, r.yMajor) << r.name;
    EXPECT_EQ(su.decreasing, r.decreasing) << r.name;
    EXPECT_EQ(su.step, r.decreasing ? -1 : 1) << r.name;
    EXPECT_EQ(su.slope, r.slope) << r.name;
    EXPECT_EQ(su.count, r.count) << r.name;
    EXPECT_EQ(su.startOffset, r.startOffset) << r.name;
    EXPECT_EQ(su.startFrac, r.startFrac) << r.name;
    EXPECT_EQ(su.endFrac, r.endFrac) << r.name;
  }
  // Zero length: every derivative comes out 0.
  const aa::End p{4100.5f, 4100, 5000, 10, 20, 30, 40};
  aa::End q = p;
  q.z = 9000;
  q.r = 250;
  const aa::Colorz d = aa::Derivatives(p, q, aa::LineSetup(p, q));
  EXPECT_EQ(d.depth, 0);
  EXPECT_EQ(d.c[0], 0);
}

// Records what the interpolator produces.
struct Recorder {
  int steps = 0;
  std::map<std::pair<int, int>, uint32_t> pixels;
  std::vector<int> perStep;
  bool Step() {
    ++steps;
    perStep.push_back(0);
    return true;
  }
  void Pixel(int32_t x, int32_t y, uint32_t packed, uint32_t) {
    ++perStep.back();
    pixels[{x - 4096, y - 4096}] = packed;
  }
};

TEST(SmoothArithmetic, ColoursClampAndPointCounts) {
  // Colour 2.0 (0x200000 in 20.12) clamps to 255 like 1.5 does; a colour
  // falling below 0 along the segment clamps to 0.
  Recorder r;
  aa::Stroke({4100, 4100.5f, 0, 512, 384, 0, 256}, {4110, 4100.5f, 0, 512, 384, -2560, 256}, true, r);
  for (const auto& [pos, packed] : r.pixels) {
    EXPECT_EQ(packed & 0xFFFF, 0xFFFFu) << pos.first;
    if (pos.first > 4) {
      EXPECT_EQ((packed >> 16) & 0xFF, 0u) << pos.first;
    }
  }
  for (bool two : {true, false}) {
    Recorder c;
    aa::Stroke({4100, 4100.3f, 0, 256, 256, 256, 256}, {4140, 4117.1f, 0, 256, 256, 256, 256}, two, c);
    EXPECT_EQ(c.steps, 41);
    for (int n : c.perStep) EXPECT_LE(n, two ? 2 : 3);
  }
}

// A horizontal segment's column sums to one pixel wherever the line lies
// across the row, for both footprints; the end columns are lighter.
TEST(SmoothArithmetic, ColumnCoverageSumsToOnePixel) {
  for (bool two : {true, false}) {
    for (float off : {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f}) {
      Recorder r;
      aa::Stroke({4100, 4120 + off, 0, 256, 256, 256, 256}, {4130, 4120 + off, 0, 256, 256, 256, 256}, two, r);
      std::map<int, int> column;
      for (const auto& [pos, packed] : r.pixels) column[pos.first] += packed >> 24;
      for (int x = 5; x < 34; ++x) {
        EXPECT_GE(column[x], 240) << two << " " << off << " " << x;
        EXPECT_LE(column[x], 255) << two << " " << off << " " << x;
      }
      EXPECT_LT(column[34], 255) << two << " " << off;  // the end pixel is partly covered
    }
  }
}

// Through the packet: white over black with SRC_ALPHA, ONE_MINUS_SRC_ALPHA.
TEST(Vector, AntiAliasedFootprintSpreadsCoverage) {
  const struct {
    bool narrow;
    double y;
    std::vector<int> column;
  } rows[] = {
      {true, 3.2, {0, 0, 0, 207, 47, 0, 0, 0}},  {false, 3.2, {0, 0, 0, 207, 47, 0, 0, 0}},
      {true, 3.0, {0, 0, 0, 255, 0, 0, 0, 0}},   {false, 3.0, {0, 0, 0, 255, 0, 0, 0, 0}},
      {true, 3.5, {0, 0, 0, 127, 127, 0, 0, 0}}, {false, 3.5, {0, 0, 0, 127, 127, 0, 0, 0}},
      {true, 2.75, {0, 0, 63, 191, 0, 0, 0, 0}},
  };
  for (const auto& r : rows) {
    Screen s(12, 8);
    s.plain[10] = 0x2525 | (r.narrow ? 0x10000u : 0u);
    s.plain[0] = Rgb(255, 255, 255, 255);
    std::vector<uint32_t> w{kVecXY | prim::kModeAntiAliased, F(Sx(1)), F(Sx(r.y)), F(Sx(10)), F(Sx(r.y)),
                            prim::kVertexEnd};
    ASSERT_GT(s.Run(w), 0);
    std::vector<int> column;
    for (int y = 0; y < 8; ++y) column.push_back(static_cast<int>(s.A(5, y) & 0xFF));
    EXPECT_EQ(column, r.column) << r.narrow << " " << r.y;
  }
}

}  // namespace
}  // namespace kmx::raster::test
