// Reading the frame buffer: the display driver copies a window rectangle into
// the context's pixel buffer, top row first, and the readers pack it into the
// client image under the pack modes and the pixel-transfer state.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/command_buffer.h"
#include "core/services.h"
#include "kmx/checked_convert.h"
#include "kmx/escape.h"
#include "kmx/spanbuf.h"
#include "pixel/pixel_rect.h"
#include "state/state_entry.h"

namespace kmx::icd {

// ReadPixelsProc turns a GL rectangle into a PixelRectRequest clipped at the window's left and top
// edges, and picks a reader by format index. The reader calls ReadFramebufferRect to have the
// rectangle placed in ctx->pixelBuffer, then converts it row by row. Each reader has a fast route
// for data that already has the client's form and a general one that scales, biases and stores
// through a table indexed by type. A null pixelBuffer in the request means there is nothing to
// convert. PackColorWords gives other callers the colour conversion without the read.
static_assert(kReadKindColor == kmx::kReadColour << kmx::kReadKindShift);
static_assert(kReadKindDepth == kmx::kReadDepth << kmx::kReadKindShift);
static_assert(kReadKindPalette == kmx::kReadPalette << kmx::kReadKindShift);
static_assert(kReadKindColorPalette == kmx::kReadColourAndPalette << kmx::kReadKindShift);

uint32_t ReadBufferBits(uint32_t readBuffer) {
  switch (readBuffer) {
    case GL_FRONT_RIGHT:
    case GL_RIGHT: return kmx::kReadRightEye;
    case GL_BACK_LEFT:
    case GL_BACK: return kmx::kReadBack;
    case GL_BACK_RIGHT: return kmx::kReadBack | kmx::kReadRightEye;
    default: return 0;  // the front left buffer
  }
}

namespace {

// Upper limit for the width and height of a single read request, applied in ReadPixelsProc.
constexpr int32_t kEngineRange = 2048;
constexpr float kInv255 = 0.003921569f;  // 0x3B808081
// The divisor is 2^32 - 256, the largest float below 2^32 and the scale that drawn depth values
// are multiplied by, so a depth of 1 survives a draw and a read.
constexpr double kInvDepthMax = 1.0 / 4294967040.0;

// ---- Stores -----------------------------------------------------------------------

// A value of `size` bytes, most significant byte first when swapping.
void PutElement(uint8_t* d, uint32_t v, int32_t size, bool swap) {
  // The value 0x1234 in two bytes is stored as 34 12, or as 12 34 when swapping. Bits above the
  // element size are dropped.
  for (int32_t b = 0; b < size; ++b) d[swap ? size - 1 - b : b] = uint8_t(v >> (8 * b));
}

// v is already in [0, 1]; the conversions saturate all the same.
template <int32_t Type>
uint32_t ComponentBits(float v) {
  // The 32-bit integer types are scaled in double because a float cannot hold their limits:
  // 4294967295 would round up to 4294967296.
  if constexpr (Type == kTypeByte) return uint32_t(SaturateToInt32(v * 127.5f));
  else if constexpr (Type == kTypeUnsignedByte) return SaturateToUint32(v * 255.0f + 0.5f);
  else if constexpr (Type == kTypeShort) return uint32_t(SaturateToInt32(v * 32767.5f));
  else if constexpr (Type == kTypeUnsignedShort) return SaturateToUint32(v * 65535.0f + 0.5f);
  else if constexpr (Type == kTypeInt) return uint32_t(SaturateToInt32(double(v) * 2147483647.5));
  else if constexpr (Type == kTypeUnsignedInt) return SaturateToUint32(double(v) * 4294967295.0 + 0.5);
  else {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
  }
}

template <int32_t Type>
uint32_t IndexBits(int32_t i) {
  if constexpr (Type == kTypeFloat) {
    const float f = float(i);
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
  } else {
    // Narrower types keep only the low bytes, which PutElement selects.
    return uint32_t(i);
  }
}

// Clamped on the bit pattern first, so no value out of [0, 1] (a
// not-a-number included) reaches the conversion.
template <int32_t Type>
void StoreComponent(const RenderContext* ctx, uint8_t* d, float v) {
  PutElement(d, ComponentBits<Type>(ClampUnitBits(v)), TypeElementSize[Type], ctx->pack.swapBytes != 0);
}

template <int32_t Type>
void StoreIndex(const RenderContext* ctx, uint8_t* d, int32_t i) {
  PutElement(d, IndexBits<Type>(i), TypeElementSize[Type], ctx->pack.swapBytes != 0);
}

using ComponentStore = void (*)(const RenderContext*, uint8_t*, float);
using IndexStore = void (*)(const RenderContext*, uint8_t*, int32_t);

// Both tables are indexed by typeIndex, so their order must follow the kType constants. They have
// no bitmap entry; ReadPixelsProc turns that type away beforehand.
const ComponentStore ReadPixelsStoreProcs[7] = {
    &StoreComponent<kTypeByte>,  &StoreComponent<kTypeUnsignedByte>, &StoreComponent<kTypeShort>,
    &StoreComponent<kTypeUnsignedShort>, &StoreComponent<kTypeInt>, &StoreComponent<kTypeUnsignedInt>,
    &StoreComponent<kTypeFloat>};
const IndexStore ReadPixelsIndexStoreProcs[7] = {
    &StoreIndex<kTypeByte>, &StoreIndex<kTypeUnsignedByte>, &StoreIndex<kTypeShort>, &StoreIndex<kTypeUnsignedShort>,
    &StoreIndex<kTypeInt>,  &StoreIndex<kTypeUnsignedInt>,  &StoreIndex<kTypeFloat>};

// ---- Colour formats ------------------------------------------------------------------

// The colour channels (bit c = channel c of a PackedColor) a format reads.
constexpr uint32_t ChannelsOf(int32_t format) {
  switch (format) {
    case kFormatRed: return 0x1;
    case kFormatGreen: return 0x2;
    case kFormatBlue: return 0x4;
    case kFormatAlpha: return 0x8;
    case kFormatRgb:
    // Luminance is the sum of red, green and blue, so it depends on all three channels.
    case kFormatLuminance: return 0x7;
    default: return 0xF;  // RGBA, luminance-alpha
  }
}

// Only channels the format reads count: a blue scale of 2 does not keep a GL_RED read off the fast
// route.
bool IdentityTransfer(const RenderContext* ctx, uint32_t channels) {
  const PixelModeState& p = ctx->pixel;
  for (int c = 0; c < 4; ++c)
    if ((channels >> c & 1) && !(p.bias[c] == 0.0f && p.scale[c] == 1.0f)) return false;
  return true;
}

// The source channels are unsigned bytes already, so with no transfer in effect they can be moved
// without going through float.
bool FastColorRead(const RenderContext* ctx, const PixelRectRequest& rq, uint32_t channels) {
  return rq.typeIndex == kTypeUnsignedByte && !rq.swapBytes && !ctx->pixel.mapColor && IdentityTransfer(ctx, channels);
}

uint32_t Channel(uint32_t word, int c) { return (word >> (8 * c)) & 0xFF; }

template <int32_t Format>
void FastColorRow(const uint32_t* src, uint8_t* d, int32_t width, ptrdiff_t pixelStep) {
  // A packed word has red in its lowest byte, which in little-endian memory is the client's R, G,
  // B, A order, so the row is copied whole.
  if constexpr (Format == kFormatRgba) {
    std::memcpy(d, src, size_t(width) * 4);
    return;
  }
  for (int32_t p = 0; p < width; ++p, d += pixelStep) {
    const uint32_t w = src[p];
    if constexpr (Format == kFormatRgb) {
      d[0] = uint8_t(Channel(w, 0));
      d[1] = uint8_t(Channel(w, 1));
      d[2] = uint8_t(Channel(w, 2));
    } else if constexpr (Format == kFormatLuminance || Format == kFormatLuminanceAlpha) {
      // The sum is capped, not wrapped: 100 + 120 + 80 = 300 is stored as 255. The general route
      // gets the same limit from the clamp in StoreComponent.
      d[0] = uint8_t(std::min<uint32_t>(Channel(w, 0) + Channel(w, 1) + Channel(w, 2), 255));
      if constexpr (Format == kFormatLuminanceAlpha) d[1] = uint8_t(Channel(w, 3));
    } else {
      // The four single-channel formats are consecutive, so the difference is the channel number:
      // 0 for red up to 3 for alpha.
      d[0] = uint8_t(Channel(w, Format - kFormatRed));
    }
  }
}

template <int32_t Format>
void GeneralColorRow(RenderContext* ctx, const PixelRectRequest& rq, const uint32_t* src, uint8_t* d) {
  constexpr uint32_t channels = ChannelsOf(Format);
  const PixelModeState& pm = ctx->pixel;
  const ComponentStore store = ReadPixelsStoreProcs[rq.typeIndex];
  const ptrdiff_t e = rq.elementSize;
  for (int32_t p = 0; p < rq.width; ++p, d += rq.pixelStep) {
    // Channels outside the format stay 0 and are not stored. Results may leave [0, 1] here:
    // channel 128 at scale 2 gives about 1.004, which the store clamps to 1.
    float t[4] = {};
    for (int c = 0; c < 4; ++c)
      if (channels >> c & 1) t[c] = pm.bias[c] + pm.scale[c] * (float(Channel(src[p], c)) * kInv255);
    if constexpr (Format == kFormatLuminance || Format == kFormatLuminanceAlpha) {
      // The clamp applies to the sum, so a negative bias in one channel can still offset another.
      store(ctx, d, t[0] + t[1] + t[2]);
      if constexpr (Format == kFormatLuminanceAlpha) store(ctx, d + e, t[3]);
    } else if constexpr (Format == kFormatRgb || Format == kFormatRgba) {
      for (int c = 0; c < (Format == kFormatRgb ? 3 : 4); ++c) store(ctx, d + c * e, t[c]);
    } else {
      store(ctx, d, t[Format - kFormatRed]);
    }
  }
}

template <int32_t Format>
void PackColorRect(RenderContext* ctx, const PixelRectRequest& rq, const uint32_t* source, size_t sourceRowWords) {
  // Decided once, since type and transfer state hold for the whole rectangle.
  const bool fast = FastColorRead(ctx, rq, ChannelsOf(Format));
  uint8_t* row = rq.pixels;
  // The source advances in words and the client image in bytes; rowStep may be negative, as it is
  // for glReadPixels.
  for (int32_t r = 0; r < rq.height; ++r, source += sourceRowWords, row += rq.rowStep) {
    if (fast)
      FastColorRow<Format>(source, row, rq.width, rq.pixelStep);
    else
      GeneralColorRow<Format>(ctx, rq, source, row);
  }
}

template <int32_t Format>
void ReadColor(RenderContext* ctx, PixelRectRequest* rq) {
  ReadFramebufferRect(ctx, rq, kReadKindColor);
  // A failed read leaves the client's memory as it was.
  if (!rq->pixelBuffer) return;
  PackColorRect<Format>(ctx, *rq, rq->pixelBuffer, size_t(rq->width));
}

// ---- Depth and palette indexes -------------------------------------------------------

void ReadPixelsDepth(RenderContext* ctx, PixelRectRequest* rq) {
  ReadFramebufferRect(ctx, rq, kReadKindDepth);
  if (!rq->pixelBuffer) return;
  const PixelModeState& pm = ctx->pixel;
  // With this type and no transfer the depth words are copied unchanged, so they keep all 32 bits,
  // which a trip through float would not.
  const bool fast = rq->typeIndex == kTypeUnsignedInt && !rq->swapBytes && pm.bias[4] == 0.0f && pm.scale[4] == 1.0f;
  const ComponentStore store = ReadPixelsStoreProcs[rq->typeIndex];
  const uint32_t* src = rq->pixelBuffer;
  uint8_t* row = rq->pixels;
  for (int32_t r = 0; r < rq->height; ++r, src += rq->width, row += rq->rowStep) {
    if (fast) {
      std::memcpy(row, src, size_t(rq->width) * 4);
      continue;
    }
    uint8_t* d = row;
    for (int32_t p = 0; p < rq->width; ++p, d += rq->pixelStep) {
      // Worked in double because a float's 24-bit significand cannot hold a 32-bit depth word.
      double v = double(pm.bias[4]) + double(pm.scale[4]) * (double(src[p]) * kInvDepthMax);
      // Held near [0, 1] so that the float the store clamps is representable.
      if (v > 2.0) v = 2.0;
      // Both limits lie outside [0, 1], so the clamp in the store still gives 1 or 0.
      if (v < -2.0) v = -2.0;
      store(ctx, d, float(v));
    }
  }
}

void ReadPixelsPaletteIndex(RenderContext* ctx, PixelRectRequest* rq) {
  ReadFramebufferRect(ctx, rq, kReadKindPalette);
  if (!rq->pixelBuffer) return;
  const PixelModeState& pm = ctx->pixel;
  const bool fast = rq->typeIndex == kTypeUnsignedByte && !rq->swapBytes && pm.indexShift == 0 && pm.indexOffset == 0;
  const IndexStore store = ReadPixelsIndexStoreProcs[rq->typeIndex];
  // Keeps the shift defined and the product small: 7 * 256 shifted left by 31 is far within 64
  // bits.
  const int32_t shift = std::clamp(pm.indexShift, -31, 31);
  const uint32_t* src = rq->pixelBuffer;
  uint8_t* row = rq->pixels;
  for (int32_t r = 0; r < rq->height; ++r, src += rq->width, row += rq->rowStep) {
    uint8_t* d = row;
    for (int32_t p = 0; p < rq->width; ++p, d += rq->pixelStep) {
      // Only the low three bits of each word are the index; the rest is ignored on both routes.
      const int64_t index = int64_t(src[p] & 7);
      if (fast) {
        *d = uint8_t(index);
        continue;
      }
      // Eight fraction bits let a right shift keep its remainder until the offset is added. Index
      // 5, shift -1, offset 1: 1280 becomes 640, plus 256 is 896, and 896 >> 8 is 3. The fraction
      // is dropped, not rounded.
      const int64_t fixed = index * 256;
      const int64_t shifted = shift >= 0 ? fixed * (int64_t{1} << shift) : fixed >> -shift;
      // Palette indexes wrap modulo 8.
      store(ctx, d, int32_t(((shifted + int64_t(pm.indexOffset) * 256) >> 8) & 7));
    }
  }
}

}  // namespace

// Indexed by format index, so the order must follow the kFormat constants. ReadPixelsProc returns
// at a null entry without writing to the client image.
const PixelRectProc ReadPixelsFormatProcs[12] = {
    nullptr,
    nullptr,
    &ReadPixelsDepth,
    &ReadColor<kFormatRed>,
    &ReadColor<kFormatGreen>,
    &ReadColor<kFormatBlue>,
    &ReadColor<kFormatAlpha>,
    &ReadColor<kFormatRgb>,
    &ReadColor<kFormatRgba>,
    &ReadColor<kFormatLuminance>,
    &ReadColor<kFormatLuminanceAlpha>,
    &ReadPixelsPaletteIndex,
};

void PackColorWords(RenderContext* ctx, const PixelRectRequest& rq, const uint32_t* source, size_t sourceRowWords) {
  using Packer = void (*)(RenderContext*, const PixelRectRequest&, const uint32_t*, size_t);
  static constexpr Packer kPackers[8] = {
      &PackColorRect<kFormatRed>,       &PackColorRect<kFormatGreen>, &PackColorRect<kFormatBlue>,
      &PackColorRect<kFormatAlpha>,     &PackColorRect<kFormatRgb>,   &PackColorRect<kFormatRgba>,
      &PackColorRect<kFormatLuminance>, &PackColorRect<kFormatLuminanceAlpha>};
  // Guards the table, which starts at kFormatRed; a depth, index or palette format writes nothing.
  if (rq.formatIndex < kFormatRed || rq.formatIndex > kFormatLuminanceAlpha) return;
  kPackers[rq.formatIndex - kFormatRed](ctx, rq, source, sourceRowWords);
}

int ReadFramebufferRect(RenderContext* ctx, PixelRectRequest* rq, uint32_t readKind) {
  // Cleared first so that each early return, and a refused read, leaves null as the sign that no
  // pixels arrived.
  rq->pixelBuffer = nullptr;
  const int32_t x = int32_t(rq->x), y = int32_t(rq->y);
  // The combined kind takes room for two words per pixel, the others for one.
  const uint64_t wordsPerPixel = readKind == kReadKindColorPalette ? 2 : 1;
  // Reserves one row more than the rectangle has. A 100 x 10 colour read needs 11 * 100 * 4 = 4400
  // bytes, which two pages of 4096 would hold. The 64-bit arithmetic keeps the product from
  // wrapping before the limit test below.
  const uint64_t need = (uint64_t(rq->height) + 1) * uint64_t(rq->width) * 4 * wordsPerPixel;
  // The mapping's true size is whole pages; the display driver is told that.
  const uint64_t pages = (need + KMX_PAGE_SIZE - 1) / KMX_PAGE_SIZE * KMX_PAGE_SIZE;
  SharedAreaDesc& buffer = ctx->pixelBuffer;
  // An empty rectangle ends here without a command, and a size beyond 32 bits is refused before it
  // is narrowed.
  if (need == 0 || pages > UINT32_MAX || !EnsureSharedBuffer(ctx, uint32_t(pages), &buffer) || !buffer.view)
    return 0;
  kmx::SpanPayload p{};
  p.mappingId = buffer.id;
  p.mappingSize = buffer.size;
  p.bufferKinds = readKind | ReadBufferBits(ctx->readBuffer.given);
  // The low half holds x and the high half y, so column 3 and row 2 give 0x00020003. Values above
  // 16 bits would be cut, which is why ReadPixelsProc bounds position and size first.
  p.origin = uint32_t(x & 0xFFFF) | uint32_t(y & 0xFFFF) << 16;
  p.extent = uint32_t(rq->width & 0xFFFF) | uint32_t(rq->height & 0xFFFF) << 16;
  static_assert(sizeof p == 5 * 4);
  uint32_t words[5];
  std::memcpy(words, &p, sizeof p);
  const int result = SendGlCommand(ctx, kmx::GlCmdReadRect, kmx::OPENGL_CMD_WANT_WNDOBJ, words, 5, nullptr, 0);
  // A read the display driver refused leaves older contents: nothing to convert.
  if (result > 0) rq->pixelBuffer = static_cast<const uint32_t*>(buffer.view);
  return result;
}

void ReadPixelsProc(RenderContext* ctx, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format,
                    uint32_t type, void* pixels) {
  PixelRectRequest rq{};
  rq.formatIndex = FormatIndexOf(format);
  rq.typeIndex = TypeIndexOf(type);
  ImageLayout l;
  // Format and type are range-checked before anything indexes a table with them. A zero span means
  // an empty rectangle, and the addressing test must pass before pixels enters pointer arithmetic.
  if (rq.formatIndex < 0 || rq.formatIndex >= 12 || rq.typeIndex < 0 || rq.typeIndex == kTypeBitmap ||
      !LayoutClientImage(ctx->pack, width, height, rq.formatIndex, rq.typeIndex, &l) || l.spanBytes == 0 ||
      !ImageAddressable(pixels, l))
    return;
  const PixelRectProc reader = ReadPixelsFormatProcs[rq.formatIndex];
  if (!reader) return;
  rq.components = FormatComponentCount[rq.formatIndex];
  rq.elementSize = TypeElementSize[rq.typeIndex];
  rq.swapBytes = ctx->pack.swapBytes != 0;
  const ptrdiff_t group = ptrdiff_t(l.groupBytes);
  const ptrdiff_t rowBytes = ptrdiff_t(l.rowBytes);
  // The top window row goes to the client image's last row.
  uint8_t* dst = static_cast<uint8_t*>(pixels) + l.firstByte + ptrdiff_t(height - 1) * rowBytes;
  // In 64 bits, so that an extreme x or y cannot overflow in the sums below.
  int64_t w = width, h = height, left = x;
  // GL counts y from the bottom and the request from the top: in a window 600 high, y = 10 and
  // height 100 give top row 490.
  int64_t top = int64_t(PixelWindowHeight(ctx)) - h - y;
  // With x = -5 and width 20 the first five client pixels are skipped and left unwritten, and 15
  // are read from column 0.
  if (left < 0) {
    dst += -left * group;
    w += left;
    left = 0;
  }
  // Rows above the window are dropped from the end of the image. In a window 600 high, y = 550 and
  // height 100 give top = -50: dst moves back 50 rows and 50 rows remain.
  if (top < 0) {
    dst -= -top * rowBytes;
    h += top;
    top = 0;
  }
  // Clipping may leave nothing, and the origin has to fit the 16-bit fields of the command.
  if (w <= 0 || h <= 0 || left > INT16_MAX || top > INT16_MAX) return;
  rq.x = float(left);
  rq.y = float(top);
  // Columns and rows past the limit are not read, and their client pixels stay untouched.
  rq.width = int32_t(std::min<int64_t>(w, kEngineRange));
  rq.height = int32_t(std::min<int64_t>(h, kEngineRange));
  rq.pixels = dst;
  rq.pixelStep = group;
  // The buffer runs from the top row down while the client image runs from the bottom up, so the
  // destination steps backwards.
  rq.rowStep = -rowBytes;
  rq.zoomX = rq.zoomY = 1.0f;
  reader(ctx, &rq);
}

}  // namespace kmx::icd
