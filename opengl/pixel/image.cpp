// Client image layout under the pixel-store modes, and the unpacking of a
// client image into tightly packed rows.
#include "pixel/image.h"

#include <GL/gl.h>

#include <cstdint>
#include <cstring>

namespace kmx::icd {

// The GL format values are consecutive, so subtraction gives the index: GL_COLOR_INDEX is 0,
// GL_RGBA is 8. The per-format tables depend on this order.
int32_t FormatIndexOf(uint32_t format) {
  if (format >= GL_COLOR_INDEX && format <= GL_LUMINANCE_ALPHA) return int32_t(format - GL_COLOR_INDEX);
  if (format == kPaletteIndexFormat) return kFormatPaletteIndex;
  return -1;
}

// GL_BYTE to GL_FLOAT are consecutive and become 0 to 6; GL_BITMAP lies outside that run and needs
// its own case.
int32_t TypeIndexOf(uint32_t type) {
  if (type >= GL_BYTE && type <= GL_FLOAT) return int32_t(type - GL_BYTE);
  if (type == GL_BITMAP) return kTypeBitmap;
  return -1;
}

namespace {

// Offsets stay below this so that they are also valid pointer differences.
constexpr uint64_t kMaxImageBytes = uint64_t(PTRDIFF_MAX);

// a * b + c, false when it passes the bound.
bool MulAdd(uint64_t a, uint64_t b, uint64_t c, uint64_t* out) {
  // On failure the output is left as it was, so callers must check the result before using it.
  uint64_t p;
  if (__builtin_mul_overflow(a, b, &p) || __builtin_add_overflow(p, c, &p) || p > kMaxImageBytes) return false;
  *out = p;
  return true;
}

// Works for alignments that are not powers of two as well: 13 at 4 gives 16. The alignment must
// not be zero.
uint64_t RoundUp(uint64_t v, uint64_t alignment) {
  const uint64_t r = v % alignment;
  return r ? v + (alignment - r) : v;
}

}  // namespace

// Pure arithmetic on sizes; the image itself is not touched. The result is stored only on success,
// and negative format or type indices from the lookups above are refused here.
bool LayoutClientImage(const PixelStoreModes& store, int32_t width, int32_t height, int32_t formatIndex,
                       int32_t typeIndex, ImageLayout* out) {
  if (width < 0 || height < 0 || formatIndex < 0 || formatIndex >= kFormatIndexCount || typeIndex < 0 ||
      typeIndex >= kTypeIndexCount)
    return false;
  // A mode that is zero or negative falls back to its neutral value: the image width, byte
  // alignment, or no skip.
  const uint64_t rowWidth = store.rowLength > 0 ? uint64_t(store.rowLength) : uint64_t(width);
  const uint64_t alignment = store.alignment > 0 ? uint64_t(store.alignment) : 1;
  const uint64_t skipRows = store.skipRows > 0 ? uint64_t(store.skipRows) : 0;
  const uint64_t skipPixels = store.skipPixels > 0 ? uint64_t(store.skipPixels) : 0;
  ImageLayout l{};
  uint64_t rowExtent;  // bytes of one row that the image reaches
  if (typeIndex == kTypeBitmap) {
    // Ten pixels need 2 bytes, which alignment 4 makes 4.
    l.rowBytes = RoundUp((rowWidth + 7) / 8, alignment);
    // The skip is split into whole bytes and leftover bits: 13 pixels are 1 byte and bit offset 5.
    l.bitOffset = uint32_t(skipPixels & 7);
    if (!MulAdd(skipRows, l.rowBytes, skipPixels / 8, &l.firstByte)) return false;
    rowExtent = (uint64_t(l.bitOffset) + uint64_t(width) + 7) / 8;
  } else {
    l.groupBytes = uint64_t(FormatComponentCount[formatIndex]) * uint64_t(TypeElementSize[typeIndex]);
    uint64_t row;
    if (!MulAdd(rowWidth, l.groupBytes, 0, &row)) return false;
    // Ten RGB byte pixels are 30 bytes, padded to 32 at alignment 4.
    l.rowBytes = RoundUp(row, alignment);
    uint64_t skip;
    if (!MulAdd(skipPixels, l.groupBytes, 0, &skip) || !MulAdd(skipRows, l.rowBytes, skip, &l.firstByte)) return false;
    rowExtent = uint64_t(width) * l.groupBytes;
  }
  if (width == 0 || height == 0) {
    l.spanBytes = 0;
  } else {
    uint64_t last;
    // The last row counts only as far as its pixels reach, because the client need not own the
    // padding after it: 4 rows of 32 bytes with 30 used span 126, not 128. The skipped bytes are
    // then added, so the span is measured from the client's pointer.
    if (!MulAdd(uint64_t(height) - 1, l.rowBytes, rowExtent, &last) ||
        __builtin_add_overflow(last, l.firstByte, &l.spanBytes) || l.spanBytes > kMaxImageBytes)
      return false;
  }
  *out = l;
  return true;
}

// An empty image passes even with a null pointer. Otherwise the span must not wrap past the end of
// the address space; whether the memory is mapped is not tested.
bool ImageAddressable(const void* base, const ImageLayout& layout) {
  if (layout.spanBytes == 0) return true;
  if (base == nullptr) return false;
  return layout.spanBytes <= UINTPTR_MAX - reinterpret_cast<uintptr_t>(base);
}

// Size of the packed result, with no pixel-store modes applied: 10 by 4 RGB bytes need 120.
// UnpackClientImage writes this layout, so it gives the room the destination needs.
bool ComputeImageSize(int32_t width, int32_t height, uint32_t format, uint32_t type, uint64_t* bytes) {
  const int32_t f = FormatIndexOf(format), t = TypeIndexOf(type);
  if (width < 0 || height < 0 || f < 0 || t < 0) return false;
  uint64_t row;
  if (t == kTypeBitmap)
    row = (uint64_t(width) + 7) / 8;
  else if (!MulAdd(uint64_t(width), uint64_t(TypeElementSize[t]), 0, &row))
    return false;
  uint64_t rows;
  return MulAdd(uint64_t(height), row, 0, &rows) && MulAdd(rows, uint64_t(FormatComponentCount[f]), 0, bytes);
}

namespace {

// Output rows are byte-packed with the first pixel in the least significant bit, whatever order
// the source uses.
void UnpackBitmapRows(const ImageLayout& l, const PixelStoreModes& store, uint32_t width, uint32_t height,
                      const uint8_t* source, uint8_t* out) {
  const uint32_t outRow = (width + 7) / 8;
  const uint32_t p = l.bitOffset;
  const bool lsb = store.lsbFirst != 0;
  // Brings each source byte to least-significant-first order, so the shifts below work for both
  // orders.
  auto at = [&](const uint8_t* b) { return lsb ? *b : ReverseBits(*b); };
  const uint8_t* row = source + l.firstByte;
  for (uint32_t r = 0; r < height; ++r, row += l.rowBytes, out += outRow) {
    if (p == 0) {
      if (lsb) {
        std::memcpy(out, row, outRow);
      } else {
        for (uint32_t k = 0; k < outRow; ++k) out[k] = ReverseBits(row[k]);
      }
      continue;
    }
    // Each output byte joins the upper bits of one source byte with the lower bits of the next.
    // With width 10 and offset 3, byte 0 takes 5 bits and then 3 from the next byte; byte 1 needs
    // only 2 and reads no further.
    for (uint32_t k = 0; k < outRow; ++k) {
      uint32_t v = (uint32_t(at(row + k)) >> p) & (0xFFu >> p);
      // The next source byte only while the row's pixels reach into it.
      if (width - 8 * k > 8 - p) v |= uint32_t(at(row + k + 1)) << (8 - p);
      out[k] = uint8_t(v);
    }
  }
}

void UnpackElementRows(const ImageLayout& l, const PixelStoreModes& store, uint32_t width, uint32_t height,
                       uint32_t elementSize, const uint8_t* source, uint8_t* out) {
  const uint64_t outRow = uint64_t(width) * l.groupBytes;
  const uint8_t* row = source + l.firstByte;
  const bool swap = store.swapBytes && elementSize > 1;
  // Rows without padding or swapping form one block and are copied at once.
  if (!swap && l.rowBytes == outRow) {
    std::memcpy(out, row, size_t(outRow * height));
    return;
  }
  for (uint32_t r = 0; r < height; ++r, row += l.rowBytes, out += outRow) {
    if (!swap) {
      std::memcpy(out, row, size_t(outRow));
      continue;
    }
    // Bytes are reversed within each element, not across the pixel, so components keep their
    // order: 11 22 33 44 becomes 44 33 22 11.
    for (uint64_t e = 0; e < outRow; e += elementSize)
      for (uint32_t b = 0; b < elementSize; ++b) out[e + b] = row[e + elementSize - 1 - b];
  }
}

}  // namespace

bool UnpackClientImage(const PixelStoreModes& store, int32_t width, int32_t height, uint32_t format, uint32_t type,
                       const void* source, void* destination) {
  const int32_t f = FormatIndexOf(format), t = TypeIndexOf(type);
  ImageLayout l;
  if (!LayoutClientImage(store, width, height, f, t, &l) || !ImageAddressable(source, l)) return false;
  // An empty image succeeds without touching either pointer.
  if (l.spanBytes == 0) return true;
  const auto* src = static_cast<const uint8_t*>(source);
  auto* dst = static_cast<uint8_t*>(destination);
  if (t == kTypeBitmap)
    UnpackBitmapRows(l, store, uint32_t(width), uint32_t(height), src, dst);
  else
    UnpackElementRows(l, store, uint32_t(width), uint32_t(height), uint32_t(TypeElementSize[t]), src, dst);
  return true;
}

// The same unpacking under the context's current unpack modes.
bool UnpackClientImage(const RenderContext* ctx, int32_t width, int32_t height, uint32_t format, uint32_t type,
                       const void* source, void* destination) {
  return UnpackClientImage(ctx->unpack, width, height, format, type, source, destination);
}

}  // namespace kmx::icd
