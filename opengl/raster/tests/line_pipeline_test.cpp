// The line rasterizers behind the real vertex path: independent lines, loops,
// polygon outlines with edge flags and clipped segments, decoded from the
// current half.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "../../core/tests/current_context.h"
#include "kmx/engine_primitives.h"

namespace kmx::icd::test {
namespace {

namespace prim = kmx::engine::primitive;

struct Packet {
  uint32_t header;
  std::vector<std::vector<float>> vertices;  // window x, y (biased, y down)
  bool closed = false;
};

// Vec packets of the stream, read with the engine stream's decoder;
// register loads are skipped.
std::vector<Packet> VecPackets(const uint32_t* p, const uint32_t* end) {
  std::vector<Packet> packets;
  while (p < end) {
    const size_t available = size_t(end - p);
    if (engine::DecodePacket(p, available).command == engine::Command::LoadRegister) {
      p += engine::DecodePacket(p, available).length;
      continue;
    }
    if ((*p >> 24) != prim::kVecCommand) {
      ADD_FAILURE() << "unexpected word " << std::hex << *p;
      break;
    }
    const prim::Measured m = prim::Measure(p, available);
    const prim::Format f = prim::DecodeFormat(*p);
    Packet it{*p, {}, m.status == prim::Status::Complete};
    for (size_t k = 0; k < m.vertices; ++k) {
      const prim::Vertex v = prim::ReadVertex(f, p + 1 + k * f.stride, 0);
      it.vertices.push_back({float(v.x), float(v.y)});
    }
    packets.push_back(it);
    p += it.closed ? m.length : available;
  }
  return packets;
}

class LinePipeline : public CurrentContext {
 protected:
  void SetUp() override {
    Open();
    kmx::icd::glViewport(0, 0, 320, 200);
    kmx::icd::glMatrixMode(GL_PROJECTION);
    kmx::icd::glLoadIdentity();
    kmx::icd::glOrtho(0.0, 320.0, 0.0, 200.0, -1.0, 1.0);
    kmx::icd::glMatrixMode(GL_MODELVIEW);
    kmx::icd::glLoadIdentity();
    kmx::icd::glColor3f(1.0f, 1.0f, 0.0f);
  }
  void Begin(GLenum mode) {
    kmx::icd::glBegin(mode);
    from_ = ctx->commandWritePointer;
  }
  std::vector<Packet> End() {
    kmx::icd::glEnd();
    return VecPackets(from_, ctx->commandWritePointer);
  }
  // GL (x, y) as the stream carries it: biased, y down, the half-pixel
  // shift, y lowered by the line bias.
  static std::vector<float> At(float x, float y) {
    return {4096.0f + x - 0.5f, float(double(4096.0f + 200.0f - y - 0.5f) - 4097.0 / 16777216.0)};
  }
  static const std::vector<std::vector<float>>& Xy(const Packet& p) { return p.vertices; }

  uint32_t* from_ = nullptr;
};

TEST_F(LinePipeline, IndependentLinesArePairsOfOnePacket) {
  Begin(GL_LINES);
  for (int k = 0; k < 6; ++k) kmx::icd::glVertex2f(10.0f + 10.0f * float(k), 20.0f + 30.0f * float(k % 2));
  const std::vector<Packet> packets = End();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].header & 0xFF000002u, engine::Vec(0, engine::kModeSegments));
  ASSERT_EQ(packets[0].vertices.size(), 6u);
  EXPECT_EQ(Xy(packets[0])[5], At(60.0f, 50.0f));
  EXPECT_TRUE(packets[0].closed);
}

TEST_F(LinePipeline, LoopEndsAtItsFirstVertex) {
  Begin(GL_LINE_LOOP);
  kmx::icd::glVertex2f(10.0f, 10.0f);
  kmx::icd::glVertex2f(100.0f, 10.0f);
  kmx::icd::glVertex2f(100.0f, 80.0f);
  const std::vector<Packet> packets = End();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].header & 0xFF000002u, engine::kVec) << "a polyline";
  EXPECT_EQ(Xy(packets[0]), (std::vector<std::vector<float>>{At(10, 10), At(100, 10), At(100, 80), At(10, 10)}));
  EXPECT_TRUE(packets[0].closed);
}

TEST_F(LinePipeline, OutlinedTriangleFollowsItsEdgeFlags) {
  ctx->polygon.frontMode = ctx->polygon.backMode = GL_LINE;
  for (uint32_t& w : ctx->dirtyWords) w = kAllDirty;  // as the polygon-mode state change leaves them
  struct Case {
    bool secondEdge;
    std::vector<std::vector<std::vector<float>>> runs;
  } cases[] = {
      {true, {{At(10, 10), At(100, 10), At(50, 80), At(10, 10)}}},
      {false, {{At(10, 10), At(100, 10)}, {At(50, 80), At(10, 10)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secondEdge);
    Begin(GL_TRIANGLES);
    kmx::icd::glEdgeFlag(GL_TRUE);
    kmx::icd::glVertex2f(10.0f, 10.0f);
    kmx::icd::glEdgeFlag(GLboolean(c.secondEdge));
    kmx::icd::glVertex2f(100.0f, 10.0f);
    kmx::icd::glEdgeFlag(GL_TRUE);
    kmx::icd::glVertex2f(50.0f, 80.0f);
    const std::vector<Packet> packets = End();
    ASSERT_EQ(packets.size(), c.runs.size());
    for (size_t k = 0; k < packets.size(); ++k) EXPECT_EQ(Xy(packets[k]), c.runs[k]) << k;
  }
}

// One end far right of the window: the outline routine draws the visible
// part up to the clip bound, and the next segment opens its own packet.
TEST_F(LinePipeline, ClippedSegmentOfAStripEndsOnTheWindowEdge) {
  Begin(GL_LINE_STRIP);
  kmx::icd::glVertex2f(100.0f, 50.0f);
  kmx::icd::glVertex2f(1000.0f, 50.0f);
  kmx::icd::glVertex2f(1000.0f, 60.0f);
  kmx::icd::glVertex2f(200.0f, 60.0f);
  const std::vector<Packet> packets = End();
  ASSERT_EQ(packets.size(), 2u);
  ASSERT_EQ(packets[0].vertices.size(), 2u);
  EXPECT_EQ(Xy(packets[0])[0], At(100, 50));
  EXPECT_EQ(packets[0].vertices[1][0], ctx->clipBounds[3]);
  EXPECT_EQ(Xy(packets[1])[1], At(200, 60));
}

}  // namespace
}  // namespace kmx::icd::test
