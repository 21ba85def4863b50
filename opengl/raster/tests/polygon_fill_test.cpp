// Polygon-fill rasterizers: the clipped polygon as one fan-as-strip packet,
// colours and texture coordinates mixed by the clipper's weights.
#include <cmath>

#include "raster_fixture.h"

namespace kmx::icd::raster::test {
namespace {

constexpr Fmt kShaded{0x22};
constexpr Fmt kTexShaded{0x2E};

class PolygonFill : public RasterTest {
 protected:
  std::array<ClipVertex, 16> pool{};
  std::array<ClipVertex*, 17> list{};

  // List vertex k at (x, y) with weights over the four arguments.
  void Clip(int k, float x, float y, std::array<float, 4> wt, float w = 1.0f) {
    pool[k] = {x, y, 500.0f * float(k), w, wt[0], wt[1], wt[2], wt[3], 1};
    list[k] = &pool[k];
    ctx->polygonList = list.data();
    ctx->polygonCount = k + 1 > ctx->polygonCount ? k + 1 : ctx->polygonCount;
  }
  // Expected words of list vertex k in a shaded format, colour mixed from
  // the arguments' colours.
  void PutList(std::vector<uint32_t>& e, int k, const VertexRecord* const (&p)[4], bool depth = false,
               const float* stq = nullptr) {
    const ClipVertex& c = pool[k];
    e.push_back(W(c.x));
    e.push_back(W(c.y));
    if (depth) e.push_back(W(c.z));
    if (stq)
      for (int i = 0; i < 3; ++i) e.push_back(W(stq[i]));
    for (int i = 0; i < 3; ++i)
      e.push_back(W(c.weight0 * p[0]->drawColor[i] + c.weight1 * p[1]->drawColor[i] +
                    c.weight2 * p[2]->drawColor[i] + c.weight3 * p[3]->drawColor[i]));
  }
};

TEST_F(PolygonFill, TriangleClippedToThreeVertices) {
  Clip(0, 4100.0f, 4100.0f, {0, 0, 1, 0});
  Clip(1, 4200.0f, 4100.0f, {0, 1, 0, 0});
  Clip(2, 4150.0f, 4150.0f, {1, 0, 0, 0});
  PrimitiveFn fill = Routine(kPolygonFillRoutines, 1, "DrawPolygonFillShaded");
  fill(ctx, P(2), P(1), P(0), P(0));
  const VertexRecord* const p[4] = {P(2), P(1), P(0), P(0)};
  std::vector<uint32_t> e{kShaded.header()};
  for (int k : {1, 0, 2}) PutList(e, k, p);
  EXPECT_EQ(Stream(), e);
  EXPECT_EQ(ctx->openPacketHeader, kShaded.header());
  EXPECT_EQ(ctx->openPacketEnd, kCloser);
  // The clipped vertex at L1 is the argument p1 itself.
  EXPECT_EQ(e[3], W(v[1].frontColor[0]));
}

// A quad cut by one plane: five vertices, L1, L0, L2, L0, L3, L0, L4. The
// cut vertices halfway along p0-p1 and p2-p3 get the averages.
TEST_F(PolygonFill, QuadClippedToAPentagon) {
  Clip(0, 4100.0f, 4100.0f, {0, 0, 0, 1});
  Clip(1, 4200.0f, 4100.0f, {0, 0, 1, 0});
  Clip(2, 4250.0f, 4150.0f, {0, 0, 0.5f, 0.5f});
  Clip(3, 4200.0f, 4200.0f, {0.5f, 0.5f, 0, 0});
  Clip(4, 4100.0f, 4200.0f, {1, 0, 0, 0});
  Routine(kPolygonFillRoutines, 1, "DrawPolygonFillShaded")(ctx, P(3), P(2), P(1), P(0));
  const VertexRecord* const p[4] = {P(3), P(2), P(1), P(0)};
  std::vector<uint32_t> e{kShaded.header()};
  for (int k : {1, 0, 2, 0, 3, 0, 4}) PutList(e, k, p);
  EXPECT_EQ(Stream(), e);
  EXPECT_EQ((std::vector<std::string>{"C3", "C0", "C1", "C2"}), hooks);
  EXPECT_EQ(e[3 + 5 * 4], W(0.5f * v[3].frontColor[0] + 0.5f * v[2].frontColor[0]));
}

TEST_F(PolygonFill, FlatShadingGivesEveryVertexTheFirstArgumentsColour) {
  ctx->lighting.shadeModel = GL_FLAT;
  Clip(0, 4100.0f, 4100.0f, {0.2f, 0.3f, 0.5f, 0});
  Clip(1, 4200.0f, 4100.0f, {0.7f, 0.3f, 0, 0});
  Clip(2, 4150.0f, 4150.0f, {0, 0, 1, 0});
  Routine(kPolygonFillRoutines, 4, "DrawPolygonFillDepth")(ctx, P(2), P(1), P(0), P(0));
  const std::vector<uint32_t> s = Stream();
  ASSERT_EQ(s.size(), 1u + 3 * 6);
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(std::bit_cast<float>(s[1 + 6 * k + 3 + i]), v[2].frontColor[i], 1e-6f) << k << " " << i;
  EXPECT_EQ(std::vector<std::string>{"C2"}, hooks);
}

// A triangle passes its third vertex twice; it is fogged once.
TEST_F(PolygonFill, FogsEachDistinctArgumentOnce) {
  ctx->enable.fog = 1;
  Clip(0, 4100.0f, 4100.0f, {0, 0, 1, 0});
  Clip(1, 4200.0f, 4100.0f, {0, 1, 0, 0});
  Clip(2, 4150.0f, 4150.0f, {0.5f, 0, 0.5f, 0});
  Routine(kPolygonFillRoutines, 5, "DrawPolygonFillDepth")(ctx, P(2), P(1), P(0), P(0));
  EXPECT_EQ((std::vector<std::string>{"C2", "C0", "C0", "C1", "F2", "F1", "F0"}), hooks);
  const std::vector<uint32_t> s = Stream();
  // L1 is p1 alone: its colour fogged once by factor 0.5.
  EXPECT_EQ(s[1 + 3], W(0.5f * 0.5f + v[1].frontColor[0] * 0.5f));
}

TEST_F(PolygonFill, RoomForTheWholePolygonIsCheckedOnce) {
  for (int k = 0; k < 5; ++k) Clip(k, 4100.0f + 20.0f * k, 4100.0f + 7.0f * (k % 2), {1, 0, 0, 0});
  SetRoom(48 * 5 - 1);
  Routine(kPolygonFillRoutines, 1, "DrawPolygonFillShaded")(ctx, P(2), P(1), P(0), P(0));
  ASSERT_EQ(flushed.size(), 1u);
  EXPECT_EQ(Stream().size(), 1u + 7 * 5);
}

TEST_F(PolygonFill, NonFiniteListVertexWritesNoHeader) {
  ctx->openPacketHeader = engine::Tri(0x22, engine::kModeOwnMode | engine::kModeDepthTest);
  ctx->openPacketEnd = kCloser;
  Clip(0, 4100.0f, 4100.0f, {1, 0, 0, 0});
  Clip(1, 4200.0f, 4100.0f, {0, 1, 0, 0});
  Clip(2, 4150.0f, NAN, {0, 0, 1, 0});
  Routine(kPolygonFillRoutines, 1, "DrawPolygonFillShaded")(ctx, P(2), P(1), P(0), P(0));
  EXPECT_EQ(Stream(), std::vector<uint32_t>{kCloser});
  EXPECT_EQ(ctx->openPacketHeader, 0u);
  EXPECT_TRUE(hooks.empty());
  for (ContextProc p : ctx->vertexProcs) EXPECT_EQ(p, &NullProc);
}

// Textured: scale from the smallest list w, repeat offsets from L0, and a
// thin first fan triangle closes the packet holding only L1 and reopens it.
TEST_F(PolygonFill, TexturedThinFanTriangleReopens) {
  UseTexture(GL_REPEAT, GL_CLAMP);
  v[0].generatedTexCoord[0] = 2.7f;  // s of L0 = p2
  Clip(0, 4100.0f, 4100.0f, {0, 0, 1, 0}, 1.0f);
  Clip(1, 4200.0f, 4100.5f, {0, 1, 0, 0}, 0.5f);
  Clip(2, 4150.0f, 4100.8f, {1, 0, 0, 0}, 2.0f);
  Clip(3, 4120.0f, 4180.0f, {0.5f, 0.5f, 0, 0}, 1.0f);
  Routine(kPolygonFillRoutines, 13, "DrawPolygonFillTexturedShaded")(ctx, P(2), P(1), P(0), P(0));
  EXPECT_FLOAT_EQ(ctx->textureScale, 50.0f);
  EXPECT_EQ(ctx->textureOffsetS, 2.0f);
  EXPECT_EQ(ctx->textureOffsetT, 0.0f);
  const VertexRecord* const p[4] = {P(2), P(1), P(0), P(0)};
  auto stq = [&](int k) {
    const ClipVertex& c = pool[k];
    const float* t[4] = {p[0]->drawTexCoord, p[1]->drawTexCoord, p[2]->drawTexCoord, p[3]->drawTexCoord};
    auto mix = [&](int i) { return c.weight0 * t[0][i] + c.weight1 * t[1][i] + c.weight2 * t[2][i] + c.weight3 * t[3][i]; };
    const float f = c.w == 1.0f ? 50.0f : 50.0f / c.w;
    return std::array<float, 3>{(mix(0) - 2.0f) * f, mix(1) * f, mix(3) * f};
  };
  std::vector<uint32_t> e{kTexShaded.header()};
  PutList(e, 1, p, true, stq(1).data());
  e.insert(e.end(), {kCloser, engine::LoadRegister(engine::Reg::RasterFunction), 0x63u, kTexShaded.header()});
  PutList(e, 1, p, true, stq(1).data());
  for (int k : {0, 2, 0, 3}) PutList(e, k, p, true, stq(k).data());
  EXPECT_EQ(Stream(), e);
  EXPECT_EQ((std::vector<std::string>{"C2", "C0", "C0", "C1", "T2", "T1", "T0", "T0"}), hooks);
}

}  // namespace
}  // namespace kmx::icd::raster::test
