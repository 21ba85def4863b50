// The process-wide handle table and the objects behind handles.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "kmx/win32.h"

namespace kmx::base {

enum class Kind { Event, Mutex, Mapping, File, Module, Process, Key, PlainFile };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object();
  const Kind kind;
  std::string name;  // empty for unnamed objects
};

using ObjectPtr = std::shared_ptr<Object>;

// A simulated process: signalled (under WaitLock) once its main returned.
struct ProcessObject : Object {
  ProcessObject() : Object(Kind::Process) {}
  DWORD id = 0;
  std::string name;
  std::string directory;  // the current directory, ending without a separator
  bool ended = false;
  DWORD exitCode = 0;
};
// The process of the calling thread; the program itself when it runs in none.
DWORD CurrentProcessId();

// Inserts an object and returns a fresh handle value (never 0 or
// INVALID_HANDLE_VALUE, never reused), or 0 when the table is exhausted.
HANDLE InsertHandle(ObjectPtr object);
// The object behind a handle, or null when the handle is not open.
ObjectPtr LookupHandle(HANDLE h);
template <typename T>
std::shared_ptr<T> LookupAs(HANDLE h, Kind kind) {
  ObjectPtr p = LookupHandle(h);
  if (!p || p->kind != kind) return nullptr;
  return std::static_pointer_cast<T>(p);
}
bool RemoveHandle(HANDLE h);
size_t HandleCount();

// The address of `symbol` when the module itself (not a library it depends
// on) defines it; module 0 is the program. Null otherwise.
const void* OwnSymbol(HMODULE module, const char* symbol);

// The host file or folder a platform path names, found without case per
// component; empty when there is none.
std::string HostPath(const std::string& platformPath);
// The build's library a platform path or bare name stands for ("QLR0409.DLL",
// "C:\WINDOWS\SYSTEM32\x.cpl"); empty when there is none.
std::string LibraryPath(const std::string& name);

// Named objects share one name space, as the platform has it.
ObjectPtr FindNamed(const std::string& name);
void AddNamed(const ObjectPtr& object);
void RemoveNamed(const Object* object);

// Every waitable state change happens under this lock and ends with a
// notify_all, which keeps WaitForMultipleObjects simple and exact.
std::mutex& WaitLock();
std::condition_variable& WaitCv();

}  // namespace kmx::base
