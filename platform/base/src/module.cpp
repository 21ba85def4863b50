// Loadable libraries over the dynamic loader, with the attach/detach entry
// called as the platform's loader would, and thread slots.
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <unistd.h>

#include "objects.h"

using namespace kmx::base;

namespace {

// refs counts the LoadLibraryA calls not yet matched by FreeLibrary. entry stays null when the
// library has no DllMain.
struct ModuleObject : Object {
  ModuleObject() : Object(Kind::Module) {}
  void* dl = nullptr;
  std::string path;
  unsigned refs = 0;
  DllMainProc entry = nullptr;
  HMODULE handle = 0;
};

std::recursive_mutex g_moduleLock;  // DllMain may load further libraries
std::vector<std::shared_ptr<ModuleObject>>& Modules() {
  static auto* modules = new std::vector<std::shared_ptr<ModuleObject>>();
  return *modules;
}

// A name containing '/' is a host path and is used unchanged if readable; anything else goes
// through LibraryPath. Empty means not found.
std::string Resolve(LPCSTR name) {
  std::string n(name);
  if (n.find('/') != std::string::npos) return access(n.c_str(), R_OK) == 0 ? n : std::string();
  return LibraryPath(n);
}

// The caller must hold g_moduleLock.
std::shared_ptr<ModuleObject> FindModule(HMODULE h) {
  for (auto& m : Modules())
    if (m->handle == h) return m;
  return nullptr;
}

// Slots: a fixed number per process, values per thread.
constexpr DWORD kTlsSlots = 128;
std::mutex g_tlsLock;
// Which slots are taken is shared and guarded by g_tlsLock. The values are per thread, so reading
// and setting them needs no lock.
std::array<bool, kTlsSlots> g_tlsUsed{};
thread_local std::array<LPVOID, kTlsSlots> t_tls{};

}  // namespace

extern "C" HMODULE LoadLibraryA(LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string path = Resolve(name);
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> lock(g_moduleLock);
  for (auto& m : Modules()) {
    // Libraries are told apart by resolved path. Loading one again only raises the count and
    // returns the same handle, without another DllMain call.
    if (m->path == path) {
      ++m->refs;
      return m->handle;
    }
  }
  // RTLD_NOW makes an unresolved function fail the load here instead of at its first call;
  // RTLD_LOCAL keeps the library's symbols from satisfying those of libraries loaded later.
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  auto m = std::make_shared<ModuleObject>();
  m->dl = dl;
  m->path = path;
  m->refs = 1;
  m->entry = reinterpret_cast<DllMainProc>(dlsym(dl, "DllMain"));
  m->handle = InsertHandle(m);
  if (!m->handle) {
    dlclose(dl);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // Listed before DllMain runs, so that the entry can already use its own handle, for instance
  // with GetProcAddress.
  Modules().push_back(m);
  if (m->entry && !m->entry(m->handle, DLL_PROCESS_ATTACH, nullptr)) {
    Modules().pop_back();
    RemoveHandle(m->handle);
    dlclose(dl);
    SetLastError(ERROR_DLL_INIT_FAILED);
    return 0;
  }
  return m->handle;
}

extern "C" FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  // Held across dlsym too, so FreeLibrary cannot close the library in the middle of the search.
  std::lock_guard<std::recursive_mutex> lock(g_moduleLock);
  auto m = FindModule(module);
  if (!m || !name) {
    SetLastError(m ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* p = dlsym(m->dl, name);
  if (!p) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(p);
}

// Only the call that brings the count to zero unloads; earlier ones just return TRUE. The local m
// keeps the object alive until the end.
extern "C" BOOL FreeLibrary(HMODULE module) {
  std::lock_guard<std::recursive_mutex> lock(g_moduleLock);
  auto m = FindModule(module);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (--m->refs > 0) return TRUE;
  // Has to come before dlclose, since the entry's code is in the library. The module is still
  // listed at this point, so its handle works inside DllMain.
  if (m->entry) m->entry(m->handle, DLL_PROCESS_DETACH, nullptr);
  auto& list = Modules();
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->get() == m.get()) {
      list.erase(it);
      break;
    }
  RemoveHandle(m->handle);
  dlclose(m->dl);
  return TRUE;
}

// The program's own module, made on first use.
static std::shared_ptr<ModuleObject> ProgramModule() {
  // Built once, even when several threads arrive together. It is not put in Modules(), so
  // FreeLibrary does not accept its handle and NotifyThread skips it.
  static std::shared_ptr<ModuleObject> program = [] {
    auto m = std::make_shared<ModuleObject>();
    m->dl = dlopen(nullptr, RTLD_NOW);
    m->refs = 1;
    m->handle = InsertHandle(m);
    return m;
  }();
  return program;
}

// Looks the symbol up, then asks the dynamic loader which library the address lies in, and accepts
// it only if that is the module itself.
const void* kmx::base::OwnSymbol(HMODULE module, const char* symbol) {
  void* dl = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(g_moduleLock);
    auto m = module == 0 || module == ProgramModule()->handle ? ProgramModule() : FindModule(module);
    if (!m) return nullptr;
    dl = m->dl;
  }
  void* p = dlsym(dl, symbol);
  link_map* own = nullptr;
  link_map* found = nullptr;
  Dl_info info;
  // dlsym on a handle also searches the libraries it depends on, so a hit alone proves nothing;
  // the two link_map pointers must be the same.
  if (!p || dlinfo(dl, RTLD_DI_LINKMAP, &own) != 0 ||
      !dladdr1(p, &info, reinterpret_cast<void**>(&found), RTLD_DL_LINKMAP) || found != own)
    return nullptr;
  return p;
}

// Does not raise the load count, so the handle must not be paired with FreeLibrary. Null asks for
// the program's own module.
extern "C" HMODULE GetModuleHandleA(LPCSTR name) {
  if (!name) {
    std::lock_guard<std::recursive_mutex> lock(g_moduleLock);
    return ProgramModule()->handle;
  }
  const std::string path = Resolve(name);
  std::lock_guard<std::recursive_mutex> lock(g_moduleLock);
  for (auto& m : Modules())
    if (!path.empty() && m->path == path) return m->handle;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return 0;
}

static void NotifyThread(DWORD reason) {
  std::vector<std::shared_ptr<ModuleObject>> list;
  {
    std::lock_guard<std::recursive_mutex> lock(g_moduleLock);
    // The entries run on a copy with the lock released, so a DllMain that loads or frees libraries
    // does not disturb the loop.
    list = Modules();
  }
  for (auto& m : list)
    if (m->entry) m->entry(m->handle, reason, nullptr);
}

// Runs the entries on the calling thread, so it has to be called from the thread that is starting;
// the detach call likewise from the one ending.
extern "C" void KmxNotifyThreadAttach() { NotifyThread(DLL_THREAD_ATTACH); }
extern "C" void KmxNotifyThreadDetach() { NotifyThread(DLL_THREAD_DETACH); }

extern "C" DWORD TlsAlloc() {
  std::lock_guard<std::mutex> lock(g_tlsLock);
  // The lowest free slot is taken, so a freed index is soon given out again.
  for (DWORD i = 0; i < kTlsSlots; ++i) {
    if (!g_tlsUsed[i]) {
      g_tlsUsed[i] = true;
      return i;
    }
  }
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return TLS_OUT_OF_INDEXES;
}

extern "C" BOOL TlsFree(DWORD index) {
  std::lock_guard<std::mutex> lock(g_tlsLock);
  if (index >= kTlsSlots || !g_tlsUsed[index]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  g_tlsUsed[index] = false;
  t_tls[index] = nullptr;  // other threads' values are stale but unreachable until reallocated
  return TRUE;
}

extern "C" LPVOID TlsGetValue(DWORD index) {
  if (index >= kTlsSlots) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Null may be a stored value, so the last error is cleared to tell it from a bad index. Only the
  // range is checked, not whether the slot is allocated.
  SetLastError(ERROR_SUCCESS);
  return t_tls[index];
}

extern "C" BOOL TlsSetValue(DWORD index, LPVOID value) {
  if (index >= kTlsSlots) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t_tls[index] = value;
  return TRUE;
}
