// Simulated processes: each is a thread with a process id of its own, a
// current directory and a waitable process object.
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

#include "kmx/base_test.h"
#include "objects.h"

namespace kmx::base {

namespace {

// A process's thread; once the process has ended, its thread-local objects
// may still be on their way out.
struct ProcessThread {
  std::thread thread;
  std::shared_ptr<ProcessObject> process;
};

// What the simulated processes share; the threads of ended processes are
// joined when the program ends, or when a test asks for it.
struct State {
  std::mutex lock;
  std::map<DWORD, std::shared_ptr<ProcessObject>> processes;  // the program itself is not among them
  std::vector<ProcessThread> threads;
  std::set<DWORD> denied;  // processes OpenProcess refuses with ERROR_ACCESS_DENIED
  ~State() {
    for (ProcessThread& t : threads)
      if (t.thread.joinable()) t.thread.join();
  }
};

State& Shared() {
  static State state;
  return state;
}
std::mutex& ProcessLock() { return Shared().lock; }
std::map<DWORD, std::shared_ptr<ProcessObject>>& Processes() { return Shared().processes; }
std::vector<ProcessThread>& Threads() { return Shared().threads; }

std::string Trimmed(std::string directory) {
  while (directory.size() > 1 && (directory.back() == '\\' || directory.back() == '/')) directory.pop_back();
  return directory;
}

std::shared_ptr<ProcessObject>& Mine() {
  thread_local std::shared_ptr<ProcessObject> process;
  return process;
}

std::string& ProgramDirectory() {
  static std::string directory = [] {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string("/");
  }();
  return directory;
}

// The program itself, which runs until the Linux process ends: open-able by
// its id like any running process.
std::shared_ptr<ProcessObject> Program() {
  static const std::shared_ptr<ProcessObject> program = [] {
    auto p = std::make_shared<ProcessObject>();
    p->id = static_cast<DWORD>(getpid());
    p->name = "program";
    return p;
  }();
  return program;
}

std::atomic<kmx::ProcessEndHook> g_endHook{nullptr};
std::atomic<DWORD> g_nextId{0x40000000};

}  // namespace

DWORD CurrentProcessId() {
  const auto& p = Mine();
  return p ? p->id : static_cast<DWORD>(getpid());
}

}  // namespace kmx::base

using namespace kmx::base;

namespace kmx {

bool StartProcess(const char* name, const char* directory, ProcessMain main, void* context, DWORD* processId,
                  HANDLE* process) {
  if (!main) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  auto p = std::make_shared<ProcessObject>();
  p->id = g_nextId++;
  p->name = name ? name : "";
  {
    std::lock_guard lock(ProcessLock());
    p->directory = directory ? Trimmed(directory) : Mine() ? Mine()->directory : ProgramDirectory();
  }
  const HANDLE h = InsertHandle(p);
  if (!h) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  {
    std::lock_guard lock(ProcessLock());
    Processes()[p->id] = p;
    Threads().push_back({std::thread([p, main, context] {
                           Mine() = p;
                           const DWORD code = main(context);
                           if (auto hook = g_endHook.load()) hook(p->id);
                           {
                             std::lock_guard wait(WaitLock());
                             p->exitCode = code;
                             p->ended = true;
                           }
                           WaitCv().notify_all();
                         }),
                         p});
  }
  if (processId) *processId = p->id;
  if (process) *process = h;
  return true;
}

void SetProcessEndHook(ProcessEndHook hook) { g_endHook = hook; }

}  // namespace kmx

extern "C" {

HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
  std::shared_ptr<ProcessObject> p;
  {
    std::lock_guard lock(ProcessLock());
    if (Shared().denied.count(processId)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    auto it = Processes().find(processId);
    if (it != Processes().end()) p = it->second;
  }
  if (!p && processId == static_cast<DWORD>(getpid())) p = Program();
  bool ended = true;
  if (p) {
    std::lock_guard wait(WaitLock());
    ended = p->ended;
  }
  if (!p || ended) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const HANDLE h = InsertHandle(p);
  if (!h) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return h;
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
  auto p = LookupAs<ProcessObject>(process, Kind::Process);
  if (!p || !exitCode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard wait(WaitLock());
  *exitCode = p->ended ? p->exitCode : STILL_ACTIVE;
  return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  std::string directory;
  {
    std::lock_guard lock(ProcessLock());
    directory = Mine() ? Mine()->directory : ProgramDirectory();
  }
  if (!buffer || size < directory.size() + 1) return DWORD(directory.size() + 1);
  std::memcpy(buffer, directory.c_str(), directory.size() + 1);
  return DWORD(directory.size());
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string directory = Trimmed(path);
  std::lock_guard lock(ProcessLock());
  (Mine() ? Mine()->directory : ProgramDirectory()) = directory;
  return TRUE;
}

}  // extern "C"

namespace kmx::test {
void JoinEndedProcesses() {
  std::vector<ProcessThread> ended;
  {
    std::lock_guard lock(ProcessLock());
    auto& all = Threads();
    std::lock_guard wait(WaitLock());
    for (auto it = all.begin(); it != all.end();) {
      if (it->process->ended) {
        ended.push_back(std::move(*it));
        it = all.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Outside the lock: what the threads' last objects do on their way out may take it.
  for (ProcessThread& t : ended) t.thread.join();
}

void DenyProcessAccess(DWORD processId, bool deny) {
  std::lock_guard lock(ProcessLock());
  if (deny) {
    Shared().denied.insert(processId);
  } else {
    Shared().denied.erase(processId);
  }
}
}  // namespace kmx::test
