// Span puts: colour, depth and alpha of a rectangle from a client mapping
// into a window's front or back buffer, optionally through the client's
// mask, by block writes through the input FIFO. Runs inside critSec.
#include <cstring>

#include "mask.h"
#include "spans.h"

namespace {

// One command word loads several registers, and their values must follow in the order named here:
// first the depth function, then the raster function.
constexpr ULONG kLoadDepthAndFunction = eng::LoadRegister(eng::Reg::DepthFunction, eng::Reg::RasterFunction);
constexpr ULONG kDepthAlways = eng::kDepthAlways;
constexpr ULONG kCopyFunction = eng::kFunctionCopy;
constexpr ULONG kLoadRasterAndEnables = eng::LoadProtRegister(eng::Prot::RasterMode, eng::Prot::WriteEnables);
// Takes three values: ZqPutBuffer follows it with kMaskBitmapMode, the write enable of mask plane
// 0 and kMaskPlaneMemory.
constexpr ULONG kLoadMaskBitmapState =
    eng::LoadProtRegister(eng::Prot::RasterMode, eng::Prot::WriteEnables, eng::Prot::BufferSelect);
constexpr ULONG kLoadProtRasterMode = eng::LoadProtRegister(eng::Prot::RasterMode);
constexpr ULONG kLoadColour = eng::LoadRegister(eng::Reg::Color);
constexpr ULONG kLoadBackground = eng::LoadRegister(eng::Reg::Background);
constexpr ULONG kCmdPutBlk8 = eng::PutBlk8();
constexpr ULONG kDepthWrites = eng::kWriteDepth;
constexpr ULONG kRasterDepthTest = eng::kRasterDepthTest;
constexpr ULONG kRasterThroughMask = 0x1021400;  // depth test with plane 0 tested
constexpr ULONG kMaskBitmapMode = 0x2800;        // raster mode of the mask's bitmap
constexpr ULONG kMaskPlaneMemory = eng::kPixelMask;

// Copying the bytes lets p have any alignment.
ULONG Word(const BYTE* p) {
  ULONG w;
  std::memcpy(&w, p, 4);
  return w;
}

// Pixel layouts of the block writers: the engine command, words per pixel,
// and the words of pixel i (an index into every area).
struct Colour32AndDepth {
  static constexpr ULONG kCommand = kCmdPutBlk32x;
  static constexpr ULONG kWords = 2;
  // Alpha goes into the top byte: alpha 0x80 with colour 0x00112233 is sent as 0x80112233.
  static ULONG First(const SpanAreas& a, ptrdiff_t i) { return ULONG(a.alpha[i]) << 24 | Word(a.colour + 4 * i); }
  static ULONG Second(const SpanAreas& a, ptrdiff_t i) { return Word(a.depth + 4 * i); }
};
struct Colour24AndDepth {
  static constexpr ULONG kCommand = kCmdPutBlk32x;
  static constexpr ULONG kWords = 2;
  static ULONG First(const SpanAreas& a, ptrdiff_t i) { return Word(a.colour + 4 * i); }
  static ULONG Second(const SpanAreas& a, ptrdiff_t i) { return Word(a.depth + 4 * i); }
};
// Sends whatever words the colour pointer leads to; ZqPutBuffer also uses it for depth by passing
// the depth area in that place. Second only completes the interface, since SendSpan does not call
// it when kWords is 1.
struct Buf24 {
  static constexpr ULONG kCommand = kCmdPutBlk32;
  static constexpr ULONG kWords = 1;
  static ULONG First(const SpanAreas& a, ptrdiff_t i) { return Word(a.colour + 4 * i); }
  static ULONG Second(const SpanAreas&, ptrdiff_t) { return 0; }
};
// Index 5 with alpha 0xFF becomes 0xFF000005. The pixel is a full word, so the screen must be in
// the 32-bit colour mode although the colour has 8 bits.
struct Colour8AndAlpha {
  static constexpr ULONG kCommand = kCmdPutBlk32;
  static constexpr ULONG kWords = 1;
  static ULONG First(const SpanAreas& a, ptrdiff_t i) { return ULONG(a.alpha[i]) << 24 | a.colour[i]; }
  static ULONG Second(const SpanAreas&, ptrdiff_t) { return 0; }
};

struct Placed {
  LONG x, y, w, h;
};
// Turns desktop coordinates into window coordinates, which both position the block on the engine
// and index the client's areas.
Placed PlaceRect(const RECTL& d, WNDOBJ* pwo) {
  return {d.left - pwo->rclClient.left, d.top - pwo->rclClient.top, d.right - d.left, d.bottom - d.top};
}

// Only the four header words are reserved here. The data words that follow must agree with count,
// or the engine would take later commands for pixels or pixels for commands.
void Header(ScreenRecord* s, ULONG command, const Placed& r, ULONG count) {
  ZqReserveFifo(s, 4);
  ZqFifoWrite(s, command);
  ZqFifoWrite(s, ZqPos(r.x, r.y));
  ZqFifoWrite(s, ZqSize(r.w, r.h));
  ZqFifoWrite(s, count);
}

// Sends d row by row, the words of one pixel next to each other. A 10 by 3 rectangle of colour and
// depth announces and sends 60 words.
template <typename Layout>
void SendSpan(ScreenRecord* s, const SpanAreas& a, const RECTL& d, WNDOBJ* pwo, ULONG stride) {
  const Placed r = PlaceRect(d, pwo);
  Header(s, Layout::kCommand, r, ULONG(r.w) * ULONG(r.h) * Layout::kWords);
  for (LONG y = 0; y < r.h; ++y) {
    // The stride counts pixels, not bytes: with stride 640, r.x 8, r.y 2 and y 1 the row starts at
    // pixel 1928, byte 7712 of a 32-bit area.
    const ptrdiff_t row = ptrdiff_t(r.x) + ptrdiff_t(stride) * (r.y + y);
    for (LONG x = 0; x < r.w; ++x) {
      ZqFifoPut(s, Layout::First(a, row + x));
      if constexpr (Layout::kWords == 2) ZqFifoPut(s, Layout::Second(a, row + x));
    }
  }
}

}  // namespace

// Tests the first byte and the end of the last pixel; the rows between lie within these. With
// offset 100, bpp 4, x 2, y 1, w 3, h 2 and stride 10, first is 148 and end is 200, so 200 bytes
// suffice and 199 do not. The 64-bit sums keep large offsets from wrapping, and an empty rectangle
// fits because nothing is read.
bool ZqSpanAreaFits(ULONG bytes, ULONG offset, ULONG bpp, LONG x, LONG y, LONG w, LONG h, ULONG stride) {
  if (w <= 0 || h <= 0) return true;
  const int64_t first = int64_t(offset) + (int64_t(x) + int64_t(stride) * y) * bpp;
  const int64_t end = int64_t(offset) + (int64_t(x) + w - 1 + int64_t(stride) * (y + h - 1)) * bpp + bpp;
  return first >= 0 && end <= int64_t(bytes);
}

RECTL ZqSpanRect(WNDOBJ* pwo, const kmx::SpanPayload& p) {
  // The origin holds two signed halves, the extent two unsigned ones: origin 0xFFFE0005 means x 5,
  // y -2.
  const LONG x = int16_t(p.origin & 0xFFFF), y = int16_t(p.origin >> 16);
  const LONG w = LONG(p.extent & 0xFFFF), h = LONG(p.extent >> 16);
  const LONG left = pwo->rclClient.left + x, top = pwo->rclClient.top + y;
  return {left, top, left + w, top + h};
}

// Turns a client's payload into checked pointers and flags. *out is written only on success, so
// after false the caller must not use it.
bool ZqOpenSpanRequest(PDEV* ppdev, WNDOBJ* pwo, const BYTE* payload, ULONG payloadSize, bool put, SpanRequest* out) {
  kmx::SpanPayload p;
  GLWindowRecord* record = ZqGLCommand(ppdev, pwo, payload, payloadSize, &p);
  if (record == nullptr) return false;
  ZqWaitDMAOnScreens(ppdev);
  if (p.mappingSize < sizeof(kmx::SpanBufferHeader)) return ZqRefuse(Refusal::kMappingTooSmall);
  BYTE* view = ZqOpenFileMapping(ppdev, p.mappingId, p.mappingSize, kMappingKindPlain, nullptr);
  if (view == nullptr) return ZqRefuse(Refusal::kMappingNotOpened);
  kmx::SpanBufferHeader h;
  // Works on a copy of the header, so the offsets that are checked are the same ones the pointers
  // are built from, even if the client writes to the mapping meanwhile.
  std::memcpy(&h, view, sizeof h);

  SpanRequest q{};
  q.record = record;
  q.rect = ZqSpanRect(pwo, p);
  q.stride = h.stride & 0xFFFF;
  ULONG bits = h.colourBits & 0xFF;
  q.colour32 = bits == 32 || bits == 24;
  const bool headerBack = (h.areaFlags & kmx::kSpanBackArea) != 0;
  q.front = (p.bufferKinds & kmx::kSpanFront) != 0;
  // The back buffer counts only if the payload names it and the header says its area exists; the
  // front buffer needs only the payload bit.
  const bool back = (p.bufferKinds & kmx::kSpanBack) != 0 && headerBack;
  // Neither buffer named: nothing to take the colour from or put it into.
  if (!q.front && !back) return ZqRefuse(Refusal::kNoBufferNamed);
  q.alsoBack = q.front && back;
  q.alpha = (p.bufferKinds & kmx::kSpanAlpha) != 0;
  q.masked = put && (p.bufferKinds & kmx::kSpanMasked) != 0 && (h.areaFlags & kmx::kSpanMaskArea) != 0;

  const ULONG size = p.mappingSize;
  const LONG x = q.rect.left - pwo->rclClient.left, y = q.rect.top - pwo->rclClient.top;
  const LONG w = q.rect.right - q.rect.left, hgt = q.rect.bottom - q.rect.top;
  const ULONG colourBytes = q.colour32 ? 4 : 1;
  // Offsets of word areas are rounded down to a multiple of 4, and the checks below use the
  // rounded values just as the pointers do. Alpha is read bytewise and keeps its offset.
  const ULONG colourOffset = (q.front ? h.frontColour : h.backColour) & ~3u;
  auto fits = [&](ULONG offset, ULONG bpp) { return ZqSpanAreaFits(size, offset, bpp, x, y, w, hgt, q.stride); };
  // Depth is checked for every request, because each put sends it.
  if (!fits(colourOffset, colourBytes) || !fits(h.depth & ~3u, 4) || (q.alpha && !fits(h.alpha, 1)) ||
      (q.alsoBack && !fits(h.backColour & ~3u, colourBytes)))
    return ZqRefuse(Refusal::kAreaOutsideMapping);
  q.areas = {view + colourOffset, view + (h.depth & ~3u), q.alpha ? view + h.alpha : nullptr};
  q.backArea = q.alsoBack ? view + (h.backColour & ~3u) : nullptr;
  if (q.masked && w > 0 && hgt > 0) {
    // Rows of whole words from the word holding the row's first pixel.
    q.maskWordsPerRow = (q.stride + 31) >> 5;
    const int64_t rowBytes = int64_t(q.maskWordsPerRow) * 4;
    const int64_t first = int64_t(h.mask & ~3u) + int64_t(x >> 5) * 4 + int64_t(y) * rowBytes;
    // Whole words touched by one row: x 40 and w 30 start at bit 8 of word 1 and need (30 + 8 +
    // 31) >> 5 = 2 words.
    const int64_t words = (int64_t(w) + (x & 31) + 31) >> 5;
    const int64_t end = first + int64_t(hgt - 1) * rowBytes + words * 4;
    if (first < 0 || end > int64_t(size)) return ZqRefuse(Refusal::kMaskOutsideMapping);
    q.mask = view + (h.mask & ~3u);
  }
  *out = q;
  return true;
}

// This and the other ZqSend functions share one signature, so ZqPutBuffer can choose between them
// with a conditional expression.
void ZqSendColor32AndDepth(ScreenRecord* s, const SpanAreas& a, const RECTL& d, WNDOBJ* pwo, ULONG stride) {
  SendSpan<Colour32AndDepth>(s, a, d, pwo, stride);
}
void ZqSendColor24AndDepth(ScreenRecord* s, const SpanAreas& a, const RECTL& d, WNDOBJ* pwo, ULONG stride) {
  SendSpan<Colour24AndDepth>(s, a, d, pwo, stride);
}
void ZqSendBuf24(ScreenRecord* s, const SpanAreas& a, const RECTL& d, WNDOBJ* pwo, ULONG stride) {
  SendSpan<Buf24>(s, a, d, pwo, stride);
}
void ZqSendColor8AndAlpha(ScreenRecord* s, const SpanAreas& a, const RECTL& d, WNDOBJ* pwo, ULONG stride) {
  SendSpan<Colour8AndAlpha>(s, a, d, pwo, stride);
}

// Four pixels a word, the first in the low byte; the engine drops the
// padding of a row's last word, so padding past the row is sent as zero
// rather than read from beyond the area.
void ZqSendColor8(ScreenRecord* s, const SpanAreas& a, const RECTL& d, WNDOBJ* pwo, ULONG stride) {
  const Placed r = PlaceRect(d, pwo);
  // Each row starts a new word: 10 pixels take 3 words, the last with pixels 8 and 9 in its low
  // half.
  const ULONG rowWords = (ULONG(r.w) + 3) >> 2;
  Header(s, kCmdPutBlk8, r, eng::Blk8CountWord(rowWords * ULONG(r.h)));
  for (LONG y = 0; y < r.h; ++y) {
    const BYTE* row = a.colour + ptrdiff_t(r.x) + ptrdiff_t(stride) * (r.y + y);
    for (ULONG k = 0; k < rowWords; ++k) {
      ULONG word = 0;
      for (ULONG b = 0; b < 4 && 4 * k + b < ULONG(r.w); ++b) word |= ULONG(row[4 * k + b]) << (8 * b);
      ZqFifoPut(s, word);
    }
  }
}

// Draws the client's mask bits for r into the scratch plane. The caller must already have loaded
// the bitmap state and both colours, and maskRowStart must point to the word that holds the first
// pixel of r's top row, not to the pixel's own byte.
void ZqSetupGLMaskingInfo(PDEV* ppdev, ULONG i, WNDOBJ* pwo, const RECTL& r, ULONG wordsPerRow,
                          const BYTE* maskRowStart) {
  ScreenRecord* s = &ppdev->screens[i & 1];
  ZqEmptyMaskDescriptors(s, kScratchPlane, &r);
  const LONG x = r.left - pwo->rclClient.left, y = r.top - pwo->rclClient.top;
  const LONG w = r.right - r.left, h = r.bottom - r.top;
  // The bits before the first pixel in its word; the engine is told to skip them, so the rows can
  // be sent as whole words.
  const ULONG bitOffset = ULONG(x) & 31;
  const ULONG m = (ULONG(w) + bitOffset + 31) >> 5;
  ZqReserveFifo(s, 4);
  ZqFifoWrite(s, kCmdPutBitMap);
  ZqFifoWrite(s, ZqPos(x, y));
  ZqFifoWrite(s, ZqSize(w, h));
  ZqFifoWrite(s, eng::ImageWord(bitOffset, true, ULONG(h) * m));
  for (LONG row = 0; row < h; ++row) {
    // Rows advance by the full mask width, though only the m words that r touches are sent.
    const BYTE* p = maskRowStart + ptrdiff_t(row) * wordsPerRow * 4;
    for (ULONG k = 0; k < m; ++k) ZqFifoPut(s, Word(p + 4 * k));
  }
}

ULONG ZqPutBuffer(PDEV* ppdev, WNDOBJ* pwo, const BYTE* payload, ULONG payloadSize) {
  SpanRequest q;
  if (!ZqOpenSpanRequest(ppdev, pwo, payload, payloadSize, true, &q)) return 0;
  const ULONG fb = q.record->frontBuffer;
  // With both buffers named, the main pass writes the front one and the back one gets its own pass
  // in transfer.
  const ULONG write = q.front ? ZqFrontWriteSelector(fb) : ZqBackWriteSelector(fb);
  const LONG cl = pwo->rclClient.left, ct = pwo->rclClient.top;
  bool maskUsed[2] = {false, false};

  // 32-bit colour travels with depth in one pass, while 8-bit colour needs a second pass for
  // depth. A back buffer put along with the front one receives colour only.
  auto transfer = [&](ScreenRecord* s, const RECTL& d) {
    if (q.colour32) {
      ZqLoadPixelMode(s, write | kPixelColour32);
      (q.alpha ? ZqSendColor32AndDepth : ZqSendColor24AndDepth)(s, q.areas, d, pwo, q.stride);
    } else {
      ZqLoadPixelMode(s, write | (q.alpha ? kPixelColour32 : kPixelColour8));
      (q.alpha ? ZqSendColor8AndAlpha : ZqSendColor8)(s, q.areas, d, pwo, q.stride);
      ZqLoadPixelMode(s, kPixelDepth);
      ZqSendBuf24(s, SpanAreas{q.areas.depth, nullptr, nullptr}, d, pwo, q.stride);
    }
    if (q.alsoBack) {
      const SpanAreas back{q.backArea, nullptr, nullptr};
      ZqLoadPixelMode(s, ZqBackWriteSelector(fb) | (q.colour32 ? kPixelColour32 : kPixelColour8));
      (q.colour32 ? ZqSendBuf24 : ZqSendColor8)(s, back, d, pwo, q.stride);
    }
  };

  ZqForEachSpanScreen(ppdev, q.rect, [&](ULONG i, ScreenRecord* s, const RECTL& part) {
    ZqReserveFifo(s, 3);
    ZqFifoWrite(s, kLoadDepthAndFunction);
    // Every pixel passes the depth comparison, so the client's depth replaces the stored values
    // instead of being compared with them.
    ZqFifoWrite(s, kDepthAlways);
    ZqFifoWrite(s, kCopyFunction);
    ZqLoadSpanOrigin(ppdev, s, pwo);
    if (q.masked) {
      ZqReserveFifo(s, 8);
      ZqFifoWrite(s, kLoadMaskBitmapState);
      ZqFifoWrite(s, kMaskBitmapMode);
      ZqFifoWrite(s, eng::WriteMaskPlane(0));
      ZqFifoWrite(s, kMaskPlaneMemory);
      ZqFifoWrite(s, kLoadColour);
      ZqFifoWrite(s, 0xFFFFFFFF);
      ZqFifoWrite(s, kLoadBackground);
      ZqFifoWrite(s, 0);
      const LONG mx = part.left - cl, my = part.top - ct;
      // Steps to the word holding bit mx: for mx 40, (40 >> 3) & ~3 is byte 4, the second word. It
      // is worked out per part, as the second screen's share can start further into the row.
      const BYTE* rowStart = q.mask + ((mx >> 3) & ~3) + ptrdiff_t(my) * q.maskWordsPerRow * 4;
      ZqSetupGLMaskingInfo(ppdev, i, pwo, part, q.maskWordsPerRow, rowStart);
      // The raster mode switches to testing the mask only after the mask has been drawn, and the
      // write enables go from the mask plane back to depth for the pixels that follow.
      ZqReserveFifo(s, 3);
      ZqFifoWrite(s, kLoadRasterAndEnables);
      ZqFifoWrite(s, kRasterThroughMask);
      ZqFifoWrite(s, kDepthWrites);
      maskUsed[i] = true;
    } else {
      ZqReserveFifo(s, 3);
      ZqFifoWrite(s, kLoadRasterAndEnables);
      ZqFifoWrite(s, kRasterDepthTest);
      ZqFifoWrite(s, kDepthWrites);
    }
    // Block writes are cut to the window here: each visible rectangle gets a transfer of its own,
    // all using the one mask drawn for the part.
    ZqForEachWindowRect(pwo, part, CD_ANY, [&](const RECTL& d) { transfer(s, d); });
  });
  // Every screen that tested the mask stops testing it.
  for (ULONG i = 0; i < 2; ++i)
    if (maskUsed[i]) {
      ScreenRecord* s = &ppdev->screens[i];
      ZqReserveFifo(s, 2);
      ZqFifoWrite(s, kLoadProtRasterMode);
      ZqFifoWrite(s, 0);
    }
  return 1;
}
