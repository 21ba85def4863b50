// Client images: format and type indices, the pixel-rectangle request that the
// bitmap, draw, read and copy paths hand to their per-format routines, and the
// layout of an image in client memory under the pixel-store modes. Shared by
// pixel rectangles, texture images and display-list storage of images.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/render_context.h"

namespace kmx::icd {

// ---- Format and type indices ---------------------------------------------------

enum FormatIndex : int32_t {
  kFormatColorIndex = 0,
  kFormatStencilIndex = 1,
  kFormatDepth = 2,
  kFormatRed = 3,
  kFormatGreen = 4,
  kFormatBlue = 5,
  kFormatAlpha = 6,
  kFormatRgb = 7,
  kFormatRgba = 8,
  kFormatLuminance = 9,
  kFormatLuminanceAlpha = 10,
  kFormatPaletteIndex = 11,  // PaletteIndexFormat, 0x80C0
  kFormatColorPalette = 12,  // ColorPaletteFormat: colour word then palette word, copies only
};

// Colour words of texels and fast-path pixels: red in the low byte, alpha in
// the high one.
constexpr uint32_t kColorWordAlpha = 0xFF000000u;  // the alpha byte; on its own, opaque
constexpr uint32_t kLuminanceToRgb = 0x010101u;    // a luminance byte times this: grey
constexpr int32_t kFormatIndexCount = 13;
constexpr uint32_t kPaletteIndexFormat = 0x80C0;

enum TypeIndex : int32_t {
  kTypeByte = 0,
  kTypeUnsignedByte = 1,
  kTypeShort = 2,
  kTypeUnsignedShort = 3,
  kTypeInt = 4,
  kTypeUnsignedInt = 5,
  kTypeFloat = 6,
  kTypeBitmap = 7,
};
constexpr int32_t kTypeIndexCount = 8;

// By format index; the colour-palette format is two words of 4 bytes.
inline constexpr int32_t FormatComponentCount[kFormatIndexCount] = {1, 1, 1, 1, 1, 1, 1, 3, 4, 1, 2, 1, 2};
// By type index, bytes per element.
inline constexpr int32_t TypeElementSize[kTypeIndexCount] = {1, 1, 2, 2, 4, 4, 4, 1};

// The index of a client format or type, -1 for an enumerant that has none.
int32_t FormatIndexOf(uint32_t format);
int32_t TypeIndexOf(uint32_t type);

// ---- The request ------------------------------------------------------------------

struct PixelRectRequest {
  // Draws and bitmaps: window position of the lower-left corner, biased by
  // 4096. Reads: device column and top row of the rectangle.
  float x, y;
  int32_t formatIndex;
  int32_t typeIndex;
  int32_t width, height;
  int32_t components;
  int32_t elementSize;
  float zoomX, zoomY;     // never negative once a handler sees the request
  ptrdiff_t pixelStep;    // bytes from pixel to pixel (bitmaps: byte step +1 or -1)
  ptrdiff_t rowStep;      // bytes from row to row in drawing order
  uint32_t bitOffset;     // bitmaps: bit of the first pixel in its byte
  bool lsbFirst;          // bitmaps
  bool swapBytes;         // multi-byte elements stored most significant byte first
  // First pixel of the first row in drawing order: the client image (draws,
  // never written through) or the client destination (reads).
  uint8_t* pixels;
  const uint32_t* pixelBuffer;  // reads: the filled pixel buffer, null when the read failed
};

// ---- Client image layout -------------------------------------------------------------

// Images replayed from a display list: packed rows, least significant bit first.
constexpr PixelStoreModes kListPixelStore = {0, 1, 0, 0, 0, 1};

// Where a width x height image lies in client memory under a set of
// pixel-store modes. Every offset counts bytes from the client pointer.
struct ImageLayout {
  uint64_t rowBytes;    // stride from row to row
  uint64_t groupBytes;  // bytes per pixel (0 for bitmaps)
  uint64_t firstByte;   // first pixel of the lowest row
  uint32_t bitOffset;   // bitmaps: bit of that pixel within its byte
  uint64_t spanBytes;   // one past the last byte the image reaches; 0 for an empty image
};

// Fills `out` for a format and type index; false when an offset or size
// cannot be represented (the caller records GL_INVALID_VALUE).
bool LayoutClientImage(const PixelStoreModes& store, int32_t width, int32_t height, int32_t formatIndex,
                       int32_t typeIndex, ImageLayout* out);
// Whether the image of `layout` can be addressed from `base` without
// leaving the address space.
bool ImageAddressable(const void* base, const ImageLayout& layout);

// Byte size of the tightly packed image (no alignment, row length or skip);
// false when it does not fit in 64 bits or a pointer difference.
bool ComputeImageSize(int32_t width, int32_t height, uint32_t format, uint32_t type, uint64_t* bytes);

// Copies the image under `store` into `destination`, tightly packed: bitmaps
// as rows of (width + 7) / 8 bytes, least significant bit first; other types
// as rows of width x components x element size bytes with multi-byte
// elements in host order. `destination` holds ComputeImageSize bytes. False
// (nothing written) for an unknown format or type or an image whose layout
// cannot be represented.
bool UnpackClientImage(const PixelStoreModes& store, int32_t width, int32_t height, uint32_t format, uint32_t type,
                       const void* source, void* destination);
// The same under the context's unpack modes.
bool UnpackClientImage(const RenderContext* ctx, int32_t width, int32_t height, uint32_t format, uint32_t type,
                       const void* source, void* destination);

// A byte with its bit order reversed.
constexpr uint8_t ReverseBits(uint8_t b) {
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// The window height that turns GL rows into device rows.
inline int32_t PixelWindowHeight(const RenderContext* ctx) { return ctx->viewport.windowHeight; }

}  // namespace kmx::icd
