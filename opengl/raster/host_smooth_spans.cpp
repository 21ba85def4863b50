// Antialiased filled triangles on the host: every pixel a row of the triangle
// touches is written, its alpha scaled by the fraction of its area the
// triangle covers, so that blending smooths the edges.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "core/command_buffer.h"
#include "kmx/checked_convert.h"
#include "kmx/engine.h"
#include "pixel/span_setup.h"
#include "raster/packet.h"
#include "raster/point.h"

namespace kmx::icd {

namespace {

constexpr int64_t kBias = 4096;
constexpr int64_t kEngineRange = 2048;
constexpr uint32_t kSpanHeaderBytes = 16;
// A row outline (five points at most) clipped by two vertical lines.
constexpr int kOutlinePoints = 7;

struct Point2 {
  double x, y;
};

float Unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN at 0

uint32_t Byte(double v) { return uint32_t(SaturateToInt32(std::trunc(v * 255.0 + 0.5))) & 0xFFu; }

uint32_t DepthWord(double depth) { return uint32_t(SaturatingCast<int64_t>(std::nearbyint(depth))); }

// Keeps the part of the outline on one side of x = at (above it when
// `keepAbove`), inserting the crossing points.
int ClipAt(const Point2* in, int n, double at, bool keepAbove, Point2* out) {
  int m = 0;
  for (int k = 0; k < n; ++k) {
    const Point2& p = in[(k + n - 1) % n];
    const Point2& q = in[k];
    const bool pin = keepAbove ? p.x >= at : p.x <= at;
    const bool qin = keepAbove ? q.x >= at : q.x <= at;
    if (pin != qin) out[m++] = {at, q.y - (q.x - at) * (q.y - p.y) / (q.x - p.x)};
    if (qin) out[m++] = q;
  }
  return m;
}

// The area of pixel column [i, i + 1] inside the row outline, in [0, 1].
double Coverage(const Point2* outline, int n, double i) {
  Point2 a[kOutlinePoints], b[kOutlinePoints];
  const int na = ClipAt(outline, n, i, true, a);
  const int nb = ClipAt(a, na, i + 1.0, false, b);
  double area = 0.0;
  for (int k = 0; k < nb; ++k) {
    const Point2& p = b[(k + nb - 1) % nb];
    area += b[k].y * p.x - p.y * b[k].x;
  }
  area *= 0.5;
  return area > 1.0 ? 1.0 : (area > 0.0 ? area : 0.0);
}

// The triangle in the shifted plane, where pixel (i, j) is [i, i+1] x [j, j+1].
struct Shape {
  double x0, y0, x1, y1, x2, y2;
  double upper, lower, m;
  int direction;

  // Left and right extents where the triangle meets y (within [y0, y2]).
  void ExtentsAt(double y, double* left, double* right) const {
    double lng, shrt;
    if (y <= y0) {
      if (y1 == y0) {
        *left = direction > 0 ? x0 : x1;
        *right = direction > 0 ? x1 : x0;
      } else {
        *left = *right = x0;
      }
      return;
    }
    if (y >= y2) {
      *left = *right = x2;
      return;
    }
    lng = x0 + (y - y0) * m;
    shrt = y < y1 ? x0 + (y - y0) * upper : x1 + (y - y1) * lower;
    *left = direction > 0 ? lng : shrt;
    *right = direction > 0 ? shrt : lng;
  }
};

Shape ShapeOf(const SpanSetup* s) {
  Shape t{};
  t.x0 = double(s->top->window[0]) + 0.5, t.y0 = double(s->top->window[1]) + 0.5;
  t.x1 = double(s->middle->window[0]) + 0.5, t.y1 = double(s->middle->window[1]) + 0.5;
  t.x2 = double(s->bottom->window[0]) + 0.5, t.y2 = double(s->bottom->window[1]) + 0.5;
  t.upper = t.y1 != t.y0 ? (t.x1 - t.x0) / (t.y1 - t.y0) : 0.0;
  t.lower = t.y2 != t.y1 ? (t.x2 - t.x1) / (t.y2 - t.y1) : 0.0;
  t.m = s->longEdgeSlope;
  t.direction = s->direction;
  return t;
}

// One row of the walk: its pixels, window-clipped, and what their coverage
// needs.
struct Row {
  int64_t y, first, end;  // biased; pixels first .. end - 1
  bool fullHeight;
  double innerLeft, innerRight;
  Point2 outline[5];
  int points;

  bool Full(int64_t i) const { return fullHeight && innerLeft <= double(i) && innerRight >= double(i + 1); }
  double CoverageOf(int64_t i) const { return Full(i) ? 1.0 : Coverage(outline, points, double(i)); }
};

// Walks the rows the triangle touches; for each non-empty one reserves its
// span command, writes the four command words and calls `pixels` with the
// row and the first pixel pair.
template <class PixelsFn>
void WalkRows(RenderContext* ctx, const SpanSetup* setup, PixelsFn pixels) {
  const Shape t = ShapeOf(setup);
  const int64_t width = std::min<int64_t>(ctx->windowWidth, kEngineRange);
  const int64_t height = std::min<int64_t>(ctx->viewport.windowHeight, kEngineRange);
  const double rowFrom = std::max(std::floor(t.y0), double(kBias));
  const double rowTo = std::min(t.y2, double(kBias + height));
  if (!(rowFrom < rowTo)) return;  // also a position beyond any row
  const bool middleRight = t.direction > 0;
  for (int64_t y = int64_t(rowFrom); double(y) < rowTo; ++y) {
    const double top = std::max(double(y), t.y0), next = double(y + 1), bottom = std::min(next, t.y2);
    double lt, rt, lb, rb;
    t.ExtentsAt(top, &lt, &rt);
    t.ExtentsAt(next, &lb, &rb);
    const bool middleIn = double(y) < t.y1 && t.y1 <= next;
    double firstX = std::floor(std::min(lt, lb)), endX = std::ceil(std::max(rt, rb));
    if (middleIn) {
      if (middleRight && endX < t.x1) endX = std::ceil(t.x1);
      if (!middleRight && firstX > t.x1) firstX = std::floor(t.x1);
    }
    Row row{};
    row.y = y;
    row.first = std::max<int64_t>(SaturatingCast<int64_t>(firstX), kBias);
    row.end = std::min<int64_t>(SaturatingCast<int64_t>(endX), kBias + width);
    const int64_t n = row.end - row.first;
    if (n <= 0) continue;
    row.fullHeight = double(y) >= t.y0 && next <= t.y2;
    row.innerLeft = std::max(lt, lb);
    row.innerRight = std::min(rt, rb);
    Point2* o = row.outline;
    int k = 0;
    o[k++] = {lt, top};
    o[k++] = {rt, top};
    if (middleIn && middleRight) o[k++] = {t.x1, t.y1};
    o[k++] = {rb, bottom};
    o[k++] = {lb, bottom};
    if (middleIn && !middleRight) o[k++] = {t.x1, t.y1};
    row.points = k;

    const uint32_t bytes = kSpanHeaderBytes + 8 * uint32_t(n);
    if (raster::RoomShort(ctx, bytes)) ctx->flushProc(ctx);
    if (raster::RoomShort(ctx, bytes)) return;  // a half too small for one span
    const int32_t px = int32_t(row.first - kBias), py = int32_t(y - kBias);
    raster::GrowBoxRect(ctx, px, py, int32_t(n), 1);
    uint32_t* w = ctx->commandWritePointer;
    *w++ = engine::PutBlk32x(ctx->baseHeader);
    *w++ = engine::Pack(px, py);
    *w++ = engine::Pack(int32_t(n), 1);
    *w++ = 2 * uint32_t(n);
    pixels(row, w);
    ctx->commandWritePointer = w + 2 * n;
  }
}

// The plane values of the set-up at pixel (x, y), biased.
struct PlaneValues {
  double depth;
  float color[4], stq[3], fog;
};

PlaneValues ValuesAt(const SpanSetup& o, int64_t x, int64_t y) {
  const double dx = double(x - o.currentX), dy = double(y - o.currentY);
  PlaneValues v{};
  v.depth = o.depth + o.depthDx * dx + o.depthDy * dy;
  for (int c = 0; c < 4; ++c) v.color[c] = float(o.color[c] + double(o.colorDx[c]) * dx + double(o.colorDy[c]) * dy);
  for (int c = 0; c < 3; ++c) v.stq[c] = float(o.stq[c] + double(o.stqDx[c]) * dx + double(o.stqDy[c]) * dy);
  v.fog = float(o.fog + double(o.fogDx) * dx + double(o.fogDy) * dy);
  return v;
}

}  // namespace

// Colour, fog and depth computed here; the running values are stepped
// unlimited and each pixel limits a copy, so an extrapolated edge value
// does not drift the pixels after it.
void AntialiasedPolygonSpans(RenderContext* ctx, SpanSetup* setup) {
  const SpanSetup o = *setup;
  const float* fogColor = ctx->fog.color;
  WalkRows(ctx, setup, [&](const Row& row, uint32_t* pairs) {
    PlaneValues v = ValuesAt(o, row.first, row.y);
    double depth = v.depth + 0.5;
    for (int64_t i = row.first; i < row.end; ++i, pairs += 2) {
      const double cover = row.CoverageOf(i);
      const float f = Unit(v.fog);
      uint32_t word = 0;
      for (int c = 0; c < 3; ++c) word |= Byte(double(f * Unit(v.color[c]) + (1.0f - f) * fogColor[c])) << (8 * c);
      word |= Byte(double(Unit(v.color[3])) * cover) << 24;
      pairs[0] = word;
      pairs[1] = DepthWord(depth);
      depth += o.depthDx;
      for (int c = 0; c < 4; ++c) v.color[c] += o.colorDx[c];
      v.fog += o.fogDx;
    }
  });
}

// The texture environment fills each row; partly covered pixels then have
// their alpha scaled by the coverage.
void AntialiasedTexturedSpans(RenderContext* ctx, SpanSetup* setup) {
  const SpanSetup o = *setup;
  const auto env = reinterpret_cast<TextureEnvFn>(ctx->textureEnvProc);
  constexpr float kInv255 = 1.0f / 255.0f;
  WalkRows(ctx, setup, [&](const Row& row, uint32_t* pairs) {
    const PlaneValues v = ValuesAt(o, row.first, row.y);
    setup->depth = v.depth;
    std::copy_n(v.color, 4, setup->color);
    std::copy_n(v.stq, 3, setup->stq);
    setup->fog = v.fog;
    env(ctx, setup, pairs, 2, int32_t(row.end - row.first));
    for (int64_t i = row.first; i < row.end; ++i, pairs += 2) {
      if (row.Full(i)) continue;
      const double cover = Coverage(row.outline, row.points, double(i));
      const float alpha = float(pairs[0] >> 24) * kInv255;
      pairs[0] = (pairs[0] & 0x00FFFFFFu) | Byte(double(alpha) * cover) << 24;
    }
  });
}

}  // namespace kmx::icd
