// Placeholders for the routines of subsystems not built yet: each does
// nothing. A real definition elsewhere in the library replaces its
// placeholder at link time.
#include "core/services.h"

namespace kmx::icd {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// The linker prefers an ordinary definition to a weak one. C++ symbol names include the namespace
// and parameter types, so a replacement must match both exactly; otherwise it is a separate
// overload and the empty body stays linked.
#define KMX_PENDING __attribute__((weak))

KMX_PENDING void RasterPos2Proc(RenderContext* ctx) {}
KMX_PENDING void RasterPos3Proc(RenderContext* ctx) {}
KMX_PENDING void RasterPos4Proc(RenderContext* ctx) {}
KMX_PENDING void BitmapProc(RenderContext* ctx, int32_t width, int32_t height, float xorig, float yorig,
                            float xmove, float ymove, const uint8_t* bitmap) {}
KMX_PENDING void DrawPixelsProc(RenderContext* ctx, int32_t width, int32_t height, uint32_t format,
                                uint32_t type, const void* pixels, bool fromList) {}
// Nothing is written through pixels here, so the caller's buffer keeps its previous contents.
KMX_PENDING void ReadPixelsProc(RenderContext* ctx, int32_t x, int32_t y, int32_t width, int32_t height,
                                uint32_t format, uint32_t type, void* pixels) {}
KMX_PENDING void CopyPixelsProc(RenderContext* ctx, int32_t x, int32_t y, int32_t width, int32_t height,
                                uint32_t type) {}
KMX_PENDING void DrawRectAsQuad(RenderContext* ctx, float x1, float y1, float x2, float y2) {}

KMX_PENDING void BeginPoints(RenderContext* ctx) {}
KMX_PENDING void BeginLines(RenderContext* ctx) {}
KMX_PENDING void BeginLineLoop(RenderContext* ctx) {}
KMX_PENDING void BeginLineStrip(RenderContext* ctx) {}
KMX_PENDING void BeginTriangles(RenderContext* ctx) {}
KMX_PENDING void BeginTriangleStrip(RenderContext* ctx) {}
KMX_PENDING void BeginTriangleFan(RenderContext* ctx) {}
KMX_PENDING void BeginQuads(RenderContext* ctx) {}
KMX_PENDING void BeginQuadStrip(RenderContext* ctx) {}
KMX_PENDING void BeginPolygon(RenderContext* ctx) {}

KMX_PENDING void ValidateLighting(RenderContext* ctx, uint32_t previousStateFlags) {}
// Same shape as VertexFn, so the address fits a per-vertex slot; the vertex record is left
// untouched.
KMX_PENDING void TexGenProc(RenderContext* ctx, VertexRecord* vertex) {}
KMX_PENDING void TexCoordPassThrough(RenderContext* ctx, VertexRecord* vertex) {}
// A namespace-scope const has internal linkage by default, and a weak symbol needs external
// linkage, hence the extern. The empty initializer makes all 40 entries null, so unlike the empty
// functions above they cannot be called.
KMX_PENDING extern const ContextProc VertexStateMachineAffine[40] = {};
KMX_PENDING extern const ContextProc VertexStateMachineProjective[40] = {};

#undef KMX_PENDING
#pragma GCC diagnostic pop

// Indexed by the glBegin mode, so the order must follow the GL values: GL_POINTS (0) picks
// BeginPoints, GL_QUADS (7) BeginQuads, GL_POLYGON (9) BeginPolygon. The addresses are resolved at
// link time, so a replaced routine appears here without an edit.
const ContextProc PrimitiveBeginTable[10] = {
    &BeginPoints,    &BeginLines,         &BeginLineLoop,    &BeginLineStrip, &BeginTriangles,
    &BeginTriangleStrip, &BeginTriangleFan, &BeginQuads, &BeginQuadStrip, &BeginPolygon};

}  // namespace kmx::icd
