// PrimitiveRoutineTable: the rasterizer and vertex-stage routines by primitive
// class, indexed by sub-table base + index byte, with a debug name per slot.
#pragma once

#include <array>
#include <vector>

#include "core/render_context.h"

namespace kmx::icd {

// Sub-table bases.
constexpr int kLineRoutines = 0;            // 136 slots
constexpr int kPointRoutines = 136;         // 134
constexpr int kTriangleRoutines = 270;      // 40: triangles and strips
constexpr int kFanRoutines = 310;           // 40: fans and polygons
constexpr int kQuadRoutines = 350;          // 40: quads and quad strips
constexpr int kPointStageRoutines = 390;    // 8 by class
constexpr int kLineStageRoutines = 398;     // 8
constexpr int kTriangleStageRoutines = 406; // 8
constexpr int kQuadStageRoutines = 414;     // 8
constexpr int kPolygonFillRoutines = 422;   // 38
constexpr int kOutlineRoutines = 460;       // 134
constexpr int kPointListRoutines = 594;     // 134
constexpr int kPrimitiveRoutineSlots = 728;

// Class byte: the vertex-stage row.
constexpr uint8_t kClassFaces = 1u << 0;  // culling, two-sided lighting or two polygon modes
constexpr uint8_t kClassUnfilled = 1u << 1;
constexpr uint8_t kClassProjective = 1u << 2;

// Index-byte bits of the feature rows: the features a routine handles.
constexpr uint8_t kRowColorPerVertex = 1u << 0;
constexpr uint8_t kRowAlpha = 1u << 1;
constexpr uint8_t kRowDepth = 1u << 2;
constexpr uint8_t kRowHwTexture = 1u << 3;
constexpr uint8_t kRowContinuation = 1u << 4;  // second triangle and second line bytes
constexpr uint8_t kRowWide = 1u << 5;          // line and point bytes
constexpr uint8_t kRowOneEye = 1u << 6;        // line and point bytes

// Fixed rows: feedback, selection and the special path (software texturing,
// antialiased polygons, lines and points), each two slots wide, so that the
// colour-per-vertex bit of a re-pick lands on the same routine.
constexpr uint8_t kRowTriangleFeedback = 0x20;
constexpr uint8_t kRowTriangleSelect = 0x22;
constexpr uint8_t kRowTriangleSpecial = 0x24;
constexpr uint8_t kRowTriangleSpecialContinued = 0x26;
constexpr uint8_t kRowLineFeedback = 0x80;  // also the point rows
constexpr uint8_t kRowLineSelect = 0x82;
constexpr uint8_t kRowLineSpecial = 0x84;
constexpr uint8_t kRowLineSpecialContinued = 0x86;

using RoutineTable = std::array<PrimitiveFn, kPrimitiveRoutineSlots>;
extern const RoutineTable PrimitiveRoutineTable;

// The name of a routine found in the table ("Line[3]", "TriangleStage[5]"),
// null for one that is not.
const char* PrimitiveRoutineName(PrimitiveFn routine);

// Routines not built yet stand in their slots and log their slot here when
// called (tests only; null turns the log off).
void SetPendingRoutineLog(std::vector<int>* log);

// Class byte and index bytes with the wide-line, stereo and point-size fields.
void ComputePrimitiveClass(RenderContext* ctx);
void PickRasterizerIndices(RenderContext* ctx);

}  // namespace kmx::icd
