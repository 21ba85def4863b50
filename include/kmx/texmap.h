// Layout of the two page-file mappings of a texture object, written by the
// client driver and loaded into texture memory by the display driver. Word
// indexes; every field is a 32-bit little-endian word.
#pragma once

#include <cstdint>

namespace kmx::texmap {

// Image mapping (level 0).
constexpr uint32_t kWordCount = 0;         // bits 0-23 dwords after this one, 24-31 levels the board loads
constexpr uint32_t kSizeCode = 1;          // size index of the cache block
constexpr uint32_t kPriority = 2;          // float
constexpr uint32_t kMipChainId = 3;        // id of the mip-chain mapping, when levels > 1
constexpr uint32_t kLoadPrologue = 4;      // four words the display driver fills
constexpr uint32_t kBlockCommand = 8;      // PutBlk32 of level 0: command, 0, width | height << 16, count
constexpr uint32_t kTexels = 12;           // level 0's texels
constexpr uint32_t kHeaderBytes = 240;     // added to the texel bytes when a mapping is made
constexpr uint32_t kLevelCountShift = 24;
constexpr uint32_t kWordCountMask = 0x00FFFFFF;
constexpr uint32_t kMaxLevels = 11;

// Mip-chain mapping: word 0 the dwords after it, then one record per level
// from level 1: two words the display driver fills, then the level's
// PutBlk32 (command, 0, width | height << 16, count) and its texels.
constexpr uint32_t kLevelHeaderWords = 6;

// Texture memory is handed out in squares of 128 << size index texels.
constexpr uint32_t kBlockTexels = 128;

}  // namespace kmx::texmap
