// Thin lines: slots, packet layouts of independent lines, strips and loops,
// the lowered y, flush and re-send with the stipple phase, hooks, the
// non-finite drop, stipple advance, anti-aliased bounds, the header box and
// the textured preparation.
#include "line_fixture.h"

namespace kmx::icd::raster::test {
namespace {

// A flat vertex is two words, x and y, so a segment adds 16 bytes to a packet. The room limits set
// further down are counted from that.
constexpr Fmt kFlat{0x02};
// The shaded format adds a colour to each vertex, which makes the choice and order of the colour
// hooks visible in the stream.
constexpr Fmt kShaded{0x22};

using Lines = LineTest;

// The low four bits of an index pick the format: 1 adds colour, 2 the Alt form, 4 depth and 8
// texture. Without bit 1, bit 2 changes nothing, so 0 and 2 share DrawLineFlat; with bit 8, bit 4
// changes nothing. Adding 16 picks the continuation for thin lines but has no effect on wide lines
// and outlines. 32 or 64 picks the wide form: 53 = 32 + 16 + 4 + 1 is DrawWideLineDepthShaded.
// Feedback and select follow from 128.
TEST_F(Lines, SlotsHoldTheRoutineOfTheirFormat) {
  struct Case {
    int base, index;
    const char* name;
  } cases[] = {
      {kLineRoutines, 0, "DrawLineFlat"},
      {kLineRoutines, 2, "DrawLineFlat"},
      {kLineRoutines, 1, "DrawLineShaded"},
      {kLineRoutines, 3, "DrawLineShadedAlt"},
      {kLineRoutines, 4, "DrawLineDepth"},
      {kLineRoutines, 6, "DrawLineDepth"},
      {kLineRoutines, 5, "DrawLineDepthShaded"},
      {kLineRoutines, 7, "DrawLineDepthShadedAlt"},
      {kLineRoutines, 14, "DrawLineTextured"},
      {kLineRoutines, 13, "DrawLineTexturedShaded"},
      {kLineRoutines, 11, "DrawLineTexturedShadedAlt"},
      {kLineRoutines, 16, "DrawLineFlatCont"},
      {kLineRoutines, 22, "DrawLineDepthCont"},
      {kLineRoutines, 31, "DrawLineTexturedShadedAltCont"},
      {kLineRoutines, 32, "DrawWideLineFlat"},
      {kLineRoutines, 34, "DrawWideLineFlat"},
      {kLineRoutines, 53, "DrawWideLineDepthShaded"},
      {kLineRoutines, 79, "DrawWideLineTexturedShadedAlt"},
      {kLineRoutines, 127, "DrawWideLineTexturedShadedAlt"},
      {kOutlineRoutines, 0, "DrawPolygonOutlineFlat"},
      {kOutlineRoutines, 18, "DrawPolygonOutlineFlat"},
      {kOutlineRoutines, 17, "DrawPolygonOutlineShaded"},
      {kOutlineRoutines, 22, "DrawPolygonOutlineDepth"},
      {kOutlineRoutines, 23, "DrawPolygonOutlineDepthShadedAlt"},
      {kOutlineRoutines, 30, "DrawPolygonOutlineTextured"},
      {kOutlineRoutines, 9, "DrawPolygonOutlineTexRgb"},
      {kOutlineRoutines, 13, "DrawPolygonOutlineTexRgb"},
      {kOutlineRoutines, 25, "DrawPolygonOutlineTexRgb"},
      {kOutlineRoutines, 29, "DrawPolygonOutlineTexRgb"},
      {kOutlineRoutines, 11, "DrawPolygonOutlineTexRgba"},
      {kOutlineRoutines, 15, "DrawPolygonOutlineTexRgba"},
      {kOutlineRoutines, 27, "DrawPolygonOutlineTexRgba"},
      {kOutlineRoutines, 31, "DrawPolygonOutlineTexRgba"},
      {kOutlineRoutines, 32, "DrawWidePolygonOutlineFlat"},
      {kOutlineRoutines, 39, "DrawWidePolygonOutlineDepthShadedAlt"},
      {kOutlineRoutines, 109, "DrawWidePolygonOutlineTexturedShaded"},
      {kOutlineRoutines, 127, "DrawWidePolygonOutlineTexturedShadedAlt"},
      {kLineRoutines, 128, "FeedbackLine"},
      {kLineRoutines, 131, "SelectLine"},
      {kOutlineRoutines, 129, "FeedbackPolygonOutline"},
      {kOutlineRoutines, 130, "SelectPolygonOutline"},
  };
  for (const Case& c : cases) Routine(c.base, c.index, c.name);
  // The special path belongs to another family.
  for (int slot : {kLineRoutines + 134, kOutlineRoutines + 132})
    EXPECT_EQ(std::string(PrimitiveRoutineName(PrimitiveRoutineTable[slot])).find("Draw"), std::string::npos) << slot;
}

TEST_F(Lines, EachFormatWritesStartThenEndWithYLowered) {
  struct Case {
    int index;
    Fmt f;
  } cases[] = {{0, {0x02}}, {1, {0x22}}, {3, {0x62}}, {4, {0x06}}, {5, {0x26}}, {7, {0x66}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    StartHalf(0);
    // Zero stands for no open packet. With a header left from the last case, the routine would
    // first write that packet's closer into the fresh half.
    ctx->openPacketHeader = 0;
    // The routines take the end vertex first and the start second, while the packet holds the
    // start first. Swapping the arguments reverses the line.
    PrimitiveRoutineTable[kLineRoutines + c.index](ctx, P(1), P(0), nullptr, nullptr);
    std::vector<uint32_t> e{VecHeader(c.f, kBase)};
    PutThin(e, c.f, 0);
    PutThin(e, c.f, 1);
    EXPECT_EQ(Stream(), e);
    EXPECT_EQ(ctx->openPacketHeader, VecHeader(c.f, kBase));
    // The closer is not in the stream yet. It waits in openPacketEnd until a later routine or a
    // flush ends the packet, which is what lets further vertices be appended.
    EXPECT_EQ(ctx->openPacketEnd, kCloser);
  }
}

// The bias is 4097 / 2^24. Between 4096 and 8192 a float step is 2^-11, whose half is 4096 / 2^24,
// so the subtraction rounds down to the next float. From 8192 on the step doubles, the bias is
// less than half of it and y comes back unchanged. At 0.75 the steps are fine enough to hold the
// exact difference.
TEST_F(Lines, YIsLoweredByTheLineBiasAndXIsKept) {
  struct Case {
    float y, sent;
  } cases[] = {
      // Just over half a float step in the window's range: one step lower.
      {4096.5f, std::nextafter(4096.5f, 0.0f)},
      {4100.0f, std::nextafter(4100.0f, 0.0f)},
      {8200.0f, 8200.0f},  // under half a step: unchanged
      {0.75f, 0.75f - 4097.0f / 16777216.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    StartHalf(0);
    ctx->openPacketHeader = 0;
    Place(0, 4200.25f, c.y);
    Place(1, 4300.25f, c.y);
    kDrawLine[kLineRowFlat].routine(ctx, P(1), P(0), nullptr, nullptr);
    EXPECT_EQ(Stream(), (std::vector<uint32_t>{VecHeader(kFlat, kBase), W(4200.25f), W(c.sent), W(4300.25f),
                                               W(c.sent)}));
  }
}

TEST_F(Lines, IndependentSegmentsShareOnePacketWhileTheHeaderHolds) {
  // With the pairs bit every two vertices form their own line, so a second segment can join the
  // packet without a line being drawn from the first one's end to its start.
  ctx->baseHeader = kBase | kPairs;
  PrimitiveFn line = Routine(kLineRoutines, 0, "DrawLineFlat");
  line(ctx, P(1), P(0), nullptr, nullptr);
  line(ctx, P(3), P(2), nullptr, nullptr);
  line(ctx, P(5), P(4), nullptr, nullptr);
  std::vector<uint32_t> e{VecHeader(kFlat, kBase | kPairs)};
  // Six vertices of two words behind a single header, and no closer, since the packet stays open
  // for more.
  for (int i = 0; i < 6; ++i) PutThin(e, kFlat, i);
  EXPECT_EQ(Stream(), e);
  // A changed baseHeader closes the packet and opens another.
  ctx->baseHeader = kBase | kPairs | 0x4;
  line(ctx, P(7), P(6), nullptr, nullptr);
  e.push_back(kCloser);
  e.push_back(VecHeader(kFlat, kBase | kPairs | 0x4));
  PutThin(e, kFlat, 6);
  PutThin(e, kFlat, 7);
  EXPECT_EQ(Stream(), e);
}

// Without the pairs bit a first-index routine always opens its own packet.
TEST_F(Lines, StripIsOnePolylineAndLoopAppendsItsFirstVertex) {
  PrimitiveFn first = Routine(kLineRoutines, 0, "DrawLineFlat");
  PrimitiveFn cont = Routine(kLineRoutines, 16, "DrawLineFlatCont");
  first(ctx, P(1), P(0), nullptr, nullptr);
  // The start, vertex 1, is already the last one in the packet, so only vertex 2 is written. The
  // start is still passed because a flush in between has to send it again.
  cont(ctx, P(2), P(1), nullptr, nullptr);
  cont(ctx, P(3), P(2), nullptr, nullptr);
  cont(ctx, P(0), P(3), nullptr, nullptr);  // the loop's closing segment
  std::vector<uint32_t> e{VecHeader(kFlat, kBase)};
  for (int i : {0, 1, 2, 3, 0}) PutThin(e, kFlat, i);
  EXPECT_EQ(Stream(), e);
  // The header is the same as that of the open packet, yet it may not be shared: in a polyline,
  // vertex 4 would be joined to vertex 0, the loop's last.
  first(ctx, P(5), P(4), nullptr, nullptr);
  e.push_back(kCloser);
  e.push_back(VecHeader(kFlat, kBase));
  PutThin(e, kFlat, 4);
  PutThin(e, kFlat, 5);
  EXPECT_EQ(Stream(), e);
}

// Repeat 3 at position 20: bit 6, count 2, above factor 3 and last bit 15.
TEST_F(Lines, StripContinuationShortOfRoomResendsItsStartBehindTheStipplePhase) {
  ctx->primitiveFlags = kTrackStipple;
  ctx->line.stippleRepeat = 3;
  ctx->prologueImage[kProStippleRegister] = 0x0A0F030F;  // stale bits above the low half
  kDrawLine[kLineRowShaded].routine(ctx, P(1), P(0), nullptr, nullptr);
  ctx->baseHeader = kBase | kContinues;
  // The position is a float kept as its bit pattern in an integer field, so it is set through
  // bit_cast; a plain assignment would store the integer 20.
  ctx->stipplePosition = std::bit_cast<uint32_t>(20.0f);
  std::vector<uint32_t> before = Stream();
  // Just too little for the single vertex a continuation appends, so the flush comes in the middle
  // of the strip.
  SetRoom(19);
  kDrawLineCont[kLineRowShaded].routine(ctx, P(2), P(1), nullptr, nullptr);
  ASSERT_EQ(flushed.size(), 1u);
  before.push_back(kCloser);
  EXPECT_EQ(flushed[0], before);
  // 20 = 6 x 3 + 2 puts bit 6 at bit 16 and count 2 at bit 24. The low half, 0x030F, is kept, and
  // the stale 0x0A0F above it must be replaced rather than merged with the new phase.
  EXPECT_EQ(ctx->prologueImage[kProStippleRegister], 0x0206030Fu);
  std::vector<uint32_t> e{VecHeader(kShaded, kBase | kContinues)};
  // Vertex 1 went out with the old half, but the new packet knows nothing of it. Without the
  // repeat, the segment from 1 to 2 would be lost.
  PutThin(e, kShaded, 1);
  PutThin(e, kShaded, 2);
  EXPECT_EQ(Stream(), e);
  EXPECT_EQ(ctx->openPacketHeader, e[0]);
}

TEST_F(Lines, IndependentSegmentsFlushWithoutResendOrStippleRefresh) {
  ctx->baseHeader = kBase | kPairs;
  ctx->stipplePosition = std::bit_cast<uint32_t>(20.0f);
  kDrawLine[kLineRowFlat].routine(ctx, P(1), P(0), nullptr, nullptr);
  // One byte less than the 16 of a flat segment. No header is counted, because the segment would
  // otherwise join the open packet.
  SetRoom(15);
  kDrawLine[kLineRowFlat].routine(ctx, P(3), P(2), nullptr, nullptr);
  ASSERT_EQ(flushed.size(), 1u);
  EXPECT_EQ(flushed[0].back(), kCloser);
  std::vector<uint32_t> e{VecHeader(kFlat, kBase | kPairs)};
  PutThin(e, kFlat, 2);
  PutThin(e, kFlat, 3);
  EXPECT_EQ(Stream(), e);
  // The upper half is still zero. Had the phase been refreshed from position 20, it would show
  // here.
  EXPECT_EQ(ctx->prologueImage[kProStippleRegister], 0x10Fu);
}

TEST_F(Lines, NewPacketShortOfRoomFlushesBeforeItsHeader) {
  kDrawLine[kLineRowFlat].routine(ctx, P(1), P(0), nullptr, nullptr);
  // A header of 4 bytes and two vertices of 8, less one. A check that counted only the vertices
  // would find room for its 16 bytes and then write past the end of the half.
  SetRoom(4 + 16 - 1);
  kDrawLine[kLineRowFlat].routine(ctx, P(3), P(2), nullptr, nullptr);
  ASSERT_EQ(flushed.size(), 1u);
  EXPECT_EQ(flushed[0].back(), kCloser) << "the open packet is closed in the old half";
  std::vector<uint32_t> e{VecHeader(kFlat, kBase)};
  PutThin(e, kFlat, 2);
  PutThin(e, kFlat, 3);
  EXPECT_EQ(Stream(), e);
}

TEST_F(Lines, HooksAndColoursByShadeModelAndFog) {
  // A factor of its own for the start, so that fogging both ends with one factor would give wrong
  // words.
  v[0].fogFactor = 0.25f;
  struct Case {
    GLenum shade;
    bool fog;
    std::vector<std::string> hooks;
  } cases[] = {
      {GL_SMOOTH, false, {"C1", "C0"}},
      {GL_FLAT, false, {"C1"}},
      {GL_FLAT, true, {"C1", "F1", "F0"}},
      {GL_SMOOTH, true, {"C1", "C0", "F1", "F0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shade << " fog " << c.fog);
    StartHalf(0);
    hooks.clear();
    ctx->openPacketHeader = 0;
    for (int i = 0; i < 2; ++i) Place(i, 4100.0f + i, 4100.0f);
    ctx->lighting.shadeModel = c.shade;
    ctx->enable.fog = c.fog;
    kDrawLine[kLineRowShaded].routine(ctx, P(1), P(0), nullptr, nullptr);
    EXPECT_EQ(hooks, c.hooks);
    // Both ends in their own or in E's colour, each fogged with its own factor.
    const float* ends[2] = {v[0].frontColor, v[1].frontColor};
    // Declared outside the loop because ends is pointed into it and is read again when the
    // expected packet is built.
    float fogged[2][4];
    // Flat shading takes the colour of the segment's last vertex, so the start's colour hook is
    // not called. Fog still runs for both ends, since the shared colour is blended by two
    // different factors.
    if (c.shade == GL_FLAT) ends[0] = v[1].frontColor;
    for (int i = 0; i < 2 && c.fog; ++i) {
      // A factor of 1 keeps the colour and 0 gives pure fog: at 0.25 the start is a quarter its
      // own colour and three quarters fog. Alpha is not blended. The words are compared bit for
      // bit, so a change in the order of these operations can alter the rounding and fail the
      // comparison.
      for (int k = 0; k < 3; ++k) fogged[i][k] = fogColor[k] * (1.0f - v[i].fogFactor) + ends[i][k] * v[i].fogFactor;
      fogged[i][3] = ends[i][3];
      ends[i] = fogged[i];
    }
    std::vector<uint32_t> e{VecHeader(kShaded, kBase)};
    PutThin(e, kShaded, 0, ends[0]);
    PutThin(e, kShaded, 1, ends[1]);
    EXPECT_EQ(Stream(), e);
  }
}

// The start was coloured and fogged by the segment before and is already in the packet. Repeating
// its hooks here would do that work twice, even where flat shading is set.
TEST_F(Lines, ContinuationColoursOnlyItsEndWhateverTheShadeModel) {
  ctx->lighting.shadeModel = GL_FLAT;
  ctx->enable.fog = 1;
  kDrawLine[kLineRowDepthShaded].routine(ctx, P(1), P(0), nullptr, nullptr);
  hooks.clear();
  kDrawLineCont[kLineRowDepthShaded].routine(ctx, P(2), P(1), nullptr, nullptr);
  EXPECT_EQ(hooks, (std::vector<std::string>{"C2", "F2"}));
  hooks.clear();
  kDrawLineCont[kLineRowTexturedShaded].routine(ctx, P(3), P(2), nullptr, nullptr);
  EXPECT_EQ(hooks, (std::vector<std::string>{"C3", "T3"})) << "textured lines are never fogged";
}

TEST_F(Lines, NonFiniteVertexDropsTheRestOfThePrimitive) {
  struct Case {
    bool cont;
    int vertex, axis;
    float value;
  } cases[] = {
      {true, 2, 0, INFINITY}, {false, 1, 1, NAN}, {false, 0, 0, -INFINITY}, {false, 0, 1, NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cont << c.vertex << c.axis);
    StartHalf(0);
    for (int i = 0; i < 3; ++i) Place(i, 4100.0f + i, 4100.0f + i);
    // A handler other than NullProc, so the check at the end can tell that the drop has replaced
    // every entry.
    for (ContextProc& p : ctx->vertexProcs) p = &IdleHandler;
    ctx->openPacketHeader = 0;
    kDrawLine[kLineRowFlat].routine(ctx, P(1), P(0), nullptr, nullptr);
    // Spoiled only after the first segment is drawn, so that a packet is open when the bad vertex
    // arrives.
    v[c.vertex].window[c.axis] = c.value;
    std::vector<uint32_t> e = c.cont ? Stream() : std::vector<uint32_t>{};
    // The new half is empty, but openPacketHeader still names the first segment's packet. The drop
    // therefore writes that packet's closer and nothing else.
    if (!c.cont) StartHalf(0);
    (c.cont ? kDrawLineCont : kDrawLine)[kLineRowFlat].routine(ctx, c.cont ? P(2) : P(1), c.cont ? P(1) : P(0),
                                                               nullptr, nullptr);
    e.push_back(kCloser);
    EXPECT_EQ(Stream(), e);
    // Were the header kept, the next primitive could append its vertices to a packet that has
    // already been closed.
    EXPECT_EQ(ctx->openPacketHeader, 0u);
    for (ContextProc p : ctx->vertexProcs) EXPECT_EQ(p, &NullProc);
  }
}

// The major axis decides; the start's and end's whole-number positions
// decide the ends.
TEST_F(Lines, StippleAdvanceAlongTheMajorAxis) {
  struct Case {
    float sx, sy, ex, ey;
    bool antialiased;
    float advance;
  } cases[] = {
      {2.0f, 0.0f, 10.0f, 1.0f, false, 8.0f}, {2.5f, 0.0f, 10.0f, 1.0f, false, 9.0f},
      {2.0f, 0.0f, 10.5f, 1.0f, false, 7.0f}, {2.5f, 0.0f, 10.5f, 1.0f, false, 8.0f},
      {2.5f, 0.0f, 10.0f, 1.0f, true, 7.5f},  {10.0f, 0.0f, 2.0f, 8.0f, false, 8.0f},  // 45 degrees: x
      {0.0f, 2.5f, 1.0f, 10.0f, false, 9.0f},  // y-major
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sx << "," << c.sy << " " << c.ex << "," << c.ey);
    StartHalf(0);
    ctx->openPacketHeader = 0;
    ctx->primitiveFlags = kTrackStipple | (c.antialiased ? kTrackAntialiased : 0);
    Place(0, 4096.0f + c.sx, 4096.0f + c.sy);
    Place(1, 4096.0f + c.ex, 4096.0f + c.ey);
    ctx->baseHeader = kBase;
    // A leftover from an earlier primitive. If the first segment added to it, the result would be
    // above 100.
    ctx->stipplePosition = std::bit_cast<uint32_t>(100.0f);
    kDrawLine[kLineRowFlat].routine(ctx, P(1), P(0), nullptr, nullptr);
    EXPECT_EQ(StipplePos(), c.advance) << "first segment replaces";
    ctx->baseHeader = kBase | kContinues;
    // The same two vertices once more, so the position must read twice the advance.
    kDrawLineCont[kLineRowFlat].routine(ctx, P(1), P(0), nullptr, nullptr);
    EXPECT_EQ(StipplePos(), 2.0f * c.advance) << "later segments add";
  }
}

// The position and the drawn box are kept up only when the stipple or anti-aliasing flag asks for
// it; a plain line leaves both as they were.
TEST_F(Lines, WithoutTrackingNothingButWordsChanges) {
  ctx->stipplePosition = std::bit_cast<uint32_t>(5.0f);
  const std::vector<float> box(ctx->drawnBox, ctx->drawnBox + 4);
  kDrawLine[kLineRowFlat].routine(ctx, P(5), P(0), nullptr, nullptr);
  EXPECT_EQ(StipplePos(), 5.0f);
  EXPECT_EQ(std::vector<float>(ctx->drawnBox, ctx->drawnBox + 4), box);
}

// The box is stored as low x, high x, low y, high y, and a line widens its minor axis by 1 on each
// side. A low y of 4090 gives 4089, while 4093 + 1 is still inside 4224. In the second case y
// reaches 4250, past 4224, but y is the major axis there and stays as it was.
TEST_F(Lines, AntialiasedSegmentsWidenTheDrawnBoxAcrossTheirMinorAxis) {
  ctx->primitiveFlags = kTrackAntialiased;
  struct Case {
    float sx, sy, ex, ey;
    std::array<float, 4> box;
  } cases[] = {
      {4100.0f, 4090.0f, 4110.0f, 4093.0f, {4096.0f, 4224.0f, 4089.0f, 4224.0f}},  // x-major: y only
      {4300.0f, 4100.0f, 4301.5f, 4250.0f, {4096.0f, 4302.5f, 4096.0f, 4224.0f}},  // y-major: x only
  };
  for (const Case& c : cases) {
    const float box[4] = {4096.0f, 4224.0f, 4096.0f, 4224.0f};
    std::copy(box, box + 4, ctx->drawnBox);
    Place(0, c.sx, c.sy);
    Place(1, c.ex, c.ey);
    kDrawLine[kLineRowFlat].routine(ctx, P(1), P(0), nullptr, nullptr);
    EXPECT_EQ((std::array<float, 4>{ctx->drawnBox[0], ctx->drawnBox[1], ctx->drawnBox[2], ctx->drawnBox[3]}), c.box);
  }
}

// Growing at the bottom moves y and keeps the far edge: y 101 with height 300 becomes 100 with
// 301, and the sum stays 401. Growing at the right adds one to the width alone. A box that already
// reaches the bound is left as it is, so repeated segments do not enlarge it further.
TEST_F(Lines, SegmentsOnTheBottomOrRightBoundGrowTheHeaderBox) {
  struct Case {
    float sx, sy, ex, ey;
    BufferRect before, after;
    bool changed;
  } cases[] = {
      {4100.0f, 4196.5f, 4200.0f, 4196.5f, {0, 101, 640, 300}, {0, 100, 640, 301}, true},
      {4739.5f, 4100.0f, 4739.5f, 4200.0f, {0, 0, 644, 480}, {0, 0, 645, 480}, true},
      {4739.5f, 4100.0f, 4739.5f, 4200.0f, {0, 0, 645, 480}, {0, 0, 645, 480}, false},
      {4100.0f, 4196.5f, 4200.0f, 4196.5f, {0, 100, 640, 300}, {0, 100, 640, 300}, false},
      {4100.0f, 4196.0f, 4200.0f, 4196.5f, {0, 101, 640, 300}, {0, 101, 640, 300}, false},  // not level
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sx << "," << c.sy);
    // Index 1 bounds y and index 3 bounds x. A segment counts only if both of its ends lie on the
    // bound, which is why the last case, half a pixel off at one end, changes nothing.
    ctx->clipBounds[1] = 4196.5f;
    ctx->clipBounds[3] = 4739.5f;
    header.changeFlags = 0;
    header.dirtyBox = c.before;
    Place(0, c.sx, c.sy);
    Place(1, c.ex, c.ey);
    kDrawLine[kLineRowFlat].routine(ctx, P(1), P(0), nullptr, nullptr);
    EXPECT_EQ(header.dirtyBox.x, c.after.x);
    EXPECT_EQ(header.dirtyBox.y, c.after.y);
    EXPECT_EQ(header.dirtyBox.width, c.after.width);
    EXPECT_EQ(header.dirtyBox.height, c.after.height);
    // The flag is raised only when the box really changed, not each time a segment touches the
    // bound.
    EXPECT_EQ(header.changeFlags, c.changed ? kChangeDirtyBox : 0u);
  }
}

// Offsets and scale come from the first segment and hold for the strip,
// also across a flush.
TEST_F(Lines, TexturedStripPreparesFromItsFirstSegment) {
  constexpr Fmt kTextured{0x0E};
  UseTexture(GL_REPEAT, GL_CLAMP);
  v[0].generatedTexCoord[0] = 1.75f;
  Place(1, 4120.0f, 4140.0f, 0.5f);
  Place(2, 4130.0f, 4150.0f, 0.25f);
  PrimitiveFn first = Routine(kLineRoutines, 12, "DrawLineTextured");
  PrimitiveFn cont = Routine(kLineRoutines, 28, "DrawLineTexturedCont");
  first(ctx, P(1), P(0), nullptr, nullptr);
  // The whole part of the start's 1.75, taken off so that 0.75 is left to scale. T is clamped
  // rather than repeated and keeps the offset 0.
  EXPECT_EQ(ctx->textureOffsetS, 1.0f);
  EXPECT_EQ(ctx->textureOffsetT, 0.0f);
  EXPECT_EQ(ctx->textureScale, 50.0f);
  EXPECT_EQ(v[0].scaledTexCoord[0], 0.75f * 50.0f);
  // The factor of a vertex is the scale divided by the last value given to Place: 50 / 0.5 = 100
  // here, and 50 / 0.25 = 200 for vertex 2.
  EXPECT_EQ(v[1].scaledTexCoord[1], (1.0f - 1.0f / 8.0f) * 100.0f);
  SetRoom(23);
  cont(ctx, P(2), P(1), nullptr, nullptr);
  EXPECT_EQ(ctx->textureScale, 50.0f);
  // (0.25 - 1) x 200 = -150. The negative value is right: with an offset of its own, vertex 2
  // would no longer match vertex 1 and the texture would jump along the segment.
  EXPECT_EQ(v[2].scaledTexCoord[0], (2.0f / 8.0f - 1.0f) * 200.0f);
  EXPECT_EQ(v[2].scaledTexCoord[2], 200.0f);
  std::vector<uint32_t> e{VecHeader(kTextured, kBase)};
  PutThin(e, kTextured, 1);
  PutThin(e, kTextured, 2);
  EXPECT_EQ(Stream(), e);
  // T1 appears once although vertex 1 is sent twice. The repeat behind the flush uses the
  // coordinates already stored in the vertex.
  EXPECT_EQ(hooks, (std::vector<std::string>{"T1", "T0", "T2"}));
}

}  // namespace
}  // namespace kmx::icd::raster::test
