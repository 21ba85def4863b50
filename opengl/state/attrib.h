// What the attribute stack needs of the texture objects.
#pragma once

#include <cstdint>

#include "core/render_context.h"

namespace kmx::icd {

// The texture object of a name, or null; the caller holds TextureNameLock.
TextureObject* FindTextureObject(uint32_t name);

}  // namespace kmx::icd
