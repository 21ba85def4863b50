// Steps of state validation, called by ValidateState.
#pragma once

#include "core/render_context.h"
#include "core/state_flags.h"

namespace kmx::icd {

void EmitRasterState(RenderContext* ctx);
// The anti-aliased line register, narrow footprint off. Written for the
// routine choice, which knows only after texture validation whether lines
// are drawn by the engine's anti-aliasing.
void EmitSmoothLineRegister(RenderContext* ctx);
void ValidateTransform(RenderContext* ctx);
void ValidateTexture(RenderContext* ctx);

namespace dirty {

// What each validation step reads, by dirty word.
constexpr uint32_t kRasterLineStippleState = kRasterLineStippleEnable | kRasterLineStipple;
constexpr uint32_t kFrameBufferAlphaState =
    kFrameBufferAlphaTestEnable | kFrameBufferAlphaFunc | kFrameBufferBlendEnable;
constexpr uint32_t kFrameBufferDepthState =
    kFrameBufferDepthTestEnable | kFrameBufferDepthFunc | kFrameBufferDepthMask;
constexpr uint32_t kFrameBufferBlendState =
    kFrameBufferBlendEnable | kFrameBufferBlendEquation | kFrameBufferBlendFunc | kFrameBufferLogicOp;
constexpr uint32_t kFrameBufferWriteEnables = kFrameBufferDepthState | kFrameBufferPaletteMask;
constexpr uint32_t kFrameBufferPlaneMask =
    kFrameBufferColorMask | kFrameBufferDepthTestEnable | kFrameBufferDepthFunc;
constexpr uint32_t kFrameBufferScissorState = kFrameBufferScissor | kFrameBufferScissorTestEnable;

// The raster-state emission's inputs.
constexpr uint32_t kRasterEmitted = kRasterLineSmoothEnable | kRasterLineStippleState |
                                    kRasterPolygonStippleEnable | kRasterPolygonStipple;
constexpr uint32_t kFrameBufferEmitted = kFrameBufferAlphaState | kFrameBufferDepthState | kFrameBufferBlendState |
                                         kFrameBufferColorMask | kFrameBufferDrawBuffer | kFrameBufferPaletteMask |
                                         kFrameBufferPalette | kFrameBufferScissorState;
// The window transform's and combined matrices' inputs.
constexpr uint32_t kTransformMatrices = kTransformModelview | kTransformProjection;
constexpr uint32_t kTransformWindowInputs =
    kTransformDepthRange | kTransformMatrices | kTransformClipPlanes | kTransformViewport;
// Lighting and fog validation's inputs in the lighting word.
constexpr uint32_t kLightingValidated = kLightingFogEnable | kLightingFogParameter | kLightingFogMode |
                                        kLightingEnable | kLightingLightEnable | kLightingLights |
                                        kLightingLocalViewer | kLightingShadeModel;
// The primitive class's inputs.
constexpr uint32_t kTransformClassInputs = kTransformCullFaceEnable | kTransformPolygonMode | kTransformRenderMode;
// The rasterizer indices' inputs.
constexpr uint32_t kFlagsIndexInputs =
    kFlagAlpha | kFlagDepth | kFlagHwTexture | kFlagTexture | kFlagColorPerVertex | kFlagOneEye;
constexpr uint32_t kRasterIndexInputs = kRasterLineSmoothEnable | kRasterLineWidth | kRasterPointSize |
                                        kRasterPointSmoothEnable | kRasterPolygonSmoothEnable;

}  // namespace dirty

}  // namespace kmx::icd
