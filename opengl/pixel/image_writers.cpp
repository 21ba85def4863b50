// Image writers: a pixel-rectangle request as engine packets in the shared
// command buffer. At zoom 1 whole rectangles go as PutBitMap, PutBlk32 or
// PutBlk32x packets, clipped at the window's top-left corner and the engine's
// 2048-pixel range and split across as many halves as they need; zoomed, each
// source pixel is one RecFill behind a register load. The display driver clips
// to the window's right and bottom edges.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/command_buffer.h"
#include "kmx/checked_convert.h"
#include "kmx/engine.h"
#include "pixel/pixel_rect.h"
#include "raster/packet.h"
#include "raster/point.h"

namespace kmx::icd {

using engine::Prot;
using engine::Reg;
using raster::GrowBoxRect;
using raster::RoomShort;

namespace {

// Bounds the coordinates and sizes that go into a packet: an image starting at or past it is
// dropped, and a longer one is shortened to it.
constexpr int32_t kEngineRange = 2048;
constexpr uint32_t kLoadColor = engine::LoadRegister(Reg::Color);
constexpr uint32_t kLoadDepth = engine::LoadRegister(Reg::Depth);
constexpr uint32_t kLoadPaletteSelect = engine::LoadProtRegister(Prot::PaletteSelect);

// ---- Unzoomed writers -----------------------------------------------------------

// Where the clipped image lands and where its top row starts in the source.
struct Placed {
  // Device coordinates with rows counted downwards. After Place succeeds, x and top lie in 0..2047
  // and width and height in 1..2048.
  int32_t x, top, width, height;
  const uint8_t* row;  // the top row's first pixel (bitmaps: its byte)
  uint32_t bitOffset;
};

// Returns false, with *p untouched, when no pixel is left to draw. The arithmetic is 64-bit
// because SnapToPixel saturates at the int32 limits, where negating or subtracting in 32 bits
// could overflow.
bool Place(const RenderContext* ctx, const PixelRectRequest* rq, bool bitmap, Placed* p) {
  int64_t w = rq->width, h = rq->height;
  if (w <= 0 || h <= 0) return false;
  int64_t x = SnapToPixel(rq->x);
  // Turns the lower-left GL corner into the top device row: in a window 480 high, a 10-row image
  // at y = 0 gets top = 470 and covers rows 470 to 479.
  int64_t top = int64_t(PixelWindowHeight(ctx)) - h - SnapToPixel(rq->y);
  // Rows go top row first, so the source walks back from the last row.
  const uint8_t* row = rq->pixels + (h - 1) * rq->rowStep;
  uint32_t bitOffset = rq->bitOffset;
  if (x < 0) {
    const int64_t n = -x;
    w -= n;
    if (w <= 0) return false;
    if (bitmap) {
      // Bitmap columns are skipped by bit, not by byte: with bitOffset 3 and 10 columns cut, bit
      // is 13, so row moves one byte step and the new offset is 5.
      const uint64_t bit = uint64_t(bitOffset) + uint64_t(n);
      row += ptrdiff_t(bit / 8) * rq->pixelStep;
      bitOffset = uint32_t(bit & 7);
    } else {
      row += n * rq->pixelStep;
    }
    x = 0;
  }
  if (top < 0) {
    const int64_t n = -top;
    h -= n;
    if (h <= 0) return false;
    // Rows cut at the top are the last ones in drawing order, so the source start moves back
    // towards rq->pixels.
    row -= n * rq->rowStep;
    top = 0;
  }
  if (x >= kEngineRange || top >= kEngineRange) return false;
  // Cutting on the right and at the bottom leaves the first pixel where it is, so row and
  // bitOffset need no change here.
  w = std::min<int64_t>(w, kEngineRange);
  h = std::min<int64_t>(h, kEngineRange);
  if (w <= 0 || h <= 0) return false;
  *p = {int32_t(x), int32_t(top), int32_t(w), int32_t(h), row, bitOffset};
  return true;
}

// Writes the placed image in packets of as many rows as the halves hold.
// Body: header word, words per row, count word of a packet of `rows` rows, and
// the data words of one row.
template <class Body>
void WritePackets(RenderContext* ctx, const PixelRectRequest* rq, bool bitmap, const Body& body) {
  // Control runs from Place, through one room check for the whole image, to a loop that sends one
  // packet per pass and flushes between passes. Body supplies only the packet kind and the row
  // data.
  Placed p;
  if (!Place(ctx, rq, bitmap, &p)) return;
  // At least 1, since a placed image has a width of at least 1; the division by m below relies on
  // that.
  const uint32_t m = body.WordsPerRow(p);
  int32_t h = p.height;
  int32_t top = p.top;
  const uint8_t* row = p.row;
  // Asks for the whole image plus four header words, in bytes: 50 rows of 100 words need 20016.
  // Flushing first gives an image that would not fit the best chance of going out in one packet.
  if (RoomShort(ctx, uint32_t(uint64_t(h) * m * 4 + 16 > UINT32_MAX ? UINT32_MAX : uint64_t(h) * m * 4 + 16)))
    ctx->flushProc(ctx);
  for (;;) {
    // Read again on each pass because a flush changes the space available. With 1000 words left
    // and 100 words per row, (1000 - 4) / 100 lets 9 whole rows in; a row is never split between
    // packets.
    const auto left = uint64_t(ctx->commandLimit - ctx->commandWritePointer);
    const int64_t fit = left > 4 ? int64_t((left - 4) / m) : 0;
    const int32_t rows = int32_t(std::min<int64_t>(h, fit));
    if (rows <= 0) return;  // a half too small for one row: nothing can be sent
    // Grows the box by this packet's rows only, before the flush that may follow, so that each
    // batch accounts for what it holds.
    GrowBoxRect(ctx, p.x, top, p.width, rows);
    uint32_t* out = ctx->commandWritePointer;
    *out++ = body.Header(ctx);
    *out++ = engine::Pack(p.x, top);
    *out++ = engine::Pack(p.width, rows);
    *out++ = body.CountWord(p, uint32_t(rows) * m);
    // Source rows are walked against drawing order because device rows run from top to bottom. Row
    // must append exactly WordsPerRow words, or the count word already written would be wrong.
    for (int32_t r = 0; r < rows; ++r, row -= rq->rowStep) out = body.Row(ctx, rq, p, row, out);
    ctx->commandWritePointer = out;
    h -= rows;
    if (h == 0) return;
    top += rows;
    ctx->flushProc(ctx);
  }
}

struct BitmapBody {
  // The row keeps its leading offset bits, so they count towards its length: offset 5 and width 30
  // make 35 bits, hence 2 words.
  uint32_t WordsPerRow(const Placed& p) const { return (p.bitOffset + uint32_t(p.width) + 31) / 32; }
  uint32_t Header(const RenderContext* ctx) const { return engine::PutBitMap(ctx->baseHeader); }
  uint32_t CountWord(const Placed& p, uint32_t words) const { return engine::ImageWord(p.bitOffset, true, words); }
  // The pixels are not shifted to bit 0; CountWord passes the bit offset on in the packet instead.
  // For 35 bits, 5 source bytes are read and the last 3 bytes of the second word stay zero.
  uint32_t* Row(RenderContext*, const PixelRectRequest* rq, const Placed& p, const uint8_t* row, uint32_t* out) const {
    // Only the bytes that hold the row's pixels are read.
    const uint32_t bytes = (p.bitOffset + uint32_t(p.width) + 7) / 8;
    const uint32_t m = WordsPerRow(p);
    for (uint32_t k = 0; k < m; ++k) {
      uint32_t word = 0;
      for (uint32_t b = 0; b < 4 && 4 * k + b < bytes; ++b) {
        const uint8_t v = row[ptrdiff_t(4 * k + b) * rq->pixelStep];
        // The first byte goes into the low end of the word, with its first pixel in bit 0. Sources
        // with the most significant bit first are therefore reversed, 0x80 becoming 0x01.
        word |= uint32_t(rq->lsbFirst ? v : ReverseBits(v)) << (8 * b);
      }
      *out++ = word;
    }
    return out;
  }
};

// One word per pixel from `Pixel`.
template <class Pixel>
struct BlockBody {
  // Called once per pixel with the address of its first element; rq->pixelStep, not the format,
  // decides how far the source advances.
  Pixel pixel;
  uint32_t WordsPerRow(const Placed& p) const { return uint32_t(p.width); }
  uint32_t Header(const RenderContext* ctx) const { return engine::PutBlk32(ctx->baseHeader); }
  uint32_t CountWord(const Placed&, uint32_t words) const { return words; }
  uint32_t* Row(RenderContext* ctx, const PixelRectRequest* rq, const Placed& p, const uint8_t* row,
                uint32_t* out) const {
    for (int32_t i = 0; i < p.width; ++i, row += rq->pixelStep) *out++ = pixel(ctx, rq, row);
    return out;
  }
};

// Two words per pixel: the colour-register copy (or a colour from `First`)
// and a second word from `Second`.
template <class First, class Second>
struct PairBody {
  // Both are called with the same pixel address, and first's word precedes second's, so each
  // source pixel fills two neighbouring words.
  First first;
  Second second;
  uint32_t WordsPerRow(const Placed& p) const { return 2 * uint32_t(p.width); }
  uint32_t Header(const RenderContext* ctx) const { return engine::PutBlk32x(ctx->baseHeader); }
  uint32_t CountWord(const Placed&, uint32_t words) const { return words; }
  uint32_t* Row(RenderContext* ctx, const PixelRectRequest* rq, const Placed& p, const uint8_t* row,
                uint32_t* out) const {
    for (int32_t i = 0; i < p.width; ++i, row += rq->pixelStep) {
      *out++ = first(ctx, rq, row);
      *out++ = second(ctx, rq, row);
    }
    return out;
  }
};

template <class Pixel>
BlockBody<Pixel> Block(Pixel p) {
  return {p};
}
template <class First, class Second>
PairBody<First, Second> Pair(First f, Second s) {
  return {f, s};
}

// Indexes the table without a check, so the request must carry a format index that has a fetch
// routine.
uint32_t Fetch(RenderContext* ctx, const PixelRectRequest* rq, const uint8_t* pixel) {
  return DrawPixelsFetchProcs[rq->formatIndex](ctx, rq, pixel);
}
// Ignores the source, so a pair image built with it gives every pixel the same colour word and
// varies only the second one.
uint32_t ColorCopy(RenderContext* ctx, const PixelRectRequest*, const uint8_t*) {
  return ctx->prologueImage[kProColor];
}

// ---- Element reading for the fast writers --------------------------------------------------

template <int32_t Type>
auto Element(const uint8_t* p) {
  // Builds the value from bytes or through memcpy, so p needs no alignment. rq->swapBytes is not
  // consulted here, so elements must already be in host order.
  if constexpr (Type == kTypeByte) return int32_t(int8_t(p[0]));
  else if constexpr (Type == kTypeUnsignedByte) return uint32_t(p[0]);
  else if constexpr (Type == kTypeShort) return int32_t(int16_t(uint16_t(p[0] | p[1] << 8)));
  else if constexpr (Type == kTypeUnsignedShort) return uint32_t(p[0] | p[1] << 8);
  else {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (Type == kTypeInt) return int32_t(v);
    else if constexpr (Type == kTypeUnsignedInt) return v;
    else return std::bit_cast<float>(v);
  }
}

// An integer element as a colour byte, without transfer.
template <int32_t Type>
uint32_t ColorByte(const uint8_t* p) {
  // Negative values clamp to 0 and the largest value of each type gives 255: 2 * 127 + 1 for
  // bytes, 32767 >> 7 for shorts, 0x7FFFFFFF >> 23 for ints. The shifts truncate rather than
  // round.
  const auto v = Element<Type>(p);
  if constexpr (Type == kTypeByte) return v < 0 ? 0 : uint32_t(2 * v + 1);
  else if constexpr (Type == kTypeUnsignedByte) return v;
  else if constexpr (Type == kTypeShort) return v < 0 ? 0 : uint32_t(v) >> 7;
  else if constexpr (Type == kTypeUnsignedShort) return v >> 8;
  else if constexpr (Type == kTypeInt) return v < 0 ? 0 : uint32_t(v) >> 23;
  else return v >> 24;
}

template <int32_t Format, int32_t Type>
uint32_t FastColor(const uint8_t* p) {
  // Components are addressed by element size: blue of an unsigned short RGB pixel is at p + 4.
  constexpr ptrdiff_t e = TypeElementSize[Type];
  auto c = [&](int i) { return ColorByte<Type>(p + i * e); };
  // Colour channels the format lacks become 0 and a missing alpha becomes opaque. Luminance is
  // copied to all three channels by the multiplication, 0x80 giving 0x808080; a byte cannot carry
  // into its neighbour.
  if constexpr (Format == kFormatRed) return c(0) | kColorWordAlpha;
  else if constexpr (Format == kFormatGreen) return c(0) << 8 | kColorWordAlpha;
  else if constexpr (Format == kFormatBlue) return c(0) << 16 | kColorWordAlpha;
  else if constexpr (Format == kFormatAlpha) return c(0) << 24;
  else if constexpr (Format == kFormatRgb) return c(0) | c(1) << 8 | c(2) << 16 | kColorWordAlpha;
  else if constexpr (Format == kFormatRgba) return c(0) | c(1) << 8 | c(2) << 16 | c(3) << 24;
  else if constexpr (Format == kFormatLuminance) return c(0) * kLuminanceToRgb | kColorWordAlpha;
  else return c(0) * kLuminanceToRgb | c(1) << 24;
}

template <int32_t Format, int32_t Type>
void WriteFastColorRows(RenderContext* ctx, const PixelRectRequest* rq) {
  WritePackets(ctx, rq, false, Block([](RenderContext*, const PixelRectRequest*, const uint8_t* p) {
                 return FastColor<Format, Type>(p);
               }));
}

template <int32_t Format>
void WriteFastColorImage(RenderContext* ctx, const PixelRectRequest* rq) {
  // Picks the element type once per image, so the pixel loop has no type switch.
  switch (rq->typeIndex) {
    case kTypeByte: return WriteFastColorRows<Format, kTypeByte>(ctx, rq);
    case kTypeUnsignedByte: return WriteFastColorRows<Format, kTypeUnsignedByte>(ctx, rq);
    case kTypeShort: return WriteFastColorRows<Format, kTypeShort>(ctx, rq);
    case kTypeUnsignedShort: return WriteFastColorRows<Format, kTypeUnsignedShort>(ctx, rq);
    case kTypeInt: return WriteFastColorRows<Format, kTypeInt>(ctx, rq);
    case kTypeUnsignedInt: return WriteFastColorRows<Format, kTypeUnsignedInt>(ctx, rq);
    default: return;  // GL_FLOAT takes the fetching writer
  }
}

// Meant for int, unsigned int and float elements only: every other type index falls into the
// default case and would be read as a 4-byte float.
uint32_t FastDepth(const PixelRectRequest* rq, const uint8_t* p) {
  switch (rq->typeIndex) {
    case kTypeInt: {
      const int32_t v = Element<kTypeInt>(p);
      // Maps 0 to 1 and 0x7FFFFFFF to 0xFFFFFFFF, so the positive half of the signed range spans
      // the full depth range.
      return v < 0 ? 0 : 2 * uint32_t(v) + 1;
    }
    case kTypeUnsignedInt: return Element<kTypeUnsignedInt>(p);
    default: {
      // Tests the raw bits instead of the float: positive floats order the same way as their bit
      // patterns, so one integer comparison with 1.0 also catches infinities and positive NaNs,
      // which become 1.0.
      const uint32_t bits = Element<kTypeUnsignedInt>(p);
      constexpr uint32_t kOne = 0x3F800000;
      if (bits == 0x80000000u || (bits & 0x80000000u)) return 0;  // -0.0 and every negative
      const float f = bits > kOne ? 1.0f : std::bit_cast<float>(bits);
      // The scale is 2^32 - 256, so 1.0 gives 0xFFFFFF00 and 0.5 gives 0x7FFFFF80. The product is
      // computed in double because a float cannot hold 32 significant bits.
      return SaturateToUint32(std::trunc(double(f) * 4294967040.0 + 0.5));
    }
  }
}

// ---- Zoomed writers -----------------------------------------------------------------------------

void MergeBox(RenderContext* ctx, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  // The narrowing casts are sound because WriteZoomed has already clamped the edges to 0..2048.
  if (right > left && bottom > top) GrowBoxRect(ctx, int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top));
}

// Walks the source pixels at their zoomed device rectangles; Draw(ctx, pixel,
// bit, out, fill) appends the register load and the RecFill word `fill` (or
// nothing) and returns the new write position.
template <class Draw>
void WriteZoomed(RenderContext* ctx, const PixelRectRequest* rq, uint32_t wordsPerPixel, bool bitmap,
                 const Draw& draw) {
  // The most words one source row can add: a drawn pixel covers at least one of the 2048 columns,
  // so no more than 2048 pixels of a row are drawn however wide the image is. It is counted in
  // words and multiplied by 4 for RoomShort.
  const uint32_t reserve = uint32_t(std::min(rq->width, kEngineRange)) * wordsPerPixel + 100;
  int64_t boxLeft = INT64_MAX, boxTop = INT64_MAX, boxRight = INT64_MIN, boxBottom = INT64_MIN;
  // Hands the collected box on and empties it again. If no column was drawn, the left edge is
  // still greater than the right one and nothing is merged.
  auto merge = [&] {
    if (boxLeft < boxRight && boxTop < boxBottom) MergeBox(ctx, boxLeft, boxTop, boxRight, boxBottom);
    boxLeft = boxTop = INT64_MAX;
    boxRight = boxBottom = INT64_MIN;
  };
  float gy = rq->y;
  int64_t lower = int64_t(PixelWindowHeight(ctx)) - SnapToPixel(gy);
  const uint8_t* row = rq->pixels;
  const uint32_t fill = engine::RecFill(ctx->baseHeader);
  for (int32_t r = 0; r < rq->height; ++r, row += rq->rowStep) {
    // Edges come from the running position, not from a rounded size, so neighbouring rows share an
    // edge without gap or overlap. With zoomY 2.5 and y = 4096, the edges snap to 0, 2 and 5,
    // giving rows 2 and 3 pixels high.
    gy = gy + rq->zoomY;
    const int64_t upper = int64_t(PixelWindowHeight(ctx)) - SnapToPixel(gy);
    const int64_t rowTop = std::max<int64_t>(upper, 0), rowBottom = std::min<int64_t>(lower, kEngineRange);
    // Must happen before the continue, or the next row would start from a stale edge. At zooms
    // below 1 many rows are empty: at 0.5 every other one is skipped.
    lower = upper;
    if (rowTop >= rowBottom) continue;
    // Room is checked once per source row, which is why the reserve covers a whole row. The merge
    // has to come before the flush so that the box covers the fills already in the buffer.
    if (RoomShort(ctx, reserve * 4)) {
      merge();
      ctx->flushProc(ctx);
    }
    boxTop = std::min(boxTop, rowTop);
    boxBottom = std::max(boxBottom, rowBottom);
    float gx = rq->x;
    int64_t left = SnapToPixel(gx);
    const uint8_t* pixel = row;
    uint32_t bitOffset = rq->bitOffset;
    for (int32_t i = 0; i < rq->width; ++i) {
      gx = gx + rq->zoomX;
      const int64_t right = SnapToPixel(gx);
      const int64_t colLeft = std::max<int64_t>(left, 0), colRight = std::min<int64_t>(right, kEngineRange);
      left = right;
      if (colLeft < colRight) {
        // The box grows even if draw then appends nothing, as for clear bits of a transparent
        // bitmap, so it may be larger than the area painted.
        boxLeft = std::min(boxLeft, colLeft);
        boxRight = std::max(boxRight, colRight);
        uint32_t* out = ctx->commandWritePointer;
        const uint32_t rect[3] = {fill, engine::Pack(int(colLeft), int(rowTop)),
                                  engine::Pack(int(colRight - colLeft), int(rowBottom - rowTop))};
        ctx->commandWritePointer = draw(ctx, pixel, bitOffset, out, rect);
      }
      // The source advances for clipped and zero-width pixels too. A bitmap moves to its next byte
      // only after bit 7, while other images step at every pixel.
      if (bitmap) {
        if (++bitOffset == 8) {
          bitOffset = 0;
          pixel += rq->pixelStep;
        }
      } else {
        pixel += rq->pixelStep;
      }
    }
  }
  merge();
}

uint32_t* PutFill(uint32_t* out, const uint32_t (&rect)[3]) {
  *out++ = rect[0];
  *out++ = rect[1];
  *out++ = rect[2];
  return out;
}

}  // namespace

int32_t SnapToPixel(float v) {
  const float s = std::ceil(float(v + 0.5f));
  return SaturateToInt32(double(s) - 4097.0);
}

void WriteBitmapImage(RenderContext* ctx, const PixelRectRequest* rq) { WritePackets(ctx, rq, true, BitmapBody{}); }

void WriteColorImage(RenderContext* ctx, const PixelRectRequest* rq) { WritePackets(ctx, rq, false, Block(&Fetch)); }

void WritePairImage(RenderContext* ctx, const PixelRectRequest* rq) {
  WritePackets(ctx, rq, false, Pair(&ColorCopy, &Fetch));
}

void WriteFastDepthImage(RenderContext* ctx, const PixelRectRequest* rq) {
  WritePackets(ctx, rq, false, Pair(&ColorCopy, [](RenderContext*, const PixelRectRequest* r, const uint8_t* p) {
                 return FastDepth(r, p);
               }));
}

// Reads just the first byte of each pixel and masks it, with no call to a fetch routine.
void WriteFastPaletteImage(RenderContext* ctx, const PixelRectRequest* rq) {
  WritePackets(ctx, rq, false, Pair(&ColorCopy, [](RenderContext*, const PixelRectRequest*, const uint8_t* p) {
                 return uint32_t(p[0] & engine::kPaletteIndexMask);
               }));
}

// Names the two fetch routines directly instead of going through rq->formatIndex, because each
// pixel holds two formats: the colour word at p and the palette word 4 bytes on.
void WriteColorPaletteImage(RenderContext* ctx, const PixelRectRequest* rq) {
  WritePackets(ctx, rq, false,
               Pair([](RenderContext* c, const PixelRectRequest* r,
                       const uint8_t* p) { return DrawPixelsFetchProcs[kFormatRgba](c, r, p); },
                    [](RenderContext* c, const PixelRectRequest* r, const uint8_t* p) {
                      return DrawPixelsFetchProcs[kFormatPaletteIndex](c, r, p + 4);
                    }));
}

// Follows the FormatIndex order from kFormatRed to kFormatLuminanceAlpha, so a format's entry is
// its index minus kFormatRed: RGBA is 8 - 3 = 5.
const PixelWriterProc DrawPixelsFastProcs[8] = {
    &WriteFastColorImage<kFormatRed>,   &WriteFastColorImage<kFormatGreen>, &WriteFastColorImage<kFormatBlue>,
    &WriteFastColorImage<kFormatAlpha>, &WriteFastColorImage<kFormatRgb>,   &WriteFastColorImage<kFormatRgba>,
    &WriteFastColorImage<kFormatLuminance>, &WriteFastColorImage<kFormatLuminanceAlpha>};

void WriteZoomedBitmapImage(RenderContext* ctx, const PixelRectRequest* rq) {
  const bool opaque = (ctx->baseHeader & engine::kBitMapOpaque) != 0;
  const uint32_t* pro = ctx->prologueImage;
  WriteZoomed(ctx, rq, 5, true,
              [&](RenderContext*, const uint8_t* byte, uint32_t bit, uint32_t* out, const uint32_t(&rect)[3]) {
                // bit counts pixels from the start of the byte, so bit 3 tests 0x08 when the least
                // significant bit comes first and 0x10 otherwise.
                const uint8_t mask = rq->lsbFirst ? uint8_t(1u << bit) : uint8_t(0x80u >> bit);
                const bool set = (*byte & mask) != 0;
                // Clear bits append nothing in transparent mode; in opaque mode they are filled
                // with the second prologue colour.
                if (!set && !opaque) return out;
                *out++ = kLoadColor;
                *out++ = set ? pro[kProColor] : pro[kProRegister1];
                return PutFill(out, rect);
              });
}

// Uses five words per pixel, two for the load and three for the fill. Each loaded colour is also
// stored in colorRegister, which therefore ends up holding the last drawn pixel's colour.
void WriteZoomedColorImage(RenderContext* ctx, const PixelRectRequest* rq) {
  WriteZoomed(ctx, rq, 5, false,
              [&](RenderContext* c, const uint8_t* p, uint32_t, uint32_t* out, const uint32_t(&rect)[3]) {
                *out++ = kLoadColor;
                *out++ = c->colorRegister = Fetch(c, rq, p);
                return PutFill(out, rect);
              });
}

void WriteZoomedPairImage(RenderContext* ctx, const PixelRectRequest* rq) {
  // Any format other than depth is treated as a palette index. No colour is loaded here, unlike in
  // the unzoomed pair writer, which sends one with every pixel.
  const uint32_t load = rq->formatIndex == kFormatDepth ? kLoadDepth : kLoadPaletteSelect;
  WriteZoomed(ctx, rq, 5, false,
              [&](RenderContext* c, const uint8_t* p, uint32_t, uint32_t* out, const uint32_t(&rect)[3]) {
                *out++ = load;
                *out++ = Fetch(c, rq, p);
                return PutFill(out, rect);
              });
}

void WriteZoomedColorPaletteImage(RenderContext* ctx, const PixelRectRequest* rq) {
  // Seven words per pixel: two register loads of two words each and the three-word fill. The
  // reserve would be too small if this count fell behind what the lambda appends.
  WriteZoomed(ctx, rq, 7, false,
              [&](RenderContext* c, const uint8_t* p, uint32_t, uint32_t* out, const uint32_t(&rect)[3]) {
                *out++ = kLoadColor;
                *out++ = c->colorRegister = DrawPixelsFetchProcs[kFormatRgba](c, rq, p);
                *out++ = kLoadPaletteSelect;
                *out++ = DrawPixelsFetchProcs[kFormatPaletteIndex](c, rq, p + 4);
                return PutFill(out, rect);
              });
}

}  // namespace kmx::icd
