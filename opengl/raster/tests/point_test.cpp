// Point rasterizers: slots, pixel rounding, PutPix runs across flushes, the
// depth, textured and wide sequences, packed colour loads, the header's box
// and the non-finite drop.
#include "raster_fixture.h"

#include <limits>

#include "core/vertex_path.h"
#include "kmx/cmdbuf.h"

namespace kmx::icd::raster::test {
namespace {

// Each test places a vertex in biased window coordinates, calls one slot of the primitive table
// directly, and compares the command words in the current half with a list built by hand. No
// vertex path runs, so open-packet state, point size, fog and texture are set straight in the
// context, which the routines share from one draw to the next. Tests that loop over cases and
// compare whole streams therefore start a fresh half, and where a run may still be open they clear
// the open header too, or the next point would join it without a header word.
constexpr uint32_t kPixCloser = 0x80000000;
constexpr uint32_t kLoadDepth = engine::LoadRegister(engine::Reg::Depth);
constexpr uint32_t kLoadColor = engine::LoadRegister(engine::Reg::Color);

class Points : public RasterTest {
 protected:
  // Test-owned target of the routines' dirty-box updates. It has to outlive each draw, as the
  // context holds a raw pointer to it.
  RequestBufferHeader header{};
  void SetUp() override {
    RasterTest::SetUp();
    ctx->bufferView = reinterpret_cast<uint8_t*>(&header);
    // Large enough to hold the points of most tests, so the box changes only where a test sets a
    // smaller one.
    header.dirtyBox = {0, 0, 2000, 2000};
    Size(1, 1);
  }
  // Width and height come from separate context fields, so a test can ask for a point that is not
  // square, such as 1 x 2.
  void Size(int32_t width, int32_t height) {
    ctx->pointSizeClamped = width;
    ctx->eyePointSize = height;
  }
  // Positions carry a bias of 4096: x = 4105.3 lies in window space at 9.3. The z value is
  // overwritten as well, with 0 unless given.
  void At(int i, float x, float y, float z = 0.0f) {
    v[i].window[0] = x;
    v[i].window[1] = y;
    v[i].window[2] = z;
  }
  // A point routine gets its vertex in the first argument; the other three are null and must not
  // be read.
  void Draw(int index, int i) { PrimitiveRoutineTable[kPointRoutines + index](ctx, P(i), nullptr, nullptr, nullptr); }
  static void PushColor(std::vector<uint32_t>& e, const float* c, int n) {
    for (int k = 0; k < n; ++k) e.push_back(W(c[k]));
  }
};

TEST_F(Points, SlotsHoldTheRoutineOfTheirIndex) {
  // The samples show how the index works: 1 adds colour, 4 depth, 8 texture, and 32 or 64 picks
  // the wide set. Texture wins over depth: 13 = 8 + 4 + 1 is DrawPointTexturedShaded. The 2
  // selects an Alt routine only together with colour and only for thin points, so 2 is still flat
  // and 35 is plain DrawWidePointShaded. Adding 16 changes nothing in the sampled slots.
  struct Case {
    int base, index;
    const char* name;
  } cases[] = {
      {kPointRoutines, 0, "DrawPointFlat"},
      {kPointRoutines, 2, "DrawPointFlat"},
      {kPointRoutines, 1, "DrawPointShaded"},
      {kPointRoutines, 3, "DrawPointShadedAlt"},
      {kPointRoutines, 6, "DrawPointDepth"},
      {kPointRoutines, 5, "DrawPointDepthShaded"},
      {kPointRoutines, 7, "DrawPointDepthShadedAlt"},
      {kPointRoutines, 12, "DrawPointTextured"},
      {kPointRoutines, 13, "DrawPointTexturedShaded"},
      {kPointRoutines, 11, "DrawPointTexturedShadedAlt"},
      {kPointRoutines, 16, "DrawPointFlat"},
      {kPointRoutines, 31, "DrawPointTexturedShadedAlt"},
      {kPointRoutines, 34, "DrawWidePointFlat"},
      {kPointRoutines, 35, "DrawWidePointShaded"},
      {kPointRoutines, 38, "DrawWidePointDepth"},
      {kPointRoutines, 39, "DrawWidePointDepthShaded"},
      {kPointRoutines, 44, "DrawWidePointTextured"},
      {kPointRoutines, 47, "DrawWidePointTexturedShaded"},
      {kPointRoutines, 64, "DrawWidePointFlat"},
      {kPointRoutines, 101, "DrawWidePointDepthShaded"},
      {kPointRoutines, 127, "DrawWidePointTexturedShaded"},
      {kPointListRoutines, 2, "DrawPointListFlat"},
      {kPointListRoutines, 7, "DrawPointListDepthShadedAlt"},
      {kPointListRoutines, 25, "DrawPointListTexturedShaded"},
      {kPointListRoutines, 35, "DrawWidePointListShaded"},
      {kPointListRoutines, 46, "DrawWidePointListTextured"},
      {kPointListRoutines, 96, "DrawWidePointListFlat"},
      {kPointListRoutines, 127, "DrawWidePointListTexturedShaded"},
  };
  for (const Case& c : cases) Routine(c.base, c.index, c.name);
  // The fixed rows stay with the feedback, selection and special-path families.
  EXPECT_STREQ(PrimitiveRoutineName(PrimitiveRoutineTable[kPointRoutines + 128]), "FeedbackPoint");
  EXPECT_STREQ(PrimitiveRoutineName(PrimitiveRoutineTable[kPointListRoutines + 132]), "SpecialPathPointList");
}

TEST_F(Points, ThinPixelRounding) {
  // The position word holds the row in the high half and the column in the low half. For the first
  // case 4105.5 - 4096 = 9.5 goes up to column 10, and 9.3 gives row 9, hence 0x0009000A. In the
  // last case column -1 must be cut to 0xFFFF, or its sign bits would overwrite row 2.
  struct Case {
    float x, y;
    uint32_t position;
  } cases[] = {
      {4105.5f, 4105.3f, 0x0009000A},   // halfway column goes right
      {4105.49f, 4105.3f, 0x00090009},
      {4105.0f, 4105.5f, 0x00090009},   // halfway row goes to the smaller y
      {4105.0f, 4105.51f, 0x000A0009},
      {4095.0f, 4098.0f, 0x0002FFFF},   // negative x keeps 16 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    StartHalf(0);
    ctx->openPacketHeader = 0;
    At(0, c.x, c.y);
    Draw(0, 0);
    EXPECT_EQ(Stream(), (std::vector<uint32_t>{kBase | engine::kPutPix, c.position}));
  }
}

TEST_F(Points, HundredFlatPointsAreOneRun) {
  // One header serves the whole run: while the same header stays open, a draw appends just its
  // position word. With the closer that makes 1 + 100 + 1 words.
  std::vector<uint32_t> e{kBase | engine::kPutPix};
  for (int i = 0; i < 100; ++i) {
    At(0, 4096.0f + float(i), 4200.0f);
    Draw(0, 0);
    e.push_back(uint32_t(104) << 16 | uint32_t(i));
  }
  CloseOpenPacket(ctx);
  e.push_back(kPixCloser);
  EXPECT_EQ(Stream(), e);
}

// Each thin member's words for one point, with its hooks.
TEST_F(Points, ThinMembersWriteTheirWords) {
  // With fog on, the colour words must come from the fogged colour, and the fog hook has to follow
  // the colour hook.
  ctx->enable.fog = 1;
  struct Case {
    int index;
    uint32_t putPix;
    int colors;
    bool depth;
  } cases[] = {{0, 0x06000000, 0, false}, {1, 0x06200000, 3, false}, {3, 0x06600000, 4, false},
               {4, 0x06000000, 0, true},  {5, 0x06200000, 3, true},  {7, 0x06600000, 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    StartHalf(0);
    ctx->openPacketHeader = 0;
    hooks.clear();
    Place(3, 4106.2f, 4109.1f);
    // Set after Place so that this depth is the one drawn; 1000.4 rounds to 1000.
    v[3].window[2] = 1000.4f;
    Draw(c.index, 3);
    std::vector<uint32_t> e;
    // The depth register is loaded ahead of the packet and differs per point, so a depth member
    // closes its packet at once and leaves no open header. The other members leave the run open
    // for the next point.
    if (c.depth) e = {kLoadDepth, 1000};
    e.push_back(kBase | c.putPix);
    e.push_back(0x000D000A);
    PushColor(e, v[3].foggedColor, c.colors);
    if (c.depth) e.push_back(kPixCloser);
    EXPECT_EQ(Stream(), e);
    const std::vector<std::string> colorHooks{"C3", "F3"};
    // Flat members send no colour words and so call no hooks.
    EXPECT_EQ(hooks, c.colors ? colorHooks : std::vector<std::string>{});
    EXPECT_EQ(ctx->openPacketHeader, c.depth ? 0u : kBase | c.putPix);
  }
}

TEST_F(Points, DepthRoundsToNearest) {
  const std::pair<float, uint32_t> cases[] = {{1000.4f, 1000}, {1000.5f, 1001}, {0.0f, 0}};
  // The depth value is the second word, behind the register load. Half rounds up: 1000.5 gives
  // 1001.
  for (auto [z, depth] : cases) {
    StartHalf(0);
    At(0, 4100.0f, 4100.0f, z);
    Draw(4, 0);
    EXPECT_EQ(Stream()[1], depth) << z;
  }
}

// A run short of room ends in the old half and reopens in the new one; a new
// run short of room flushes before its header.
TEST_F(Points, RunsSurviveAFlush) {
  At(0, 4097.0f, 4097.0f);
  At(1, 4098.0f, 4097.0f);
  Draw(1, 0);
  // A shaded point appended to an open run needs a position and three colour words, 16 bytes, so
  // 15 is one byte short.
  SetRoom(15);
  Draw(1, 1);
  ASSERT_EQ(flushed.size(), 1u);
  std::vector<uint32_t> first{kBase | engine::PutPix(engine::primitive::PointFormatBits(2, false), 0), 0x00010001};
  PushColor(first, v[0].frontColor, 3);
  first.push_back(kPixCloser);
  EXPECT_EQ(flushed[0], first);
  // The new half knows nothing of the old run, so the header is written again before the second
  // point.
  std::vector<uint32_t> second{kBase | engine::PutPix(engine::primitive::PointFormatBits(2, false), 0), 0x00010002};
  PushColor(second, v[1].frontColor, 3);
  EXPECT_EQ(Stream(), second);

  SetRoom(7);  // a flat run's header and position need 8
  Draw(0, 0);
  ASSERT_EQ(flushed.size(), 2u);
  // The open shaded run has another header than the flat point, and its closer still lands in the
  // old half before the flush.
  second.push_back(kPixCloser);
  EXPECT_EQ(flushed[1], second);
  EXPECT_EQ(Stream(), (std::vector<uint32_t>{kBase | engine::kPutPix, 0x00010001}));
}

TEST_F(Points, ThinTexturedPointIsAZeroLengthSegment) {
  ctx->baseHeader = kBase | 0x14;  // stipple and bit 4 cleared in the header
  struct Case {
    GLenum wrapS, wrapT;
    // Under GL_REPEAT the whole part is taken off first: s = 2.75 becomes 0.75, times 100 is 75.
    // Under GL_CLAMP it stays, so t = 1.5 gives 150.
    float s, t, sOut, tOut;
  } cases[] = {{GL_REPEAT, GL_CLAMP, 2.75f, 1.5f, 75.0f, 150.0f}, {GL_CLAMP, GL_REPEAT, 2.75f, 1.5f, 275.0f, 50.0f}};
  for (const Case& c : cases) {
    StartHalf(0);
    ctx->openPacketHeader = 0;
    UseTexture(c.wrapS, c.wrapT);
    Place(0, 4105.5f, 4105.5f);
    v[0].generatedTexCoord[0] = c.s;
    v[0].generatedTexCoord[1] = c.t;
    hooks.clear();
    Draw(9, 0);
    std::vector<uint32_t> e{kBase | engine::Vec(0x2E, engine::kModeSegments)};
    // Both ends of the segment are the same vertex. The position is rounded as for a plain thin
    // point but keeps its bias: 4105.5 gives x 4106 and y 4105.
    for (int k = 0; k < 2; ++k) {
      for (float f : {4106.0f, 4105.0f, v[0].window[2], c.sOut, c.tOut, 100.0f}) e.push_back(W(f));
      PushColor(e, v[0].frontColor, 3);
    }
    EXPECT_EQ(Stream(), e);
    EXPECT_EQ(hooks, (std::vector<std::string>{"C0", "T0"}));
    // The packet is still open, so whoever closes it must use the vertex packets' closer and not
    // the PutPix one.
    EXPECT_EQ(ctx->openPacketEnd, kCloser);
  }
  EXPECT_EQ(ctx->textureScale, 0.0f);  // the triangles' preparation is left alone
}

TEST_F(Points, WideRectangleAroundThePixel) {
  // Half the size, rounded down, is taken off the rounded centre. The parity of the width picks
  // the rounding for both axes: in the 1 x 2 case y = 9.3 rounds as for an odd size to 9, and 9 -
  // 1 gives row 8, where the 2 x 2 case gives 9. At size 2048 the column is 10 - 1024 = -1014,
  // kept as 0xFC0A.
  struct Case {
    int index;
    int32_t width, height;
    float x, y;
    uint32_t position;
  } cases[] = {
      {32, 3, 3, 4105.3f, 4105.3f, 0x00080008},  // odd: x 9, columns 8-10
      {32, 2, 2, 4105.3f, 4105.3f, 0x00090009},  // even: x 10, y 10, columns and rows 9-10
      {32, 2, 2, 4105.0f, 4105.0f, 0x00080009},  // even on a pixel edge: y 9, rows 8-9
      {64, 1, 2, 4105.3f, 4105.3f, 0x00080009},  // one eye, size 1: 1 x 2
      {32, 2048, 2048, 4105.0f, 4105.0f, 0xFC09FC0A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    StartHalf(0);
    Size(c.width, c.height);
    At(0, c.x, c.y);
    Routine(kPointRoutines, c.index, "DrawWidePointFlat");
    Draw(c.index, 0);
    EXPECT_EQ(Stream(), (std::vector<uint32_t>{kBase | engine::RecFill(), c.position, uint32_t(c.height) << 16 | uint32_t(c.width)}));
  }
}

TEST_F(Points, WideColourIsPackedAndKept) {
  Size(2, 2);
  const float color[4] = {1.5f, -0.2f, 0.5f, 1.0f};
  v[0].drawColor = color;
  // An empty hook keeps the colour set above from being replaced.
  ctx->vertexColorProc = [](RenderContext*, VertexRecord*) {};
  At(0, 4100.0f, 4100.0f, 7.0f);
  ctx->openPacketHeader = kBase | engine::kPutPix;  // an open run is closed first
  ctx->openPacketEnd = kPixCloser;
  Draw(37, 0);
  // Components are clamped, then scaled to bytes with red lowest: 1.5 gives FF, -0.2 gives 00, 0.5
  // gives 80, alpha FF. Both register loads stand outside any packet, which is why the open run is
  // closed before them.
  EXPECT_EQ(Stream(), (std::vector<uint32_t>{kPixCloser, kLoadColor, 0xFF8000FF, kLoadDepth, 7, kBase | engine::RecFill(),
                                             0x00030004, 0x00020002}));
  // The context's copy has to follow the register, since other code reads it as the current
  // colour.
  EXPECT_EQ(ctx->colorRegister, 0xFF8000FFu);
  EXPECT_EQ(ctx->openPacketHeader, 0u);
}

TEST_F(Points, WideTexturedPointIsAFourCornerStrip) {
  Size(3, 3);
  UseTexture(GL_REPEAT, GL_REPEAT);
  Place(0, 4105.3f, 4105.3f);
  v[0].generatedTexCoord[0] = 0.25f;
  v[0].generatedTexCoord[1] = 0.5f;
  Draw(41, 0);
  std::vector<uint32_t> e{kLoadColor, PackedColor(v[0].frontColor), kBase | engine::Tri(engine::primitive::FormatBits(2, true, true, 0, false), 0)};
  // Rounded column 9 minus 1 is 8, so the left edge is 4104 and the right one 4108, four apart for
  // size 3. Each corner carries the same texture words, so the whole square takes one texture
  // position.
  for (auto [x, y] : {std::pair{4104.0f, 4104.0f}, {4104.0f, 4108.0f}, {4108.0f, 4104.0f}, {4108.0f, 4108.0f}})
    for (float f : {x, y, v[0].window[2], 25.0f, 50.0f, 100.0f}) e.push_back(W(f));
  e.push_back(kCloser);
  EXPECT_EQ(Stream(), e);
  EXPECT_EQ(header.dirtyBox.x, 0);
}

// The thin rule only grows right and towards smaller y; wide points take the
// union and always mark the box.
TEST_F(Points, HeaderBoxGrowth) {
  // Right and bottom edges are exclusive. Columns 100 to 149 grow to take in 150, giving width 51.
  // Growing up to row 10 keeps the bottom at 60, so the height becomes 50. For the wide point at
  // 91, floor(92) - 2 = 90 is the left edge, and the right edge at 150 makes the width 60.
  struct Case {
    int index;
    int32_t size;
    float x, y;
    BufferRect after;
    bool changed;
  } cases[] = {
      {0, 1, 4096.0f + 150.0f, 4096.0f + 30.0f, {100, 20, 51, 40}, true},   // one column right
      {0, 1, 4096.0f + 120.0f, 4096.0f + 10.0f, {100, 10, 50, 50}, true},   // up
      {0, 1, 4096.0f + 90.0f, 4096.0f + 70.0f, {100, 20, 50, 40}, false},   // left or below: nothing
      {32, 4, 4096.0f + 91.0f, 4096.0f + 30.0f, {90, 20, 60, 40}, true},    // x0 90, right edge kept
      {32, 4, 4096.0f + 120.0f, 4096.0f + 30.0f, {100, 20, 50, 40}, true},  // inside: marked all the same
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    header.dirtyBox = {100, 20, 50, 40};
    // Cleared per case so that a mark left by the case before does not count.
    header.changeFlags = 0;
    Size(c.size, c.size);
    At(0, c.x, c.y);
    Draw(c.index, 0);
    EXPECT_EQ(header.dirtyBox.x, c.after.x);
    EXPECT_EQ(header.dirtyBox.y, c.after.y);
    EXPECT_EQ(header.dirtyBox.width, c.after.width);
    EXPECT_EQ(header.dirtyBox.height, c.after.height);
    EXPECT_EQ(header.changeFlags, c.changed ? kChangeDirtyBox : 0u);
  }
}

TEST_F(Points, NonFinitePositionDropsTheRestOfThePrimitive) {
  At(0, 4100.0f, 4100.0f);
  At(1, std::numeric_limits<float>::quiet_NaN(), 4100.0f);
  Draw(0, 0);
  Draw(0, 1);
  // The point already written stays and its run is closed; the bad point adds no word.
  EXPECT_EQ(Stream(), (std::vector<uint32_t>{kBase | engine::kPutPix, 0x00040004, kPixCloser}));
  EXPECT_EQ(ctx->openPacketHeader, 0u);
  // With NullProc installed as the vertex routine, later vertices of the primitive no longer reach
  // a rasterizer through that entry.
  EXPECT_EQ(ctx->vertexProcs[1], &NullProc);
}

}  // namespace
}  // namespace kmx::icd::raster::test
