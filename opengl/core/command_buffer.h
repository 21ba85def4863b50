// The context's side of the shared command buffer: escapes to the display
// driver, client-created mappings, layout, the room rule, flush and clear.
#pragma once

#include <cstdint>

#include "core/render_context.h"
#include "kmx/escape.h"

namespace kmx::icd {

constexpr size_t kSharedMapNameSize = kFileMappingNameLength + 1;

// Sends the OpenGL command escape to the context's device context: the head
// {sub, flags, 0, 0} followed by `words` payload words. Returns the escape's
// result.
int SendGlCommand(RenderContext* ctx, uint32_t sub, uint32_t flags, const uint32_t* payload,
                  uint32_t words, void* out, uint32_t outSize);
int SendGlCommand(HDC dc, uint32_t sub, uint32_t flags, const uint32_t* payload, uint32_t words,
                  void* out, uint32_t outSize);

BOOL EnsureSharedBuffer(RenderContext* ctx, uint32_t size, SharedAreaDesc* desc);
void MakeSharedMapName(uint32_t id, char (&name)[kSharedMapNameSize]);
void QuerySharedBufferId(RenderContext* ctx, uint32_t* id);
void ReleaseSharedBufferId(RenderContext* ctx, uint32_t id);

// Lays the buffer out at the first make-current: halves, header, prologue.
void LayoutCommandBuffer(RenderContext* ctx);

void FlushCommandBuffer(RenderContext* ctx);
// The flush's steps shared by both flush procedures: the bytes written into
// the current half; the header's dirty rectangle grown by what was drawn;
// the other half (as the display driver's toggle says) made current, with
// its prologue, dirty rectangle, texture reference and patch chain reset.
uint32_t UsedHalfBytes(const RenderContext* ctx);
void GrowDirtyBox(RenderContext* ctx);
void StartNextHalf(RenderContext* ctx);
// Appends a reference to the texture's board image (size code 0-4) to the
// current half's chain and counts its bytes.
void AppendTextureReference(RenderContext* ctx, const TextureObject* tex);
void HwClearProc(RenderContext* ctx, uint32_t mask);
void NullProc(RenderContext* ctx);

inline RequestBufferHeader* BufferHeader(RenderContext* ctx) {
  return reinterpret_cast<RequestBufferHeader*>(ctx->bufferView);
}
// Where a word of the buffer is, as the header's chains name it: its dword
// index from the start of the mapping.
inline uint32_t DwordIndex(const RenderContext* ctx, const void* p) {
  return uint32_t((static_cast<const uint8_t*>(p) - ctx->bufferView) / 4);
}
// Shadow of the raster-mode register lives in the prologue image.
inline uint32_t& RasterMode(RenderContext* ctx) { return ctx->prologueImage[kProRasterMode]; }
// The word ORed into the client's drawing headers: the raster mode's own mode
// bits, carried by the packet.
inline uint32_t BaseHeaderOf(uint32_t rasterMode) {
  return (rasterMode & (engine::kHostDrawing - 1)) | engine::kHostDrawing;
}

// The room rule: before appending `bytes`, hand the half over when they would
// pass the current limit. Returns where to write.
inline uint32_t* ReserveCommandRoom(RenderContext* ctx, uint32_t bytes) {
  if (reinterpret_cast<uint8_t*>(ctx->commandWritePointer) + bytes >
      reinterpret_cast<uint8_t*>(ctx->commandLimit))
    ctx->flushProc(ctx);
  return ctx->commandWritePointer;
}

}  // namespace kmx::icd
