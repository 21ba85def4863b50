// The special triangle path: triangles, strips, fans and quads the board
// cannot texture are scan-converted on the host, textured and fogged through
// the texture environment and sent as one PutBlk32x span per row.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "core/command_buffer.h"
#include "core/routine_table.h"
#include "core/state_flags.h"
#include "core/vertex_path.h"
#include "kmx/checked_convert.h"
#include "kmx/engine.h"
#include "pixel/span_setup.h"
#include "raster/packet.h"
#include "raster/point.h"
#include "raster/raster_routines.h"

namespace kmx::icd {

namespace {

// Rows and columns carry this offset while a triangle is walked; subtracting it gives the position
// in the window that goes into the span header. Column 4100 is sent as 4.
constexpr int64_t kBias = 4096;
constexpr int64_t kEngineRange = 2048;
constexpr uint32_t kSpanHeaderBytes = 16;

float Unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN at 0

// In decal mode a three-component texture replaces the fragment's red, green and blue, so
// interpolating them would change nothing on screen even under GL_SMOOTH.
bool FlatColour(const RenderContext* ctx) {
  if (ctx->lighting.shadeModel != GL_SMOOTH) return true;
  return (ctx->stateFlags & kFlagTexture) && ctx->texture.texEnvMode == GL_DECAL && ctx->activeTexture &&
         ctx->activeTexture->levels[0].components == 3;
}

// Value of a quantity at `at` rows and `dx` pixels from the set-up's first
// pixel, evaluated from its plane so that no row drifts.
double PlaneAt(double origin, double ddx, double ddy, double dx, double dy) { return origin + ddx * dx + ddy * dy; }

// Rows from the set-up's first row on, each span from its two edges; the
// environment procedure fills the pixel pairs left to right. Spans are
// clipped to the window and the engine's range before a pixel is written.
template <bool Shaded>
void TexturedSpans(RenderContext* ctx, SpanSetup* setup) {
  // The set-up is rewritten for each row before the environment procedure reads it, so the
  // starting values are kept in a copy and each row is evaluated from that.
  const SpanSetup origin = *setup;
  const auto env = reinterpret_cast<TextureEnvFn>(ctx->textureEnvProc);
  const VertexRecord* top = origin.top;
  const VertexRecord* mid = origin.middle;
  const double x0 = top->window[0], y0 = top->window[1];
  const double x1 = mid->window[0], y1 = mid->window[1];
  const int64_t width = std::min<int64_t>(ctx->windowWidth, kEngineRange);
  const int64_t height = std::min<int64_t>(ctx->viewport.windowHeight, kEngineRange);
  // Rows are half-open ranges of rounded-up y. Vertices at y 4100.3, 4102.0 and 4105.5 round up to
  // 4101, 4102 and 4106, which gives one upper row, four lower rows and the walk 4101 to 4105.
  const int64_t startRow = origin.currentY;
  const int64_t middleRow = startRow + origin.upperRows;
  const int64_t endRow = std::min<int64_t>(middleRow + origin.lowerRows, kBias + height);
  for (int64_t y = std::max<int64_t>(startRow, kBias); y < endRow; ++y) {
    const double yd = double(y);
    const double longX = x0 + (yd - y0) * origin.longEdgeSlope;
    // Each slope is read only in a half that has rows; the slope of an empty half was left at zero
    // by ScanConvertTriangle.
    const double shortX = y < middleRow ? x0 + (yd - y0) * origin.upperEdgeSlope
                                        : x1 + (yd - y1) * origin.lowerEdgeSlope;
    const double a = origin.direction > 0 ? longX : shortX, b = origin.direction > 0 ? shortX : longX;
    // Rounding both ends up makes the span include its left edge and exclude its right one. From
    // 4100.2 to 4103.0 it covers 4101 and 4102, and a neighbour starting at exactly 4103.0 takes
    // pixel 4103, so neither a gap nor a double write occurs there.
    const int64_t left = std::max<int64_t>(SaturatingCast<int64_t>(std::ceil(a)), kBias);
    const int64_t right = std::min<int64_t>(SaturatingCast<int64_t>(std::ceil(b)), kBias + width);
    const int64_t n = right - left;
    if (n <= 0) continue;
    const uint32_t bytes = kSpanHeaderBytes + 8 * uint32_t(n);
    // The flush comes before the box is grown, because a flush starts a new box and this span must
    // be counted in the one it is sent with.
    if (raster::RoomShort(ctx, bytes)) ctx->flushProc(ctx);
    if (raster::RoomShort(ctx, bytes)) return;  // a half too small for one span
    // Measured from the set-up's first pixel, not from the clipped one. dx is negative when the
    // walk starts at the right-hand long edge, and dy already counts the rows skipped above the
    // window.
    const double dx = double(left - origin.currentX), dy = double(y - startRow);
    setup->depth = PlaneAt(origin.depth, origin.depthDx, origin.depthDy, dx, dy);
    for (int c = 0; c < 4; ++c) {
      // Without shading, red, green and blue stay as set up, while alpha is still taken from its
      // plane.
      const bool stepped = Shaded || c == 3;
      setup->color[c] = stepped ? float(PlaneAt(origin.color[c], origin.colorDx[c], origin.colorDy[c], dx, dy))
                                : origin.color[c];
    }
    for (int c = 0; c < 3; ++c) setup->stq[c] = float(PlaneAt(origin.stq[c], origin.stqDx[c], origin.stqDy[c], dx, dy));
    // The unshaded variant can keep fog constant because PickTextureSpanProc selects it only with
    // fog off.
    setup->fog = Shaded ? float(PlaneAt(origin.fog, origin.fogDx, origin.fogDy, dx, dy)) : origin.fog;
    const int32_t px = int32_t(left - kBias), py = int32_t(y - kBias);
    raster::GrowBoxRect(ctx, px, py, int32_t(n), 1);
    uint32_t* w = ctx->commandWritePointer;
    *w++ = engine::PutBlk32x(ctx->baseHeader);
    *w++ = engine::Pack(px, py);
    *w++ = engine::Pack(int32_t(n), 1);
    *w++ = 2 * uint32_t(n);
    // Each pixel takes two words, colour then depth, hence the step of 2. Five pixels need 4 + 10
    // words, the 56 bytes reserved above. The write pointer moves on only once the pairs are
    // filled.
    env(ctx, setup, w, 2, int32_t(n));
    ctx->commandWritePointer = w + 2 * n;
  }
}

void NoSpans(RenderContext*, SpanSetup*) {}

// Plane of one quantity over the triangle, and its value at the first pixel.
struct Triangle {
  // f is one over the full height, m the long edge's slope, and w the signed horizontal distance
  // from the long edge to the middle vertex, positive when that vertex lies to the right.
  double x0, y0, x1, y1, x2, y2, f, m, w;
  // Offset of the first pixel from the long edge in x, and of the first row from the top vertex in
  // y.
  double dx0, dy0;
};

// The gradient in x is the middle vertex's value less the long edge's value at the same height,
// divided by w, so w must not be zero. With vertices (0,0), (4,2), (0,4) and values 0, 10, 4, the
// long edge holds 2 at y = 2, giving ddx = (10 - 2) / 4 = 2 and ddy = 1; at the middle vertex 2 *
// 4 + 1 * 2 is 10 again.
void PlaneOf(const Triangle& t, double vT, double vM, double vB, double* value, double* ddx, double* ddy) {
  const double dvl = (vB - vT) * t.f;
  *ddx = (vM - (vT + (t.y1 - t.y0) * dvl)) / t.w;
  *ddy = (vB - vT - *ddx * (t.x2 - t.x0)) * t.f;
  *value = vT + t.dy0 * dvl + *ddx * t.dx0;
}

void PlaneOf(const Triangle& t, float vT, float vM, float vB, float* value, float* ddx, float* ddy) {
  double v, x, y;
  PlaneOf(t, double(vT), double(vM), double(vB), &v, &x, &y);
  *value = float(v);
  *ddx = float(x);
  *ddy = float(y);
}

}  // namespace

void TexturedSpansFlat(RenderContext* ctx, SpanSetup* setup);
void TexturedSpansShaded(RenderContext* ctx, SpanSetup* setup);
void TexturedSpansFlat(RenderContext* ctx, SpanSetup* setup) { TexturedSpans<false>(ctx, setup); }
void TexturedSpansShaded(RenderContext* ctx, SpanSetup* setup) { TexturedSpans<true>(ctx, setup); }

// The host path is never taken without texturing or polygon smoothing.
const TextureSpanFn TextureSpanProcs[16] = {
    &NoSpans, &NoSpans, &NoSpans, &NoSpans,
    &TexturedSpansFlat, &TexturedSpansShaded, &TexturedSpansShaded, &TexturedSpansShaded,
    &AntialiasedPolygonSpans, &AntialiasedPolygonSpans, &AntialiasedPolygonSpans, &AntialiasedPolygonSpans,
    &AntialiasedTexturedSpans, &AntialiasedTexturedSpans, &AntialiasedTexturedSpans, &AntialiasedTexturedSpans,
};

// The index adds 1 for interpolated colour, 2 for fog, 4 for texturing and 8 for polygon
// smoothing. Flat colour with fog and texture gives 6, a shaded entry, since fog varies by pixel.
// The choice is stored so that ScanConvertTriangle reaches it directly while the slot holds it,
// and the triangle in hand is drawn at once.
void PickTextureSpanProc(RenderContext* ctx, SpanSetup* setup) {
  const int index = (FlatColour(ctx) ? 0 : 1) + 2 * (ctx->enable.fog != 0) + 4 * ((ctx->stateFlags & kFlagTexture) != 0) +
                    8 * (ctx->enable.polygonSmooth != 0);
  ctx->textureSpanProc = reinterpret_cast<void*>(TextureSpanProcs[index]);
  TextureSpanProcs[index](ctx, setup);
}

// Expects drawColor to be set, along with scaledTexCoord when texturing and fogFactor when
// fogging. Sorting by y frees the geometry from the caller's vertex order.
void ScanConvertTriangle(RenderContext* ctx, VertexRecord* a, VertexRecord* b, VertexRecord* c) {
  VertexRecord* v[3] = {a, b, c};
  std::sort(v, v + 3, [](const VertexRecord* p, const VertexRecord* q) { return p->window[1] < q->window[1]; });
  Triangle t{};
  t.x0 = v[0]->window[0], t.y0 = v[0]->window[1];
  t.x1 = v[1]->window[0], t.y1 = v[1]->window[1];
  t.x2 = v[2]->window[0], t.y2 = v[2]->window[1];
  const double Y0 = std::ceil(t.y0), Y1 = std::ceil(t.y1), Y2 = std::ceil(t.y2);
  SpanSetup s{};
  s.top = v[0], s.middle = v[1], s.bottom = v[2];
  s.upperRows = SaturateToInt32(Y1 - Y0);
  s.lowerRows = SaturateToInt32(Y2 - Y1);
  s.currentY = SaturateToInt32(Y0);
  t.f = 1.0 / (t.y2 - t.y0);
  t.m = (t.x2 - t.x0) * t.f;
  t.w = t.x1 - (t.x0 + (t.y1 - t.y0) * t.m);
  // Written as two comparisons so that a not-a-number fails as well: with all vertices at one
  // height f is infinite and w comes out as not-a-number.
  if (!(t.w < 0.0 || t.w > 0.0)) return;  // zero area, or one row of vertices
  // With smoothing, a sliver lying between two row centres still covers part of their pixels, so
  // it goes on.
  if (!ctx->enable.polygonSmooth && s.upperRows + s.lowerRows == 0) return;
  t.dy0 = Y0 - t.y0;
  s.longEdgeSlope = t.m;
  s.longEdgeX = t.x0 + t.dy0 * t.m;
  // A half with rows has vertices at different heights, so this division cannot be by zero.
  if (s.upperRows != 0) {
    s.upperEdgeSlope = (t.x1 - t.x0) / (t.y1 - t.y0);
    s.upperEdgeX = t.x0 + t.dy0 * s.upperEdgeSlope;
  }
  if (s.lowerRows != 0) {
    s.lowerEdgeSlope = (t.x2 - t.x1) / (t.y2 - t.y1);
    s.lowerEdgeX = t.x1 + (Y1 - t.y1) * s.lowerEdgeSlope;
  }
  const double cx = std::ceil(s.longEdgeX);
  // With the middle vertex on the right, the long edge is the left one and the first pixel is the
  // first at or after it. Otherwise it is the last pixel strictly before the edge: 4099 for an
  // edge at 4100.0, matching the excluded right end of a span.
  if (t.w > 0) {
    s.direction = 1;
    s.currentX = SaturateToInt32(cx);
    s.xStep = SaturateToInt32(std::floor(t.m));
  } else {
    s.direction = -1;
    s.currentX = SaturateToInt32(cx - 1.0);
    s.xStep = SaturateToInt32(std::ceil(t.m));
  }
  t.dx0 = double(s.currentX) - s.longEdgeX;
  PlaneOf(t, double(v[0]->window[2]), double(v[1]->window[2]), double(v[2]->window[2]), &s.depth, &s.depthDx,
          &s.depthDy);
  const bool flat = FlatColour(ctx);
  for (int k = 0; k < 4; ++k) {
    const float top = Unit(v[0]->drawColor[k]);
    if (flat) {
      // Any vertex serves under GL_FLAT, whatever the sort put on top, because the drawing
      // routines gave them all the same colour. The gradients stay zero.
      s.color[k] = top;
    } else {
      PlaneOf(t, top, Unit(v[1]->drawColor[k]), Unit(v[2]->drawColor[k]), &s.color[k], &s.colorDx[k], &s.colorDy[k]);
    }
  }
  // These values are already divided by w, which makes them linear across the window, so a plane
  // describes them exactly.
  if (ctx->stateFlags & kFlagTexture)
    for (int k = 0; k < 3; ++k)
      PlaneOf(t, v[0]->scaledTexCoord[k], v[1]->scaledTexCoord[k], v[2]->scaledTexCoord[k], &s.stq[k], &s.stqDx[k],
              &s.stqDy[k]);
  if (ctx->enable.fog)
    PlaneOf(t, Unit(v[0]->fogFactor), Unit(v[1]->fogFactor), Unit(v[2]->fogFactor), &s.fog, &s.fogDx, &s.fogDy);
  else
    s.fog = 1.0f;
  reinterpret_cast<TextureSpanFn>(ctx->textureSpanProc)(ctx, &s);
}

namespace raster {
namespace {

// Colour, texture coordinates divided by w and fog factor of each vertex;
// under GL_FLAT every vertex shares the first one's colour.
void PrepareSpecialVertices(RenderContext* ctx, VertexRecord* first, VertexRecord* const* others, int n) {
  // Must run before the loop, since under flat shading the other vertices take over this result.
  ColorHook(ctx, first);
  for (int i = 0; i < n; ++i) {
    if (Smooth(ctx))
      ColorHook(ctx, others[i]);
    else
      others[i]->drawColor = first->drawColor;
  }
  auto each = [&](auto&& fn) {
    fn(first);
    for (int i = 0; i < n; ++i) fn(others[i]);
  };
  if (ctx->stateFlags & kFlagTexture)
    each([&](VertexRecord* v) {
      TexCoordHook(ctx, v);
      const float inv = 1.0f / v->clip[3];
      // The third slot holds q, not r, which is why index 2 is skipped.
      v->scaledTexCoord[0] = v->drawTexCoord[0] * inv;
      v->scaledTexCoord[1] = v->drawTexCoord[1] * inv;
      v->scaledTexCoord[2] = v->drawTexCoord[3] * inv;
    });
  // The fog factor only: fog is applied after texturing.
  if (FogOn(ctx)) each([&](VertexRecord* v) { ctx->fogProcs[1](ctx, v); });
}

void DrawTriangleSpecial(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2, VertexRecord*) {
  if (NonFiniteXY(v0) || NonFiniteXY(v1) || NonFiniteXY(v2)) return DropPrimitive(ctx);
  // The spans write complete commands of their own, so a run left open by earlier primitives has
  // to end first.
  CloseOpenPacket(ctx);
  VertexRecord* others[2] = {v1, v2};
  PrepareSpecialVertices(ctx, v0, others, 2);
  ScanConvertTriangle(ctx, v0, v1, v2);
}

// Nothing stays open between special triangles, so a continuation draws as
// a first triangle does.
void DrawTriangleSpecialCont(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2,
                             VertexRecord* v3) {
  DrawTriangleSpecial(ctx, v0, v1, v2, v3);
}

// p0 completes the quad; its triangles are (p3, p2, p0) and (p2, p0, p1).
void DrawQuadSpecial(RenderContext* ctx, VertexRecord* p0, VertexRecord* p1, VertexRecord* p2, VertexRecord* p3) {
  if (NonFiniteXY(p0) || NonFiniteXY(p1) || NonFiniteXY(p2) || NonFiniteXY(p3)) return DropPrimitive(ctx);
  CloseOpenPacket(ctx);
  VertexRecord* others[3] = {p1, p2, p3};
  // All four vertices are prepared once, ahead of both halves, so p0's colour fills the whole quad
  // under GL_FLAT.
  PrepareSpecialVertices(ctx, p0, others, 3);
  ScanConvertTriangle(ctx, p3, p2, p0);
  ScanConvertTriangle(ctx, p2, p0, p1);
}

void DrawQuadSpecialCont(RenderContext* ctx, VertexRecord* p0, VertexRecord* p1, VertexRecord* p2, VertexRecord* p3) {
  DrawQuadSpecial(ctx, p0, p1, p2, p3);
}

// A clip vertex with s/w t/w q/w mixed as well.
void BuildScratch(const RenderContext* ctx, const ClipVertex* c, VertexRecord* const* p, ClipRecord* out) {
  BuildClipRecord(ctx, c, p, out);
  if (ctx->stateFlags & kFlagTexture) {
    // The undivided coordinates are mixed first and the result divided by the clip vertex's own w.
    // TexCoordHook must already have run on the source vertices.
    const float inv = 1.0f / c->w;
    static constexpr int kCoord[3] = {0, 1, 3};  // s, t, q
    for (int i = 0; i < 3; ++i)
      out->record.scaledTexCoord[i] =
          MixByClipWeights(c, p, [i](const VertexRecord* v) { return v->drawTexCoord[kCoord[i]]; }) * inv;
  }
}

// The clipper's polygon as a fan around its first entry.
void DrawPolygonSpecial(RenderContext* ctx, VertexRecord* p0, VertexRecord* p1, VertexRecord* p2, VertexRecord* p3) {
  ClipVertex** list = ctx->polygonList;
  const int32_t n = ctx->polygonCount;
  if (!list) return;
  // The whole list is checked before anything is written, so a bad vertex drops the polygon rather
  // than part of its fan.
  for (int32_t i = 0; i < n; ++i)
    if (NonFiniteXY(list[i])) return DropPrimitive(ctx);
  CloseOpenPacket(ctx);
  VertexRecord* const p[4] = {p0, p1, p2, p3};
  ColorHook(ctx, p0);
  for (int k = 3; k >= 1; --k) {
    if (Smooth(ctx))
      ColorHook(ctx, p[k]);
    else
      p[k]->drawColor = p0->drawColor;
  }
  // The fog factor only, so a vertex passed twice is harmless.
  if (FogOn(ctx))
    for (int k = 3; k >= 0; --k) ctx->fogProcs[1](ctx, p[k]);
  if (ctx->stateFlags & kFlagTexture)
    for (int k = 3; k >= 0; --k) TexCoordHook(ctx, p[k]);
  if (n < 3) return;
  // The first entry's record lasts for the whole fan, while the other two alternate so that each
  // clip vertex is built once. Five entries give the triangles (2, 1, 0), (3, 2, 0) and (4, 3, 0).
  ClipRecord first{}, a{}, b{};
  BuildScratch(ctx, list[0], p, &first);
  BuildScratch(ctx, list[1], p, &a);
  ClipRecord* prev = &a;
  ClipRecord* next = &b;
  for (int32_t i = 2; i < n; ++i) {
    BuildScratch(ctx, list[i], p, next);
    ScanConvertTriangle(ctx, &next->record, &prev->record, &first.record);
    std::swap(prev, next);
  }
}

}  // namespace

// The table is static because the returned span only refers to it.
std::span<const RoutineSlot> SpecialTriangleRoutineSlots() {
  static const RoutineSlot slots[] = {
      KMX_FIXED_ROW_SLOTS(kTriangleRoutines, kRowTriangleSpecial, DrawTriangleSpecial),
      KMX_FIXED_ROW_SLOTS(kTriangleRoutines, kRowTriangleSpecialContinued, DrawTriangleSpecialCont),
      KMX_FIXED_ROW_SLOTS(kFanRoutines, kRowTriangleSpecial, DrawTriangleSpecial),
      KMX_FIXED_ROW_SLOTS(kFanRoutines, kRowTriangleSpecialContinued, DrawTriangleSpecialCont),
      KMX_FIXED_ROW_SLOTS(kQuadRoutines, kRowTriangleSpecial, DrawQuadSpecial),
      KMX_FIXED_ROW_SLOTS(kQuadRoutines, kRowTriangleSpecialContinued, DrawQuadSpecialCont),
      KMX_FIXED_ROW_SLOTS(kPolygonFillRoutines, kRowTriangleSpecial, DrawPolygonSpecial),
  };
  return slots;
}

}  // namespace raster

}  // namespace kmx::icd
