// The client driver's OpenGL entry points: one function per dispatch entry in
// namespace kmx::icd (the execute table), declared from the one dispatch
// list, and the two procedure tables. They live in a namespace so that they
// never bind to the system library's exported names.
#pragma once

#include "kmx/gl_dispatch.h"

namespace kmx::icd {

#define KMX_ICD_DECLARE_ENTRY(ret, name, params, args) ret name params;
KMX_GL_ENTRY_POINTS(KMX_ICD_DECLARE_ENTRY)
#undef KMX_ICD_DECLARE_ENTRY

extern const GlProcTable ExecuteProcTable;
// While a display list is open: its compile routines record their commands.
extern const GlProcTable CompileProcTable;

// Whether an entry of the tables is still a placeholder that does nothing.
bool IsPlaceholderEntry(const void* entry);

}  // namespace kmx::icd
