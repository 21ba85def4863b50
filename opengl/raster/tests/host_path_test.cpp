// The host-drawn path at word level: the span set-up of a triangle, the
// coverage of antialiased spans at edges and corners.
#include <array>
#include <limits>
#include <map>
#include <utility>

#include "core/state_flags.h"
#include "core/vertex_path.h"
#include "kmx/cmdbuf.h"
#include "pixel/span_setup.h"
#include "raster_fixture.h"

namespace kmx::icd::raster::test {
namespace {

class HostPath : public RasterTest {
 protected:
  RequestBufferHeader header{};
  static inline SpanSetup captured{};
  std::array<ClipVertex*, 8> clipList_{};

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

  // `c` as the clipper's polygon, after an engine packet left open.
  template <size_t N>
  void ClippedPolygon(ClipVertex (&c)[N]) {
    static_assert(N <= std::tuple_size_v<decltype(clipList_)>);
    for (size_t i = 0; i < N; ++i) clipList_[i] = &c[i];
    ctx->polygonList = clipList_.data();
    ctx->polygonCount = int32_t(N);
    ctx->openPacketHeader = 0x01230000;
    ctx->openPacketEnd = kCloser;
  }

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

// A clipped pentagon is drawn as the fan (2, 1, 0), (3, 2, 0), (4, 3, 0),
// each clip vertex coloured by its weights, after the open packet is closed.
TEST_F(HostPath, ClippedPolygonAsAFan) {
  static std::vector<std::array<float, 3>> tops;  // x, y, red of each triangle's vertices
  static std::vector<float> reds;
  tops.clear();
  reds.clear();
  ctx->textureSpanProc = reinterpret_cast<void*>(+[](RenderContext*, SpanSetup* s) {
    for (const VertexRecord* r : {s->top, s->middle, s->bottom}) {
      tops.push_back({r->window[0], r->window[1], r->drawColor[0]});
    }
  });
  ctx->lighting.shadeModel = GL_SMOOTH;
  ClipVertex c[5] = {
      {4100.0f, 4200.0f, 0.0f, 1.0f, 1, 0, 0, 0, 1},      {4110.0f, 4201.0f, 0.0f, 1.0f, 0, 1, 0, 0, 1},
      {4112.0f, 4210.0f, 0.0f, 1.0f, 0, 0, 1, 0, 1},      {4105.0f, 4215.0f, 0.0f, 1.0f, 0.5f, 0, 0, 0.5f, 1},
      {4098.0f, 4208.0f, 0.0f, 1.0f, 0, 0.25f, 0, 0.75f, 1},
  };
  ClippedPolygon(c);
  Routine(kPolygonFillRoutines, kRowTriangleSpecial, "DrawPolygonSpecial")(ctx, P(0), P(1), P(2), P(3));
  EXPECT_EQ(Stream(), std::vector<uint32_t>{kCloser});
  EXPECT_EQ(ctx->openPacketHeader, 0u);
  ASSERT_EQ(tops.size(), 9u);
  // Each triangle holds entries i, i - 1 and 0 (sorted by y for the set-up).
  const int fan[3][3] = {{2, 1, 0}, {3, 2, 0}, {4, 3, 0}};
  for (int t = 0; t < 3; ++t) {
    for (int k : fan[t]) {
      const ClipVertex& cv = c[k];
      const float red = cv.weight0 * v[0].frontColor[0] + cv.weight1 * v[1].frontColor[0] +
                        cv.weight2 * v[2].frontColor[0] + cv.weight3 * v[3].frontColor[0];
      bool found = false;
      for (int j = 0; j < 3; ++j) {
        const auto& got = tops[size_t(3 * t + j)];
        if (got[0] == cv.x && got[1] == cv.y) {
          found = true;
          EXPECT_FLOAT_EQ(got[2], red) << t << " " << k;
        }
      }
      EXPECT_TRUE(found) << t << " " << k;
    }
  }
}

// The span commands of textured triangles: rows from ceil(y0) up to but not
// including ceil(y2), pixels from the left edge up to but not including the
// right, spans always left to right.
TEST_F(HostPath, TexturedTriangleSpans) {
  struct Span {
    int x, y, n;
    bool operator==(const Span&) const = default;
  };
  struct Case {
    const char* name;
    double x[3], y[3];
    std::vector<Span> spans;
  } cases[] = {
      // No upper row: rows 11 to 13 from the lower edge.
      {"no upper row", {20.0, 30.0, 24.0}, {10.2, 10.8, 14.0}, {{21, 11, 9}, {22, 12, 6}, {23, 13, 3}}},
      // Top on row 5 draws it; bottom on row 8 does not.
      {"vertices on rows", {10.0, 14.0, 10.0}, {5.0, 5.0, 8.0}, {{10, 5, 4}, {10, 6, 3}, {10, 7, 2}}},
      // Middle left of the long edge: the same rows, spans still left to right.
      {"middle on the left", {14.0, 10.0, 14.0}, {5.0, 5.0, 8.0}, {{10, 5, 4}, {12, 6, 2}, {13, 7, 1}}},
      // Thinner than a pixel between rows: no command for rows without a pixel.
      {"sliver", {10.2, 10.4, 10.3}, {5.0, 5.5, 9.0}, {}},
  };
  ctx->stateFlags |= kFlagTexture;
  ctx->textureEnvProc = reinterpret_cast<void*>(+[](RenderContext*, const SpanSetup*, uint32_t* pairs, int32_t step,
                                                    int32_t n) {
    for (int32_t k = 0; k < n; ++k) pairs[k * step] = 0xFF000000u | uint32_t(k);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartHalf(0);
    for (int i = 0; i < 3; ++i) At(i, c.x[i], c.y[i]);
    ScanConvertTriangle(ctx, P(0), P(1), P(2));
    std::vector<Span> got;
    const std::vector<uint32_t> w = Stream();
    for (size_t i = 0; i + 4 <= w.size();) {
      const int n = int(w[i + 2] & 0xFFFF);
      got.push_back({int(int16_t(w[i + 1] & 0xFFFF)), int(int16_t(w[i + 1] >> 16)), n});
      for (int k = 0; k < n; ++k) EXPECT_EQ(w[i + 4 + 2 * size_t(k)], 0xFF000000u | uint32_t(k));
      i += 4 + 2 * size_t(n);
    }
    EXPECT_EQ(got, c.spans);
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

class HostPoints : public HostPath {
 protected:
  void SetUp() override {
    HostPath::SetUp();
    header.dirtyBox = {100, 150, 1, 1};
    ctx->pointSizeClamped = ctx->eyePointSize = 1;
  }
  void Draw(int i) { Routine(kPointRoutines, kRowLineSpecial, "SpecialPathPoint")(ctx, P(i), nullptr, nullptr, nullptr); }
  void Biased(int i, float x, float y, float z = 0.0f) {
    v[i].window[0] = x;
    v[i].window[1] = y;
    v[i].window[2] = z;
  }
  uint32_t Rgb(int i) const { return PackedColor(v[i].frontColor) & 0x00FFFFFFu; }
};

// Smooth points: the 2 x 2 block, its corner and the alpha of each pixel by
// the sub-pixel position, whatever the point size.
TEST_F(HostPoints, SmoothPointBlocks) {
  struct Case {
    const char* name;
    float x, y;
    int32_t left, top;
    uint32_t alpha[4];
  } cases[] = {
      // Pixel centres lie on integers, so pixel 4 spans 3.5 to 4.5. At x 4.6
      // the centre is 1.1 from the block's left edge at 3.5: ix 3; at y
      // 104.25, 0.75 from the top edge at 103.5: iy 1 (0.1875, 0.5625,
      // 0.0625, 0.1875).
      {"off centre", 4100.6f, 4200.25f, 4, 104, {48, 143, 16, 48}},
      // On the corner of pixels 4 and 5, 104 and 105: a quarter each.
      {"pixel corner", 4100.5f, 4200.5f, 4, 104, {64, 64, 64, 64}},
      // ix 4, iy 3 (0.09, 0.205, 0.09, 0.615).
      {"towards the far corner", 4100.95f, 4200.75f, 4, 104, {23, 52, 23, 157}},
  };
  ctx->enable.pointSmooth = 1;
  for (int size = 1; size <= 3; ++size)
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(size);
      ctx->pointSizeClamped = ctx->eyePointSize = size;
      StartHalf(0);
      Biased(2, c.x, c.y);
      Draw(2);
      std::vector<uint32_t> want = {engine::PutBlk32(kBase), engine::Pack(c.left, c.top), engine::Pack(2, 2), 4};
      for (uint32_t a : c.alpha) want.push_back(a << 24 | Rgb(2));
      EXPECT_EQ(Stream(), want);
      EXPECT_LE(header.dirtyBox.x, c.left);
      EXPECT_LE(header.dirtyBox.y, c.top);
      EXPECT_NE(header.changeFlags & kChangeDirtyBox, 0u);
    }
}

// Single pixels share one packed PutPix run without the depth test and each
// widens the header's box to cover itself; with the depth test each has its
// own depth load and header.
TEST_F(HostPoints, SinglePixelsAndSquares) {
  Biased(1, 4110.2f, 4210.7f);
  Biased(2, 4111.2f, 4210.7f);
  Biased(3, 4112.2f, 4210.7f, 7.6f);
  for (int i = 1; i <= 3; ++i) Draw(i);
  const uint32_t pix = kBase | 0x06100000u;
  EXPECT_EQ(Stream(), (std::vector<uint32_t>{pix, engine::Pack(14, 115), PackedColor(v[1].frontColor),
                                             engine::Pack(15, 115), PackedColor(v[2].frontColor),
                                             engine::Pack(16, 115), PackedColor(v[3].frontColor)}));
  EXPECT_EQ(ctx->openPacketHeader, pix);
  EXPECT_LE(header.dirtyBox.x, 14);
  EXPECT_GE(header.dirtyBox.x + header.dirtyBox.width, 17);
  EXPECT_GE(header.dirtyBox.y + header.dirtyBox.height, 116);

  StartHalf(1);
  ctx->openPacketHeader = 0;
  ctx->stateFlags |= kFlagDepth;
  Draw(3);
  Draw(3);
  const uint32_t load = engine::LoadRegister(engine::Reg::Depth);
  EXPECT_EQ(Stream(), (std::vector<uint32_t>{load, 8, pix, engine::Pack(16, 115), PackedColor(v[3].frontColor),
                                             0x80000000u, load, 8, pix, engine::Pack(16, 115),
                                             PackedColor(v[3].frontColor)}));

  // Size 4 at (4100.3, 4200.3): the square from (3, 102), behind a colour
  // and depth load.
  StartHalf(0);
  ctx->pointSizeClamped = ctx->eyePointSize = 4;
  Biased(4, 4100.3f, 4200.3f, 2.0f);
  Draw(4);
  EXPECT_EQ(Stream(), (std::vector<uint32_t>{0x80000000u, engine::LoadRegister(engine::Reg::Color, engine::Reg::Depth),
                                             PackedColor(v[4].frontColor), 2, engine::RecFill(kBase),
                                             engine::Pack(3, 102), engine::Pack(4, 4)}));
}

// A point at a non-finite position draws nothing and drops the primitive.
TEST_F(HostPoints, NonFinitePositionDropsThePrimitive) {
  Biased(1, std::numeric_limits<float>::infinity(), 4200.0f);
  Draw(1);
  EXPECT_TRUE(Stream().empty());
  EXPECT_EQ(ctx->vertexProcs[0], &NullProc);
}

// Special-path lines with an environment that writes the fragment's red
// byte and rounded depth, and records each one-pixel set-up.
class HostLines : public HostPoints {
 protected:
  static inline std::vector<SpanSetup> fragments;

  void SetUp() override {
    HostPoints::SetUp();
    fragments.clear();
    ctx->textureEnvProc = reinterpret_cast<void*>(&Env);
    ctx->line.widthRounded = 1;
    ctx->line.stippleRepeat = 1;
    ctx->line.stipplePattern = 0xFFFF;
    ctx->drawnBox[0] = ctx->drawnBox[2] = 1e9f;
    ctx->drawnBox[1] = ctx->drawnBox[3] = -1e9f;
  }
  static void Env(RenderContext*, const SpanSetup* s, uint32_t* pairs, int32_t step, int32_t n) {
    EXPECT_EQ(step, 0);
    EXPECT_EQ(n, 1);
    fragments.push_back(*s);
    pairs[0] = uint32_t(s->color[0] * 255.0f + 0.5f);
    pairs[1] = uint32_t(s->depth + 0.5);
  }
  void Line(int end, int start) {
    Routine(kLineRoutines, kRowLineSpecial, "SpecialPathLine")(ctx, P(end), P(start), nullptr, nullptr);
  }
  void LineCont(int end, int start) {
    Routine(kLineRoutines, kRowLineSpecialContinued, "SpecialPathLineCont")(ctx, P(end), P(start), nullptr, nullptr);
  }
  // The (x, y) of each one-pixel span in the stream.
  std::vector<std::pair<int, int>> Pixels() const {
    std::vector<std::pair<int, int>> out;
    const std::vector<uint32_t> s = Stream();
    for (size_t i = 0; i + 6 <= s.size(); i += 6) {
      EXPECT_EQ(s[i] & ~engine::kModeStippleContinues, engine::PutBlk32x(kBase));
      EXPECT_EQ(s[i + 2], engine::Pack(1, 1));
      EXPECT_EQ(s[i + 3], 2u);
      out.push_back({int(int16_t(s[i + 1] & 0xFFFF)), int(int16_t(s[i + 1] >> 16))});
    }
    return out;
  }
};

// Thin lines visit the pixel centres from start to end, the same pixels
// either way round; each fragment carries the derivatives along the line
// and nothing else.
TEST_F(HostLines, ThinLinePixels) {
  struct Case {
    const char* name;
    float sx, sy, ex, ey;
    std::vector<std::pair<int, int>> pixels;
  } cases[] = {
      {"one point", 4100.0f, 4200.0f, 4100.0f, 4200.0f, {}},
      {"horizontal", 4100.0f, 4200.2f, 4103.0f, 4200.2f, {{4, 104}, {5, 104}, {6, 104}, {7, 104}}},
      {"reversed", 4103.0f, 4200.2f, 4100.0f, 4200.2f, {{7, 104}, {6, 104}, {5, 104}, {4, 104}}},
      {"y-major", 4100.2f, 4200.0f, 4101.0f, 4203.0f, {{4, 104}, {4, 105}, {5, 106}, {5, 107}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartHalf(0);
    fragments.clear();
    Biased(1, c.sx, c.sy, 10.0f);
    Biased(2, c.ex, c.ey, 40.0f);
    Line(2, 1);
    EXPECT_EQ(Pixels(), c.pixels);
  }
  ASSERT_FALSE(fragments.empty());
  for (const SpanSetup& f : fragments) {
    EXPECT_EQ(f.top, nullptr);
    EXPECT_EQ(f.upperRows + f.lowerRows + f.currentX + f.currentY, 0);
    EXPECT_EQ(f.depthDy, 0.0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(f.stqDy[k], 0.0f);
    EXPECT_EQ(f.fog, 1.0f);
  }
  // y-major: depth 10 to 40 over 3 rows, 10 a row.
  EXPECT_NEAR(fragments[0].depthDx, 10.0, 1e-9);
  EXPECT_NEAR(fragments[1].depth - fragments[0].depth, 10.0, 1e-9);
}

// The software stipple runs on across the segments of a strip: pattern
// 0b0101 repeated twice draws two pixels, skips two, draws two.
TEST_F(HostLines, StippleCarriesAcrossSegments) {
  ctx->stateFlags |= kFlagStippledLines;
  ctx->line.stipplePattern = 0x5555;
  ctx->line.stippleRepeat = 2;
  Biased(1, 4100.0f, 4200.0f);
  Biased(2, 4103.0f, 4200.0f);
  Biased(3, 4105.0f, 4200.0f);
  Line(2, 1);  // pixels 4..7: pattern bits 0, 0, 1, 1
  ctx->baseHeader |= engine::kModeStippleContinues;
  LineCont(3, 2);  // pixels 7..9: bits 2, 2, 3
  EXPECT_EQ(Pixels(), (std::vector<std::pair<int, int>>{{4, 104}, {5, 104}, {7, 104}, {8, 104}}));
  // A new line starts the pattern again.
  StartHalf(1);
  ctx->baseHeader &= ~engine::kModeStippleContinues;
  Line(2, 1);
  EXPECT_EQ(Pixels(), (std::vector<std::pair<int, int>>{{4, 104}, {5, 104}}));
}

// A vertical line 3 wide: one Vec run of horizontal segments of length 3,
// one per row, the hardware stipple and antialiasing bits cleared from its
// header; a flush in the middle closes the run and reopens it.
TEST_F(HostLines, WideLineRun) {
  ctx->line.widthRounded = 3;
  ctx->lineHalfLow = 1;
  ctx->lineHalf = 1.0f;
  ctx->baseHeader = kBase | engine::kModeAntiAliased | engine::kModeStippled | engine::kModeStippleContinues;
  ctx->lighting.shadeModel = GL_FLAT;
  Biased(1, 4100.0f, 4200.0f, 5.0f);
  Biased(2, 4100.0f, 4203.0f, 5.0f);
  SetRoom(4 + 2 * 32 + 4);
  Line(2, 1);
  const uint32_t header = kBase | 0x01160002u;
  std::vector<uint32_t> want = {header};
  auto step = [&](std::vector<uint32_t>& e, float row) {
    for (float x : {4099.0f, 4102.0f}) {
      e.push_back(W(x));
      e.push_back(W(row));
      e.push_back(W(5.0f));
      e.push_back(uint32_t(v[2].frontColor[0] * 255.0f + 0.5f));
    }
  };
  step(want, 4200.0f);
  step(want, 4201.0f);
  want.push_back(kCloser);
  ASSERT_EQ(flushed.size(), 1u);
  EXPECT_EQ(flushed[0], want);
  std::vector<uint32_t> rest = {header};
  step(rest, 4202.0f);
  step(rest, 4203.0f);
  rest.push_back(kCloser);
  EXPECT_EQ(Stream(), rest);
  EXPECT_EQ(ctx->openPacketHeader, 0u);
  // The box grows by the half-width across the line.
  EXPECT_EQ(ctx->drawnBox[0], 4099.0f);
  EXPECT_EQ(ctx->drawnBox[1], 4101.0f);
}

// Smooth lines: three pixels across the line, their alpha from the falloff
// table read symmetrically about the line's centre.
TEST_F(HostLines, SmoothLineFalloff) {
  ctx->enable.lineSmooth = 1;
  ctx->lighting.shadeModel = GL_FLAT;
  struct Case {
    const char* name;
    float y;
    int32_t firstRow;
    uint32_t alpha[3];
  } cases[] = {
      // Through a pixel row: the centre pixel 230, each neighbour 99.
      {"on a row", 4200.0f, 103, {99, 230, 99}},
      // A quarter pixel below row 104's centre: k = 3.
      {"quarter below", 4200.25f, 103, {61, 224, 138}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartHalf(0);
    Biased(1, 4100.0f, c.y, 9.7f);
    Biased(2, 4102.0f, c.y, 9.7f);
    Line(2, 1);
    const std::vector<uint32_t> s = Stream();
    ASSERT_EQ(s.size(), 2u * 10u);  // columns 4 and 5
    for (int col = 0; col < 2; ++col) {
      const uint32_t* span = s.data() + 10 * col;
      EXPECT_EQ(span[0], engine::PutBlk32x(kBase));
      EXPECT_EQ(span[1], engine::Pack(4 + col, c.firstRow));
      EXPECT_EQ(span[2], engine::Pack(1, 3));
      EXPECT_EQ(span[3], 6u);
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(span[4 + 2 * k] >> 24, c.alpha[k]) << col << " " << k;
        EXPECT_EQ(span[4 + 2 * k] & 0x00FFFFFFu, Rgb(2));
        EXPECT_EQ(span[5 + 2 * k], 9u);
      }
    }
  }
  // Textured: the environment's colour, its alpha scaled by the coverage.
  ctx->stateFlags |= kFlagTexture;
  ctx->textureEnvProc = reinterpret_cast<void*>(+[](RenderContext*, const SpanSetup*, uint32_t* pairs, int32_t,
                                                    int32_t) { pairs[0] = 0x80112233u; });
  StartHalf(0);
  Biased(1, 4100.0f, 4200.0f);
  Biased(2, 4101.0f, 4200.0f);
  Line(2, 1);
  const std::vector<uint32_t> s = Stream();
  ASSERT_EQ(s.size(), 10u);
  EXPECT_EQ(s[4], 50u << 24 | 0x112233u);  // 128 x 99 / 255
  EXPECT_EQ(s[6], 115u << 24 | 0x112233u);  // 128 x 230 / 255
}

// A clipped polygon outline draws only its flagged edges, each from its own
// start vertex, with colours mixed by the clip weights.
TEST_F(HostLines, OutlineDrawsFlaggedEdges) {
  ClipVertex c[5] = {
      {4100.0f, 4200.0f, 0.0f, 1.0f, 1, 0, 0, 0, 1},  {4104.0f, 4200.0f, 0.0f, 1.0f, 0, 1, 0, 0, 0},
      {4104.0f, 4204.0f, 0.0f, 1.0f, 0, 0, 1, 0, 1},  {4100.0f, 4204.0f, 0.0f, 1.0f, 0, 0, 0, 1, 0},
      {4100.0f, 4200.0f, 0.0f, 1.0f, 1, 0, 0, 0, 1},
  };
  // An engine line left open is closed before the first span.
  ClippedPolygon(c);
  *ctx->commandWritePointer++ = 0x01230000;
  ctx->halfStart = ctx->commandWritePointer;
  Routine(kOutlineRoutines, kRowLineSpecial, "SpecialPathPolygonOutline")(ctx, P(0), P(1), P(2), P(3));
  ASSERT_EQ(ctx->halfStart[0], kCloser);
  ++ctx->halfStart;
  // Edges 0-1 (y = 104, x 4..8) and 2-3 (y = 108, x 8 down to 4).
  std::vector<std::pair<int, int>> want;
  for (int x = 4; x <= 8; ++x) want.push_back({x, 104});
  for (int x = 8; x >= 4; --x) want.push_back({x, 108});
  EXPECT_EQ(Pixels(), want);
  // The first pixel of each edge has its start vertex's red.
  const std::vector<uint32_t> s = Stream();
  EXPECT_EQ(s[4], uint32_t(v[0].frontColor[0] * 255.0f + 0.5f));
  EXPECT_EQ(s[6 * 5 + 4], uint32_t(v[2].frontColor[0] * 255.0f + 0.5f));
}

}  // namespace
}  // namespace kmx::icd::raster::test
