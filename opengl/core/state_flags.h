// Bits of stateFlags: what validation derives for the begin procedures,
// vertex stages and rasterizers.
#pragma once

#include <cstdint>

namespace kmx::icd {

// Names one separate bit of a 32-bit word per constant, so flags are joined with |, tested with &
// and cleared with & ~. The values run from bit 0 to bit 17 with bits 5 and 8 unnamed; a new flag
// must not reuse a position.
constexpr uint32_t kFlagAlpha = 1u << 0;
constexpr uint32_t kFlagDepth = 1u << 1;
constexpr uint32_t kFlagFlatFog = 1u << 2;
constexpr uint32_t kFlagStippledLines = 1u << 3;
constexpr uint32_t kFlagWideLines = 1u << 4;
constexpr uint32_t kFlagPerspectiveInverse = 1u << 6;
constexpr uint32_t kFlagProjective = 1u << 7;
constexpr uint32_t kFlagUnfilledMet = 1u << 9;
constexpr uint32_t kFlagPolygonStipple = 1u << 10;
constexpr uint32_t kFlagSpotOrLocal = 1u << 11;
constexpr uint32_t kFlagHwTexture = 1u << 12;
constexpr uint32_t kFlagTexture = 1u << 13;
constexpr uint32_t kFlagTextureMatrix = 1u << 14;
constexpr uint32_t kFlagTexGen = 1u << 15;
constexpr uint32_t kFlagColorPerVertex = 1u << 16;
constexpr uint32_t kFlagOneEye = 1u << 17;

}  // namespace kmx::icd
