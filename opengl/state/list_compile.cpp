// Recording commands into the open list: the compile table, generated from
// the ops (a recorded command's entry is its compile routine, every other
// entry the execute entry point itself), and the compile routines of the ops
// with a layout of their own.
#include <GL/gl.h>

#include <cstring>

#include "core/gl_entries.h"
#include "state/display_list.h"
#include "state/list_ops.h"
#include "state/texture_objects.h"

namespace kmx::icd {

using listop::Pad4;
using listop::RecordingContext;
using listop::Store;

// Each entry point is passed twice, as an address and as its stringized name. The name alone picks
// the op and the form: glColor3fv matches the vector name of row 7, so its slot becomes
// VectorOp::CompileVector for op 7, while a name found in no row keeps its own address.
#define KMX_ICD_COMPILE_SLOT(ret, name, params, args) \
  listop::CompileSlot<&::kmx::icd::name, listop::RecordingOp(#name), listop::IsVectorEntry(#name)>(),
// The first initializer is the entry count. The slots follow in the order of KMX_GL_ENTRY_POINTS,
// which alone decides the position of an entry; the order of the op rows has no influence here.
const GlProcTable CompileProcTable = {kGlEntryCount, KMX_GL_ENTRY_POINTS(KMX_ICD_COMPILE_SLOT)};
#undef KMX_ICD_COMPILE_SLOT

// The one argument fits CallRecord, so the record is just the four bytes of the name.
void ListCompileCallList(GLuint list) { listop::PlainRecord<kListOpCallList, glCallList>::Compile(list); }

void ListCompileCallLists(GLsizei n, GLenum type, const GLvoid* lists) {
  RenderContext* ctx = RecordingContext();
  if (!ctx) return glCallLists(n, type, lists);
  if (CompileAndExecute(ctx)) glCallLists(n, type, lists);
  // The sign is tested before n is widened below, because a negative n cast to uint64_t would
  // become an enormous size.
  if (n < 0) return ListCompileRefused(ctx, GL_INVALID_VALUE);
  if (n == 0) return;
  const uint32_t size = ListNameBytes(type);
  if (size == 0) return ListCompileRefused(ctx, GL_INVALID_ENUM);
  const uint64_t names = uint64_t(n) * size;
  // Count and type take 8 bytes and the names are padded. Three names of two bytes each give 6,
  // padded to 8, so the record has 16 argument bytes.
  const uint64_t bytes = 8 + Pad4(names);
  uint8_t* at = BeginListRecord(ctx, kListOpCallLists, bytes);
  if (!at) return;
  Store(at, n);
  Store(at + 4, type);
  std::memcpy(at + 8, lists, size_t(names));
  EndListRecord(ctx, uint32_t(bytes));
}

void ListCompileClipPlane(GLenum plane, const GLdouble* equation) {
  RenderContext* ctx = RecordingContext();
  if (!ctx) return glClipPlane(plane, equation);
  if (CompileAndExecute(ctx)) glClipPlane(plane, equation);
  // Four doubles take bytes 0 to 31 and the plane follows at 32, which makes 36 bytes. The offsets
  // must agree with ListExecClipPlane.
  uint8_t* at = BeginListRecord(ctx, 76, 36);
  if (!at) return;
  std::memcpy(at, equation, 32);
  Store(at + 32, plane);
  EndListRecord(ctx, 36);
}

void ListCompileCopyPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum type) {
  RenderContext* ctx = RecordingContext();
  if (!ctx) return glCopyPixels(x, y, width, height, type);
  if (CompileAndExecute(ctx)) glCopyPixels(x, y, width, height, type);
  if (width < 0 || height < 0) return ListCompileError(ctx, GL_INVALID_VALUE);
  if (type != GL_COLOR && type != GL_DEPTH && type != GL_STENCIL) return ListCompileError(ctx, GL_INVALID_ENUM);
  // This test comes after the type check, so an unknown type gives GL_INVALID_ENUM and a known one
  // whose buffer the format lacks gives GL_INVALID_OPERATION.
  if ((type == GL_DEPTH && !ctx->format.depth) || (type == GL_STENCIL && !ctx->format.stencil))
    return ListCompileError(ctx, GL_INVALID_OPERATION);
  uint8_t* at = BeginListRecord(ctx, 170, 20);
  if (!at) return;
  Store(at, x);
  Store(at + 4, y);
  Store(at + 8, width);
  Store(at + 12, height);
  Store(at + 16, type);
  EndListRecord(ctx, 20);
}

void ListCompilePrioritizeTextures(GLsizei n, const GLuint* textures, const GLclampf* priorities) {
  RenderContext* ctx = RecordingContext();
  if (!ctx) return ExecPrioritizeTextures(n, textures, priorities);
  if (CompileAndExecute(ctx)) ExecPrioritizeTextures(n, textures, priorities);
  if (n < 0) return ListCompileRefused(ctx, GL_INVALID_VALUE);
  // The count is followed by all names, then all priorities. With n = 2 the names start at 4, the
  // priorities at 12, and the record has 20 bytes.
  const uint64_t bytes = 4 + 8 * uint64_t(n);
  uint8_t* at = BeginListRecord(ctx, 196, bytes);
  if (!at) return;
  Store(at, n);
  // An n of zero still leaves a record of 4 bytes, but neither pointer is read, so both may be
  // null then.
  if (n > 0) {
    std::memcpy(at + 4, textures, 4 * size_t(n));
    std::memcpy(at + 4 + 4 * size_t(n), priorities, 4 * size_t(n));
  }
  EndListRecord(ctx, uint32_t(bytes));
}

void ListCompileBindTexture(GLenum target, GLuint texture) {
  // Row 195 is built on ExecBindTexture, so CallRecord runs that routine directly when no list is
  // open or the list also executes.
  listop::Row<195>::Type::Record::Compile(target, texture);
}

void ListCompileBlendEquation(GLenum mode) { listop::Row<197>::Type::Record::Compile(mode); }

}  // namespace kmx::icd
