// Display lists of a context: the name space (hash of lists by name and the
// ranges of names in use), the storage blocks of each list, the append
// protocol every compile routine follows, and list execution.
#pragma once

#include <cstdint>

#include "core/render_context.h"

namespace kmx::icd {

constexpr uint32_t kListBuckets = 1021;
constexpr int32_t kListBlockBytes = 4096;
// The deepest nesting of list executions, counted from the outermost call.
constexpr int32_t kMaxListNesting = 64;
// Largest data area of one block (its capacity is a signed 32-bit count); a
// record that would need more is refused as memory that cannot be had.
constexpr uint64_t kMaxListBlockBytes = 0x7FFFF000;

struct ListBlock {
  ListBlock* next;
  int32_t used;
  int32_t capacity;
  // capacity data bytes follow
};
static_assert(sizeof(ListBlock) % 8 == 0, "the data area starts 8-aligned");

inline uint8_t* ListBlockData(ListBlock* block) { return reinterpret_cast<uint8_t*>(block + 1); }

struct ListHeader {
  uint32_t name;
  ListHeader* next;
  ListBlock* tail;
  ListBlock* head;
};

struct ListNameRange {
  ListNameRange* next;
  uint32_t first;
  uint32_t count;
};

// The bucket slot holding the list of that name, moved to the front of its
// chain, or null.
ListHeader** FindList(RenderContext* ctx, uint32_t name);
// Puts one name into the ranges of names in use.
void MarkListNameUsed(RenderContext* ctx, uint32_t name);

// Makes room for n bytes in the open list and returns the write position, or
// null (GL_OUT_OF_MEMORY recorded, and the list ended as glEndList ends it).
uint8_t* ListReserve(RenderContext* ctx, uint64_t n);
// Adds n to the tail block's used count; returns the new write position.
uint8_t* ListCommit(RenderContext* ctx, uint32_t n);
// Appends an error record that raises `code` each time the list runs.
void ListCompileError(RenderContext* ctx, uint32_t code);

// A record of `argBytes` argument bytes: reserves it with its op word, writes
// the op and returns where the arguments go (null when it could not be had).
// EndListRecord commits it.
uint8_t* BeginListRecord(RenderContext* ctx, uint32_t op, uint64_t argBytes);
inline void EndListRecord(RenderContext* ctx, uint32_t argBytes) { ListCommit(ctx, 4 + argBytes); }

// The context while a list is open (compile routines run only then).
RenderContext* CompilingContext();
// True when a compile routine must also run its command now.
inline bool CompileAndExecute(const RenderContext* ctx) { return ctx->listMode == 0x1301; }
// Under GL_COMPILE an invalid deciding argument becomes an error record, so
// the error is raised when the list runs; under GL_COMPILE_AND_EXECUTE the
// command has already reported it.
void ListCompileRefused(RenderContext* ctx, uint32_t code);

// Runs one list at the current nesting depth.
void ExecuteList(RenderContext* ctx, uint32_t name);
// Runs the n lists named in `names` (of the given GL type) plus the list base.
void CallListsTyped(RenderContext* ctx, int32_t n, uint32_t type, const uint8_t* names);
// Bytes of one name of a glCallLists type, 0 for a type outside the table.
uint32_t ListNameBytes(uint32_t type);
// The name of entry i of a glCallLists array, plus the base; false when the
// entry names no list (a GL_FLOAT that is not a number).
bool ListNameOf(uint32_t type, const uint8_t* names, uint32_t i, uint32_t base, uint32_t* name);

}  // namespace kmx::icd
