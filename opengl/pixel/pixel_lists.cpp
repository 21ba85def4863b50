// Display-list records of bitmaps and drawn pixel rectangles. The client
// image is unpacked into the record under the unpack modes of compile time,
// so a replay reads it under the fixed display-list store.
#include <GL/gl.h>

#include <cstring>

#include "core/gl_entries.h"
#include "pixel/bitmap.h"
#include "pixel/image.h"
#include "pixel/pixel_rect.h"
#include "state/render_mode.h"
#include "state/display_list.h"
#include "state/list_ops.h"

namespace kmx::icd {

using listop::Load;
using listop::Pad4;
using listop::Store;

namespace {

// A compile function checks the call, reserves a record, stores the scalar fields and unpacks the
// image behind them; the matching exec function reads the same offsets and draws from the record.
// Client memory is therefore needed only while compiling. The byte count n comes first because
// each exec function returns n plus its field size as the distance to the next record, even when
// it draws nothing. Raster position and render mode are tested at replay, not at compile time.
constexpr uint32_t kListOpBitmap = 4;
constexpr uint32_t kListOpDrawPixels = 171;
constexpr uint32_t kBitmapFields = 28;      // n, width, height, xorig, yorig, xmove, ymove
constexpr uint32_t kDrawPixelsFields = 20;  // n, width, height, format, type

// The image bytes of a record, or false when the image cannot be laid out.
bool RecordImageBytes(const RenderContext* ctx, int32_t width, int32_t height, uint32_t format, uint32_t type,
                      uint64_t* bytes) {
  ImageLayout layout;
  // Two separate tests: the layout covers the client image under the unpack modes, while the size
  // below takes no modes and gives the room the unpacked copy needs.
  if (!LayoutClientImage(ctx->unpack, width, height, FormatIndexOf(format), TypeIndexOf(type), &layout)) return false;
  if (!ComputeImageSize(width, height, format, type, bytes)) return false;
  *bytes = Pad4(*bytes);
  return true;
}

}  // namespace

void ListCompileBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
                       const GLubyte* bitmap) {
  RenderContext* ctx = listop::RecordingContext();
  if (!ctx) return glBitmap(width, height, xorig, yorig, xmove, ymove, bitmap);
  // The immediate call runs first and does its own checks, so it takes effect even if no record
  // can be made afterwards.
  if (CompileAndExecute(ctx)) glBitmap(width, height, xorig, yorig, xmove, ymove, bitmap);
  if (width < 0 || height < 0) return ListCompileError(ctx, GL_INVALID_VALUE);
  uint64_t n = 0;
  if (!RecordImageBytes(ctx, width, height, GL_COLOR_INDEX, GL_BITMAP, &n))
    return ListCompileError(ctx, GL_INVALID_VALUE);
  // The length given here must equal the one passed to EndListRecord. On null nothing may be
  // stored.
  uint8_t* at = BeginListRecord(ctx, kListOpBitmap, kBitmapFields + n);
  if (!at) return;
  // These offsets are a contract with ListExecBitmap: seven fields of 4 bytes put the image at
  // byte 28. A new field means changing both functions and kBitmapFields.
  Store(at, uint32_t(n));
  Store(at + 4, width);
  Store(at + 8, height);
  Store(at + 12, xorig);
  Store(at + 16, yorig);
  Store(at + 20, xmove);
  Store(at + 24, ymove);
  uint8_t* image = at + kBitmapFields;
  // Without a bitmap nothing is drawn, as when glBitmap runs.
  if (!bitmap || !UnpackClientImage(ctx, width, height, GL_COLOR_INDEX, GL_BITMAP, bitmap, image))
    std::memset(image, 0, size_t(n));
  EndListRecord(ctx, uint32_t(kBitmapFields + n));
}

uint32_t ListExecBitmap(const uint8_t* args) {
  const auto n = Load<uint32_t>(args);
  RenderContext* ctx = CurrentContext();
  // Even the early exits return the full length, or the list walk would land inside this record;
  // with n = 32 the next one starts 60 bytes on.
  if (!ctx) return n + kBitmapFields;
  if (InsideBeginEnd(ctx)) {
    SetError(ctx, GL_INVALID_OPERATION);
    return n + kBitmapFields;
  }
  if (!ctx->rasterPos.valid) return n + kBitmapFields;
  const auto width = Load<int32_t>(args + 4), height = Load<int32_t>(args + 8);
  if (ctx->renderMode == GL_RENDER)
    DrawBitmap(ctx, width, height, Load<float>(args + 12), Load<float>(args + 16), args + kBitmapFields, true);
  else if (ctx->renderMode == GL_FEEDBACK)
    WritePixelFeedback(ctx, GL_BITMAP_TOKEN);
  // The move follows the drawing, so the bitmap lands at the old position, and it happens in
  // select mode too. An invalid raster position has already returned above and is not moved.
  ctx->rasterPosVertex.window[0] += Load<float>(args + 20);
  ctx->rasterPosVertex.window[1] += Load<float>(args + 24);
  return n + kBitmapFields;
}

void ListCompileDrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels) {
  RenderContext* ctx = listop::RecordingContext();
  if (!ctx) return glDrawPixels(width, height, format, type, pixels);
  if (CompileAndExecute(ctx)) glDrawPixels(width, height, format, type, pixels);
  if (const uint32_t error = DrawPixelsArgumentError(ctx, width, height, format, type))
    return ListCompileError(ctx, error);
  uint64_t n = 0;
  // The argument test above has checked the format and type; this call still has to supply n and
  // can fail on the size alone.
  if (!RecordImageBytes(ctx, width, height, format, type, &n)) return ListCompileError(ctx, GL_INVALID_VALUE);
  uint8_t* at = BeginListRecord(ctx, kListOpDrawPixels, kDrawPixelsFields + n);
  if (!at) return;
  Store(at, uint32_t(n));
  Store(at + 4, width);
  Store(at + 8, height);
  Store(at + 12, format);
  Store(at + 16, type);
  uint8_t* image = at + kDrawPixelsFields;
  // A null pointer or a failed unpack leaves a zeroed image, so the record never carries
  // uninitialised bytes into a replay.
  if (!pixels || !UnpackClientImage(ctx, width, height, format, type, pixels, image)) std::memset(image, 0, size_t(n));
  EndListRecord(ctx, uint32_t(kDrawPixelsFields + n));
}

// Like glDrawPixels, the replay validates dirty state before it draws.
uint32_t ListExecDrawPixels(const uint8_t* args) {
  const auto n = Load<uint32_t>(args);
  RenderContext* ctx = CurrentContext();
  if (!ctx) return n + kDrawPixelsFields;
  if (InsideBeginEnd(ctx)) {
    SetError(ctx, GL_INVALID_OPERATION);
    return n + kDrawPixelsFields;
  }
  if (!ctx->rasterPos.valid) return n + kDrawPixelsFields;
  if (ctx->renderMode == GL_FEEDBACK) WritePixelFeedback(ctx, GL_DRAW_PIXEL_TOKEN);
  // Also ends the feedback case, whose token was written just above; only render mode goes on to
  // validate and draw.
  if (ctx->renderMode != GL_RENDER) return n + kDrawPixelsFields;
  ValidateForPixels(ctx);
  // True marks the image as list data, so the current unpack modes, which may differ from those at
  // compile time, do not apply to it.
  ctx->pixelProcs.draw(ctx, Load<int32_t>(args + 4), Load<int32_t>(args + 8), Load<uint32_t>(args + 12),
                       Load<uint32_t>(args + 16), args + kDrawPixelsFields, true);
  return n + kDrawPixelsFields;
}

}  // namespace kmx::icd
