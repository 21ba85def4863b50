// Internal state of the system OpenGL library shared by its sources.
#pragma once

#include <mutex>

#include "GL/gl.h"

namespace kmx::gl32 {

// Extension entry points the client driver may export, each forwarded by an
// export of ours of the same name: X(return type, name, (parameters), (arguments)).
#define KMX_GL_EXTENSIONS(X)                                                                          \
  X(void, glBindTextureEXT, (GLenum target, GLuint texture), (target, texture))                      \
  X(void, glDeleteTexturesEXT, (GLsizei n, const GLuint* textures), (n, textures))                   \
  X(void, glGenTexturesEXT, (GLsizei n, GLuint* textures), (n, textures))                            \
  X(GLboolean, glIsTextureEXT, (GLuint texture), (texture))                                           \
  X(GLboolean, glAreTexturesResidentEXT, (GLsizei n, const GLuint* textures, GLboolean* residences), \
    (n, textures, residences))                                                                        \
  X(void, glPrioritizeTexturesEXT, (GLsizei n, const GLuint* textures, const GLclampf* priorities),  \
    (n, textures, priorities))                                                                        \
  X(void, glBlendEquationEXT, (GLenum mode), (mode))                                                  \
  X(void, glPaletteXOLT, (GLuint palette), (palette))                                                 \
  X(void, glPaletteMaskXOLT, (GLuint mask), (mask))                                                   \
  X(void, glClearPaletteXOLT, (GLuint palette), (palette))                                            \
  X(int, wglLoadPaletteXOLT, (GLuint palette, GLint count, const GLuint* colors), (palette, count, colors))

enum class Ext : unsigned {
#define KMX_GL_EXT_INDEX(ret, name, params, args) name,
  KMX_GL_EXTENSIONS(KMX_GL_EXT_INDEX)
#undef KMX_GL_EXT_INDEX
  Count
};
constexpr unsigned kExtCount = static_cast<unsigned>(Ext::Count);

// The client driver once loaded: its exports, and the extension entry points
// it offers (null where it has none).
struct Driver {
  HMODULE module = 0;
  DrvValidateVersionProc validateVersion = nullptr;
  DrvCreateContextProc createContext = nullptr;
  DrvSetContextProc setContext = nullptr;
  DrvReleaseContextProc releaseContext = nullptr;
  DrvDeleteContextProc deleteContext = nullptr;
  FARPROC ext[kExtCount] = {};
};

// One rendering context behind an HGLRC.
struct Context {
  HGLRC handle = 0;
  Driver* driver = nullptr;
  GlDriverContext driverContext = nullptr;
  int pixelFormat = 0;
  DWORD owner = 0;  // thread it is current on, 0 none
};

// What a thread has current. Constant-initialised, so reading it costs no
// initialisation check on the dispatch path.
struct ThreadState {
  const GlProcTable* table;
  Context* current;
  HDC dc;
};
extern const GlProcTable kNoopTable;
// Initial-exec: the library is linked by its applications, never loaded late,
// so the dispatch path reads the thread's state without a resolver call.
extern constinit thread_local ThreadState t_gl [[gnu::tls_model("initial-exec")]];

// Guards the context table and the driver.
std::recursive_mutex& Lock();

// The loaded driver, loading it on first use; null with the last error set.
Driver* LoadDriver();
// The driver if loaded (for extension lookups), else null.
Driver* LoadedDriver();
// Extension name -> index, or kExtCount.
unsigned FindExtension(const char* name);

// Window system: pixel format (0 none) and window of a device context.
int PixelFormatOf(HDC dc);
HWND WindowOf(HDC dc);

}  // namespace kmx::gl32
