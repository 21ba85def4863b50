// The pixel-rectangle paths of the client driver: reading the frame buffer
// into the pixel buffer and packing it into client images, drawing client
// images as engine packets, and copying rectangles.
#pragma once

#include <bit>
#include <cstdint>

#include "core/render_context.h"
#include "pixel/image.h"

namespace kmx::icd {

// ---- Reads ----------------------------------------------------------------------

// Read kinds of the read request's mode word (bits 16-18).
constexpr uint32_t kReadKindColor = 0x00000;
constexpr uint32_t kReadKindDepth = 0x10000;
constexpr uint32_t kReadKindPalette = 0x30000;
constexpr uint32_t kReadKindColorPalette = 0x40000;

// Buffer bits of the read mode word (and of the copy mode) for GL_READ_BUFFER.
uint32_t ReadBufferBits(uint32_t readBuffer);

// Reads the request's rectangle (x, y the device column and top row) into
// the pixel buffer, top row first, and points the request's pixelBuffer at
// it; null when no buffer could be provided or the display driver did not
// fill it. Returns the escape's result.
int ReadFramebufferRect(RenderContext* ctx, PixelRectRequest* rq, uint32_t readKind);

using PixelRectProc = void (*)(RenderContext*, PixelRectRequest*);

// Readers by format index (null: the format reads nothing).
extern const PixelRectProc ReadPixelsFormatProcs[12];

// Packs a rectangle of PackedColor words (rows `sourceRowWords` apart, in the
// request's row order) into the client image the request describes, under
// the pixel-transfer scales and biases: format index 3-10 (red to
// luminance-alpha). The readers use it on the pixel buffer; texture reads
// use it on texel words.
void PackColorWords(RenderContext* ctx, const PixelRectRequest& rq, const uint32_t* source, size_t sourceRowWords);

// ---- Draws ----------------------------------------------------------------------

// Runs the validate procedure when any state is dirty, as the pixel
// rectangles do before they draw.
void ValidateForPixels(RenderContext* ctx);
// The error glDrawPixels records for its size, format and type (the image's
// layout under the unpack modes included); GL_NO_ERROR when it may draw.
uint32_t DrawPixelsArgumentError(const RenderContext* ctx, int32_t width, int32_t height, uint32_t format,
                                 uint32_t type);

// Handlers by format index (null: nothing is drawn).
extern const PixelRectProc DrawPixelsFormatProcs[14];

// Fetchers by format index: one client pixel to an engine word (a
// PackedColor, a depth value or a palette index).
using PixelFetchProc = uint32_t (*)(RenderContext*, const PixelRectRequest*, const uint8_t* pixel);
extern const PixelFetchProc DrawPixelsFetchProcs[12];

// Image writers.
void WriteBitmapImage(RenderContext* ctx, const PixelRectRequest* rq);
void WriteZoomedBitmapImage(RenderContext* ctx, const PixelRectRequest* rq);
void WriteColorImage(RenderContext* ctx, const PixelRectRequest* rq);
void WritePairImage(RenderContext* ctx, const PixelRectRequest* rq);
void WriteFastDepthImage(RenderContext* ctx, const PixelRectRequest* rq);
void WriteFastPaletteImage(RenderContext* ctx, const PixelRectRequest* rq);
void WriteColorPaletteImage(RenderContext* ctx, const PixelRectRequest* rq);
void WriteZoomedColorImage(RenderContext* ctx, const PixelRectRequest* rq);
void WriteZoomedPairImage(RenderContext* ctx, const PixelRectRequest* rq);
void WriteZoomedColorPaletteImage(RenderContext* ctx, const PixelRectRequest* rq);
// By format index 3-10 (red to luminance-alpha), for integer types at zoom 1
// without transfer.
using PixelWriterProc = void (*)(RenderContext*, const PixelRectRequest*);
extern const PixelWriterProc DrawPixelsFastProcs[8];

// Snaps a biased window coordinate to the pixel grid: ceil(f(v + 0.5)) - 4097.
int32_t SnapToPixel(float v);

// A zoom factor that mirrors the walk: the sign bit set, but not -0.0.
inline bool NegativeZoom(float v) {
  const uint32_t b = std::bit_cast<uint32_t>(v);
  return (b & 0x80000000u) && b != 0x80000000u;
}

// ---- Copies ---------------------------------------------------------------------

// Draw bits of the copy mode for GL_DRAW_BUFFER; -1 for GL_NONE (no copy).
int32_t CopyDrawBits(uint32_t drawBuffer);

}  // namespace kmx::icd
