// Writing the geometry-engine record stream into the current half.
#pragma once

#include "core/render_context.h"

namespace kmx::icd {

// Fills the reserved pass-through header with the words written after it,
// or gives the word back when nothing was.
void HwClosePassThroughBlock(RenderContext* ctx);

}  // namespace kmx::icd
