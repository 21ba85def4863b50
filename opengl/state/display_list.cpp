#include "state/display_list.h"

#include "core/services.h"

namespace kmx::icd {

void FreeListNamespace(RenderContext* ctx) {
  ListNamespace* ns = ctx->listNamespace;
  if (!ns) return;
  if (ns->useCount > 1) {
    --ns->useCount;
    return;
  }
  if (ns->buckets) {
    for (uint32_t b = 0; b < kListBuckets; ++b) {
      for (ListHeader* list = ns->buckets[b]; list;) {
        for (ListBlock* block = list->head; block;) {
          ListBlock* next = block->next;
          ContextFree(ctx, block);
          block = next;
        }
        ListHeader* next = list->next;
        ContextFree(ctx, list);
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
  ctx->openList = nullptr;
  ctx->listWritePointer = nullptr;
}

}  // namespace kmx::icd
