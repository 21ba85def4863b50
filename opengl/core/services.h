// Routines the core calls in the client driver's other subsystems, and the
// core routines they call back. Each is defined by its own subsystem; those
// not built yet have placeholders in core/pending_routines.cpp.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/render_context.h"

namespace kmx::icd {

// Process attach (pixel, image and texture paths).
void InitFogTables();
extern float LnTable[1024];
extern float ExpTable[1024];
extern float LnTableScale;
extern float ExpTableFloor;
extern float ExpTableScale;

// Context defaults.
void InitTextureState(RenderContext* ctx);
void InitTextureObject(TextureObject* tex, uint32_t name, int32_t target);
// Bumped by every deletion of texture objects: a context whose count is
// behind checks that its current and active objects still exist.
extern std::atomic<uint32_t> TextureDeleteGeneration;
// Points the context away from texture objects another context deleted.
void RefreshTextureBindings(RenderContext* ctx);
// Before validation: objects deleted elsewhere are let go, so that the
// binding change is validated like any other.
inline void NoteDeletedTextures(RenderContext* ctx) {
  if (ctx->textureGeneration != TextureDeleteGeneration.load(std::memory_order_relaxed)) RefreshTextureBindings(ctx);
}
void InitLightingState(RenderContext* ctx);
void InitPixelMap(RenderContext* ctx, uint32_t map);
void InitEvaluatorState(RenderContext* ctx);
void InitMatrixState(RenderContext* ctx);

// Context release.
void FreeEvaluatorMaps(RenderContext* ctx);
void FreeListNamespace(RenderContext* ctx);
void FreeDefaultTextures(RenderContext* ctx);
void FreePixelMaps(RenderContext* ctx);

// Host-transform procedure set.
void ValidateState(RenderContext* ctx);
void RasterPos2Proc(RenderContext* ctx);
void RasterPos3Proc(RenderContext* ctx);
void RasterPos4Proc(RenderContext* ctx);
void BitmapProc(RenderContext* ctx, int32_t width, int32_t height, float xorig, float yorig, float xmove,
                float ymove, const uint8_t* bitmap);
void DrawPixelsProc(RenderContext* ctx, int32_t width, int32_t height, uint32_t format, uint32_t type,
                    const void* pixels, bool fromList);
void ReadPixelsProc(RenderContext* ctx, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t format,
                    uint32_t type, void* pixels);
void CopyPixelsProc(RenderContext* ctx, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t type);
void EvalCoord1Proc(RenderContext* ctx, float u);
void EvalCoord2Proc(RenderContext* ctx, EvalSavedPoint* save, float u, float v);
void DrawRectAsQuad(RenderContext* ctx, float x1, float y1, float x2, float y2);

void BeginPoints(RenderContext* ctx);
void BeginLines(RenderContext* ctx);
void BeginLineLoop(RenderContext* ctx);
void BeginLineStrip(RenderContext* ctx);
void BeginTriangles(RenderContext* ctx);
void BeginTriangleStrip(RenderContext* ctx);
void BeginTriangleFan(RenderContext* ctx);
void BeginQuads(RenderContext* ctx);
void BeginQuadStrip(RenderContext* ctx);
void BeginPolygon(RenderContext* ctx);
extern const ContextProc PrimitiveBeginTable[10];

// Validation steps of other subsystems.
void ValidateLighting(RenderContext* ctx, uint32_t previousStateFlags);
void TexGenProc(RenderContext* ctx, VertexRecord* vertex);
void TexCoordPassThrough(RenderContext* ctx, VertexRecord* vertex);
// Ten rows in primitive-mode order, four vertex procedures each.
extern const ContextProc VertexStateMachineAffine[40];
extern const ContextProc VertexStateMachineProjective[40];

// Geometry-engine procedure set.
void HwValidateBegin(RenderContext* ctx);
void HwFlushCommandBuffer(RenderContext* ctx);
void HwBeginSetup(RenderContext* ctx);
void HwLoadGeometryState(RenderContext* ctx);
void HwBeginPoints(RenderContext* ctx);
void HwBeginLines(RenderContext* ctx);
void HwBeginLineLoop(RenderContext* ctx);
void HwBeginLineStrip(RenderContext* ctx);
void HwBeginTriangles(RenderContext* ctx);
void HwBeginTriangleStrip(RenderContext* ctx);
void HwBeginTriangleFan(RenderContext* ctx);
void HwBeginQuads(RenderContext* ctx);
void HwBeginQuadStrip(RenderContext* ctx);
void HwBeginPolygon(RenderContext* ctx);
// The raster mode's polygon-stipple bit as the primitive kind needs it; the
// host begin procedures and the geometry set-up share it.
void PolygonStipplePrologue(RenderContext* ctx, bool polygon);

}  // namespace kmx::icd
