// Display-list storage of a context: the name space, list headers, blocks and
// the ranges of names in use.
#pragma once

#include <cstdint>

#include "core/render_context.h"

namespace kmx::icd {

constexpr uint32_t kListBuckets = 1021;

struct ListBlock {
  ListBlock* next;
  int32_t used;
  int32_t capacity;
  // capacity data bytes follow
};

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

}  // namespace kmx::icd
