// The display-list name space and storage: lookup by name, the ranges of names
// in use behind glGenLists, glIsList and glDeleteLists, list blocks and the
// append protocol, glNewList and glEndList with the procedure-table switch,
// and the release of everything with the context.
#include "state/display_list.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "core/gl_entries.h"
#include "core/services.h"
#include "state/list_ops.h"

namespace kmx::icd {

namespace {

// Frees the block chain, then the header; each next pointer is read before its block goes. The
// list must already be unlinked from its bucket, or the bucket must be going away too, since
// nothing here touches the hash chain.
void FreeListBlocks(RenderContext* ctx, ListHeader* list) {
  for (ListBlock* block = list->head; block;) {
    ListBlock* next = block->next;
    ContextFree(ctx, block);
    block = next;
  }
  ContextFree(ctx, list);
}

// The block holds n bytes or kListBlockBytes, whichever is larger, so an oversized record gets a
// block of its own. The limit is checked in 64 bits before capacity is narrowed to int32_t. The
// caller links the block into a list.
ListBlock* NewListBlock(RenderContext* ctx, uint64_t n) {
  const uint64_t capacity = std::max<uint64_t>(n, kListBlockBytes);
  if (capacity > kMaxListBlockBytes) {
    SetError(ctx, GL_OUT_OF_MEMORY);
    return nullptr;
  }
  auto* block = static_cast<ListBlock*>(ContextAlloc(ctx, sizeof(ListBlock) + size_t(capacity)));
  if (!block) return nullptr;
  block->next = nullptr;
  block->used = 0;
  block->capacity = int32_t(capacity);
  return block;
}

// Puts the list at the head of its chain without looking for a duplicate, so the caller must have
// removed any list of the same name. The bucket array is made on the first insertion, which is why
// lookups must accept null buckets.
bool InsertList(RenderContext* ctx, ListHeader* list) {
  ListNamespace* ns = ctx->listNamespace;
  if (!ns->buckets) {
    ns->buckets = static_cast<ListHeader**>(ContextCalloc(ctx, kListBuckets, sizeof(ListHeader*)));
    if (!ns->buckets) return false;
  }
  ListHeader*& bucket = ns->buckets[list->name % kListBuckets];
  list->next = bucket;
  bucket = list;
  return true;
}

// Unlinks and frees the list at `slot`, unless it is the one being compiled:
// that one stays whole until glEndList.
bool DeleteListAt(RenderContext* ctx, ListHeader** slot) {
  ListHeader* list = *slot;
  if (list == ctx->openList) return false;
  *slot = list->next;
  FreeListBlocks(ctx, list);
  return true;
}

bool DeleteListByName(RenderContext* ctx, uint32_t name) {
  ListHeader** slot = FindList(ctx, name);
  return slot && DeleteListAt(ctx, slot);
}

// Deletes the lists named lo to hi - 1. A span wider than the hash table is
// handled by one walk over every bucket, so its cost is bounded by the lists
// that exist, not by the names.
void DeleteListSpan(RenderContext* ctx, uint64_t lo, uint64_t hi) {
  ListHeader** buckets = ctx->listNamespace->buckets;
  if (!buckets) return;
  if (hi - lo <= kListBuckets) {
    for (uint64_t name = lo; name != hi; ++name) DeleteListByName(ctx, uint32_t(name));
    return;
  }
  for (uint32_t b = 0; b < kListBuckets; ++b) {
    for (ListHeader** slot = &buckets[b]; *slot;) {
      const uint32_t name = (*slot)->name;
      // After a deletion the slot already holds the following list, so it is not advanced. The
      // open list is refused by DeleteListAt and stepped over like a name outside the span;
      // otherwise the loop would never end.
      if (name >= lo && name < hi && DeleteListAt(ctx, slot)) continue;
      slot = &(*slot)->next;
    }
  }
}

// The name after a range's last, which for a range ending at 2^32 - 1 is 2^32.
uint64_t RangeEnd(const ListNameRange* r) { return uint64_t(r->first) + r->count; }

ListNameRange* NewRange(RenderContext* ctx, uint32_t first, uint32_t count, ListNameRange* next) {
  auto* r = static_cast<ListNameRange*>(ContextAlloc(ctx, sizeof(ListNameRange)));
  if (!r) return nullptr;
  *r = {next, first, count};
  return r;
}

// The context's name space; one that could not be made when the context was
// initialised is made now.
ListNamespace* Names(RenderContext* ctx) {
  if (!ctx->listNamespace)
    ctx->listNamespace = static_cast<ListNamespace*>(ContextCalloc(ctx, 1, sizeof(ListNamespace)));
  return ctx->listNamespace;
}

// The callback is optional; when set, it is told of each switch between the execute and compile
// tables.
void SwitchProcTable(RenderContext* ctx, const GlProcTable* table) {
  ctx->currentProcTable = table;
  if (ctx->setProcTableCallback) ctx->setProcTableCallback(table);
}

// Marks the name only now, so a list counts as in use from its end, not from glNewList. This also
// restores the name if it was deleted while the list was open. The name is read through openList,
// so marking comes before the pointer is cleared.
void EndOpenList(RenderContext* ctx) {
  MarkListNameUsed(ctx, ctx->openList->name);
  ctx->openList = nullptr;
  ctx->listWritePointer = nullptr;
  SwitchProcTable(ctx, &ExecuteProcTable);
}

}  // namespace

ListHeader** FindList(RenderContext* ctx, uint32_t name) {
  ListHeader** buckets = ctx->listNamespace ? ctx->listNamespace->buckets : nullptr;
  if (!buckets) return nullptr;
  ListHeader** head = &buckets[name % kListBuckets];
  for (ListHeader** slot = head; *slot; slot = &(*slot)->next) {
    ListHeader* list = *slot;
    if (list->name != name) continue;
    // Even a lookup rewrites the chain: the found list becomes its head, and the head slot is
    // returned because the old slot now holds another list. Slots kept from before the call may no
    // longer refer to the same list.
    if (slot != head) {
      *slot = list->next;
      list->next = *head;
      *head = list;
    }
    return head;
  }
  return nullptr;
}

void MarkListNameUsed(RenderContext* ctx, uint32_t n) {
  ListNamespace* ns = ctx->listNamespace;
  ListNameRange* r = ns->ranges;
  // Ranges are kept in ascending order, apart and never touching. A name more than one below the
  // first range needs a new range in front; one exactly below it is left to the extension further
  // down.
  if (!r || n < r->first - 1) {
    if (ListNameRange* fresh = NewRange(ctx, n, 1, r)) ns->ranges = fresh;
    return;
  }
  while (r->next && RangeEnd(r) < n && r->next->first - 1 <= n) r = r->next;
  const uint64_t end = RangeEnd(r);
  if (n >= r->first && n < end) return;
  if (n == r->first - 1) {
    --r->first;
    ++r->count;
  } else if (n == end) {
    ++r->count;
    // Filling a one-name gap joins both neighbours. With 1-2 and 4-5 in use, adding 3 makes the
    // first count 3, then 3 + 2 = 5, and the second range is freed, leaving 1-5.
    if (ListNameRange* next = r->next; next && next->first == n + 1) {
      r->count += next->count;
      r->next = next->next;
      ContextFree(ctx, next);
    }
  } else if (ListNameRange* fresh = NewRange(ctx, n, 1, r->next)) {
    r->next = fresh;
  }
}

// Only finds room; used does not move until ListCommit, so a reservation that is never committed
// is overwritten by the next one. After a null return openList may itself be null, so the caller
// must not go on appending.
uint8_t* ListReserve(RenderContext* ctx, uint64_t n) {
  ListBlock* tail = ctx->openList->tail;
  if (uint64_t(tail->capacity - tail->used) >= n) {
    ctx->listWritePointer = ListBlockData(tail) + tail->used;
    return ctx->listWritePointer;
  }
  // A record never spans two blocks: when it does not fit, the rest of the tail stays unused and a
  // new block takes all of it.
  ListBlock* block = NewListBlock(ctx, n);
  if (!block) {
    // glEndList's own Begin/End check applies: inside, the list stays open.
    if (!InsideBeginEnd(ctx)) EndOpenList(ctx);
    return nullptr;
  }
  tail->next = block;
  ctx->openList->tail = block;
  ctx->listWritePointer = ListBlockData(block);
  return ctx->listWritePointer;
}

// n must not exceed what ListReserve last granted, as nothing is checked here.
uint8_t* ListCommit(RenderContext* ctx, uint32_t n) {
  ListBlock* tail = ctx->openList->tail;
  tail->used += int32_t(n);
  ctx->listWritePointer = ListBlockData(tail) + tail->used;
  return ctx->listWritePointer;
}

uint8_t* BeginListRecord(RenderContext* ctx, uint32_t op, uint64_t argBytes) {
  // Asks for 4 op bytes, the arguments and 4 bytes more than EndListRecord commits.
  uint8_t* at = ListReserve(ctx, argBytes + 8);
  if (!at) return nullptr;
  std::memcpy(at, &op, 4);
  // Pad bytes, which lie in the last word, read as 0.
  if (argBytes >= 4) std::memset(at + argBytes, 0, 4);
  return at + 4;
}

void ListCompileError(RenderContext* ctx, uint32_t code) {
  uint8_t* at = BeginListRecord(ctx, kListOpError, 4);
  if (!at) return;
  std::memcpy(at, &code, 4);
  EndListRecord(ctx, 4);
}

void ListCompileRefused(RenderContext* ctx, uint32_t code) {
  if (!CompileAndExecute(ctx)) ListCompileError(ctx, code);
}

RenderContext* CompilingContext() {
  RenderContext* ctx = CurrentContext();
  return ctx && ctx->openList ? ctx : nullptr;
}

void FreeListNamespace(RenderContext* ctx) {
  ListNamespace* ns = ctx->listNamespace;
  if (!ns) return;
  // A name space with other users only loses one count. One made by Names starts at a count of 0,
  // so it is freed by its single owner.
  if (ns->useCount > 1) {
    --ns->useCount;
    return;
  }
  if (ns->buckets) {
    for (uint32_t b = 0; b < kListBuckets; ++b) {
      for (ListHeader* list = ns->buckets[b]; list;) {
        ListHeader* next = list->next;
        FreeListBlocks(ctx, list);
        list = next;
      }
    }
    ContextFree(ctx, ns->buckets);
  }
  for (ListNameRange* r = ns->ranges; r;) {
    ListNameRange* next = r->next;
    ContextFree(ctx, r);
    r = next;
  }
  ContextFree(ctx, ns);
  ctx->listNamespace = nullptr;
  // An open list was put in its bucket by glNewList and has just been freed with the rest, so both
  // pointers into it are cleared.
  ctx->openList = nullptr;
  ctx->listWritePointer = nullptr;
}

// ---- Names ------------------------------------------------------------------------

GLuint glGenLists(GLsizei range) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return 0;
  if (InsideBeginEnd(ctx)) {
    SetError(ctx, GL_INVALID_OPERATION);
    return 0;
  }
  if (range < 0) {
    SetError(ctx, GL_INVALID_VALUE);
    return 0;
  }
  if (range == 0) return 0;
  ListNamespace* ns = Names(ctx);
  if (!ns) return 0;
  const auto count = uint32_t(range);
  if (!ns->ranges) {
    ns->ranges = NewRange(ctx, 1, count, nullptr);
    return ns->ranges ? 1 : 0;
  }
  // Extends the first range with enough free names after it; names below the first range are not
  // considered. With 1-3 and 6-7 in use, a request for 2 gets end 4 and newEnd 6, fills the gap
  // exactly, merges to 1-7 and returns 4. Ranges ascend, so once the name limit is passed no later
  // range can help.
  for (ListNameRange* r = ns->ranges; r; r = r->next) {
    const uint64_t end = RangeEnd(r);
    const uint64_t newEnd = end + count;
    if (newEnd - 1 > 0x7FFFFFFF) return 0;  // no name above 2^31 - 1
    ListNameRange* next = r->next;
    if (!next || next->first > newEnd) {
      r->count += count;
      return GLuint(end);
    }
    if (next->first == newEnd) {
      r->count += count + next->count;
      r->next = next->next;
      ContextFree(ctx, next);
      return GLuint(end);
    }
  }
  return 0;
}

GLboolean glIsList(GLuint list) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return GL_FALSE;
  if (InsideBeginEnd(ctx)) {
    SetError(ctx, GL_INVALID_OPERATION);
    return GL_FALSE;
  }
  if (!ctx->listNamespace) return GL_FALSE;
  // Answers from the ranges, not the hash, so a name reserved by glGenLists counts before any list
  // is compiled under it. The order lets the search stop at the first range above the name.
  for (const ListNameRange* r = ctx->listNamespace->ranges; r; r = r->next) {
    if (list < r->first) return GL_FALSE;
    if (list - r->first < r->count) return GL_TRUE;
  }
  return GL_FALSE;
}

void glDeleteLists(GLuint list, GLsizei range) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  if (InsideBeginEnd(ctx)) return SetError(ctx, GL_INVALID_OPERATION);
  if (range < 0) return SetError(ctx, GL_INVALID_VALUE);
  if (range == 0 || !ctx->listNamespace) return;
  // Ends are kept in 64 bits, so a span reaching name 2^32 - 1 does not wrap.
  const uint64_t end = uint64_t(list) + uint64_t(range);
  // link points at the pointer that leads to r, so a range can be unlinked without tracking its
  // predecessor.
  ListNameRange** link = &ctx->listNamespace->ranges;
  while (ListNameRange* r = *link) {
    if (r->first >= end) break;
    const uint64_t rEnd = RangeEnd(r);
    if (rEnd <= list) {
      link = &r->next;
      continue;
    }
    // The part of this range to delete. Deleting 4-6 from a range 1-10 gives lo 4 and hi 7: the
    // range shrinks to count 3, and a new one takes 7-10 with count 4.
    const uint64_t lo = std::max<uint64_t>(list, r->first), hi = std::min(end, rEnd);
    DeleteListSpan(ctx, lo, hi);
    if (r->first < lo) {
      r->count = uint32_t(lo - r->first);
      link = &r->next;
      if (rEnd > hi) {
        if (ListNameRange* upper = NewRange(ctx, uint32_t(hi), uint32_t(rEnd - hi), r->next)) {
          r->next = upper;
          link = &upper->next;
        }
      }
    } else if (rEnd > hi) {
      r->first = uint32_t(hi);
      r->count = uint32_t(rEnd - hi);
      link = &r->next;
    } else {
      *link = r->next;
      ContextFree(ctx, r);
    }
  }
}

// ---- Opening and closing a list ---------------------------------------------------

void glNewList(GLuint list, GLenum mode) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  if (InsideBeginEnd(ctx) || ctx->openList) return SetError(ctx, GL_INVALID_OPERATION);
  if (list == 0) return SetError(ctx, GL_INVALID_VALUE);
  if (mode != GL_COMPILE && mode != GL_COMPILE_AND_EXECUTE) return SetError(ctx, GL_INVALID_ENUM);
  if (!Names(ctx)) return;
  DeleteListByName(ctx, list);
  ctx->listMode = mode;
  auto* header = static_cast<ListHeader*>(ContextAlloc(ctx, sizeof(ListHeader)));
  if (!header) return;
  header->name = list;
  if (!InsertList(ctx, header)) {
    ContextFree(ctx, header);
    return;
  }
  ListBlock* block = NewListBlock(ctx, kListBlockBytes);
  if (!block) {
    // InsertList put the header at the front of its chain, so restoring the bucket to header->next
    // undoes it. FreeListBlocks cannot be used here, as head is not set yet.
    ctx->listNamespace->buckets[list % kListBuckets] = header->next;
    ContextFree(ctx, header);
    return;
  }
  header->head = header->tail = block;
  ctx->openList = header;
  ctx->listWritePointer = ListBlockData(block);
  // Switched last, because compile routines append through openList and its tail block.
  SwitchProcTable(ctx, &CompileProcTable);
}

void glEndList() {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  // A list already ended by a failed ListReserve leaves openList null, so its glEndList reports
  // GL_INVALID_OPERATION.
  if (InsideBeginEnd(ctx) || !ctx->openList) return SetError(ctx, GL_INVALID_OPERATION);
  EndOpenList(ctx);
}

}  // namespace kmx::icd
