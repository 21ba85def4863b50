// Texture images: the levels of a texture object stored as texel words in the
// two page-file mappings the display driver loads from, and the conversion of
// a client image into texel words.
#pragma once

#include <cstdint>

#include "core/render_context.h"
#include "kmx/texmap.h"

namespace kmx::icd {

namespace teximage {
using namespace kmx::texmap;
// The larger inner side of any level shifted back to level 0.
constexpr int32_t kMaxChainSide = 1024;
}  // namespace teximage

// Texel storage of `level` inside a mapped view, laid out and recorded in the
// object; null when no storage could be had. `height` is 1 for 1-D objects.
uint32_t* StoreTextureLevel(RenderContext* ctx, TextureObject* tex, int32_t level, int32_t components, int32_t width,
                            int32_t height, int32_t border);

// Writes width x height texel words into `destination` from a client image
// (under the unpack modes) or, with `fromList`, from an image a display list
// stored tightly packed. False when the image cannot be addressed.
bool ConvertTexImage(RenderContext* ctx, int32_t width, int32_t height, uint32_t format, uint32_t type,
                     const void* source, uint32_t* destination, bool fromList);

// The texel word of a colour index in 8.8 fixed point, through the pixel
// maps.
uint32_t IndexToTexel(const RenderContext* ctx, int32_t index);

// The error of the glTexImage arguments (checks after Begin/End), or 0.
uint32_t TexImageArgumentError(int32_t dims, uint32_t target, int32_t level, int32_t components, int32_t width,
                               int32_t height, int32_t border, uint32_t format, uint32_t type);

}  // namespace kmx::icd
