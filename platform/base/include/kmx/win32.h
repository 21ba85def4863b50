// Base services of the platform the drivers run on: handles, last error, local
// heap, synchronisation, named page-file mappings, devices, modules and thread
// slots. Names and calling conventions are the platform's own so that driver
// code reads as it would there; everything lives in libkmxbase, one instance per
// process, shared by every loaded library.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Scalar types ----------------------------------------------------------
using BYTE = uint8_t;
using UCHAR = uint8_t;
using CHAR = char;
using WORD = uint16_t;
using USHORT = uint16_t;
using SHORT = int16_t;
using DWORD = uint32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using UINT = uint32_t;
using INT = int32_t;
using BOOL = int32_t;
using FLOAT = float;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using SIZE_T = size_t;
using ULONG_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using WCHAR = char16_t;
using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPDWORD = DWORD*;
using PULONG = ULONG*;
using PBYTE = BYTE*;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Handles are 32-bit values from a process-wide table, so records that carry a
// handle across a boundary keep their 32-bit layout in a 64-bit build.
using HANDLE = uint32_t;
using HMODULE = uint32_t;
using HINSTANCE = uint32_t;
using HWND = uint32_t;
using HDC = uint32_t;
using HGLRC = uint32_t;
using HKEY = uint32_t;
using HLOCAL = void*;  // a fixed block is its own address, as the platform has it
using FARPROC = void (*)();

constexpr HANDLE INVALID_HANDLE_VALUE = 0xFFFFFFFFu;

// ---- Errors ----------------------------------------------------------------
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_DLL_INIT_FAILED = 1114;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NOT_OWNER = 288;
constexpr DWORD ERROR_IO_INCOMPLETE = 996;
constexpr DWORD ERROR_IO_PENDING = 997;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_NOT_LOCKED = 158;
constexpr DWORD ERROR_TIMEOUT = 1460;

extern "C" {
DWORD GetLastError();
void SetLastError(DWORD error);
BOOL CloseHandle(HANDLE h);
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
DWORD GetTickCount();
void Sleep(DWORD milliseconds);
}

// ---- Processes -------------------------------------------------------------
// One Linux process holds every program. A program that is a process of its
// own on the platform runs as a simulated process (kmx::StartProcess): a
// thread with its own process id, current directory and windows, and a
// process handle that is signalled when it ends. Not modelled: separate
// address spaces and handle tables (handles, named objects and memory are
// shared), environment, command lines, threads beyond the first, termination
// from outside, access rights.
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD PROCESS_ALL_ACCESS = 0x001F0FFF;
constexpr DWORD STILL_ACTIVE = 259;

extern "C" {
// A handle to a running process (the program itself included), 0
// (ERROR_INVALID_PARAMETER) for one that has ended or never was;
// ERROR_ACCESS_DENIED where a test denies access (kmx/base_test.h).
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId);
BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode);
// The calling thread's process's current directory: characters copied, or
// the size needed (with the terminating 0) when `size` is too small.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR path);
}

namespace kmx {
using ProcessMain = DWORD (*)(void* context);
// Starts `main(context)` as a simulated process named `name` with the
// current directory `directory` (null: the caller's). Gives its id and a
// handle that is signalled when main returns; main's answer is the exit code.
bool StartProcess(const char* name, const char* directory, ProcessMain main, void* context, DWORD* processId,
                  HANDLE* process);
// Called on the ending process's thread, after main and before the handle is
// signalled (the window system destroys the process's windows there).
using ProcessEndHook = void (*)(DWORD processId);
void SetProcessEndHook(ProcessEndHook hook);
}  // namespace kmx

// ---- Local heap ------------------------------------------------------------
constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_MOVEABLE = 0x0002;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;
constexpr UINT LHND = LMEM_MOVEABLE | LMEM_ZEROINIT;

extern "C" {
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalReAlloc(HLOCAL mem, SIZE_T bytes, UINT flags);
HLOCAL LocalFree(HLOCAL mem);  // null on success, the block on failure
LPVOID LocalLock(HLOCAL mem);
BOOL LocalUnlock(HLOCAL mem);
SIZE_T LocalSize(HLOCAL mem);
}

// ---- Synchronisation -------------------------------------------------------
// Re-entrant for the owning thread. Storage is opaque; initialise before use.
struct CRITICAL_SECTION {
  alignas(8) unsigned char opaque[64];
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_ABANDONED = 0x00000080;
constexpr DWORD WAIT_ABANDONED_0 = WAIT_ABANDONED;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

constexpr DWORD SYNCHRONIZE = 0x00100000;
constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001;

extern "C" {
void InitializeCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCSTR name);
HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCSTR name);
HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name);
BOOL ReleaseMutex(HANDLE mutex);

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
}

// ---- Named page-file mappings ----------------------------------------------
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD FILE_MAP_COPY = 0x0001;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;
constexpr SIZE_T KMX_PAGE_SIZE = 4096;

struct MEMORY_BASIC_INFORMATION {
  PVOID BaseAddress;
  PVOID AllocationBase;
  DWORD AllocationProtect;
  SIZE_T RegionSize;
  DWORD State;
  DWORD Protect;
  DWORD Type;
};
constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD MEM_MAPPED = 0x40000;

extern "C" {
// hFile must be INVALID_HANDLE_VALUE (page-file backed). Contents start zeroed;
// the size is rounded up to whole pages. An existing name returns the same
// object with ERROR_ALREADY_EXISTS as the last error.
HANDLE CreateFileMappingA(HANDLE hFile, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD sizeHigh,
                          DWORD sizeLow, LPCSTR name);
HANDLE OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name);
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL UnmapViewOfFile(LPCVOID view);
// For a mapped view: the view's true size in RegionSize (bounded by the mapping,
// not by any size a peer claims). Returns the bytes written to info, 0 if the
// address is in no view.
SIZE_T VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* info, SIZE_T length);
}

// ---- Devices ---------------------------------------------------------------
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;

constexpr ULONG_PTR STATUS_PENDING = 0x103;

struct OVERLAPPED {
  ULONG_PTR Internal;      // status: STATUS_PENDING while in flight, else the error code
  ULONG_PTR InternalHigh;  // bytes returned
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;           // reset when the call starts, set when it completes
};
using LPOVERLAPPED = OVERLAPPED*;

extern "C" {
// Opens a device by its name "\\.\Name".
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
// Synchronous without `overlapped`; with it, a call the device holds returns
// FALSE with ERROR_IO_PENDING and signals overlapped->hEvent on completion.
BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned, LPOVERLAPPED overlapped);
BOOL GetOverlappedResult(HANDLE device, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait);
}

// ---- Files and folders of the system drive -----------------------------------
// Platform paths ("C:\WINDOWS\x.txt", "\x.txt") name files under a host
// folder standing for the system drive; each component is found without
// regard to letter case. Plain files open for reading only.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr UINT MAX_PATH = 260;

extern "C" {
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD read, LPOVERLAPPED overlapped);
DWORD GetFileAttributesA(LPCSTR path);
// The length without the NUL, or the size needed with it when `size` is short.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
}

// The platform side of a device: what a simulated miniport or DMA driver
// implements and registers under its name (without the "\\.\" prefix).
namespace kmx {

struct IoRequest;  // an I/O call the device keeps to finish later

class Device {
 public:
  virtual ~Device() = default;
  // Answer a control. Return ERROR_SUCCESS (with *returned set), an error code,
  // or ERROR_IO_PENDING after keeping `request` for CompleteIo. `request` is
  // valid until CompleteIo is called on it.
  virtual DWORD IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                          DWORD* returned, IoRequest* request) = 0;
};

// Finish a held request: status ERROR_SUCCESS or an error, bytes returned.
// Signals the caller's event (or wakes a synchronous caller). Any thread.
void CompleteIo(IoRequest* request, DWORD status, DWORD bytes);

// Whether the caller passed an overlapped record (and so may go on while the
// device holds the call) or waits for CompleteIo.
bool IsOverlapped(const IoRequest* request);

// Name without the "\\.\" prefix. Registering an existing name replaces it.
// The device must outlive every open handle to it or be unregistered first.
void RegisterDevice(const char* name, Device* device);
void UnregisterDevice(const char* name);

}  // namespace kmx

// ---- Modules and thread slots ----------------------------------------------
constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;
constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;

// A loadable library may export, as extern "C",
//   BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
// LoadLibraryA calls it with DLL_PROCESS_ATTACH once per process (a FALSE
// answer unloads the library and fails the load), FreeLibrary with
// DLL_PROCESS_DETACH when the last reference goes.
using DllMainProc = BOOL (*)(HINSTANCE, DWORD, LPVOID);
extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

extern "C" {
// "kmxiocd" or "kmxiocd.dll" (letters in any case; also .cpl and .scr) loads
// libkmxiocd.so from the program's folder, then from the folders in
// KMX_LIBRARY_PATH; so does a path in the system or windows directory.
HMODULE LoadLibraryA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);
HMODULE GetModuleHandleA(LPCSTR name);
// Calls DllMain of every loaded library with DLL_THREAD_ATTACH/DETACH for the
// calling thread; the platform's thread start and exit do this.
void KmxNotifyThreadAttach();
void KmxNotifyThreadDetach();

DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
LPVOID TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, LPVOID value);
}

template <typename F>
inline F GetProcAddressAs(HMODULE module, LPCSTR name) {
  return reinterpret_cast<F>(GetProcAddress(module, name));
}
