// Geometry state loads: the engine transforms vertices itself, so changed
// matrices and the viewport reach it before the next primitive.
#include <bit>
#include <cstring>

#include "core/services.h"
#include "hwvertex/stream.h"
#include "kmx/checked_convert.h"
#include "kmx/geometry.h"

namespace kmx::icd {

namespace {

using namespace dirty;

// Room before the first record, and before the transform record.
constexpr ptrdiff_t kLoadRoomBytes = 136;
constexpr ptrdiff_t kTransformRoomBytes = 256;

ptrdiff_t RoomBytes(const RenderContext* ctx) {
  return (reinterpret_cast<const uint8_t*>(ctx->commandLimit) -
          reinterpret_cast<const uint8_t*>(ctx->commandWritePointer));
}

void Put(RenderContext* ctx, uint32_t word) { *ctx->commandWritePointer++ = word; }
void PutFloat(RenderContext* ctx, float f) { Put(ctx, std::bit_cast<uint32_t>(f)); }
void PutMatrix(RenderContext* ctx, const float (&m)[16]) {
  for (float f : m) PutFloat(ctx, f);
}

// Opens a record whose header is filled in by CloseLoad; a record without
// parts is taken back.
uint32_t* OpenLoad(RenderContext* ctx) { return ctx->commandWritePointer++; }
void CloseLoad(RenderContext* ctx, uint32_t* header, uint32_t parts, uint32_t (*make)(uint32_t, uint32_t)) {
  if (parts == 0) {
    ctx->commandWritePointer = header;
    return;
  }
  *header = make(parts, uint32_t(ctx->commandWritePointer - header - 1));
}

// Flushes with a reserved header, so that the new half's prologue block is
// closed by its own rule.
void FlushBetweenLoads(RenderContext* ctx) {
  ctx->hwBlockHeader = ctx->commandWritePointer++;
  ctx->flushProc(ctx);
  HwClosePassThroughBlock(ctx);
}

}  // namespace

void HwLoadGeometryState(RenderContext* ctx) {
  // Signed: the write pointer never stands past the limit.
  if (RoomBytes(ctx) < kLoadRoomBytes) ctx->flushProc(ctx);
  HwClosePassThroughBlock(ctx);
  const uint32_t* d = ctx->dirtyWords;

  uint32_t* header = OpenLoad(ctx);
  uint32_t parts = 0;
  if (d[kDirtyTexture] & kTextureMatrix) {
    parts |= geometry::kTextureMatrix;
    PutMatrix(ctx, ctx->textureTop->matrix);
  }
  CloseLoad(ctx, header, parts, &geometry::TextureHeader);

  if (RoomBytes(ctx) < kTransformRoomBytes) FlushBetweenLoads(ctx);
  header = OpenLoad(ctx);
  parts = 0;
  const uint32_t t = d[kDirtyTransform];
  if (t & kTransformModelview) {
    parts |= geometry::kTransformModelview;
    PutMatrix(ctx, ctx->modelviewTop->matrix);
  }
  if (t & kTransformProjection) {
    parts |= geometry::kTransformProjection;
    PutMatrix(ctx, ctx->projectionTop->matrix);
  }
  if (t & (kTransformViewport | kTransformDepthRange)) {
    parts |= geometry::kTransformViewport;
    const ViewportState& vp = ctx->viewport;
    Put(ctx, uint32_t(SaturateToInt32(vp.viewport[0])));
    Put(ctx, uint32_t(SaturateToInt32(vp.viewport[1])));
    PutFloat(ctx, float(vp.depthNear));
    Put(ctx, uint32_t(SaturateToInt32(vp.viewport[2])));
    Put(ctx, uint32_t(SaturateToInt32(vp.viewport[3])));
    PutFloat(ctx, float(vp.depthFar));
  }
  if (t & kTransformClipPlaneEnable) {
    parts |= geometry::kTransformClipPlanes;
    const uint32_t changed = (t & kTransformClipPlanes) >> 13;
    Put(ctx, ctx->enable.clipPlaneMask << 16 | changed);
    for (int i = 0; i < 6; ++i)
      if (changed & (1u << i))
        for (float f : ctx->transform.eyeClipPlanes[i]) PutFloat(ctx, f);
  }
  CloseLoad(ctx, header, parts, &geometry::TransformHeader);

  ctx->hwBlockHeader = ctx->commandWritePointer++;
}

}  // namespace kmx::icd
