// glDrawPixels, glReadPixels and glCopyPixels: arguments checked against the
// pixel format, then the context's pixel procedures in render mode.
#include <GL/gl.h>

#include "core/gl_entries.h"
#include "core/matrix.h"
#include "core/services.h"
#include "pixel/image.h"
#include "pixel/pixel_rect.h"
#include "state/render_mode.h"

namespace kmx::icd {

namespace {

// Each entry point first rules out a missing context and a call between glBegin and glEnd, tests
// its arguments, then brings derived state up to date and last jumps through ctx->pixelProcs.
// Errors are recorded before state is validated, so a rejected call touches no pixels. Draws and
// copies also need a valid raster position; in feedback mode they write a token and in select mode
// nothing, while reads look at neither. Display lists share the draw's argument test and the
// validation step, so a change to either affects replay too.
enum class PixelCall { Draw, Read };

// GL_NO_ERROR when the format and type may be used, else the error to record.
uint32_t CheckFormatAndType(const RenderContext* ctx, uint32_t format, uint32_t type, PixelCall call) {
  bool index = false;
  switch (format) {
    case GL_COLOR_INDEX:
      index = true;
      // Indexes can be drawn on an RGBA context, where the I_TO_R to I_TO_A maps turn them into
      // colours, but there are no indexes to read back from one.
      if (call == PixelCall::Read && ctx->format.rgba) return GL_INVALID_OPERATION;
      break;
    case GL_STENCIL_INDEX:
      index = true;
      if (!ctx->format.stencil) return GL_INVALID_OPERATION;
      break;
    case GL_DEPTH_COMPONENT:
      if (call == PixelCall::Read && !ctx->format.depth) return GL_INVALID_OPERATION;
      break;
    case GL_RED:
    case GL_GREEN:
    case GL_BLUE:
    case GL_ALPHA:
    case GL_RGB:
    case GL_RGBA:
    case GL_LUMINANCE:
    case GL_LUMINANCE_ALPHA:
      if (call == PixelCall::Draw && ctx->format.colorIndex) return GL_INVALID_OPERATION;
      break;
    case kPaletteIndexFormat: break;
    default: return GL_INVALID_ENUM;
  }
  // One-bit pixels pair only with the two index formats: GL_COLOR_INDEX passes, GL_RGB gives
  // GL_INVALID_ENUM, and so does kPaletteIndexFormat, which leaves index false.
  if (type == GL_BITMAP) return index ? GL_NO_ERROR : GL_INVALID_ENUM;
  return type >= GL_BYTE && type <= GL_FLOAT ? GL_NO_ERROR : GL_INVALID_ENUM;
}

// Whether the client image the store modes describe can be addressed.
bool ImageRepresentable(const PixelStoreModes& store, int32_t width, int32_t height, uint32_t format, uint32_t type) {
  // The layout itself is thrown away; only whether it could be computed matters here.
  ImageLayout l;
  return LayoutClientImage(store, width, height, FormatIndexOf(format), TypeIndexOf(type), &l);
}

}  // namespace

void ValidateForPixels(RenderContext* ctx) {
  // Rows count from the top of the client area as it is now.
  FollowWindowSize(ctx);
  NoteDeletedTextures(ctx);
  // Tested after the two calls above, so state they mark dirty is validated in this same call.
  // Clearing the whole array resets the summary word as well.
  if (ctx->dirtyWords[kDirtySummary]) {
    ctx->validateProc(ctx);
    for (uint32_t& w : ctx->dirtyWords) w = 0;
  }
}

uint32_t DrawPixelsArgumentError(const RenderContext* ctx, int32_t width, int32_t height, uint32_t format,
                                 uint32_t type) {
  if (width < 0 || height < 0) return GL_INVALID_VALUE;
  if (const uint32_t error = CheckFormatAndType(ctx, format, type, PixelCall::Draw)) return error;
  return ImageRepresentable(ctx->unpack, width, height, format, type) ? GL_NO_ERROR : GL_INVALID_VALUE;
}

void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, GLvoid* pixels) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  if (InsideBeginEnd(ctx)) return SetError(ctx, GL_INVALID_OPERATION);
  if (width < 0 || height < 0) return SetError(ctx, GL_INVALID_VALUE);
  if (const uint32_t error = CheckFormatAndType(ctx, format, type, PixelCall::Read)) return SetError(ctx, error);
  if (!ImageRepresentable(ctx->pack, width, height, format, type)) return SetError(ctx, GL_INVALID_VALUE);
  ValidateForPixels(ctx);
  ctx->flushProc(ctx);
  ctx->pixelProcs.read(ctx, x, y, width, height, format, type, pixels);
}

void glDrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  if (InsideBeginEnd(ctx)) return SetError(ctx, GL_INVALID_OPERATION);
  // Comes before the argument test: with an invalid raster position even a bad format is dropped
  // without an error.
  if (!ctx->rasterPos.valid) return;
  if (const uint32_t error = DrawPixelsArgumentError(ctx, width, height, format, type)) return SetError(ctx, error);
  if (ctx->renderMode == GL_FEEDBACK) return WritePixelFeedback(ctx, GL_DRAW_PIXEL_TOKEN);
  if (ctx->renderMode != GL_RENDER) return;
  ValidateForPixels(ctx);
  // The last argument is false for client memory under the unpack modes; a list replay passes true
  // for its already unpacked image.
  ctx->pixelProcs.draw(ctx, width, height, format, type, pixels, false);
}

void glCopyPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum type) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  if (InsideBeginEnd(ctx)) return SetError(ctx, GL_INVALID_OPERATION);
  if (!ctx->rasterPos.valid) return;
  if (width < 0 || height < 0) return SetError(ctx, GL_INVALID_VALUE);
  switch (type) {
    case GL_COLOR: break;
    case GL_DEPTH:
      if (!ctx->format.depth) return SetError(ctx, GL_INVALID_OPERATION);
      break;
    case GL_STENCIL:
      if (!ctx->format.stencil) return SetError(ctx, GL_INVALID_OPERATION);
      break;
    default: return SetError(ctx, GL_INVALID_ENUM);
  }
  if (ctx->renderMode == GL_FEEDBACK) return WritePixelFeedback(ctx, GL_COPY_PIXEL_TOKEN);
  if (ctx->renderMode != GL_RENDER) return;
  ValidateForPixels(ctx);
  // Keeps earlier drawing ahead of the copy, which uses the frame buffer as its source.
  ctx->flushProc(ctx);
  ctx->pixelProcs.copy(ctx, x, y, width, height, type);
}

}  // namespace kmx::icd
