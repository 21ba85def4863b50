// glClear on the simulated board: the register loads and fills the clear
// escape sends, and the pixels they leave, per buffer, scissor and screen.
#include <string>
#include <tuple>
#include <vector>

#include "clientbuffer.h"

namespace {

using kmxtest::Config;
using kmxtest::Extent;
using kmxtest::GLDesktop;
using kmxtest::Pos;

// Colour and depth differ, so a value that lands in the wrong plane shows up in the pixel checks.
constexpr ULONG kColour = 0x00336699, kDepth = 0x00ABCDEF, kPlaneMask = 0x00FFFFFF;
constexpr ULONG kFill = eng::RecFill(), kFillDepth = eng::RecFill(eng::kHostDrawing | eng::kModeDepthTest);

// The scissor borrows a RECTL, but its right and bottom hold a width and a height, not edges.
std::vector<ULONG> ClearPayload(ULONG flags, ULONG paletteFlag = 0, ULONG index = 0, RECTL scissor = {}) {
  kmx::ClearBuffersPayload p{};
  p.flags = flags;
  p.colour = kColour;
  p.planeMask = kPlaneMask;
  p.depth = kDepth;
  // The position is signed, so a scissor may start left of or above the window, as ScissorPartly
  // does with y = -5. The extents are unsigned.
  p.scissorX = int16_t(scissor.left);
  p.scissorY = int16_t(scissor.top);
  p.scissorWidth = uint16_t(scissor.right);
  p.scissorHeight = uint16_t(scissor.bottom);
  p.paletteFlag = paletteFlag;
  p.paletteIndex = index;
  std::vector<ULONG> words(sizeof p / 4);
  std::memcpy(words.data(), &p, sizeof p);
  return words;
}

ULONG Clear(GLDesktop& g, HWND w, const std::vector<ULONG>& payload) {
  return kmxtest::SendGl(g.device.so, kmx::GlCmdClearBuffers, g.At(w).wo, payload);
}

// A clear without depth leaves depth writes off: fills carry a depth.
std::vector<ULONG> Loads(ULONG origin, ULONG planeMask, ULONG index, ULONG pixelMode, bool depth) {
  // Two loads, each a header word naming its registers followed by their values in the same order:
  // four, then six. A clear with depth differs in one bit of the write enables, 0x4000. Values and
  // names have to be kept in step.
  return {eng::LoadRegister(eng::Reg::Color, eng::Reg::Depth, eng::Reg::DepthFunction, eng::Reg::RasterFunction), kColour, kDepth, 7,           0x63,  eng::LoadProtRegister(eng::Prot::Origin, eng::Prot::RasterMode, eng::Prot::WriteEnables, eng::Prot::PlaneMask, eng::Prot::PaletteSelect, eng::Prot::BufferSelect),
          origin,     0,       depth ? 0x50C0u : 0x10C0u, planeMask, index, pixelMode};
}

// The first members describe the request; those from command on describe the expected words and
// pixels.
struct ClearCase {
  const char* name;
  bool swapped;      // buffer B in front
  ULONG flags;
  ULONG paletteFlag, index;
  RECTL scissor;     // x, y, width, height
  ULONG command;     // 0: nothing is sent
  // loadedIndex can differ from the index requested: PaletteIndex asks for 13 and expects 5, its
  // low three bits, while PaletteFlagZero asks for 5 and expects 0.
  ULONG planeMask, loadedIndex, pixelMode;
  RECTL filled;      // window-relative left, top, right, bottom
};

class ClearTable : public ::testing::TestWithParam<ClearCase> {};

constexpr ULONG kC = kmx::kClearColour, kD = kmx::kClearDepth, kF = kmx::kClearFront, kB = kmx::kClearBack,
                kS = kmx::kClearScissor;
constexpr RECTL kAll{0, 0, 100, 100};

TEST_P(ClearTable, WordsAndPixels) {
  const ClearCase& c = GetParam();
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  const RECTL client{100, 50, 200, 150};
  HWND w = g.Add(client, true);
  // Front and back are roles, not fixed buffers. After a swap the back buffer is A, which is why
  // ColourBackSwapped expects mode 0x12 where ColourBack expects 0x22.
  if (c.swapped) {
    ASSERT_TRUE(g.Swap(w));
  }
  g.ClearLogs();
  // Starts out clear, so that finding it set afterwards shows that this clear loaded a palette
  // index.
  g.device.pdev->flags &= ~PDEV_PALETTE_INDEX_PLANE;
  ASSERT_EQ(Clear(g, w, ClearPayload(c.flags, c.paletteFlag, c.index, c.scissor)), 1u);
  std::vector<ULONG> expected;
  if (c.command != 0) {
    // The origin register takes the window's place on the screen, while the fill that follows is
    // relative to the window.
    expected = Loads(Pos(100, 50), c.planeMask, c.loadedIndex, c.pixelMode, (c.flags & kD) != 0);
    expected.insert(expected.end(), {c.command, Pos(c.filled.left, c.filled.top),
                                     Extent(c.filled.right - c.filled.left, c.filled.bottom - c.filled.top)});
  }
  // The whole log is compared, so a superfluous word fails the test as much as a wrong one.
  EXPECT_EQ(g.device.board->WordLog(0), expected);
  EXPECT_EQ((g.device.pdev->flags & PDEV_PALETTE_INDEX_PLANE) != 0, c.loadedIndex != 0);
  if (c.command == 0) return;

  // In the pixel mode 0x10 stands for writes to buffer A and 0x20 for writes to B; 0x32 has both.
  const bool writeA = (c.pixelMode & 0x10) != 0, writeB = (c.pixelMode & 0x20) != 0;
  const bool colour = (c.flags & kC) != 0, depth = (c.flags & kD) != 0;
  // Only the columns on either side of the left and right edges are read, over every row plus one
  // above and one below. That is where an off-by-one shows. For ScissorPartly these are columns
  // 89, 90, 99 and 100.
  for (LONG y = c.filled.top - 1; y <= c.filled.bottom; ++y)
    for (LONG x : {c.filled.left - 1, c.filled.left, c.filled.right - 1, c.filled.right}) {
      // Neighbours outside the 100 x 100 window are skipped.
      if (x < 0 || y < 0 || x >= 100 || y >= 100) continue;
      const bool in = x >= c.filled.left && x < c.filled.right && y >= c.filled.top && y < c.filled.bottom;
      const kmx::BoardPixel p = g.Px(client.left + x, client.top + y);
      EXPECT_EQ(p.a, in && colour && writeA ? kColour : 0u) << x << "," << y;
      EXPECT_EQ(p.b, in && colour && writeB ? kColour : 0u) << x << "," << y;
      EXPECT_EQ(p.depth, in && depth ? kDepth : 0u) << x << "," << y;
      EXPECT_EQ(p.palette, in ? c.loadedIndex : 0u) << x << "," << y;
    }
}

// ScissorPartly asks for 90..140 by -5..15, which the window cuts to 90..100 by 0..15.
// ScissorOutside starts at 100, the first column past the window, so nothing is left to send.
// DepthOnly still selects a buffer but loads a plane mask of 0, which keeps the colours.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClearTable,
    ::testing::Values(
        ClearCase{"ColourBack", false, kC | kB, 0, 0, {}, kFill, kPlaneMask, 0, 0x22, kAll},
        ClearCase{"ColourFront", false, kC | kF, 0, 0, {}, kFill, kPlaneMask, 0, 0x12, kAll},
        ClearCase{"ColourBothSwapped", true, kC | kF | kB, 0, 0, {}, kFill, kPlaneMask, 0, 0x32, kAll},
        ClearCase{"ColourBackSwapped", true, kC | kB, 0, 0, {}, kFill, kPlaneMask, 0, 0x12, kAll},
        ClearCase{"ColourAndDepth", false, kC | kD | kB, 0, 0, {}, kFillDepth, kPlaneMask, 0, 0x22, kAll},
        ClearCase{"DepthOnly", false, kD | kB, 0, 0, {}, kFillDepth, 0, 0, 0x22, kAll},
        ClearCase{"Neither", false, kB | kF, 0, 0, {}, 0, 0, 0, 0, {}},
        ClearCase{"PaletteFlagZero", false, kC | kB, 0, 5, {}, kFill, kPlaneMask, 0, 0x22, kAll},
        ClearCase{"PaletteIndex", false, kC | kB, 1, 13, {}, kFill, kPlaneMask, 5, 0x22, kAll},
        ClearCase{"ScissorInside", false, kC | kB | kS, 0, 0, {10, 10, 20, 20}, kFill, kPlaneMask, 0, 0x22,
                  {10, 10, 30, 30}},
        ClearCase{"ScissorPartly", false, kC | kB | kS, 0, 0, {90, -5, 50, 20}, kFill, kPlaneMask, 0, 0x22,
                  {90, 0, 100, 15}},
        ClearCase{"ScissorEmpty", false, kC | kB | kS, 0, 0, {10, 10, 0, 20}, 0, 0, 0, 0, {}},
        ClearCase{"ScissorOutside", false, kC | kB | kS, 0, 0, {100, 0, 10, 10}, 0, 0, 0, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Clear, CoveredPartsOfTheWindowKeepTheirPixels) {
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  HWND w = g.Add(RECTL{100, 50, 200, 150}, true);
  // Added later, this window lies on top and hides 150..200 by 50..100 of the first one.
  g.Add(RECTL{150, 0, 300, 100}, false);
  ASSERT_EQ(Clear(g, w, ClearPayload(kC | kD | kB)), 1u);
  // The points sit around the corner of the covered part: 149,99 is just inside the visible area,
  // 150,99 is the first hidden column and 199,100 the first visible row below the cover.
  for (auto [x, y, in] : {std::tuple{120, 60, true}, {149, 99, true}, {150, 99, false}, {199, 100, true},
                          {199, 99, false}, {99, 60, false}}) {
    EXPECT_EQ(g.Px(x, y).b, in ? kColour : 0u) << x << "," << y;
    EXPECT_EQ(g.Px(x, y).depth, in ? kDepth : 0u) << x << "," << y;
  }
}

TEST(Clear, StraddlingWindowIsClearedOnBothScreensRelativeToItsOrigin) {
  GLDesktop g(Config(201, 2));
  ASSERT_TRUE(g.ok);
  HWND w = g.Add(RECTL{600, 100, 700, 150}, true);
  g.ClearLogs();
  ASSERT_EQ(Clear(g, w, ClearPayload(kC | kB)), 1u);
  std::vector<ULONG> s0 = Loads(Pos(600, 100), kPlaneMask, 0, 0x22, false);
  // The second screen begins at column 640, so the window's origin there is 600 - 640 = -40. The
  // expected word holds it in 13 bits, 0x2000 - 40 = 0x1FD8, where Pos would give 0xFFD8.
  std::vector<ULONG> s1 = Loads(100u << 16 | 0x1FD8, kPlaneMask, 0, 0x22, false);
  s0.insert(s0.end(), {kFill, Pos(0, 0), Extent(40, 50)});
  // Still relative to the window: column 40 plus the origin of -40 is the second screen's left
  // edge. The widths 40 and 60 add up to the window's 100.
  s1.insert(s1.end(), {kFill, Pos(40, 0), Extent(60, 50)});
  EXPECT_EQ(g.device.board->WordLog(0), s0);
  EXPECT_EQ(g.device.board->WordLog(1), s1);
  for (LONG x : {600L, 639L, 640L, 699L}) EXPECT_EQ(g.Px(x, 149).b, kColour) << x;
  for (LONG x : {599L, 700L}) EXPECT_EQ(g.Px(x, 120).b, 0u) << x;
}

TEST(Clear, RefusedWithoutAWindowOfTheDriver) {
  GLDesktop g(Config(201));
  ASSERT_TRUE(g.ok);
  g.ClearLogs();
  WNDOBJ stranger{};
  // A window object that exists but whose pvConsumer is not one the driver set. It must be refused
  // just like a null one, with the same reason.
  stranger.pvConsumer = reinterpret_cast<PVOID>(uintptr_t(100000));
  EXPECT_EQ(kmxtest::SendGl(g.device.so, kmx::GlCmdClearBuffers, nullptr, ClearPayload(kC | kB)), 0u);
  EXPECT_EQ(ZqLastRefusal(), Refusal::kNotDriverWindow);
  EXPECT_EQ(kmxtest::SendGl(g.device.so, kmx::GlCmdClearBuffers, &stranger, ClearPayload(kC | kB)), 0u);
  EXPECT_EQ(ZqLastRefusal(), Refusal::kNotDriverWindow);
  // Checked once at the end, because neither refused call may have sent anything.
  EXPECT_TRUE(g.device.board->WordLog(0).empty());
}

}  // namespace
