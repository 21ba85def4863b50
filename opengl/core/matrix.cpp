// Matrix stacks, viewport and scissor box.
#include <GL/gl.h>

#include <cstring>

#include "core/gl_entries.h"
#include "core/render_context.h"
#include "core/services.h"
#include "kmx/user.h"

namespace kmx::icd {

namespace {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

void ReadWindowSize(RenderContext* ctx) {
  RECT r{};
  if (!ctx->window || !GetClientRect(ctx->window, &r)) r = RECT{};
  ctx->windowWidth = r.right - r.left;
  ctx->viewport.windowHeight = r.bottom - r.top;
}

}  // namespace

void InitMatrixState(RenderContext* ctx) {
  ctx->transform.matrixMode = GL_MODELVIEW;
  ctx->viewport.depthNear = 0.0;
  ctx->viewport.depthFar = 1.0;
  ctx->viewport.depthScale = ctx->viewport.depthCentre = float(ctx->depthMax) / 2.0f;
  ctx->modelviewTop = &ctx->modelviewStack[0];
  ctx->projectionTop = &ctx->projectionStack[0];
  ctx->textureTop = &ctx->textureStack[0];
  std::memcpy(ctx->modelviewTop->matrix, kIdentity, sizeof kIdentity);
  std::memcpy(ctx->modelviewTop->inverseTranspose, kIdentity, sizeof kIdentity);
  ctx->modelviewTop->valid = 1;
  std::memcpy(ctx->projectionTop->matrix, kIdentity, sizeof kIdentity);
  std::memcpy(ctx->textureTop->matrix, kIdentity, sizeof kIdentity);
  ctx->current.lightingCursor->normal->nz = 1.0f;
  ctx->enable.normalize = 0;
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  if (InsideBeginEnd(ctx)) return SetError(ctx, GL_INVALID_OPERATION);
  if (width < 0 || height < 0) return SetError(ctx, GL_INVALID_VALUE);
  // Sums in 64 bits: application integers may overflow 32.
  int64_t limit = ctx->maxViewportDims;
  int64_t x0 = Clamp(x, -limit, 2 * limit), y0 = Clamp(y, -limit, 2 * limit);
  int64_t x1 = Clamp(int64_t(x) + width, -limit, 2 * limit);
  int64_t y1 = Clamp(int64_t(y) + height, -limit, 2 * limit);
  ViewportState& vp = ctx->viewport;
  vp.viewport[0] = float(x0);
  vp.viewport[1] = float(y0);
  vp.viewport[2] = float(x1 - x0);
  vp.viewport[3] = float(y1 - y0);
  ReadWindowSize(ctx);
  float w = vp.viewport[2], h = vp.viewport[3];
  vp.halfWidth = w / 2.0f;
  vp.centreX = float(x0) + 4096.0f + w / 2.0f;
  vp.halfHeight = h / 2.0f;
  vp.centreY = float(y0) + 4096.0f + h / 2.0f;
  vp.viewportTop = int32_t(vp.windowHeight - y1);
  ctx->dirtyWords[kDirtySummary] |= 0x1;
  ctx->dirtyWords[kDirtyTransform] |= 0x100000;
}

void glScissor(GLint x, GLint y, GLsizei width, GLsizei height) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  if (InsideBeginEnd(ctx)) return SetError(ctx, GL_INVALID_OPERATION);
  if (width < 0 || height < 0) return SetError(ctx, GL_INVALID_VALUE);
  ScissorState& s = ctx->scissor;
  s.box[0] = x;
  s.box[1] = y;
  s.box[2] = width;
  s.box[3] = height;
  s.top = int32_t(Clamp(int64_t(ctx->viewport.windowHeight) - height - y, INT32_MIN, INT32_MAX));
  ctx->dirtyWords[kDirtySummary] |= 0x10;
  ctx->dirtyWords[kDirtyFrameBuffer] |= 0x10000;
}

}  // namespace kmx::icd
