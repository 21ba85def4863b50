// glCopyPixels: a colour copy without transfer, zoom, texture or fog is one
// screen-to-screen request to the display driver; every other copy reads the
// rectangle into the pixel buffer and draws it again at the raster position
// through the DrawPixels handlers.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/command_buffer.h"
#include "core/services.h"
#include "core/state_flags.h"
#include "core/vertex_path.h"
#include "kmx/checked_convert.h"
#include "kmx/escape.h"
#include "pixel/pixel_rect.h"

namespace kmx::icd {

// A negative result means there is no buffer to draw into, so CopyFramebufferRect tests the sign
// before it casts the bits to unsigned.
int32_t CopyDrawBits(uint32_t drawBuffer) {
  constexpr int32_t front = kmx::kCopyDrawFront, back = kmx::kCopyDrawBack;
  constexpr int32_t left = kmx::kCopyDrawLeft, right = kmx::kCopyDrawRight;
  switch (drawBuffer) {
    case GL_NONE: return -1;
    case GL_FRONT_LEFT: return front | left;
    case GL_FRONT_RIGHT: return front | right;
    case GL_BACK_LEFT: return back | left;
    case GL_BACK_RIGHT: return back | right;
    case GL_FRONT: return front | left | right;
    case GL_BACK: return back | left | right;
    case GL_LEFT: return front | back | left;
    case GL_RIGHT: return front | back | right;
    case GL_FRONT_AND_BACK: return front | back | left | right;
    default: return 0;
  }
}

namespace {

constexpr int32_t kEngineRange = 2048;

// Adding a half and truncating rounds to the nearest integer: 99.6 becomes 100.1, then 100. The
// sum is done in double because a large float has no bits left for the half.
uint32_t RasterDepth(const RenderContext* ctx) {
  return SaturateToUint32(std::trunc(double(ctx->rasterPosVertex.window[2]) + 0.5));
}

// sx and stop are the left column and top row of the source, counted from the top of the window.
// The raster position counts from the bottom, so it is flipped: with window height 480, snapped
// raster y 100 and h 50, dtop is 330.
void CopyFramebufferRect(RenderContext* ctx, int64_t sx, int64_t stop, int64_t w, int64_t h) {
  const VertexRecord& rv = ctx->rasterPosVertex;
  int64_t dx = SnapToPixel(rv.window[0]);
  int64_t dtop = int64_t(PixelWindowHeight(ctx)) - SnapToPixel(rv.window[1]) - h;
  // The part left of the window is cut from both rectangles: dx -5, w 20 and sx 10 become 0, 15
  // and 15. dx is cleared last because the other two steps still need it.
  if (dx < 0) {
    w += dx;
    sx -= dx;
    dx = 0;
  }
  if (dtop < 0) {
    h += dtop;
    stop -= dtop;
    dtop = 0;
  }
  if (w <= 0 || h <= 0) return;
  // Clipping has moved sx and stop to the right and down, so they are tested again here. These
  // limits also let the four positions fit the 16-bit payload fields below.
  if (dx >= kEngineRange || dtop >= kEngineRange || sx >= kEngineRange || stop >= kEngineRange) return;
  const int32_t draw = CopyDrawBits(ctx->colorBuffer.drawBuffer);
  if (draw < 0) return;
  kmx::CopyPixelsPayload p{};
  p.mappingId = ctx->bufferId;
  p.mappingSize = kSharedCommandBufferSize;
  // The low half of the packet header travels in the upper 16 bits of the mode, above the buffer
  // and palette bits.
  p.mode = ReadBufferBits(ctx->readBuffer.given) | uint32_t(draw) |
           (ctx->palette.paletteMask ? kmx::kCopyPaletteIndex : 0) | (ctx->baseHeader & 0xFFFF) << 16;
  p.sourceX = int16_t(sx);
  p.sourceY = int16_t(stop);
  p.width = uint16_t(w);
  p.height = uint16_t(h);
  p.destX = int16_t(dx);
  p.destY = int16_t(dtop);
  p.rasterDepth = RasterDepth(ctx);
  // The command is sent as 32-bit words, so the payload is copied into a word array;
  // kCopyPayloadSize must be no smaller than the structure.
  uint32_t words[kmx::kCopyPayloadSize / 4];
  std::memcpy(words, &p, sizeof p);
  SendGlCommand(ctx, kmx::GlCmdCopyPixels, kmx::OPENGL_CMD_WANT_WNDOBJ, words, kmx::kCopyPayloadSize / 4, nullptr,
                0);
}

// Reads the source into the pixel buffer and draws it at the raster
// position: the buffer holds the top row first, drawing goes bottom row first.
void ReadAndDraw(RenderContext* ctx, int32_t sx, int32_t stop, int32_t w, int32_t h, uint32_t readKind,
                 int32_t formatIndex, int32_t typeIndex, int32_t pixelBytes) {
  // One request serves both halves: x and y hold the source corner for the read and are
  // overwritten with the raster position before the draw.
  PixelRectRequest rq{};
  rq.formatIndex = formatIndex;
  rq.typeIndex = typeIndex;
  rq.components = FormatComponentCount[formatIndex];
  rq.elementSize = TypeElementSize[typeIndex];
  rq.x = float(sx);
  rq.y = float(stop);
  rq.width = w;
  rq.height = h;
  ReadFramebufferRect(ctx, &rq, readKind);
  // Without a pixel buffer there is no image, and no register has been loaded yet, so returning
  // here leaves nothing to restore.
  if (!rq.pixelBuffer) return;
  // Never written through: the handlers only read the image.
  auto* p = reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(rq.pixelBuffer));
  rq.zoomX = ctx->pixel.zoomX;
  rq.zoomY = ctx->pixel.zoomY;
  rq.swapBytes = false;
  rq.x = ctx->rasterPosVertex.window[0];
  rq.y = ctx->rasterPosVertex.window[1];
  rq.pixelStep = pixelBytes;
  rq.rowStep = ptrdiff_t(pixelBytes) * w;
  // A negative zoom becomes a backward walk with a positive zoom. With w 10, zoom -2 and x 100,
  // the walk starts at the last pixel and x becomes 80, the left edge of the same area. The zoom
  // must change sign before x is moved.
  if (NegativeZoom(rq.zoomX)) {
    p += ptrdiff_t(w - 1) * rq.pixelStep;
    rq.pixelStep = -rq.pixelStep;
    rq.zoomX = -rq.zoomX;
    rq.x = rq.x - float(w) * rq.zoomX;
  }
  // With a positive zoom the walk starts at the buffer's last row and steps back, giving the
  // bottom row first. A negative zoom wants the top row first, which is the buffer's own order, so
  // only y moves.
  if (!NegativeZoom(rq.zoomY)) {
    p += ptrdiff_t(h - 1) * rq.rowStep;
    rq.rowStep = -rq.rowStep;
  } else {
    rq.zoomY = -rq.zoomY;
    rq.y = rq.y - float(h) * rq.zoomY;
  }
  rq.pixels = p;
  CloseOpenPacket(ctx);
  DrawPixelsFormatProcs[formatIndex](ctx, &rq);
}

// The scale and bias tests are written so that a not-a-number value fails them and sends the copy
// down the slower path.
bool PlainColorCopy(const RenderContext* ctx) {
  const PixelModeState& pm = ctx->pixel;
  if (std::bit_cast<uint32_t>(pm.zoomX) != std::bit_cast<uint32_t>(1.0f) ||
      std::bit_cast<uint32_t>(pm.zoomY) != std::bit_cast<uint32_t>(1.0f) || pm.mapColor)
    return false;
  for (int c = 0; c < 4; ++c)
    if (!(pm.bias[c] == 0.0f && pm.scale[c] == 1.0f)) return false;
  return !(ctx->stateFlags & kFlagTexture) && !ctx->enable.fog;
}

}  // namespace

// The sums are 64-bit so that extreme client coordinates cannot overflow. y is flipped to a top
// row: window height 480, y 10 and height 100 give 370.
void CopyPixelsProc(RenderContext* ctx, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t type) {
  int64_t sx = x, w = width, h = height;
  int64_t stop = int64_t(PixelWindowHeight(ctx)) - h - y;
  if (sx < 0) {
    w += sx;
    sx = 0;
  }
  if (stop < 0) {
    h += stop;
    stop = 0;
  }
  if (w <= 0 || h <= 0 || sx >= kEngineRange || stop >= kEngineRange) return;
  // The cap comes before narrowing, so the sizes also fit the 16-bit width and height of the
  // driver request.
  const auto cw = int32_t(std::min<int64_t>(w, kEngineRange)), ch = int32_t(std::min<int64_t>(h, kEngineRange));
  const auto cx = int32_t(sx), cy = int32_t(stop);
  switch (type) {
    case GL_COLOR:
      // The last argument is the bytes per pixel in the buffer, and the row step is built from it,
      // so it must agree with the read kind: 8 for colour with palette, 4 for the others.
      if (PlainColorCopy(ctx))
        CopyFramebufferRect(ctx, cx, cy, cw, ch);
      else if (ctx->palette.paletteMask)
        ReadAndDraw(ctx, cx, cy, cw, ch, kReadKindColorPalette, kFormatColorPalette, kTypeUnsignedByte, 8);
      else
        ReadAndDraw(ctx, cx, cy, cw, ch, kReadKindColor, kFormatRgba, kTypeUnsignedByte, 4);
      break;
    case GL_DEPTH:
      ReadAndDraw(ctx, cx, cy, cw, ch, kReadKindDepth, kFormatDepth, kTypeUnsignedInt, 4);
      break;
    default:
      break;  // stencil is not kept
  }
}

}  // namespace kmx::icd
