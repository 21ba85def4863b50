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
