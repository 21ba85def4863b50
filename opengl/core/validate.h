// Steps of state validation, called by ValidateState.
#pragma once

#include "core/render_context.h"

namespace kmx::icd {

void EmitRasterState(RenderContext* ctx);
void ValidateTransform(RenderContext* ctx);
void ValidateTexture(RenderContext* ctx);

}  // namespace kmx::icd
