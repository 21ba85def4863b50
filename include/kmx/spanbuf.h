// The start of a client mapping that the span sub-commands (GlCmdPutBuffer,
// GlCmdGetBuffer) read or fill: where each area lies and how it is laid out.
// Area offsets count in bytes from the mapping start.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kmx {

struct SpanBufferHeader {
  uint32_t reserved0;
  uint32_t stride;      // low 16 bits: row stride of every area, in pixels
  uint32_t colourBits;  // low 8 bits: 24 or 32 for 32-bit colour words, else 8-bit bytes
  uint32_t areaFlags;   // kSpanMaskArea, kSpanBackArea
  uint32_t frontColour;
  uint32_t backColour;
  uint32_t alpha;  // one byte per pixel
  uint32_t depth;  // 32-bit words
  uint32_t reserved20;
  uint32_t reserved24;
  uint32_t mask;  // one bit per pixel, rows of (stride + 31) / 32 words
};
static_assert(sizeof(SpanBufferHeader) == 44);
static_assert(offsetof(SpanBufferHeader, stride) == 0x04);
static_assert(offsetof(SpanBufferHeader, areaFlags) == 0x0C);
static_assert(offsetof(SpanBufferHeader, frontColour) == 0x10);
static_assert(offsetof(SpanBufferHeader, depth) == 0x1C);
static_assert(offsetof(SpanBufferHeader, mask) == 0x28);

constexpr uint32_t kSpanMaskArea = 0xFF00;  // any bit: a mask area is present
constexpr uint32_t kSpanBackArea = 1u << 16;

// SpanPayload::bufferKinds of GlCmdPutBuffer and GlCmdGetBuffer.
constexpr uint32_t kSpanFront = 1u << 0;
constexpr uint32_t kSpanBack = 1u << 1;
constexpr uint32_t kSpanAlpha = 1u << 17;
constexpr uint32_t kSpanMasked = 1u << 20;  // puts only

// SpanPayload::bufferKinds of GlCmdReadRect.
constexpr uint32_t kReadBack = 1u << 0;
constexpr uint32_t kReadRightEye = 1u << 4;
constexpr uint32_t kReadKindShift = 16;
constexpr uint32_t kReadKindMask = 7;
constexpr uint32_t kReadColour = 0;
constexpr uint32_t kReadDepth = 1;
constexpr uint32_t kReadPalette = 3;
constexpr uint32_t kReadColourAndPalette = 4;

}  // namespace kmx
