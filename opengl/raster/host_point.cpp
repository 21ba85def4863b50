// Points the board cannot draw as they are (software texturing, or
// GL_POINT_SMOOTH), coloured on the host: a 2 x 2 block whose alpha carries
// the coverage of a smooth point, a single packed pixel, or a filled square.
#include <GL/gl.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/command_buffer.h"
#include "core/routine_table.h"
#include "core/state_flags.h"
#include "kmx/checked_convert.h"
#include "kmx/engine.h"
#include "pixel/span_setup.h"
#include "raster/point.h"
#include "raster/raster_routines.h"

namespace kmx::icd::raster {

namespace {

// Coverage of the 2 x 2 block's pixels (left, top), (left + 1, top),
// (left, top + 1), (left + 1, top + 1) by the point's sub-pixel position,
// indexed ix * 5 + iy.
constexpr float kAntialiasPointWeights[25][4] = {
    {0.73f, 0.09f, 0.09f, 0.09f},        {0.615f, 0.09f, 0.205f, 0.09f},      {0.41f, 0.09f, 0.41f, 0.09f},
    {0.205f, 0.09f, 0.615f, 0.09f},      {0.09f, 0.09f, 0.73f, 0.09f},        {0.615f, 0.205f, 0.09f, 0.09f},
    {0.5625f, 0.1875f, 0.1875f, 0.0625f}, {0.375f, 0.125f, 0.375f, 0.125f},   {0.1875f, 0.0625f, 0.5625f, 0.1875f},
    {0.09f, 0.09f, 0.615f, 0.205f},      {0.41f, 0.41f, 0.09f, 0.09f},        {0.375f, 0.375f, 0.125f, 0.125f},
    {0.25f, 0.25f, 0.25f, 0.25f},        {0.125f, 0.125f, 0.375f, 0.375f},    {0.09f, 0.09f, 0.41f, 0.41f},
    {0.205f, 0.615f, 0.09f, 0.09f},      {0.1875f, 0.5625f, 0.0625f, 0.1875f}, {0.125f, 0.375f, 0.125f, 0.375f},
    {0.0625f, 0.1875f, 0.1875f, 0.5625f}, {0.09f, 0.09f, 0.205f, 0.615f},     {0.09f, 0.73f, 0.09f, 0.09f},
    {0.09f, 0.615f, 0.09f, 0.205f},      {0.09f, 0.41f, 0.09f, 0.41f},        {0.09f, 0.205f, 0.09f, 0.615f},
    {0.09f, 0.09f, 0.09f, 0.73f},
};
constexpr bool EveryEntrySumsToOne() {
  for (const auto& e : kAntialiasPointWeights) {
    const float sum = e[0] + e[1] + e[2] + e[3];
    if (sum < 0.9999f || sum > 1.0001f) return false;
  }
  return true;
}
static_assert(EveryEntrySumsToOne());

constexpr uint32_t kPackedPutPix = engine::PutPix(engine::primitive::PointFormatBits(1, false), 0);
static_assert(kPackedPutPix == 0x06100000);
constexpr uint32_t kLoadColorAndDepth = engine::LoadRegister(engine::Reg::Color, engine::Reg::Depth);
constexpr uint32_t kBlockBytes = 40;   // depth load, header, position, size, count, four pixels
constexpr uint32_t kPixelBytes = 20;   // depth load, header, position, colour
constexpr uint32_t kSquareBytes = 24;  // colour (and depth) load, RecFill

// [0, 1] on the bit pattern: negative gives 0, above 1.0 (a not-a-number
// too) gives 1.
float ClampBits(float c) {
  const uint32_t b = std::bit_cast<uint32_t>(c);
  if (b > 0x80000000u) return 0.0f;
  if (b > 0x3F800000u && b < 0x80000000u) return 1.0f;
  return c;
}

struct PointColor {
  uint32_t packed;
  float alpha;
};

// The colour of a point whose record has its drawn colour (fogged without
// texturing), and with texturing its s/w, t/w, q/w and fog factor.
PointColor ColorOf(RenderContext* ctx, const VertexRecord* r) {
  if (ctx->stateFlags & kFlagTexture) {
    const uint32_t p = ShadeTexturedFragment(ctx, r);
    return {p, float(p >> 24) * (1.0f / 255.0f)};
  }
  return {PackedColor(r->drawColor), ClampBits(r->drawColor[3])};
}

// Block origin and sub-pixel position on one axis: the centre lands at
// 0.6, 0.8, 1.0, 1.2 or 1.4 pixels from the block's edge. Window positions
// have pixel centres on integers; shifted by half a pixel, integers are the
// pixel edges the weights are measured from.
int32_t BlockStart(float at, int* sub) {
  const float shifted = at + 0.5f;
  const float base = std::floor(shifted);
  const float f = shifted - base;
  const int32_t cell = SaturateToInt32(base);
  if (f > 0.5f) {
    *sub = f < 0.7f ? 0 : f < 0.9f ? 1 : 2;
    return cell - kBias;
  }
  *sub = f < 0.1f ? 2 : f < 0.3f ? 3 : 4;
  return cell - kBias - 1;
}

void SmoothPoint(RenderContext* ctx, float x, float y, float z, const PointColor& c) {
  int ix, iy;
  const int32_t left = BlockStart(x, &ix), top = BlockStart(y, &iy);
  GrowBoxRect(ctx, left, top, 2, 2);
  CloseOpenPacket(ctx);
  if (RoomShort(ctx, kBlockBytes)) {
    ctx->flushProc(ctx);
    GrowBoxRect(ctx, left, top, 2, 2);  // the flush started a new box
  }
  uint32_t*& w = ctx->commandWritePointer;
  if (ctx->stateFlags & kFlagDepth) {
    *w++ = kLoadDepthRegister;
    *w++ = DepthWord(z);
  }
  *w++ = engine::PutBlk32(ctx->baseHeader);
  *w++ = PositionWord(left, top);
  *w++ = engine::Pack(2, 2);
  *w++ = 4;
  const float* weight = kAntialiasPointWeights[ix * 5 + iy];
  for (int k = 0; k < 4; ++k) {
    const uint32_t a = uint32_t(c.alpha * weight[k] * 255.0f + 0.5f) & 0xFFu;
    *w++ = a << 24 | (c.packed & 0x00FFFFFFu);
  }
}

// A packed pixel of an open PutPix run; with the depth test each pixel is
// its own run behind its depth load. The header's box covers the pixel.
void SinglePixel(RenderContext* ctx, float x, float y, float z, uint32_t packed) {
  const int32_t px = SaturateToInt32(std::floor(x + 0.5f)) - kBias;
  const int32_t py = SaturateToInt32(std::floor(y + 0.5f)) - kBias;
  const uint32_t header = ctx->baseHeader | kPackedPutPix;
  uint32_t*& w = ctx->commandWritePointer;
  if (ctx->stateFlags & kFlagDepth) {
    CloseOpenPacket(ctx);
    if (RoomShort(ctx, kPixelBytes)) ctx->flushProc(ctx);
    *w++ = kLoadDepthRegister;
    *w++ = DepthWord(z);
    *w++ = header;
    ctx->openPacketHeader = header;
    ctx->openPacketEnd = kPutPixCloser;
  } else {
    OpenRun(ctx, header, kPutPixCloser, 8, 12);
  }
  GrowBoxRect(ctx, px, py, 1, 1);
  *w++ = PositionWord(px, py);
  *w++ = packed;
}

void Square(RenderContext* ctx, float x, float y, float z, uint32_t packed) {
  CloseOpenPacket(ctx);
  const int32_t width = ctx->pointSizeClamped, height = ctx->eyePointSize;
  const bool odd = (width & 1) != 0;
  const int32_t cx = SaturateToInt32(std::floor(odd ? x + 0.5f : x + 1.0f));
  const int32_t cy = SaturateToInt32(std::floor(odd ? y + 0.5f : y));
  const int32_t x0 = cx - kBias - (width >> 1), y0 = cy - kBias - (height >> 1);
  GrowBoxRect(ctx, x0, y0, width, height);
  if (RoomShort(ctx, kSquareBytes)) {
    ctx->flushProc(ctx);
    GrowBoxRect(ctx, x0, y0, width, height);
  }
  uint32_t*& w = ctx->commandWritePointer;
  ctx->colorRegister = packed;
  if (ctx->stateFlags & kFlagDepth) {
    *w++ = kLoadColorAndDepth;
    *w++ = packed;
    *w++ = DepthWord(z);
  } else {
    *w++ = kLoadColorRegister;
    *w++ = packed;
  }
  *w++ = engine::RecFill(ctx->baseHeader);
  *w++ = PositionWord(x0, y0);
  *w++ = engine::Pack(width, height);
}

void DrawHostPoint(RenderContext* ctx, const VertexRecord* r, float x, float y, float z) {
  const PointColor c = ColorOf(ctx, r);
  if (ctx->enable.pointSmooth)
    SmoothPoint(ctx, x, y, z, c);
  else if (ctx->eyePointSize < 2)
    SinglePixel(ctx, x, y, z, c.packed);
  else
    Square(ctx, x, y, z, c.packed);
}

void ScaleByW(VertexRecord* v, const float* stq4, float w) {
  const float inv = 1.0f / w;
  v->scaledTexCoord[0] = stq4[0] * inv;
  v->scaledTexCoord[1] = stq4[1] * inv;
  v->scaledTexCoord[2] = stq4[3] * inv;
}

void SpecialPathPoint(RenderContext* ctx, VertexRecord* v, VertexRecord*, VertexRecord*, VertexRecord*) {
  if (NonFiniteXY(v)) return DropPrimitive(ctx);
  ColorHook(ctx, v);
  if (ctx->stateFlags & kFlagTexture) {
    TexCoordHook(ctx, v);
    // The fog factor only: the environment fogs after texturing.
    if (FogOn(ctx)) ctx->fogProcs[1](ctx, v);
    ScaleByW(v, v->drawTexCoord, WindowW(v));
  } else if (FogOn(ctx)) {
    FogHook(ctx, v);
  }
  DrawHostPoint(ctx, v, v->window[0], v->window[1], v->window[2]);
}

// The flagged vertices of a clipped polygon in GL_POINT mode, each coloured
// from the primitive's vertices by the clipper's weights.
void SpecialPathPointList(RenderContext* ctx, VertexRecord* p0, VertexRecord* p1, VertexRecord* p2,
                          VertexRecord* p3) {
  ClipVertex** list = ctx->polygonList;
  const int32_t n = ctx->polygonCount;
  if (!list || n <= 0) return;
  float wmin;
  if (!ScanPointList(ctx, list, n, &wmin)) return;
  VertexRecord* const p[4] = {p0, p1, p2, p3};
  const bool textured = (ctx->stateFlags & kFlagTexture) != 0;
  if (textured)
    for (VertexRecord* v : p) TexCoordHook(ctx, v);
  ColorClipSources(ctx, p);
  if (FogOn(ctx)) {
    // A triangle passes its third vertex twice; fogging its colour twice
    // would fog the fogged colour.
    for (int i = 0; i < 4; ++i) {
      bool seen = false;
      for (int j = 0; j < i; ++j) seen |= p[j] == p[i];
      if (seen) continue;
      if (textured)
        ctx->fogProcs[1](ctx, p[i]);
      else
        FogHook(ctx, p[i]);
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    const ClipVertex* c = list[i];
    if (!c->edgeFlag) continue;
    VertexRecord r{};
    float color[4];
    MixClipColor(c, p, color);
    r.drawColor = color;
    if (textured) {
      float stq4[4];
      for (int k = 0; k < 4; ++k)
        stq4[k] = MixByClipWeights(c, p, [k](const VertexRecord* v) { return v->drawTexCoord[k]; });
      ScaleByW(&r, stq4, c->w);
      r.fogFactor = FogOn(ctx) ? MixByClipWeights(c, p, [](const VertexRecord* v) { return v->fogFactor; }) : 1.0f;
    }
    DrawHostPoint(ctx, &r, c->x, c->y, c->z);
  }
}

}  // namespace

std::span<const RoutineSlot> SpecialPointRoutineSlots() {
  static const RoutineSlot slots[] = {
      KMX_FIXED_ROW_SLOTS(kPointRoutines, kRowLineSpecial, SpecialPathPoint),
      KMX_FIXED_ROW_SLOTS(kPointListRoutines, kRowLineSpecial, SpecialPathPointList),
  };
  return slots;
}

}  // namespace kmx::icd::raster
