// The software clipper on hand-made vertices: window space equal to object
// space, a 320 x 200 clip box with depth 0-1000, and user planes as given.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/matrix.h"
#include "vertex_fixture.h"

namespace kmx::icd::test {
namespace {

struct P {
  float x, y, z = 500.0f, w = 1.0f;
};

class Clipper : public VertexPath {
 protected:
  VertexRecord v[4]{};

  void SetUp() override {
    VertexPath::SetUp();
    std::memcpy(ctx->objectToWindow, kIdentityMatrix, sizeof ctx->objectToWindow);
    std::memcpy(ctx->objectToClip, kIdentityMatrix, sizeof ctx->objectToClip);
    const float bounds[6] = {0, 0, 0, 320, 200, 1000};
    std::memcpy(ctx->clipBounds, bounds, sizeof bounds);
    ctx->enable.clipPlaneMask = 0;
  }
  // Vertices newest first, with clip codes as the vertex stages leave them.
  void Make(const std::vector<P>& points, std::initializer_list<int> edges = {}, bool projective = false) {
    int i = 0;
    for (const P& p : points) {
      v[i] = VertexRecord{};
      v[i].object[0] = p.x;
      v[i].object[1] = p.y;
      v[i].object[2] = p.z;
      v[i].object[3] = p.w;
      v[i].edgeFlag = 1;
      if (projective)
        ProjectiveClipCodes(ctx, &v[i]);
      else
        AffineClipCodes(ctx, &v[i]);
      ++i;
    }
    i = 0;
    for (int e : edges) v[i++].edgeFlag = uint8_t(e);
  }
  std::vector<ClipVertex> Result() const {
    std::vector<ClipVertex> r;
    for (int i = 0; i < ctx->polygonCount; ++i) r.push_back(*ctx->polygonList[i]);
    return r;
  }
  // A user plane that keeps n . (p - c) <= r, n at `degrees`.
  void UserPlane(int i, double degrees, double cx, double cy, double r) {
    const double a = degrees * M_PI / 180.0;
    float* p = ctx->transform.objectClipPlanes[i];
    p[0] = float(-std::cos(a));
    p[1] = float(-std::sin(a));
    p[2] = 0.0f;
    p[3] = float(r + std::cos(a) * cx + std::sin(a) * cy);
    ctx->enable.clipPlaneMask |= 1u << i;
  }
};

struct Expect {
  float x, y;
  float w0, w1, w2;
  int edge;
};

TEST_F(Clipper, OneVertexBeyondXminGivesFourWithWeightsAndFlags) {
  // V2 red at (-10, 50), V1 green at (10, 50), V0 blue at (10, 100): the
  // cut at x = 0 halves the red-green and the blue-red edges.
  Make({{10, 100}, {10, 50}, {-10, 50}}, {1, 1, 0});
  ClipTriangle(ctx, &v[0], &v[1], &v[2], nullptr);
  const Expect want[] = {
      {0, 75, 0.5f, 0, 0.5f, 1},   // leaves the plane: a boundary edge along it
      {0, 50, 0, 0.5f, 0.5f, 0},   // enters: continues the cut edge's flag (V2's)
      {10, 50, 0, 1, 0, 1},
      {10, 100, 1, 0, 0, 1},
  };
  std::vector<ClipVertex> got = Result();
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t k = 0; k < got.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_FLOAT_EQ(got[k].x, want[k].x);
    EXPECT_FLOAT_EQ(got[k].y, want[k].y);
    EXPECT_FLOAT_EQ(got[k].weight0, want[k].w0);
    EXPECT_FLOAT_EQ(got[k].weight1, want[k].w1);
    EXPECT_FLOAT_EQ(got[k].weight2, want[k].w2);
    EXPECT_EQ(got[k].weight3, 0.0f);
    EXPECT_EQ(got[k].edgeFlag, want[k].edge);
  }
}

TEST_F(Clipper, VertexOnThePlaneIsInsideWithEitherSignOfZero) {
  for (float onPlane : {0.0f, -0.0f}) {
    SCOPED_TRACE(std::signbit(onPlane));
    ctx->polygonCount = 0;
    Make({{20, 50}, {-10, 60}, {onPlane, 50}});
    ClipTriangle(ctx, &v[0], &v[1], &v[2], nullptr);
    std::vector<ClipVertex> got = Result();
    // V2 itself, the crossing leaving from it (same place), the entering one, V0.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].weight2, 1.0f);
    EXPECT_EQ(got[1].x, onPlane);
    EXPECT_EQ(got[1].y, 50.0f);
    EXPECT_EQ(got[1].edgeFlag, 1);
    EXPECT_EQ(got[3].weight0, 1.0f);
  }
}

// Codes bit by bit (bits 0-2 below the low bound, 3-5 above the high one,
// 6 up user planes): on a bound is inside; a NaN, which the matrix spreads
// to every coordinate, is beyond every high bound (and outside every user
// plane); the window or clip coordinates are those of the matrix.
TEST_F(Clipper, ClipCodesOnEachSideOfEveryBound) {
  const float nan = std::nanf("");
  struct Case {
    P p;
    uint32_t affine, projective;  // projective: w = 1, so the box is -1..1 per axis
  };
  const Case cases[] = {
      {{0, 0, 0}, 0, 0},
      {{320, 200, 1000}, 0, 0x38},
      {{-0.5f, 100, 500}, 0x01, 0x30},
      {{10, -1, 500}, 0x02, 0x28},
      {{10, 10, -0.0f}, 0, 0x18},
      {{320.5f, 200.5f, 1000.5f}, 0x38, 0x38},
      {{nan, 10, 10}, 0x38, 0x38},
      {{1, -1, 1}, 0x02, 0},
      {{-1.5f, 1.5f, 0.25f}, 0x01, 0x11},
  };
  for (const Case& c : cases) {
    Make({c.p});
    const bool nan = std::isnan(c.p.x);
    EXPECT_EQ(v[0].clipCodes, c.affine) << c.p.x << "," << c.p.y << "," << c.p.z;
    EXPECT_TRUE(nan || (v[0].window[0] == c.p.x && v[0].window[2] == c.p.z));
    Make({c.p}, {}, true);
    EXPECT_EQ(v[0].clipCodes, c.projective) << "projective " << c.p.x << "," << c.p.y << "," << c.p.z;
    EXPECT_TRUE(nan || (v[0].clip[1] == c.p.y && v[0].clip[3] == 1.0f));
  }
  // A user plane x <= 5 adds its bit beside the box's.
  UserPlane(0, 0, 5, 0, 0);
  Make({{6, -1}});
  EXPECT_EQ(v[0].clipCodes, 0x02u | (1u << 6));
  Make({{nan, 10}});
  EXPECT_EQ(v[0].clipCodes, 0x38u | (1u << 6));
}

TEST_F(Clipper, NothingLeftAnswersFalse) {
  struct Case {
    const char* what;
    std::initializer_list<P> points;
  } cases[] = {
      {"triangle by a corner, no common plane", {{-5, 3}, {-5, -5}, {3, -5}}},
      {"line past a corner", {{-5, 3}, {3, -5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Make(c.points);
    ASSERT_EQ(v[0].clipCodes & v[1].clipCodes & (c.points.size() == 3 ? v[2].clipCodes : ~0u), 0u);
    ctx->polygonCount = 0;
    if (c.points.size() == 3)
      ClipTriangle(ctx, &v[0], &v[1], &v[2], nullptr);
    else
      ClipLine(ctx, &v[0], &v[1], nullptr, nullptr);
    EXPECT_EQ(ctx->polygonCount, 0);
  }
}

TEST_F(Clipper, LineAcrossTheVolumeGetsTwoNewEnds) {
  Make({{330, 50}, {-10, 150}}, {0, 0});  // line flags are 1 whatever the vertices hold
  ClipLine(ctx, &v[0], &v[1], nullptr, nullptr);
  std::vector<ClipVertex> got = Result();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NEAR(got[0].x, 0.0f, 1e-4f);
  EXPECT_NEAR(got[0].y, 150.0f - 100.0f * 10.0f / 340.0f, 1e-4f);
  EXPECT_NEAR(got[1].x, 320.0f, 1e-4f);
  for (const ClipVertex& c : got) {
    EXPECT_EQ(c.edgeFlag, 1);
    EXPECT_FLOAT_EQ(c.weight0 + c.weight1, 1.0f);
    EXPECT_GT(c.weight0, 0.0f);
    EXPECT_GT(c.weight1, 0.0f);
  }
}

// Twelve planes tangent to one circle, each cutting one corner region of a
// polygon whose edges are tangent to it too: every plane adds one vertex, up
// to 3 + 12 for a triangle and 4 + 12 for a quad, and both fit their lists.
TEST_F(Clipper, TwelvePlanesGiveFifteenOrSixteenVertices) {
  const double cx = 160, cy = 100, r = 40;
  // View-volume planes: x at 180 and 0 degrees, y at 270 and 90, z (a slope
  // of the polygon's plane) at 225 and 45.
  const float bounds[6] = {float(cx - r), float(cy - r), float(1000 - r), float(cx + r), float(cy + r),
                           float(1000 + r)};
  std::memcpy(ctx->clipBounds, bounds, sizeof bounds);
  const double user[6] = {30, 60, 110, 160, 200, 300};
  for (int i = 0; i < 6; ++i) UserPlane(i, user[i], cx, cy, r);
  // The corner where the edges tangent at a and b degrees meet.
  auto corner = [&](double a, double b) {
    a *= M_PI / 180, b *= M_PI / 180;
    const double det = std::cos(a) * std::sin(b) - std::sin(a) * std::cos(b);
    const double x = (r * std::sin(b) - r * std::sin(a)) / det, y = (std::cos(a) * r - std::cos(b) * r) / det;
    const double k = std::sqrt(0.5);
    return P{float(cx + x), float(cy + y), float(1000 + k * x + k * y)};
  };
  struct Case {
    std::vector<double> edges;  // tangent angles in drawing order
    size_t vertices;
  } const cases[] = {{{10, 130, 250}, 15}, {{10, 100, 190, 280}, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vertices);
    const size_t n = c.edges.size();
    // Newest first: V0 is the corner after the last edge.
    std::vector<P> points;
    for (size_t k = 0; k < n; ++k) points.push_back(corner(c.edges[n - 1 - k], c.edges[(2 * n - k) % n]));
    Make(points);
    uint32_t orCodes = 0;
    for (size_t k = 0; k < n; ++k) orCodes |= v[k].clipCodes;
    ASSERT_EQ(orCodes, 0xFFFu);
    ctx->polygonCount = 0;
    if (n == 3)
      ClipTriangle(ctx, &v[0], &v[1], &v[2], nullptr);
    else
      ClipQuad(ctx, &v[0], &v[1], &v[2], &v[3]);
    std::vector<ClipVertex> got = Result();
    ASSERT_EQ(got.size(), c.vertices);
    for (const ClipVertex& g : got) {
      EXPECT_NEAR(g.weight0 + g.weight1 + g.weight2 + g.weight3, 1.0f, 1e-5f);
      EXPECT_LE(std::hypot(g.x - cx, g.y - cy), r / std::cos(M_PI / 6) * 1.01);  // widest gap 60 degrees
    }
  }
}

// The edge steps refuse what their list or the pool cannot take, and write
// nothing past the list's capacity.
TEST_F(Clipper, EdgeStepsRefuseAFullListOrAMissingSpare) {
  ClipVertex s{}, e{}, spare{}, marker{};
  s.x = -1.0f;
  e.x = 1.0f;
  struct Case {
    const char* what;
    bool line;
    float dS, dE;
    int room;        // free entries in the list
    bool withSpare;
    int appended;
  } const cases[] = {
      {"inside edge, full list", false, 1, 1, 0, true, 0},
      {"entering edge, room for one", false, -1, 1, 1, true, 1},
      {"entering edge, no spare", false, -1, 1, 4, false, 0},
      {"leaving edge, no spare", false, 1, -1, 4, false, 0},
      {"inside segment, room for one", true, 1, 1, 1, true, 1},
      {"crossing segment, no spare", true, -1, 1, 4, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClipVertex* slots[8];
    for (ClipVertex*& p : slots) p = &marker;
    ClipOutput out{slots, 2, 2 + c.room, false};
    ClipVertex* spareIn = c.withSpare ? &spare : nullptr;
    if (c.line)
      ClipLineEdge(&s, &e, c.dS, c.dE, out, spareIn);
    else
      ClipPolygonEdge(&s, &e, c.dS, c.dE, out, spareIn);
    EXPECT_TRUE(out.overflow);
    EXPECT_EQ(out.count, 2 + c.appended);
    for (int k = out.count; k < 8; ++k) EXPECT_EQ(slots[k], &marker) << k;
  }
}

// A self-crossing quad can add more than one vertex per plane: this one and
// its twelve planes would need 38 clip vertices. It is dropped, and nothing
// is written past the pool or the lists.
TEST_F(Clipper, BowTieQuadWithManyPlanesIsDroppedWithinItsStorage) {
  struct Plane {
    float nx, ny, d;  // inside: nx x + ny y <= d
  } const user[6] = {{0.29395f, -0.95582f, -23.68416f}, {0.34023f, 0.94034f, 173.35658f},
                     {-0.09303f, -0.99566f, -101.64633f}, {0.55982f, 0.82861f, 178.08452f},
                     {-0.41319f, 0.91064f, 46.05282f}, {-0.99971f, 0.02397f, -134.46139f}};
  for (int i = 0; i < 6; ++i) {
    float* p = ctx->transform.objectClipPlanes[i];
    p[0] = -user[i].nx;
    p[1] = -user[i].ny;
    p[2] = 0.0f;
    p[3] = user[i].d;
    ctx->enable.clipPlaneMask |= 1u << i;
  }
  // Depth is a slope across the quad, so that the depth bounds cut it too.
  const float kx = 0.71221f, ky = 0.70196f;
  const float bounds[6] = {149.03582f, 97.32818f, 1182.06393f, 183.84246f, 110.11431f, 1192.22695f};
  std::memcpy(ctx->clipBounds, bounds, sizeof bounds);
  const float spread = 154.88616f, flat = 0.97666f;
  const float a = 160 - spread, b = 160 + spread, lo = 100 - spread * flat, hi = 100 + spread * flat;
  auto at = [&](float x, float y) { return P{x, y, 1000 + kx * x + ky * y}; };
  Make({at(a, hi), at(b, lo), at(b, hi), at(a, lo)});  // crosses itself at the centre
  ASSERT_EQ(v[0].clipCodes | v[1].clipCodes | v[2].clipCodes | v[3].clipCodes, 0xFFFu);
  ctx->polygonCount = 0;
  ClipQuad(ctx, &v[0], &v[1], &v[2], &v[3]);
  EXPECT_EQ(ctx->polygonCount, 0);
}

TEST_F(Clipper, ProjectiveTriangleBehindTheEyeEndsInsideTheVolume) {
  Make({{0.2f, 0.3f, 0.5f, -1.0f}, {0.5f, 0.1f, 0.2f, 1.0f}, {-0.4f, -0.2f, 0.1f, 1.0f}}, {}, true);
  ASSERT_NE(v[0].clipCodes, 0u);
  ClipTriangleProjective(ctx, &v[0], &v[1], &v[2], nullptr);
  std::vector<ClipVertex> got = Result();
  ASSERT_GE(got.size(), 3u);
  for (const ClipVertex& c : got) {
    EXPECT_GT(c.w, 0.0f);
    // Window coordinates back to normalised ones: within [-1, 1].
    const float n[3] = {(c.x - ctx->viewportOffset[0]) / ctx->viewportScale[0],
                        (c.y - ctx->viewportOffset[1]) / ctx->viewportScale[1],
                        (c.z - ctx->viewportOffset[2]) / ctx->viewportScale[2]};
    for (float d : n) {
      EXPECT_GE(d, -1.0001f);
      EXPECT_LE(d, 1.0001f);
    }
  }
}

TEST_F(Clipper, UserPlanesCutInObjectSpaceAndMapBackByWeights) {
  // Window space is object space shifted: x + 1000.
  ctx->objectToWindow[12] = 1000.0f;
  ctx->clipBounds[3] = 2000.0f;
  UserPlane(2, 0, 0, 0, 10);  // keeps object x <= 10
  Make({{20, 50}, {0, 100}, {0, 0}});
  ClipTriangle(ctx, &v[0], &v[1], &v[2], nullptr);
  std::vector<ClipVertex> got = Result();
  ASSERT_EQ(got.size(), 4u);
  for (const ClipVertex& c : got) {
    EXPECT_LE(c.x, 1010.0001f);
    EXPECT_GE(c.x, 1000.0f);
    EXPECT_EQ(c.w, 1.0f);
  }
}

}  // namespace
}  // namespace kmx::icd::test
