/*
 * Keeps the table that turns handle values into shared objects, and beside it a name table that
 * finds objects without keeping them alive. An object lives while a handle or another shared
 * pointer refers to it, and its destructor takes its name out again. The two tables have separate
 * locks, and a third lock with its condition variable is offered for waitable state. The
 * last-error value, thread and process ids, and a tick clock that tests can replace are here too.
 */
#include <atomic>
#include <chrono>
#include <thread>
#include <unordered_map>

#include <sys/syscall.h>
#include <unistd.h>

#include "kmx/base_test.h"
#include "objects.h"

namespace kmx::base {

namespace {
std::mutex g_tableLock;
std::unordered_map<HANDLE, ObjectPtr>& Table() {
  static auto* table = new std::unordered_map<HANDLE, ObjectPtr>();
  return *table;
}
std::unordered_map<std::string, std::weak_ptr<Object>>& Names() {
  static auto* names = new std::unordered_map<std::string, std::weak_ptr<Object>>();
  return *names;
}
HANDLE g_next = 0x10;
}  // namespace

Object::~Object() { RemoveNamed(this); }

HANDLE InsertHandle(ObjectPtr object) {
  std::lock_guard<std::mutex> lock(g_tableLock);
  // Values only go up, 0x10, 0x14, 0x18 and so on, so a closed handle's value is not given out
  // again. At 0xFFFFFFF0 insertion stops instead of wrapping round.
  if (g_next >= 0xFFFFFFF0u) return 0;
  HANDLE h = g_next;
  g_next += 4;
  Table().emplace(h, std::move(object));
  return h;
}

ObjectPtr LookupHandle(HANDLE h) {
  std::lock_guard<std::mutex> lock(g_tableLock);
  auto it = Table().find(h);
  return it == Table().end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE h) {
  // Locals are destroyed in reverse order, so this has to stay declared before the lock.
  ObjectPtr dying;  // released outside the lock: destructors may take it
  std::lock_guard<std::mutex> lock(g_tableLock);
  auto it = Table().find(h);
  if (it == Table().end()) return false;
  dying = std::move(it->second);
  Table().erase(it);
  return true;
}

size_t HandleCount() {
  std::lock_guard<std::mutex> lock(g_tableLock);
  return Table().size();
}

namespace {
std::mutex g_nameLock;
}

// Yields null both for an unknown name and for an object whose last reference has gone but whose
// entry is still there.
ObjectPtr FindNamed(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_nameLock);
  auto it = Names().find(name);
  if (it == Names().end()) return nullptr;
  return it->second.lock();
}

// The object's name must be set beforehand, as it is the key. An existing entry of that name is
// replaced.
void AddNamed(const ObjectPtr& object) {
  std::lock_guard<std::mutex> lock(g_nameLock);
  Names()[object->name] = object;
}

void RemoveNamed(const Object* object) {
  if (object->name.empty()) return;
  std::lock_guard<std::mutex> lock(g_nameLock);
  auto it = Names().find(object->name);
  if (it == Names().end()) return;
  auto live = it->second.lock();
  // During destruction the weak pointer has already expired, so the entry goes. If the name has
  // since passed to another live object, that entry stays.
  if (!live || live.get() == object) Names().erase(it);
}

std::mutex& WaitLock() {
  static auto* m = new std::mutex();
  return *m;
}
std::condition_variable& WaitCv() {
  static auto* cv = new std::condition_variable();
  return *cv;
}

}  // namespace kmx::base

using namespace kmx::base;

namespace {
thread_local DWORD t_lastError = 0;
}

extern "C" DWORD GetLastError() { return t_lastError; }
extern "C" void SetLastError(DWORD error) { t_lastError = error; }

extern "C" BOOL CloseHandle(HANDLE h) {
  ObjectPtr p = LookupHandle(h);
  // Module handles are refused because FreeLibrary removes them once the load count reaches zero.
  if (!p || p->kind == Kind::Module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  RemoveHandle(h);
  return TRUE;
}

extern "C" DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }
extern "C" DWORD GetCurrentProcessId() { return CurrentProcessId(); }

namespace {
std::atomic<bool> g_virtualClock{false};
std::atomic<DWORD> g_virtualTime{0};
}  // namespace

namespace kmx::test {
void SetVirtualClock(bool on, DWORD start) {
  // The time is set before the switch, so GetTickCount does not see the virtual clock on with an
  // old time.
  g_virtualTime = start;
  g_virtualClock = on;
}
void AdvanceClock(DWORD milliseconds) { g_virtualTime += milliseconds; }
bool VirtualClockOn() { return g_virtualClock; }
}  // namespace kmx::test

extern "C" DWORD GetTickCount() {
  using namespace std::chrono;
  if (g_virtualClock) return g_virtualTime;
  // The cast keeps the low 32 bits, so the count wraps after about 49.7 days; unsigned differences
  // stay right across one wrap.
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Sleeps in real time even with the virtual clock on, and does not advance that clock.
extern "C" void Sleep(DWORD ms) {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

namespace kmx::test {
size_t LiveHandles() { return HandleCount(); }
}  // namespace kmx::test
