// The two procedure tables handed to the system OpenGL library, built from the
// one dispatch list.
//
// An entry point whose subsystem is not built yet has a weak placeholder here
// that does nothing and returns zero; the real definition anywhere in the
// library replaces it at link time. A compile-table entry defaults to the
// execute entry point: only commands that a display list records override it.
#include <type_traits>

#include "core/gl_entries.h"

namespace kmx::icd {

namespace {
template <typename T>
T Zero() {
  if constexpr (!std::is_void_v<T>) return T{};
}
}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define KMX_ICD_PLACEHOLDER(ret, name, params, args) \
  __attribute__((weak)) ret name params { return Zero<ret>(); }
KMX_GL_ENTRY_POINTS(KMX_ICD_PLACEHOLDER)
#undef KMX_ICD_PLACEHOLDER
#pragma GCC diagnostic pop

namespace compile {
#define KMX_ICD_FORWARD(ret, name, params, args) \
  __attribute__((weak)) ret name params { return ::kmx::icd::name args; }
KMX_GL_ENTRY_POINTS(KMX_ICD_FORWARD)
#undef KMX_ICD_FORWARD
}  // namespace compile

#define KMX_ICD_EXECUTE_SLOT(ret, name, params, args) &::kmx::icd::name,
#define KMX_ICD_COMPILE_SLOT(ret, name, params, args) &::kmx::icd::compile::name,
const GlProcTable ExecuteProcTable = {kGlEntryCount, KMX_GL_ENTRY_POINTS(KMX_ICD_EXECUTE_SLOT)};
const GlProcTable CompileProcTable = {kGlEntryCount, KMX_GL_ENTRY_POINTS(KMX_ICD_COMPILE_SLOT)};
#undef KMX_ICD_EXECUTE_SLOT
#undef KMX_ICD_COMPILE_SLOT

}  // namespace kmx::icd
