// Triangle, strip, fan and polygon rasterizers: packet layouts, flush and
// re-send, the non-finite drop, hook order and the textured preparation.
#include <cmath>

#include "raster_fixture.h"

namespace kmx::icd::raster::test {
namespace {

constexpr Fmt kShaded{0x22};
constexpr Fmt kDepth{0x26};
constexpr Fmt kFlat{0x02};
constexpr Fmt kTexShaded{0x2E};

using Triangles = RasterTest;

// Slots 16 to 31 hold the continuation twins of slots 0 to 15: 5 gives DrawTriangleDepth and 21,
// which is 16 + 5, gives DrawTriangleDepthCont. Several slots share a routine, such as 0 and 2 or
// 4 and 5. The polygon fill rows show plain names in the upper half too, at 19 and 27.
TEST_F(Triangles, SlotsHoldTheRoutineOfTheirFormat) {
  struct Case {
    int base, index;
    const char* name;
  } cases[] = {
      {kTriangleRoutines, 0, "DrawTriangleFlat"},
      {kTriangleRoutines, 2, "DrawTriangleFlat"},
      {kTriangleRoutines, 1, "DrawTriangleShaded"},
      {kTriangleRoutines, 3, "DrawTriangleShadedAlt"},
      {kTriangleRoutines, 4, "DrawTriangleDepth"},
      {kTriangleRoutines, 5, "DrawTriangleDepth"},
      {kTriangleRoutines, 7, "DrawTriangleDepthAlt"},
      {kTriangleRoutines, 10, "DrawTriangleTextured"},
      {kTriangleRoutines, 13, "DrawTriangleTexturedShaded"},
      {kTriangleRoutines, 15, "DrawTriangleTexturedShadedAlt"},
      {kTriangleRoutines, 16, "DrawTriangleFlatCont"},
      {kTriangleRoutines, 21, "DrawTriangleDepthCont"},
      {kTriangleRoutines, 31, "DrawTriangleTexturedShadedAltCont"},
      {kFanRoutines, 6, "DrawFanTriangleDepthAlt"},
      {kFanRoutines, 17, "DrawFanTriangleShadedCont"},
      {kQuadRoutines, 12, "DrawQuadTextured"},
      {kQuadRoutines, 25, "DrawQuadTexturedShadedCont"},
      {kPolygonFillRoutines, 4, "DrawPolygonFillDepth"},
      {kPolygonFillRoutines, 19, "DrawPolygonFillShadedAlt"},
      {kPolygonFillRoutines, 27, "DrawPolygonFillTexturedShadedAlt"},
  };
  for (const Case& c : cases) Routine(c.base, c.index, c.name);
  // The fixed rows stay with the feedback, selection and special-path families.
  EXPECT_STREQ(PrimitiveRoutineName(PrimitiveRoutineTable[kTriangleRoutines + 32]), "FeedbackTriangle");
  EXPECT_STREQ(PrimitiveRoutineName(PrimitiveRoutineTable[kPolygonFillRoutines + 36]), "DrawPolygonSpecial");
}

// Arguments go newest first, P(2), P(1), P(0), while a strip packet runs oldest first, so the
// expected words are put in the order 0, 1, 2. The packet stays open afterwards: its header is
// remembered and the closer is only held in openPacketEnd, not yet in the stream.
TEST_F(Triangles, EachFormatWritesItsHeaderAndWords) {
  struct Case {
    int index;
    Fmt f;
  } cases[] = {{0, {0x02}}, {1, {0x22}}, {3, {0x62}}, {4, {0x26}}, {6, {0x66}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    StartHalf(0);
    ctx->openPacketHeader = 0;
    PrimitiveRoutineTable[kTriangleRoutines + c.index](ctx, P(2), P(1), P(0), P(0));
    std::vector<uint32_t> e{c.f.header()};
    for (int i = 0; i < 3; ++i) Put(e, c.f, i);
    EXPECT_EQ(Stream(), e);
    EXPECT_EQ(ctx->openPacketHeader, c.f.header());
    EXPECT_EQ(ctx->openPacketEnd, kCloser);
  }
}

// The strip A B D E F, smooth and lit: one packet, one vertex per triangle.
TEST_F(Triangles, FiveVertexStripIsOnePacket) {
  PrimitiveFn first = Routine(kTriangleRoutines, 1, "DrawTriangleShaded");
  PrimitiveFn cont = Routine(kTriangleRoutines, 17, "DrawTriangleShadedCont");
  first(ctx, P(2), P(1), P(0), P(0));
  cont(ctx, P(3), P(2), P(1), P(1));
  cont(ctx, P(4), P(3), P(2), P(2));
  std::vector<uint32_t> e{kShaded.header()};
  for (int i = 0; i < 5; ++i) Put(e, kShaded, i);
  EXPECT_EQ(Stream(), e);
  // The first triangle runs its colour hooks newest, oldest, middle; a continuation runs only the
  // hook of its newest vertex, since the other two had theirs before.
  EXPECT_EQ((std::vector<std::string>{"C2", "C0", "C1", "C3", "C4"}), hooks);
}

// Each call of the first-index routine closes the packet before it, so the closer stands between
// the two headers; the second packet is still open and ends without one. The flat format runs no
// hooks.
TEST_F(Triangles, IndependentTrianglesCloseEachPacket) {
  PrimitiveFn first = Routine(kTriangleRoutines, 0, "DrawTriangleFlat");
  first(ctx, P(2), P(1), P(0), P(0));
  first(ctx, P(5), P(4), P(3), P(3));
  std::vector<uint32_t> e{kFlat.header()};
  for (int i = 0; i < 3; ++i) Put(e, kFlat, i);
  e.push_back(kCloser);
  e.push_back(kFlat.header());
  for (int i = 3; i < 6; ++i) Put(e, kFlat, i);
  EXPECT_EQ(Stream(), e);
  EXPECT_TRUE(hooks.empty());
}

// Centre Z = 0, then P, Q, R: previous, centre, newest, then centre, newest.
TEST_F(Triangles, FanRunsAroundItsCentre) {
  PrimitiveFn first = Routine(kFanRoutines, 1, "DrawFanTriangleShaded");
  PrimitiveFn cont = Routine(kFanRoutines, 17, "DrawFanTriangleShadedCont");
  first(ctx, P(2), P(1), P(0), P(0));
  cont(ctx, P(3), P(2), P(0), P(0));
  std::vector<uint32_t> e{kShaded.header()};
  // The continuation sends the centre again: after 1, 0, 2 come 0 and 3, which leaves 2, 0, 3 as
  // the last three vertices and so the second triangle.
  for (int i : {1, 0, 2, 0, 3}) Put(e, kShaded, i);
  EXPECT_EQ(Stream(), e);
}

// Under GL_FLAT only the newest vertex needs a colour, so its hook alone runs and all three
// vertices go out with v[2].frontColor, in the fan's own order 1, 0, 2.
TEST_F(Triangles, FlatShadingSpreadsTheProvokingColour) {
  ctx->lighting.shadeModel = GL_FLAT;
  Routine(kFanRoutines, 1, "DrawFanTriangleShaded")(ctx, P(2), P(1), P(0), P(0));
  std::vector<uint32_t> e{kShaded.header()};
  for (int i : {1, 0, 2}) Put(e, kShaded, i, v[2].frontColor);
  EXPECT_EQ(Stream(), e);
  EXPECT_EQ(std::vector<std::string>{"C2"}, hooks);
}

// Under GL_FLAT with fog each vertex is fogged by its own factor from the
// provoking colour, and no vertex is fogged twice.
TEST_F(Triangles, FlatFogMixesTheProvokingColourPerVertex) {
  ctx->lighting.shadeModel = GL_FLAT;
  ctx->enable.fog = 1;
  v[0].fogFactor = 0.0f;
  v[1].fogFactor = 1.0f;
  v[2].fogFactor = 0.5f;
  Routine(kTriangleRoutines, 5, "DrawTriangleDepth")(ctx, P(2), P(1), P(0), P(0));
  EXPECT_EQ((std::vector<std::string>{"C2", "F2", "F1", "F0"}), hooks);
  const float* c = v[2].frontColor;
  // The expected fog colour is 0.5 in each of the three channels and alpha is left alone. Factor 0
  // gives pure fog, factor 1 the plain colour, and with 0.5 a channel c becomes 0.25 + c / 2.
  const float fogged0[4] = {0.5f, 0.5f, 0.5f, c[3]};
  const float fogged2[4] = {0.5f * 0.5f + c[0] * 0.5f, 0.5f * 0.5f + c[1] * 0.5f, 0.5f * 0.5f + c[2] * 0.5f, c[3]};
  std::vector<uint32_t> e{kDepth.header()};
  Put(e, kDepth, 0, fogged0);
  Put(e, kDepth, 1, c);
  Put(e, kDepth, 2, fogged2);
  EXPECT_EQ(Stream(), e);
}

TEST_F(Triangles, RoomRuleFlushesFirstIndexWholePacketIntoTheNewHalf) {
  PrimitiveFn first = Routine(kTriangleRoutines, 1, "DrawTriangleShaded");
  SetRoom(64);  // equal is enough
  first(ctx, P(2), P(1), P(0), P(0));
  EXPECT_TRUE(flushed.empty());
  SetRoom(63);
  first(ctx, P(5), P(4), P(3), P(3));
  ASSERT_EQ(flushed.size(), 1u);
  // The old packet's closer goes in before the flush, into the slack.
  EXPECT_EQ(flushed[0].back(), kCloser);
  std::vector<uint32_t> e{kShaded.header()};
  for (int i = 3; i < 6; ++i) Put(e, kShaded, i);
  EXPECT_EQ(Stream(), e);
}

// index is the base slot of a family, to which the test adds 1 or 17. resent lists the whole
// packet expected after the flush, the newest vertex 3 included.
struct ResendCase {
  const char* what;
  int index;
  std::vector<int> resent;
};

TEST_F(Triangles, ContinuationShortOfRoomResendsTheSharedVertices) {
  const ResendCase cases[] = {{"strip", kTriangleRoutines, {1, 2, 3}}, {"fan", kFanRoutines, {2, 0, 3}}};
  for (const ResendCase& c : cases) {
    SCOPED_TRACE(c.what);
    flushed.clear();
    StartHalf(0);
    ctx->openPacketHeader = 0;
    const bool fan = c.index == kFanRoutines;
    VertexRecord* third = fan ? P(0) : P(1);
    PrimitiveRoutineTable[c.index + 1](ctx, P(2), P(1), P(0), P(0));
    // A fan continuation appends two vertices and a strip continuation one, so the fan needs more
    // room; both values here are too small and force the flush.
    SetRoom(fan ? 39 : 19);
    PrimitiveRoutineTable[c.index + 17](ctx, P(3), P(2), third, third);
    ASSERT_EQ(flushed.size(), 1u);
    std::vector<uint32_t> old{kShaded.header()};
    for (int i : {fan ? 1 : 0, fan ? 0 : 1, 2}) Put(old, kShaded, i);
    old.push_back(kCloser);
    EXPECT_EQ(flushed[0], old);
    std::vector<uint32_t> e{kShaded.header()};
    for (int i : c.resent) Put(e, kShaded, i);
    EXPECT_EQ(Stream(), e);
    EXPECT_EQ(ctx->openPacketHeader, kShaded.header());
  }
}

// A bad vertex in position 1 or 2 is tried only with the first-index routine, because a
// continuation tests only its newest vertex.
struct DropCase {
  const char* what;
  bool cont;
  int vertex;  // argument position that is bad
  float x, y;
};

TEST_F(Triangles, NonFiniteWindowCoordinateDropsThePrimitive) {
  const float inf = INFINITY, nan = NAN;
  const DropCase cases[] = {{"continuation, +inf x", true, 0, inf, 4096.0f},
                            {"continuation, NaN y", true, 0, 4096.0f, nan},
                            {"first, -inf y of the third", false, 2, 4100.0f, -inf},
                            {"first, NaN x of the second", false, 1, nan, 4100.0f}};
  for (const DropCase& c : cases) {
    SCOPED_TRACE(c.what);
    StartHalf(0);
    ctx->openPacketHeader = 0;
    hooks.clear();
    // Earlier cases leave an infinite or NaN coordinate in the shared vertices, so all four are
    // placed again.
    for (int i = 0; i < 4; ++i) Place(i, 4096.0f + 10.0f * i, 4096.0f + 20.0f * i);
    // Filled with another handler so that the check at the end proves the drop itself put NullProc
    // in every slot.
    for (ContextProc& p : ctx->vertexProcs) p = &IdleHandler;
    Routine(kTriangleRoutines, 1, "DrawTriangleShaded")(ctx, P(2), P(1), P(0), P(0));
    // A good triangle first leaves a packet open; the drop must then close it, so the only word
    // added is the closer and the header returns to 0.
    const std::vector<uint32_t> before = Stream();
    VertexRecord* args[3] = {P(3), P(2), P(1)};
    args[c.vertex]->window[0] = c.x;
    args[c.vertex]->window[1] = c.y;
    hooks.clear();
    PrimitiveRoutineTable[kTriangleRoutines + (c.cont ? 17 : 1)](ctx, args[0], args[1], args[2], args[2]);
    std::vector<uint32_t> e = before;
    e.push_back(kCloser);
    EXPECT_EQ(Stream(), e);
    EXPECT_EQ(ctx->openPacketHeader, 0u);
    EXPECT_TRUE(hooks.empty());
    for (ContextProc p : ctx->vertexProcs) EXPECT_EQ(p, &NullProc);
  }
}

// ---- Textured formats -----------------------------------------------------------

class TexturedTriangles : public RasterTest {
 protected:
  // Expected scaled s, t, q of vertex i under the given scale and offsets.
  std::array<float, 3> Scaled(int i, float scale, float offS, float offT) {
    const float* tc = v[i].generatedTexCoord;
    const float w = v[i].clip[3];
    // At w = 1 the factor is the scale itself; otherwise it is scale / w, so scale 50 gives 25 at
    // w = 2 and 100 at w = 0.5. The offsets come off s and t, not q.
    const float f = w == 1.0f ? scale : scale / w;
    return {(tc[0] - offS) * f, (tc[1] - offT) * f, tc[3] * f};
  }
};

// The scale is 100 times the smallest w of the triangle: with 2, 0.5 and 1 it is 50, which holds
// the largest factor at 50 / 0.5 = 100.
TEST_F(TexturedTriangles, FirstTriangleScalesFromTheSmallestW) {
  UseTexture(GL_CLAMP, GL_CLAMP);
  v[0].clip[3] = 2.0f;
  v[1].clip[3] = 0.5f;
  Routine(kTriangleRoutines, 13, "DrawTriangleTexturedShaded")(ctx, P(2), P(1), P(0), P(0));
  EXPECT_EQ((std::vector<std::string>{"C2", "C0", "C1", "T2", "T1", "T0"}), hooks);
  EXPECT_FLOAT_EQ(ctx->textureScale, 50.0f);
  std::vector<uint32_t> e{kTexShaded.header()};
  for (int i = 0; i < 3; ++i) {
    auto s = Scaled(i, 50.0f, 0.0f, 0.0f);
    Put(e, kTexShaded, i, nullptr, s.data());
  }
  EXPECT_EQ(Stream(), e);
}

// The offset is the floor of the oldest vertex's coordinate under GL_REPEAT and 0 under GL_CLAMP:
// 3.7 gives 3, and -0.25 gives -1, which leaves that vertex at 0.75.
TEST_F(TexturedTriangles, RepeatOffsetsComeFromTheOldestVertex) {
  struct Case {
    GLenum wrap;
    float s0, offset;
  } cases[] = {{GL_REPEAT, 3.7f, 3.0f}, {GL_CLAMP, 3.7f, 0.0f}, {GL_REPEAT, -0.25f, -1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s0);
    StartHalf(0);
    ctx->openPacketHeader = 0;
    UseTexture(c.wrap, GL_CLAMP);
    v[0].generatedTexCoord[0] = c.s0;
    Routine(kTriangleRoutines, 8, "DrawTriangleTextured")(ctx, P(2), P(1), P(0), P(0));
    EXPECT_EQ(ctx->textureOffsetS, c.offset);
    EXPECT_EQ(ctx->textureOffsetT, 0.0f);
    // Word 0 is the header and the oldest vertex follows, so word 4 is that vertex's scaled s:
    // -0.25 becomes (-0.25 + 1) * 100 = 75.
    EXPECT_EQ(Stream()[4], W((c.s0 - c.offset) * 100.0f));
  }
}

// x spans about 200 in each case, so the y extent decides. From 4096 to 4097 or from 4095 to 4096
// it is 1, still thin; 1.01 is not.
TEST_F(TexturedTriangles, ThinTriangleIsPrecededByTheBlendReload) {
  UseTexture(GL_CLAMP, GL_CLAMP);
  // The reload's second word is read from this slot; a value other than the 0x63 of the later
  // tests shows that it is not fixed.
  ctx->prologueImage[kProBlendLogic] = 0x0A;
  struct Case {
    float y1, y2;
    bool reload;
  } cases[] = {{4096.5f, 4097.0f, true}, {4095.0f, 4096.0f, true}, {4096.5f, 4097.01f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y2);
    StartHalf(0);
    ctx->openPacketHeader = 0;
    Place(0, 4096.0f, 4096.0f);
    Place(1, 4200.0f, c.y1);
    Place(2, 4300.0f, c.y2);
    Routine(kTriangleRoutines, 8, "DrawTriangleTextured")(ctx, P(2), P(1), P(0), P(0));
    std::vector<uint32_t> s = Stream();
    ASSERT_FALSE(s.empty());
    if (c.reload) {
      EXPECT_EQ(s[0], engine::LoadRegister(engine::Reg::RasterFunction));
      EXPECT_EQ(s[1], 0x0Au);
      EXPECT_EQ(s[2], Fmt{0x0E}.header());
    } else {
      EXPECT_EQ(s[0], Fmt{0x0E}.header());
    }
  }
}

// A later vertex with a much smaller w (factor above 128) reopens the packet
// with the scale recomputed from the new triangle.
TEST_F(TexturedTriangles, StripRescalesWhenTheFactorPassesTheLimit) {
  UseTexture(GL_REPEAT, GL_REPEAT);
  PrimitiveFn first = Routine(kTriangleRoutines, 13, "DrawTriangleTexturedShaded");
  PrimitiveFn cont = Routine(kTriangleRoutines, 29, "DrawTriangleTexturedShadedCont");
  v[3].clip[3] = 0.75f;  // 100 / 0.75 > 128
  v[4].clip[3] = 0.8f;   // 75 / 0.8 < 128: no further rescale
  first(ctx, P(2), P(1), P(0), P(0));
  // Vertex 3 has factor 133.3, so the packet is closed and vertices 1 and 2 are sent again at the
  // new scale of 100 * 0.75 = 75. Vertex 4 then has 75 / 0.8 = 93.75 and is simply appended.
  cont(ctx, P(3), P(2), P(1), P(1));
  cont(ctx, P(4), P(3), P(2), P(2));
  EXPECT_FLOAT_EQ(ctx->textureScale, 75.0f);
  std::vector<uint32_t> e{kTexShaded.header()};
  // Offsets from the oldest vertex, v0: s = 0, t = 1.
  for (int i = 0; i < 3; ++i) Put(e, kTexShaded, i, nullptr, Scaled(i, 100.0f, 0.0f, 1.0f).data());
  // A rescale reopens the packet behind the blend reload even when the triangle is not thin, so
  // two register words stand between the closer and the new header.
  e.insert(e.end(), {kCloser, engine::LoadRegister(engine::Reg::RasterFunction), 0x63u, kTexShaded.header()});
  // Then from the new triangle's oldest vertex, v1: s = 1/8, t = 7/8.
  for (int i = 1; i < 5; ++i) Put(e, kTexShaded, i, nullptr, Scaled(i, 75.0f, 0.0f, 0.0f).data());
  EXPECT_EQ(Stream(), e);
}

// 100 / -0.01 is -10000, large in size but below the limit of 128, because the comparison keeps
// the sign.
TEST_F(TexturedTriangles, NegativeFactorNeverRescales) {
  UseTexture(GL_CLAMP, GL_CLAMP);
  v[3].clip[3] = -0.01f;
  Routine(kTriangleRoutines, 8, "DrawTriangleTextured")(ctx, P(2), P(1), P(0), P(0));
  const size_t before = Stream().size();
  Routine(kTriangleRoutines, 24, "DrawTriangleTexturedCont")(ctx, P(3), P(2), P(1), P(1));
  EXPECT_EQ(Stream().size(), before + 6);
  EXPECT_FLOAT_EQ(ctx->textureScale, 100.0f);
}

TEST_F(TexturedTriangles, ThinFanTriangleReopensWithThePreviousOuterVertex) {
  UseTexture(GL_CLAMP, GL_CLAMP);
  const Fmt f{0x0E};
  Place(0, 4096.0f, 4096.0f);   // centre
  Place(1, 4196.0f, 4196.0f);
  Place(2, 4000.0f, 4190.0f);
  Place(3, 4300.0f, 4096.5f);   // with the centre and v2... not thin (v2 far)
  Place(4, 4400.0f, 4096.9f);   // with v3 and the centre: thin
  PrimitiveFn first = Routine(kFanRoutines, 8, "DrawFanTriangleTextured");
  PrimitiveFn cont = Routine(kFanRoutines, 24, "DrawFanTriangleTexturedCont");
  first(ctx, P(2), P(1), P(0), P(0));
  cont(ctx, P(3), P(2), P(0), P(0));
  // v4, v3 and the centre span 4096 to 4096.9 in y, so this triangle is thin. Thinness alone
  // reopens the packet and leaves the scale at 100.
  cont(ctx, P(4), P(3), P(0), P(0));
  std::vector<uint32_t> e{f.header()};
  for (int i : {1, 0, 2, 0, 3}) Put(e, f, i, nullptr, Scaled(i, 100.0f, 0.0f, 0.0f).data());
  e.insert(e.end(), {kCloser, engine::LoadRegister(engine::Reg::RasterFunction), 0x63u, f.header()});
  for (int i : {3, 0, 4}) Put(e, f, i, nullptr, Scaled(i, 100.0f, 0.0f, 0.0f).data());
  EXPECT_EQ(Stream(), e);
}

}  // namespace
}  // namespace kmx::icd::raster::test
