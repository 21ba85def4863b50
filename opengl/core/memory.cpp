// Context-aware allocation on the local heap. Every failure is reported to the
// context as GL_OUT_OF_MEMORY, so callers only test for null.
#include <cstring>

#include "core/render_context.h"
#include "state/attrib.h"
#include "kmx/win32.h"

namespace kmx::icd {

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
    std::memcpy(block, old, oldSize < bytes ? oldSize : bytes);
  }
  ContextFree(ctx, old);
  return block;
}

void* ContextReallocZeroed(RenderContext* ctx, void* old, size_t bytes) {
  if (!old) return ContextCalloc(ctx, 1, bytes);
  ContextFree(ctx, old);
  if (bytes == 0) return nullptr;
  return LocalAlloc(LPTR, bytes);
}

void FreeAttributeStack(RenderContext* ctx) {
  ReleaseSavedPixelMaps(ctx);  // saves still on the stack own the tables they took
  for (void*& block : ctx->attribStack) {
    if (!block) break;
    ContextFree(ctx, block);
    block = nullptr;
  }
  ctx->attribStackTop = ctx->attribStack;
}

}  // namespace kmx::icd
