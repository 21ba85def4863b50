// glDrawPixels: the client image walked under the unpack modes, negative zoom
// folded into a mirrored walk, then the handler of its format: register loads,
// the image writer, and the palette register back at the current palette.
#include <GL/gl.h>

#include <bit>
#include <cmath>

#include "core/command_buffer.h"
#include "core/services.h"
#include "core/state_flags.h"
#include "core/vertex_path.h"
#include "kmx/checked_convert.h"
#include "kmx/engine.h"
#include "pixel/pixel_rect.h"
#include "pixel/raster_pos.h"

namespace kmx::icd {

using engine::Prot;
using engine::Reg;

namespace {

constexpr uint32_t kLoadPaletteSelect = engine::LoadProtRegister(Prot::PaletteSelect);
constexpr uint32_t kOneBits = 0x3F800000;  // zoom exactly 1.0

// The handlers see zooms whose sign has already been folded away, so a zoom of -1 passes this test
// too and takes the unzoomed writer with a mirrored walk.
bool ZoomOne(const PixelRectRequest* rq) {
  return std::bit_cast<uint32_t>(rq->zoomX) == kOneBits && std::bit_cast<uint32_t>(rq->zoomY) == kOneBits;
}

// Rounds the raster depth to the nearest integer, in double so that the added half survives for
// large values.
uint32_t DepthCopy(const RenderContext* ctx) {
  return SaturateToUint32(std::trunc(double(ctx->rasterPosVertex.window[2]) + 0.5));
}

// The mode-word copy without the pattern bit that polygon drawing sets.
uint32_t ModeCopy(RenderContext* ctx) {
  // The bit is cleared in the prologue image itself, not just in the returned word, so the image
  // keeps matching what the register is loaded with.
  return ctx->prologueImage[kProRasterMode] &= ~kRasterPolygonStipple;
}

// Appends a draw-buffer patch carrying the new buffer-select word; the
// display driver rewrites it for each screen it draws.
uint32_t* AppendBufferSelectPatch(RenderContext* ctx, uint32_t* w) {
  *ctx->patchLink = int32_t((uint32_t(*ctx->patchLink) & 0xFF000000) | DwordIndex(ctx, w));
  // The new word is now the tail of the patch chain. The next patch will store its own index in
  // the low 24 bits here and keep the top byte.
  ctx->patchLink = reinterpret_cast<int32_t*>(w);
  *w++ = kPatchLinkTag | kPatchLinkEnd;
  *w++ = ctx->prologueImage[kProBufferSelect];
  // A patch takes two words, and callers must have included those 8 bytes in the room they
  // reserved.
  return w;
}

// The second word of two-word pixels: a palette index or a depth value.
uint32_t* SelectPairKind(RenderContext* ctx, uint32_t* w, bool paletteIndex) {
  // Held by reference, because the flip below must be in the prologue image before
  // AppendBufferSelectPatch copies the word from there. When the kind already matches, nothing is
  // written.
  uint32_t& select = ctx->prologueImage[kProBufferSelect];
  if (((select & engine::kPixelWithIndex) != 0) == paletteIndex) return w;
  select ^= engine::kPixelWithIndex;
  return AppendBufferSelectPatch(ctx, w);
}

// Each handler ends with this, after its image is written, so that later drawing finds the current
// palette rather than the one kept with the raster position.
void RestorePalette(RenderContext* ctx) {
  uint32_t* pro = ctx->prologueImage;
  pro[kProPaletteSelect] = ctx->palette.currentPalette & engine::kPaletteIndexMask;
  uint32_t* w = ReserveCommandRoom(ctx, 8);
  *w++ = kLoadPaletteSelect;
  *w++ = pro[kProPaletteSelect];
  ctx->commandWritePointer = w;
}

uint32_t RasterPalette(const RenderContext* ctx) { return ctx->rasterPos.palette & engine::kPaletteIndexMask; }

// Bitmap data has just two colours, which are loaded into registers; for other types the colours
// come from the image writer, so only depth, mode and palette are loaded.
void DrawPixelsIndex(RenderContext* ctx, PixelRectRequest* rq) {
  uint32_t* pro = ctx->prologueImage;
  if (rq->typeIndex == kTypeBitmap) {
    // DrawPixelsProc has set kBitMapOpaque for this type, so a Background colour is loaded beside
    // Color. glBitmap clears that bit and loads Color alone.
    pro[kProColor] = ctx->colorRegister = IndexFragmentColor(ctx, 256);
    pro[kProRegister1] = IndexFragmentColor(ctx, 0);
    pro[kProRegister2] = DepthCopy(ctx);
    pro[kProPaletteSelect] = RasterPalette(ctx);
    // Seven words: a header, four values in the order the header names the registers, then the
    // palette header and its value.
    uint32_t* w = ReserveCommandRoom(ctx, 28);
    *w++ = engine::LoadRegister(Reg::Color, Reg::Background, Reg::Depth, Reg::RasterMode);
    *w++ = pro[kProColor];
    *w++ = pro[kProRegister1];
    *w++ = pro[kProRegister2];
    *w++ = ModeCopy(ctx);
    *w++ = kLoadPaletteSelect;
    *w++ = pro[kProPaletteSelect];
    ctx->commandWritePointer = w;
    (ZoomOne(rq) ? WriteBitmapImage : WriteZoomedBitmapImage)(ctx, rq);
  } else {
    pro[kProRegister2] = DepthCopy(ctx);
    pro[kProPaletteSelect] = RasterPalette(ctx);
    uint32_t* w = ReserveCommandRoom(ctx, 20);
    *w++ = engine::LoadRegister(Reg::Depth, Reg::RasterMode);
    *w++ = pro[kProRegister2];
    *w++ = ModeCopy(ctx);
    *w++ = kLoadPaletteSelect;
    *w++ = pro[kProPaletteSelect];
    ctx->commandWritePointer = w;
    (ZoomOne(rq) ? WriteColorImage : WriteZoomedColorImage)(ctx, rq);
  }
  RestorePalette(ctx);
}

// Depth comes from the pixels, so the Depth register is left out, while the raster colour is used
// for the whole image.
void DrawPixelsDepth(RenderContext* ctx, PixelRectRequest* rq) {
  uint32_t* pro = ctx->prologueImage;
  pro[kProColor] = ctx->colorRegister = RasterFragmentColor(ctx);
  pro[kProPaletteSelect] = RasterPalette(ctx);
  // Five words are written here; the other 8 bytes are for the patch SelectPairKind may append.
  // The write pointer is stored only after that call, so it covers both.
  uint32_t* w = ReserveCommandRoom(ctx, 28);
  *w++ = engine::LoadRegister(Reg::Color, Reg::RasterMode);
  *w++ = pro[kProColor];
  *w++ = ModeCopy(ctx);
  *w++ = kLoadPaletteSelect;
  *w++ = pro[kProPaletteSelect];
  ctx->commandWritePointer = SelectPairKind(ctx, w, false);
  const PixelModeState& pm = ctx->pixel;
  // The fast writer needs 32-bit elements in native byte order and no depth transfer. Entry 4 of
  // bias and scale is the depth one, after the four colour components.
  const bool fast = (rq->typeIndex == kTypeInt || rq->typeIndex == kTypeUnsignedInt || rq->typeIndex == kTypeFloat) &&
                    !rq->swapBytes && pm.bias[4] == 0.0f && pm.scale[4] == 1.0f;
  // Zoom is decided first: a zoomed image takes the general writer even when its data would
  // qualify for the fast one.
  if (!ZoomOne(rq))
    WriteZoomedPairImage(ctx, rq);
  else
    (fast ? WriteFastDepthImage : WritePairImage)(ctx, rq);
  RestorePalette(ctx);
}

// Looks at the four colour entries and the colour map only; the depth entry is tested in
// DrawPixelsDepth.
bool IdentityColorTransfer(const RenderContext* ctx) {
  const PixelModeState& pm = ctx->pixel;
  for (int c = 0; c < 4; ++c)
    if (!(pm.bias[c] == 0.0f && pm.scale[c] == 1.0f)) return false;
  return !pm.mapColor;
}

// The colour comes with the pixels, so the Color register is not loaded; depth and palette are
// those of the raster position.
void DrawPixelsColor(RenderContext* ctx, PixelRectRequest* rq) {
  uint32_t* pro = ctx->prologueImage;
  pro[kProRegister2] = DepthCopy(ctx);
  pro[kProPaletteSelect] = RasterPalette(ctx);
  uint32_t* w = ReserveCommandRoom(ctx, 20);
  *w++ = engine::LoadRegister(Reg::Depth, Reg::RasterMode);
  *w++ = pro[kProRegister2];
  *w++ = ModeCopy(ctx);
  *w++ = kLoadPaletteSelect;
  *w++ = pro[kProPaletteSelect];
  ctx->commandWritePointer = w;
  // The fast writers are chosen only when nothing would alter a pixel on its way: no float data,
  // byte swap, transfer, texture or fog.
  const bool fast = rq->typeIndex != kTypeFloat && !rq->swapBytes && IdentityColorTransfer(ctx) &&
                    !(ctx->stateFlags & kFlagTexture) && !ctx->enable.fog;
  // The format range test also protects the table lookup, whose entry 0 is kFormatRed.
  if (!ZoomOne(rq))
    WriteZoomedColorImage(ctx, rq);
  else if (fast && rq->formatIndex >= kFormatRed && rq->formatIndex <= kFormatLuminanceAlpha)
    DrawPixelsFastProcs[rq->formatIndex - kFormatRed](ctx, rq);
  else
    WriteColorImage(ctx, rq);
  RestorePalette(ctx);
}

// The palette index comes with each pixel, so no palette register is loaded beforehand; the colour
// is the raster colour.
void DrawPixelsPaletteIndex(RenderContext* ctx, PixelRectRequest* rq) {
  uint32_t* pro = ctx->prologueImage;
  pro[kProColor] = ctx->colorRegister = RasterFragmentColor(ctx);
  pro[kProRegister2] = DepthCopy(ctx);
  // Four words plus the two of a possible patch.
  uint32_t* w = ReserveCommandRoom(ctx, 24);
  *w++ = engine::LoadRegister(Reg::Color, Reg::Depth, Reg::RasterMode);
  *w++ = pro[kProColor];
  *w++ = pro[kProRegister2];
  *w++ = ModeCopy(ctx);
  ctx->commandWritePointer = SelectPairKind(ctx, w, true);
  const PixelModeState& pm = ctx->pixel;
  // An index shift or offset would change the stored index, so either one rules out the fast
  // writer.
  const bool fast = rq->typeIndex != kTypeFloat && !rq->swapBytes && pm.indexShift == 0 && pm.indexOffset == 0;
  if (!ZoomOne(rq))
    WriteZoomedPairImage(ctx, rq);
  else
    (fast ? WriteFastPaletteImage : WritePairImage)(ctx, rq);
  RestorePalette(ctx);
}

// Both words of a pixel come from the image, colour and palette index, so neither register is
// loaded. CopyPixelsProc gets here through ReadAndDraw; DrawPixelsProc refuses this format index.
void DrawPixelsColorPalette(RenderContext* ctx, PixelRectRequest* rq) {
  uint32_t* pro = ctx->prologueImage;
  pro[kProRegister2] = DepthCopy(ctx);
  uint32_t* w = ReserveCommandRoom(ctx, 20);
  *w++ = engine::LoadRegister(Reg::Depth, Reg::RasterMode);
  *w++ = pro[kProRegister2];
  *w++ = ModeCopy(ctx);
  ctx->commandWritePointer = SelectPairKind(ctx, w, true);
  (ZoomOne(rq) ? WriteColorPaletteImage : WriteZoomedColorPaletteImage)(ctx, rq);
  RestorePalette(ctx);
}

}  // namespace

// Indexed by format index, so the order must follow FormatIndexOf: 0 is colour index, 1 stencil, 2
// depth, 3 to 10 the colour formats, 11 the palette index. The null entries draw nothing.
const PixelRectProc DrawPixelsFormatProcs[14] = {
    &DrawPixelsIndex, nullptr,          &DrawPixelsDepth, &DrawPixelsColor,        &DrawPixelsColor,
    &DrawPixelsColor, &DrawPixelsColor, &DrawPixelsColor, &DrawPixelsColor,        &DrawPixelsColor,
    &DrawPixelsColor, &DrawPixelsPaletteIndex, &DrawPixelsColorPalette, nullptr,
};

// Everything that can refuse the call is checked before the packet is closed or a header bit
// changed, so a rejected image leaves the command stream untouched.
void DrawPixelsProc(RenderContext* ctx, int32_t width, int32_t height, uint32_t format, uint32_t type,
                    const void* pixels, bool fromList) {
  const PixelStoreModes& store = fromList ? kListPixelStore : ctx->unpack;
  PixelRectRequest rq{};
  rq.formatIndex = FormatIndexOf(format);
  rq.typeIndex = TypeIndexOf(type);
  ImageLayout l;
  if (rq.formatIndex < 0 || rq.formatIndex >= 12 || rq.typeIndex < 0 ||
      !LayoutClientImage(store, width, height, rq.formatIndex, rq.typeIndex, &l))
    return;
  const PixelRectProc handler = DrawPixelsFormatProcs[rq.formatIndex];
  if (!handler) return;
  // An image the client's pointer cannot address draws nothing, like an
  // empty one; the register loads still go out.
  const bool readable = l.spanBytes != 0 && ImageAddressable(pixels, l);
  const VertexRecord& rv = ctx->rasterPosVertex;
  rq.x = rv.window[0];
  rq.y = rv.window[1];
  // An unreadable image gets zero size and a null pointer, which is why the pointer steps below
  // are guarded.
  rq.width = readable ? width : 0;
  rq.height = readable ? height : 0;
  rq.components = FormatComponentCount[rq.formatIndex];
  rq.elementSize = TypeElementSize[rq.typeIndex];
  rq.zoomX = ctx->pixel.zoomX;
  rq.zoomY = ctx->pixel.zoomY;
  rq.swapBytes = store.swapBytes != 0;
  // Never written through: draws only read the client image.
  auto* p = readable ? const_cast<uint8_t*>(static_cast<const uint8_t*>(pixels)) + l.firstByte : nullptr;
  const ptrdiff_t rowBytes = ptrdiff_t(l.rowBytes);
  if (rq.typeIndex == kTypeBitmap) {
    rq.bitOffset = l.bitOffset;
    ctx->baseHeader |= engine::kBitMapOpaque;
    if (NegativeZoom(rq.zoomX)) {
      // Moves to the byte holding the row's last bit: width 10 at bit offset 3 ends at bit 12,
      // which is in byte 1.
      if (p) p += (int64_t(rq.width) + rq.bitOffset - 1) / 8;
      // The offset counted from the other end of that byte. In the same example bit 12 is bit 4 of
      // byte 1, and -13 & 7 gives 3, which is 7 - 4. It only fits together with the reversed bit
      // order set below.
      rq.bitOffset = uint32_t(-int64_t(rq.width) - int64_t(rq.bitOffset)) & 7;
      rq.pixelStep = -1;
      rq.lsbFirst = !store.lsbFirst;
      rq.zoomX = -rq.zoomX;
      // zoomX is positive by now: x 100, width 10 and an original zoom of -2 give 80.
      rq.x = rq.x - float(rq.width) * rq.zoomX;
    } else {
      rq.pixelStep = 1;
      rq.lsbFirst = store.lsbFirst != 0;
    }
  } else {
    const ptrdiff_t group = ptrdiff_t(l.groupBytes);
    rq.pixelStep = group;
    if (NegativeZoom(rq.zoomX)) {
      // To the first byte of the last pixel: width 100 with 4-byte groups moves 396 bytes.
      if (p && rq.width > 0) p += ptrdiff_t(rq.width - 1) * group;
      rq.pixelStep = -group;
      rq.zoomX = -rq.zoomX;
      rq.x = rq.x - float(rq.width) * rq.zoomX;
    }
  }
  rq.rowStep = rowBytes;
  // Client rows run from the bottom up, so a positive zoom keeps their order. A negative one
  // starts at the last row, steps back, and moves y down by the zoomed height.
  if (NegativeZoom(rq.zoomY)) {
    if (p && rq.height > 0) p += ptrdiff_t(rq.height - 1) * rowBytes;
    rq.rowStep = -rowBytes;
    rq.zoomY = -rq.zoomY;
    rq.y = rq.y - float(rq.height) * rq.zoomY;
  }
  rq.pixels = p;
  CloseOpenPacket(ctx);
  handler(ctx, &rq);
}

}  // namespace kmx::icd
