// The writers of the two non-drawing render modes: feedback words and
// vertices, and the selection hit. Every write stays inside the buffer the
// application gave; what does not fit sets the mode's overflow flag, which
// glRenderMode reports as -1.
#pragma once

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>

#include "core/render_context.h"

namespace kmx::icd {

inline int64_t FeedbackRoom(const RenderContext* ctx) { return ctx->feedbackEnd - ctx->feedbackWritePointer; }

// Stores as many of the n words as fit; returns false (and sets the overflow)
// when some did not.
inline bool PutFeedbackWords(RenderContext* ctx, const float* words, int32_t n) {
  const int64_t room = FeedbackRoom(ctx);
  const int64_t fit = std::min<int64_t>(room, n);
  ctx->feedbackWritePointer = std::copy_n(words, fit, ctx->feedbackWritePointer);
  if (fit == n) return true;
  ctx->feedbackOverflow = 1;
  return false;
}

inline bool PutFeedbackWord(RenderContext* ctx, float word) { return PutFeedbackWords(ctx, &word, 1); }

// One feedback vertex in the layout of feedbackType (2, 3, 7, 11 or 12 words)
// from its values: window x and y (GL's, upward), z in 0..1, w, colour and
// texture coordinates. One room check for the whole vertex.
inline bool PutFeedbackVertex(RenderContext* ctx, float x, float y, float z, float w, const float* rgba,
                              const float* strq) {
  const uint32_t type = ctx->feedbackType;
  float words[12];
  int32_t n = 0;
  words[n++] = x;
  words[n++] = y;
  if (type != GL_2D) words[n++] = z;
  if (type == GL_4D_COLOR_TEXTURE) words[n++] = w;
  if (type >= GL_3D_COLOR) n = int32_t(std::copy_n(rgba, 4, words + n) - words);
  if (type >= GL_3D_COLOR_TEXTURE) n = int32_t(std::copy_n(strq, 4, words + n) - words);
  return PutFeedbackWords(ctx, words, n);
}

// The raster position as one feedback vertex (bitmaps and pixel rectangles).
void WriteFeedbackVertex(RenderContext* ctx);
// The token of a bitmap or pixel rectangle and the raster position.
void WritePixelFeedback(RenderContext* ctx, GLenum token);

// Folds window depth z (depth-buffer units) into the open hit record, or
// opens one with a copy of the name stack.
void WriteSelectHit(RenderContext* ctx, float z);

}  // namespace kmx::icd
