/*
 * Ends primitives that cannot be drawn, and expands the per-format tables of four families into
 * one list of slots and routines.
 */
#include "raster/raster_routines.h"

#include <array>

#include "core/routine_table.h"
#include "raster/packet.h"

namespace kmx::icd::raster {

void DropPrimitive(RenderContext* ctx) {
  // A zero header means no packet is open, so no end word is written.
  if (ctx->openPacketHeader) {
    *ctx->commandWritePointer++ = ctx->openPacketEnd;
    ctx->openPacketHeader = 0;
  }
  // Later vertices of the primitive then reach NullProc until the procs are set again.
  for (ContextProc& proc : ctx->vertexProcs) proc = &NullProc;
}

namespace {

constexpr int kIndexSlots = 32;  // first indexes 0-15, continuation indexes 16-31

struct Family {
  int base;
  const NamedRoutine* first;
  const NamedRoutine* cont;
};

// The polygon fill has no twins: its continuation indexes repeat the first.
const Family kFamilies[] = {{kTriangleRoutines, kDrawTriangle, kDrawTriangleCont},
                            {kFanRoutines, kDrawFanTriangle, kDrawFanTriangleCont},
                            {kQuadRoutines, kDrawQuad, kDrawQuadCont},
                            {kPolygonFillRoutines, kDrawPolygonFill, kDrawPolygonFill}};

std::array<RoutineSlot, std::size(kFamilies) * kIndexSlots> BuildSlots() {
  std::array<RoutineSlot, std::size(kFamilies) * kIndexSlots> slots{};
  size_t n = 0;
  for (const Family& f : kFamilies)
    for (int index = 0; index < kIndexSlots; ++index) {
      const NamedRoutine* rows = index < 16 ? f.first : f.cont;
      // Index 21, for example, takes the continuation table's row FormatRowOf(5) and goes into
      // slot base + 21.
      slots[n++] = {f.base + index, rows[FormatRowOf(index & 15)]};
    }
  return slots;
}

}  // namespace

std::span<const RoutineSlot> TriangleClassRoutineSlots() {
  // Static because the returned span points into the array; it is built on the first call.
  static const auto slots = BuildSlots();
  return slots;
}

}  // namespace kmx::icd::raster
