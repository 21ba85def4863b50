// glGetError, glClear, glFlush and glFinish.
#include <GL/gl.h>

#include "core/gl_entries.h"
#include "core/matrix.h"
#include "core/render_context.h"

namespace kmx::icd {

GLenum glGetError() {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return GL_NO_ERROR;
  if (InsideBeginEnd(ctx)) {  // not allowed between glBegin and glEnd: that is the error now
    ctx->errorCode = GL_INVALID_OPERATION;
    return GL_NO_ERROR;
  }
  GLenum code = ctx->errorCode;
  ctx->errorCode = 0;
  return code;
}

void glClear(GLbitfield mask) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  if (InsideBeginEnd(ctx)) return SetError(ctx, GL_INVALID_OPERATION);
  // Outside render mode nothing is cleared and nothing is checked.
  if (ctx->renderMode != GL_RENDER) return;
  constexpr GLbitfield kKnown =
      GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_ACCUM_BUFFER_BIT | GL_DEPTH_BUFFER_BIT;
  if (mask & ~kKnown) return SetError(ctx, GL_INVALID_VALUE);
  FollowWindowSize(ctx);
  if (ctx->dirtyWords[kDirtySummary]) {
    ctx->validateProc(ctx);
    for (uint32_t& w : ctx->dirtyWords) w = 0;
  }
  ctx->clearProc(ctx, mask);
}

void glFlush() {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  if (InsideBeginEnd(ctx)) return SetError(ctx, GL_INVALID_OPERATION);
  // A swap flushes here: whatever the next frame draws first reads the
  // client size again, so that it follows a window resized in between.
  ctx->dirtyWords[kDirtySummary] |= dirty::kSummaryClientSize;
  ctx->flushProc(ctx);
}

void glFinish() {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  if (InsideBeginEnd(ctx)) return SetError(ctx, GL_INVALID_OPERATION);
  ctx->dirtyWords[kDirtySummary] |= dirty::kSummaryClientSize;
  ctx->finishProc(ctx);
}

}  // namespace kmx::icd
