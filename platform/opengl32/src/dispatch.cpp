// The 306 exported OpenGL 1.0 entry points: each calls the calling thread's
// current procedure table, read again on every call, because the driver swaps
// tables (compile while a list is open) through the callback between calls.
#include "gl32.h"

namespace kmx::gl32 {

// Declared extern in gl32.h, so this constant has external linkage.
constexpr GlProcTable kNoopTable = {
    kGlEntryCount,
#define KMX_GL_NOOP_SLOT(ret, name, params, args) &GlNoopEntry<decltype(GlProcTable::name)>::Call,
    KMX_GL_ENTRY_POINTS(KMX_GL_NOOP_SLOT)
#undef KMX_GL_NOOP_SLOT
};
constinit thread_local ThreadState t_gl [[gnu::tls_model("initial-exec")]] = {&kNoopTable, nullptr, 0};

}  // namespace kmx::gl32

constinit thread_local GlDriverContext kmxGlThreadContext [[gnu::tls_model("initial-exec")]] = nullptr;

using kmx::gl32::t_gl;

extern "C" {
#define KMX_GL_EXPORT(ret, name, params, args) \
  ret name params { return t_gl.table->name args; }
KMX_GL_ENTRY_POINTS(KMX_GL_EXPORT)
#undef KMX_GL_EXPORT

GlDriverContext KmxGlGetThreadContext() { return kmxGlThreadContext; }
void KmxGlSetThreadContext(GlDriverContext context) { kmxGlThreadContext = context; }

void KmxGlFlushCurrentContext() { t_gl.table->glFlush(); }
}
