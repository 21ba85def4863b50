// Per-vertex lighting and fog of the host-transform path: the procedures
// validation installs in vertexColorProc and fogProcs, and the table lookups
// they raise powers and exponentials with.
#pragma once

#include <cstdint>

#include "core/render_context.h"

namespace kmx::icd {

// VertexRecord flags the lighting and fog procedures read and set.
constexpr uint32_t kVertexEyeValid = 1u << 1;
constexpr uint32_t kVertexEyeZValid = 1u << 2;
constexpr uint32_t kVertexFrontLit = 1u << 3;
constexpr uint32_t kVertexBackLit = 1u << 4;
constexpr uint32_t kVertexFogValid = 1u << 9;

// LightInputRecord flags: the cached lit colour of a face is valid.
constexpr uint32_t kInputFrontLit = 1u << 0;
constexpr uint32_t kInputBackLit = 1u << 1;

// NormalRecord flags: eyeNormal holds the transformed normal.
constexpr uint32_t kNormalEyeValid = 1u << 0;

// DerivedLight flags.
constexpr uint32_t kLightNotSpot = 1u << 0;
constexpr uint32_t kLightAttenuationVaries = 1u << 1;

// lightingModelFlags: an enabled light is a spot light or positional.
constexpr uint32_t kModelSpotOrPositional = 1u << 11;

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
