// Float vectors: which pixels a segment draws, joints, shading, stipple
// across packets and the anti-aliased footprint.
#include <set>

#include "raster_fixture.h"

namespace kmx::raster::test {
namespace {

using Pixels = std::set<std::pair<int, int>>;

Pixels Drawn(Screen& s) {
  Pixels p;
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x)
      if (s.A(x, y) != 0) p.insert({x, y});
  return p;
}

std::vector<uint32_t> Line(uint32_t header, std::initializer_list<std::pair<double, double>> pts) {
  std::vector<uint32_t> w{header};
  for (auto [x, y] : pts) {
    w.push_back(F(Sx(x)));
    w.push_back(F(Sx(y)));
  }
  w.push_back(prim::kVertexEnd);
  return w;
}

TEST(Vector, SegmentsDrawFromTheStartUpToTheEnd) {
  const struct {
    const char* name;
    std::pair<double, double> a, b;
    Pixels expected;
  } rows[] = {
      {"right", {1, 2}, {5, 2}, {{1, 2}, {2, 2}, {3, 2}, {4, 2}}},
      {"left", {5, 2}, {1, 2}, {{5, 2}, {4, 2}, {3, 2}, {2, 2}}},
      {"down", {3, 0}, {3, 3}, {{3, 0}, {3, 1}, {3, 2}}},
      {"diagonal", {0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},
      // Columns round to the nearest pixel centre at each end.
      {"fractional", {0.75, 1.25}, {4.25, 2.75}, {{1, 1}, {2, 2}, {3, 2}}},
      {"short", {2.2, 2}, {2.4, 2}, {}},
      // Ends far off the screen.
      {"from the left", {-100, 2}, {3, 2}, {{0, 2}, {1, 2}, {2, 2}}},
      {"to the left", {3, 2}, {-100, 2}, {{3, 2}, {2, 2}, {1, 2}, {0, 2}}},
      {"past the right", {5, 1}, {1000, 1}, {{5, 1}, {6, 1}, {7, 1}}},
      {"steep across", {2, -1000}, {2, 1000}, {{2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}, {2, 6}, {2, 7}}},
  };
  for (const auto& r : rows) {
    Screen s(8, 8);
    ASSERT_GT(s.Run(Line(kVecXY, {r.a, r.b})), 0);
    EXPECT_EQ(Drawn(s), r.expected) << r.name;
  }
}

TEST(Vector, PolylineJointsAreDrawnOnce) {
  Screen s(8, 8);
  s.plain[0] = Rgb(1, 0, 0, 0);
  s.plain[8] = (1 << 3) | 1;  // ONE, ONE counts each write
  ASSERT_GT(s.Run(Line(kVecXY, {{1, 1}, {6, 1}, {6, 6}, {1, 1}})), 0);
  for (uint32_t c : s.a) ASSERT_LE(c & 0xFF, 1u);
  EXPECT_EQ(s.A(6, 1) & 0xFF, 1u);
  EXPECT_EQ(s.A(1, 1) & 0xFF, 1u);
}

TEST(Vector, ShadedAndFlatColours) {
  std::vector<uint32_t> w{kVecRgb};
  for (float f : {Sx(0), Sx(0), 1.0f, 0.0f, 0.0f, Sx(4), Sx(0), 0.0f, 0.0f, 1.0f}) w.push_back(F(f));
  w.push_back(prim::kVertexEnd);
  Screen s(8, 1);
  ASSERT_GT(s.Run(w), 0);
  EXPECT_EQ(s.A(0, 0), Rgb(255, 0, 0));
  EXPECT_EQ(s.A(2, 0), Rgb(128, 0, 128));
  Screen flat(8, 1);
  w[0] |= prim::kModeFlat;
  ASSERT_GT(flat.Run(w), 0);
  EXPECT_EQ(flat.A(0, 0), Rgb(0, 0, 255));  // the end vertex's colour
  EXPECT_EQ(flat.A(3, 0), Rgb(0, 0, 255));
  // Vertex colours clamp before they are interpolated: red 2.0 counts as 1.0.
  Screen over(8, 1);
  w[0] &= ~prim::kModeFlat;
  w[3] = F(2.0f);
  ASSERT_GT(over.Run(w), 0);
  EXPECT_EQ(over.A(2, 0), Rgb(128, 0, 128));
}

// Depth steps with the major axis; the test and the write use each column's
// own value, in both major directions.
TEST(Vector, DepthIsInterpolatedTestedAndWritten) {
  constexpr uint32_t kVecDepth =
      engine::Vec(prim::FormatBits(2, true, false, 0, false), prim::kModeOwnMode | prim::kModeDepthTest);  // x y z
  for (bool xMajor : {true, false}) {
    SCOPED_TRACE(xMajor ? "x-major" : "y-major");
    Screen s(10, 10);
    s.depth.assign(100, 0xFFFFFFFFu);
    s.plain[0] = Rgb(255, 255, 255);
    auto at = [&](int k) -> uint32_t& { return xMajor ? s.Z(k, 2) : s.Z(2, k); };
    at(4) = 3000;  // nearer than the line's 4000 there
    const float a[3] = {Sx(0), Sx(2), 0.0f}, b[3] = {Sx(8), Sx(2), 8000.0f};
    ASSERT_GT(s.Run(Packet(kVecDepth, {{xMajor ? a[0] : a[1], xMajor ? a[1] : a[0], a[2]},
                                       {xMajor ? b[0] : b[1], xMajor ? b[1] : b[0], b[2]}})),
              0);
    for (int k = 0; k < 9; ++k) {
      const uint32_t color = xMajor ? s.A(k, 2) : s.A(2, k);
      if (k == 4) {
        EXPECT_EQ(color, 0u);
        EXPECT_EQ(at(k), 3000u);
      } else if (k < 8) {
        EXPECT_NE(color, 0u) << k;
        EXPECT_EQ(at(k), uint32_t(1000 * k)) << k;
      } else {
        EXPECT_EQ(at(k), 0xFFFFFFFFu);  // the end is not drawn
      }
    }
  }
}

TEST(Vector, StippledPolylineContinuesAcrossPackets) {
  const uint32_t stippled = kVecXY | prim::kModeStippled;
  auto prepare = [](Screen& s) {
    s.plain[4] = 0x0F0F0F0F;  // four on, four off
    s.plain[5] = 0x0000020F;  // factor 2
  };
  Screen one(24, 8);
  prepare(one);
  ASSERT_GT(one.Run(Line(stippled, {{0, 1}, {13, 1}, {13, 6}, {23, 6}})), 0);

  Screen two(24, 8);
  prepare(two);
  ASSERT_GT(two.Run(Line(stippled, {{0, 1}, {13, 1}})), 0);
  // The position reached is readable in register 5: 13 pixels at factor 2.
  EXPECT_EQ(two.plain[5], (1u << 24) | (6u << 16) | 0x20Fu);
  ASSERT_GT(two.Run(Line(stippled | prim::kModeStippleContinues, {{13, 1}, {13, 6}, {23, 6}})), 0);
  EXPECT_EQ(Drawn(two), Drawn(one));
  EXPECT_EQ(two.plain[5], one.plain[5]);
  EXPECT_FALSE(Drawn(one).empty());

  // Without bit 14 the second packet begins the pattern anew.
  Screen fresh(24, 8);
  prepare(fresh);
  ASSERT_GT(fresh.Run(Line(stippled, {{0, 1}, {13, 1}})), 0);
  ASSERT_GT(fresh.Run(Line(stippled, {{13, 1}, {13, 6}, {23, 6}})), 0);
  EXPECT_NE(Drawn(fresh), Drawn(one));

  // The mode enables can switch stipple off although the header asks for it.
  Screen gated(24, 8);
  prepare(gated);
  gated.prot[2] &= ~prim::kModeStippled;
  ASSERT_GT(gated.Run(Line(stippled, {{0, 1}, {13, 1}})), 0);
  EXPECT_EQ(Drawn(gated).size(), 13u);
  EXPECT_EQ(gated.plain[5], 0x20Fu);
}

TEST(Vector, ColumnsOffTheScreenTakeTheirStippleSteps) {
  Screen s(16, 2);
  s.plain[4] = 0x00FF00FF;  // eight on, eight off
  ASSERT_GT(s.Run(Line(kVecXY | prim::kModeStippled, {{-4, 0}, {12, 0}})), 0);
  EXPECT_EQ(Drawn(s), (Pixels{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
}

TEST(Vector, PairsAreIndependentAndRestartTheStipple) {
  Screen s(16, 4);
  s.plain[4] = 0x00030003;  // two on, fourteen off
  ASSERT_GT(s.Run(Line(kVecXY | prim::kModeSegments | prim::kModeStippled, {{0, 0}, {8, 0}, {0, 2}, {8, 2}, {5, 3}})),
            0);
  EXPECT_EQ(Drawn(s), (Pixels{{0, 0}, {1, 0}, {0, 2}, {1, 2}}));  // the lone last vertex draws nothing
}

TEST(Vector, PacketsWithoutAnEndOrWithPackedPointsAreRefused) {
  Screen s(4, 4);
  auto w = Line(kVecXY, {{0, 0}, {3, 3}});
  w.pop_back();
  EXPECT_EQ(Execute(s.Ctx(), w.data(), w.size()), kUnfinished);
  const uint32_t integer[] = {engine::Vec(0, prim::kModeOwnMode), Pos(0, 0), Pos(3, 0), prim::kPointEnd};
  EXPECT_EQ(Execute(s.Ctx(), integer, 4), kNotMine);
  EXPECT_EQ(s.Run({kVecXY, prim::kVertexEnd}), 2);
}

}  // namespace
}  // namespace kmx::raster::test
