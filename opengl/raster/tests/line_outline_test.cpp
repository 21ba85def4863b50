// Outlines of clipped polygons and segments: runs of flagged edges as
// polylines, mixed colours and texture coordinates, the one room check, the
// non-finite drop, stipple and extent tracking and the header box.
#include "line_fixture.h"

namespace kmx::icd::raster::test {
namespace {

// Format bytes of the untextured rows: with 0x02 an entry is just its x and lowered y, and the
// 0x20 bit in 0x22 adds three colour words.
constexpr Fmt kFlat{0x02};
constexpr Fmt kShaded{0x22};

class Outlines : public LineTest {
 protected:
  // The list has one slot more than there are records, because a closed polygon ends with a second
  // pointer to record 0 and not with a copy of it.
  std::array<ClipVertex, 17> records{};
  std::array<ClipVertex*, 18> list{};

  // The base SetUp has to run first, since it prepares ctx. The list pointer is set once; Polygon
  // then refills the same array, so a test can call it repeatedly.
  void SetUp() override {
    LineTest::SetUp();
    ctx->polygonList = list.data();
  }
  // Records 0..flags-1 around a centre, record k all weight on argument k % 4,
  // then the repeat of record 0 when `close`.
  void Polygon(std::initializer_list<int> flags, bool close = true) {
    int k = 0;
    for (int f : flags) {
      ClipVertex& c = records[k];
      // Clears weights, w and flag left by an earlier case, so just one of the four weights ends
      // up nonzero.
      c = {};
      // The steps give distinct finite points inside the fixture's clip bounds of 4000 to 6000:
      // record 3 lands at (4130, 4109). Tests edit the records after Polygon and before Draw when
      // they need other positions.
      c.x = 4100.0f + 10.0f * float(k);
      c.y = 4100.0f + float(k * k);
      c.z = 100.0f * float(k);
      c.w = 1.0f;
      (&c.weight0)[k % 4] = 1.0f;
      // An entry's flag governs the edge from it to the next entry. The repeat shares record 0, so
      // it carries that record's flag as well.
      c.edgeFlag = uint8_t(f);
      list[k] = &c;
      ++k;
    }
    // Sharing the pointer means that a later edit of record 0, such as a NaN or a new weight,
    // shows up at both ends of the outline.
    if (close) list[k++] = list[0];
    // The count includes the repeat: three flags with `close` give 4 entries, without it 3.
    ctx->polygonCount = k;
  }
  // The routine gets the four vertices whose colours and texture coordinates the weights refer to,
  // in weight order: weight0 goes with P(0), weight3 with P(3). Positions come from the list
  // alone.
  void Draw(int index) {
    PrimitiveRoutineTable[kOutlineRoutines + index](ctx, P(0), P(1), P(2), P(3));
  }
  // Expected words of list entry k in a format without texture.
  void PutEntry(std::vector<uint32_t>& e, Fmt f, int k) {
    // Goes through the list, not the records, so that k may also name the repeat at the end.
    const ClipVertex* c = list[k];
    e.push_back(W(c->x));
    e.push_back(W(Lowered(c->y)));
    if (f.z()) e.push_back(W(c->z));
    if (f.color()) {
      const float* w = &c->weight0;
      // The results are compared as exact words, so the products are summed in a fixed order,
      // weight0 first; another order could round differently and fail the test.
      for (int i = 0; i < (f.alpha() ? 4 : 3); ++i)
        e.push_back(W(w[0] * v[0].drawColor[i] + w[1] * v[1].drawColor[i] + w[2] * v[2].drawColor[i] +
                      w[3] * v[3].drawColor[i]));
    }
  }
  // Each run is a list of entry indices and becomes header, entries, closer. With `lastOpen` the
  // final closer is left out: {{0, 1}, {2, 3}} gives header, 0, 1, closer, header, 2, 3. No runs
  // give no words, whatever `lastOpen` says.
  std::vector<uint32_t> Packets(Fmt f, std::vector<std::vector<int>> runs, bool lastOpen) {
    std::vector<uint32_t> e;
    for (size_t r = 0; r < runs.size(); ++r) {
      e.push_back(VecHeader(f, kBase));
      for (int k : runs[r]) PutEntry(e, f, k);
      if (r + 1 < runs.size() || !lastOpen) e.push_back(kCloser);
    }
    return e;
  }
};

// An entry is written if its own flag or the one before it is set, and a clear flag ends the
// packet after that entry. In {1, 0, 1, 0} entry 1 ends the first run, entry 3 the second, and the
// repeat, entry 4, carries record 0's set flag and opens a packet of one vertex. In {0, 1, 1, 1}
// the repeat's flag is clear, so the last packet is closed.
TEST_F(Outlines, RunsOfFlaggedEdgesBecomePolylines) {
  struct Case {
    const char* what;
    std::initializer_list<int> flags;
    std::vector<std::vector<int>> runs;
    bool lastOpen;
  } cases[] = {
      {"five points, all flagged", {1, 1, 1, 1, 1}, {{0, 1, 2, 3, 4, 5}}, true},
      {"set clear set clear", {1, 0, 1, 0}, {{0, 1}, {2, 3}, {4}}, true},
      {"set clear set clear set", {1, 0, 1, 0, 1}, {{0, 1}, {2, 3}, {4, 5}}, true},
      {"first edge not drawn", {0, 1, 1, 1}, {{1, 2, 3, 4}}, false},
      {"last real edge not drawn", {1, 1, 1, 0}, {{0, 1, 2, 3}, {4}}, true},
      {"nothing flagged", {0, 0, 0}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartHalf(0);
    // Zero means that no packet is open; otherwise the outline would write a closer ahead of its
    // first header.
    ctx->openPacketHeader = 0;
    Polygon(c.flags);
    Draw(0);
    EXPECT_EQ(Stream(), Packets(kFlat, c.runs, c.lastOpen));
    EXPECT_EQ(ctx->openPacketHeader, c.lastOpen ? VecHeader(kFlat, kBase) : 0u);
  }
}

// An outline starts a packet of its own even if the open one has the same header, while a plain
// line drawn afterwards may append to the packet the outline left open.
TEST_F(Outlines, ClosesWhatWasOpenAndNeverAppends) {
  ctx->baseHeader = kBase | kPairs;
  kDrawLine[kLineRowFlat].routine(ctx, P(1), P(0), nullptr, nullptr);
  std::vector<uint32_t> e = Stream();
  // A clipped segment of GL_LINES: two flagged entries, left open for the
  // next segment with the same header.
  Polygon({1, 1}, false);
  // This row keeps the pairs bit of the base header, unlike the textured rows tested further down.
  Draw(16);
  e.push_back(kCloser);
  e.push_back(VecHeader(kFlat, kBase | kPairs));
  for (int k : {0, 1}) PutEntry(e, kFlat, k);
  EXPECT_EQ(Stream(), e);
  EXPECT_EQ(ctx->openPacketHeader, VecHeader(kFlat, kBase | kPairs));
  // Only two vertices and no header are added, because the open header matches. The line routine
  // takes its end vertex first, so P(3), P(2) is written as 2, then 3.
  kDrawLine[kLineRowFlat].routine(ctx, P(3), P(2), nullptr, nullptr);
  PutThin(e, kFlat, 2);
  PutThin(e, kFlat, 3);
  EXPECT_EQ(Stream(), e);
  // With nothing flagged only the open packet's closer is written.
  Polygon({0, 0, 0});
  Draw(0);
  e.push_back(kCloser);
  EXPECT_EQ(Stream(), e);
}

// Entry 0 is flagged and entry 2 is not, yet a NaN in either has the same effect: the open packet
// is closed, nothing of the outline is written and the vertex procs are replaced by NullProc.
TEST_F(Outlines, NonFiniteEntryFlaggedOrNotDropsTheWholePrimitive) {
  for (int bad : {0, 2}) {
    SCOPED_TRACE(bad);
    StartHalf(0);
    // Filled with a different handler first, so that finding NullProc afterwards proves the
    // routine stored it.
    for (ContextProc& p : ctx->vertexProcs) p = &IdleHandler;
    kDrawLine[kLineRowFlat].routine(ctx, P(1), P(0), nullptr, nullptr);
    std::vector<uint32_t> e = Stream();
    Polygon({1, 1, 0, 1});
    records[bad].y = NAN;
    Draw(0);
    e.push_back(kCloser);
    EXPECT_EQ(Stream(), e);
    EXPECT_EQ(ctx->openPacketHeader, 0u);
    for (ContextProc p : ctx->vertexProcs) EXPECT_EQ(p, &NullProc);
  }
}

// Six entries of the depth format reserve 6 x 16 bytes though fewer are written.
TEST_F(Outlines, OneRoomCheckForTheWholeOutline) {
  constexpr Fmt kDepthFmt{0x06};
  // 96 bytes are exactly 6 x 16, and one byte less must flush. The words really written are two
  // headers, four entries of three words and one closer, 15 words or 60 bytes, so a check on the
  // actual size would not flush at 95.
  for (uint32_t room : {96u, 95u}) {
    SCOPED_TRACE(room);
    StartHalf(0);
    flushed.clear();
    ctx->openPacketHeader = 0;
    Polygon({1, 0, 0, 0, 1});
    SetRoom(room);
    Draw(4);
    EXPECT_EQ(flushed.size(), room < 96 ? 1u : 0u);
    // The expected words are the same with and without the flush, which shows that the flush comes
    // before the first header and does not split the outline.
    EXPECT_EQ(Stream(), Packets(kDepthFmt, {{0, 1}, {4, 5}}, true));
  }
}

TEST_F(Outlines, FlatShadedOutlineTakesTheFirstArgumentsColour) {
  ctx->lighting.shadeModel = GL_FLAT;
  Polygon({1, 1, 1, 1});
  // Record 1 already has weight1 at 1, so its weights now sum to 1.25 and its expected colour is
  // 1.25 times that of argument 0.
  records[1].weight0 = 0.25f;  // weights of a clipped point need not sum to 1
  Draw(1);
  std::vector<uint32_t> e{VecHeader(kShaded, kBase)};
  for (int k = 0; k < 5; ++k) {
    const ClipVertex* c = list[k];
    const float sum = c->weight0 + c->weight1 + c->weight2 + c->weight3;
    e.push_back(W(c->x));
    e.push_back(W(Lowered(c->y)));
    for (int i = 0; i < 3; ++i) e.push_back(W(v[0].frontColor[i] * sum));
  }
  EXPECT_EQ(Stream(), e);
  // Just the first argument's colour hook runs; the other three colours are not needed for flat
  // shading.
  EXPECT_EQ(hooks, (std::vector<std::string>{"C0"}));
}

TEST_F(Outlines, SmoothShadedOutlineMixesEachArgumentsColour) {
  Polygon({1, 1, 1, 1});
  // Replaces the full weight on argument 2 by an even mix of arguments 1 and 2, so one entry
  // blends two colours.
  records[2].weight1 = 0.5f;
  records[2].weight2 = 0.5f;
  Draw(3);
  EXPECT_EQ(Stream(), Packets(Fmt{0x62}, {{0, 1, 2, 3, 4}}, true));
  EXPECT_EQ(hooks, (std::vector<std::string>{"C0", "C1", "C2", "C3"}));
}

// A clipped segment passes its start three times; it is fogged once.
TEST_F(Outlines, FogsEachDistinctArgumentOnce) {
  ctx->enable.fog = 1;
  Polygon({1, 1}, false);
  // The colour hook still runs for each of the four arguments, repeats included. The fog hooks
  // follow, one for each different vertex.
  PrimitiveRoutineTable[kOutlineRoutines + 1](ctx, P(1), P(0), P(0), P(0));
  EXPECT_EQ(hooks, (std::vector<std::string>{"C1", "C0", "C0", "C0", "F1", "F0"}));
}

// Without antialiasing the advance depends on direction: the same two ends give 4 one way and 2
// the other. With antialiasing this segment advances by its x distance, 2.5. The extent grows only
// when the antialiased bit is set.
TEST_F(Outlines, TrackingAdvancesStippleAndGrowsTheMinorExtent) {
  struct Case {
    uint32_t mode;
    float from, to;
    float advance;
    bool extent;
  } cases[] = {
      {kTrackStipple, 4106.5f, 4109.0f, 4.0f, false},
      {kTrackStipple, 4109.0f, 4106.5f, 2.0f, false},
      {kTrackStipple | kTrackAntialiased, 4106.5f, 4109.0f, 2.5f, true},
      {kTrackAntialiased, 4106.5f, 4109.0f, 0.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.from << " " << c.to);
    StartHalf(0);
    ctx->openPacketHeader = 0;
    ctx->primitiveFlags = c.mode;
    // A nonzero start shows the reset: the first case ends at 4 and not 13, and the case without
    // stipple tracking ends at 0 and not 9.
    ctx->stipplePosition = std::bit_cast<uint32_t>(9.0f);
    // An inverted box, minimum 5000 and maximum 3000 on both axes, so the first growth replaces
    // both limits. Rows 4100 to 4101 become 4099 to 4102, one pixel more on each side.
    const float empty[4] = {5000.0f, 3000.0f, 5000.0f, 3000.0f};
    std::copy(empty, empty + 4, ctx->drawnBox);
    Polygon({1, 0}, false);
    records[0].x = c.from;
    records[1].x = c.to;
    records[0].y = 4100.0f;
    records[1].y = 4101.0f;
    Draw(0);
    EXPECT_EQ(StipplePos(), c.advance) << "a packet opened without the continuation bit starts at 0";
    EXPECT_EQ(ctx->drawnBox[2], c.extent ? 4099.0f : 5000.0f);
    EXPECT_EQ(ctx->drawnBox[3], c.extent ? 4102.0f : 3000.0f);
    EXPECT_EQ(ctx->drawnBox[0], 5000.0f) << "the major axis is not grown";
  }
  // A clipped segment of a strip continues the count.
  ctx->baseHeader = kBase | kContinues;
  // With the continuation bit in the header the old position is kept, so 9 plus the advance of 4
  // gives 13.
  ctx->primitiveFlags = kTrackStipple;
  ctx->stipplePosition = std::bit_cast<uint32_t>(9.0f);
  Polygon({1, 1}, false);
  records[0].x = 4106.5f;
  records[1].x = 4109.0f;
  Draw(0);
  EXPECT_EQ(StipplePos(), 9.0f + 4.0f);
}

// Box coordinates are window coordinates less 4096. An edge at y 4096 moves the top from 20 to 0,
// and the height grows to 320 so that the far side stays at 320. An edge at x 5120 is column 1024,
// so the box must reach 1025, and 1025 - 10 gives the width 1015.
TEST_F(Outlines, EdgesOnTheBottomOrRightBoundGrowTheHeaderBox) {
  struct Case {
    float ax, ay, bx, by;
    int flag;
    uint32_t mode;
    BufferRect after;
    bool changed;
  } cases[] = {
      {4100.0f, 4096.0f, 4200.0f, 4096.0f, 1, 0, {10, 0, 500, 320}, true},
      {5120.0f, 4100.0f, 5120.0f, 4200.0f, 1, 0, {10, 20, 1015, 300}, true},
      {4096.5f, 4100.0f, 4096.5f, 4200.0f, 1, 0, {10, 20, 500, 300}, false},  // the other sides
      {4100.0f, 5000.0f, 4200.0f, 5000.0f, 1, 0, {10, 20, 500, 300}, false},
      {4100.0f, 4096.0f, 4200.0f, 4096.0f, 0, 0, {10, 0, 500, 320}, true},  // checked though not drawn
      {4100.0f, 4096.0f, 4200.0f, 4096.0f, 0, kTrackStipple, {10, 20, 500, 300}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ax << "," << c.ay << " flag " << c.flag << " mode " << c.mode);
    StartHalf(0);
    ctx->openPacketHeader = 0;
    ctx->primitiveFlags = c.mode;
    // Index 1 is the lower y bound, 3 the upper x bound and 4 the upper y bound. The edges in the
    // table are placed exactly on these values.
    ctx->clipBounds[1] = 4096.0f;
    ctx->clipBounds[3] = 5120.0f;
    ctx->clipBounds[4] = 5000.0f;
    header.changeFlags = 0;
    header.dirtyBox = {10, 20, 500, 300};
    // The second flag is clear, so the list holds one edge and `flag` alone decides whether it is
    // drawn.
    Polygon({c.flag, 0}, false);
    records[0].x = c.ax;
    records[0].y = c.ay;
    records[1].x = c.bx;
    records[1].y = c.by;
    Draw(0);
    EXPECT_EQ(header.dirtyBox.x, c.after.x);
    EXPECT_EQ(header.dirtyBox.y, c.after.y);
    EXPECT_EQ(header.dirtyBox.width, c.after.width);
    EXPECT_EQ(header.dirtyBox.height, c.after.height);
    EXPECT_EQ(header.changeFlags, c.changed ? kChangeDirtyBox : 0u);
  }
}

// The scale is 100 times the smallest w: 100 for w 1 and 50 for w 0.5. A repeating coordinate has
// a whole number taken off, here 1 from 1.5 and 2 from 2.25; a clamped one keeps offset 0.
TEST_F(Outlines, TexturedOutlineScalesFromTheSmallestW) {
  struct Case {
    GLenum wrapS;
    float w1, scale, offsetS;
  } cases[] = {{GL_CLAMP, 1.0f, 100.0f, 0.0f}, {GL_REPEAT, 0.5f, 50.0f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wrapS);
    StartHalf(0);
    hooks.clear();
    ctx->openPacketHeader = 0;
    UseTexture(c.wrapS, GL_REPEAT);
    v[0].generatedTexCoord[0] = 1.5f;
    v[0].generatedTexCoord[1] = 2.25f;
    Polygon({1, 1}, false);
    records[1].w = c.w1;
    Draw(8);
    EXPECT_EQ(ctx->textureScale, c.scale);
    EXPECT_EQ(ctx->textureOffsetS, c.offsetS);
    EXPECT_EQ(ctx->textureOffsetT, 2.0f);
    // Dividing by the entry's own w brings the second case back to 50 / 0.5 = 100, the factor of
    // the entry with the smallest w.
    const float f1 = c.w1 == 1.0f ? c.scale : c.scale / c.w1;
    const float t1 = 1.0f - 1.0f / 8.0f;
    // In the GL_REPEAT case entry 0 has s, t, q of 25, 12.5 and 50, and entry 1 has -87.5, -112.5
    // and 100. Entry 1 is all weight on argument 1, whose coordinates are 1/8 and 7/8.
    std::vector<uint32_t> e{VecHeader(Fmt{0x0E}, kBase), W(records[0].x), W(Lowered(records[0].y)), W(records[0].z),
                            W((1.5f - c.offsetS) * c.scale), W((2.25f - 2.0f) * c.scale), W(c.scale),
                            W(records[1].x), W(Lowered(records[1].y)), W(records[1].z),
                            W((1.0f / 8.0f - c.offsetS) * f1), W((t1 - 2.0f) * f1), W(f1)};
    EXPECT_EQ(Stream(), e);
    EXPECT_EQ(hooks, (std::vector<std::string>{"T0", "T1", "T2", "T3"}));
  }
}

// The textured rows with colour: x, y', z, scaled s, t, q, then the colour.
class TexturedOutlines : public Outlines {
 protected:
  // Reads the texture scale and offsets from ctx, which the outline routine sets, so expected
  // words must be built after Draw and before another case changes them.
  void PutTexEntry(std::vector<uint32_t>& e, Fmt f, int k) {
    const ClipVertex* c = list[k];
    const float* w = &c->weight0;
    auto mix = [&](auto field, int i) {
      return w[0] * field(v[0])[i] + w[1] * field(v[1])[i] + w[2] * field(v[2])[i] + w[3] * field(v[3])[i];
    };
    auto tex = [](const VertexRecord& r) { return r.generatedTexCoord; };
    auto col = [](const VertexRecord& r) { return r.frontColor; };
    const float scale = c->w == 1.0f ? ctx->textureScale : ctx->textureScale / c->w;
    e.push_back(W(c->x));
    e.push_back(W(Lowered(c->y)));
    e.push_back(W(c->z));
    e.push_back(W((mix(tex, 0) - ctx->textureOffsetS) * scale));
    e.push_back(W((mix(tex, 1) - ctx->textureOffsetT) * scale));
    // The third texture word comes from coordinate 3, not 2, and is scaled but not offset.
    e.push_back(W(mix(tex, 3) * scale));
    for (int i = 0; i < (f.alpha() ? 4 : 3); ++i) e.push_back(W(mix(col, i)));
  }
  // Takes the header base as an argument because the textured rows can open packets with a base
  // that differs from ctx->baseHeader.
  std::vector<uint32_t> TexPackets(Fmt f, uint32_t base, std::vector<std::vector<int>> runs, bool lastOpen) {
    std::vector<uint32_t> e;
    for (size_t r = 0; r < runs.size(); ++r) {
      e.push_back(VecHeader(f, base));
      for (int k : runs[r]) PutTexEntry(e, f, k);
      if (r + 1 < runs.size() || !lastOpen) e.push_back(kCloser);
    }
    return e;
  }
};

// The flag rule of the untextured rows, run through four table rows. In {1, 0, 0, 1} entry 2 has
// neither its own flag nor the one before it, so it is skipped; entry 3 opens the next strip and
// the repeat, entry 4, joins it.
TEST_F(TexturedOutlines, EdgeFlagsCutTheBoundaryIntoStrips) {
  struct Case {
    const char* what;
    std::initializer_list<int> flags;
    std::vector<std::vector<int>> runs;
    bool lastOpen;
  } cases[] = {
      {"all set", {1, 1, 1}, {{0, 1, 2, 3}}, true},
      {"set clear set", {1, 0, 1}, {{0, 1}, {2, 3}}, true},
      {"last clear: the repeat opens a strip of one", {1, 1, 0}, {{0, 1, 2}, {3}}, true},
      {"two clear in a row: the second writes nothing", {1, 0, 0, 1}, {{0, 1}, {3, 4}}, true},
      {"first clear", {0, 1, 1}, {{1, 2, 3}}, false},
      {"all clear", {0, 0, 0}, {}, false},
  };
  struct Row {
    int index;
    Fmt f;
    uint32_t base;
  } rows[] = {{9, {0x2E}, kBase}, {29, {0x2E}, kBase}, {11, {0x6E}, kBase}, {15, {0x6E}, kBase | kPairs}};
  for (const Row& row : rows)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << row.index << ": " << c.what);
      StartHalf(0);
      ctx->baseHeader = row.base;
      // A packet left open by an earlier writer is closed first.
      ctx->openPacketHeader = 0x01020000;
      // The word that closes the open packet is kept in ctx, so the routine can end a packet that
      // another writer began.
      ctx->openPacketEnd = kCloser;
      Polygon(c.flags);
      records[1].weight1 = 0.5f;
      records[1].weight2 = 0.5f;
      Draw(row.index);
      // The closer is expected in all cases, even with every flag clear, when it is the only word.
      std::vector<uint32_t> e{kCloser};
      // Strips whatever bit 1 says: the engine joins every vertex of a packet.
      for (uint32_t word : TexPackets(row.f, row.base & ~kPairs, c.runs, c.lastOpen)) e.push_back(word);
      EXPECT_EQ(Stream(), e);
      EXPECT_EQ(ctx->openPacketHeader, c.lastOpen ? VecHeader(row.f, row.base & ~kPairs) : 0u);
      // The stored closer is checked only while a packet is left open, as it has no use otherwise.
      if (c.lastOpen) {
        EXPECT_EQ(ctx->openPacketEnd, kCloser);
      }
    }
}

TEST_F(TexturedOutlines, ColourAndTextureHooksButNoFog) {
  struct Case {
    GLenum shade;
    std::vector<std::string> hooks;
  } cases[] = {
      {GL_SMOOTH, {"C0", "C1", "C2", "C3", "T0", "T1", "T2", "T3"}},
      {GL_FLAT, {"C0", "T0", "T1", "T2", "T3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shade);
    StartHalf(0);
    hooks.clear();
    ctx->openPacketHeader = 0;
    // Fog is switched on to show that these rows run no fog hook; none appears in either expected
    // list.
    ctx->enable.fog = 1;
    ctx->lighting.shadeModel = c.shade;
    UseTexture(GL_REPEAT, GL_CLAMP);
    v[0].generatedTexCoord[0] = 1.5f;
    Polygon({1, 1, 1});
    records[2].w = 0.5f;
    Draw(11);
    EXPECT_EQ(hooks, c.hooks);
    EXPECT_EQ(ctx->textureScale, 50.0f);
    EXPECT_EQ(ctx->textureOffsetS, 1.0f);
    EXPECT_EQ(ctx->textureOffsetT, 0.0f);
    // PutTexEntry mixes the colours of all four arguments, which matches smooth shading only, so
    // the flat case is judged by its hooks and scale.
    if (c.shade == GL_SMOOTH) {
      EXPECT_EQ(Stream(), TexPackets(Fmt{0x6E}, kBase, {{0, 1, 2, 3}}, true));
    }
  }
}

// Four entries reserve 4 x 40 (colour) or 4 x 48 (colour and alpha) bytes.
TEST_F(TexturedOutlines, OneRoomCheckForTheWholeOutline) {
  struct Case {
    int index;
    uint32_t room;
    bool flush;
  } cases[] = {{9, 160, false}, {9, 159, true}, {11, 192, false}, {11, 191, true}};
  // Three flags and the repeat make four entries. Each row is tried with exactly the reserved
  // bytes and with one less: 160 and 159 for row 9, 192 and 191 for row 11.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << " " << c.room);
    StartHalf(0);
    flushed.clear();
    ctx->openPacketHeader = 0;
    Polygon({1, 0, 1});
    SetRoom(c.room);
    Draw(c.index);
    EXPECT_EQ(flushed.size(), c.flush ? 1u : 0u);
    EXPECT_EQ(Stream(), TexPackets(Fmt{uint8_t(c.index == 9 ? 0x2E : 0x6E)}, kBase, {{0, 1}, {2, 3}}, true));
  }
}

TEST_F(TexturedOutlines, NonFiniteEntryDropsThePrimitive) {
  for (int bad : {0, 2}) {
    SCOPED_TRACE(bad);
    StartHalf(0);
    hooks.clear();
    for (ContextProc& p : ctx->vertexProcs) p = &IdleHandler;
    ctx->openPacketHeader = 0x01020000;
    ctx->openPacketEnd = kCloser;
    Polygon({1, 1, 0, 1});
    records[bad].x = INFINITY;
    Draw(9);
    EXPECT_EQ(Stream(), std::vector<uint32_t>{kCloser});
    EXPECT_EQ(ctx->openPacketHeader, 0u);
    // No colour or texture hook has run, so the finite check comes before any work on the
    // arguments.
    EXPECT_TRUE(hooks.empty());
    for (ContextProc p : ctx->vertexProcs) EXPECT_EQ(p, &NullProc);
  }
}

// No stipple register is loaded; the position runs along each strip and
// each new strip starts it at 0 unless the header says it continues.
TEST_F(TexturedOutlines, StippleAdvancesAlongStripsWithoutRegisterLoads) {
  struct Case {
    uint32_t mode, base;
    std::initializer_list<int> flags;
    float position;
  } cases[] = {
      {kTrackStipple, kBase, {1, 1, 1}, 2.0f + 5.0f},                      // 2.0..5.5, 5.5..9.0
      {kTrackStipple | kTrackAntialiased, kBase, {1, 1, 1}, 3.0f + 3.5f},  // |2.0-5|, |5.5-9|
      {kTrackStipple, kBase, {1, 0, 1}, 0.0f},                            // the second strip restarts
      {kTrackStipple, kBase | kContinues, {1, 0, 1}, 7.0f + 2.0f},        // 7 before, first strip only
      {kTrackAntialiased, kBase, {1, 1}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.base);
    StartHalf(0);
    ctx->openPacketHeader = 0;
    ctx->primitiveFlags = c.mode;
    ctx->baseHeader = c.base;
    // Starting from 7 tells a restart from a continued count: the fourth case gives 7 + 2 = 9,
    // while the others begin again at 0.
    ctx->stipplePosition = std::bit_cast<uint32_t>(7.0f);
    // Left unclosed, so the distances are those between the given points alone. With {1, 0, 1} the
    // second strip holds just entry 2; opening it resets the position and no segment follows.
    Polygon(c.flags, false);
    const float xs[3] = {4098.0f, 4101.5f, 4105.0f};
    for (size_t k = 0; k < c.flags.size(); ++k) {
      records[k].x = xs[k];
      records[k].y = 4100.0f;
    }
    Draw(13);
    EXPECT_EQ(StipplePos(), c.position);
    // Still the value the fixture put into the prologue image.
    EXPECT_EQ(StippleRegister(ctx), 0x10Fu);
    for (uint32_t word : Stream()) EXPECT_NE(word, kLoadStippleRegister);
  }
}

TEST_F(TexturedOutlines, AntialiasedSegmentGrowsTheDrawnBoxByAPixel) {
  ctx->primitiveFlags = kTrackAntialiased;
  const float empty[4] = {5000.0f, 3000.0f, 5000.0f, 3000.0f};
  std::copy(empty, empty + 4, ctx->drawnBox);
  // One edge, 20 wide and 5 high, so x is the major axis: y 4116 to 4121 grows to 4115 to 4122 and
  // the x limits stay as they were.
  Polygon({1, 0}, false);
  records[0].x = 4106.0f;
  records[0].y = 4116.0f;
  records[1].x = 4126.0f;
  records[1].y = 4121.0f;
  Draw(9);
  EXPECT_EQ(ctx->drawnBox[2], 4115.0f);
  EXPECT_EQ(ctx->drawnBox[3], 4122.0f);
  EXPECT_EQ(ctx->drawnBox[0], 5000.0f);
}

// With mode 0 an undrawn edge is checked too; with tracking on only drawn edges are. Row 4196 is
// 100 in the box, so y goes from 101 to 100 and the height from 50 to 51. Column 4395.5 is 299.5,
// and the width becomes 301. Both ends must lie on the bound: with y 4196 and 4197 nothing
// changes.
TEST_F(TexturedOutlines, SegmentsOnTheLowerOrRightBoundWidenTheHeaderBox) {
  struct Case {
    float ax, ay, bx, by;
    int flag;
    uint32_t mode;
    BufferRect before, after;
  } cases[] = {
      {4150.0f, 4196.0f, 4250.0f, 4196.0f, 1, 0, {0, 101, 300, 50}, {0, 100, 300, 51}},
      {4395.5f, 4150.0f, 4395.5f, 4180.0f, 1, 0, {0, 50, 300, 50}, {0, 50, 301, 50}},
      {4150.0f, 4196.0f, 4250.0f, 4196.0f, 0, 0, {0, 101, 300, 50}, {0, 100, 300, 51}},  // undrawn, mode 0
      {4150.0f, 4196.0f, 4250.0f, 4196.0f, 1, kTrackStipple, {0, 101, 300, 50}, {0, 100, 300, 51}},
      {4150.0f, 4196.0f, 4250.0f, 4196.0f, 0, kTrackStipple, {0, 101, 300, 50}, {0, 101, 300, 50}},
      {4150.0f, 4196.0f, 4250.0f, 4197.0f, 1, 0, {0, 101, 300, 50}, {0, 101, 300, 50}},  // not along it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ax << "," << c.ay << " flag " << c.flag << " mode " << c.mode);
    StartHalf(0);
    ctx->openPacketHeader = 0;
    ctx->primitiveFlags = c.mode;
    ctx->clipBounds[1] = 4196.0f;
    ctx->clipBounds[3] = 4395.5f;
    header.changeFlags = 0;
    header.dirtyBox = c.before;
    Polygon({c.flag, 0}, false);
    records[0].x = c.ax;
    records[0].y = c.ay;
    records[1].x = c.bx;
    records[1].y = c.by;
    Draw(27);
    EXPECT_EQ(header.dirtyBox.x, c.after.x);
    EXPECT_EQ(header.dirtyBox.y, c.after.y);
    EXPECT_EQ(header.dirtyBox.width, c.after.width);
    EXPECT_EQ(header.dirtyBox.height, c.after.height);
    // Height needs no test of its own, since in the table it changes only together with y.
    const bool changed = c.after.y != c.before.y || c.after.width != c.before.width;
    EXPECT_EQ(header.changeFlags, changed ? kChangeDirtyBox : 0u);
  }
}

}  // namespace
}  // namespace kmx::icd::raster::test
