// Bitmaps drawn at the raster position as engine bitmap packets.
#pragma once

#include <cstdint>

#include "core/render_context.h"

namespace kmx::icd {

// The bitmap procedure; fromList selects the store of display-list images
// (packed byte rows, least significant bit first) over the unpack modes.
void DrawBitmap(RenderContext* ctx, int32_t width, int32_t height, float xorig, float yorig,
                const uint8_t* bitmap, bool fromList);

}  // namespace kmx::icd
