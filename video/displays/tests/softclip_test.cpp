// Lines and triangles of the software interpreter cut to one screen: the
// clipping and stipple arithmetic, the words each screen receives, and on
// the board both screens together against the uncut stream.
#include <limits>
#include <string>
#include <vector>

#include "interpreter.h"
#include "softclip.h"

namespace {

using namespace kmxtest::stream;
using softclip::StreamVertex;

StreamVertex V(float x, float y) {
  StreamVertex v;
  v.x = kO + x;
  v.y = kO + y;
  return v;
}

// ---- Arithmetic ---------------------------------------------------------------

TEST(SegmentArithmetic, PixelCountsAlongTheMajorAxis) {
  struct Case {
    float x0, y0, x1, y1;
    int pixels;
  } cases[] = {{4.25f, 0, 7, 0, 3}, {4, 0, 7, 0, 4}, {7, 0, 4, 0, 4}, {0, 2.5f, 1, 9.5f, 7}, {3, 3, 3, 3, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(softclip::CountLinePixels(V(c.x0, c.y0), V(c.x1, c.y1)), c.pixels) << c.x0 << " " << c.y0;
}

TEST(SegmentArithmetic, StippleReloadValues) {
  struct Case {
    uint32_t reg;
    bool continues;
    int n;
    uint32_t value;
  } cases[] = {
      {0x0002040F, true, 10, 0x0204040F},   // 2.5 bits on: bit 4, half a repeat into it
      {0x0002040F, true, 0, 0x0003040F},    // no pixels: the next bit
      {0x0102040F, true, 3, 0x0003040F},    // the count already held runs on
      {0x07090401, false, 8, 0x0002040F},   // a fresh pattern ignores bit and count
      {0x0000000F, true, 5, 0x0005000F},    // zero repeat factor: one pixel a bit
  };
  for (const Case& c : cases)
    EXPECT_EQ(softclip::StippleReloadValue(softclip::DecodeStipple(c.reg, c.continues), c.n), c.value)
        << std::hex << c.reg << " n " << std::dec << c.n;
}

TEST(SegmentArithmetic, ClipLineCutsEndsAndKeepsWhatMustNotMove) {
  const softclip::Bounds b = softclip::ScreenBounds(100, 50);
  // Enters through the left edge, leaves through the bottom.
  StreamVertex a = V(-10, 20), e = V(40, 80);
  a.red = 0;
  e.red = 1;
  a.s = 0x1234;
  softclip::Outcode(a, b, 0, 0);
  softclip::Outcode(e, b, 0, 0);
  StreamVertex ca = a, ce = e;
  EXPECT_EQ(softclip::clipLine(ca, ce, -0.5f, -0.5f, 99.5f, 49.5f, 0, 1, 0, 0, 0, 0), 3);
  EXPECT_FLOAT_EQ(ca.x - kO, -0.5f);
  EXPECT_FLOAT_EQ(ce.y - kO, 49.5f);
  EXPECT_GT(ca.red, 0.0f);
  EXPECT_EQ(ca.s, 0x1234u) << "texture words travel uncut";
  // Flat: the colours stay.
  ca = a, ce = e;
  EXPECT_EQ(softclip::clipLine(ca, ce, -0.5f, -0.5f, 99.5f, 49.5f, 0, 1, 0, 1, 0, 0), 3);
  EXPECT_EQ(ca.red, 0.0f);
  EXPECT_EQ(ce.red, 1.0f);
  // Passes outside the corner: nothing left, nothing changed.
  a = V(-10, 40), e = V(20, 70);
  softclip::Outcode(a, b, 0, 0);
  softclip::Outcode(e, b, 0, 0);
  ca = a, ce = e;
  EXPECT_EQ(softclip::clipLine(ca, ce, -0.5f, -0.5f, 99.5f, 49.5f, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(ca.x, a.x);
  // A start marked left but inside the clip rectangle is drawn as it stands.
  a = V(-0.3f, 10), e = V(20, 10);
  softclip::Outcode(a, b, 0, 0);
  softclip::Outcode(e, b, 0, 0);
  EXPECT_EQ(softclip::clipLine(a, e, -0.5f, -0.5f, 99.5f, 49.5f, 0, 0, 0, 0, 0, 0), softclip::kClipUnmoved);
}

TEST(SegmentArithmetic, StippleSkipAtALeftCut) {
  // x-major from x' = -10.0 cut at -0.5: the first column is -10, so 9 pixels fall off.
  StreamVertex a = V(-10, 5), e = V(30, 9);
  StreamVertex c = a;
  c.x = kO - 0.5f;
  int skip = -1;
  EXPECT_EQ(softclip::ClipStippleLine(a, e, c, -0.5f, -0.5f, 99.5f, 49.5f, 0, 0, &skip), 9);
  EXPECT_EQ(skip, 9);
}

// ---- Words per screen -----------------------------------------------------------

class Cut : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(d.Enable(Mode(640, 480, 32))); }

  // The words the screen got for the body after the prologue.
  Words Walk(const Words& body, SHORT dx = 0, SHORT dy = 0, int screen = 0) {
    return AfterPrologue(Interpret(d, Cat(Prologue(), body), dx, dy, screen));
  }

  Device d{Config(201, 2)};
};

constexpr uint32_t kTri = eng::Tri(prim::FormatBits(2, false, false, 0, false), eng::kModeOwnMode);
constexpr uint32_t kVec = eng::Vec(prim::FormatBits(2, false, false, 0, false), eng::kModeOwnMode);

TEST_F(Cut, TriangleStripsKeepTheirFormWhereTheyLieOnTheScreen) {
  EXPECT_EQ(Walk({kTri, E}), Words{});
  EXPECT_EQ(Walk(Packet(kTri, {{1, 1}, {9, 1}})), Words{});
  // Wholly on the screen: header, three vertices, then one per triangle.
  const Words strip = Packet(kTri, {{1, 1}, {9, 1}, {1, 9}, {9, 9}});
  EXPECT_EQ(Walk(strip), strip);
  // A triangle wholly off the screen is dropped; after a cut triangle the
  // strip begins anew with all three vertices of the next one.
  EXPECT_EQ(Walk(Packet(kTri, {{-30, 1}, {-20, 1}, {-30, 9}})), (Words{kTri, E, kTri, E}));
  const Words got = Walk(Packet(kTri, {{-30, 1}, {5, 1}, {5, 9}, {9, 1}}));
  const Words tail = {kTri, F(kO + 5), F(kO + 1), F(kO + 5), F(kO + 9), F(kO + 9), F(kO + 1), E};
  ASSERT_GT(got.size(), tail.size() + 2);
  EXPECT_EQ(Words(got.begin(), got.begin() + 2), (Words{kTri, E}));
  EXPECT_EQ(Words(got.end() - long(tail.size()), got.end()), tail);
}

TEST_F(Cut, CrossingTrianglesGoAsFansOfSeparateTriangles) {
  // x' = 639.5 is marked right but lies before the cut at 640: one triangle.
  Words got = Walk(Packet(kTri, {{600, 10}, {639.5f, 10}, {600, 40}}));
  EXPECT_EQ(got, Cat({kTri, E}, Cat(Packet(kTri, {{600, 10}, {639.5f, 10}, {600, 40}}), {kTri, E})));
  // Over the whole screen the cut polygon is the screen's four corners.
  // Cut by all four edges the triangle becomes a heptagon: five triangles.
  struct Case {
    Words packet;
    size_t fans;
  } cases[] = {{Packet(kTri, {{-1000, -1000}, {3000, -1000}, {-1000, 3000}}), 2},
               {Packet(kTri, {{-150, 350}, {300, -200}, {850, 560}}), 5}};
  for (const Case& c : cases) {
    got = Walk(c.packet);
    ASSERT_EQ(got.size(), 4 + 8 * c.fans);
    for (size_t f = 0; f < c.fans; ++f) {
      const size_t at = 2 + 8 * f;
      EXPECT_EQ(got[at], kTri);
      EXPECT_EQ(got[at + 7], E);
      for (size_t v = at + 1; v < at + 7; v += 2) {
        const float x = prim::WordFloat(got[v]) - kO, y = prim::WordFloat(got[v + 1]) - kO;
        EXPECT_TRUE(x >= 0 && x <= 640 && y >= 0 && y <= 480) << x << ", " << y;
      }
    }
  }
}

TEST_F(Cut, ClippedTexturedTrianglesReloadRegisterOneFirst) {
  const uint32_t tex = eng::Tri(prim::FormatBits(2, false, true, 0, false), eng::kModeOwnMode);  // float x, y with s, t, q
  Words body = {tex};
  for (auto [x, y] : {std::pair{600.f, 10.f}, {700.f, 10.f}, {600.f, 60.f}})
    body.insert(body.end(), {F(kO + x), F(kO + y), F(0), F(0), F(1)});
  body.push_back(E);
  const Words got = Walk(body);
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(Words(got.begin(), got.begin() + 4), (Words{tex, E, eng::LoadRegister(eng::Reg::Background), 0xFFFFFFFF}));
}

TEST_F(Cut, FlatTrianglesTakeTheNewestVertexColourEverywhere) {
  const uint32_t flat =
      eng::Tri(prim::FormatBits(2, false, false, 2, false), eng::kModeOwnMode | eng::kModeFlat);  // float x, y, three float colours
  Words body = {flat};
  const float colours[3] = {0.25f, 0.5f, 1.0f};
  int i = 0;
  for (auto [x, y] : {std::pair{600.f, 10.f}, {700.f, 10.f}, {600.f, 60.f}}) {
    body.insert(body.end(), {F(kO + x), F(kO + y), F(colours[i]), F(0), F(0)});
    ++i;
  }
  body.push_back(E);
  const Words got = Walk(body);
  int vertices = 0;
  for (size_t k = 0; k + 4 < got.size(); ++k) {
    if (got[k] != flat || got[k + 1] == E) continue;
    for (size_t v = k + 1; got[v] != E; v += 5, ++vertices) EXPECT_EQ(got[v + 2], F(1.0f));
  }
  EXPECT_GE(vertices, 3);
}

TEST_F(Cut, LineStripsBreakWhereTheyLeaveAndReopenWhereTheyReturn) {
  const Words got = Walk(Packet(kVec, {{600, 10}, {700, 20}, {600, 30}}));
  // Cut at x' = 639.5, each cut end moved on to a whole column: the exit
  // to 640 (left out by the engine), the entry to 639 (its first pixel).
  EXPECT_EQ(got, (Words{kVec, F(kO + 600), F(kO + 10), F(kO + 640), F(kO + 14), E, kVec, F(kO + 639), F(kO + 26.1f),
                        F(kO + 600), F(kO + 30), E}));
  EXPECT_EQ(Walk({kVec, E}), Words{});
  EXPECT_EQ(Walk(Packet(kVec, {{5, 5}})), (Words{kVec, E}));
  // Independent segments: a lone last vertex is dropped.
  EXPECT_EQ(Walk(Packet((kVec | eng::kModeSegments), {{1, 1}, {5, 5}, {7, 7}})),
            (Words{(kVec | eng::kModeSegments), F(kO + 1), F(kO + 1), F(kO + 5), F(kO + 5), E}));
}

TEST_F(Cut, StippledStripsReloadThePositionAfterABreak) {
  const uint32_t st = (kVec | eng::kModeStippled | eng::kModeStippleContinues);
  const Words got = Walk(Packet(st, {{600, 10}, {700, 10}, {600, 12}}));
  ASSERT_GE(got.size(), 6u);
  EXPECT_EQ(Words(got.begin(), got.begin() + 4), (Words{eng::ReadRegister(eng::Reg::StippleControl), st, E, st}));
  size_t loads = 0;
  for (uint32_t w : got) loads += w == eng::LoadRegister(eng::Reg::StippleControl);
  EXPECT_EQ(loads, 1u) << "one reload before the strip comes back";
  // Without bit 2 in the mode enables nothing is read or loaded.
  Words body = Packet(st, {{600, 10}, {700, 10}});
  Words prologue = Prologue();
  prologue[kmx::kProModeEnables] &= ~eng::kModeStippled;
  const Words plain = Interpret(d, Cat(prologue, body));
  for (uint32_t w : plain) EXPECT_TRUE(w != eng::ReadRegister(eng::Reg::StippleControl) && w != eng::LoadRegister(eng::Reg::StippleControl));
}

// A vertex at NaN or beyond the cuttable range skips its triangle (or
// segment) before any cut arithmetic: with packed colours a NaN weight once
// reached the colour packing.
TEST_F(Cut, UncuttableVerticesSkipTheirPrimitive) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const uint32_t packed = kTri | eng::Tri(prim::FormatBits(0, false, false, 1, false), 0);  // float x, y, packed colour
  for (float bad : {kNaN, 3.4e38f, -3.4e38f, kInf, 70000.0f}) {
    Words body = {packed};
    for (auto [x, y] : {std::pair{600.f, 10.f}, {700.f, 10.f}, {bad, 40.f}})
      body.insert(body.end(), {F(kO + x), F(kO + y), 0x80FF4020});
    body.push_back(E);
    EXPECT_EQ(Walk(body), (Words{packed, E, packed, E})) << bad;
    // The same value in y, in a strip whose second triangle is drawn.
    EXPECT_EQ(Walk(Packet(kTri, {{5, bad}, {1, 1}, {9, 1}, {1, 9}})),
              Cat({kTri, E}, Packet(kTri, {{1, 1}, {9, 1}, {1, 9}})))
        << bad;
    for (uint32_t header : {kVec, (kVec | eng::kModeSegments), (kVec | eng::kModeStippled | eng::kModeStippleContinues)}) {
      const Words line = Walk(Packet(header, {{600, 10}, {bad, 10}}));
      for (uint32_t w : line) EXPECT_NE(w, F(kO + 600)) << std::hex << header << " " << bad;
    }
    // The segment before a skipped one is still drawn to its end.
    EXPECT_EQ(Walk(Packet(kVec, {{10, 10}, {20, 10}, {bad, 10}})), Cat(Packet(kVec, {{10, 10}, {20, 10}}), {kVec, E}))
        << bad;
  }
}

// Packets that run past the half, or whose closing word is missing, end the
// walk before any of their words are sent.
TEST_F(Cut, UnclosedPacketsAreRefused) {
  for (uint32_t header : {kTri, kVec, (kVec | eng::kModeSegments), kTri | eng::Tri(prim::FormatBits(0, false, false, 2, false), 0),
                          kVec | eng::kModeAntiAliased, kVec | eng::kModeAntiAliased | eng::kModeStippled | eng::kModeSegments}) {
    Words body = Packet(header, {{1, 1}, {9, 1}, {1, 9}});
    body.pop_back();
    EXPECT_EQ(Walk(body), Words{}) << std::hex << header;
    body.pop_back();  // half a vertex
    EXPECT_EQ(Walk(body), Words{}) << std::hex << header;
  }
}

// ---- Both screens on the board -------------------------------------------------

struct UnionCase {
  const char* name;
  uint16_t arrangement;
  LONG left, top;
};

class CutUnion : public ::testing::TestWithParam<UnionCase> {};

Words Drawing() {
  Words w = {eng::LoadRegister(eng::Reg::Color), 0x00FF0000};
  auto add = [&](const Words& more) { w.insert(w.end(), more.begin(), more.end()); };
  add(Packet(kTri, {{5, 5}, {120, 12}, {10, 70}, {130, 90}, {60, 100}}));
  add({eng::LoadRegister(eng::Reg::Color), 0x0000FF00});
  add(Packet(kVec, {{2.3f, 2.1f}, {135.2f, 50.4f}, {3.1f, 105.3f}, {70, 1.2f}, {70, 108.1f}}));
  add({eng::LoadRegister(eng::Reg::Color), 0x000000FF});
  add(Packet((kVec | eng::kModeSegments), {{1.2f, 60.3f}, {138.1f, 61.2f}, {40.3f, 0.4f}, {41.2f, 109.3f}, {100, 3}}));
  // Dashes (pattern 0x0F3F, each bit three pixels) that must run on across
  // the cuts: a strip in and out of each screen, then independent pairs.
  add({eng::LoadRegister(eng::Reg::Color, eng::Reg::StipplePattern, eng::Reg::StippleControl), 0x00FFFF00, 0x0F3F,
       eng::StippleControl(15, 3)});
  add(Packet((kVec | eng::kModeStippled), {{4.2f, 20.3f}, {133.1f, 30.2f}, {8.4f, 44.1f}, {131.3f, 80.2f}, {60.2f, 2.1f}, {66.3f, 106.2f}}));
  add({eng::LoadRegister(eng::Reg::Color), 0x00FF00FF});
  add(Packet((kVec | eng::kModeSegments | eng::kModeStippled), {{3.3f, 95.2f}, {136.2f, 101.1f}, {120.1f, 4.3f}, {20.2f, 9.1f}}));
  return w;
}

TEST_P(CutUnion, BothScreensTogetherDrawWhatTheUncutStreamDraws) {
  const UnionCase& c = GetParam();
  constexpr int kWidth = 140, kHeight = 110;
  constexpr uint32_t kGround = 0x00808080;
  const bool stacked = c.arrangement == kmx::kArrangementStacked;
  const StreamAt streamAt = [](int x, int y) { return Cat(Prologue(x, y), Drawing()); };
  Image reference;
  ASSERT_NO_FATAL_FAILURE(DrawWide(streamAt, c.left, c.top, kWidth, kHeight, kGround, reference));
  Device d(Config(201, 2, c.arrangement));
  ASSERT_TRUE(d.Enable(Mode(640, 480, 32)));
  const Image split = DrawSplit(d, streamAt, c.left, c.top, kWidth, kHeight, kGround, stacked);
  int differences = 0, drawn = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int desktopX = c.left + x, desktopY = c.top + y;
      const uint32_t got = split[size_t(y) * kWidth + x];
      const uint32_t want = reference[size_t(y) * kWidth + x];
      drawn += want != kGround;
      if (got != want && ++differences <= 5)
        ADD_FAILURE() << "pixel (" << desktopX << ", " << desktopY << "): " << std::hex << got << " instead of "
                      << want;
    }
  EXPECT_EQ(differences, 0);
  EXPECT_GT(drawn, 1000);
  EXPECT_TRUE(d.board->TakeFaults().empty());
}

INSTANTIATE_TEST_SUITE_P(Arrangements, CutUnion,
                         ::testing::Values(UnionCase{"side_by_side", kmx::kArrangementSideBySide, 570, 100},
                                           UnionCase{"stacked", kmx::kArrangementStacked, 100, 420}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
