// glCullFace, glFrontFace, glPolygonMode, glPolygonStipple and glLineStipple,
// with the display-list record of a polygon stipple and its replay.
// glLineWidth lives with the point size in point_line_size.cpp.
#include <GL/gl.h>

#include <cstring>

#include "core/gl_entries.h"
#include "state/display_list.h"
#include "state/polygon_state.h"
#include "state/state_entry.h"

namespace kmx::icd {

namespace {

// Swaps the nibbles, then the bit pairs, then single bits: 0x01 becomes 0x10, then 0x40, then
// 0x80.
uint8_t ReverseBits(uint8_t b) {
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Shared by the direct call and the replay. Rows equal to the stored ones cause no dirty mark.
void StoreStipple(RenderContext* ctx, const uint32_t rows[32]) {
  if (std::memcmp(ctx->polygonStipple.rows, rows, sizeof ctx->polygonStipple.rows) == 0) return;
  std::memcpy(ctx->polygonStipple.rows, rows, sizeof ctx->polygonStipple.rows);
  MarkDirty(ctx, kDirtyRaster, dirty::kRasterPolygonStipple, dirty::kSummaryRaster);
}

}  // namespace

void UnpackStipple(const PixelStoreModes& modes, const uint8_t* source, uint32_t rows[32]) {
  // A bitmap row is whole bytes, padded to the alignment; skipped pixels that
  // are not a multiple of 8 leave the first pixel inside a byte.
  const uint32_t length = modes.rowLength > 0 ? uint32_t(modes.rowLength) : 32u;
  const uint32_t align = modes.alignment > 0 ? uint32_t(modes.alignment) : 1u;
  // Rounds the row up to whole bytes, then up to the alignment: 36 pixels take 5 bytes, which
  // alignment 4 makes 8.
  const size_t stride = ((length + 7) / 8 + align - 1) / align * align;
  const uint8_t* row = source + size_t(modes.skipRows) * stride + size_t(modes.skipPixels) / 8;
  const uint32_t shift = uint32_t(modes.skipPixels) & 7;
  // Gives a byte with its first pixel in bit 0 whichever bit order the client uses, so the
  // shifting below needs one form only.
  auto lsbFirst = [&](uint8_t b) { return modes.lsbFirst ? b : ReverseBits(b); };
  for (int r = 0; r < 32; ++r, row += stride) {
    uint32_t word = 0;
    for (uint32_t j = 0; j < 4; ++j) {
      uint32_t byte = lsbFirst(row[j]);
      // With 3 skipped pixels, the low 3 bits of this byte drop out and the low 3 bits of the next
      // one fill bits 5 to 7. A nonzero shift therefore reads a fifth byte of each row.
      if (shift) byte = (byte >> shift & (0xFFu >> shift)) | (uint32_t(lsbFirst(row[j + 1])) << (8 - shift) & 0xFF);
      // Built by shifts rather than by copying, so pixel j is in bit j on a machine of either byte
      // order.
      word |= byte << (8 * j);
    }
    rows[r] = word;
  }
}

// The rows were unpacked when recorded, so the unpack modes at replay play no part. The size is
// returned even without a context, so the caller can still step over the record. The copy into
// rows avoids relying on the alignment of args.
uint32_t ListExecPolygonStipple(const uint8_t* args) {
  RenderContext* ctx = StateContext();
  if (ctx) {
    uint32_t rows[32];
    std::memcpy(rows, args, sizeof rows);
    StoreStipple(ctx, rows);
  }
  return kStippleBytes;
}

// The stipple is stored unpacked under the unpack modes of compile time.
void ListCompilePolygonStipple(const GLubyte* mask) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  if (!ctx->openList) return glPolygonStipple(mask);
  // The immediate call comes before the record is begun, so the stipple takes effect even when no
  // record can be had.
  if (CompileAndExecute(ctx)) glPolygonStipple(mask);
  uint8_t* at = BeginListRecord(ctx, kListOpPolygonStipple, kStippleBytes);
  if (!at) return;
  uint32_t rows[32];
  UnpackStipple(ctx->unpack, mask, rows);
  std::memcpy(at, rows, kStippleBytes);
  EndListRecord(ctx, kStippleBytes);
}

void glCullFace(GLenum mode) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (mode != GL_FRONT && mode != GL_BACK) return SetError(ctx, GL_INVALID_ENUM);
  if (ctx->polygon.cullFaceMode == mode) return;
  ctx->polygon.cullFaceMode = mode;
  MarkDirty(ctx, kDirtyTransform, dirty::kTransformCullFace, dirty::kSummaryTransform);
}

void glFrontFace(GLenum mode) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  if (mode != GL_CW && mode != GL_CCW) return SetError(ctx, GL_INVALID_ENUM);
  if (ctx->polygon.frontFace == mode) return;
  ctx->polygon.frontFace = mode;
  MarkDirty(ctx, kDirtyTransform, dirty::kTransformFrontFace, dirty::kSummaryTransform);
}

void glPolygonMode(GLenum face, GLenum mode) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  // The range test works because GL_POINT, GL_LINE and GL_FILL are consecutive.
  if (mode < GL_POINT || mode > GL_FILL) return SetError(ctx, GL_INVALID_ENUM);
  PolygonState& p = ctx->polygon;
  // Both faces start from the stored modes, so naming one face keeps the other, and one comparison
  // below covers all three cases.
  uint32_t front = p.frontMode, back = p.backMode;
  switch (face) {
    case GL_FRONT: front = mode; break;
    case GL_BACK: back = mode; break;
    case GL_FRONT_AND_BACK: front = back = mode; break;
    default: return SetError(ctx, GL_INVALID_ENUM);
  }
  if (front == p.frontMode && back == p.backMode) return;
  p.frontMode = front;
  p.backMode = back;
  MarkDirty(ctx, kDirtyTransform, dirty::kTransformPolygonMode, dirty::kSummaryTransform);
}

void glPolygonStipple(const GLubyte* mask) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  uint32_t rows[32];
  UnpackStipple(ctx->unpack, mask, rows);
  StoreStipple(ctx, rows);
}

void glLineStipple(GLint factor, GLushort pattern) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  // An out-of-range factor is held to 1 to 255 without an error: 0 gives 1 and 300 gives 255. The
  // comparison below uses the held value, so 300 after 255 changes nothing.
  const int32_t repeat = factor < 1 ? 1 : factor > 255 ? 255 : factor;
  LineState& l = ctx->line;
  if (l.stippleRepeat == repeat && l.stipplePattern == pattern) return;
  l.stippleRepeat = repeat;
  l.stipplePattern = pattern;
  MarkDirty(ctx, kDirtyRaster, dirty::kRasterLineStipple, dirty::kSummaryRaster);
}

}  // namespace kmx::icd
