// The host-drawn path at word level: the span set-up of a triangle, the
// coverage of antialiased spans at edges and corners.
#include <map>
#include <utility>

#include "kmx/cmdbuf.h"
#include "pixel/span_setup.h"
#include "raster_fixture.h"

namespace kmx::icd::raster::test {
namespace {

class HostPath : public RasterTest {
 protected:
  RequestBufferHeader header{};
  static inline SpanSetup captured{};

  void SetUp() override {
    RasterTest::SetUp();
    ctx->bufferView = reinterpret_cast<uint8_t*>(&header);
    ctx->windowWidth = 200;
    ctx->viewport.windowHeight = 200;
    ctx->textureSpanProc = reinterpret_cast<void*>(&PickTextureSpanProc);
    for (VertexRecord& r : v) {
      r.frontColor[3] = 1.0f;
      r.drawColor = r.frontColor;
    }
  }
  // Vertex i at window (x, y), unbiased.
  void At(int i, double x, double y, float z = 0.0f) {
    v[i].window[0] = float(4096.0 + x);
    v[i].window[1] = float(4096.0 + y);
    v[i].window[2] = z;
  }
  static void Capture(RenderContext*, SpanSetup* s) { captured = *s; }

  // Alpha byte of every pixel the stream's spans write, by (x, y).
  std::map<std::pair<int, int>, uint32_t> Alphas() const {
    std::map<std::pair<int, int>, uint32_t> out;
    const std::vector<uint32_t> s = Stream();
    for (size_t i = 0; i + 4 <= s.size();) {
      EXPECT_EQ(s[i] & 0xFFFF0000u, 0x14030000u) << i;
      const int x = int(int16_t(s[i + 1] & 0xFFFF)), y = int(int16_t(s[i + 1] >> 16));
      const int n = int(s[i + 2] & 0xFFFF);
      EXPECT_EQ(s[i + 2] >> 16, 1u);
      EXPECT_EQ(s[i + 3], uint32_t(2 * n));
      for (int k = 0; k < n; ++k) out[{x + k, y}] = s[i + 4 + 2 * size_t(k)] >> 24;
      i += 4 + 2 * size_t(n);
    }
    return out;
  }
};

// The set-up of triangles the walk must start right: rows, first pixel,
// direction and the planes of a quantity linear in x and y.
TEST_F(HostPath, SpanSetupValues) {
  struct Case {
    const char* name;
    double x[3], y[3];
    int32_t upperRows, lowerRows, currentX, currentY, xStep, direction;
  } cases[] = {
      // Top and middle within one row: no upper row, rows 11 to 13.
      {"no upper row", {20.0, 30.0, 24.0}, {10.2, 10.8, 14.0}, 0, 3, 4096 + 21, 4096 + 11, 1, 1},
      {"middle left of the long edge", {20.0, 2.0, 40.0}, {10.0, 20.0, 30.0}, 10, 10, 4096 + 19, 4096 + 10, 1, -1},
      {"bottom exactly on a row", {10.0, 40.0, 10.0}, {5.0, 9.5, 12.0}, 5, 2, 4096 + 10, 4096 + 5, 0, 1},
  };
  ctx->lighting.shadeModel = GL_SMOOTH;
  ctx->enable.polygonSmooth = 1;
  ctx->textureSpanProc = reinterpret_cast<void*>(&Capture);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Red is 0.01 x + 0.01 y + 0.1 (within [0, 1] at every vertex); depth 3 x - y.
    for (int i = 0; i < 3; ++i) {
      At(i, c.x[i], c.y[i], float(3.0 * c.x[i] - c.y[i] + 500.0));
      v[i].frontColor[0] = float(0.01 * c.x[i] + 0.01 * c.y[i] + 0.1);
      v[i].fogFactor = 0.25f;
    }
    captured = SpanSetup{};
    ScanConvertTriangle(ctx, P(0), P(1), P(2));
    EXPECT_EQ(captured.upperRows, c.upperRows);
    EXPECT_EQ(captured.lowerRows, c.lowerRows);
    EXPECT_EQ(captured.currentX, c.currentX);
    EXPECT_EQ(captured.currentY, c.currentY);
    EXPECT_EQ(captured.xStep, c.xStep);
    EXPECT_EQ(captured.direction, c.direction);
    const double px = captured.currentX - 4096.0, py = captured.currentY - 4096.0;
    // Positions are floats: 4096 + 10.2 is off by up to 2.5e-4.
    EXPECT_NEAR(captured.depthDx, 3.0, 1e-3);
    EXPECT_NEAR(captured.depthDy, -1.0, 1e-3);
    EXPECT_NEAR(captured.depth, 3.0 * px - py + 500.0, 1e-2);
    EXPECT_NEAR(captured.colorDx[0], 0.01f, 1e-5f);
    EXPECT_NEAR(captured.colorDy[0], 0.01f, 1e-5f);
    EXPECT_NEAR(captured.color[0], 0.01 * px + 0.01 * py + 0.1, 1e-4);
    // Without texturing and fog those fields are zero, fog 1.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(captured.stq[k] + captured.stqDx[k] + captured.stqDy[k], 0.0f);
    EXPECT_EQ(captured.fog, 1.0f);
    EXPECT_EQ(captured.fogDx, 0.0f);
    EXPECT_EQ(captured.fogDy, 0.0f);
  }
}

// Coverage of antialiased spans: inside 255, a vertical edge through the
// pixel centres 128, a diagonal through the corners of a pixel half of it,
// nothing outside the box the triangle touches.
TEST_F(HostPath, AntialiasedCoverageAtEdgesAndCorners) {
  ctx->enable.polygonSmooth = 1;
  // In the shifted plane (pixel (i, j) is [i, i+1] x [j, j+1]): the right
  // triangle (10.5, 20), (20, 20), (10.5, 29.5), its vertical edge through the
  // centres of column 10 and its hypotenuse x + y = 40 through pixel corners.
  At(0, 10.0, 19.5);
  At(1, 19.5, 19.5);
  At(2, 10.0, 29.0);
  ScanConvertTriangle(ctx, P(0), P(1), P(2));
  const auto a = Alphas();
  struct Case {
    int x, y;
    uint32_t alpha;
  } cases[] = {
      {12, 22, 255},  // inside
      {10, 22, 128},  // cut in half by the vertical edge
      {17, 22, 128},  // the hypotenuse through its corners (18, 22) and (17, 23)
      {10, 20, 128},  // the right-angle corner: half of the column, a whole row
      {15, 24, 128},
  };
  for (const Case& c : cases) EXPECT_EQ(a.at({c.x, c.y}), c.alpha) << c.x << "," << c.y;
  for (const auto& [at, alpha] : a) {
    EXPECT_GE(at.first, 10);
    EXPECT_GE(at.second, 20);
    EXPECT_LT(at.second, 30);
    if (at.first + at.second >= 39 || at.first == 10) {
      EXPECT_LT(alpha, 255u) << at.first << "," << at.second;
    }
  }
  // The corner where the hypotenuse meets the vertical edge: a sliver.
  EXPECT_LT(a.at({10, 29}), 128u);
}

// A triangle within one pixel row: one span whose outline is the triangle.
TEST_F(HostPath, AntialiasedTriangleWithinOneRow) {
  ctx->enable.polygonSmooth = 1;
  At(0, 10.0, 5.6);
  At(1, 14.0, 5.8);
  At(2, 11.0, 6.4);
  ScanConvertTriangle(ctx, P(0), P(1), P(2));
  const std::vector<uint32_t> s = Stream();
  ASSERT_GE(s.size(), 4u);
  EXPECT_EQ(s[1], engine::Pack(10, 6));
  EXPECT_EQ(s[2], engine::Pack(5, 1));  // columns 10 to 14
  EXPECT_EQ(s.size(), 4u + 10u);
  // The triangle's area is 1.5: the alpha bytes add up to about that.
  uint32_t sum = 0;
  for (int k = 0; k < 5; ++k) sum += s[4 + 2 * size_t(k)] >> 24;
  EXPECT_NEAR(double(sum), 1.5 * 255.0, 3.0);
}

// Colours extrapolated at partly covered pixels are limited on a copy: the
// pixel after one beyond 1 is not shifted by the limiting.
TEST_F(HostPath, AntialiasedColourLimitedOnACopy) {
  ctx->enable.polygonSmooth = 1;
  ctx->lighting.shadeModel = GL_SMOOTH;
  At(0, 10.4, 10.0);
  At(1, 30.4, 10.0);
  At(2, 10.4, 30.0);
  v[0].frontColor[0] = 1.0f;
  v[1].frontColor[0] = 0.0f;
  v[2].frontColor[0] = 1.0f;
  ScanConvertTriangle(ctx, P(0), P(1), P(2));
  const std::vector<uint32_t> s = Stream();
  ASSERT_GE(s.size(), 8u);
  // Row 10 starts at column 10, whose centre lies left of the vertex: its
  // red is extrapolated to 1.02, written as 255; the next steps on from 1.02.
  const int n = int(s[2] & 0xFFFF);
  for (int k = 0; k < n; ++k) {
    const double want = (1.0 - (k - 0.4) / 20.0) * 255.0;
    EXPECT_NEAR(double(s[4 + 2 * size_t(k)] & 0xFF), std::min(255.0, want), 1.0) << k;
  }
}

}  // namespace
}  // namespace kmx::icd::raster::test
