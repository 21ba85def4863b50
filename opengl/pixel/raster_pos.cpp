// Raster-position procedures: transform, clip and light the position that
// bitmaps and pixel rectangles are anchored at.
#include "pixel/raster_pos.h"

#include <algorithm>
#include <cmath>

#include "core/services.h"
#include "core/state_flags.h"
#include "pixel/span_setup.h"
#include "state/pixel_map.h"
#include "state/render_mode.h"

namespace kmx::icd {
namespace {

// Components counts how many object coordinates enter the plane test and the
// transform; the rest are taken as z = 0 and w = 1.
template <int Components>
void RasterPosProc(RenderContext* ctx) {
  if (ctx->dirtyWords[kDirtySummary]) {
    ctx->validateProc(ctx);
    for (uint32_t& w : ctx->dirtyWords) w = 0;
  }
  VertexRecord& v = ctx->rasterPosVertex;
  RasterPosState& rp = ctx->rasterPos;
  v.flags = 0;
  const float x = v.object[0], y = v.object[1];
  const float z = Components >= 3 ? v.object[2] : 0.0f;
  const float w = Components >= 4 ? v.object[3] : 1.0f;

  const uint32_t mask = ctx->enable.clipPlaneMask;
  for (int i = 0; i < 6; ++i) {
    if (!(mask & (1u << i))) continue;
    const float* p = ctx->transform.objectClipPlanes[i];
    float d;
    if constexpr (Components == 2)
      d = p[0] * x + p[1] * y + p[3];
    else if constexpr (Components == 3)
      d = p[0] * x + p[1] * y + p[2] * z + p[3];
    else
      d = p[0] * x + p[1] * y + p[2] * z + p[3] * w;
    // Not (>= 0) so that a NaN distance is outside as well.
    if (!(d >= 0.0f)) {
      rp.valid = 0;
      return;
    }
  }

  const float* m = ctx->objectToClip;
  for (int r = 0; r < 4; ++r) v.clip[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r] * w;
  const float cw = v.clip[3];
  const float ncw = -cw;
  for (int a = 0; a < 3; ++a) {
    if (!(ncw <= v.clip[a] && v.clip[a] <= cw)) {
      rp.valid = 0;
      return;
    }
  }

  rp.valid = 1;
  const ViewportState& vp = ctx->viewport;
  float inv = 1.0f / cw;
  v.window[0] = (vp.halfWidth * inv) * v.clip[0] + vp.centreX;
  v.window[1] = (vp.halfHeight * inv) * v.clip[1] + vp.centreY;
  v.window[2] = (vp.depthScale * inv) * v.clip[2] + vp.depthCentre;
  if (!std::isfinite(v.window[0]) || !std::isfinite(v.window[1])) {
    rp.valid = 0;
    return;
  }
  // A tiny w can overflow the depth scale over w although z / w lies within
  // the depth range (the clip test saw to that); divide first then.
  if (!std::isfinite(v.window[2]))
    v.window[2] = float(double(vp.depthScale) * (double(v.clip[2]) / double(cw)) + double(vp.depthCentre));

  const float* mv = ctx->modelviewTop->matrix;
  v.eye[2] = mv[2] * v.object[0] + mv[6] * v.object[1] + mv[10] * v.object[2] + mv[14] * v.object[3];
  v.flags |= kVertexEyeZValid;

  v.lightInputRecord = ctx->current.lightingCursor;
  v.colorRecord = ctx->current.colorCursor;
  ctx->currentFace = GL_FRONT;
  v.drawColor = &ctx->current.colorCursor->r;
  ctx->vertexColorProc(ctx, &v);
  std::copy_n(v.drawColor, 4, rp.color);
  std::copy_n(rp.color, 4, v.frontColor);

  v.texCoordRecord = ctx->current.texCoordCursor;
  // Pass-through leaves the current coordinates in place; generation points
  // drawTexCoord at what it computed.
  v.drawTexCoord = &ctx->current.texCoordCursor->s;
  ctx->texCoordProc(ctx, &v);
  std::copy_n(v.drawTexCoord, 4, rp.texCoord);
  v.drawTexCoord = rp.texCoord;
  inv = 1.0f / v.clip[3];
  v.scaledTexCoord[0] = rp.texCoord[0] * inv;
  v.scaledTexCoord[1] = rp.texCoord[1] * inv;
  v.scaledTexCoord[2] = rp.texCoord[3] * inv;

  rp.palette = ctx->palette.currentPalette;
  if (ctx->renderMode == GL_SELECT) WriteSelectHit(ctx, v.window[2]);
}

// Texture, or fog, on the raster vertex's drawn colour.
uint32_t FinishFragmentColor(RenderContext* ctx) {
  VertexRecord& v = ctx->rasterPosVertex;
  if (ctx->stateFlags & kFlagTexture) {
    // The environment fogs after texturing; it needs the factor only.
    if (ctx->enable.fog) ctx->fogProcs[1](ctx, &v);
    return ShadeTexturedFragment(ctx, &v);
  }
  if (ctx->enable.fog) ctx->fogProcs[0](ctx, &v);
  return PackRasterColor(v.drawColor);
}

}  // namespace

uint32_t PackRasterColor(const float* rgba) {
  uint32_t word = 0;
  for (int i = 0; i < 4; ++i) {
    // Out-of-range components wrap as the engine's byte lanes do; the cast
    // goes through int64 so that large values stay defined.
    const double f = std::trunc(static_cast<double>(rgba[i] * 255.0f + 0.5f));
    const int64_t n = std::isfinite(f) && std::fabs(f) < 9.0e18 ? static_cast<int64_t>(f) : 0;
    word |= (static_cast<uint32_t>(n) & 0xFFu) << (8 * i);
  }
  return word;
}

uint32_t RasterFragmentColor(RenderContext* ctx) {
  VertexRecord& v = ctx->rasterPosVertex;
  v.drawColor = ctx->rasterPos.color;
  return FinishFragmentColor(ctx);
}

uint32_t IndexFragmentColor(RenderContext* ctx, int32_t index) {
  const int32_t shift = std::clamp(ctx->pixel.indexShift, -31, 31);
  const int64_t shifted = shift >= 0 ? static_cast<int64_t>(index) * (int64_t{1} << shift)
                                     : static_cast<int64_t>(index) >> -shift;
  const int64_t v64 = (shifted + static_cast<int64_t>(ctx->pixel.indexOffset) * 256 + 128) >> 8;
  const uint32_t v = static_cast<uint32_t>(v64);
  // The raster vertex is lit for the front face only, so its back-colour
  // slot is free to hold the mapped colour.
  float* mapped = ctx->rasterPosVertex.backColor;
  for (uint32_t c = 0; c < 4; ++c) mapped[c] = LookupPixelMapFloat(ctx, GL_PIXEL_MAP_I_TO_R + c, v);
  ctx->rasterPosVertex.drawColor = mapped;
  return FinishFragmentColor(ctx);
}

void RasterPos2Proc(RenderContext* ctx) { RasterPosProc<2>(ctx); }
void RasterPos3Proc(RenderContext* ctx) { RasterPosProc<3>(ctx); }
void RasterPos4Proc(RenderContext* ctx) { RasterPosProc<4>(ctx); }

}  // namespace kmx::icd
