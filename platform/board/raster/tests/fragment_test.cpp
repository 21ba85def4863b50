// Per-fragment operations, seen through one-pixel PutPix packets in float
// colours (the OpenGL form) and small triangles.
#include <cstring>

#include "raster_fixture.h"

namespace kmx::raster::test {
namespace {

constexpr uint32_t kPixRgba = engine::PutPix(prim::PointFormatBits(2, true), prim::kModeOwnMode);  // position, r g b a floats

std::vector<uint32_t> Pixel(int x, int y, float r, float g, float b, float a, uint32_t header = kPixRgba) {
  return {header, Pos(x, y), F(r), F(g), F(b), F(a), prim::kPointEnd};
}

struct BlendCase {
  const char* name;
  uint32_t code;
  uint32_t dst;
  float r, g, b, a;
  uint32_t expected;
};

void PrintTo(const BlendCase& c, std::ostream* os) { *os << c.name; }

class Blending : public ::testing::TestWithParam<BlendCase> {};

TEST_P(Blending, CombinesSourceAndDestination) {
  const BlendCase& c = GetParam();
  Screen s(4, 4);
  s.plain[8] = c.code;
  s.A(1, 1) = c.dst;
  ASSERT_EQ(s.Run(Pixel(1, 1, c.r, c.g, c.b, c.a)), 7);
  EXPECT_EQ(s.A(1, 1), c.expected) << std::hex << s.A(1, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Blending,
    ::testing::Values(
        // SRC_ALPHA, ONE_MINUS_SRC_ALPHA: half of red over blue.
        BlendCase{"SourceAlpha", 0x25, Rgb(0, 0, 200, 255), 1, 0, 0, 0.5f, Rgb(128, 0, 100, 191)},
        BlendCase{"SourceAlphaZero", 0x25, Rgb(10, 20, 30, 40), 1, 1, 1, 0.0f, Rgb(10, 20, 30, 40)},
        BlendCase{"OneOne", 0x09, Rgb(200, 10, 0, 0), 0.5f, 0.5f, 0, 0, Rgb(255, 138, 0, 0)},
        // ZERO, SRC_COLOR: modulates the destination by the source.
        BlendCase{"ZeroSourceColor", 0x02, Rgb(200, 100, 50, 255), 0.5f, 1, 0, 1, Rgb(100, 100, 0, 255)},
        // DST_ALPHA, ZERO with destination alpha 0: nothing of the source.
        BlendCase{"DestinationAlpha", 0x30, Rgb(9, 9, 9, 0), 1, 1, 1, 1, Rgb(0, 0, 0, 0)},
        // SRC_ALPHA_SATURATE, ONE: min(As, 1 - Ad) for colour, 1 for alpha.
        BlendCase{"Saturate", 0x41, Rgb(0, 0, 0, 191), 1, 1, 1, 1, Rgb(64, 64, 64, 255)},
        // Logic operations: 0x60 + the operation.
        BlendCase{"Copy", 0x63, Rgb(1, 2, 3, 4), 1, 0, 0, 1, Rgb(255, 0, 0, 255)},
        BlendCase{"Xor", 0x66, Rgb(0xFF, 0xF0, 0, 0xFF), 1, 0, 0, 1, Rgb(0, 0xF0, 0, 0)},
        BlendCase{"Invert", 0x6A, Rgb(0x0F, 0, 0xFF, 0), 1, 0, 0, 1, Rgb(0xF0, 0xFF, 0, 0xFF)}),
    [](const auto& info) { return std::string(info.param.name); });

struct AlphaCase {
  uint32_t func;
  float alpha;
  bool pass;
};

class AlphaTest : public ::testing::TestWithParam<AlphaCase> {};

TEST_P(AlphaTest, ComparesWithTheReference) {
  const AlphaCase& c = GetParam();
  Screen s(4, 4);
  s.plain[6] = (c.func << 8) | 128;  // reference 0.5
  ASSERT_GT(s.Run(Pixel(2, 2, 1, 1, 1, c.alpha)), 0);
  EXPECT_EQ(s.A(2, 2) != 0, c.pass) << "func " << c.func << " alpha " << c.alpha;
}

INSTANTIATE_TEST_SUITE_P(Functions, AlphaTest,
                         ::testing::Values(AlphaCase{0, 1.0f, false}, AlphaCase{1, 0.25f, true}, AlphaCase{1, 0.5f, false},
                                           AlphaCase{2, 0.5f, true}, AlphaCase{2, 0.75f, false},
                                           AlphaCase{3, 0.5f, true}, AlphaCase{4, 0.75f, true},
                                           AlphaCase{4, 0.5f, false}, AlphaCase{5, 0.5f, false},
                                           AlphaCase{6, 0.25f, false}, AlphaCase{7, 0.0f, true}));

// The alpha test runs before the depth test: a rejected fragment leaves depth alone.
TEST(FragmentOrder, AlphaRejectionKeepsDepth) {
  Screen s(4, 4);
  s.plain[6] = (4 << 8) | 200;  // GREATER 200/255
  s.plain[2] = 1234;
  s.plain[7] = 7;
  s.depth.assign(s.depth.size(), 99);
  ASSERT_GT(s.Run(Pixel(0, 0, 1, 1, 1, 0.5f, kPixRgba | prim::kModeDepthTest)), 0);
  EXPECT_EQ(s.Z(0, 0), 99u);
  ASSERT_GT(s.Run(Pixel(0, 0, 1, 1, 1, 1.0f, kPixRgba | prim::kModeDepthTest)), 0);
  EXPECT_EQ(s.Z(0, 0), 1234u);
}

TEST(FragmentWrites, PlaneMaskBuffersPaletteAndMaskingPlanes) {
  Screen s(4, 1);
  // Plane mask keeps the destination's green and alpha.
  s.prot[4] = 0x00FF00FF;
  s.A(0, 0) = Rgb(1, 2, 3, 4);
  ASSERT_GT(s.Run(Pixel(0, 0, 1, 1, 1, 1)), 0);
  EXPECT_EQ(s.A(0, 0), Rgb(255, 2, 255, 4));
  s.prot[4] = 0xFFFFFFFF;

  // Buffer B only; then the shown buffer by each pixel's select bit, with
  // the palette index written alongside.
  s.prot[8] = 0x22;
  ASSERT_GT(s.Run(Pixel(1, 0, 0, 1, 0, 1)), 0);
  EXPECT_EQ(s.B(1, 0), Rgb(0, 255, 0));
  EXPECT_EQ(s.A(1, 0), 0u);
  s.prot[8] = 0x42;
  s.prot[3] = 0x1000;
  s.prot[7] = 5;
  s.select[2] = 1;
  ASSERT_GT(s.Run(Pixel(2, 0, 0, 0, 1, 1)), 0);
  ASSERT_GT(s.Run(Pixel(3, 0, 0, 0, 1, 1)), 0);
  EXPECT_EQ(s.B(2, 0), Rgb(0, 0, 255));
  EXPECT_EQ(s.A(2, 0), 0u);
  EXPECT_EQ(s.A(3, 0), Rgb(0, 0, 255));
  EXPECT_EQ(s.palette[2], 5);
  EXPECT_EQ(s.palette[3], 5);

}

// Pixel ownership of the OpenGL forms: window and stipple planes 1-5 mask
// out where their bit is set; raster-mode bit 24 draws one eye of an
// interleaved stereo pair, bit 12 the left eye on even rows, else the right
// eye on odd rows. Plane 0 belongs to fills and copies and is not tested.
struct OwnershipCase {
  const char* name;
  uint32_t rasterBits;
  uint8_t planes[4];  // masking-plane bits of rows 0-3, every column alike
  bool drawn[4];      // screen rows that take the colour
  int originY = 0;    // window origin: the eye follows screen rows
};

void PrintTo(const OwnershipCase& c, std::ostream* os) { *os << c.name; }

class Ownership : public ::testing::TestWithParam<OwnershipCase> {};

TEST_P(Ownership, RowsDrawnByPlanesAndEye) {
  const OwnershipCase& c = GetParam();
  Screen s(4, 4);
  s.prot[1] |= c.rasterBits;
  s.prot[0] = static_cast<uint32_t>(c.originY) << 16;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) s.mask[y * 4 + x] = c.planes[y];
  // A strip over the whole screen, and a line and a point on every row.
  ASSERT_GT(s.Run(Packet(kTriRgb, {{Sx(-1), Sx(-1), 1, 0, 0}, {Sx(5), Sx(-1), 1, 0, 0}, {Sx(-1), Sx(5), 1, 0, 0},
                                   {Sx(5), Sx(5), 1, 0, 0}})),
            0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(s.A(x, y), c.drawn[y] ? Rgb(255, 0, 0) : 0u) << "triangle " << x << "," << y;
  s.a.assign(16, 0);
  for (int y = -c.originY; y < 4 - c.originY; ++y) {
    ASSERT_GT(s.Run(Packet(kVecRgb, {{Sx(0), Sx(y), 0, 1, 0}, {Sx(3), Sx(y), 0, 1, 0}})), 0);
    ASSERT_GT(s.Run(Pixel(3, y, 0, 1, 0, 1)), 0);
  }
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(s.A(x, y), c.drawn[y] ? Rgb(0, 255, 0) : 0u) << "line " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Ownership,
    ::testing::Values(OwnershipCase{"NothingTested", 0, {1, 2, 4, 0x3F}, {true, true, true, true}},
                      OwnershipCase{"WindowPlane2", 1u << 26, {0, 4, 1 | 2, 4 | 1}, {true, false, true, false}},
                      OwnershipCase{"StipplePlane1", 1u << 25, {2, 0, 4, 2}, {false, true, true, false}},
                      OwnershipCase{"LeftEyeEvenRows", (1u << 24) | 0x1000, {0, 0, 0, 0}, {true, false, true, false}},
                      OwnershipCase{"RightEyeOddRows", 1u << 24, {1, 1, 0, 0}, {false, true, false, true}},
                      OwnershipCase{"LeftEyeThroughPlane3", (1u << 24) | (1u << 27) | 0x1000,
                                    {8, 0, 0, 8},
                                    {false, false, true, false}},
                      OwnershipCase{"LeftBitAloneIsBothEyes", 0x1000, {0, 0, 0, 0}, {true, true, true, true}},
                      OwnershipCase{"LeftEyeOnScreenRowsBelowAnOddOrigin", (1u << 24) | 0x1000,
                                    {0, 0, 0, 0},
                                    {true, false, true, false},
                                    1}));

TEST(Points, EveryColourFormatAndTheOrigin) {
  Screen s(8, 8);
  s.prot[0] = (2u << 16) | 3u;  // origin (3, 2)
  s.plain[0] = Rgb(7, 8, 9, 10);
  auto dbl = [](double v, std::vector<uint32_t>& w) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    w.push_back(static_cast<uint32_t>(bits));
    w.push_back(static_cast<uint32_t>(bits >> 32));
  };
  std::vector<uint32_t> fmt3{engine::PutPix(prim::PointFormatBits(3, true), prim::kModeOwnMode), Pos(0, 0)};
  for (double v : {1.0, 0.5, 0.0, 1.0}) dbl(v, fmt3);
  fmt3.push_back(prim::kPointEnd);
  ASSERT_EQ(s.Run(fmt3), static_cast<ptrdiff_t>(fmt3.size()));
  EXPECT_EQ(s.A(3, 2), Rgb(255, 128, 0, 255));
  // Packed colour with alpha (what the software anti-aliased lines send).
  ASSERT_EQ(s.Run({engine::PutPix(prim::PointFormatBits(1, true), prim::kModeOwnMode), Pos(1, 1), Rgb(1, 2, 3, 4), prim::kPointEnd}), 4);
  EXPECT_EQ(s.A(4, 3), Rgb(1, 2, 3, 4));
  // Three floats: alpha 1.
  ASSERT_GT(s.Run({engine::PutPix(prim::PointFormatBits(2, false), prim::kModeOwnMode), Pos(-3, -2), F(0), F(1), F(0), prim::kPointEnd}), 0);
  EXPECT_EQ(s.A(0, 0), Rgb(0, 255, 0, 255));
  // Off the screen: dropped.
  ASSERT_GT(s.Run(Pixel(100, 100, 1, 1, 1, 1)), 0);
  // Integer polylines and plain points are the board's own forms.
  const uint32_t plain[] = {engine::kPutPix, Pos(0, 0), prim::kPointEnd};
  EXPECT_EQ(Execute(s.Ctx(), plain, 3), kNotMine);
}

}  // namespace
}  // namespace kmx::raster::test
