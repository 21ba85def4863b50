// The flush procedure of boards with the geometry engine: ends the half's
// record stream and hands it to the display driver.
#include <algorithm>
#include <cstring>

#include "core/command_buffer.h"
#include "core/services.h"
#include "hwvertex/stream.h"
#include "kmx/geometry.h"

namespace kmx::icd {

namespace {

// The words in front of a half start: the prologue block's header and the
// register prologue it wraps.
constexpr ptrdiff_t kPrologueBlockWords = 1 + geometry::kPrologueWords;
// Wider points and lines than the engine's are not drawn wider.
constexpr float kWidestPrimitive = 2048.0f;

// The engine draws points and lines about vertices as far out as the
// viewport's edge: the box the flush starts from, the viewport, grows by what
// the widest reaches past its centre pixel. A width of 1 stays inside, and
// leaves the box (and the polygon-stipple origin taken from it) as the host
// path has it.
void GrowForWidePrimitives(RenderContext* ctx) {
  float half = (std::max(ctx->point.size, ctx->line.width) - 1.0f) * 0.5f;
  if (!(half > 0.0f)) return;  // NaN too
  half = std::min(half, kWidestPrimitive * 0.5f);
  ctx->drawnBox[0] -= half;
  ctx->drawnBox[1] += half;
  ctx->drawnBox[2] -= half;
  ctx->drawnBox[3] += half;
}

}  // namespace

void HwClosePassThroughBlock(RenderContext* ctx) {
  uint32_t* header = ctx->hwBlockHeader;
  const ptrdiff_t words = ctx->commandWritePointer - header - 1;
  if (words == 0)
    ctx->commandWritePointer = header;
  else
    *header = geometry::PassThroughHeader(uint32_t(words));
}

void HwFlushCommandBuffer(RenderContext* ctx) {
  if (UsedHalfBytes(ctx) == 0) return;
  HwClosePassThroughBlock(ctx);
  // The limit stands 40 bytes before the half's end: the end record fits.
  *ctx->commandWritePointer++ = geometry::kEndHeader;
  *ctx->commandWritePointer++ = 0;
  if (ctx->hwDrewRecords) GrowForWidePrimitives(ctx);
  GrowDirtyBox(ctx);
  FlushBufferPayload payload{ctx->bufferId, kSharedCommandBufferSize,
                             UsedHalfBytes(ctx) + geometry::kHalfLeadBytes};
  if (!SendGlCommand(ctx, GlCmdFlushVertexBuffer, OPENGL_CMD_WANT_WNDOBJ, &payload.mappingId, 3, nullptr, 0)) {
    // The half's state loads and material never reached the engine.
    ctx->hwReloadAll = 1;
    ctx->dirtyWords[kDirtySummary] = ~0u;
    ctx->hwPendingMaterial |= kChangedFaceMaterial | ChangedBack(kChangedFaceMaterial);
    std::memset(ctx->hwEngineMaterial, 0xFF, sizeof ctx->hwEngineMaterial);  // NaN: known nowhere
  }
  ctx->hwDrewRecords = 0;
  StartNextHalf(ctx);
  ctx->hwBlockHeader = ctx->halfStart - kPrologueBlockWords;
}

}  // namespace kmx::icd
