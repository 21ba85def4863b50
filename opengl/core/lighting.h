// Per-vertex lighting and fog of the host-transform path: the procedures
// validation installs in vertexColorProc and fogProcs, and the table lookups
// they raise powers and exponentials with.
#pragma once

#include <cstdint>

#include "core/render_context.h"

namespace kmx::icd {

// e^-t through ExpTable; 0 beyond 7, and 1 for t <= 0 (the table's first entry).
float ExpLookup(float t);
// x^s through LnTable and ExpTable for s >= 0. Arguments above 1 read the
// table's last entry, so the power of a too-long dot product is 1.
float PowerLookup(float x, float s);

void LightVerticesProc0(RenderContext* ctx, VertexRecord* v);
void LightVerticesProc1(RenderContext* ctx, VertexRecord* v);
void LightVerticesProc2(RenderContext* ctx, VertexRecord* v);
void LightVerticesProc3(RenderContext* ctx, VertexRecord* v);
extern const VertexFn LightingProcTable[4];

void FogExpProc(RenderContext* ctx, VertexRecord* v);
void FogExpProc2(RenderContext* ctx, VertexRecord* v);
void FogExp2Proc(RenderContext* ctx, VertexRecord* v);
void FogExp2Proc2(RenderContext* ctx, VertexRecord* v);
void FogLinearProc(RenderContext* ctx, VertexRecord* v);
void FogLinearProc2(RenderContext* ctx, VertexRecord* v);

}  // namespace kmx::icd
