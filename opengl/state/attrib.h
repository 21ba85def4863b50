// The attribute stack's part in context release, and what it needs of the
// texture objects.
#pragma once

#include <cstdint>

#include "core/render_context.h"

namespace kmx::icd {

// The texture object of a name, or null; the caller holds TextureNameLock.
TextureObject* FindTextureObject(uint32_t name);

// Frees the pixel-map tables that saves still on the stack own (a pushed
// GL_PIXEL_MODE_BIT hands the context's tables to its save). To run before
// the save blocks are freed when a context is deleted.
void ReleaseSavedPixelMaps(RenderContext* ctx);

}  // namespace kmx::icd
