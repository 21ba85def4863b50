// Anti-aliased lines of windows across two screens: the host rasterizer
// against the engine's own drawing, the words each screen receives for the
// four anti-aliased forms, and both screens together on the board against
// the uncut stream on one wide screen.
#include <algorithm>
#include <cmath>
#include <tuple>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "interpreter.h"
#include "softclip.h"

namespace {

using namespace kmxtest::stream;
using softclip::StreamVertex;

constexpr uint32_t kBlendOver = eng::BlendFunction(eng::kFactorSourceAlpha, eng::kFactorOneMinusSourceAlpha);

// The fresh prologue blending source over destination, with the smooth-line
// register's footprint.
Words BlendingPrologue(int originX, int originY, bool narrow) {
  Words w = Prologue(originX, originY);
  w[kmx::kProBlendLogic] = kBlendOver;
  w[kmx::kProSmoothLineRegister] = eng::SmoothLineWord(kBlendOver, narrow);
  return w;
}

constexpr uint32_t kAA = eng::kModeOwnMode | eng::kModeAntiAliased;
constexpr uint32_t kVecAA = eng::Vec(prim::FormatBits(2, false, false, 0, false), kAA);
constexpr uint32_t kVecAARgb = eng::Vec(prim::FormatBits(2, false, false, 2, false), kAA);

// ---- The host rasterizer against the engine ----------------------------------------

constexpr uint32_t kLoadDepth = eng::LoadRegister(eng::Reg::Depth);
const uint32_t kPixel = eng::PutPix(prim::PointFormatBits(1, true), 0);

StreamVertex SV(float x, float y, float z = 0, float r = 0, float g = 0, float b = 0, float a = 1) {
  StreamVertex v;
  v.x = kO + x;
  v.y = kO + y;
  v.z = z;
  v.red = r;
  v.green = g;
  v.blue = b;
  v.alpha = a;
  return v;
}

// The words ZquornSWAAVec sends for one segment on a screen of w × h.
Words Rasterized(Device& d, const StreamVertex& a, const StreamVertex& b, int footprint, LONG w = 640, LONG h = 480,
                 SHORT dx = 0, SHORT dy = 0) {
  d.board->Drain(0);
  d.board->ClearWordLog(0);
  {
    CritSecLock lock;
    softclip::ZquornSWAAVec(a, b, 0, 0, w, h, dx, dy, 0, footprint, 1, &d.pdev->screens[0]);
  }
  d.board->Drain(0);
  return d.board->WordLog(0);
}

struct HostCase {
  const char* name;
  StreamVertex a, b;
};

// Edge cases of the set-up, drawn by the host and by the engine from the
// same vertices (float x, y, z, r, g, b, a): every pixel alike.
TEST(SmoothHost, DrawsWhatTheEngineDraws) {
  const HostCase cases[] = {
      {"tie is x-major", SV(10, 10, 100, 1, 0, 0), SV(30, 30, 900, 0, 1, 0)},
      {"zero length", SV(20.3f, 20.6f, 5, 1, 1, 1), SV(20.3f, 20.6f, 5, 1, 1, 1)},
      {"right to left", SV(40.7f, 12.2f, 0, 0, 0, 1), SV(3.2f, 19.9f, 0, 1, 0, 0)},
      {"y-major upwards", SV(30.1f, 45.3f, 0, 0.5f, 0.5f, 0.5f), SV(25.4f, 2.6f, 0, 0.2f, 0.9f, 0.1f)},
      {"colours above one", SV(2.2f, 30.1f, 0, 2.0f, 1.5f, 8.0f), SV(44.8f, 33.7f, 0, 2.0f, 1.5f, 8.0f)},
      {"colours falling below zero", SV(5.5f, 40.2f, 0, 0.1f, 0, 0), SV(45.5f, 41.9f, 0, -3.0f, 0, 0)},
  };
  const uint32_t header = eng::Vec(prim::FormatBits(2, true, false, 2, true), kAA);
  for (bool narrow : {true, false}) {
    for (const HostCase& c : cases) {
      kmxtest::FreshDriver();
      Device d(Config(201));
      ASSERT_TRUE(d.Enable(Mode(640, 480, 32)));
      const Words prologue = BlendingPrologue(0, 0, narrow);
      Words packet = {header};
      for (const StreamVertex* v : {&c.a, &c.b})
        packet.insert(packet.end(), {F(v->x), F(v->y), F(v->z), F(v->red), F(v->green), F(v->blue), F(v->alpha)});
      packet.push_back(E);
      d.board->FillColor(0, 0, 0, 64, 64, 0x00202020);
      d.board->Execute(0, Cat(prologue, packet));
      d.board->Drain(0);
      std::vector<uint32_t> engine(64 * 64);
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) engine[size_t(y) * 64 + x] = d.board->Color(0, kmx::Buffer::A, x, y);
      d.board->FillColor(0, 0, 0, 64, 64, 0x00202020);
      d.board->Execute(0, prologue);
      const Words host = Rasterized(d, c.a, c.b, narrow ? 1 : 2);
      // A zero-length segment covers nothing; the others draw, on the engine
      // too (so that two paths drawing nowhere do not pass as alike).
      const bool zeroLength = std::string(c.name) == "zero length";
      EXPECT_EQ(host.empty(), zeroLength) << c.name;
      const auto drawn = std::count_if(engine.begin(), engine.end(), [](uint32_t p) { return p != 0x00202020u; });
      EXPECT_EQ(drawn == 0, zeroLength) << c.name;
      int differences = 0;
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) differences += d.board->Color(0, kmx::Buffer::A, x, y) != engine[size_t(y) * 64 + x];
      EXPECT_EQ(differences, 0) << c.name << (narrow ? " two" : " three");
    }
  }
}

// Each pixel is six words: depth load, depth, one-point packet, position,
// colour, closing word; at most two or three pixels a step, none off the
// screen.
TEST(SmoothHost, PixelWordsCountsAndScreenBounds) {
  Device d(Config(201));
  ASSERT_TRUE(d.Enable(Mode(640, 480, 32)));
  for (int footprint : {1, 2}) {
    // 41 steps from x = 100 to 140 (both end pixels drawn).
    const Words w = Rasterized(d, SV(100, 50.3f, 7000), SV(140, 66.8f, 7000), footprint);
    ASSERT_EQ(w.size() % 6, 0u);
    std::map<int, int> perColumn;
    for (size_t k = 0; k < w.size(); k += 6) {
      EXPECT_EQ(w[k], kLoadDepth);
      EXPECT_EQ(w[k + 1], 7000u);
      EXPECT_EQ(w[k + 2], kPixel);
      EXPECT_EQ(w[k + 5], prim::kPointEnd);
      ++perColumn[eng::PackedX(w[k + 3])];
    }
    EXPECT_EQ(perColumn.size(), 41u);
    for (auto [x, n] : perColumn) EXPECT_LE(n, footprint == 1 ? 2 : 3) << x;
  }
  // Across the screen's corner (window origin 600, 440 on the screen): only
  // pixels inside 0..W − 1, 0..H − 1 are sent, the rest of the segment is.
  const Words w = Rasterized(d, SV(20, 10), SV(60, 50), 2, 640, 480, 600, 440);
  ASSERT_FALSE(w.empty());
  for (size_t k = 0; k < w.size(); k += 6) {
    const int x = eng::PackedX(w[k + 3]) + 600, y = eng::PackedY(w[k + 3]) + 440;
    EXPECT_TRUE(x >= 0 && x < 640 && y >= 0 && y < 480) << x << ", " << y;
  }
  // NaN and infinite ends send nothing.
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    EXPECT_TRUE(Rasterized(d, SV(10, 10), SV(bad, 10), 2).empty());
}

// ---- Words per screen --------------------------------------------------------------

constexpr uint32_t kPixels = 0xEEEE0000;  // stands for a run of host pixels

class SmoothWords : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(d.Enable(Mode(640, 480, 32))); }

  // The words the screen got for the body after the prologue, each run of
  // host pixels shown as one kPixels word.
  Words Walk(const Words& body, bool narrow = false, Words prologue = {}) {
    if (prologue.empty()) prologue = BlendingPrologue(0, 0, narrow);
    const Words got = Interpret(d, Cat(prologue, body));
    Words out;
    for (size_t k = std::min<size_t>(kmx::kPrologueWords, got.size()); k < got.size(); ++k) {
      if (got[k] == kLoadDepth && k + 5 < got.size() && got[k + 2] == kPixel) {
        if (out.empty() || out.back() != kPixels) out.push_back(kPixels);
        k += 5;
        continue;
      }
      out.push_back(got[k]);
    }
    return out;
  }

  Device d{Config(201, 2)};
};

const uint32_t kReadSmooth = eng::ReadRegister(eng::Reg::SmoothLine);
const uint32_t kReadColour = eng::ReadRegister(eng::Reg::Color);
const uint32_t kReadStipple = eng::ReadRegister(eng::Reg::StippleControl);
const uint32_t kLoadStipple = eng::LoadRegister(eng::Reg::StippleControl);
constexpr uint32_t P = kPixels;
Words Xy(float x, float y) { return {F(kO + x), F(kO + y)}; }

TEST_F(SmoothWords, StripsAndSegmentsInsideNearAndAcrossTheEdge) {
  const uint32_t strip = kVecAA, pairs = kVecAA | eng::kModeSegments;
  const struct {
    const char* name;
    Words packet, want;
  } rows[] = {
      {"strip inside the safe bounds goes whole", Packet(strip, {{10, 10}, {100, 20}, {50, 50}}),
       Cat(Cat({kReadSmooth, kReadColour, strip}, Cat(Xy(10, 10), Cat(Xy(100, 20), Xy(50, 50)))), {E})},
      {"strip near the edge: start, close, host pixels, reopen", Packet(strip, {{1.0f, 100}, {10, 100}}),
       Cat(Cat({kReadSmooth, kReadColour, strip}, Xy(1.0f, 100)), {E, P, strip, E})},
      {"strip from inside to the edge: the last vertex is not written alone",
       Packet(strip, {{10, 10}, {100, 10}, {639, 10}}),
       Cat(Cat({kReadSmooth, kReadColour, strip}, Cat(Xy(10, 10), Xy(100, 10))), {E, P, strip, E})},
      {"strip from the edge back inside", Packet(strip, {{639, 10}, {100, 10}, {10, 10}}),
       Cat(Cat({kReadSmooth, kReadColour, strip}, Xy(639, 10)), Cat(Cat({E, P, strip}, Cat(Xy(100, 10), Xy(10, 10))), {E}))},
      {"strip across the edge: cut start not written", Packet(strip, {{700, 10}, {600, 10}}),
       {kReadSmooth, kReadColour, strip, E, P, strip, E}},
      {"strip beyond the outer bounds is dropped", Packet(strip, {{641, 10}, {650, 20}}),
       {kReadSmooth, kReadColour, strip, E, strip, E}},
      {"strip along the last column is drawn", Packet(strip, {{639.2f, 10}, {639.4f, 50}}),
       Cat(Cat({kReadSmooth, kReadColour, strip}, Xy(639.2f, 10)), {E, P, strip, E})},
      {"strip with a NaN vertex skips its segments", Packet(strip, {{10, 10}, {NAN, 10}, {100, 10}}),
       {kReadSmooth, kReadColour, strip, E, strip, E, strip, E}},
      {"pairs inside", Packet(pairs, {{10, 10}, {100, 20}}),
       Cat(Cat({kReadSmooth, kReadColour, pairs}, Cat(Xy(10, 10), Xy(100, 20))), {E})},
      {"pairs near and across", Packet(pairs, {{1, 10}, {100, 20}, {600, 30}, {700, 30}}),
       {kReadSmooth, kReadColour, pairs, E, P, pairs, E, P, pairs, E}},
      {"pairs beyond the outer bounds and a lone last vertex", Packet(pairs, {{-5, 10}, {-3, 20}, {50, 50}}),
       {kReadSmooth, kReadColour, pairs, E}},
  };
  for (const auto& r : rows) EXPECT_EQ(Walk(r.packet), r.want) << r.name;
  // With colour in the packet the colour register is not read.
  const uint32_t rgb = kVecAARgb;
  Words packet = {rgb, F(kO + 10), F(kO + 10), F(1), F(0), F(0), F(kO + 20), F(kO + 10), F(0), F(1), F(0), E};
  EXPECT_EQ(Walk(packet), Cat({kReadSmooth}, packet));
  EXPECT_EQ(Walk({strip, E}), Words{});
  EXPECT_EQ(Walk(Packet(strip, {{5, 5}})), (Words{kReadSmooth, kReadColour, strip, E}));
}

// Near the edge a stippled anti-aliased segment becomes two (footprint 1) or
// three aliased stippled lines one pixel apart, each in a piece packet of its
// own behind its stipple load.
TEST_F(SmoothWords, StippledSegmentsNearTheEdgeBecomeBundles) {
  const uint32_t strip = kVecAA | eng::kModeStippled, pairs = strip | eng::kModeSegments;
  const uint32_t stripPiece = (strip & ~eng::kModeAntiAliased) | 0x400A;
  const uint32_t pairPiece = (pairs & ~eng::kModeAntiAliased) | 0x4008;
  const uint32_t continued = strip | eng::kModeStippleContinues;
  const uint32_t entry = eng::StippleControl(15, 1);  // the prologue's stipple register, a fresh packet: bit 0
  for (bool narrow : {true, false}) {
    const int lines = narrow ? 2 : 3;
    // Inside the stippled bounds the strip goes whole after the empty packet
    // that starts its stipple.
    EXPECT_EQ(Walk(Packet(strip, {{10, 10}, {100, 20}}), narrow),
              Cat(Cat({kReadStipple, kReadSmooth, kReadColour, strip, E, continued}, Cat(Xy(10, 10), Xy(100, 20))), {E}));
    // Near the edge: a bundle of lines at minor offsets 0, +1 or −1, 0, +1.
    Words want = Cat({kReadStipple, kReadSmooth, kReadColour, strip, E, continued}, Xy(10, 100.3f));
    want.insert(want.end(), {E, stripPiece});
    for (int k = 0; k < lines; ++k) {
      const float off = float(k - (lines - 1) / 2);
      want.insert(want.end(), {E, kLoadStipple, entry, stripPiece});
      want = Cat(want, Cat(Xy(10, 100.3f + off), Xy(0.8f, 100.3f + off)));
    }
    want.push_back(E);
    EXPECT_EQ(Walk(Packet(strip, {{10, 100.3f}, {0.8f, 100.3f}}), narrow), want) << lines;
    // Pairs: no empty packet at entry, the piece packet opened without a vertex.
    want = {kReadStipple, kReadSmooth, kReadColour, pairs, E, pairPiece};
    for (int k = 0; k < lines; ++k) {
      const float off = float(k - (lines - 1) / 2);
      want.insert(want.end(), {E, kLoadStipple, entry, pairPiece});
      want = Cat(want, Cat(Xy(300.2f + off, 1.3f), Xy(310.2f + off, 40.3f)));
    }
    want.insert(want.end(), {E, kLoadStipple, entry, pairs});  // back to the client's header
    want = Cat(Cat(want, Cat(Xy(300, 100), Xy(310, 140))), {E});
    EXPECT_EQ(Walk(Packet(pairs, {{300.2f, 1.3f}, {310.2f, 40.3f}, {300, 100}, {310, 140}}), narrow), want) << lines;
  }
  // Pairs start every segment where the packet starts its stipple: at the
  // register's position only when the packet continues it.
  for (bool continues : {false, true}) {
    Words prologue = BlendingPrologue(0, 0, true);
    prologue[kmx::kProStippleRegister] = eng::StippleControl(15, 3, 5);  // bit 5, repeat factor 3
    const uint32_t header = pairs | (continues ? eng::kModeStippleContinues : 0);
    const Words got = Walk(Packet(header, {{300.2f, 1.3f}, {310.2f, 40.3f}}), true, prologue);
    ASSERT_GE(got.size(), 9u);
    EXPECT_EQ(got[8], continues ? eng::StippleControl(15, 3, 5) : eng::StippleControl(15, 3)) << continues;
  }
  // Across the edge, the pieces are cut to the screen and the first piece's
  // stipple accounts for the pixels cut away; the strip comes back inside in
  // a packet of the client's header with bit 14, after a stipple load.
  const Words got = Walk(Packet(strip, {{700.2f, 10.4f}, {600.2f, 10.4f}, {500.3f, 10.4f}}), true);
  size_t pieces = 0, loads = 0;
  for (uint32_t w : got) {
    pieces += w == stripPiece;
    loads += w == kLoadStipple;
  }
  EXPECT_EQ(pieces, 3u);  // the opening piece header and two lines
  EXPECT_EQ(loads, 3u);   // each line's, then the reload for the way back
  ASSERT_GE(got.size(), 10u);
  EXPECT_EQ(Words(got.end() - 9, got.end() - 5), (Words{E, kLoadStipple, got[got.size() - 7], continued}));
  EXPECT_NE(got[got.size() - 7], entry);
}

// ---- Both screens on the board -------------------------------------------------

struct UnionCase {
  const char* name;
  uint16_t arrangement;
  LONG left, top;
  bool narrow;
  bool stippled = false;
};

// Strips, a loop, independent segments, shaded segments, and stippled strips
// and segments, crossing the boundary (window x = 70 side by side, y = 60
// stacked) and running along it.
Words Drawing(bool stippled) {
  Words w = {eng::LoadRegister(eng::Reg::Color), 0xFF00FF00};
  auto add = [&](const Words& more) { w.insert(w.end(), more.begin(), more.end()); };
  add(Packet(kVecAA, {{10.3f, 10.2f}, {130.2f, 50.4f}, {20.1f, 100.3f}, {69.5f, 30.7f}, {71.2f, 105.1f}}));
  add(Packet(kVecAA, {{60.2f, 40.3f}, {80.1f, 45.2f}, {75.3f, 75.4f}, {55.1f, 70.2f}, {60.2f, 40.3f}}));  // a loop
  add({eng::LoadRegister(eng::Reg::Color), 0xFFFF0000});
  add(Packet(kVecAA | eng::kModeSegments,
             {{5.2f, 58.3f}, {135.1f, 62.2f}, {66.3f, 4.4f}, {73.2f, 106.3f}, {68.6f, 20.2f}, {71.4f, 20.2f}}));
  Words shaded = {kVecAARgb};
  for (auto [x, y, r] : {std::tuple{8.3f, 80.1f, 0.1f}, {132.2f, 20.4f, 0.9f}, {100.1f, 104.2f, 0.4f}})
    shaded.insert(shaded.end(), {F(kO + x), F(kO + y), F(r), F(0.5f), F(1.0f - r)});
  shaded.push_back(E);
  add(shaded);
  if (!stippled) return w;
  add({eng::LoadRegister(eng::Reg::Color, eng::Reg::StipplePattern, eng::Reg::StippleControl), 0xFFFFFF00, 0x0F3F,
       eng::StippleControl(15, 3)});
  add(Packet(kVecAA | eng::kModeStippled, {{4.2f, 20.3f}, {133.1f, 30.2f}, {8.4f, 44.1f}, {60.2f, 90.2f}}));
  add({eng::LoadRegister(eng::Reg::Color), 0xFF00FFFF});
  add(Packet(kVecAA | eng::kModeSegments | eng::kModeStippled,
             {{3.3f, 95.2f}, {136.2f, 101.1f}, {120.1f, 4.3f}, {20.2f, 9.1f}}));
  return w;
}

class SmoothUnion : public ::testing::TestWithParam<UnionCase> {};

TEST_P(SmoothUnion, BothScreensTogetherDrawWhatOneWideScreenDraws) {
  const UnionCase& c = GetParam();
  constexpr int kWidth = 140, kHeight = 110;
  constexpr uint32_t kGround = 0x00202020;
  const bool stacked = c.arrangement == kmx::kArrangementStacked;
  const StreamAt streamAt = [&](int x, int y) { return Cat(BlendingPrologue(x, y, c.narrow), Drawing(c.stippled)); };
  Image reference;
  ASSERT_NO_FATAL_FAILURE(DrawWide(streamAt, c.left, c.top, kWidth, kHeight, kGround, reference));
  Device d(Config(201, 2, c.arrangement));
  ASSERT_TRUE(d.Enable(Mode(640, 480, 32)));
  const Image split = DrawSplit(d, streamAt, c.left, c.top, kWidth, kHeight, kGround, stacked);
  auto at = [&](const std::vector<uint32_t>& img, int x, int y) {
    return x < 0 || y < 0 || x >= kWidth || y >= kHeight ? kGround : img[size_t(y) * kWidth + x];
  };
  // Within one pixel step of a pixel the other drew: what the aliased
  // bundles of a stippled segment near the cut draw against its coverage.
  auto near = [&](const std::vector<uint32_t>& img, int x, int y) {
    for (int v = -1; v <= 1; ++v)
      for (int u = -1; u <= 1; ++u)
        if (at(img, x + u, y + v) != kGround) return true;
    return false;
  };
  int drawn = 0, differences = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t got = at(split, x, y), want = at(reference, x, y);
      drawn += want != kGround;
      if (got == want) continue;
      const bool strong = (want >> 24) >= 0x80;  // at least half covered
      const bool tolerated = c.stippled && (got == kGround ? !strong || near(split, x, y) : near(reference, x, y));
      if (!tolerated && ++differences <= 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << got << " instead of " << want;
    }
  EXPECT_EQ(differences, 0);
  EXPECT_GT(drawn, 1000);
  EXPECT_TRUE(d.board->TakeFaults().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Arrangements, SmoothUnion,
    ::testing::Values(UnionCase{"side_by_side_three", kmx::kArrangementSideBySide, 570, 100, false},
                      UnionCase{"side_by_side_two", kmx::kArrangementSideBySide, 570, 100, true},
                      UnionCase{"stacked_three", kmx::kArrangementStacked, 100, 420, false},
                      UnionCase{"stacked_two", kmx::kArrangementStacked, 100, 420, true},
                      UnionCase{"side_by_side_stippled", kmx::kArrangementSideBySide, 570, 100, false, true},
                      UnionCase{"stacked_stippled_two", kmx::kArrangementStacked, 100, 420, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
