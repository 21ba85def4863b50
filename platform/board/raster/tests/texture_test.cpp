// Textured strips against a reference sampler written here.
#include <cmath>

#include "raster_fixture.h"

namespace kmx::raster::test {
namespace {

constexpr uint32_t kModulate = 0x500000, kDecal = 0x400000;
constexpr uint32_t kNearest = 0x2000, kLinear = 0, kNearestMipNearest = 0x7000;

uint32_t Pattern(uint32_t i, uint32_t j) { return Rgb(i * 16, j * 16, ((i ^ j) * 8) & 0xFF, 255 - i); }

// A 16x16 texture at texel column 4, row 2 of a 32x32 memory.
void LoadPattern(Screen& s) {
  s.Texture(32, 32);
  for (uint32_t j = 0; j < 16; ++j)
    for (uint32_t i = 0; i < 16; ++i) s.texels[(j + 2) * 32 + i + 4] = Pattern(i, j);
  s.plain[11] = 4 | (2u << 16);
}

// A quad over screen pixels [0, n) x [0, n) as a strip; `wRight` is the w of
// the right-hand vertices, texture values pre-scaled by 1 / w as the client
// sends them.
std::vector<uint32_t> Quad(double n, double wRight = 1.0) {
  std::vector<uint32_t> words{kTriTexRgb};
  for (auto [x, y] : {std::pair{0.0, 0.0}, {0.0, n}, {n, 0.0}, {n, n}}) {
    const double w = x > 0 ? wRight : 1.0;
    const double s = x / n, t = y / n;
    for (float f : {Sx(x), Sx(y), 0.0f, float(s / w), float(t / w), float(1 / w), 1.0f, 1.0f, 1.0f})
      words.push_back(F(f));
  }
  words.push_back(prim::kVertexEnd);
  return words;
}

int Ch(uint32_t c, int k) { return static_cast<int>((c >> (8 * k)) & 0xFF); }

TEST(Texture, NearestAndLinearQuadMatchReference) {
  for (bool linear : {false, true}) {
    Screen s(8, 8);
    LoadPattern(s);
    s.plain[12] = kModulate | (linear ? kLinear : kNearest) | 0x44;
    ASSERT_GT(s.Run(Quad(8)), 0);
    for (int j = 0; j < 8; ++j)
      for (int i = 0; i < 8; ++i) {
        const double u = i / 8.0 * 16, v = j / 8.0 * 16;
        double ref[4];
        if (!linear) {
          const uint32_t t = Pattern(static_cast<uint32_t>(u), static_cast<uint32_t>(v));
          for (int k = 0; k < 4; ++k) ref[k] = Ch(t, k);
        } else {
          const int i0 = static_cast<int>(std::floor(u - 0.5)), j0 = static_cast<int>(std::floor(v - 0.5));
          const double a = u - 0.5 - i0, b = v - 0.5 - j0;
          auto T = [](int x, int y) { return Pattern(static_cast<uint32_t>((x + 16) % 16), static_cast<uint32_t>((y + 16) % 16)); };
          for (int k = 0; k < 4; ++k)
            ref[k] = (1 - a) * (1 - b) * Ch(T(i0, j0), k) + a * (1 - b) * Ch(T(i0 + 1, j0), k) +
                     (1 - a) * b * Ch(T(i0, j0 + 1), k) + a * b * Ch(T(i0 + 1, j0 + 1), k);
        }
        for (int k = 0; k < 4; ++k)
          EXPECT_NEAR(Ch(s.A(i, j), k), ref[k], 1.0) << (linear ? "linear " : "nearest ") << i << "," << j << " channel " << k;
      }
  }
}

TEST(Texture, CoordinatesArePerspectiveCorrect) {
  Screen s(8, 8);
  LoadPattern(s);
  s.plain[12] = kModulate | kNearest | 0x44;
  ASSERT_GT(s.Run(Quad(8, 2.0)), 0);
  for (int i = 0; i < 8; ++i) {
    // s at screen x: (x/8 * 1/2) / ((1 - x/8) + x/8 * 1/2), from S and Q lerped on the screen.
    const double f = i / 8.0;
    const double sCoord = (f * 0.5 * 1.0) / ((1 - f) + f * 0.5);
    EXPECT_EQ(Ch(s.A(i, 0), 0), static_cast<int>(sCoord * 16) * 16) << "column " << i;
  }
}

TEST(Texture, DecalUsesTexelAlpha) {
  Screen s(8, 8);
  s.Texture(1, 1);
  s.texels[0] = Rgb(255, 0, 0, 0);  // transparent red
  s.plain[11] = 0;
  s.plain[12] = kDecal | kNearest;
  std::vector<uint32_t> words = Quad(8);
  ASSERT_GT(s.Run(words), 0);
  EXPECT_EQ(s.A(3, 3), Rgb(255, 255, 255, 255));
  s.texels[0] = Rgb(255, 0, 0, 255);
  ASSERT_GT(s.Run(words), 0);
  EXPECT_EQ(s.A(3, 3), Rgb(255, 0, 0, 255));
}

TEST(Texture, MipLevelAddresses) {
  const struct {
    MipLayout layout;
    uint32_t base;
    int level;
    uint32_t expected;
  } rows[] = {
      {MipLayout::Wide, 0x00000000, 1, 0x0C000400},   // first square: level 1 in the second's quarter
      {MipLayout::Wide, 0x08000000, 1, 0x04000400},   // second square: level 1 in the first's
      {MipLayout::Wide, 0x00000000, 2, 0x06000600},
      {MipLayout::Narrow, 0x00000400, 1, 0x04000600},
      {MipLayout::Narrow, 0x00000400, 2, 0x02000700},
      {MipLayout::None, 0x00001234, 3, 0x00001234},
  };
  for (const auto& r : rows) EXPECT_EQ(MipLevelAddress(r.layout, r.base, r.level), r.expected) << std::hex << r.base;
}

TEST(Texture, MipmapChoosesTheLevelByScale) {
  const struct {
    double size;  // screen pixels the 4x4 texture is drawn over
    uint32_t expected;
  } rows[] = {{8, Rgb(255, 0, 0)}, {4, Rgb(255, 0, 0)}, {2, Rgb(0, 255, 0)}, {1, Rgb(0, 0, 255)}};
  for (const auto& r : rows) {
    Screen s(8, 8);
    s.Texture(2048, 2048, MipLayout::Narrow);
    const uint32_t base = 0x400;
    // Column bit 10 of a narrow-layout address is the force bit.
    auto fill = [&](uint32_t address, uint32_t n, uint32_t color) {
      for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i) s.texels[((address >> 16) + j) * 2048 + (address & 0x3FF) + i] = color;
    };
    fill(base, 4, Rgb(255, 0, 0));
    fill(MipLevelAddress(MipLayout::Narrow, base, 1), 2, Rgb(0, 255, 0));
    fill(MipLevelAddress(MipLayout::Narrow, base, 2), 1, Rgb(0, 0, 255));
    s.plain[11] = base;
    s.plain[12] = kModulate | kNearestMipNearest | 0x22;
    ASSERT_GT(s.Run(Quad(r.size)), 0);
    EXPECT_EQ(s.A(0, 0), r.expected) << "drawn over " << r.size;
  }
}

TEST(Texture, AddressesOutsideTextureMemoryReadNothing) {
  Screen s(4, 4);
  s.Texture(8, 8);
  s.plain[11] = 0xFFF0FFF0;  // far past the memory
  s.plain[12] = kModulate | kLinear | 0xFF;
  ASSERT_GT(s.Run(Quad(4)), 0);
  EXPECT_EQ(s.A(1, 1), 0u);
}

}  // namespace
}  // namespace kmx::raster::test
