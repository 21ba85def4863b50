// Loading the installable client driver, and the extension entry points that
// forward to the driver's exports.
#include <cstring>
#include <string>

#include "gl32.h"
#include "kmx/opengl32_test.h"

namespace kmx::gl32 {
namespace {

constexpr DWORD kErrorBadDriver = 2001;  // ERROR_BAD_DRIVER

struct ExtInfo {
  const char* name;
  FARPROC forwarder;  // our own export of the same name
};
const ExtInfo kExtensions[kExtCount] = {
#define KMX_GL_EXT_INFO(ret, name, params, args) {#name, reinterpret_cast<FARPROC>(&::name)},
    KMX_GL_EXTENSIONS(KMX_GL_EXT_INFO)
#undef KMX_GL_EXT_INFO
};

std::string& DriverName() {
  static auto* name = new std::string("kmxiocd");
  return *name;
}
Driver* g_driver = nullptr;

template <typename F>
F Export(HMODULE module, const char* name) {
  return reinterpret_cast<F>(GetProcAddress(module, name));
}

}  // namespace

std::recursive_mutex& Lock() {
  static auto* lock = new std::recursive_mutex();
  return *lock;
}

unsigned FindExtension(const char* name) {
  for (unsigned i = 0; i < kExtCount; ++i)
    if (std::strcmp(kExtensions[i].name, name) == 0) return i;
  return kExtCount;
}

Driver* LoadedDriver() {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  return g_driver;
}

Driver* LoadDriver() {
  std::lock_guard<std::recursive_mutex> lock(Lock());
  if (g_driver) return g_driver;
  // The driver's attach entry runs here; it refuses the load without a board.
  HMODULE module = LoadLibraryA(DriverName().c_str());
  if (!module) return nullptr;
  auto* d = new Driver;
  d->module = module;
  d->validateVersion = Export<DrvValidateVersionProc>(module, "DrvValidateVersion");
  d->createContext = Export<DrvCreateContextProc>(module, "DrvCreateContext");
  d->setContext = Export<DrvSetContextProc>(module, "DrvSetContext");
  d->releaseContext = Export<DrvReleaseContextProc>(module, "DrvReleaseContext");
  d->deleteContext = Export<DrvDeleteContextProc>(module, "DrvDeleteContext");
  DWORD error = 0;
  if (!d->validateVersion || !d->createContext || !d->setContext || !d->releaseContext || !d->deleteContext)
    error = ERROR_PROC_NOT_FOUND;
  else if (!d->validateVersion(1))
    error = kErrorBadDriver;
  if (error) {
    delete d;
    FreeLibrary(module);
    SetLastError(error);
    return nullptr;
  }
  for (unsigned i = 0; i < kExtCount; ++i) {
    FARPROC p = GetProcAddress(module, kExtensions[i].name);
    // A driver without the export resolves to ours through its dependencies.
    d->ext[i] = p == kExtensions[i].forwarder ? nullptr : p;
  }
  g_driver = d;
  return d;
}

}  // namespace kmx::gl32

namespace kmx::test {

bool SetGlClientDriver(const char* name) {
  using namespace kmx::gl32;
  std::lock_guard<std::recursive_mutex> lock(Lock());
  if (LiveGlContexts() != 0 || !name) return false;
  if (g_driver) {
    FreeLibrary(g_driver->module);
    delete g_driver;
    g_driver = nullptr;
  }
  DriverName() = name;
  return true;
}

}  // namespace kmx::test

using kmx::gl32::Ext;
using kmx::gl32::t_gl;

namespace {

// The driver's extension entry when a context is current on this thread.
template <typename F>
F CurrentExtension(Ext which) {
  kmx::gl32::Context* c = t_gl.current;
  if (!c) return nullptr;
  return reinterpret_cast<F>(c->driver->ext[static_cast<unsigned>(which)]);
}

}  // namespace

extern "C" {
#define KMX_GL_EXT_FORWARD(ret, name, params, args)             \
  ret name params {                                              \
    auto f = CurrentExtension<ret(*) params>(Ext::name);         \
    return f ? f args : ret();                                   \
  }
KMX_GL_EXTENSIONS(KMX_GL_EXT_FORWARD)
#undef KMX_GL_EXT_FORWARD
}
