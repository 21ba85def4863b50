// The execute procedure table handed to the system OpenGL library, built from
// the one dispatch list (the compile table is built from the display-list ops,
// state/list_compile.cpp).
//
// An entry point whose subsystem is not built yet has a weak placeholder here
// that does nothing and returns zero; the real definition anywhere in the
// library replaces it at link time. The placeholders live in a section of
// their own, so that an entry still pointing into it can be told apart.
#include <cstdint>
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
  __attribute__((weak, section("kmx_icd_placeholders"))) ret name params { return Zero<ret>(); }
KMX_GL_ENTRY_POINTS(KMX_ICD_PLACEHOLDER)
#undef KMX_ICD_PLACEHOLDER
#pragma GCC diagnostic pop

#define KMX_ICD_EXECUTE_SLOT(ret, name, params, args) &::kmx::icd::name,
const GlProcTable ExecuteProcTable = {kGlEntryCount, KMX_GL_ENTRY_POINTS(KMX_ICD_EXECUTE_SLOT)};
#undef KMX_ICD_EXECUTE_SLOT

extern "C" const char __start_kmx_icd_placeholders[];
extern "C" const char __stop_kmx_icd_placeholders[];

bool IsPlaceholderEntry(const void* entry) {
  const auto at = reinterpret_cast<uintptr_t>(entry);
  return at >= reinterpret_cast<uintptr_t>(__start_kmx_icd_placeholders) &&
         at < reinterpret_cast<uintptr_t>(__stop_kmx_icd_placeholders);
}

}  // namespace kmx::icd
