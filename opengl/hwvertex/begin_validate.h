// Begin validation of the geometry-engine vertex path: which primitives the
// engine can draw in the current state, and which attributes they send.
#pragma once

#include <cstdint>

#include "core/render_context.h"

namespace kmx::icd {

// Attribute-mask bits, in the meaning of the vertices' change bits.
namespace hwattr {
constexpr uint32_t kColor = 1u << 0;
constexpr uint32_t kNormal = 1u << 1;
constexpr uint32_t kEdgeFlag = 1u << 2;
constexpr uint32_t kTexCoord = 1u << 3;
constexpr uint32_t kFrontMaterial = 0x1Fu << 4;  // ambient, diffuse, specular, emission, shininess
constexpr uint32_t kBackMaterial = 0x1Fu << 9;
constexpr uint32_t kBothMaterial = 0x1Fu << 14;
}  // namespace hwattr

// Whether the engine can draw primitive mode `mode` (0-9) in the context's state.
bool HwBeginAccepts(const RenderContext* ctx, uint32_t mode);
// The attribute mask of an accepted primitive mode.
uint32_t HwAttributeMask(const RenderContext* ctx, uint32_t mode);

}  // namespace kmx::icd
