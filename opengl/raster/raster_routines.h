// The triangle-class rasterizers: triangle, strip, fan, polygon, quad,
// quad-strip and clipped polygon-fill routines, one straight-line routine per
// vertex format, with the slots of the PrimitiveRoutineTable they fill.
#pragma once

#include <span>

#include "core/render_context.h"
#include "raster/formats.h"

namespace kmx::icd::raster {

struct NamedRoutine {
  const char* name;
  PrimitiveFn routine;
};

// By format row (FormatRowOf of the index byte).
extern const NamedRoutine kDrawTriangle[kFormatRows];
extern const NamedRoutine kDrawTriangleCont[kFormatRows];
extern const NamedRoutine kDrawFanTriangle[kFormatRows];
extern const NamedRoutine kDrawFanTriangleCont[kFormatRows];
extern const NamedRoutine kDrawQuad[kFormatRows];
extern const NamedRoutine kDrawQuadCont[kFormatRows];
extern const NamedRoutine kDrawPolygonFill[kFormatRows];

struct RoutineSlot {
  int slot;
  NamedRoutine routine;
};

// Fixed rows stand in pairs (core/routine_table.h): routine `fn` of sub-table
// `base` goes into the slot of `row` and the one after it.
#define KMX_FIXED_ROW_SLOTS(base, row, fn)                 \
  ::kmx::icd::raster::RoutineSlot{(base) + (row), {#fn, &fn}}, \
      ::kmx::icd::raster::RoutineSlot{(base) + (row) + 1, {#fn, &fn}}

// Every slot these families fill: index bytes 0-31 of the triangle, fan, quad
// and polygon-fill sub-tables.
std::span<const RoutineSlot> TriangleClassRoutineSlots();
// Thin, wide and one-eye line slots 0-127 of the line sub-table and the thin
// outline slots of the outline sub-table.
std::span<const RoutineSlot> LineClassRoutineSlots();
// Thin, wide and one-eye point slots 0-127 of the point and point-list
// sub-tables.
std::span<const RoutineSlot> PointClassRoutineSlots();
// The feedback and selection rows of every sub-table but the vertex stages.
std::span<const RoutineSlot> FeedbackClassRoutineSlots();
// The special-path rows of the triangle, fan, quad and polygon-fill sub-tables.
std::span<const RoutineSlot> SpecialTriangleRoutineSlots();
// The special-path rows of the point and point-list sub-tables.
std::span<const RoutineSlot> SpecialPointRoutineSlots();
// The special-path rows of the line and outline sub-tables.
std::span<const RoutineSlot> SpecialLineRoutineSlots();

}  // namespace kmx::icd::raster
