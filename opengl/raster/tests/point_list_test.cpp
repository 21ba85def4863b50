// Point-list rasterizers: one point per flagged entry of the clipper's list,
// one room check for the list, mixed colours and texture words, the list's
// own rounding of y, the wide bounds and the non-finite drop.
#include "raster_fixture.h"

#include <limits>

#include "core/vertex_path.h"
#include "kmx/cmdbuf.h"

namespace kmx::icd::raster::test {
namespace {

constexpr uint32_t kPixCloser = 0x80000000;

class PointLists : public RasterTest {
 protected:
  RequestBufferHeader header{};
  std::array<ClipVertex, 8> entries{};
  std::array<ClipVertex*, 8> list{};

  void SetUp() override {
    RasterTest::SetUp();
    ctx->bufferView = reinterpret_cast<uint8_t*>(&header);
    header.dirtyBox = {0, 0, 640, 480};
    ctx->pointSizeClamped = ctx->eyePointSize = 1;
    for (size_t i = 0; i < list.size(); ++i) list[i] = &entries[i];
    ctx->polygonList = list.data();
  }
  // Entry i at (x, y) biased, weighted to argument `arg` alone unless given.
  void Entry(int i, float x, float y, bool flag = true, std::array<float, 4> k = {1, 0, 0, 0}, float w = 1.0f) {
    entries[i] = {x, y, 100.0f * float(i) + 0.25f, w, k[0], k[1], k[2], k[3], uint8_t(flag ? 1 : 0)};
    if (i + 1 > ctx->polygonCount) ctx->polygonCount = i + 1;
  }
  // A quad's four arguments: vertices 0-3; a triangle passes vertex 2 twice.
  void Draw(int index, bool triangle = false) {
    PrimitiveRoutineTable[kPointListRoutines + index](ctx, P(0), P(1), P(2), triangle ? P(2) : P(3));
  }
  // Records the hook and keeps the colour the test gave.
  static void KeepColor(RenderContext*, VertexRecord* r) {
    PointLists* t = static_cast<PointLists*>(current);
    t->hooks.push_back("C" + std::to_string(t->Id(r)));
  }
  static uint32_t Pos(int x, int y) { return uint32_t(y) << 16 | uint32_t(x); }
};

// A triangle clipped to four entries, one of them unflagged; y rounds to the
// nearest row (4105.5 gives row 10, where a single point gives 9).
TEST_F(PointLists, FlaggedEntriesBecomeOneRun) {
  Entry(0, 4105.5f, 4105.5f);
  Entry(1, 4120.2f, 4105.5f);
  Entry(2, 4120.2f, 4130.7f, false);
  Entry(3, 4105.5f, 4130.4f);
  Draw(0, true);
  EXPECT_EQ(Stream(), (std::vector<uint32_t>{kBase | engine::kPutPix, Pos(10, 10), Pos(24, 10), Pos(10, 34)}));
  EXPECT_EQ(ctx->openPacketHeader, kBase | engine::kPutPix);
  EXPECT_EQ(header.changeFlags, 0u);  // thin lists leave the box alone
  EXPECT_TRUE(hooks.empty());
}

TEST_F(PointLists, ColoursMixedByWeightOrFromTheFirstVertex) {
  const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 0};
  ctx->vertexColorProc = &KeepColor;
  for (GLenum model : {GL_SMOOTH, GL_FLAT}) {
    SCOPED_TRACE(model);
    StartHalf(0);
    ctx->openPacketHeader = 0;
    hooks.clear();
    ctx->lighting.shadeModel = model;
    v[0].drawColor = red;
    v[1].drawColor = blue;
    v[2].drawColor = v[3].drawColor = blue;
    Entry(0, 4100.0f, 4100.0f, true, {0.5f, 0.5f, 0, 0});
    Entry(1, 4101.0f, 4100.0f, true, {0, 0, 0.25f, 0.75f});
    Entry(2, 4102.0f, 4100.0f, true, {0, 1, 0, 0});
    Draw(3);
    std::vector<uint32_t> e{kBase | engine::PutPix(engine::primitive::PointFormatBits(2, true), 0)};
    const std::vector<std::array<float, 4>> colors =
        model == GL_SMOOTH ? std::vector<std::array<float, 4>>{{0.5f, 0, 0.5f, 0.5f}, {0, 0, 1, 0}, {0, 0, 1, 0}}
                           : std::vector<std::array<float, 4>>{{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
      e.push_back(Pos(4 + i, 4));
      for (float c : colors[i]) e.push_back(W(c));
    }
    EXPECT_EQ(Stream(), e);
    const std::vector<std::string> smooth{"C0", "C1", "C2", "C3"}, flat{"C0"};
    EXPECT_EQ(hooks, model == GL_SMOOTH ? smooth : flat);
  }
}

TEST_F(PointLists, DepthEntriesAreClosedSequences) {
  ctx->enable.fog = 1;
  Entry(0, 4100.0f, 4100.0f);
  Entry(1, 4101.0f, 4100.0f, false);
  Entry(2, 4102.0f, 4100.0f);
  entries[2].z = 1000.5f;
  Draw(5, true);
  std::vector<uint32_t> e;
  for (int i : {0, 2}) {
    e.insert(e.end(), {engine::LoadRegister(engine::Reg::Depth), i == 0 ? 0u : 1001u, kBase | engine::PutPix(engine::primitive::PointFormatBits(2, false), 0), Pos(4 + i, 4)});
    for (int k = 0; k < 3; ++k) e.push_back(W(v[0].foggedColor[k]));
    e.push_back(kPixCloser);
  }
  EXPECT_EQ(Stream(), e);
  // Smooth: every argument coloured; the repeated third vertex fogged once.
  EXPECT_EQ(hooks, (std::vector<std::string>{"C0", "C1", "C2", "C2", "F0", "F1", "F2"}));
}

// The room covers every entry, drawn or not, and is checked once.
TEST_F(PointLists, RoomForTheWholeListFirst) {
  struct Case {
    int index;
    uint32_t room;  // bytes that just do not fit: one short of the need
  } cases[] = {{0, 4 * 4 + 4 - 1}, {3, 20 * 4 + 4 - 1}, {4, 20 * 4 - 1}, {8, 48 * 4 + 4 - 1},
               {9, 76 * 4 - 1},    {11, 84 * 4 - 1},    {32, 12 * 4 - 1}, {41, 112 * 4 - 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    flushed.clear();
    StartHalf(0);
    ctx->openPacketHeader = 0;
    for (int i = 0; i < 4; ++i) Entry(i, 4100.0f + float(i), 4100.0f, i != 2);
    SetRoom(c.room);
    Draw(c.index);
    EXPECT_EQ(flushed.size(), 1u);
    EXPECT_TRUE(flushed[0].empty());
    StartHalf(0);
    SetRoom(c.room + 1);
    ctx->openPacketHeader = 0;
    Draw(c.index);
    EXPECT_EQ(flushed.size(), 1u);
  }
}

TEST_F(PointLists, AppendingRunFlushesAndReopens) {
  Entry(0, 4100.0f, 4100.0f);
  Entry(1, 4101.0f, 4100.0f);
  Entry(2, 4102.0f, 4100.0f);
  Draw(0);
  SetRoom(11);
  Draw(0);
  ASSERT_EQ(flushed.size(), 1u);
  EXPECT_EQ(flushed[0], (std::vector<uint32_t>{kBase | engine::kPutPix, Pos(4, 4), Pos(5, 4), Pos(6, 4), kPixCloser}));
  EXPECT_EQ(Stream(), (std::vector<uint32_t>{kBase | engine::kPutPix, Pos(4, 4), Pos(5, 4), Pos(6, 4)}));
}

TEST_F(PointLists, WideBoundsWidenTheBox) {
  ctx->pointSizeClamped = ctx->eyePointSize = 3;
  header.dirtyBox = {20, 20, 10, 10};
  // x0 from 10 to 40: the bounds run to 44, exclusive.
  Entry(0, 4096.0f + 11.0f, 4096.0f + 21.0f);
  Entry(1, 4096.0f + 41.0f, 4096.0f + 21.0f);
  Entry(2, 4096.0f + 5.0f, 4096.0f + 21.0f, false);
  Draw(32, true);
  EXPECT_EQ(Stream(), (std::vector<uint32_t>{kBase | engine::RecFill(), Pos(10, 20), 0x00030003, kBase | engine::RecFill(),
                                             Pos(40, 20), 0x00030003}));
  EXPECT_EQ(header.dirtyBox.x, 10);
  EXPECT_EQ(header.dirtyBox.width, 34);
  EXPECT_EQ(header.dirtyBox.y, 20);
  EXPECT_EQ(header.dirtyBox.height, 10);
  EXPECT_EQ(header.changeFlags, kChangeDirtyBox);

  // Nothing drawn: the box keeps its values, and is marked all the same.
  header.changeFlags = 0;
  for (ClipVertex& c : entries) c.edgeFlag = 0;
  StartHalf(0);
  Draw(32, true);
  EXPECT_TRUE(Stream().empty());
  EXPECT_EQ(header.dirtyBox.x, 10);
  EXPECT_EQ(header.dirtyBox.width, 34);
  EXPECT_EQ(header.changeFlags, kChangeDirtyBox);
}

TEST_F(PointLists, WideShadedEntriesLoadTheirMixedColour) {
  ctx->pointSizeClamped = ctx->eyePointSize = 2;
  Entry(0, 4100.3f, 4100.3f, true, {0, 1, 0, 0});
  Draw(33);
  const uint32_t packed = PackedColor(v[1].frontColor);
  // Even width: x = floor(4101.3), y = ceil(4100.3).
  EXPECT_EQ(Stream(), (std::vector<uint32_t>{engine::LoadRegister(engine::Reg::Color), packed, kBase | engine::RecFill(), Pos(4, 4), 0x00020002}));
  EXPECT_EQ(ctx->colorRegister, packed);
}

TEST_F(PointLists, TexturedScaleFromTheSmallestW) {
  UseTexture(GL_REPEAT, GL_CLAMP);
  for (int i = 0; i < 4; ++i) {
    v[i].generatedTexCoord[0] = 1.5f + float(i);
    v[i].generatedTexCoord[1] = 2.5f;
    v[i].generatedTexCoord[3] = 1.0f;
  }
  // Entry 0 is not drawn but sets the offsets: floor(1.5) in s, none in t.
  Entry(0, 4100.0f, 4100.0f, false, {1, 0, 0, 0}, 2.0f);
  Entry(1, 4101.0f, 4100.0f, true, {0, 1, 0, 0}, 1.0f);
  Entry(2, 4102.0f, 4100.0f, true, {0, 0, 1, 0}, 4.0f);
  Draw(8);
  EXPECT_EQ(ctx->textureScale, 100.0f);
  EXPECT_EQ(ctx->textureOffsetS, 1.0f);
  EXPECT_EQ(ctx->textureOffsetT, 0.0f);
  std::vector<uint32_t> e{kBase | engine::Vec(0x0E, engine::kModeSegments)};
  const float s1 = (2.5f - 1.0f) * 100.0f, s2 = (3.5f - 1.0f) * 25.0f;
  for (int k = 0; k < 2; ++k)
    for (float f : {4101.0f, 4100.0f, entries[1].z, s1, 250.0f, 100.0f}) e.push_back(W(f));
  for (int k = 0; k < 2; ++k)
    for (float f : {4102.0f, 4100.0f, entries[2].z, s2, 62.5f, 25.0f}) e.push_back(W(f));
  EXPECT_EQ(Stream(), e);
  EXPECT_EQ(hooks, (std::vector<std::string>{"T0", "T1", "T2", "T3"}));
}

TEST_F(PointLists, WideTexturedCornersAndBounds) {
  ctx->pointSizeClamped = ctx->eyePointSize = 3;
  header.dirtyBox = {20, 20, 10, 10};
  Entry(0, 4096.0f + 12.0f, 4096.0f + 22.0f);
  Draw(41);
  std::vector<uint32_t> e{engine::LoadRegister(engine::Reg::Color), PackedColor(v[0].frontColor), kBase | engine::Tri(engine::primitive::FormatBits(2, true, true, 0, false), 0)};
  const float stq[3] = {0.0f, 100.0f, 100.0f};
  for (auto [x, y] : {std::pair{4107.0f, 4117.0f}, {4107.0f, 4121.0f}, {4111.0f, 4117.0f}, {4111.0f, 4121.0f}})
    for (float f : {x, y, entries[0].z, stq[0], stq[1], stq[2]}) e.push_back(W(f));
  e.push_back(kCloser);
  EXPECT_EQ(Stream(), e);
  // Texture hooks come before the colour hooks in this member.
  EXPECT_EQ(hooks, (std::vector<std::string>{"T0", "T1", "T2", "T3", "C0", "C1", "C2", "C3"}));
  // Corners 11..15 unbiased: x 11, width int(15 - 11 + 1).
  EXPECT_EQ(header.dirtyBox.x, 11);
  EXPECT_EQ(header.dirtyBox.width, 19);
  EXPECT_EQ(header.dirtyBox.y, 20);
  EXPECT_EQ(header.dirtyBox.height, 10);
}

TEST_F(PointLists, NonFiniteEntryDropsTheWholePolygon) {
  ctx->openPacketHeader = kBase | engine::kPutPix;
  ctx->openPacketEnd = kPixCloser;
  Entry(0, 4100.0f, 4100.0f);
  Entry(1, 4101.0f, std::numeric_limits<float>::infinity());
  Entry(2, 4102.0f, 4100.0f);
  Draw(0);
  EXPECT_EQ(Stream(), (std::vector<uint32_t>{kPixCloser}));
  EXPECT_EQ(ctx->vertexProcs[1], &NullProc);
}

}  // namespace
}  // namespace kmx::icd::raster::test
