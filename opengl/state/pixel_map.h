// Lookups in the ten pixel maps of a context, for the pixel paths.
#pragma once

#include <cstdint>

#include "core/render_context.h"

namespace kmx::icd {

// The entry at index AND (size - 1), clamped to [0, 1] (float maps).
float LookupPixelMapFloat(const RenderContext* ctx, uint32_t map, uint32_t index);
// The entry at index AND (size - 1), unclamped (I_TO_I and S_TO_S).
int32_t LookupPixelMapInt(const RenderContext* ctx, uint32_t map, uint32_t index);

}  // namespace kmx::icd
