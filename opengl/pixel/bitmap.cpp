// glBitmap and the bitmap procedure: the 1 bits of a client bitmap drawn in
// the raster colour at the raster depth, the 0 bits left alone.
#include "pixel/bitmap.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "core/command_buffer.h"
#include "core/gl_entries.h"
#include "core/services.h"
#include "core/vertex_path.h"
#include "kmx/checked_convert.h"
#include "kmx/cmdbuf.h"
#include "kmx/engine.h"
#include "pixel/pixel_rect.h"
#include "state/render_mode.h"
#include "pixel/raster_pos.h"

namespace kmx::icd {
using engine::Prot;
using engine::Reg;

namespace {

constexpr uint32_t kLoadPaletteSelect = engine::LoadProtRegister(Prot::PaletteSelect);

}  // namespace

void DrawBitmap(RenderContext* ctx, int32_t width, int32_t height, float xorig, float yorig,
                const uint8_t* bitmap, bool fromList) {
  // The raster colour's fog procedure is one of the validated state, and
  // rows count from the top of the client area as it is now.
  ValidateForPixels(ctx);
  const PixelStoreModes& store = fromList ? kListPixelStore : ctx->unpack;
  const VertexRecord& rv = ctx->rasterPosVertex;
  PixelRectRequest rq{};
  rq.x = std::floor(float(rv.window[0] - xorig));
  rq.y = std::floor(float(rv.window[1] - yorig));
  rq.formatIndex = kFormatColorIndex;
  rq.typeIndex = kTypeBitmap;
  rq.components = 1;
  rq.elementSize = 1;
  rq.zoomX = rq.zoomY = 1.0f;
  rq.pixelStep = 1;
  rq.lsbFirst = store.lsbFirst != 0;
  ImageLayout l;
  // A bitmap the unpack modes cannot place, or that the pointer cannot
  // address, draws nothing; the registers are still loaded.
  const bool readable = LayoutClientImage(store, width, height, kFormatColorIndex, kTypeBitmap, &l) &&
                        l.spanBytes != 0 && ImageAddressable(bitmap, l);
  if (readable) {
    rq.width = width;
    rq.height = height;
    rq.pixels = const_cast<uint8_t*>(bitmap) + l.firstByte;  // never written through
    rq.rowStep = ptrdiff_t(l.rowBytes);
    rq.bitOffset = l.bitOffset;
  }

  CloseOpenPacket(ctx);
  ctx->baseHeader &= ~engine::kBitMapOpaque;
  uint32_t* pro = ctx->prologueImage;
  pro[kProColor] = RasterFragmentColor(ctx);
  ctx->colorRegister = pro[kProColor];
  pro[kProRegister2] = SaturateToUint32(std::trunc(double(rv.window[2]) + 0.5));
  pro[kProRasterMode] &= ~kRasterPolygonStipple;
  pro[kProPaletteSelect] = ctx->rasterPos.palette & engine::kPaletteIndexMask;
  uint32_t* out = ReserveCommandRoom(ctx, 24);
  *out++ = engine::LoadRegister(Reg::Color, Reg::Depth, Reg::RasterMode);
  *out++ = pro[kProColor];
  *out++ = pro[kProRegister2];
  *out++ = pro[kProRasterMode];
  *out++ = kLoadPaletteSelect;
  *out++ = pro[kProPaletteSelect];
  ctx->commandWritePointer = out;

  if (readable) WriteBitmapImage(ctx, &rq);

  pro[kProPaletteSelect] = ctx->palette.currentPalette & engine::kPaletteIndexMask;
  out = ReserveCommandRoom(ctx, 8);
  *out++ = kLoadPaletteSelect;
  *out++ = pro[kProPaletteSelect];
  ctx->commandWritePointer = out;
}

void BitmapProc(RenderContext* ctx, int32_t width, int32_t height, float xorig, float yorig, float, float,
                const uint8_t* bitmap) {
  DrawBitmap(ctx, width, height, xorig, yorig, bitmap, false);
}

void glBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
              const GLubyte* bitmap) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  if (InsideBeginEnd(ctx)) return SetError(ctx, GL_INVALID_OPERATION);
  if (width < 0 || height < 0) return SetError(ctx, GL_INVALID_VALUE);
  if (!ctx->rasterPos.valid) return;
  if (ctx->renderMode == GL_RENDER)
    ctx->pixelProcs.bitmap(ctx, width, height, xorig, yorig, xmove, ymove, bitmap);
  else if (ctx->renderMode == GL_FEEDBACK)
    WritePixelFeedback(ctx, GL_BITMAP_TOKEN);
  ctx->rasterPosVertex.window[0] += xmove;
  ctx->rasterPosVertex.window[1] += ymove;
}

}  // namespace kmx::icd
