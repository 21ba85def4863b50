// The flush procedure of boards with the geometry engine: ends the half's
// record stream and hands it to the display driver.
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
  GrowDirtyBox(ctx);
  FlushBufferPayload payload{ctx->bufferId, kSharedCommandBufferSize,
                             UsedHalfBytes(ctx) + geometry::kHalfLeadBytes};
  SendGlCommand(ctx, GlCmdFlushVertexBuffer, OPENGL_CMD_WANT_WNDOBJ, &payload.mappingId, 3, nullptr, 0);
  StartNextHalf(ctx);
  ctx->hwBlockHeader = ctx->halfStart - kPrologueBlockWords;
}

}  // namespace kmx::icd
