// Driver-wide state and the services every file of the client driver uses:
// the process-wide values set at process attach, the thread's current
// context, the error recorder and the context allocators. The file below
// everything else: it calls nothing of the driver.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kmx/gl_dispatch.h"
#include "kmx/win32.h"

namespace kmx::icd {

struct RenderContext;

// ---- Process-wide values, set at process attach --------------------------------------

extern uint32_t BoardFlags;
extern CRITICAL_SECTION TextureNameLock;
extern uint32_t MaxTextureSize;
extern uint32_t MaxTextureLevels;
extern uint32_t TextureMemoryLimit;
extern uint32_t MipTextureMemoryLimit;

constexpr uint32_t kBoardCodeMask = 0xFFFF;
constexpr uint32_t kBoardGeometryEngine = 1u << 24;
constexpr uint32_t kBoardTextureAccel = 1u << 25;

inline uint32_t BoardCode() { return BoardFlags & kBoardCodeMask; }
inline bool HasGeometryEngine() { return (BoardFlags & kBoardGeometryEngine) != 0; }

// ---- The current context and its error ---------------------------------------------------

// The context current on the calling thread, or null. Read from the thread's
// slot without a call: every entry asks for it.
inline RenderContext* CurrentContext() { return static_cast<RenderContext*>(kmxGlThreadContext); }

// Records code unless an earlier error is still unread.
void SetError(RenderContext* ctx, uint32_t code);

// ---- Allocation on the local heap ----------------------------------------------------------
// A failure is recorded as GL_OUT_OF_MEMORY, so callers only test for null;
// a zero size gives null without an error.

void* ContextAlloc(RenderContext* ctx, size_t bytes);
void* ContextCalloc(RenderContext* ctx, size_t count, size_t size);
void ContextFree(RenderContext* ctx, void* block);
void* ContextRealloc(RenderContext* ctx, void* old, size_t bytes);
// A fresh zero-filled block in place of old; only the first allocation
// (old null) records a failure.
void* ContextReallocZeroed(RenderContext* ctx, void* old, size_t bytes);

}  // namespace kmx::icd
