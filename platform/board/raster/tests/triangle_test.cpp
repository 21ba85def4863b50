// Triangles against a reference written here: edge functions evaluated at
// each pixel centre with the top-left tie rule, attributes by barycentric
// weights. The board steps edges and spans; the two must agree.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "raster_fixture.h"

namespace kmx::raster::test {
namespace {

struct P {
  double x, y;          // window pixels
  double r, g, b;
};

// Coverage of pixel centre (i, j) by triangle abc, and the weights.
bool RefCovers(const P& a, const P& b, const P& c, double i, double j, double w[3]) {
  const P* v[3] = {&a, &b, &c};
  const double area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  if (area == 0) return false;
  const double sign = area > 0 ? 1 : -1;
  for (int k = 0; k < 3; ++k) {
    const P& p = *v[(k + 1) % 3];
    const P& q = *v[(k + 2) % 3];
    // Edge p->q, positive inside.
    const double A = -(q.y - p.y) * sign, B = (q.x - p.x) * sign;
    const double e = A * (i - p.x) + B * (j - p.y);
    if (e < 0) return false;
    if (e == 0 && !(A > 0 || (A == 0 && B > 0))) return false;  // only left and top edges own their centres
    w[k] = e / (area * sign);
  }
  return true;
}

int Channel(uint32_t c, int k) { return static_cast<int>((c >> (8 * k)) & 0xFF); }

std::vector<uint32_t> TriPacket(std::initializer_list<P> ps, uint32_t header = kTriRgb) {
  std::vector<uint32_t> w{header};
  for (const P& p : ps) {
    for (float f : {Sx(p.x), Sx(p.y), float(p.r), float(p.g), float(p.b)}) w.push_back(F(f));
  }
  w.push_back(prim::kVertexEnd);
  return w;
}

struct TriCase {
  const char* name;
  P a, b, c;
};

void PrintTo(const TriCase& c, std::ostream* os) { *os << c.name; }

class GouraudTriangle : public ::testing::TestWithParam<TriCase> {};

TEST_P(GouraudTriangle, MatchesReferencePixelForPixel) {
  const TriCase& t = GetParam();
  Screen s(40, 40);
  const auto words = TriPacket({t.a, t.b, t.c});
  ASSERT_EQ(s.Run(words), static_cast<ptrdiff_t>(words.size()));
  int covered = 0;
  for (int j = 0; j < s.h; ++j)
    for (int i = 0; i < s.w; ++i) {
      double w[3];
      const bool in = RefCovers(t.a, t.b, t.c, i, j, w);
      const uint32_t got = s.A(i, j);
      ASSERT_EQ(in, got != 0) << "pixel " << i << "," << j;
      if (!in) continue;
      ++covered;
      const double ref[3] = {w[0] * t.a.r + w[1] * t.b.r + w[2] * t.c.r, w[0] * t.a.g + w[1] * t.b.g + w[2] * t.c.g,
                             w[0] * t.a.b + w[1] * t.b.b + w[2] * t.c.b};
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(Channel(got, k), ref[k] * 255.0, 1.0) << "pixel " << i << "," << j << " channel " << k;
      EXPECT_EQ(got >> 24, 255u);
    }
  EXPECT_GT(covered, 0);
}

// Colours stay above 1/255 so that a covered pixel is never 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, GouraudTriangle,
    ::testing::Values(TriCase{"Clockwise", {2.25, 3.5, 1, 0.1, 0.1}, {30.75, 8, 0.1, 1, 0.1}, {12.5, 33.25, 0.1, 0.1, 1}},
                      TriCase{"CounterClockwise", {2.25, 3.5, 1, 0.1, 0.1}, {12.5, 33.25, 0.1, 0.1, 1}, {30.75, 8, 0.1, 1, 0.1}},
                      // Vertices and edges through pixel centres exercise every tie.
                      TriCase{"OnCentres", {4, 4, 0.9, 0.5, 0.2}, {20, 4, 0.2, 0.9, 0.5}, {4, 20, 0.5, 0.2, 0.9}},
                      TriCase{"FlatBottom", {10, 2, 0.5, 0.5, 0.5}, {2, 18, 0.9, 0.1, 0.3}, {26, 18, 0.3, 0.9, 0.1}},
                      TriCase{"Thin", {1.5, 1, 0.8, 0.8, 0.8}, {38, 3.75, 0.2, 0.4, 0.6}, {37.5, 4.5, 0.6, 0.4, 0.2}},
                      TriCase{"ClippedByScreen", {-10.5, -6, 1, 1, 1}, {60, 10, 0.1, 0.5, 1}, {5, 70.25, 1, 0.5, 0.1}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every triangle of a strip adds 1 to red with additive blending: each pixel
// must be counted exactly as often as the reference covers it, never twice.
TEST(TriangleStrip, AdjacentTrianglesLeaveNoGapAndNoOverlap) {
  Screen s(40, 40);
  s.plain[8] = (1 << 3) | 1;  // ONE, ONE
  const float c = 1.0f / 255.0f;
  const P v[] = {{1.5, 2.25, c, 0, 0},  {3.75, 30, c, 0, 0},  {11, 1, c, 0, 0},  {14.5, 36.5, c, 0, 0},
                 {20, 3.5, c, 0, 0},    {24.25, 24, c, 0, 0}, {31, 0.5, c, 0, 0}, {35.5, 38, c, 0, 0},
                 {38.5, 12, c, 0, 0}};
  std::vector<uint32_t> words{kTriRgb};
  for (const P& p : v)
    for (float f : {Sx(p.x), Sx(p.y), float(p.r), float(p.g), float(p.b)}) words.push_back(F(f));
  words.push_back(prim::kVertexEnd);
  ASSERT_EQ(s.Run(words), static_cast<ptrdiff_t>(words.size()));
  int inside = 0;
  for (int j = 0; j < s.h; ++j)
    for (int i = 0; i < s.w; ++i) {
      int ref = 0;
      for (size_t k = 2; k < std::size(v); ++k) {
        double w[3];
        ref += RefCovers(v[k - 2], v[k - 1], v[k], i, j, w) ? 1 : 0;
      }
      ASSERT_LE(ref, 1);
      ASSERT_EQ(Channel(s.A(i, j), 0), ref) << "pixel " << i << "," << j;
      inside += ref;
    }
  EXPECT_GT(inside, 500);
}

TEST(TriangleStrip, FlatShadingTakesTheNewestVertexOfEachTriangle) {
  Screen s(16, 16);
  // A quad as a strip: (0,0) (0,16) (16,0) (16,16); triangle 1 ends at the
  // third vertex, triangle 2 at the fourth.
  const auto words = TriPacket({{0, 0, 1, 0, 0}, {0, 16, 0, 1, 0}, {16, 0, 0, 0, 1}, {16, 16, 1, 1, 0}},
                               kTriRgb | prim::kModeFlat);
  ASSERT_GT(s.Run(words), 0);
  EXPECT_EQ(s.A(2, 2), Rgb(0, 0, 255));    // upper-left triangle
  EXPECT_EQ(s.A(13, 13), Rgb(255, 255, 0)); // lower-right triangle

  // The mode enables can withhold flat shading: the colours blend again.
  Screen g(16, 16);
  g.prot[2] &= ~prim::kModeFlat;
  ASSERT_GT(g.Run(words), 0);
  EXPECT_NE(g.A(2, 2), Rgb(0, 0, 255));
  // And without bit 15 the raster mode decides.
  Screen r(16, 16);
  r.prot[1] |= prim::kModeFlat;
  ASSERT_GT(r.Run(TriPacket({{0, 0, 1, 0, 0}, {0, 16, 0, 1, 0}, {16, 0, 0, 0, 1}}, kTriRgb & ~prim::kModeOwnMode)), 0);
  EXPECT_EQ(r.A(2, 2), Rgb(0, 0, 255));
}

// One triangle (vertices on pixel centres, depth 5000, a colour per vertex)
// written in each coordinate and colour format draws the same pixels.
std::vector<uint32_t> AnyFormat(uint32_t coordinates, uint32_t colorFormat) {
  const struct {
    int x, y;
    uint32_t color;
  } v[] = {{2, 1, Rgb(255, 0, 0)}, {13, 6, Rgb(0, 255, 0)}, {5, 14, Rgb(0, 0, 255)}};
  auto dbl = [](double d, std::vector<uint32_t>& w) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    w.push_back(static_cast<uint32_t>(bits));
    w.push_back(static_cast<uint32_t>(bits >> 32));
  };
  std::vector<uint32_t> w{engine::Tri(prim::FormatBits(coordinates, true, false, colorFormat, false), prim::kModeOwnMode)};
  for (const auto& p : v) {
    switch (coordinates) {
      case 0: w.push_back(Pos(p.x, p.y)); w.push_back(5000); break;
      case 1:
        w.push_back(static_cast<uint32_t>((p.x + 4096) * 65536));
        w.push_back(static_cast<uint32_t>((p.y + 4096) * 65536));
        w.push_back(5000);
        break;
      case 2: w.push_back(F(Sx(p.x))); w.push_back(F(Sx(p.y))); w.push_back(F(5000)); break;
      default: dbl(p.x + 4096.0, w); dbl(p.y + 4096.0, w); dbl(5000, w); break;
    }
    const double rgb[3] = {(p.color & 0xFF) / 255.0, ((p.color >> 8) & 0xFF) / 255.0, ((p.color >> 16) & 0xFF) / 255.0};
    if (colorFormat == 1) w.push_back(p.color);
    if (colorFormat == 2)
      for (double c : rgb) w.push_back(F(static_cast<float>(c)));
    if (colorFormat == 3)
      for (double c : rgb) dbl(c, w);
  }
  w.push_back(prim::VertexCloser(w[0]));
  return w;
}

TEST(TriangleFormats, EveryCoordinateAndColourFormatDrawsTheSameTriangle) {
  Screen ref(16, 16);
  const auto refWords = AnyFormat(2, 2);
  ASSERT_EQ(ref.Run(refWords), static_cast<ptrdiff_t>(refWords.size()));
  ASSERT_NE(ref.A(6, 6), 0u);
  for (uint32_t coordinates = 0; coordinates < 4; ++coordinates)
    for (uint32_t color = 1; color < 4; ++color) {
      Screen s(16, 16);
      const auto words = AnyFormat(coordinates, color);
      ASSERT_EQ(s.Run(words), static_cast<ptrdiff_t>(words.size())) << coordinates << "/" << color;
      for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i)
          for (int k = 0; k < 4; ++k)
            ASSERT_NEAR(Channel(s.A(i, j), k), Channel(ref.A(i, j), k), 1)
                << "format " << coordinates << "/" << color << " pixel " << i << "," << j;
    }
  // The depth words reach the depth plane when the test runs.
  Screen d(16, 16);
  d.depth.assign(d.depth.size(), 0xFFFFFFFF);
  auto words = AnyFormat(0, 1);
  words[0] |= prim::kModeDepthTest;
  ASSERT_GT(d.Run(words), 0);
  EXPECT_EQ(d.Z(6, 6), 5000u);
}

// ---- Depth -------------------------------------------------------------------------
struct DepthCase {
  uint32_t func;  // GL value & 7
  bool less, equal, greater;  // passes when the fragment is less, equal, greater
};

class DepthFunction : public ::testing::TestWithParam<DepthCase> {};

TEST_P(DepthFunction, TestsAndWritesPerFunction) {
  const DepthCase& d = GetParam();
  const float stored = 2000000.0f;
  const struct {
    float z;
    bool pass;
  } rows[] = {{1000000.0f, d.less}, {stored, d.equal}, {3000000.0f, d.greater}};
  for (bool writes : {true, false}) {
    for (const auto& row : rows) {
      Screen s(8, 8);
      for (auto& z : s.depth) z = static_cast<uint32_t>(stored);
      s.plain[7] = d.func;
      s.prot[3] = writes ? 0x4000 : 0;
      std::vector<uint32_t> w{kTriDepthRgb | prim::kModeDepthTest};
      for (auto [x, y] : {std::pair{0.0, 0.0}, {0.0, 8.0}, {8.0, 0.0}, {8.0, 8.0}})
        for (float f : {Sx(x), Sx(y), row.z, 1.0f, 0.0f, 0.0f}) w.push_back(F(f));
      w.push_back(prim::kVertexEnd);
      ASSERT_GT(s.Run(w), 0);
      EXPECT_EQ(s.A(3, 3) != 0, row.pass) << "func " << d.func << " z " << row.z;
      EXPECT_EQ(s.Z(3, 3), static_cast<uint32_t>(row.pass && writes ? row.z : stored))
          << "func " << d.func << " z " << row.z << " writes " << writes;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Functions, DepthFunction,
                         ::testing::Values(DepthCase{0, false, false, false}, DepthCase{1, true, false, false},
                                           DepthCase{2, false, true, false}, DepthCase{3, true, true, false},
                                           DepthCase{4, false, false, true}, DepthCase{5, true, false, true},
                                           DepthCase{6, false, true, true}, DepthCase{7, true, true, true}));

TEST(Depth, NoTestMeansNoDepthWrite) {
  Screen s(8, 8);
  std::vector<uint32_t> w{kTriDepthRgb};  // mode bit 10 clear
  for (auto [x, y] : {std::pair{0.0, 0.0}, {0.0, 8.0}, {8.0, 0.0}})
    for (float f : {Sx(x), Sx(y), 5.0e6f, 1.0f, 1.0f, 1.0f}) w.push_back(F(f));
  w.push_back(prim::kVertexEnd);
  ASSERT_GT(s.Run(w), 0);
  EXPECT_NE(s.A(1, 1), 0u);
  EXPECT_EQ(s.Z(1, 1), 0u);
}

// A depth and colour the same at every vertex reach each fragment as the
// conversions give them: clamped, NaN as 0, the rest truncated (depth) or
// rounded to the nearest of 255 steps (colour).
TEST(Depth, OutOfRangeAndNaNDepthsAndColoursAreClamped) {
  const float nan = std::nanf("");
  const struct {
    float z, red;
    uint32_t depth, byte;
  } cases[] = {
      {nan, nan, 0, 0},
      {-5.0f, -1.0f, 0, 0},
      {1.0e12f, 2.0f, 0xFFFFFFFFu, 255},
      {5.0e9f, INFINITY, 0xFFFFFFFFu, 255},
      {4294967040.0f, 0.5f, 4294967040u, 128},  // largest float below 2^32 - 1; 127.5 rounds up
      {1234567.0f, 1.0f / 255.0f, 1234567u, 1},
      {0.75f, 0.0f, 0, 0},                       // truncated
  };
  for (const auto& c : cases) {
    Screen s(8, 8);
    for (auto& z : s.depth) z = 0x12345678;
    s.plain[7] = 7;  // always passes, so the depth is written whatever it is
    std::vector<uint32_t> w{kTriDepthRgb | prim::kModeDepthTest};
    for (auto [x, y] : {std::pair{0.0, 0.0}, {0.0, 8.0}, {8.0, 0.0}})
      for (float f : {Sx(x), Sx(y), c.z, c.red, 0.0f, 1.0f}) w.push_back(F(f));
    w.push_back(prim::kVertexEnd);
    ASSERT_GT(s.Run(w), 0);
    EXPECT_EQ(s.Z(1, 1), c.depth) << "z " << c.z;
    EXPECT_EQ(Channel(s.A(1, 1), 0), int(c.byte)) << "red " << c.red;
    EXPECT_EQ(Channel(s.A(1, 1), 2), 255) << "blue";
  }
}

// ---- Malformed input -------------------------------------------------------------------
TEST(TriangleInput, UnfinishedAndOutlandishPacketsAreSafe) {
  Screen s(8, 8);
  auto words = TriPacket({{0, 0, 1, 1, 1}, {0, 8, 1, 1, 1}, {8, 0, 1, 1, 1}});
  words.pop_back();
  EXPECT_EQ(Execute(s.Ctx(), words.data(), words.size()), kUnfinished);
  // A NaN, an infinite and a huge coordinate: their triangles are not drawn,
  // the others are.
  const double nan = std::nan("");
  ASSERT_GT(s.Run(TriPacket({{nan, 0, 1, 1, 1}, {0, 8, 1, 1, 1}, {8, 0, 1, 1, 1}})), 0);
  ASSERT_GT(s.Run(TriPacket({{INFINITY, 0, 1, 1, 1}, {0, 8, 1, 1, 1}, {8, 0, 1, 1, 1}})), 0);
  ASSERT_GT(s.Run(TriPacket({{-1e30, -1e30, 1, 1, 1}, {1e30, 8, 1, 1, 1}, {8, 1e30, 1, 1, 1}})), 0);
  for (uint32_t p : s.a) ASSERT_EQ(p, 0u);
  ASSERT_GT(s.Run(TriPacket({{1e30, 0, 1, 1, 1}, {0, 0, 1, 1, 1}, {0, 8, 1, 1, 1}, {8, 0, 1, 1, 1}})), 0);
  EXPECT_NE(s.A(1, 1), 0u);
  // Fewer than three vertices draw nothing and still consume the packet.
  EXPECT_EQ(s.Run({kTriRgb, prim::kVertexEnd}), 2);
}

}  // namespace
}  // namespace kmx::raster::test
