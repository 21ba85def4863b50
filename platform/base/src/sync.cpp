// Critical sections, events, mutexes and waits.
#include <chrono>
#include <new>
#include <vector>

#include "objects.h"

using namespace kmx::base;

namespace {

// ---- Critical sections: a recursive mutex in the caller's storage.
struct CsState {
  // Recursive, so a thread that is already inside may enter again and must leave as many times as
  // it entered.
  std::recursive_mutex mutex;
};
// The state is built in place in the caller's CRITICAL_SECTION, so it has to fit there in size and
// alignment. A larger standard library mutex fails the build here instead of overwriting memory
// behind the structure.
static_assert(sizeof(CsState) <= sizeof(CRITICAL_SECTION::opaque));
static_assert(alignof(CsState) <= 8);

// Valid only between InitializeCriticalSection, which constructs the object in these bytes, and
// DeleteCriticalSection, which destroys it.
CsState* Cs(LPCRITICAL_SECTION cs) { return std::launder(reinterpret_cast<CsState*>(cs->opaque)); }

// ---- Waitable objects. Their state is read and written under WaitLock().
struct EventObject : Object {
  EventObject(bool manual, bool signalled) : Object(Kind::Event), manualReset(manual), state(signalled) {}
  bool manualReset;
  // Stays set for all waiters when manualReset is true; otherwise Acquire clears it for the one
  // wait that takes it.
  bool state;
};

struct MutexObject : Object {
  MutexObject() : Object(Kind::Mutex) {}
  DWORD owner = 0;  // thread id, 0 when free
  // 0 means free. The owner's further waits add one each, and ReleaseMutex must undo every one of
  // them.
  unsigned recursion = 0;
  bool abandoned = false;
};

// Mutexes a thread owns, released as abandoned when the thread ends.
struct OwnedMutexes {
  // Weak references, so that having once owned a mutex does not keep it alive; expired ones are
  // skipped.
  std::vector<std::weak_ptr<MutexObject>> list;
  ~OwnedMutexes() {
    std::lock_guard<std::mutex> lock(WaitLock());
    for (auto& w : list) {
      if (auto m = w.lock(); m && m->recursion > 0) {
        m->owner = 0;
        m->recursion = 0;
        m->abandoned = true;
      }
    }
    // Threads asleep in Wait must look again, since a mutex given up here is now ready for them.
    WaitCv().notify_all();
  }
};
thread_local OwnedMutexes t_owned;

void RememberOwned(const std::shared_ptr<MutexObject>& m) {
  // A mutex taken repeatedly is listed once. The list belongs to the calling thread, so this has
  // to run on the thread that becomes the owner.
  for (auto& w : t_owned.list)
    if (w.lock() == m) return;
  t_owned.list.push_back(m);
}

std::string NameOf(LPCSTR name) { return name ? std::string(name) : std::string(); }

// Creates or opens a named object of one kind; wrong kind fails.
template <typename T, typename Make>
HANDLE CreateNamed(LPCSTR name, Kind kind, Make make, bool* existed) {
  *existed = false;
  if (name && *name) {
    // When the name exists, make is not called and the arguments for a new object have no effect.
    // The caller gets another handle to the same object, with ERROR_ALREADY_EXISTS as the sign.
    if (ObjectPtr found = FindNamed(name)) {
      if (found->kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
      }
      *existed = true;
      HANDLE h = InsertHandle(found);
      SetLastError(h ? ERROR_ALREADY_EXISTS : ERROR_NOT_ENOUGH_MEMORY);
      return h;
    }
  }
  std::shared_ptr<T> object = make();
  object->name = NameOf(name);
  if (!object->name.empty()) AddNamed(object);
  HANDLE h = InsertHandle(object);
  // Success also sets the last error, so a stale ERROR_ALREADY_EXISTS cannot be taken for the
  // result of this call.
  SetLastError(h ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY);
  return h;
}

HANDLE OpenNamed(LPCSTR name, Kind kind) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  ObjectPtr found = FindNamed(name);
  if (!found) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
  }
  if (found->kind != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return InsertHandle(found);
}

// Under WaitLock: is the object signalled for this thread?
bool Ready(const ObjectPtr& o, DWORD self) {
  if (o->kind == Kind::Event) return static_cast<EventObject*>(o.get())->state;
  if (o->kind == Kind::Process) return static_cast<ProcessObject*>(o.get())->ended;
  // What is left must be a mutex, because WaitForMultipleObjects refuses other kinds. Its owner
  // finds it ready as well, so a thread does not block on a mutex it already holds.
  auto* m = static_cast<MutexObject*>(o.get());
  return m->recursion == 0 || m->owner == self;
}

// Under WaitLock: take the object; returns true when it was abandoned.
bool Acquire(const ObjectPtr& o, DWORD self) {
  // A process that has ended stays signalled, so there is nothing to take.
  if (o->kind == Kind::Process) return false;
  if (o->kind == Kind::Event) {
    auto* e = static_cast<EventObject*>(o.get());
    if (!e->manualReset) e->state = false;
    return false;
  }
  auto m = std::static_pointer_cast<MutexObject>(o);
  bool abandoned = m->abandoned;
  // Cleared on being taken, so only the first owner after the abandonment is told of it.
  m->abandoned = false;
  m->owner = self;
  ++m->recursion;
  RememberOwned(m);
  return abandoned;
}

DWORD Wait(const std::vector<ObjectPtr>& objects, bool waitAll, DWORD ms) {
  DWORD self = GetCurrentThreadId();
  // A fixed point in time, so wake-ups for other objects do not lengthen the wait. It is not used
  // when ms is INFINITE.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::unique_lock<std::mutex> lock(WaitLock());
  for (;;) {
    if (waitAll) {
      bool all = true;
      // Nothing is taken until all are ready at once under the lock. A thread waiting for two
      // objects therefore does not hold one while it sleeps for the other.
      for (auto& o : objects) all = all && Ready(o, self);
      if (all) {
        bool abandoned = false;
        // Acquire stands first in the expression because || would skip the call, and leave objects
        // untaken, once abandoned is true.
        for (auto& o : objects) abandoned = Acquire(o, self) || abandoned;
        return abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
      }
    } else {
      // The lowest ready index wins, and only that object is taken. With objects 1 and 2 ready the
      // result is WAIT_OBJECT_0 + 1, and object 2 keeps its state.
      for (size_t i = 0; i < objects.size(); ++i) {
        if (Ready(objects[i], self)) {
          bool abandoned = Acquire(objects[i], self);
          if (abandoned) return WAIT_ABANDONED_0 + static_cast<DWORD>(i);
          WaitCv().notify_all();
          return WAIT_OBJECT_0 + static_cast<DWORD>(i);
        }
      }
    }
    if (ms == 0) return WAIT_TIMEOUT;
    if (ms == INFINITE) {
      // The lock is given up while sleeping, and readiness is tested again after each wake-up,
      // since any object's change wakes all waiters.
      WaitCv().wait(lock);
    } else if (WaitCv().wait_until(lock, deadline) == std::cv_status::timeout) {
      ms = 0;  // one last look before giving up
    }
  }
}

}  // namespace

extern "C" void InitializeCriticalSection(LPCRITICAL_SECTION cs) { new (cs->opaque) CsState(); }
extern "C" void DeleteCriticalSection(LPCRITICAL_SECTION cs) { Cs(cs)->~CsState(); }
extern "C" void EnterCriticalSection(LPCRITICAL_SECTION cs) { Cs(cs)->mutex.lock(); }
extern "C" BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return Cs(cs)->mutex.try_lock() ? TRUE : FALSE; }
extern "C" void LeaveCriticalSection(LPCRITICAL_SECTION cs) { Cs(cs)->mutex.unlock(); }

extern "C" HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
  bool existed;
  return CreateNamed<EventObject>(
      name, Kind::Event, [&] { return std::make_shared<EventObject>(manualReset != 0, initialState != 0); }, &existed);
}

extern "C" HANDLE OpenEventA(DWORD, BOOL, LPCSTR name) { return OpenNamed(name, Kind::Event); }

static BOOL SetEventState(HANDLE event, bool state) {
  auto e = LookupAs<EventObject>(event, Kind::Event);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(WaitLock());
  e->state = state;
  // Everyone is woken even for an auto-reset event: the first waiter to get the lock clears it and
  // the others go back to sleep. A reset makes nothing ready, so it wakes nobody.
  if (state) WaitCv().notify_all();
  return TRUE;
}

extern "C" BOOL SetEvent(HANDLE event) { return SetEventState(event, true); }
extern "C" BOOL ResetEvent(HANDLE event) { return SetEventState(event, false); }

extern "C" HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
  bool existed;
  HANDLE h = CreateNamed<MutexObject>(name, Kind::Mutex, [] { return std::make_shared<MutexObject>(); }, &existed);
  // Ownership is granted only for a mutex created by this call. A caller that opened an existing
  // one has to wait for it like any other thread.
  if (h && initialOwner && !existed) {
    auto m = LookupAs<MutexObject>(h, Kind::Mutex);
    std::lock_guard<std::mutex> lock(WaitLock());
    Acquire(m, GetCurrentThreadId());
  }
  return h;
}

extern "C" HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) { return OpenNamed(name, Kind::Mutex); }

extern "C" BOOL ReleaseMutex(HANDLE mutex) {
  auto m = LookupAs<MutexObject>(mutex, Kind::Mutex);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(WaitLock());
  // A free mutex and one held by another thread are refused alike, before the count is touched, so
  // the unsigned count cannot drop below 0.
  if (m->recursion == 0 || m->owner != GetCurrentThreadId()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  if (--m->recursion == 0) {
    m->owner = 0;
    WaitCv().notify_all();
  }
  return TRUE;
}

extern "C" DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<ObjectPtr> objects;
  for (DWORD i = 0; i < count; ++i) {
    // The shared pointers keep the objects alive for the whole wait, even if a handle is closed
    // meanwhile. One bad handle fails the call before anything is taken.
    ObjectPtr o = LookupHandle(handles[i]);
    if (!o || (o->kind != Kind::Event && o->kind != Kind::Mutex && o->kind != Kind::Process)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(o));
  }
  return Wait(objects, waitAll != 0, ms);
}

extern "C" DWORD WaitForSingleObject(HANDLE h, DWORD ms) { return WaitForMultipleObjects(1, &h, FALSE, ms); }
