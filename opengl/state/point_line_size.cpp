// glPointSize and glLineWidth: the size as given, and the whole pixels the
// rasterizers draw, held to the widest they support.
#include <GL/gl.h>

#include <cstring>

#include "core/gl_entries.h"
#include "state/state_entry.h"

namespace kmx::icd {

namespace {

// A size greater than zero: the bits read as a signed integer are positive
// (refusing 0, -0 and negatives), and not-a-number is refused too.
bool PositiveSize(float v) {
  int32_t bits;
  std::memcpy(&bits, &v, 4);
  return bits > 0 && v == v;
}

int32_t PixelSize(float v, float max) {
  if (v < 1.0f) return 1;
  double rounded = double(v) + 0.5;
  return rounded >= double(max) ? int32_t(max) : int32_t(rounded);
}

}  // namespace

void glPointSize(GLfloat size) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (!PositiveSize(size)) return SetError(ctx, GL_INVALID_VALUE);
  ctx->point.size = size;
  ctx->point.sizeRounded = PixelSize(size, kMaxPointSize);
  MarkDirty(ctx, kDirtyRaster, dirty::kRasterPointSize, dirty::kSummaryRaster);
}

void glLineWidth(GLfloat width) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (!PositiveSize(width)) return SetError(ctx, GL_INVALID_VALUE);
  ctx->line.width = width;
  ctx->line.widthRounded = PixelSize(width, kMaxLineWidth);
  MarkDirty(ctx, kDirtyRaster, dirty::kRasterLineWidth, dirty::kSummaryRaster);
}

}  // namespace kmx::icd
