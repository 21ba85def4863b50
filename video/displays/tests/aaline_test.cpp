// Anti-aliased lines of windows across two screens: the host rasterizer
// against the engine's own drawing, the words each screen receives for the
// four anti-aliased forms, and both screens together on the board against
// the uncut stream on one wide screen.
#include <cmath>
#include <tuple>
#include <limits>
#include <string>
#include <vector>

#include "device.h"
#include "kmx/cmdbuf.h"
#include "kmx/engine.h"
#include "parse.h"
#include "softclip.h"

namespace {

using kmxtest::Config;
using kmxtest::Device;
using kmxtest::Mode;
using Words = std::vector<uint32_t>;
namespace eng = kmx::engine;
namespace prim = kmx::engine::primitive;
using softclip::StreamVertex;

uint32_t F(float f) { return prim::FloatWord(f); }
constexpr float kO = 4096.0f;
const uint32_t E = prim::kVertexEnd;

constexpr uint32_t kBlendOver = 0x25;  // source alpha, one minus source alpha

// A fresh context's prologue drawing into buffer A at 32 bits, blending, with
// the smooth-line register's footprint.
Words Prologue(int originX, int originY, bool narrow) {
  Words w(kmx::kInitialPrologue, kmx::kInitialPrologue + kmx::kPrologueWords);
  w[kmx::kProWindowOrigin] = uint32_t(originY & 0x1FFF) << 16 | uint32_t(originX & 0x1FFF);
  w[kmx::kProBufferSelect] = 0x12;
  w[kmx::kProBlendLogic] = kBlendOver;
  w[kmx::kProSmoothLineRegister] = kBlendOver << 8 | kBlendOver | (narrow ? eng::kSmoothLineNarrow : 0);
  return w;
}

Words Cat(Words a, const Words& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A packet of float x, y vertices (window pixels), closed.
Words Packet(uint32_t header, std::initializer_list<std::pair<float, float>> points) {
  Words w = {header};
  for (auto [x, y] : points) {
    w.push_back(F(kO + x));
    w.push_back(F(kO + y));
  }
  w.push_back(E);
  return w;
}

constexpr uint32_t kAA = eng::kModeOwnMode | eng::kModeAntiAliased;
constexpr uint32_t kVecAA = eng::Vec(prim::FormatBits(2, false, false, 0, false), kAA);
constexpr uint32_t kVecAARgb = eng::Vec(prim::FormatBits(2, false, false, 2, false), kAA);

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
       0x0000030F});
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
  std::vector<uint32_t> reference(size_t(kWidth) * kHeight);
  {
    kmxtest::FreshDriver();
    kmx::Board board(Config(201));
    ASSERT_TRUE(board.SetMode(14));
    board.FillColor(0, 0, 0, 1280, 1024, kGround);
    board.Execute(0, Cat(Prologue(c.left, c.top, c.narrow), Drawing(c.stippled)));
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        reference[size_t(y) * kWidth + x] = board.Color(0, kmx::Buffer::A, c.left + x, c.top + y);
  }
  Device d(Config(201, 2, c.arrangement));
  ASSERT_TRUE(d.Enable(Mode(640, 480, 32)));
  for (int screen : {0, 1}) {
    const RECTL& r = d.pdev->screens[screen].screenRect;
    d.board->Drain(screen);
    d.board->FillColor(screen, 0, 0, 640, 480, kGround);
    const SHORT dx = SHORT(c.left - r.left), dy = SHORT(c.top - r.top);
    const Words stream = Cat(Prologue(dx, dy, c.narrow), Drawing(c.stippled));
    std::vector<ULONG> half(stream.begin(), stream.end());
    CritSecLock lock;
    d.pdev->screens[screen].fifoFree = 0;
    HandleSoftwareClipping(half.data(), LONG(half.size()), ULONG(half.size()), d.pdev, half.data(), dx, dy,
                           ULONG(screen));
  }
  d.board->Drain(0);
  d.board->Drain(1);
  std::vector<uint32_t> split(reference.size());
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int desktopX = c.left + x, desktopY = c.top + y;
      const int screen = (stacked ? desktopY >= 480 : desktopX >= 640) ? 1 : 0;
      split[size_t(y) * kWidth + x] = d.board->Color(screen, kmx::Buffer::A, desktopX - (stacked ? 0 : screen * 640),
                                                     desktopY - (stacked ? screen * 480 : 0));
    }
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
