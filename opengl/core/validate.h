// Steps of state validation, called by ValidateState.
#pragma once

#include "core/render_context.h"

namespace kmx::icd {

void EmitRasterState(RenderContext* ctx);
// The anti-aliased line register, narrow footprint off. Written for the
// routine choice, which knows only after texture validation whether lines
// are drawn by the engine's anti-aliasing.
void EmitSmoothLineRegister(RenderContext* ctx);
void ValidateTransform(RenderContext* ctx);
void ValidateTexture(RenderContext* ctx);

}  // namespace kmx::icd
