// Driver-wide state: the process-wide values, the current-context slot, the
// error recorder and the context allocators. Calls nothing of the driver.
#include "core/driver_state.h"

#include <cstring>

#include "core/render_context.h"
#include "kmx/gl_dispatch.h"

namespace kmx::icd {

// Keeps the values filled in at process attach and gives the rest of the driver its error latch
// and heap helpers. Blocks come from the Windows local heap, so they must go back through
// ContextFree and not through free or delete. SetError keeps the first code until errorCode is 0
// again, so a later failure cannot hide an earlier one.
uint32_t BoardFlags;
CRITICAL_SECTION TextureNameLock;
uint32_t MaxTextureSize;
uint32_t MaxTextureLevels;
uint32_t TextureMemoryLimit;
uint32_t MipTextureMemoryLimit;

namespace {
constexpr uint32_t kOutOfMemory = 0x505;
}

void SetError(RenderContext* ctx, uint32_t code) {
  if (ctx->errorCode == 0) ctx->errorCode = code;
}

void* ContextAlloc(RenderContext* ctx, size_t bytes) {
  if (bytes == 0) return nullptr;
  void* block = LocalAlloc(LMEM_FIXED, bytes);
  if (!block) SetError(ctx, kOutOfMemory);
  return block;
}

void* ContextCalloc(RenderContext* ctx, size_t count, size_t size) {
  if (count == 0 || size == 0) return nullptr;
  if (count > SIZE_MAX / size) {  // the product would wrap
    SetError(ctx, kOutOfMemory);
    return nullptr;
  }
  void* block = LocalAlloc(LPTR, count * size);
  if (!block) SetError(ctx, kOutOfMemory);
  return block;
}

void ContextFree(RenderContext* ctx, void* block) {
  if (!block) return;
  if (LocalFree(block) != nullptr) SetError(ctx, kOutOfMemory);
}

void* ContextRealloc(RenderContext* ctx, void* old, size_t bytes) {
  if (!old) return ContextAlloc(ctx, bytes);
  if (bytes == 0) {
    ContextFree(ctx, old);
    return nullptr;
  }
  size_t oldSize = LocalSize(old);
  void* block = LocalAlloc(LMEM_FIXED, bytes);
  if (!block) {
    SetError(ctx, kOutOfMemory);
  } else {
    // Growing from 16 to 64 bytes copies 16 and leaves the other 48 unset.
    std::memcpy(block, old, oldSize < bytes ? oldSize : bytes);
  }
  // The old block goes even when the new allocation failed, unlike C realloc, so the caller must
  // drop old either way.
  ContextFree(ctx, old);
  return block;
}

void* ContextReallocZeroed(RenderContext* ctx, void* old, size_t bytes) {
  if (!old) return ContextCalloc(ctx, 1, bytes);
  ContextFree(ctx, old);
  if (bytes == 0) return nullptr;
  return LocalAlloc(LPTR, bytes);
}

}  // namespace kmx::icd
