// Wide and one-eye outlines of clipped polygons: parallel passes per flagged
// edge written start first, the stipple carried from edge to edge, batches,
// header changes by direction and the non-finite drop; and the selection row.
#include "line_fixture.h"
#include "state/render_mode.h"

namespace kmx::icd::raster::test {
namespace {

constexpr Fmt kFlat{0x02};
constexpr uint32_t kLoadStipple = engine::LoadRegister(engine::Reg::StippleControl);

class WideOutlines : public LineTest {
 protected:
  std::array<ClipVertex, 8> records{};
  std::array<ClipVertex*, 10> list{};

  void SetUp() override {
    LineTest::SetUp();
    ctx->polygonList = list.data();
  }
  void Width(int32_t w) {
    const int32_t steps[3] = {0, 0, w};
    std::copy(steps, steps + 3, ctx->lineSteps);
    std::copy(steps, steps + 3, ctx->eyeLineSteps);
    ctx->lineHalfLow = ctx->eyeHalfLow = (w - 1) >> 1;
    ctx->lineHalf = ctx->eyeHalf = float(w >> 1);
    ctx->eyeSplit = 0;
  }
  // Entries at the given points with their edge flags, closed by the first.
  void Polygon(std::initializer_list<std::array<float, 3>> points) {
    int k = 0;
    for (const auto& p : points) {
      ClipVertex& c = records[k];
      c = {};
      c.x = p[0];
      c.y = p[1];
      c.w = 1.0f;
      c.weight0 = 1.0f;
      c.edgeFlag = uint8_t(p[2]);
      list[k++] = &c;
    }
    list[k++] = list[0];
    ctx->polygonCount = k;
  }
  void Draw(int index = 32) { PrimitiveRoutineTable[kOutlineRoutines + index](ctx, P(0), P(1), P(2), P(3)); }
  // One pass of the edge from entry a to entry b, moved by d on the minor axis.
  static void PutPass(std::vector<uint32_t>& e, const ClipVertex* a, const ClipVertex* b, bool xMajor, float d) {
    for (const ClipVertex* c : {a, b}) {
      e.push_back(W(c->x + (xMajor ? 0.0f : d)));
      e.push_back(W(c->y + (xMajor ? d : 0.0f)));
    }
  }
};

TEST_F(WideOutlines, PassesAcrossTheWidthStartAtTheEdgesStart) {
  struct Case {
    int32_t width;
    std::vector<float> offsets;
    float growth;
  } cases[] = {{3, {-1, 0, 1}, 1.0f}, {4, {-1, 0, 1, 2}, 2.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    StartHalf(0);
    ctx->openPacketHeader = 0;
    Width(c.width);
    const float box[4] = {5000.0f, 3000.0f, 5000.0f, 3000.0f};
    std::copy(box, box + 4, ctx->drawnBox);
    // An x-major edge drawn, a y-major one drawn, the closing edge not.
    Polygon({{4100, 4100, 1}, {4130, 4110, 1}, {4135, 4150, 0}});
    Draw();
    std::vector<uint32_t> e{VecHeader(kFlat, kBase | kPairs)};
    for (float d : c.offsets) PutPass(e, list[0], list[1], true, d);
    for (float d : c.offsets) PutPass(e, list[1], list[2], false, d);
    EXPECT_EQ(Stream(), e);
    EXPECT_EQ(ctx->drawnBox[2], 4100.0f - c.growth);
    EXPECT_EQ(ctx->drawnBox[3], 4110.0f + c.growth);
    EXPECT_EQ(ctx->drawnBox[0], 4130.0f - c.growth);
    EXPECT_EQ(ctx->drawnBox[1], 4135.0f + c.growth);
  }
}

TEST_F(WideOutlines, NothingFlaggedOrNonFiniteDrawsNothing) {
  Width(3);
  Polygon({{4100, 4100, 0}, {4130, 4110, 0}, {4135, 4150, 0}});
  Draw();
  EXPECT_TRUE(Stream().empty());
  // A NaN at an entry whose edges are not drawn still drops the primitive.
  for (float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    Polygon({{4100, 4100, 1}, {4130, 4110, 0}, {4135, bad, 0}});
    Draw();
    EXPECT_TRUE(Stream().empty());
    EXPECT_EQ(ctx->vertexProcs[1], &NullProc);
    for (ContextProc& p : ctx->vertexProcs) p = &IdleHandler;
  }
}

TEST_F(WideOutlines, StippleRestartsPerOutlineAndContinuesAcrossEdges) {
  Width(1);
  ctx->primitiveFlags = kTrackStipple;
  ctx->line.stippleRepeat = 3;
  // Continuing at 37.9: pattern bit 12, count 1 within the repeat.
  ctx->baseHeader |= kContinues;
  ctx->stipplePosition = std::bit_cast<uint32_t>(37.9f);
  Polygon({{4098.0f, 4100, 1}, {4101.5f, 4100, 1}, {4101.5f, 4110, 0}});
  Draw();
  const uint32_t h = VecHeader(kFlat, kBase | kContinues | kPairs);
  std::vector<uint32_t> e{h, kCloser, kLoadStipple, 0x010C010F, h};
  PutPass(e, list[0], list[1], true, 0);
  // From 2.0 to 5.5 the pattern advances by 2: the next edge starts at 39.
  e.insert(e.end(), {kCloser, kLoadStipple, 0x000D010F, h});
  PutPass(e, list[1], list[2], false, 0);
  EXPECT_EQ(Stream(), e);

  // Without the continuation bit the position starts at 0.
  StartHalf(0);
  ctx->openPacketHeader = 0;
  ctx->baseHeader = kBase;
  Draw();
  EXPECT_EQ(Stream()[3], 0x10Fu);
}

TEST_F(WideOutlines, VeryWideEdgesGoInBatchesOfFiveHundred) {
  Width(1048);
  ctx->primitiveFlags = kTrackStipple;
  Polygon({{4100, 4100, 1}, {4150, 4101, 0}});
  Draw();
  const uint32_t h = VecHeader(kFlat, kBase | kPairs);
  auto passes = [&](const std::vector<uint32_t>& words) {
    size_t n = 0;
    for (size_t i = 0; i + 1 < words.size(); ++i) n += words[i] == kLoadStipple;
    return n;
  };
  ASSERT_FALSE(flushed.empty());
  EXPECT_EQ(passes(flushed[0]), 500u);  // the first batch fits, the second does not
  size_t total = passes(Stream());
  for (const auto& f : flushed) {
    total += passes(f);
    EXPECT_EQ(f.front(), h);
    EXPECT_EQ(f.back(), kCloser);
  }
  EXPECT_EQ(total, 1048u);
}

// One eye: x-major edges carry the split header bits, y-major ones do not,
// and each change closes the run first.
TEST_F(WideOutlines, OneEyeChangesTheHeaderWithTheDirection) {
  Width(2);
  ctx->eyeLineSteps[0] = 1;
  ctx->eyeLineSteps[1] = 0;
  ctx->eyeLineSteps[2] = 0;
  ctx->eyeHalfLow = 1;
  ctx->eyeHalf = 1.0f;
  ctx->eyeSplit = 1;
  Polygon({{4100, 4100, 1}, {4130, 4110, 1}, {4135, 4150, 1}});
  Draw();
  const uint32_t hx = VecHeader(kFlat, kBase | kPairs) | 1u, hy = VecHeader(kFlat, kBase | kPairs);
  std::vector<uint32_t> headers;
  const auto s = Stream();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != hx && s[i] != hy) continue;
    if (!headers.empty() && headers.back() != s[i]) {
      EXPECT_EQ(s[i - 1], kCloser) << i;
    }
    headers.push_back(s[i]);
  }
  ASSERT_FALSE(headers.empty());
  EXPECT_EQ(headers.front(), hx);
  EXPECT_NE(std::find(headers.begin(), headers.end(), hy), headers.end());
  EXPECT_EQ(headers.back(), hy);  // the closing edge runs from (4135, 4150) back down: y-major
}

// A quad clipped to five vertices: six entries, six depths folded into one hit.
TEST_F(WideOutlines, SelectionFoldsEveryEntrysDepth) {
  std::array<uint32_t, 8> buffer{};
  ctx->renderMode = GL_SELECT;
  ctx->selectBuffer = ctx->selectWritePointer = buffer.data();
  ctx->selectEnd = buffer.data() + buffer.size();
  ctx->nameStackTop = ctx->nameStack;
  ctx->depthMax = 0xFFFFFF00u;
  Polygon({{4100, 4100, 0}, {4130, 4110, 1}, {4135, 4150, 0}, {4120, 4160, 1}, {4100, 4140, 0}});
  const float depths[5] = {4294967040.0f, 0.0f, 1e9f, 2e9f, 3e9f};
  for (int k = 0; k < 5; ++k) records[size_t(k)].z = depths[k];
  ASSERT_EQ(ctx->polygonCount, 6);
  Draw(kRowLineSelect);
  EXPECT_EQ(ctx->hitCount, 1u);
  EXPECT_EQ(buffer[0], 0u);
  EXPECT_EQ(buffer[1], 0u);
  EXPECT_EQ(buffer[2], 0xFFFFFFFFu);
  EXPECT_TRUE(Stream().empty());
}

// Depths beyond the depth range, and NaN, are held to its ends before they
// become 32-bit values.
TEST_F(WideOutlines, SelectDepthsAreHeldToTheDepthRange) {
  struct Case {
    float z;
    uint32_t depth;
  } cases[] = {{0.0f, 0u},
               {4294967040.0f, 0xFFFFFFFFu},
               {2147483520.0f, 0x80000000u},
               {-1e30f, 0u},
               {1e30f, 0xFFFFFFFFu},
               {std::numeric_limits<float>::infinity(), 0xFFFFFFFFu},
               {-std::numeric_limits<float>::infinity(), 0u},
               {std::numeric_limits<float>::quiet_NaN(), 0u}};
  std::array<uint32_t, 3> buffer{};
  ctx->depthMax = 0xFFFFFF00u;
  ctx->nameStackTop = ctx->nameStack;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    ctx->selectWritePointer = buffer.data();
    ctx->selectEnd = buffer.data() + buffer.size();
    ctx->hitOpen = 0;
    WriteSelectHit(ctx, c.z);
    EXPECT_EQ(buffer[1], c.depth);
    EXPECT_EQ(buffer[2], c.depth);
  }
}

}  // namespace
}  // namespace kmx::icd::raster::test
