// Rendering contexts: the HGLRC table, make-current and release on the
// calling thread, deletion, and extension lookup.
#include <unordered_map>

#include "gl32.h"
#include "kmx/opengl32_test.h"

namespace kmx::gl32 {
namespace {

constexpr DWORD kErrorBusy = 170;                // ERROR_BUSY
constexpr DWORD kErrorInvalidPixelFormat = 2000;  // ERROR_INVALID_PIXEL_FORMAT

std::unordered_map<HGLRC, Context*>& Contexts() {
  static auto* contexts = new std::unordered_map<HGLRC, Context*>();
  return *contexts;
}
// Handles are never reused, so a stale one fails instead of naming another
// context.
HGLRC g_nextHandle = 0x00470001;

Context* Find(HGLRC handle) {
  auto it = Contexts().find(handle);
  return it == Contexts().end() ? nullptr : it->second;
}

// Leaves the calling thread without a current context. `c` was made current on
// it (or claimed for it) and is handed back to the driver.
void Release(Context* c) {
  t_gl.table = &kNoopTable;
  t_gl.current = nullptr;
  t_gl.dc = 0;
  if (c) {
    c->driver->releaseContext(c->driverContext);
    std::lock_guard<std::recursive_mutex> lock(Lock());
    c->owner = 0;
  }
  kmxGlThreadContext = nullptr;  // whatever the driver left there
}

// A thread that ends with a context current gives it up, so that another
// thread can make it current or delete it.
struct ReleaseAtThreadExit {
  ~ReleaseAtThreadExit() {
    if (t_gl.current) Release(t_gl.current);
  }
};

// The driver's table switch; takes effect on the thread's next call.
void SetProcTable(const GlProcTable* table) {
  if (t_gl.current && table && table->count == kGlEntryCount) t_gl.table = table;
}

}  // namespace
}  // namespace kmx::gl32

using namespace kmx::gl32;

extern "C" HGLRC wglCreateContext(HDC dc) {
  if (!WindowOf(dc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  int format = PixelFormatOf(dc);
  if (format <= 0) {
    SetLastError(kErrorInvalidPixelFormat);
    return 0;
  }
  Driver* driver = LoadDriver();
  if (!driver) return 0;
  SetLastError(ERROR_SUCCESS);
  GlDriverContext dc_context = driver->createContext(dc);
  if (!dc_context) {
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_GEN_FAILURE);
    return 0;
  }
  auto* c = new Context;
  c->driver = driver;
  c->driverContext = dc_context;
  c->pixelFormat = format;
  std::lock_guard<std::recursive_mutex> lock(Lock());
  c->handle = g_nextHandle++;
  Contexts()[c->handle] = c;
  return c->handle;
}

extern "C" BOOL wglMakeCurrent(HDC dc, HGLRC handle) {
  Context* previous = t_gl.current;
  if (!handle) {
    Release(previous);
    return TRUE;
  }
  DWORD me = GetCurrentThreadId();
  Context* c;
  DWORD error = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    c = Find(handle);
    if (!c)
      error = ERROR_INVALID_HANDLE;
    else if (c->owner != 0 && c->owner != me)
      error = kErrorBusy;
    else
      c->owner = me;  // claimed: no other thread can take or delete it now
  }
  if (error) {
    Release(previous);
    SetLastError(error);
    return FALSE;
  }
  if (previous && previous != c) Release(previous);
  // Any device context will do whose window has the context's pixel format.
  error = !WindowOf(dc) ? ERROR_INVALID_HANDLE : PixelFormatOf(dc) != c->pixelFormat ? kErrorInvalidPixelFormat : 0;
  if (error) {
    Release(c);
    SetLastError(error);
    return FALSE;
  }
  const GlProcTable* table = c->driver->setContext(dc, c->driverContext, &SetProcTable);
  if (!table || table->count != kGlEntryCount) {
    Release(c);
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  static thread_local ReleaseAtThreadExit releaseAtExit;
  (void)releaseAtExit;
  t_gl.current = c;
  t_gl.dc = dc;
  t_gl.table = table;
  return TRUE;
}

extern "C" BOOL wglDeleteContext(HGLRC handle) {
  Context* c;
  {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    c = Find(handle);
    if (!c) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (c->owner != 0 && c->owner != GetCurrentThreadId()) {
      SetLastError(kErrorBusy);
      return FALSE;
    }
    Contexts().erase(handle);
  }
  if (c == t_gl.current) Release(c);
  c->driver->deleteContext(c->driverContext);
  delete c;
  return TRUE;
}

extern "C" HGLRC wglGetCurrentContext() { return t_gl.current ? t_gl.current->handle : 0; }

extern "C" HDC wglGetCurrentDC() { return t_gl.current ? t_gl.dc : 0; }

extern "C" FARPROC wglGetProcAddress(LPCSTR name) {
  Driver* driver = LoadedDriver();
  unsigned i = name ? FindExtension(name) : kExtCount;
  if (!driver || i == kExtCount || !driver->ext[i]) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return driver->ext[i];
}

namespace kmx::test {

size_t LiveGlContexts() {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  return Contexts().size();
}

}  // namespace kmx::test
