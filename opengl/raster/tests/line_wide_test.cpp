// Wide and one-eye lines: parallel lines along the minor axis, batches and
// their room checks, footprint toggles of the anti-aliased line register,
// per-line stipple reloads, the drawn box and the non-finite drop.
#include "line_fixture.h"

namespace kmx::icd::raster::test {
namespace {

constexpr Fmt kFlat{0x02};
constexpr uint32_t kLoadSmooth = engine::LoadRegister(engine::Reg::SmoothLine);
constexpr uint32_t kTwoRow = 1u << 16;

class WideLines : public LineTest {
 protected:
  // The fields the validation stores for rounded width w.
  void Width(int32_t w) {
    const int32_t steps[3] = {0, 0, w > 1 ? w : 1};
    std::copy(steps, steps + 3, ctx->lineSteps);
    std::copy(steps, steps + 3, ctx->eyeLineSteps);
    ctx->lineHalfLow = ctx->eyeHalfLow = w > 1 ? (w - 1) >> 1 : 0;
    ctx->lineHalf = ctx->eyeHalf = w > 1 ? float(w >> 1) : 0.0f;
    ctx->eyeSplit = 0;
  }
  // One eye, colour without alpha or texture: H = w + 1 rows split.
  void OneEyeSplit(int32_t w, int32_t three, int32_t two) {
    Width(w);
    ctx->eyeLineSteps[0] = three;
    ctx->eyeLineSteps[1] = two;
    ctx->eyeLineSteps[2] = 0;
    ctx->eyeHalfLow = w >> 1;
    ctx->eyeHalf = float((w + 1) >> 1);
    ctx->eyeSplit = 1;
  }
  // A line from vertex 0 to vertex 1, both moved by d along the minor axis.
  void PutLine(std::vector<uint32_t>& e, Fmt f, bool xMajor, float d) {
    for (int i : {0, 1})
      PutAt(e, f, i, v[i].window[0] + (xMajor ? 0.0f : d), v[i].window[1] + (xMajor ? d : 0.0f));
  }
  void Draw(int row) { kDrawWideLine[row].routine(ctx, P(1), P(0), nullptr, nullptr); }
};

TEST_F(WideLines, ParallelLinesAcrossTheMinorAxisByWidth) {
  struct Case {
    int32_t width;
    float sx, sy, ex, ey;
    bool xMajor;
    std::vector<float> offsets;
  } cases[] = {
      {2, 4100.0f, 4100.0f, 4150.0f, 4120.0f, true, {0.0f, 1.0f}},
      {3, 4100.0f, 4100.0f, 4150.0f, 4150.0f, true, {-1.0f, 0.0f, 1.0f}},  // 45 degrees is x-major
      {4, 4100.0f, 4100.0f, 4120.0f, 4150.0f, false, {-1.0f, 0.0f, 1.0f, 2.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    StartHalf(0);
    ctx->openPacketHeader = 0;
    Width(c.width);
    Place(0, c.sx, c.sy);
    Place(1, c.ex, c.ey);
    const float empty[4] = {5000.0f, 3000.0f, 5000.0f, 3000.0f};
    std::copy(empty, empty + 4, ctx->drawnBox);
    Draw(kLineRowFlat);
    std::vector<uint32_t> e{VecHeader(kFlat, kBase | kPairs)};
    for (float d : c.offsets) PutLine(e, kFlat, c.xMajor, d);
    EXPECT_EQ(Stream(), e);
    // The minor axis grows by half the width on each side; y is not lowered.
    const float margin = float(c.width >> 1);
    const float lo = (c.xMajor ? c.sy : c.sx) - margin, hi = (c.xMajor ? c.ey : c.ex) + margin;
    const std::array<float, 4> want = c.xMajor ? std::array<float, 4>{5000.0f, 3000.0f, lo, hi}
                                               : std::array<float, 4>{lo, hi, 5000.0f, 3000.0f};
    EXPECT_EQ((std::array<float, 4>{ctx->drawnBox[0], ctx->drawnBox[1], ctx->drawnBox[2], ctx->drawnBox[3]}), want);
  }
}

TEST_F(WideLines, SegmentsWithTheSameHeaderAppendToTheOpenPacket) {
  Width(2);
  Draw(kLineRowFlat);
  Draw(kLineRowFlat);
  std::vector<uint32_t> e{VecHeader(kFlat, kBase | kPairs)};
  for (int k = 0; k < 2; ++k) {
    PutLine(e, kFlat, false, 0.0f);
    PutLine(e, kFlat, false, 1.0f);
  }
  EXPECT_EQ(Stream(), e);
  EXPECT_EQ(ctx->openPacketEnd, kCloser);
}

// 600 stippled lines of 16 bytes, each behind its 16-byte reload: 500 fit
// the first half behind the header, the batch of 100 does not.
TEST_F(WideLines, VeryWideLineIsSentInBatchesOfFiveHundred) {
  Width(600);
  ctx->primitiveFlags = kTrackStipple;
  Place(0, 4100.0f, 4100.0f);
  Place(1, 4150.0f, 4101.0f);
  Draw(kLineRowFlat);
  const uint32_t h = VecHeader(kFlat, kBase | kPairs);
  std::vector<uint32_t> first{h}, second{h};
  for (int k = 0; k < 600; ++k) {
    std::vector<uint32_t>& e = k < 500 ? first : second;
    e.insert(e.end(), {kCloser, engine::LoadRegister(engine::Reg::StippleControl), 0x10F, h});
    PutLine(e, kFlat, true, float(k - 299));
  }
  first.push_back(kCloser);
  ASSERT_EQ(flushed.size(), 1u);
  EXPECT_EQ(flushed[0], first);
  EXPECT_EQ(Stream(), second);
}

TEST_F(WideLines, OneEyeLinesToggleTheFootprintRegisterOnlyWhenItDiffers) {
  struct Case {
    int32_t width, three, two;
    uint32_t registerBefore;
    std::vector<float> offsets;
    bool load;
  } cases[] = {
      {1, 0, 1, 0, {-0.5f}, true},             // one two-row line
      {1, 0, 1, kTwoRow, {-0.5f}, false},      // already two-row
      {2, 1, 0, kTwoRow, {-1.0f}, true},       // one three-row line
      {3, 0, 2, 0, {-1.5f, 0.5f}, true},       // two two-row lines
      {4, 1, 1, 0, {-2.0f, 0.5f}, true},       // three-row, then two-row: a load each
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    StartHalf(0);
    ctx->openPacketHeader = 0;
    OneEyeSplit(c.width, c.three, c.two);
    ctx->prologueImage[kProSmoothLineRegister] = c.registerBefore | 0x55;
    ctx->drawnBox[2] = 5000.0f;
    ctx->drawnBox[3] = 3000.0f;
    Place(0, 4100.0f, 4100.0f);
    Place(1, 4150.0f, 4110.0f);
    Draw(kLineRowShaded);
    constexpr Fmt kShaded{0x22};
    const uint32_t h = VecHeader(kShaded, kBase | kPairs | 1);
    std::vector<uint32_t> e{h};
    uint32_t reg = c.registerBefore | 0x55;
    auto toggle = [&](bool twoRow) {
      if (((reg & kTwoRow) != 0) == twoRow) return;
      reg = twoRow ? reg | kTwoRow : reg & ~kTwoRow;
      e.insert(e.end(), {kCloser, kLoadSmooth, reg, h});
    };
    size_t k = 0;
    for (int i = 0; i < c.three; ++i, ++k) {
      toggle(false);
      PutLine(e, kShaded, true, c.offsets[k]);
    }
    for (int i = 0; i < c.two; ++i, ++k) {
      toggle(true);
      PutLine(e, kShaded, true, c.offsets[k]);
    }
    EXPECT_EQ(Stream(), e);
    EXPECT_EQ(ctx->prologueImage[kProSmoothLineRegister], reg);
    const float margin = float((c.width + 1) >> 1);
    EXPECT_EQ(ctx->drawnBox[2], 4100.0f - margin);
    EXPECT_EQ(ctx->drawnBox[3], 4110.0f + margin);
  }
}

// Short of room at a footprint toggle or before the two-row group: the run
// is closed and the new half starts with the load and the header again.
TEST_F(WideLines, FootprintToggleShortOfRoomStartsTheNextHalf) {
  struct Case {
    int32_t width, three, two;
    uint32_t registerBefore, room;
    float offset;
  } cases[] = {
      {2, 1, 0, kTwoRow, 15, -1.0f},  // toggle needs 16 bytes
      {1, 0, 1, 0, 91, -0.5f},        // two-row group needs 92 for the flat format
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    StartHalf(0);
    flushed.clear();
    OneEyeSplit(c.width, c.three, c.two);
    ctx->prologueImage[kProSmoothLineRegister] = c.registerBefore;
    const uint32_t h = VecHeader(kFlat, kBase | kPairs | 1);
    ctx->openPacketHeader = h;  // a run with this header is open
    ctx->openPacketEnd = kCloser;
    Place(0, 4100.0f, 4100.0f);
    Place(1, 4150.0f, 4110.0f);
    SetRoom(c.room);
    Draw(kLineRowFlat);
    ASSERT_EQ(flushed.size(), 1u);
    EXPECT_EQ(flushed[0], std::vector<uint32_t>{kCloser});
    const uint32_t reg = c.registerBefore ^ kTwoRow;
    std::vector<uint32_t> e;
    if (c.two) e.insert(e.end(), {h, kCloser});  // the group's room check restarts the run first
    e.insert(e.end(), {kLoadSmooth, reg, h});
    PutLine(e, kFlat, true, c.offset);
    EXPECT_EQ(Stream(), e);
  }
}

TEST_F(WideLines, OneEyeYMajorLineIsSingleAtItsTruePosition) {
  OneEyeSplit(1, 0, 1);
  ctx->lineSteps[2] = 1;
  Place(0, 4100.0f, 4100.0f);
  Place(1, 4101.0f, 4150.0f);
  Draw(kLineRowFlat);
  std::vector<uint32_t> e{VecHeader(kFlat, kBase | kPairs)};
  PutLine(e, kFlat, false, 0.0f);
  EXPECT_EQ(Stream(), e);
  EXPECT_EQ(ctx->drawnBox[0], 4096.0f) << "margin 0";
}

TEST_F(WideLines, StrippedStippleReloadsTheRegisterBeforeEveryParallelLine) {
  Width(2);
  ctx->primitiveFlags = kTrackStipple;
  ctx->line.stippleRepeat = 2;
  ctx->baseHeader = kBase | kContinues;
  ctx->stipplePosition = std::bit_cast<uint32_t>(7.0f);
  ctx->prologueImage[kProStippleRegister] = 0x20F;
  Place(0, 4100.0f, 4100.0f);
  Place(1, 4110.0f, 4101.0f);
  Draw(kLineRowFlat);
  const uint32_t h = VecHeader(kFlat, kBase | kContinues | kPairs);
  const uint32_t reg = 0x020F | 3u << 16 | 1u << 24;  // 7 = 3 x 2 + 1
  std::vector<uint32_t> e{h};
  for (float d : {0.0f, 1.0f}) {
    e.insert(e.end(), {kCloser, engine::LoadRegister(engine::Reg::StippleControl), reg, h});
    PutLine(e, kFlat, true, d);
  }
  EXPECT_EQ(Stream(), e);
  EXPECT_EQ(StipplePos(), 17.0f) << "advanced once per segment";
}

TEST_F(WideLines, IndependentLinesSendNoStippleReloads) {
  Width(2);
  ctx->stipplePosition = std::bit_cast<uint32_t>(7.0f);
  Draw(kLineRowFlat);
  EXPECT_EQ(Stream().size(), 1u + 2 * 4);
  EXPECT_EQ(StipplePos(), 7.0f);
}

TEST_F(WideLines, TexturedAlphaLineIsTenWordsAVertex) {
  constexpr Fmt kTexAlpha{0x6E};
  UseTexture(GL_CLAMP, GL_CLAMP);
  Width(2);
  PrimitiveFn line = Routine(kLineRoutines, 32 + 15, "DrawWideLineTexturedShadedAlt");
  line(ctx, P(1), P(0), nullptr, nullptr);
  std::vector<uint32_t> e{VecHeader(kTexAlpha, kBase | kPairs)};
  const bool xMajor = false;  // the fixture's vertices climb twice as fast in y
  PutLine(e, kTexAlpha, xMajor, 0.0f);
  PutLine(e, kTexAlpha, xMajor, 1.0f);
  EXPECT_EQ(Stream(), e);
  EXPECT_EQ(e.size(), 1u + 2 * 20);
  EXPECT_EQ(hooks, (std::vector<std::string>{"C1", "C0", "T1", "T0"}));
}

TEST_F(WideLines, ShortRoomFlushesAndRestartsTheRunWithoutResend) {
  Width(3);
  Draw(kLineRowFlat);
  SetRoom(3 * 32 - 1);
  Draw(kLineRowFlat);
  ASSERT_EQ(flushed.size(), 1u);
  EXPECT_EQ(flushed[0].back(), kCloser);
  std::vector<uint32_t> e{VecHeader(kFlat, kBase | kPairs)};
  for (float d : {-1.0f, 0.0f, 1.0f}) PutLine(e, kFlat, false, d);
  EXPECT_EQ(Stream(), e);
}

TEST_F(WideLines, NonFiniteEndDropsTheRest) {
  Width(2);
  Draw(kLineRowFlat);
  std::vector<uint32_t> e = Stream();
  v[1].window[1] = INFINITY;
  Draw(kLineRowFlat);
  e.push_back(kCloser);
  EXPECT_EQ(Stream(), e);
  for (ContextProc p : ctx->vertexProcs) EXPECT_EQ(p, &NullProc);
}

}  // namespace
}  // namespace kmx::icd::raster::test
