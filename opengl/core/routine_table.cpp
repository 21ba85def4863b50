/*
 * Fills one flat array of routine pointers and can turn a pointer back into a readable name. Every
 * slot first gets a placeholder that records its slot number, and the lists of built routines then
 * overwrite theirs. The names are assembled separately by the same sequence of passes, so the two
 * arrays agree index by index. The lookup depends on that agreement: it searches the routine array
 * and returns the name at the matching index.
 */
#include "core/routine_table.h"

#include <string>
#include <utility>

#include "core/vertex_path.h"
#include "raster/raster_routines.h"

namespace kmx::icd {

namespace {

// Borrowed, not owned: the vector must outlive its use here, until another log or null is set.
std::vector<int>* g_pendingLog = nullptr;

struct SubTable {
  int base;
  int slots;
  const char* name;
  // Equal to slots where a sub-table has no fixed routines, as in the 8-slot stage tables, so
  // nothing there is paired.
  int fixedFrom;  // first slot of the fixed routines, which stand in pairs
};

// The ranges follow one another without gaps from 0 to 727. A changed base or slot count in the
// header must be matched here, or pairing and names go wrong.
constexpr SubTable kSubTables[] = {
    {kLineRoutines, 136, "Line", 128},          {kPointRoutines, 134, "Point", 128},
    {kTriangleRoutines, 40, "Triangle", 32},    {kFanRoutines, 40, "Fan", 32},
    {kQuadRoutines, 40, "Quad", 32},            {kPointStageRoutines, 8, "PointStage", 8},
    {kLineStageRoutines, 8, "LineStage", 8},    {kTriangleStageRoutines, 8, "TriangleStage", 8},
    {kQuadStageRoutines, 8, "QuadStage", 8},    {kPolygonFillRoutines, 38, "PolygonFill", 32},
    {kOutlineRoutines, 134, "Outline", 128},    {kPointListRoutines, 134, "PointList", 128},
};

// A fixed routine stands in two neighbouring slots: both hold the even one's.
constexpr int RoutineSlot(int slot) {
  // Triangle slot 307 is offset 37, past fixedFrom 32, so it becomes offset 36, slot 306. Slot
  // 275, offset 5, is a feature row and stays itself.
  for (const SubTable& t : kSubTables)
    if (slot >= t.base && slot < t.base + t.slots)
      return slot - t.base >= t.fixedFrom ? t.base + ((slot - t.base) & ~1) : slot;
  return slot;
}

// The slot is a template argument because the routine signature has no room for it; the two slots
// of a fixed pair share one instantiation.
template <int Slot>
void PendingRoutine(RenderContext*, VertexRecord*, VertexRecord*, VertexRecord*, VertexRecord*) {
  if (g_pendingLog) g_pendingLog->push_back(Slot);
}

template <int... I>
constexpr RoutineTable PendingTable(std::integer_sequence<int, I...>) {
  return {&PendingRoutine<RoutineSlot(I)>...};
}

// Each slot's routine; a routine that is built replaces its placeholders here.
RoutineTable BuildPrimitiveRoutineTable() {
  RoutineTable t = PendingTable(std::make_integer_sequence<int, kPrimitiveRoutineSlots>());
  // Where two lists name the same slot, the later one wins, so BuildNames must keep this order.
  // Indexing is unchecked, and a list that gives only one slot of a pair leaves the placeholder in
  // the other.
  for (const raster::RoutineSlot& r : raster::TriangleClassRoutineSlots()) t[r.slot] = r.routine.routine;
  for (const raster::RoutineSlot& r : raster::LineClassRoutineSlots()) t[r.slot] = r.routine.routine;
  for (const raster::RoutineSlot& r : raster::PointClassRoutineSlots()) t[r.slot] = r.routine.routine;
  for (const raster::RoutineSlot& r : raster::FeedbackClassRoutineSlots()) t[r.slot] = r.routine.routine;
  for (const raster::RoutineSlot& r : raster::SpecialTriangleRoutineSlots()) t[r.slot] = r.routine.routine;
  for (const raster::RoutineSlot& r : raster::SpecialPointRoutineSlots()) t[r.slot] = r.routine.routine;
  for (const raster::RoutineSlot& r : raster::SpecialLineRoutineSlots()) t[r.slot] = r.routine.routine;
  for (const NamedStage& s : ClipDispatchSlots()) t[s.slot] = s.routine;
  return t;
}

std::array<std::string, kPrimitiveRoutineSlots> BuildNames() {
  std::array<std::string, kPrimitiveRoutineSlots> names;
  for (const SubTable& t : kSubTables)
    for (int i = 0; i < t.slots; ++i) {
      // Names use the paired slot too, so slot 307 reads "Triangle[36]" until a built routine
      // renames it.
      int slot = RoutineSlot(t.base + i);
      names[t.base + i] = std::string(t.name) + "[" + std::to_string(slot - t.base) + "]";
    }
  for (const raster::RoutineSlot& r : raster::TriangleClassRoutineSlots()) names[r.slot] = r.routine.name;
  for (const raster::RoutineSlot& r : raster::LineClassRoutineSlots()) names[r.slot] = r.routine.name;
  for (const raster::RoutineSlot& r : raster::PointClassRoutineSlots()) names[r.slot] = r.routine.name;
  for (const raster::RoutineSlot& r : raster::FeedbackClassRoutineSlots()) names[r.slot] = r.routine.name;
  for (const raster::RoutineSlot& r : raster::SpecialTriangleRoutineSlots()) names[r.slot] = r.routine.name;
  for (const raster::RoutineSlot& r : raster::SpecialPointRoutineSlots()) names[r.slot] = r.routine.name;
  for (const raster::RoutineSlot& r : raster::SpecialLineRoutineSlots()) names[r.slot] = r.routine.name;
  for (const NamedStage& s : ClipDispatchSlots()) names[s.slot] = s.name;
  return names;
}

}  // namespace

const RoutineTable PrimitiveRoutineTable = BuildPrimitiveRoutineTable();

const char* PrimitiveRoutineName(PrimitiveFn routine) {
  static const auto names = BuildNames();
  // A routine standing in several slots gets the name of the lowest one. The text belongs to the
  // static array, so callers must not free it.
  for (int i = 0; i < kPrimitiveRoutineSlots; ++i)
    if (PrimitiveRoutineTable[i] == routine) return names[i].c_str();
  return nullptr;
}

void SetPendingRoutineLog(std::vector<int>* log) { g_pendingLog = log; }

}  // namespace kmx::icd
