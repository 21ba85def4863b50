// Span gets and pixel reads: rectangles of a window's colour, depth and
// palette-index buffers back into client mappings, by block reads through
// the output FIFO. Runs inside critSec.
#include <cstring>

#include "spans.h"

namespace {

constexpr ULONG kCmdGetBlk8 = eng::GetBlk8();

void Store(BYTE* p, ULONG w) { std::memcpy(p, &w, 4); }

// Pixel layouts of the block readers: the engine command, words per pixel,
// and where the words of pixel i (an index into every area) go.
struct Colour32AndDepth {
  static constexpr ULONG kCommand = kCmdGetBlk32x;
  static constexpr ULONG kWords = 2;
  static void Put(const SpanAreas& a, ptrdiff_t i, ULONG first, ULONG second) {
    Store(a.colour + 4 * i, first & 0xFFFFFF);
    a.alpha[i] = BYTE(first >> 24);
    Store(a.depth + 4 * i, second);
  }
};
struct Colour24AndDepth {
  static constexpr ULONG kCommand = kCmdGetBlk32x;
  static constexpr ULONG kWords = 2;
  static void Put(const SpanAreas& a, ptrdiff_t i, ULONG first, ULONG second) {
    Store(a.colour + 4 * i, first);
    Store(a.depth + 4 * i, second);
  }
};
struct Buf24 {
  static constexpr ULONG kCommand = kCmdGetBlk32;
  static constexpr ULONG kWords = 1;
  static void Put(const SpanAreas& a, ptrdiff_t i, ULONG first, ULONG) { Store(a.colour + 4 * i, first); }
};
struct Colour8AndAlpha {
  static constexpr ULONG kCommand = kCmdGetBlk32;
  static constexpr ULONG kWords = 1;
  static void Put(const SpanAreas& a, ptrdiff_t i, ULONG first, ULONG) {
    a.colour[i] = BYTE(first);
    a.alpha[i] = BYTE(first >> 24);
  }
};

struct Placed {
  LONG x, y, w, h;
};
Placed PlaceRect(const RECTL& d, WNDOBJ* pwo) {
  return {d.left - pwo->rclClient.left, d.top - pwo->rclClient.top, d.right - d.left, d.bottom - d.top};
}

void Header(ScreenRecord* s, ULONG command, LONG x, LONG y, LONG w, LONG h) {
  ZqReserveFifo(s, 3);
  ZqFifoWrite(s, command);
  ZqFifoWrite(s, ZqPos(x, y));
  ZqFifoWrite(s, ZqSize(w, h));
}

template <typename Layout>
void GetSpan(ScreenRecord* s, const SpanAreas& a, const RECTL& d, WNDOBJ* pwo, ULONG stride) {
  const Placed r = PlaceRect(d, pwo);
  dummyReadBuffNI(s);
  Header(s, Layout::kCommand, r.x, r.y, r.w, r.h);
  for (LONG y = 0; y < r.h; ++y) {
    const ptrdiff_t row = ptrdiff_t(r.x) + ptrdiff_t(stride) * (r.y + y);
    for (LONG x = 0; x < r.w; ++x) {
      const ULONG first = ZqFifoGet(s);
      const ULONG second = Layout::kWords == 2 ? ZqFifoGet(s) : 0;
      Layout::Put(a, row + x, first, second);
    }
  }
}

// What a pixel read stores per pixel.
enum class ReadKind { Words, Palette, ColourAndPalette };

template <ReadKind kind>
void ReadPart(ScreenRecord* s, PixelBuffer* out, const RECTL& F, const RECTL& P, WNDOBJ* pwo, ULONG eye) {
  BYTE* const buf = out->view;
  const ULONG rows = out->rows;
  LONG* const rowAboveElsewhere = &out->rowAboveElsewhere;
  const LONG cl = pwo->rclClient.left, ct = pwo->rclClient.top;
  const ULONG perPixel = kind == ReadKind::ColourAndPalette ? 2 : 1;
  const size_t rowBytes = size_t(F.right - F.left) * perPixel * 4;
  const LONG firstRow = P.top - F.top, column = P.left - F.left;
  const LONG cw = P.right - P.left, ch = P.bottom - P.top;
  LONG readTop = P.top, lines = ch;
  // The eyes share the frame buffer line by line, the left on even lines.
  // Each destination row ends up with the wanted eye's line at or just
  // above it: copies of row `from` over row from + step, every two rows.
  LONG copies = 0, from = 0, step = 0;
  if (eye != 0) {
    // The parity of the part's own first line: on stacked screens a part
    // may start an odd number of lines below the rectangle.
    const LONG wanted = eye == 1 ? 1 : 0;
    if ((P.top & 1) != wanted && P.top == s->screenRect.top && P.top > F.top) {
      // The line above lies on the screen above, whose part has stored it
      // in the row before: that row is copied over the first once every
      // screen is done, and the rest pairs up as below.
      *rowAboveElsewhere = firstRow;
      copies = (ch - 1) / 2;
      from = 1;
      step = 1;
    } else if ((P.top & 1) != wanted) {
      readTop -= 1;
      if ((ch & 1) == 0) lines += 1;
      copies = (lines - 1) / 2;
      from = 2;
      step = -1;
    } else {
      copies = (ch + 1) / 2;
      from = 0;
      step = 1;
    }
  }
  auto rowAt = [&](LONG row) -> BYTE* {
    if (row < 0 || ULONG(row) >= rows) return nullptr;
    return buf + size_t(row) * rowBytes + size_t(column) * perPixel * 4;
  };

  dummyReadBuffNI(s);
  Header(s, kind == ReadKind::Words ? kCmdGetBlk32 : kCmdGetBlk32x, P.left - cl, readTop - ct, cw, lines);
  for (LONG y = 0; y < lines; ++y) {
    BYTE* dst = rowAt(firstRow + y);
    for (LONG x = 0; x < cw; ++x) {
      const ULONG first = ZqFifoGet(s);
      if constexpr (kind == ReadKind::Words) {
        if (dst) Store(dst + 4 * size_t(x), first);
        continue;
      }
      const ULONG index = ZqFifoGet(s) & 7;
      if (!dst) continue;
      if constexpr (kind == ReadKind::Palette) {
        Store(dst + 4 * size_t(x), index);
      } else {
        Store(dst + 8 * size_t(x), first);
        Store(dst + 8 * size_t(x) + 4, index);
      }
    }
  }
  for (LONG k = 0; k < copies; ++k) {
    const LONG src = firstRow + from + 2 * k;
    BYTE* a = rowAt(src);
    BYTE* b = rowAt(src + step);
    if (a && b) std::memmove(b, a, size_t(cw) * perPixel * 4);
  }
}

}  // namespace

void ZqReadBuffer32(ScreenRecord* s, PixelBuffer* out, const RECTL& F, const RECTL& P, WNDOBJ* pwo, ULONG eye) {
  ReadPart<ReadKind::Words>(s, out, F, P, pwo, eye);
}
void ZqReadPaletteBuffer(ScreenRecord* s, PixelBuffer* out, const RECTL& F, const RECTL& P, WNDOBJ* pwo, ULONG eye) {
  ReadPart<ReadKind::Palette>(s, out, F, P, pwo, eye);
}
void ZqReadPaletteColorBuffer(ScreenRecord* s, PixelBuffer* out, const RECTL& F, const RECTL& P, WNDOBJ* pwo,
                              ULONG eye) {
  ReadPart<ReadKind::ColourAndPalette>(s, out, F, P, pwo, eye);
}

void ZqGetColor32AndDepth(ScreenRecord* s, const SpanAreas& a, const RECTL& d, WNDOBJ* pwo, ULONG stride) {
  GetSpan<Colour32AndDepth>(s, a, d, pwo, stride);
}
void ZqGetColor24AndDepth(ScreenRecord* s, const SpanAreas& a, const RECTL& d, WNDOBJ* pwo, ULONG stride) {
  GetSpan<Colour24AndDepth>(s, a, d, pwo, stride);
}
void ZqGetBuf24(ScreenRecord* s, const SpanAreas& a, const RECTL& d, WNDOBJ* pwo, ULONG stride) {
  GetSpan<Buf24>(s, a, d, pwo, stride);
}
void ZqGetColor8AndAlpha(ScreenRecord* s, const SpanAreas& a, const RECTL& d, WNDOBJ* pwo, ULONG stride) {
  GetSpan<Colour8AndAlpha>(s, a, d, pwo, stride);
}

// The engine rounds the width up to four pixels a word; exactly w bytes of
// each row are stored.
void ZqGetColor8(ScreenRecord* s, const SpanAreas& a, const RECTL& d, WNDOBJ* pwo, ULONG stride) {
  const Placed r = PlaceRect(d, pwo);
  Header(s, kCmdGetBlk8, r.x, r.y, r.w, r.h);
  const ULONG rowWords = (ULONG(r.w) + 3) >> 2;
  for (LONG y = 0; y < r.h; ++y) {
    BYTE* row = a.colour + ptrdiff_t(r.x) + ptrdiff_t(stride) * (r.y + y);
    for (ULONG k = 0; k < rowWords; ++k) {
      const ULONG word = ZqFifoGet(s);
      for (ULONG b = 0; b < 4 && 4 * k + b < ULONG(r.w); ++b) row[4 * k + b] = BYTE(word >> (8 * b));
    }
  }
}

ULONG ZqGetBuffer(PDEV* ppdev, WNDOBJ* pwo, const BYTE* payload, ULONG payloadSize) {
  SpanRequest q;
  if (!ZqOpenSpanRequest(ppdev, pwo, payload, payloadSize, false, &q)) return 0;
  const ULONG fb = q.record->frontBuffer;
  const ULONG read = ZqReadSelector(fb, !q.front);
  ZqForEachSpanScreen(ppdev, q.rect, [&](ULONG, ScreenRecord* s, const RECTL& d) {
    ZqLoadSpanOrigin(ppdev, s, pwo);
    if (q.colour32) {
      ZqLoadPixelMode(s, read | kPixelColour32);
      (q.alpha ? ZqGetColor32AndDepth : ZqGetColor24AndDepth)(s, q.areas, d, pwo, q.stride);
    } else {
      ZqLoadPixelMode(s, read | (q.alpha ? kPixelColour32 : kPixelColour8));
      (q.alpha ? ZqGetColor8AndAlpha : ZqGetColor8)(s, q.areas, d, pwo, q.stride);
      ZqLoadPixelMode(s, kPixelDepth);
      ZqGetBuf24(s, SpanAreas{q.areas.depth, nullptr, nullptr}, d, pwo, q.stride);
    }
    if (q.alsoBack) {
      const SpanAreas back{q.backArea, nullptr, nullptr};
      ZqLoadPixelMode(s, ZqReadSelector(fb, true) | (q.colour32 ? kPixelColour32 : kPixelColour8));
      (q.colour32 ? ZqGetBuf24 : ZqGetColor8)(s, back, d, pwo, q.stride);
    }
  });
  return 1;
}

ULONG ZqReadBuffer(PDEV* ppdev, WNDOBJ* pwo, const BYTE* payload, ULONG payloadSize) {
  kmx::SpanPayload p;
  GLWindowRecord* record = ZqGLCommand(ppdev, pwo, payload, payloadSize, &p);
  if (record == nullptr) return 0;
  ZqWaitDMAOnScreens(ppdev);
  BYTE* view = ZqOpenFileMapping(ppdev, p.mappingId, p.mappingSize, kMappingKindPlain, nullptr);
  if (view == nullptr) return ZqRefuse(Refusal::kMappingNotOpened);

  const ULONG kind = (p.bufferKinds >> kmx::kReadKindShift) & kmx::kReadKindMask;
  const bool known = kind == kmx::kReadColour || kind == kmx::kReadDepth || kind == kmx::kReadPalette ||
                     kind == kmx::kReadColourAndPalette;
  const RECTL F = ZqSpanRect(pwo, p);
  const uint64_t perPixel = kind == kmx::kReadColourAndPalette ? 2 : 1;
  const uint64_t rowBytes = uint64_t(F.right - F.left) * perPixel * 4;
  // The rectangle's rows must fit; a stereo read's extra row is stored
  // only where the buffer holds it.
  const uint64_t rows = rowBytes == 0 ? 0 : p.mappingSize / rowBytes;
  if (known && rows < uint64_t(F.bottom - F.top) && rowBytes != 0) return ZqRefuse(Refusal::kRowsOutsideMapping);

  const ULONG selector = ZqReadSelector(record->frontBuffer, (p.bufferKinds & kmx::kReadBack) != 0);
  const bool stereo = record->pixelFormat != nullptr && (record->pixelFormat->dwFlags & PFD_STEREO);
  const ULONG eye = !stereo ? 0 : (p.bufferKinds & kmx::kReadRightEye) ? 1 : 2;
  struct Fixup {
    LONG row, column, width;
  } fixups[2];
  ULONG fixupCount = 0;
  const uint64_t perPixelBytes = perPixel * 4;
  ZqForEachSpanScreen(ppdev, F, [&](ULONG, ScreenRecord* s, const RECTL& P) {
    ZqLoadSpanOrigin(ppdev, s, pwo);
    if (!known) return;
    void (*worker)(ScreenRecord*, PixelBuffer*, const RECTL&, const RECTL&, WNDOBJ*, ULONG) = ZqReadBuffer32;
    switch (kind) {
      case kmx::kReadColour:
        ZqLoadPixelMode(s, selector | kPixelColour32);
        break;
      case kmx::kReadDepth:
        ZqLoadPixelMode(s, kPixelDepth);
        break;
      case kmx::kReadPalette:
        ZqLoadPixelMode(s, selector | kPixelWithIndex | kPixelColour32);
        worker = ZqReadPaletteBuffer;
        break;
      default:
        ZqLoadPixelMode(s, selector | kPixelWithIndex | kPixelColour32);
        worker = ZqReadPaletteColorBuffer;
        break;
    }
    PixelBuffer out{view, ULONG(rows), -1};
    worker(s, &out, F, P, pwo, eye);
    const LONG row = out.rowAboveElsewhere;
    if (row > 0 && uint64_t(row) < rows && fixupCount < 2)
      fixups[fixupCount++] = {row, P.left - F.left, P.right - P.left};
  });
  for (ULONG k = 0; k < fixupCount; ++k) {
    const Fixup& f = fixups[k];
    BYTE* to = view + size_t(f.row) * size_t(rowBytes) + size_t(f.column) * perPixelBytes;
    std::memmove(to, to - rowBytes, size_t(f.width) * perPixelBytes);
  }
  return 1;
}
