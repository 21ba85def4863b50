// The host-transform vertex path: begin procedures, the vertex state
// machines with their completion procedures, the vertex stages that clip-test
// and dispatch each primitive, and the software clipper.
#pragma once

#include <cstdint>
#include <span>

#include "core/clip_codes.h"
#include "core/render_context.h"

namespace kmx::icd {

// routineBlocks by primitive kind; fans and polygons share block 6.
enum RoutineBlockIndex : int {
  kBlockPoints = 0,
  kBlockLines = 1,
  kBlockLineLoop = 2,
  kBlockLineStrip = 3,
  kBlockTriangles = 4,
  kBlockTriangleStrip = 5,
  kBlockFan = 6,
  kBlockQuads = 7,
  kBlockQuadStrip = 8,
};

// primitiveFlags
constexpr uint32_t kPrimitiveFlatPolygon = 1u << 8;
// baseHeader bits the begin procedures and completions change.
constexpr uint32_t kHeaderIndependentLines = engine::kModeSegments;
constexpr uint32_t kHeaderContinuedStrip = engine::kModeStippleContinues;
// Register load of the engine colour register: {kLoadColorRegister, PackedColor}.
constexpr uint32_t kLoadColorRegister = engine::LoadRegister(engine::Reg::Color);

// ---- Begin and end -------------------------------------------------------------

void EndPrimitiveProc(RenderContext* ctx);
void CloseLineLoopProc(RenderContext* ctx);
void ClosePolygonProc(RenderContext* ctx);
// Re-pick the polygon routines of block `b` with a colour per vertex.
void InstallQuadRasterProcs(RenderContext* ctx, PrimitiveRoutineBlock* b);
void InstallTriangleRasterProcs(RenderContext* ctx, PrimitiveRoutineBlock* b);
void InstallFanRasterProcs(RenderContext* ctx, PrimitiveRoutineBlock* b);
// Closes the engine command the rasterizers left open.
void CloseOpenPacket(RenderContext* ctx);

// ---- Vertex state machine --------------------------------------------------------

// The old third-previous record becomes the current one, the slot the next
// glVertex fills; the vertex just kept becomes previous 1.
inline void RotateVertexRing(RenderContext* ctx) {
  VertexRecord** r = ctx->vertexRing;
  VertexRecord* oldest = r[3];
  r[3] = r[2];
  r[2] = r[1];
  r[1] = r[0];
  r[0] = oldest;
}

void TransformVertexAffine(RenderContext* ctx);
void TransformVertexProjective(RenderContext* ctx);
void TransformVertexFull(RenderContext* ctx, VertexRecord* v);
void CallVertexProc(RenderContext* ctx);
void CallVertexProcAlt(RenderContext* ctx);
void SwitchToProjectivePoints(RenderContext* ctx);
void SwitchToProjectiveLines(RenderContext* ctx);
void SwitchToProjectiveTriangles(RenderContext* ctx);
void SwitchToProjectiveTrianglesFirst(RenderContext* ctx);
void SwitchToProjectiveQuads(RenderContext* ctx);

void CompletePoint(RenderContext* ctx);
void CompleteLine(RenderContext* ctx);
void CompleteStripLine(RenderContext* ctx);
void CompleteLoopLine(RenderContext* ctx);
void CompleteTriangle(RenderContext* ctx);
void CompleteStripTriangle(RenderContext* ctx);
void CompleteFanTriangle(RenderContext* ctx);
void CompleteQuad(RenderContext* ctx);
void CompleteQuadStripQuad(RenderContext* ctx);
void CompletePolygonTriangle(RenderContext* ctx);

void UnlitColorProc(RenderContext* ctx, VertexRecord* v);
void FaceColorProc(RenderContext* ctx, VertexRecord* v);

// The engine colour word of an RGBA: each component clamped to [0, 1] by its
// bit pattern, then scaled to 0-255 with rounding.
uint32_t PackedColor(const float* rgba);

// ---- Vertex stages ---------------------------------------------------------------

struct NamedStage {
  int slot;
  const char* name;
  PrimitiveFn routine;
};
// The 32 slots of the four ClipDispatchTables in the PrimitiveRoutineTable.
std::span<const NamedStage> ClipDispatchSlots();

// ---- Software clipper -------------------------------------------------------------

// The clippers answer through polygonCount: non-zero when something is left
// in polygonList, in drawing order.
void ClipTriangle(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2, VertexRecord*);
void ClipTriangleProjective(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2,
                            VertexRecord*);
void ClipQuad(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2, VertexRecord* v3);
void ClipQuadProjective(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord* v2,
                        VertexRecord* v3);
void ClipLine(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord*, VertexRecord*);
void ClipLineProjective(RenderContext* ctx, VertexRecord* v0, VertexRecord* v1, VertexRecord*, VertexRecord*);

// One output list of a clip pass. Appends past `capacity` are refused and
// mark the pass as overflowed.
struct ClipOutput {
  ClipVertex** list;
  int count;
  int capacity;
  bool overflow;
};
// The edge S->E against one plane: appends 0, 1 or 2 entries; returns whether
// the spare record was used. A null spare refuses a crossing (overflow).
bool ClipPolygonEdge(ClipVertex* s, ClipVertex* e, float dS, float dE, ClipOutput& out, ClipVertex* spare);
// The same for a single segment: appends 0 or 2 entries.
bool ClipLineEdge(ClipVertex* s, ClipVertex* e, float dS, float dE, ClipOutput& out, ClipVertex* spare);

}  // namespace kmx::icd
