// Per-fragment and frame-buffer state: alpha test, blending, logic op, write
// masks, depth state, clear values, draw and read buffers. The stencil entry
// points do nothing: the driver has no stencil buffer to offer.
#include <GL/gl.h>

#include <cmath>

#include "core/gl_entries.h"
#include "state/list_ops.h"
#include "state/state_entry.h"

namespace kmx::icd {

namespace {

// Checks per-fragment and buffer-selection calls and records them in the context. A call that sets
// state fetches the context, does nothing when there is none, tests its enums before the first
// store so that a refused call changes no state, then stores and marks a dirty bit. The clear
// colour and clear depth are stored without a mark. Buffer selection also weighs the enum against
// the pixel format, so a known name can still be refused.
bool IsCompareFunc(uint32_t f) { return f >= GL_NEVER && f <= GL_ALWAYS; }

// Source factors start at GL_SRC_ALPHA, so GL_SRC_COLOR is refused here although it is a valid
// destination factor; GL_DST_COLOR and GL_SRC_ALPHA_SATURATE are the reverse case.
bool IsSourceFactor(uint32_t f) {
  return f == GL_ZERO || f == GL_ONE || (f >= GL_SRC_ALPHA && f <= GL_SRC_ALPHA_SATURATE);
}
bool IsDestFactor(uint32_t f) {
  return f == GL_ZERO || f == GL_ONE || (f >= GL_SRC_COLOR && f <= GL_ONE_MINUS_DST_ALPHA);
}

void MarkFrameBuffer(RenderContext* ctx, uint32_t bits) {
  MarkDirty(ctx, kDirtyFrameBuffer, bits, dirty::kSummaryFrameBuffer);
}

// An auxiliary buffer the pixel format has.
bool HasAux(const RenderContext* ctx, uint32_t mode) {
  // The comparison is strict: with two auxiliary buffers GL_AUX1 gives 1 < 2 and passes, GL_AUX2
  // gives 2 < 2 and fails.
  return mode >= GL_AUX0 && mode <= GL_AUX3 && int32_t(mode - GL_AUX0) < ctx->format.auxBuffers;
}

}  // namespace

void glAlphaFunc(GLenum func, GLclampf ref) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (!IsCompareFunc(func)) return SetError(ctx, GL_INVALID_ENUM);
  ctx->colorBuffer.alphaFunc = func;
  ctx->colorBuffer.alphaRef = ClampUnitBits(ref);
  MarkFrameBuffer(ctx, dirty::kFrameBufferAlphaFunc);
}

void glBlendFunc(GLenum sfactor, GLenum dfactor) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (!IsSourceFactor(sfactor) || !IsDestFactor(dfactor)) return SetError(ctx, GL_INVALID_ENUM);
  ctx->colorBuffer.blendSrc = sfactor;
  ctx->colorBuffer.blendDst = dfactor;
  MarkFrameBuffer(ctx, dirty::kFrameBufferBlendFunc);
}

void ExecBlendEquation(GLenum mode) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (mode != GL_LOGIC_OP && mode != GL_FUNC_ADD_EXT) return SetError(ctx, GL_INVALID_ENUM);
  ctx->colorBuffer.blendEquation = mode;
  MarkFrameBuffer(ctx, dirty::kFrameBufferBlendEquation);
}

void glLogicOp(GLenum opcode) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (opcode < GL_CLEAR || opcode > GL_SET) return SetError(ctx, GL_INVALID_ENUM);
  ctx->colorBuffer.logicOp = opcode;
  MarkFrameBuffer(ctx, dirty::kFrameBufferLogicOp);
}

void glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  // The four bytes keep the caller's values, so a nonzero flag other than 1 stays as it came.
  uint8_t* m = ctx->colorBuffer.colorWriteMask;
  m[0] = red;
  m[1] = green;
  m[2] = blue;
  m[3] = alpha;
  MarkFrameBuffer(ctx, dirty::kFrameBufferColorMask);
}

void glDepthFunc(GLenum func) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (!IsCompareFunc(func)) return SetError(ctx, GL_INVALID_ENUM);
  ctx->depth.func = func;
  MarkFrameBuffer(ctx, dirty::kFrameBufferDepthFunc);
}

void glDepthMask(GLboolean flag) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  ctx->depth.writeMask = flag;
  MarkFrameBuffer(ctx, dirty::kFrameBufferDepthMask);
}

void glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  float* c = ctx->colorBuffer.clearColor;
  c[0] = ClampUnitBits(red);
  c[1] = ClampUnitBits(green);
  c[2] = ClampUnitBits(blue);
  c[3] = ClampUnitBits(alpha);
}

void glClearDepth(GLclampd depth) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  // NaN is tested first because it fails both range comparisons and would otherwise be stored as
  // it is; it becomes 1.0.
  ctx->depth.clear = std::isnan(depth) ? 1.0 : depth < 0.0 ? 0.0 : depth > 1.0 ? 1.0 : depth;
}

// Colour-index state is fixed in RGBA rendering.
void glIndexMask(GLuint) { StateContext(); }
void glClearIndex(GLfloat) { StateContext(); }

// Two results come out of the switch: ok says whether the pixel format has the buffer, stored is
// the name reduced to what the format offers. An unknown enum gives GL_INVALID_ENUM at once, a
// known one without a buffer GL_INVALID_OPERATION.
void glDrawBuffer(GLenum mode) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  const bool stereo = ctx->format.stereo, dbl = ctx->format.doubleBuffer;
  bool ok = true;
  uint32_t stored = mode;
  switch (mode) {
    case GL_NONE: break;
    case GL_FRONT_LEFT: stored = stereo ? GL_FRONT_LEFT : GL_FRONT; break;
    case GL_FRONT_RIGHT: ok = stereo; break;
    case GL_BACK_LEFT:
      ok = dbl;
      // On a double-buffered format without stereo this stores GL_BACK, so both spellings of the
      // same buffer end up as one value.
      stored = stereo ? GL_BACK_LEFT : GL_BACK;
      break;
    case GL_BACK_RIGHT: ok = dbl && stereo; break;
    case GL_FRONT: break;
    case GL_BACK: ok = dbl; break;
    case GL_LEFT:
      ok = stereo;
      // A stereo format with a single buffer has just the front one on this side, so GL_LEFT
      // narrows to GL_FRONT_LEFT.
      stored = dbl ? GL_LEFT : GL_FRONT_LEFT;
      break;
    case GL_RIGHT:
      ok = stereo;
      stored = dbl ? GL_RIGHT : GL_FRONT_RIGHT;
      break;
    case GL_FRONT_AND_BACK: stored = dbl ? GL_FRONT_AND_BACK : GL_FRONT; break;
    case GL_AUX0:
    case GL_AUX1:
    case GL_AUX2:
    case GL_AUX3: ok = HasAux(ctx, mode); break;
    default: return SetError(ctx, GL_INVALID_ENUM);
  }
  if (!ok) return SetError(ctx, GL_INVALID_OPERATION);
  ctx->colorBuffer.drawBuffer = stored;
  MarkFrameBuffer(ctx, dirty::kFrameBufferDrawBuffer);
}

// Reading needs one source, so group names resolve to a single buffer: GL_FRONT and GL_LEFT both
// become GL_FRONT_LEFT, GL_BACK becomes GL_BACK_LEFT, also without stereo.
void glReadBuffer(GLenum mode) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  const bool stereo = ctx->format.stereo, dbl = ctx->format.doubleBuffer;
  bool ok = true;
  uint32_t resolved = mode;
  switch (mode) {
    case GL_FRONT_LEFT:
    case GL_FRONT:
    case GL_LEFT: resolved = GL_FRONT_LEFT; break;
    case GL_FRONT_RIGHT:
    case GL_RIGHT:
      ok = stereo;
      resolved = GL_FRONT_RIGHT;
      break;
    case GL_BACK_LEFT:
    case GL_BACK:
      ok = dbl;
      resolved = GL_BACK_LEFT;
      break;
    case GL_BACK_RIGHT: ok = dbl && stereo; break;
    case GL_AUX0:
    case GL_AUX1:
    case GL_AUX2:
    case GL_AUX3: ok = HasAux(ctx, mode); break;
    default: return SetError(ctx, GL_INVALID_ENUM);
  }
  if (!ok) return SetError(ctx, GL_INVALID_OPERATION);
  ctx->readBuffer.resolved = resolved;
  // The enum as passed is kept beside the resolved one, since the mapping cannot be reversed:
  // GL_FRONT_LEFT may have come from three names.
  ctx->readBuffer.given = mode;
  MarkDirty(ctx, kDirtyRaster, dirty::kRasterReadBuffer, dirty::kSummaryFrameBuffer);
}

void glClearStencil(GLint) {}
void glStencilMask(GLuint) {}
void glStencilFunc(GLenum, GLint, GLuint) {}
void glStencilOp(GLenum, GLenum, GLenum) {}

}  // namespace kmx::icd

// Exported extension entry: the system library finds it by name. It records
// itself while a display list is open.
extern "C" void glBlendEquationEXT(GLenum mode) { kmx::icd::ListCompileBlendEquation(mode); }
