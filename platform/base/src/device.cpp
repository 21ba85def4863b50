// Device files and I/O controls, answered by registered kmx::Device objects.
#include <cstring>
#include <unordered_map>

#include "objects.h"

using namespace kmx::base;

namespace kmx {

// State shared between DeviceIoControl and CompleteIo for one call. CompleteIo writes done, status
// and bytes under lock, and a synchronous caller sleeps on cv until done is set.
struct IoRequest {
  std::mutex lock;
  std::condition_variable cv;
  bool done = false;
  DWORD status = ERROR_SUCCESS;
  DWORD bytes = 0;
  OVERLAPPED* overlapped = nullptr;  // null for a synchronous caller
};

}  // namespace kmx

namespace {

struct FileObject : Object {
  FileObject() : Object(Kind::File) {}
  std::string device;  // looked up at each call, so an unregistered device fails cleanly
  bool overlapped = false;
};

std::mutex g_deviceLock;
// Never deleted, so the map stays usable while static destructors run at exit.
std::unordered_map<std::string, kmx::Device*>& Devices() {
  static auto* devices = new std::unordered_map<std::string, kmx::Device*>();
  return *devices;
}

// Requests a device holds, owned here until CompleteIo.
std::mutex g_pendingLock;
// The key is the raw pointer handed to the device; the value keeps the request alive for as long
// as the device may complete it.
std::unordered_map<kmx::IoRequest*, std::shared_ptr<kmx::IoRequest>>& Pending() {
  static auto* pending = new std::unordered_map<kmx::IoRequest*, std::shared_ptr<kmx::IoRequest>>();
  return *pending;
}

// The lock covers only the lookup, so a Device must outlive calls already under way when it is
// unregistered.
kmx::Device* FindDevice(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_deviceLock);
  auto it = Devices().find(name);
  return it == Devices().end() ? nullptr : it->second;
}

}  // namespace

namespace kmx {

void RegisterDevice(const char* name, Device* device) {
  std::lock_guard<std::mutex> lock(g_deviceLock);
  Devices()[name] = device;
}

// Handles already open stay in the table, but DeviceIoControl on them then fails with
// ERROR_INVALID_HANDLE.
void UnregisterDevice(const char* name) {
  std::lock_guard<std::mutex> lock(g_deviceLock);
  Devices().erase(name);
}

bool IsOverlapped(const IoRequest* request) { return request && request->overlapped != nullptr; }

void CompleteIo(IoRequest* request, DWORD status, DWORD bytes) {
  std::shared_ptr<IoRequest> req;
  {
    std::lock_guard<std::mutex> lock(g_pendingLock);
    auto it = Pending().find(request);
    if (it == Pending().end()) return;  // unknown or already completed
    // Moving the pointer out makes a second completion find nothing, and lets g_pendingLock go
    // before req->lock is taken, so the two locks are never nested.
    req = std::move(it->second);
    Pending().erase(it);
  }
  std::lock_guard<std::mutex> lock(req->lock);
  req->done = true;
  req->status = status;
  req->bytes = bytes;
  if (OVERLAPPED* ov = req->overlapped) {
    // The order matters: GetOverlappedResult takes any status other than STATUS_PENDING as
    // finished and then reads InternalHigh, so the byte count goes in first. The event comes last,
    // so a woken waiter finds both.
    ov->InternalHigh = bytes;
    ov->Internal = status;
    if (ov->hEvent) SetEvent(ov->hEvent);
  }
  req->cv.notify_all();
}

}  // namespace kmx

namespace kmx::base {
HANDLE OpenPlainFile(const char* name, DWORD access, DWORD disposition);
}

extern "C" HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                              HANDLE) {
  static const char kPrefix[] = "\\\\.\\";
  if (name && std::strncmp(name, kPrefix, 4) != 0) return OpenPlainFile(name, access, disposition);
  if (!name || disposition != OPEN_EXISTING) {
    SetLastError(name ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string device = name + 4;
  if (!FindDevice(device)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto f = std::make_shared<FileObject>();
  f->device = device;
  f->overlapped = (flags & FILE_FLAG_OVERLAPPED) != 0;
  HANDLE h = InsertHandle(f);
  if (!h) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return h;
}

extern "C" BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                                LPDWORD returned, LPOVERLAPPED overlapped) {
  auto f = LookupAs<FileObject>(device, Kind::File);
  if (!f) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  kmx::Device* dev = FindDevice(f->device);
  if (!dev) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Must precede IoControl: the device may complete from another thread before IoControl returns,
  // and setting STATUS_PENDING later would wipe out that result.
  if (overlapped) {
    overlapped->Internal = STATUS_PENDING;
    overlapped->InternalHigh = 0;
    if (overlapped->hEvent) ResetEvent(overlapped->hEvent);
  }
  auto req = std::make_shared<kmx::IoRequest>();
  req->overlapped = overlapped;
  {
    std::lock_guard<std::mutex> lock(g_pendingLock);
    // Entered before the device sees the request, so that a CompleteIo made from inside IoControl
    // finds it.
    Pending().emplace(req.get(), req);
  }
  DWORD bytes = 0;
  DWORD status = dev->IoControl(code, in, inSize, out, outSize, &bytes, req.get());
  if (status == ERROR_IO_PENDING) {
    // From here the OVERLAPPED belongs to CompleteIo, so neither it nor *returned is written
    // again.
    if (overlapped) {
      SetLastError(ERROR_IO_PENDING);
      return FALSE;
    }
    std::unique_lock<std::mutex> lock(req->lock);
    // The predicate also covers a completion that arrived before the wait began, whose notify_all
    // nobody heard.
    req->cv.wait(lock, [&] { return req->done; });
    status = req->status;
    bytes = req->bytes;
  } else {
    std::lock_guard<std::mutex> lock(g_pendingLock);
    Pending().erase(req.get());  // answered at once; a late CompleteIo is ignored
  }
  if (returned) *returned = bytes;
  // A request answered at once still fills in the OVERLAPPED and sets its event, so
  // GetOverlappedResult works the same way as after a delayed one.
  if (overlapped && status != ERROR_IO_PENDING) {
    overlapped->InternalHigh = bytes;
    overlapped->Internal = status;
    if (overlapped->hEvent) SetEvent(overlapped->hEvent);
  }
  if (status != ERROR_SUCCESS) {
    SetLastError(status);
    return FALSE;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// The result comes from the OVERLAPPED alone; the handle is only checked for being an open device
// file.
extern "C" BOOL GetOverlappedResult(HANDLE device, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait) {
  if (!overlapped || !LookupAs<Object>(device, Kind::File)) {
    SetLastError(overlapped ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (overlapped->Internal == STATUS_PENDING) {
    // Without an event there is nothing to sleep on, so even a waiting caller gets
    // ERROR_IO_INCOMPLETE.
    if (!wait || !overlapped->hEvent) {
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    // The status decides, not the event: if the event is signalled while the status is still
    // pending, the wait is repeated.
    while (overlapped->Internal == STATUS_PENDING)
      if (WaitForSingleObject(overlapped->hEvent, INFINITE) == WAIT_FAILED) return FALSE;
  }
  if (transferred) *transferred = static_cast<DWORD>(overlapped->InternalHigh);
  if (overlapped->Internal != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(overlapped->Internal));
    return FALSE;
  }
  return TRUE;
}
