// Running display lists: the replay table generated from the ops, the replay
// loop with its nesting limit, glCallList, glCallLists with its name types
// and the list base, and the replays of the ops with routines of their own.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/gl_entries.h"
#include "kmx/checked_convert.h"
#include "state/display_list.h"
#include "state/list_ops.h"
#include "state/state_entry.h"

namespace kmx::icd {

using kmx::SaturatingCast;
using listop::Load;
using listop::Pad4;

#define KMX_LIST_REPLAY(op, ...) listop::Row<op>::Type::kReplay,
const ListExecFn ListOpTable[kListOps] = {KMX_LIST_OPS(KMX_LIST_REPLAY)};
#undef KMX_LIST_REPLAY

namespace {

#define KMX_LIST_NUMBER(op, ...) op,
constexpr uint32_t kRowOps[] = {KMX_LIST_OPS(KMX_LIST_NUMBER)};
#undef KMX_LIST_NUMBER
static_assert(sizeof kRowOps / sizeof kRowOps[0] == kListOps);
static_assert([] {
  for (uint32_t i = 0; i < kListOps; ++i)
    if (kRowOps[i] != i) return false;
  return true;
}(), "the rows stand in op order, one per op");

// A GL_FLOAT name: the list base rounded to single precision plus the value,
// truncated toward zero; a negative one wraps as a GL_INT name does. A sum
// that is not a number names no list; one outside the 32-bit range is held
// at its nearer end.
bool FloatListName(float value, uint32_t base, uint32_t* name) {
  const double sum = double(float(base)) + double(value);
  if (std::isnan(sum)) return false;
  const int64_t whole = std::clamp<int64_t>(SaturatingCast<int64_t>(sum), INT32_MIN, UINT32_MAX);
  *name = uint32_t(whole);
  return true;
}

}  // namespace

uint32_t ListNameBytes(uint32_t type) {
  switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_2_BYTES: return 2;
    case GL_3_BYTES: return 3;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
    case GL_4_BYTES: return 4;
    default: return 0;
  }
}

bool ListNameOf(uint32_t type, const uint8_t* names, uint32_t i, uint32_t base, uint32_t* name) {
  const uint8_t* p = names + size_t(i) * ListNameBytes(type);
  switch (type) {
    case GL_BYTE: *name = uint32_t(int32_t(int8_t(p[0]))) + base; return true;
    case GL_UNSIGNED_BYTE: *name = p[0] + base; return true;
    case GL_SHORT: *name = uint32_t(int32_t(Load<int16_t>(p))) + base; return true;
    case GL_UNSIGNED_SHORT: *name = Load<uint16_t>(p) + base; return true;
    case GL_INT:
    case GL_UNSIGNED_INT: *name = Load<uint32_t>(p) + base; return true;
    case GL_FLOAT: return FloatListName(Load<float>(p), base, name);
    case GL_2_BYTES: *name = (uint32_t(p[0]) << 8 | p[1]) + base; return true;
    case GL_3_BYTES: *name = (uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) + base; return true;
    case GL_4_BYTES:
      *name = (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]) + base;
      return true;
    default: return false;
  }
}

void ExecuteList(RenderContext* ctx, uint32_t name) {
  ListHeader** slot = FindList(ctx, name);
  if (++ctx->listNesting > kMaxListNesting) {
    --ctx->listNesting;
    return SetError(ctx, GL_INVALID_OPERATION);
  }
  if (slot) {
    for (ListBlock* block = (*slot)->head; block; block = block->next) {
      // The end is taken when the block is begun: a list that runs while it
      // is being compiled runs what it held then.
      const uint8_t* at = ListBlockData(block);
      const uint8_t* const end = at + block->used;
      while (at != end) {
        const uint32_t op = Load<uint32_t>(at);
        at += 4;
        at += ListOpTable[op](ctx, at);
      }
    }
  }
  --ctx->listNesting;
}

void CallListsTyped(RenderContext* ctx, int32_t n, uint32_t type, const uint8_t* names) {
  const uint32_t base = ctx->listBase;
  if (ListNameBytes(type) == 0) return SetError(ctx, GL_INVALID_ENUM);
  for (int32_t i = 0; i < n; ++i) {
    uint32_t name;
    if (ListNameOf(type, names, uint32_t(i), base, &name)) ExecuteList(ctx, name);
  }
}

// ---- Entry points -----------------------------------------------------------------

void glCallList(GLuint list) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  ctx->listNesting = 0;
  ExecuteList(ctx, list);
}

void glCallLists(GLsizei n, GLenum type, const GLvoid* lists) {
  RenderContext* ctx = CurrentContext();
  if (!ctx) return;
  if (n < 0) return SetError(ctx, GL_INVALID_VALUE);
  if (n == 0) return;
  ctx->listNesting = 0;
  CallListsTyped(ctx, n, type, static_cast<const uint8_t*>(lists));
}

void glListBase(GLuint base) {
  RenderContext* ctx = StateContext();
  if (!ctx) return;
  ctx->listBase = base;
}

// ---- Replays of their own ---------------------------------------------------------

uint32_t ListExecCallList(RenderContext* ctx, const uint8_t* args) {
  ExecuteList(ctx, Load<uint32_t>(args));
  return 4;
}

uint32_t ListExecCallLists(RenderContext* ctx, const uint8_t* args) {
  const auto n = Load<int32_t>(args);
  const auto type = Load<uint32_t>(args + 4);
  CallListsTyped(ctx, n, type, args + 8);
  return 8 + uint32_t(Pad4(uint64_t(n) * ListNameBytes(type)));
}

uint32_t ListExecClipPlane(RenderContext*, const uint8_t* args) {
  const listop::RecordValues<GLdouble, 4> equation(args);
  glClipPlane(Load<GLenum>(args + 32), equation.ptr);
  return 36;
}

uint32_t ListExecCopyPixels(RenderContext*, const uint8_t* args) {
  glCopyPixels(Load<GLint>(args), Load<GLint>(args + 4), Load<GLsizei>(args + 8), Load<GLsizei>(args + 12),
               Load<GLenum>(args + 16));
  return 20;
}

uint32_t ListExecError(RenderContext* ctx, const uint8_t* args) {
  SetError(ctx, Load<uint32_t>(args));
  return 4;
}

uint32_t ListExecNop(RenderContext*, const uint8_t*) { return 0; }

uint32_t ListExecPrioritizeTextures(RenderContext*, const uint8_t* args) {
  const auto n = Load<GLsizei>(args);
  const auto* names = reinterpret_cast<const GLuint*>(args + 4);
  const auto* priorities = reinterpret_cast<const GLclampf*>(args + 4 + 4 * size_t(n));
  ExecPrioritizeTextures(n, names, priorities);
  return 4 + 8 * uint32_t(n);
}

}  // namespace kmx::icd
