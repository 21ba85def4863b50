// Quad and quad-strip rasterizers: vertex order, strips in one packet, the
// re-send after a flush, hooks, and the textured splits and rescale.
#include <cmath>

#include "raster_fixture.h"

namespace kmx::icd::raster::test {
namespace {

constexpr Fmt kShaded{0x22};
constexpr Fmt kFlat{0x02};
constexpr Fmt kTextured{0x0E};

using Quads = RasterTest;

// GL_QUADS V0..V7: V0, V1, V3, V2 and V4, V5, V7, V6, each its own packet.
TEST_F(Quads, IndependentQuadsSplitAlongTheSecondDiagonal) {
  PrimitiveFn first = Routine(kQuadRoutines, 0, "DrawQuadFlat");
  first(ctx, P(3), P(2), P(1), P(0));
  first(ctx, P(7), P(6), P(5), P(4));
  std::vector<uint32_t> e{kFlat.header()};
  for (int i : {0, 1, 3, 2}) Put(e, kFlat, i);
  e.push_back(kCloser);
  e.push_back(kFlat.header());
  for (int i : {4, 5, 7, 6}) Put(e, kFlat, i);
  EXPECT_EQ(Stream(), e);
}

// GL_QUAD_STRIP V0..V7: one packet V1, V0, V3, V2, V5, V4, V7, V6.
TEST_F(Quads, QuadStripIsOnePacketOddVertexFirst) {
  PrimitiveFn first = Routine(kQuadRoutines, 1, "DrawQuadShaded");
  PrimitiveFn cont = Routine(kQuadRoutines, 17, "DrawQuadShadedCont");
  first(ctx, P(3), P(2), P(0), P(1));
  cont(ctx, P(5), P(4), P(2), P(3));
  cont(ctx, P(7), P(6), P(4), P(5));
  std::vector<uint32_t> e{kShaded.header()};
  for (int i : {1, 0, 3, 2, 5, 4, 7, 6}) Put(e, kShaded, i);
  EXPECT_EQ(Stream(), e);
  EXPECT_EQ((std::vector<std::string>{"C3", "C1", "C0", "C2", "C5", "C4", "C7", "C6"}), hooks);
}

TEST_F(Quads, FlatShadingColoursEveryVertexFromTheLast) {
  ctx->lighting.shadeModel = GL_FLAT;
  Routine(kQuadRoutines, 1, "DrawQuadShaded")(ctx, P(3), P(2), P(0), P(1));
  Routine(kQuadRoutines, 17, "DrawQuadShadedCont")(ctx, P(5), P(4), P(2), P(3));
  std::vector<uint32_t> e{kShaded.header()};
  for (int i : {1, 0, 3, 2}) Put(e, kShaded, i, v[3].frontColor);
  for (int i : {5, 4}) Put(e, kShaded, i, v[5].frontColor);
  EXPECT_EQ(Stream(), e);
  EXPECT_EQ((std::vector<std::string>{"C3", "C5"}), hooks);
}

// Under GL_FLAT with fog the strip's continuation index is its first index:
// every quad is a packet of four, each vertex fogged from p0's colour.
TEST_F(Quads, FlatFoggedStripOpensAPacketPerQuad) {
  ctx->lighting.shadeModel = GL_FLAT;
  ctx->enable.fog = 1;
  PrimitiveFn first = Routine(kQuadRoutines, 5, "DrawQuadDepth");
  first(ctx, P(3), P(2), P(0), P(1));
  first(ctx, P(5), P(4), P(2), P(3));
  EXPECT_EQ((std::vector<std::string>{"C3", "F3", "F2", "F0", "F1", "C5", "F5", "F4", "F2", "F3"}), hooks);
  const std::vector<uint32_t> s = Stream();
  ASSERT_EQ(s.size(), 2u * (1 + 4 * 6) + 1);
  EXPECT_EQ(s[25], kCloser);
  EXPECT_EQ(s[26], Fmt{0x26}.header());
}

TEST_F(Quads, StripContinuationShortOfRoomResendsTheLastPair) {
  PrimitiveFn first = Routine(kQuadRoutines, 1, "DrawQuadShaded");
  PrimitiveFn cont = Routine(kQuadRoutines, 17, "DrawQuadShadedCont");
  first(ctx, P(3), P(2), P(0), P(1));
  SetRoom(40);  // exactly the two new vertices: enough
  cont(ctx, P(5), P(4), P(2), P(3));
  EXPECT_TRUE(flushed.empty());
  SetRoom(39);
  cont(ctx, P(7), P(6), P(4), P(5));
  ASSERT_EQ(flushed.size(), 1u);
  EXPECT_EQ(flushed[0].back(), kCloser);
  std::vector<uint32_t> e{kShaded.header()};
  for (int i : {5, 4, 7, 6}) Put(e, kShaded, i);
  EXPECT_EQ(Stream(), e);
}

TEST_F(Quads, NonFiniteNewVertexDropsTheStrip) {
  PrimitiveFn first = Routine(kQuadRoutines, 1, "DrawQuadShaded");
  first(ctx, P(3), P(2), P(0), P(1));
  const size_t before = Stream().size();
  v[4].window[0] = INFINITY;  // the second new vertex
  Routine(kQuadRoutines, 17, "DrawQuadShadedCont")(ctx, P(5), P(4), P(2), P(3));
  ASSERT_EQ(Stream().size(), before + 1);
  EXPECT_EQ(Stream().back(), kCloser);
  EXPECT_EQ(ctx->openPacketHeader, 0u);
  for (ContextProc p : ctx->vertexProcs) EXPECT_EQ(p, &NullProc);
}

// ---- Textured formats -----------------------------------------------------------

class TexturedQuads : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    UseTexture(GL_CLAMP, GL_CLAMP);
  }
  std::array<float, 3> Scaled(int i, float scale) {
    const float* tc = v[i].generatedTexCoord;
    const float w = v[i].clip[3];
    const float f = w == 1.0f ? scale : scale / w;
    return {tc[0] * f, tc[1] * f, tc[3] * f};
  }
  void PutScaled(std::vector<uint32_t>& e, std::initializer_list<int> ids, float scale) {
    for (int i : ids) Put(e, kTextured, i, nullptr, Scaled(i, scale).data());
  }
};

// (p3, p2, p0) thin: reload before the header; (p2, p0, p1) thin: split after
// p0, the second packet starting p2, p0, p1.
TEST_F(TexturedQuads, ThinTrianglesOfTheFirstQuad) {
  struct Case {
    const char* what;
    float y[4];  // V0..V3 (p3, p2, p1, p0 of GL_QUADS)
    bool reload, split;
  } cases[] = {
      {"tall", {4096, 4150, 4160, 4200}, false, false},
      {"first triangle thin", {4096, 4096.5f, 4160, 4097}, true, false},
      {"second triangle thin", {4000, 4096, 4096.8f, 4095.2f}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartHalf(0);
    ctx->openPacketHeader = 0;
    for (int i = 0; i < 4; ++i) Place(i, 4096.0f + 10.0f * i, c.y[i]);
    Routine(kQuadRoutines, 8, "DrawQuadTextured")(ctx, P(3), P(2), P(1), P(0));
    std::vector<uint32_t> e;
    if (c.reload) e.insert(e.end(), {engine::LoadRegister(engine::Reg::RasterFunction), 0x63u});
    e.push_back(kTextured.header());
    PutScaled(e, {0, 1, 3}, 100.0f);
    if (c.split) {
      e.insert(e.end(), {kCloser, engine::LoadRegister(engine::Reg::RasterFunction), 0x63u, kTextured.header()});
      PutScaled(e, {1, 3}, 100.0f);
    }
    PutScaled(e, {2}, 100.0f);
    EXPECT_EQ(Stream(), e);
  }
}

// With every w 1.0 the scaled q is 100 q: no rescale while q stays at or
// below 1.28; above it the packet reopens.
TEST_F(TexturedQuads, StripRescalesOnTheScaledQ) {
  PrimitiveFn first = Routine(kQuadRoutines, 8, "DrawQuadTextured");
  PrimitiveFn cont = Routine(kQuadRoutines, 24, "DrawQuadTexturedCont");
  v[4].generatedTexCoord[3] = 1.28f;
  v[5].generatedTexCoord[3] = 1.28f;
  first(ctx, P(3), P(2), P(0), P(1));
  cont(ctx, P(5), P(4), P(2), P(3));
  std::vector<uint32_t> e{kTextured.header()};
  PutScaled(e, {1, 0, 3, 2, 5, 4}, 100.0f);
  EXPECT_EQ(Stream(), e);

  v[6].clip[3] = 0.5f;  // scaled q 200: rescale to 50
  cont(ctx, P(7), P(6), P(4), P(5));
  e.insert(e.end(), {kCloser, engine::LoadRegister(engine::Reg::RasterFunction), 0x63u, kTextured.header()});
  PutScaled(e, {5, 4, 7, 6}, 50.0f);
  EXPECT_EQ(Stream(), e);
  EXPECT_FLOAT_EQ(ctx->textureScale, 50.0f);
}

TEST_F(TexturedQuads, ContinuationFlushResendsStoredScaledCoordinates) {
  PrimitiveFn first = Routine(kQuadRoutines, 8, "DrawQuadTextured");
  PrimitiveFn cont = Routine(kQuadRoutines, 24, "DrawQuadTexturedCont");
  first(ctx, P(3), P(2), P(0), P(1));
  SetRoom(175);
  cont(ctx, P(5), P(4), P(2), P(3));
  ASSERT_EQ(flushed.size(), 1u);
  std::vector<uint32_t> e{kTextured.header()};
  PutScaled(e, {3, 2, 5, 4}, 100.0f);
  EXPECT_EQ(Stream(), e);
}

}  // namespace
}  // namespace kmx::icd::raster::test
