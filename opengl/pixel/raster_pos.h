// The raster position and the colour of fragments drawn at it.
#pragma once

#include <cstdint>

#include "core/render_context.h"

namespace kmx::icd {

// The engine colour word without clamping: each component is trunc(f * 255 + 0.5)
// cut to its low 8 bits, red in bits 0-7 up to alpha in bits 24-31.
uint32_t PackRasterColor(const float* rgba);

// The colour of a fragment drawn at the raster position in the raster colour,
// fogged when fog is on.
uint32_t RasterFragmentColor(RenderContext* ctx);
// The same for a colour index in 8.8 fixed point, through the index shift and
// offset and the I_TO_R..I_TO_A maps.
uint32_t IndexFragmentColor(RenderContext* ctx, int32_t index);

}  // namespace kmx::icd
