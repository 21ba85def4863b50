// Points behind the real vertex path: GL_POINTS with the colour-register
// fallback, and triangles in polygon mode GL_POINT, whole (a point per flagged
// vertex) and cut by the window (the clipper's list, with the points on the
// cut edges).
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "../../core/tests/current_context.h"

namespace kmx::icd::test {
namespace {

constexpr uint32_t kPixCloser = 0x80000000;

class PointPipeline : public CurrentContext {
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
  void Begin(GLenum mode) {
    kmx::icd::glBegin(mode);
    from_ = ctx->commandWritePointer;
  }
  std::vector<uint32_t> End() {
    kmx::icd::glEnd();
    return {from_, ctx->commandWritePointer};
  }
  // Pixel (x, y) with y down, as a PutPix position word.
  static uint32_t Pos(int x, int y) { return uint32_t(y) << 16 | uint32_t(x); }
  void PolygonMode(GLenum mode) {
    ctx->polygon.frontMode = ctx->polygon.backMode = mode;
    for (uint32_t& w : ctx->dirtyWords) w = kAllDirty;
  }

  uint32_t* from_ = nullptr;
};

TEST_F(PointPipeline, PointsOfOneColourAreOneRunBehindTheColourLoad) {
  Begin(GL_POINTS);
  kmx::icd::glColor3f(1.0f, 0.0f, 0.0f);
  kmx::icd::glVertex2f(10.5f, 189.5f);
  kmx::icd::glVertex2f(20.5f, 179.5f);
  const std::vector<uint32_t> s = End();
  EXPECT_EQ(s, (std::vector<uint32_t>{engine::LoadRegister(engine::Reg::Color), 0xFF0000FF, ctx->baseHeader | engine::kPutPix, Pos(10, 10),
                                      Pos(20, 20), kPixCloser}));
}

TEST_F(PointPipeline, WholeTriangleInPointModeDrawsItsFlaggedVertices) {
  PolygonMode(GL_POINT);
  Begin(GL_TRIANGLES);
  kmx::icd::glColor3f(1.0f, 0.0f, 0.0f);
  kmx::icd::glVertex2f(10.5f, 189.5f);
  kmx::icd::glEdgeFlag(GL_FALSE);
  kmx::icd::glVertex2f(50.5f, 189.5f);
  kmx::icd::glEdgeFlag(GL_TRUE);
  kmx::icd::glVertex2f(10.5f, 149.5f);
  const std::vector<uint32_t> s = End();
  ASSERT_GE(s.size(), 4u);
  // Whatever the colour path loads first, the run holds the two flagged vertices.
  const std::vector<uint32_t> run(s.end() - 4, s.end());
  EXPECT_EQ(run, (std::vector<uint32_t>{ctx->baseHeader | engine::kPutPix, Pos(10, 10), Pos(10, 50), kPixCloser}));
}

// A triangle across the right window edge: its two inside vertices and the two
// points where its edges leave the window.
TEST_F(PointPipeline, ClippedTriangleInPointModeDrawsTheClippedPolygon) {
  PolygonMode(GL_POINT);
  Begin(GL_TRIANGLES);
  kmx::icd::glColor3f(0.0f, 1.0f, 0.0f);
  kmx::icd::glVertex2f(300.5f, 100.5f);
  kmx::icd::glVertex2f(400.5f, 100.5f);
  kmx::icd::glVertex2f(300.5f, 150.5f);
  const std::vector<uint32_t> s = End();
  const auto run = std::find(s.begin(), s.end(), ctx->baseHeader | engine::kPutPix);
  ASSERT_NE(run, s.end());
  ASSERT_EQ(s.back(), kPixCloser);
  const std::set<uint32_t> got(run + 1, s.end() - 1);
  // The cut points lie on the right clip bound, which rounds to the column
  // past the viewport, as a single point on that bound does.
  EXPECT_EQ(got, (std::set<uint32_t>{Pos(300, 99), Pos(300, 49), Pos(320, 99), Pos(320, 59)}));
  EXPECT_EQ(size_t(s.end() - run), 6u);
}

}  // namespace
}  // namespace kmx::icd::test
