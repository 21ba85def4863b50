// glRenderMode, the feedback and selection buffers, the name stack and
// glPassThrough.
#include "state/render_mode.h"

#include "core/gl_entries.h"
#include "kmx/checked_convert.h"
#include "state/state_entry.h"

namespace kmx::icd {

namespace {

// Counts the floats stored since the mode was entered, as the distance of the write pointer from
// the buffer's start. The overflow flag is tested first, because a full buffer that lost words
// would otherwise report a plausible count.
int32_t FeedbackResult(const RenderContext* ctx) {
  if (ctx->feedbackOverflow) return -1;
  return int32_t(ctx->feedbackWritePointer - ctx->feedbackBuffer);
}

// Counts hit records, not words; the records differ in length with the depth of the name stack.
int32_t SelectResult(const RenderContext* ctx) { return ctx->selectOverflow ? -1 : int32_t(ctx->hitCount); }

// selectEnd lies one past the last word, so a buffer of size 0 overflows on its first word.
bool PutSelectWord(RenderContext* ctx, uint32_t word) {
  if (ctx->selectWritePointer == ctx->selectEnd) {
    ctx->selectOverflow = 1;
    return false;
  }
  *ctx->selectWritePointer++ = word;
  return true;
}

// Name-stack commands act in selection mode only and close the open record.
RenderContext* NameStackContext() {
  RenderContext* ctx = StateContext();
  if (!ctx || ctx->renderMode != GL_SELECT) return nullptr;
  // Done before the caller's own stack checks, so even a failing glPopName ends the record and the
  // next hit starts a new one.
  ctx->hitOpen = 0;
  return ctx;
}

}  // namespace

GLint glRenderMode(GLenum mode) {
  RenderContext* ctx = StateContext();
  if (!ctx) return 0;
  if (mode != GL_RENDER && mode != GL_FEEDBACK && mode != GL_SELECT) {
    SetError(ctx, GL_INVALID_ENUM);
    return 0;
  }
  if ((mode == GL_FEEDBACK && !ctx->feedbackBuffer) || (mode == GL_SELECT && !ctx->selectBuffer)) {
    SetError(ctx, GL_INVALID_OPERATION);
    return 0;
  }
  // The old mode's result is read before the resets below, which would wipe it when the same mode
  // is entered again. Leaving GL_RENDER gives 0.
  int32_t result = 0;
  if (ctx->renderMode == GL_FEEDBACK) result = FeedbackResult(ctx);
  if (ctx->renderMode == GL_SELECT) result = SelectResult(ctx);

  if (mode == GL_FEEDBACK) {
    ctx->feedbackWritePointer = ctx->feedbackBuffer;
    ctx->feedbackEnd = ctx->feedbackBuffer + ctx->feedbackSize;
    ctx->feedbackOverflow = 0;
  } else if (mode == GL_SELECT) {
    ctx->selectWritePointer = ctx->selectBuffer;
    ctx->selectEnd = ctx->selectBuffer + ctx->selectSize;
    ctx->selectOverflow = 0;
    ctx->nameStackTop = ctx->nameStack;
    ctx->hitOpen = 0;
    ctx->hitCount = 0;
    ctx->openHit = nullptr;
  }
  ctx->renderMode = mode;
  MarkDirty(ctx, kDirtyTransform, dirty::kTransformRenderMode, dirty::kSummaryTransform);
  return result;
}

void glFeedbackBuffer(GLsizei size, GLenum type, GLfloat* buffer) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (type < GL_2D || type > GL_4D_COLOR_TEXTURE) return SetError(ctx, GL_INVALID_ENUM);
  if (size < 0) return SetError(ctx, GL_INVALID_VALUE);
  // glRenderMode later subtracts feedbackBuffer from the write pointer, so the buffer must not
  // change while feedback is being written.
  if (ctx->renderMode == GL_FEEDBACK) return SetError(ctx, GL_INVALID_OPERATION);
  // No buffer holds nothing, whatever size came with it.
  const int32_t words = buffer ? size : 0;
  ctx->feedbackBuffer = buffer;
  ctx->feedbackWritePointer = buffer;
  ctx->feedbackSize = words;
  ctx->feedbackEnd = buffer + words;
  ctx->feedbackOverflow = 0;
  ctx->feedbackType = type;
}

void glSelectBuffer(GLsizei size, GLuint* buffer) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (size < 0) return SetError(ctx, GL_INVALID_VALUE);
  if (ctx->renderMode == GL_SELECT) return SetError(ctx, GL_INVALID_OPERATION);
  const int32_t words = buffer ? size : 0;
  ctx->selectOverflow = 0;
  ctx->selectBuffer = buffer;
  ctx->selectWritePointer = buffer;
  ctx->selectSize = words;
  ctx->selectEnd = buffer + words;
}

void glPassThrough(GLfloat token) {
  RenderContext* ctx = StateContext();
  if (!ctx || ctx->renderMode != GL_FEEDBACK) return;
  // With room for one word only, the token is stored, its value is lost and the overflow is set.
  const float words[2] = {float(GL_PASS_THROUGH_TOKEN), token};
  PutFeedbackWords(ctx, words, 2);
}

void glInitNames() {
  if (RenderContext* ctx = NameStackContext()) ctx->nameStackTop = ctx->nameStack;
}

void glLoadName(GLuint name) {
  RenderContext* ctx = NameStackContext();
  if (!ctx) return;
  // nameStackTop points one past the top name, so equality with nameStack means empty, and [-1]
  // would then fall outside the array.
  if (ctx->nameStackTop == ctx->nameStack) return SetError(ctx, GL_INVALID_OPERATION);
  ctx->nameStackTop[-1] = name;
}

void glPushName(GLuint name) {
  RenderContext* ctx = NameStackContext();
  if (!ctx) return;
  if (ctx->nameStackTop == ctx->nameStack + kNameStackDepth) return SetError(ctx, GL_STACK_OVERFLOW);
  *ctx->nameStackTop++ = name;
}

void glPopName() {
  RenderContext* ctx = NameStackContext();
  if (!ctx) return;
  if (ctx->nameStackTop == ctx->nameStack) return SetError(ctx, GL_STACK_UNDERFLOW);
  --ctx->nameStackTop;
}

void WriteFeedbackVertex(RenderContext* ctx) {
  const VertexRecord& v = ctx->rasterPosVertex;
  // The raster position's y already grows upward; only the bias goes.
  const float z = v.window[2] / float(ctx->depthMax);
  // Window x and y are held 4096 too high: a stored 4106 is sent as 10.
  PutFeedbackVertex(ctx, v.window[0] - 4096.0f, v.window[1] - 4096.0f, z, v.clip[3], ctx->rasterPos.color,
                    ctx->rasterPos.texCoord);
}

void WritePixelFeedback(RenderContext* ctx, GLenum token) {
  PutFeedbackWord(ctx, float(token));
  WriteFeedbackVertex(ctx);
}

void WriteSelectHit(RenderContext* ctx, float z) {
  if (ctx->selectOverflow) return;
  // Depths outside the depth range (and NaN) are held to its ends before
  // they become 32-bit values.
  const double unit = double(z) / double(ctx->depthMax);
  // Half the depth range gives 0.5 * 4294967295 + 0.5 = 2147483648.
  const uint32_t depth = unit >= 1.0 ? 0xFFFFFFFFu : SaturateToUint32(unit * 4294967295.0 + 0.5);
  if (ctx->hitOpen) {
    // openHit points at the record's minimum depth, with the maximum in the next word; further
    // hits only widen that pair.
    uint32_t* hit = ctx->openHit;
    if (depth < hit[0]) hit[0] = depth;
    if (depth > hit[1]) hit[1] = depth;
    return;
  }
  ctx->hitOpen = 1;
  const uint32_t names = uint32_t(ctx->nameStackTop - ctx->nameStack);
  // A record is the name count, minimum and maximum depth, then the names from the bottom up:
  // names 5 and 9 give 2, d, d, 5, 9. If the count does not fit, openHit is not set, but the
  // overflow flag makes later calls return before they use it.
  if (!PutSelectWord(ctx, names)) return;
  ++ctx->hitCount;
  ctx->openHit = ctx->selectWritePointer;
  if (!PutSelectWord(ctx, depth) || !PutSelectWord(ctx, depth)) return;
  for (const uint32_t* n = ctx->nameStack; n != ctx->nameStackTop; ++n)
    if (!PutSelectWord(ctx, *n)) return;
}

}  // namespace kmx::icd
