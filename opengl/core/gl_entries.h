// The client driver's OpenGL entry points: one function per dispatch entry in
// namespace kmx::icd (the execute table) and one in kmx::icd::compile (the
// compile table), both declared from the one dispatch list. They live in a
// namespace so that they never bind to the system library's exported names.
#pragma once

#include "kmx/gl_dispatch.h"

namespace kmx::icd {

#define KMX_ICD_DECLARE_ENTRY(ret, name, params, args) ret name params;
KMX_GL_ENTRY_POINTS(KMX_ICD_DECLARE_ENTRY)

namespace compile {
KMX_GL_ENTRY_POINTS(KMX_ICD_DECLARE_ENTRY)
}
#undef KMX_ICD_DECLARE_ENTRY

extern const GlProcTable ExecuteProcTable;
extern const GlProcTable CompileProcTable;

}  // namespace kmx::icd
