// glBitmap and the bitmap procedure: the 1 bits of a client bitmap drawn in
// the raster colour at the raster depth, the 0 bits left alone.
#include "pixel/bitmap.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "core/gl_entries.h"
#include "core/services.h"
#include "core/vertex_path.h"
#include "kmx/cmdbuf.h"
#include "pixel/raster_pos.h"
#include "raster/packet.h"
#include "raster/point.h"

namespace kmx::icd {
using raster::GrowBoxRect;
using raster::RoomShort;

namespace {

constexpr uint32_t kPutBitMap = engine::kPutBitMap;
constexpr uint32_t kOpaqueBitmap = engine::kBitMapOpaque;
constexpr uint32_t kLoadColorDepthMode =
    engine::LoadRegister(engine::Reg::Color, engine::Reg::Depth, engine::Reg::RasterMode);
constexpr uint32_t kLoadPaletteSelect = engine::LoadProtRegister(engine::Prot::PaletteSelect);
constexpr uint32_t kModePatternBit = engine::kRasterPolygonStipple;
constexpr int32_t kEngineRange = 2048;

// Display-list images are stored as packed byte rows, least significant bit first.
constexpr PixelStoreModes kListPixelStore = {0, 1, 0, 0, 0, 1};

uint8_t Reversed(uint8_t b) {
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

void MakeRoom(RenderContext* ctx, uint32_t bytes) {
  if (RoomShort(ctx, bytes)) ctx->flushProc(ctx);
}

int32_t SnapToPixel(float v) { return int32_t(std::ceil(v + 0.5f)) - 4097; }

}  // namespace

void WriteBitmapImage(RenderContext* ctx, const BitmapRequest& rq) {
  int32_t w = rq.width, h = rq.height;
  int32_t x = SnapToPixel(rq.x);
  int32_t top = ctx->clientHeight - h - SnapToPixel(rq.y);
  // Rows go top row first, so the source walks down from the last row.
  const uint8_t* row = rq.pixels + ptrdiff_t(h - 1) * rq.rowStep;
  uint32_t bitOffset = rq.bitOffset;
  if (x < 0) {
    const int32_t n = -x;
    w -= n;
    if (w <= 0) return;
    const uint32_t bit = bitOffset + uint32_t(n);
    row += bit / 8;
    bitOffset = bit & 7;
    x = 0;
  }
  if (top < 0) {
    const int32_t n = -top;
    h -= n;
    if (h <= 0) return;
    row -= ptrdiff_t(n) * rq.rowStep;
    top = 0;
  }
  if (x >= kEngineRange || top >= kEngineRange) return;
  w = std::min(w, kEngineRange);
  h = std::min(h, kEngineRange);
  if (w <= 0 || h <= 0) return;

  const uint32_t m = (bitOffset + uint32_t(w) + 31) / 32;
  const uint32_t rowBytes = (bitOffset + uint32_t(w) + 7) / 8;
  auto rowsThatFit = [&] {
    const auto left = uint32_t(ctx->commandLimit - ctx->commandWritePointer);
    return left > 4 ? int32_t((left - 4) / m) : 0;
  };
  if (RoomShort(ctx, uint32_t(h) * m * 4 + 16)) ctx->flushProc(ctx);
  for (;;) {
    const int32_t rows = std::min(h, rowsThatFit());
    if (rows <= 0) return;  // a half too small for one row: nothing can be sent
    GrowBoxRect(ctx, x, top, w, rows);
    uint32_t* out = ctx->commandWritePointer;
    *out++ = ctx->baseHeader | kPutBitMap;
    *out++ = uint32_t(x) | uint32_t(top) << 16;
    *out++ = uint32_t(w) | uint32_t(rows) << 16;
    *out++ = engine::ImageWord(bitOffset, true, uint32_t(rows) * m);
    for (int32_t r = 0; r < rows; ++r, row -= rq.rowStep) {
      for (uint32_t k = 0; k < m; ++k) {
        uint32_t word = 0;
        for (uint32_t b = 0; b < 4; ++b) {
          const uint32_t i = 4 * k + b;
          if (i >= rowBytes) break;
          word |= uint32_t(rq.lsbFirst ? row[i] : Reversed(row[i])) << (8 * b);
        }
        *out++ = word;
      }
    }
    ctx->commandWritePointer = out;
    h -= rows;
    if (h == 0) return;
    top += rows;
    ctx->flushProc(ctx);
  }
}

void DrawBitmap(RenderContext* ctx, int32_t width, int32_t height, float xorig, float yorig,
                const uint8_t* bitmap, bool fromList) {
  const PixelStoreModes& store = fromList ? kListPixelStore : ctx->unpack;
  const VertexRecord& rv = ctx->rasterPosVertex;
  BitmapRequest rq{};
  rq.x = std::floor(float(rv.window[0] - xorig));
  rq.y = std::floor(float(rv.window[1] - yorig));
  rq.width = width;
  rq.height = height;
  const int32_t rowWidth = store.rowLength > 0 ? store.rowLength : width;
  const int32_t align = store.alignment > 0 ? store.alignment : 1;
  const int32_t rowBytes = ((rowWidth + 7) / 8 + align - 1) / align * align;
  const int32_t skipPixels = std::max(store.skipPixels, 0);
  rq.pixels = bitmap ? bitmap + ptrdiff_t(std::max(store.skipRows, 0)) * rowBytes + skipPixels / 8 : nullptr;
  rq.rowStep = rowBytes;
  rq.bitOffset = uint32_t(skipPixels & 7);
  rq.lsbFirst = store.lsbFirst != 0;

  CloseOpenPacket(ctx);
  ctx->baseHeader &= ~kOpaqueBitmap;
  uint32_t* pro = ctx->prologueImage;
  pro[kProColor] = RasterFragmentColor(ctx);
  ctx->colorRegister = pro[kProColor];
  pro[kProRegister2] = uint32_t(std::trunc(double(rv.window[2]) + 0.5));
  pro[kProRasterMode] &= ~kModePatternBit;
  pro[kProPaletteSelect] = ctx->rasterPos.palette & 7;
  MakeRoom(ctx, 24);
  uint32_t* out = ctx->commandWritePointer;
  *out++ = kLoadColorDepthMode;
  *out++ = pro[kProColor];
  *out++ = pro[kProRegister2];
  *out++ = pro[kProRasterMode];
  *out++ = kLoadPaletteSelect;
  *out++ = pro[kProPaletteSelect];
  ctx->commandWritePointer = out;

  if (rq.pixels && width > 0 && height > 0) WriteBitmapImage(ctx, rq);

  pro[kProPaletteSelect] = ctx->palette.currentPalette & 7;
  MakeRoom(ctx, 8);
  out = ctx->commandWritePointer;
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
  ctx->rasterPosVertex.window[0] += xmove;
  ctx->rasterPosVertex.window[1] += ymove;
}

}  // namespace kmx::icd
