// The rasterizers behind the real vertex path: glBegin, glColor and glVertex
// of a current context, the stream decoded from the current half. Covers the
// colour-register fallback and the switch to per-vertex colours inside a
// primitive.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "../../core/tests/current_context.h"

namespace kmx::icd::test {
namespace {

constexpr uint32_t kCloser = 0x7FF80000;
// The context's pixel format has alpha bits: colours carry alpha.
constexpr uint32_t kShadedAlpha = engine::Tri(0x62, 0);

// One item of the stream: a register load or a Tri packet with its vertices.
struct Item {
  uint32_t header;
  std::vector<uint32_t> values;               // register values
  std::vector<std::vector<float>> vertices;   // packet vertices, words as floats
  bool closed = false;
};

uint32_t WordsPerVertex(uint32_t format) {
  return 2 + ((format & 4) ? 1 : 0) + ((format & 8) ? 3 : 0) + ((format & 0x30) == 0x20 ? 3 : 0) +
         ((format & 0x40) ? 1 : 0);
}

std::vector<Item> DecodeStream(const uint32_t* p, const uint32_t* end) {
  std::vector<Item> items;
  while (p < end) {
    Item it{*p++, {}, {}};
    if ((it.header >> 16) == 0x0003) {
      for (int bit = 0; bit < 16; ++bit)
        if (it.header & (1u << bit)) it.values.push_back(*p++);
    } else if ((it.header >> 24) == 0x02) {
      const uint32_t n = WordsPerVertex((it.header >> 16) & 0xFF);
      while (p < end && *p != kCloser) {
        std::vector<float> v;
        for (uint32_t k = 0; k < n && p < end; ++k) v.push_back(std::bit_cast<float>(*p++));
        it.vertices.push_back(v);
      }
      if (p < end) {
        it.closed = true;
        ++p;
      }
    } else {
      ADD_FAILURE() << "unexpected word " << std::hex << it.header;
      break;
    }
    items.push_back(it);
  }
  return items;
}

class Pipeline : public CurrentContext {
 protected:
  void SetUp() override {
    Open();
    kmx::icd::glViewport(0, 0, 320, 200);
    kmx::icd::glMatrixMode(GL_PROJECTION);
    kmx::icd::glLoadIdentity();
    kmx::icd::glOrtho(0.0, 320.0, 0.0, 200.0, -1.0, 1.0);
    kmx::icd::glMatrixMode(GL_MODELVIEW);
    kmx::icd::glLoadIdentity();
  }
  // Begins a primitive and notes where its words start.
  void Begin(GLenum mode) {
    kmx::icd::glBegin(mode);
    from_ = ctx->commandWritePointer;
  }
  std::vector<Item> End() {
    kmx::icd::glEnd();
    return DecodeStream(from_, ctx->commandWritePointer);
  }
  // Vertex k of a strip zig-zag, all inside the window.
  static void StripVertex(int k) { kmx::icd::glVertex2f(20.0f + 20.0f * float(k / 2), 20.0f + 60.0f * float(k % 2)); }
  static uint32_t Packed(float r, float g, float b, float a = 1.0f) {
    auto c = [](float f) { return uint32_t(f * 255.0f + 0.5f); };
    return c(a) << 24 | c(b) << 16 | c(g) << 8 | c(r);
  }

  uint32_t* from_ = nullptr;
};

TEST_F(Pipeline, OneColourBeforeAStripLoadsTheColourRegister) {
  Begin(GL_TRIANGLE_STRIP);
  kmx::icd::glColor3f(1.0f, 0.5f, 0.0f);
  for (int k = 0; k < 5; ++k) StripVertex(k);
  const std::vector<Item> s = End();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].header, engine::LoadRegister(engine::Reg::Color));
  EXPECT_EQ(s[0].values, std::vector<uint32_t>{Packed(1.0f, 0.5f, 0.0f)});
  EXPECT_EQ(s[1].header, ctx->baseHeader | engine::Tri(0x02, 0));  // no colour words
  EXPECT_EQ(s[1].vertices.size(), 5u);
  EXPECT_TRUE(s[1].closed);
  EXPECT_EQ(ctx->colorRegister, Packed(1.0f, 0.5f, 0.0f));
}

TEST_F(Pipeline, ColourOnEveryVertexSwitchesAtTheFirstTriangle) {
  Begin(GL_TRIANGLE_STRIP);
  for (int k = 0; k < 5; ++k) {
    kmx::icd::glColor3f(0.1f * float(k), 0.5f, 1.0f);
    StripVertex(k);
  }
  const std::vector<Item> s = End();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].header, ctx->baseHeader | kShadedAlpha);
  ASSERT_EQ(s[0].vertices.size(), 5u);
  for (int k = 0; k < 5; ++k) {
    ASSERT_EQ(s[0].vertices[k].size(), 6u);
    EXPECT_FLOAT_EQ(s[0].vertices[k][2], 0.1f * float(k)) << k;
    EXPECT_FLOAT_EQ(s[0].vertices[k][4], 1.0f) << k;
  }
}

// A second colour before the sixth vertex: the triangle ending there and the
// rest of the strip go out in a new packet with colours.
TEST_F(Pipeline, ColourChangeInsideAStripSwitchesTheRest) {
  Begin(GL_TRIANGLE_STRIP);
  kmx::icd::glColor3f(1.0f, 0.0f, 0.0f);
  for (int k = 0; k < 5; ++k) StripVertex(k);
  kmx::icd::glColor3f(0.0f, 1.0f, 0.0f);
  for (int k = 5; k < 7; ++k) StripVertex(k);
  const std::vector<Item> s = End();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].header, engine::LoadRegister(engine::Reg::Color));
  EXPECT_EQ(s[1].header, ctx->baseHeader | engine::Tri(0x02, 0));
  EXPECT_EQ(s[1].vertices.size(), 5u);
  EXPECT_TRUE(s[1].closed);
  EXPECT_EQ(s[2].header, ctx->baseHeader | kShadedAlpha);
  ASSERT_EQ(s[2].vertices.size(), 4u);  // V3, V4, V5, then V6
  EXPECT_EQ(s[2].vertices[0][0], s[1].vertices[3][0]);
  EXPECT_EQ(s[2].vertices[1][1], s[1].vertices[4][1]);
  const float red[3] = {1, 0, 0}, green[3] = {0, 1, 0};
  for (int k = 0; k < 4; ++k)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(s[2].vertices[k][2 + c], (k < 2 ? red : green)[c]) << k;
}

// Independent triangles reload the register when a triangle's first vertex
// brings a new colour.
TEST_F(Pipeline, IndependentTrianglesReloadOnANewFirstColour) {
  Begin(GL_TRIANGLES);
  kmx::icd::glColor3f(0.0f, 0.0f, 1.0f);
  for (int k = 0; k < 3; ++k) StripVertex(k);
  kmx::icd::glColor3f(1.0f, 1.0f, 0.0f);
  for (int k = 3; k < 6; ++k) StripVertex(k);
  const std::vector<Item> s = End();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0].values, std::vector<uint32_t>{Packed(0, 0, 1)});
  EXPECT_EQ(s[1].vertices.size(), 3u);
  EXPECT_EQ(s[2].values, std::vector<uint32_t>{Packed(1, 1, 0)});
  EXPECT_EQ(s[3].header, ctx->baseHeader | engine::Tri(0x02, 0));
  EXPECT_EQ(s[3].vertices.size(), 3u);
  EXPECT_TRUE(s[3].closed);
}

// Which vertex of the primitive a packet vertex is: x = 20 + 15 k.
int VertexIndex(const std::vector<float>& v) { return int(std::lround((v[0] - 4096.0f - 20.0f) / 15.0f)); }

TEST_F(Pipeline, PacketVertexOrderByPrimitive) {
  struct Case {
    const char* what;
    GLenum mode;
    int vertices;
    std::vector<std::vector<int>> packets;
  } cases[] = {
      {"strip", GL_TRIANGLE_STRIP, 5, {{0, 1, 2, 3, 4}}},
      {"triangles", GL_TRIANGLES, 6, {{0, 1, 2}, {3, 4, 5}}},
      {"fan", GL_TRIANGLE_FAN, 4, {{1, 0, 2, 0, 3}}},
      {"polygon", GL_POLYGON, 4, {{1, 0, 2, 0, 3}}},
      {"quads", GL_QUADS, 8, {{0, 1, 3, 2}, {4, 5, 7, 6}}},
      {"quad strip", GL_QUAD_STRIP, 8, {{1, 0, 3, 2, 5, 4, 7, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Begin(c.mode);
    kmx::icd::glColor3f(0.5f, 0.5f, 0.5f);
    for (int k = 0; k < c.vertices; ++k) kmx::icd::glVertex2f(20.0f + 15.0f * float(k), k % 2 ? 80.0f : 20.0f);
    std::vector<std::vector<int>> packets;
    uint32_t header = 0;
    for (const Item& it : End()) {
      if ((it.header >> 24) != 0x02) continue;
      if (header) {
        EXPECT_EQ(it.header, header);  // equal headers, still separate packets
      }
      header = it.header;
      EXPECT_TRUE(it.closed);
      std::vector<int> order;
      for (const std::vector<float>& v : it.vertices) order.push_back(VertexIndex(v));
      packets.push_back(order);
    }
    EXPECT_EQ(packets, c.packets);
  }
}

// Under GL_FLAT every triangle of a polygon takes the first vertex's colour:
// without lighting it stays in the colour register, loaded once.
TEST_F(Pipeline, FlatPolygonTakesTheFirstVertexColour) {
  kmx::icd::glShadeModel(GL_FLAT);
  Begin(GL_POLYGON);
  for (int k = 0; k < 5; ++k) {
    kmx::icd::glColor3f(0.2f * float(k), 1.0f - 0.2f * float(k), 0.5f);
    kmx::icd::glVertex2f(20.0f + 15.0f * float(k), k % 2 ? 80.0f : 20.0f);
  }
  const std::vector<Item> s = End();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].values, std::vector<uint32_t>{Packed(0.0f, 1.0f, 0.5f)});
  EXPECT_EQ(s[1].header, ctx->baseHeader | engine::Tri(0x02, 0));
  EXPECT_NE(ctx->baseHeader & 0x40, 0u);  // the engine shades flat
  std::vector<int> order;
  for (const std::vector<float>& v : s[1].vertices) order.push_back(VertexIndex(v));
  EXPECT_EQ(order, (std::vector<int>{1, 0, 2, 0, 3, 0, 4}));
}

// A strip longer than a half: the real flush hands the half over and the
// new half, behind its prologue, starts the packet again with the two
// previous vertices.
TEST_F(Pipeline, StripAcrossAFlushResendsTheTwoPreviousVertices) {
  Begin(GL_TRIANGLE_STRIP);
  uint32_t* const half1 = ctx->halfStart;
  int k = 0;
  for (; k < 8000 && ctx->halfStart == half1; ++k) {
    kmx::icd::glColor3f(float(k) / 8192.0f, 0.0f, 1.0f);
    StripVertex(k % 12);
  }
  ASSERT_NE(ctx->halfStart, half1) << "no flush";
  const int last = k - 1;  // the vertex that did not fit
  // The handed-over half (its length counts the prologue) ends the packet.
  ASSERT_FALSE(display.commands.empty());
  const RecordedCommand& flush = display.commands.back();
  ASSERT_EQ(flush.sub, uint32_t(GlCmdFlushBuffer));
  ASSERT_GE(flush.payload.size(), 3u);
  const uint32_t oldWords = (flush.payload[2] - kPrologueBytes) / 4;
  EXPECT_EQ(half1[oldWords - 1], kCloser);
  EXPECT_EQ(std::bit_cast<float>(half1[oldWords - 1 - 6 + 2]), float(last - 1) / 8192.0f);
  const std::vector<Item> s = DecodeStream(ctx->halfStart, ctx->commandWritePointer);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].header, ctx->baseHeader | kShadedAlpha);
  ASSERT_EQ(s[0].vertices.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s[0].vertices[i][2], float(last - 2 + i) / 8192.0f) << i;
  // The prologue in front of the new half is the context's register image.
  EXPECT_EQ(std::vector<uint32_t>(ctx->halfStart - kPrologueWords, ctx->halfStart),
            std::vector<uint32_t>(ctx->prologueImage, ctx->prologueImage + kPrologueWords));
  kmx::icd::glEnd();
  EXPECT_EQ(ctx->commandWritePointer[-1], kCloser);
}

// A fan around a centre with a clipped triangle in the middle: the polygon
// fill opens its own packet and the next fan triangle opens another.
TEST_F(Pipeline, ClippedFanTriangleGoesToThePolygonFill) {
  kmx::icd::glShadeModel(GL_SMOOTH);
  Begin(GL_TRIANGLE_FAN);
  const float pts[][2] = {{160, 100}, {200, 100}, {200, 150}, {400, 150}, {160, 190}, {120, 150}};
  for (int k = 0; k < 6; ++k) {
    kmx::icd::glColor3f(float(k) / 5.0f, 0.0f, 1.0f);
    kmx::icd::glVertex2f(pts[k][0], pts[k][1]);
  }
  const std::vector<Item> s = End();
  ASSERT_EQ(s.size(), 4u);
  // First triangle: previous outer, centre, newest.
  EXPECT_EQ(s[0].vertices.size(), 3u);
  EXPECT_EQ(s[0].vertices[1][0], s[3].vertices[1][0]);  // the centre
  // The clipped triangles (centre, V2, V3) and (centre, V3, V4) as fans of
  // the clipper's polygons, each its own packet, nothing past the right edge.
  for (int i : {1, 2}) {
    EXPECT_EQ(s[i].header, ctx->baseHeader | kShadedAlpha);
    EXPECT_GE(s[i].vertices.size(), 3u);
    EXPECT_TRUE(s[i].closed);
    for (const std::vector<float>& v : s[i].vertices) EXPECT_LE(v[0], 4096.0f + 320.0f) << v[0];
  }
  // The last fan triangle, unclipped, opens its own packet.
  EXPECT_EQ(s[3].vertices.size(), 3u);
  EXPECT_TRUE(s[3].closed);
}

}  // namespace
}  // namespace kmx::icd::test
