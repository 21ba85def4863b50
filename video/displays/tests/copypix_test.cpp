// glCopyPixels on the simulated board: every copy is checked against a
// snapshot taken before it, so the result must be that of a memmove of the
// window's visible pixels, whatever the clip, the screens and the masks.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "clientbuffer.h"
#include "reqbuf.h"

namespace {

using kmx::gdi::Region;
using kmxtest::ClientBuffer;
using kmxtest::Config;
using kmxtest::GLDesktop;

uint32_t Code(LONG x, LONG y) { return 0x01000000u | uint32_t(x & 0xFFF) | uint32_t(y & 0xFFF) << 12; }

struct Copy {
  LONG sx, sy, w, h, dx, dy;
  ULONG mode = kmx::kCopyDrawFront;  // front to front
  ULONG rasterDepth = 0;
};

std::vector<ULONG> CopyPayload(const ClientBuffer& b, const Copy& c) {
  kmx::CopyPixelsPayload p{};
  p.mappingId = b.id;
  p.mappingSize = b.size;
  p.mode = c.mode;
  p.sourceX = int16_t(c.sx);
  p.sourceY = int16_t(c.sy);
  p.width = uint16_t(c.w);
  p.height = uint16_t(c.h);
  p.destX = int16_t(c.dx);
  p.destY = int16_t(c.dy);
  p.rasterDepth = c.rasterDepth;
  std::vector<ULONG> words(sizeof p / 4);
  std::memcpy(words.data(), &p, sizeof p);
  return words;
}

// A window with every pixel of the desktop around it coded by place.
class CopyPixels {
 public:
  CopyPixels(ULONG screens, RECTL client, std::vector<RECTL> above = {}, LONG format = 1)
      : g(Config(201, screens)), client_(client) {
    EXPECT_TRUE(g.ok);
    w = g.Add(client, true, format);
    for (const RECTL& r : above) g.Add(r, false);
    b.Layout(client.right - client.left, client.bottom - client.top);
    for (LONG y = client.top - 4; y < client.bottom + 4; ++y)
      for (LONG x = client.left - 4; x < client.right + 4; ++x) {
        if (x < 0 || y < 0 || x >= g.desktop.right || y >= g.desktop.bottom) continue;
        kmx::BoardPixel p = g.Px(x, y);
        p.a = Code(x, y);
        p.palette = uint8_t((x + y) & 7);
        g.SetPx(x, y, p);
      }
  }

  ULONG Run(const Copy& c) {
    before_.clear();
    for (LONG y = client_.top - 4; y < client_.bottom + 4; ++y)
      for (LONG x = client_.left - 4; x < client_.right + 4; ++x)
        if (x >= 0 && y >= 0 && x < g.desktop.right && y < g.desktop.bottom) before_[Key(x, y)] = g.Px(x, y);
    copy_ = c;
    return kmxtest::SendGl(g.device.so, kmx::GlCmdCopyPixels, g.At(w).wo, CopyPayload(b, c));
  }

  // Pixels of the destination inside `visible` and accepted by `passes`
  // hold the source's colour (and palette index when asked); all others are
  // as before.
  // eyeShift: lines the source moved to read the other eye.
  void Expect(const Region& visible, const std::function<bool(LONG, LONG)>& passes = {}, LONG eyeShift = 0) {
    int bad = 0;
    const LONG ox = copy_.sx - copy_.dx, oy = copy_.sy - copy_.dy + eyeShift;
    for (const auto& [key, old] : before_) {
      const LONG x = LONG(key % 100000), y = LONG(key / 100000);
      const LONG wx = x - client_.left, wy = y - client_.top;
      const bool inDest = wx >= copy_.dx && wx < copy_.dx + copy_.w && wy >= copy_.dy && wy < copy_.dy + copy_.h;
      const bool written = inDest && visible.Contains(x, y) && (!passes || passes(x, y));
      kmx::BoardPixel want = old;
      if (written) {
        const kmx::BoardPixel& src = before_.at(Key(x + ox, y + oy));
        want.a = src.a;
        if (copy_.mode & kmx::kCopyPaletteIndex) want.palette = src.palette;
      }
      const kmx::BoardPixel got = g.Px(x, y);
      if ((got.a != want.a || got.palette != want.palette) && bad++ < 4)
        ADD_FAILURE() << "pixel " << x << "," << y << " has " << std::hex << got.a << " want " << want.a;
    }
    EXPECT_EQ(bad, 0);
  }

  Region Visible() { return g.At(w).visible; }

  GLDesktop g;
  HWND w;
  ClientBuffer b;

 private:
  static long Key(LONG x, LONG y) { return long(y) * 100000 + x; }
  RECTL client_;
  Copy copy_;
  std::map<long, kmx::BoardPixel> before_;
};

TEST(CopyPixels, SortDirectionReadsEverySourcePixelBeforeItIsOverwritten) {
  const RECTL r{10, 10, 20, 20};
  struct Row {
    LONG x, y;
    ULONG direction;
  } rows[] = {{10, 10, CD_ANY},     {12, 10, CD_RIGHTDOWN}, {8, 10, CD_LEFTDOWN}, {10, 12, CD_RIGHTDOWN},
              {12, 12, CD_RIGHTDOWN}, {8, 12, CD_LEFTDOWN},  {10, 8, CD_RIGHTUP},  {12, 8, CD_RIGHTUP},
              {8, 8, CD_LEFTUP}};
  for (const Row& row : rows)
    EXPECT_EQ(GetBlitSortDirection(POINTL{row.x, row.y}, r), row.direction) << row.x << "," << row.y;
}

// Windows above cut the destination into rectangles that lie within the
// move's offset of each other: a wrong order copies copied pixels again.
TEST(CopyPixels, OverlappingMovesThroughAComplexClipActLikeMemmove) {
  const Copy moves[] = {{20, 20, 120, 100, 35, 28}, {35, 28, 120, 100, 20, 20}, {30, 10, 100, 60, 10, 10},
                        {10, 10, 100, 60, 30, 10},  {40, 40, 60, 60, 40, 20}};
  for (const Copy& c : moves) {
    SCOPED_TRACE(testing::Message() << c.sx << "," << c.sy << " to " << c.dx << "," << c.dy);
    CopyPixels t(1, RECTL{100, 50, 300, 250}, {RECTL{180, 40, 200, 120}, RECTL{90, 140, 150, 160}});
    ASSERT_GT(t.Visible().Rects().size(), 2u);
    ASSERT_EQ(t.Run(c), 1u);
    t.Expect(t.Visible());
  }
}

// Scissor (20, 10, 50 x 30): only pixels inside it are written.
TEST(CopyPixels, ScissoredCopyWritesOnlyInsideTheScissor) {
  CopyPixels t(1, RECTL{100, 50, 200, 150});
  t.b.header().clientFlags |= kmx::kClientScissor;
  t.b.header().maskRect = {20, 10, 50, 30};
  const ULONG baseBefore = t.g.device.pdev->drawCommandBase;
  ASSERT_EQ(t.Run(Copy{0, 0, 80, 60, 10, 5}), 1u);
  EXPECT_EQ(t.g.device.pdev->drawCommandBase, baseBefore);
  t.Expect(t.Visible(), [&](LONG x, LONG y) {
    const LONG wx = x - 100, wy = y - 50;
    return wx >= 20 && wx < 70 && wy >= 10 && wy < 40;
  });
  const kmx::BufferBox& s = t.b.header().scissorRect;
  EXPECT_EQ((std::vector<LONG>{s.left, s.top, s.right, s.bottom}), (std::vector<LONG>{120, 60, 170, 90}));
}

// Destination depths vary by place; plane 0 lets the copy write only where
// the raster depth passes the client's depth function against them, inside
// the scissor when it is on.
TEST(CopyPixels, DepthMaskedCopiesWriteOnlyPassingPixels) {
  struct Case {
    ULONG screens;
    RECTL client;
    Copy copy;
    bool scissor;
    ULONG func;  // 1 less, 4 greater, 6 greater or equal
  } cases[] = {{1, {100, 50, 200, 150}, {0, 0, 80, 60, 10, 5}, false, 1},
               {1, {100, 50, 200, 150}, {0, 0, 80, 60, 10, 5}, false, 4},
               {1, {100, 50, 200, 150}, {0, 0, 80, 60, 10, 5}, true, 6},
               // From screen 1 to screen 0, and across the boundary: the host part is masked too.
               {2, {560, 100, 720, 200}, {100, 10, 30, 20, 10, 30}, true, 1},
               {2, {560, 100, 720, 200}, {40, 20, 60, 40, 60, 10}, false, 4}};
  constexpr ULONG kRaster = 50000;
  auto depthAt = [](LONG x, LONG y) { return ULONG((x * 7 + y * 13) % 100) * 1000; };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.screens << " screens, scissor " << c.scissor << " function " << c.func);
    CopyPixels t(c.screens, c.client);
    for (LONG y = c.client.top; y < c.client.bottom; ++y)
      for (LONG x = c.client.left; x < c.client.right; ++x) {
        kmx::BoardPixel px = t.g.Px(x, y);
        px.depth = depthAt(x, y);
        t.g.SetPx(x, y, px);
      }
    if (c.scissor) {
      t.b.header().clientFlags |= kmx::kClientScissor;
      t.b.header().maskRect = {20, 10, 50, 30};
    }
    t.b.prologue(0)[kmx::kProDepthFunc] = c.func;
    Copy copy = c.copy;
    copy.mode |= kmx::kRasterDepthTest << 16;
    copy.rasterDepth = kRaster;
    ASSERT_EQ(t.Run(copy), 1u);
    t.Expect(t.Visible(), [&](LONG x, LONG y) {
      const ULONG d = depthAt(x, y);
      const bool depthPasses = c.func == 1 ? kRaster < d : c.func == 4 ? kRaster > d : kRaster >= d;
      const LONG wx = x - c.client.left, wy = y - c.client.top;
      return depthPasses && (!c.scissor || (wx >= 20 && wx < 70 && wy >= 10 && wy < 40));
    });
  }
}

struct MaskCase {
  const char* name;
  bool scissor;
  bool depth;
  std::vector<ULONG> plane;  // words that build plane 0 after it is cleared
  ULONG control;             // raster mode the copy loads
};

class MaskedCopy : public ::testing::TestWithParam<MaskCase> {};

// Plane 0 is cleared over the destination, then set where the copy may
// write: inside the scissor, and where the raster depth passes the depth
// function against the destination's depth; the copy itself runs with the
// depth test off and plane 0 on.
TEST_P(MaskedCopy, PlaneZeroIsBuiltOverTheDestination) {
  const MaskCase& m = GetParam();
  CopyPixels t(1, RECTL{100, 50, 200, 150});
  if (m.scissor) {
    t.b.header().clientFlags |= kmx::kClientScissor;
    t.b.header().maskRect = {20, 10, 50, 30};
  }
  t.b.prologue(0)[kmx::kProDepthFunc] = 1;
  Copy c{0, 0, 80, 60, 10, 5};
  c.mode |= (m.depth ? kmx::kRasterDepthTest : 0) << 16;
  c.rasterDepth = 45500;
  t.g.ClearLogs();
  ASSERT_EQ(t.Run(c), 1u);
  std::vector<ULONG> want{eng::LoadRegister(eng::Reg::Color), 0,          eng::LoadProtRegister(eng::Prot::Origin, eng::Prot::RasterMode, eng::Prot::WriteEnables, eng::Prot::PlaneMask, eng::Prot::BufferSelect), 0, 0x2000, 1, 0, 8,
                          eng::FastRecFill(), 55u << 16 | 110, 60u << 16 | 80};  // screen-relative
  want.insert(want.end(), m.plane.begin(), m.plane.end());
  want.insert(want.end(), {eng::LoadRegister(eng::Reg::Depth, eng::Reg::AlphaTest, eng::Reg::RasterFunction, eng::Reg::Plain9), 45500, kmx::kInitialPrologue[6], kmx::kInitialPrologue[8],
                           kmx::kInitialPrologue[9], eng::LoadProtRegister(eng::Prot::Origin, eng::Prot::RasterMode, eng::Prot::WriteEnables, eng::Prot::PlaneMask, eng::Prot::BufferSelect), 50u << 16 | 100, m.control, 0xC0, 0xFFFFFFFF, 0x12});
  std::vector<ULONG> log = t.g.device.board->WordLog(0);
  ASSERT_GE(log.size(), want.size());
  EXPECT_EQ(std::vector<ULONG>(log.begin(), log.begin() + long(want.size())), want);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, MaskedCopy,
    ::testing::Values(
        MaskCase{"Scissor", true, false, {eng::LoadRegister(eng::Reg::Color, eng::Reg::RasterFunction), 0xFFFFFFFF, 0x63, eng::RecFill(), 60u << 16 | 120, 30u << 16 | 50},
                 0x1001000},
        MaskCase{"Depth", false, true,
                 {eng::LoadRegister(eng::Reg::Color, eng::Reg::Depth, eng::Reg::DepthFunction, eng::Reg::RasterFunction), 0xFFFFFF, 45500, 1, 0x63, eng::LoadProtRegister(eng::Prot::RasterMode), 0x2400, eng::RecFill(), 55u << 16 | 110,
                  60u << 16 | 80},
                 0x1001000},
        MaskCase{"ScissorAndDepth", true, true,
                 {eng::LoadRegister(eng::Reg::Color, eng::Reg::Depth, eng::Reg::DepthFunction, eng::Reg::RasterFunction), 0xFFFFFF, 45500, 1, 0x63, eng::LoadProtRegister(eng::Prot::RasterMode), 0x2400, eng::RecFill(), 60u << 16 | 120,
                  30u << 16 | 50},
                 0x1001000}),
    [](const auto& info) { return std::string(info.param.name); });

struct CrossCase {
  const char* name;
  Copy copy;
  bool palette;
};

class CopyBetweenScreens : public ::testing::TestWithParam<CrossCase> {};

TEST_P(CopyBetweenScreens, PartsOnTheOtherScreenGoThroughTheHost) {
  const CrossCase& c = GetParam();
  CopyPixels t(2, RECTL{560, 100, 720, 200});
  Copy copy = c.copy;
  if (c.palette) copy.mode |= kmx::kCopyPaletteIndex;
  t.g.ClearLogs();
  ASSERT_EQ(t.Run(copy), 1u);
  t.Expect(t.Visible());
  // The host moves pixels by block puts, with their palette index when asked.
  const ULONG put = (c.palette ? eng::PutBlk32x() : eng::PutBlk32()) | eng::kHostDrawing;
  bool seen = false;
  for (int s : {0, 1})
    for (ULONG word : t.g.device.board->WordLog(s)) seen |= word == put;
  EXPECT_TRUE(seen);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, CopyBetweenScreens,
    ::testing::Values(CrossCase{"OneToZero", {100, 10, 30, 20, 10, 30}, false},
                      CrossCase{"OneToZeroWithPalette", {100, 10, 30, 20, 10, 30}, true},
                      CrossCase{"ZeroToOne", {10, 10, 40, 20, 110, 50}, false},
                      CrossCase{"StraddlingMoveLeft", {60, 10, 60, 40, 40, 20}, false},
                      CrossCase{"StraddlingMoveRight", {40, 20, 60, 40, 60, 10}, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct EyeCase {
  const char* name;
  ULONG eyes;  // read and draw eye bits of the mode
  LONG dy;     // destination row; the source row is 10
  LONG shift;  // lines the source moves
};

class StereoCopy : public ::testing::TestWithParam<EyeCase> {};

// The eyes interleave by line (left on even desktop lines): the source's
// top moves one line to read the eye asked for.
TEST_P(StereoCopy, SourceMovesToTheEyeRead) {
  const EyeCase& c = GetParam();
  CopyPixels t(1, RECTL{100, 50, 200, 150}, {}, 3);
  ASSERT_NE(ZqFindGLWindow(t.g.At(t.w).wo)->pixelFormat->dwFlags & PFD_STEREO, 0u);
  Copy copy{10, 10, 30, 20, 40, c.dy};
  copy.mode |= c.eyes;
  ASSERT_EQ(t.Run(copy), 1u);
  t.Expect(t.Visible(), {}, c.shift);
}

constexpr ULONG kReadRight = kmx::kCopyReadRight, kDrawLeft = kmx::kCopyDrawLeft, kDrawRight = kmx::kCopyDrawRight;

INSTANTIATE_TEST_SUITE_P(
    Eyes, StereoCopy,
    ::testing::Values(EyeCase{"LeftToRightParitiesDiffer", kDrawRight, 21, -1},
                      EyeCase{"LeftToRightParitiesEqual", kDrawRight, 20, 0},
                      EyeCase{"RightToLeftParitiesDiffer", kReadRight | kDrawLeft, 21, 1},
                      EyeCase{"RightToLeftParitiesEqual", kReadRight | kDrawLeft, 20, 0},
                      EyeCase{"LeftToLeftParitiesEqual", kDrawLeft, 20, -1},
                      EyeCase{"RightToRightParitiesEqual", kReadRight | kDrawRight, 20, 1},
                      EyeCase{"RightToRightParitiesDiffer", kReadRight | kDrawRight, 21, 0},
                      EyeCase{"NoDrawEye", kReadRight, 21, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct PrologueCase {
  const char* name;
  bool secondHalf;
  bool secondEngine;
  ULONG offset;  // where the copy finds the prologue
};

class CopyPrologue : public ::testing::TestWithParam<PrologueCase> {};

TEST_P(CopyPrologue, RegistersComeFromTheHalfTheClientFills) {
  const PrologueCase& c = GetParam();
  CopyPixels t(1, RECTL{100, 50, 200, 150});
  if (c.secondHalf) t.b.header().bufferState |= kmx::kStateHalf2Next;
  const ULONG word = c.offset / 4;
  t.b.words()[word + kmx::kProAlphaTest] = 0xA1;
  t.b.words()[word + kmx::kProBlendLogic] = 0x63;
  t.b.words()[word + kmx::kProRegister9] = 0xA9;
  t.b.words()[word + kmx::kProColorPlaneMask] = 0x00FFFFFF;
  if (c.secondEngine) VexaPresentFlag = 1;
  t.g.ClearLogs();
  ULONG r = t.Run(Copy{0, 0, 10, 10, 20, 20});
  VexaPresentFlag = 0;
  ASSERT_EQ(r, 1u);
  const std::vector<ULONG> want{eng::LoadRegister(eng::Reg::Depth, eng::Reg::AlphaTest, eng::Reg::RasterFunction, eng::Reg::Plain9), 0,    0xA1,       0x63, 0xA9, eng::LoadProtRegister(eng::Prot::Origin, eng::Prot::RasterMode, eng::Prot::WriteEnables, eng::Prot::PlaneMask, eng::Prot::BufferSelect),
                                50u << 16 | 100, 0, 0xC0, 0x00FFFFFF, 0x12};
  const std::vector<ULONG> log = t.g.device.board->WordLog(0);
  ASSERT_GE(log.size(), want.size());
  EXPECT_EQ(std::vector<ULONG>(log.begin(), log.begin() + long(want.size())), want);
}

INSTANTIATE_TEST_SUITE_P(Layouts, CopyPrologue,
                         ::testing::Values(PrologueCase{"FirstHalf", false, false, 272},
                                           PrologueCase{"SecondHalf", true, false, 102536},
                                           PrologueCase{"SecondEngineFirstHalf", false, true, 304},
                                           PrologueCase{"SecondEngineSecondHalf", true, true, 102564}),
                         [](const auto& info) { return std::string(info.param.name); });

// The copy opens the context's command buffer too: flushes around it go on
// alternating halves and reach the board.
TEST(CopyPixels, FlushesBeforeAndAfterACopyStillReachTheBoard) {
  CopyPixels t(1, RECTL{100, 50, 200, 150});
  t.b.prologue(0)[kmx::kProColor] = 0xFF0000FF;
  t.b.prologue(1)[kmx::kProColor] = 0xFF00FF00;
  ULONG len0 = t.b.Put(0, {eng::RecFill(), 0, 1u << 16 | 1}), len1 = t.b.Put(1, {eng::RecFill(), 1, 1u << 16 | 1});
  ASSERT_EQ(kmxtest::Flush(t.g, t.w, t.b, len0), 1u);
  ASSERT_EQ(t.Run(Copy{50, 50, 10, 10, 60, 60, kmx::kCopyReadBack | kmx::kCopyDrawBack}), 1u);
  EXPECT_EQ(t.g.Px(165, 115).b, t.g.Px(155, 105).b);
  ASSERT_EQ(kmxtest::Flush(t.g, t.w, t.b, len1), 1u);
  EXPECT_EQ(t.b.CurrentHalf(), 0);
  EXPECT_EQ(t.g.Px(100, 50).b, 0xFF0000FFu);
  EXPECT_EQ(t.g.Px(101, 50).b, 0xFF00FF00u);
}

TEST(CopyPixels, PaletteCopyMarksThePaletteIndexPlaneInUse) {
  for (ULONG index : {0u, 3u}) {
    CopyPixels t(1, RECTL{100, 50, 200, 150});
    t.b.prologue(0)[kmx::kProPaletteSelect] = index;
    t.g.device.pdev->flags &= ~PDEV_PALETTE_INDEX_PLANE;
    ASSERT_EQ(t.Run(Copy{0, 0, 10, 10, 20, 20, kmx::kCopyDrawFront | kmx::kCopyPaletteIndex}), 1u);
    t.Expect(t.Visible());
    EXPECT_EQ((t.g.device.pdev->flags & PDEV_PALETTE_INDEX_PLANE) != 0, index != 0) << index;
  }
}

// A screen that only the source meets is read, never masked: no plane is
// built over an inverted rectangle there.
TEST(CopyPixels, ScreenMetOnlyByTheSourceBuildsNoPlane) {
  CopyPixels t(2, RECTL{560, 100, 720, 200});
  t.b.header().clientFlags |= kmx::kClientScissor;
  t.b.header().maskRect = {0, 0, 160, 100};
  t.g.ClearLogs();
  ASSERT_EQ(t.Run(Copy{100, 10, 30, 20, 10, 30}), 1u);
  t.Expect(t.Visible());
  auto fills = [&](int s) {
    int n = 0;
    for (ULONG word : t.g.device.board->WordLog(s)) n += word == eng::FastRecFill();
    return n;
  };
  EXPECT_EQ(fills(0), 1);
  EXPECT_EQ(fills(1), 0);
}

// Unclipped windows copy the whole rectangle, as clears treat them.
TEST(CopyPixels, TrivialClipCopiesTheWholeRectangle) {
  CopyPixels t(1, RECTL{100, 50, 200, 150});
  t.g.At(t.w).wo->coClient.iDComplexity = DC_TRIVIAL;
  ASSERT_EQ(t.Run(Copy{0, 0, 50, 40, 30, 20}), 1u);
  t.Expect(Region(RECTL{100, 50, 200, 150}));
}

TEST(CopyPixels, RefusedForABadMappingOrWindow) {
  CopyPixels t(1, RECTL{100, 50, 200, 150});
  t.g.ClearLogs();
  std::vector<ULONG> p = CopyPayload(t.b, Copy{0, 0, 10, 10, 20, 20});
  const struct {
    ULONG size;
    Refusal why;
  } sizes[] = {{kmx::kSharedCommandBufferSize - 4, Refusal::kMappingSizeMismatch},
               {kmx::kSharedCommandBufferSize + 4, Refusal::kMappingNotOpened},
               {300, Refusal::kMappingTooSmall}};
  for (const auto& c : sizes) {
    p[1] = c.size;
    EXPECT_EQ(kmxtest::SendGl(t.g.device.so, kmx::GlCmdCopyPixels, t.g.At(t.w).wo, p), 0u) << c.size;
    EXPECT_EQ(ZqLastRefusal(), c.why) << c.size;
  }
  p[1] = t.b.size;
  EXPECT_EQ(kmxtest::SendGl(t.g.device.so, kmx::GlCmdCopyPixels, nullptr, p), 0u);
  EXPECT_EQ(ZqLastRefusal(), Refusal::kNotDriverWindow);
  // Reopening the mapping may reload the GDI state; no copy is set up.
  for (ULONG word : t.g.device.board->WordLog(0)) EXPECT_NE(word, eng::LoadRegister(eng::Reg::Depth, eng::Reg::AlphaTest, eng::Reg::RasterFunction, eng::Reg::Plain9));
}

}  // namespace
