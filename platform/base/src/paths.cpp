// The system drive: platform paths over a host folder, the windows and system
// directories, and the build's libraries standing for the .dll, .cpl and .scr
// files there.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kmx/base_test.h"
#include "objects.h"

namespace kmx::base {
namespace {

// Guards the two strings below. Readers copy them under the lock and do their disk work without
// it.
std::mutex g_pathLock;
// Empty means that no drive is set, and HostPath then finds nothing.
std::string g_drive;                      // host folder, no trailing '/'
std::string g_windows = "C:\\WINDOWS";

// ASCII letters only, whatever the locale; other bytes pass unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
std::string LowerCopy(std::string s) {
  for (char& c : s) c = Lower(c);
  return s;
}

// Splits a platform path into its components below the drive root; false for
// another drive or a path that climbs above the root.
bool Components(const std::string& path, std::vector<std::string>& out) {
  // Parts are appended to out, which callers pass in empty. C:\a\.\b\..\c gives a and c, and both
  // kinds of slash separate.
  std::string p = path;
  for (char& c : p)
    if (c == '/') c = '\\';
  // Without a drive letter the path is taken as starting at the root of C.
  if (p.size() >= 2 && p[1] == ':') {
    if (Lower(p[0]) != 'c') return false;
    p.erase(0, 2);
  }
  size_t start = 0;
  // The last part has end equal to the size, so start becomes size + 1 and the loop stops. Empty
  // parts from doubled or trailing separators are dropped below.
  while (start <= p.size()) {
    size_t end = p.find('\\', start);
    if (end == std::string::npos) end = p.size();
    const std::string part = p.substr(start, end - start);
    if (part == "..") {
      if (out.empty()) return false;
      out.pop_back();
    } else if (!part.empty() && part != ".") {
      out.push_back(part);
    }
    start = end + 1;
  }
  return true;
}

// The entry of `dir` named `name` without regard to case; exact names first.
std::string FindEntry(const std::string& dir, const std::string& name) {
  struct stat st;
  // An exact hit saves reading the folder. Otherwise, of several names differing only in case, the
  // first one readdir returns is taken.
  if (stat((dir + "/" + name).c_str(), &st) == 0) return name;
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
  if (!d) return {};
  const std::string want = LowerCopy(name);
  while (dirent* e = readdir(d.get()))
    if (LowerCopy(e->d_name) == want) return e->d_name;
  return {};
}

std::string Directory(const std::string& sub) {
  std::lock_guard lock(g_pathLock);
  return sub.empty() ? g_windows : g_windows + "\\" + sub;
}

// Follows the platform's length rule: success returns the length without the terminator, a null or
// short buffer is left untouched and the size needed is returned. C:\WINDOWS has 10 characters, so
// size 11 returns 10 and size 10 returns 11.
UINT Answer(const std::string& text, LPSTR buffer, UINT size) {
  if (!buffer || size < text.size() + 1) return UINT(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return UINT(text.size());
}

// The order is the search order: the program's own folder first, then those of KMX_LIBRARY_PATH
// from left to right.
std::vector<std::string> LibraryFolders() {
  std::vector<std::string> dirs;
  char exe[PATH_MAX];
  // readlink adds no terminator, so one byte is kept free for it.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = 0;
    std::string dir(exe);
    dirs.push_back(dir.substr(0, dir.find_last_of('/')));
  }
  if (const char* extra = std::getenv("KMX_LIBRARY_PATH")) {
    std::string s(extra);
    size_t start = 0;
    while (start <= s.size()) {
      size_t colon = s.find(':', start);
      if (colon == std::string::npos) colon = s.size();
      // Skips empty entries: "/a::/b" gives /a and /b.
      if (colon > start) dirs.push_back(s.substr(start, colon - start));
      start = colon + 1;
    }
  }
  return dirs;
}

bool SameText(const std::string& a, const std::string& b) { return LowerCopy(a) == LowerCopy(b); }

}  // namespace

// Makes the path absolute, splits it, then walks down from the host folder one component at a
// time, so each is matched without case in the folder found before it. The drive root itself gives
// the host folder.
std::string HostPath(const std::string& platformPath) {
  std::vector<std::string> parts;
  std::string path = platformPath;
  const bool rooted = (path.size() >= 2 && path[1] == ':') || (!path.empty() && (path[0] == '\\' || path[0] == '/'));
  if (!rooted) {
    char cwd[MAX_PATH];
    const DWORD n = GetCurrentDirectoryA(sizeof cwd, cwd);
    // Zero is a failure, and a result as large as the buffer means the text did not fit.
    if (n == 0 || n >= sizeof cwd) return {};
    path = std::string(cwd) + "\\" + path;
  }
  std::string host;
  {
    std::lock_guard lock(g_pathLock);
    host = g_drive;
  }
  if (host.empty() || !Components(path, parts)) return {};
  for (const std::string& part : parts) {
    const std::string found = FindEntry(host, part);
    if (found.empty()) return {};
    host += "/" + found;
  }
  return host;
}

// A bare name goes straight to the library folders; one with a directory must first name the
// windows or system directory. The extension is then cut off and lib<name>.so searched for, so
// x.cpl finds libx.so.
std::string LibraryPath(const std::string& name) {
  std::string base = name;
  const size_t sep = name.find_last_of("\\/:");
  if (sep != std::string::npos) {
    // Only the windows and system directories hold the build's libraries.
    std::vector<std::string> dir, windows, system;
    // The added "." is dropped again by Components. Comparing components makes case, doubled
    // separators and dot parts irrelevant.
    if (!Components(name.substr(0, sep + 1) + ".", dir) || !Components(Directory(""), windows) ||
        !Components(Directory("SYSTEM32"), system))
      return {};
    auto same = [](const std::vector<std::string>& a, const std::vector<std::string>& b) {
      if (a.size() != b.size()) return false;
      for (size_t k = 0; k < a.size(); ++k)
        if (!SameText(a[k], b[k])) return false;
      return true;
    };
    if (!same(dir, windows) && !same(dir, system)) return {};
    base = name.substr(sep + 1);
  }
  // Tested against this unchanged copy, so at most one extension is cut. A name that is nothing
  // but ".dll" is not cut and fails on its dot below.
  const std::string lower = LowerCopy(base);
  for (const char* ext : {".dll", ".cpl", ".scr"})
    if (lower.size() > 4 && lower.ends_with(ext)) base.resize(base.size() - 4);
  // A dot still left means another extension or a second one: a.b.dll becomes a.b and is refused.
  if (base.empty() || base.find('.') != std::string::npos) return {};
  for (const std::string& d : LibraryFolders()) {
    // The search ignores case, so QLR0409 also finds libqlr0409.so.
    const std::string found = FindEntry(d, "lib" + base + ".so");
    if (!found.empty()) return d + "/" + found;
  }
  return {};
}

}  // namespace kmx::base

namespace {

// Owns the descriptor. ReadFile holds a reference while it reads, so a CloseHandle on another
// thread does not close the descriptor under it.
struct PlainFileObject : kmx::base::Object {
  PlainFileObject() : Object(kmx::base::Kind::PlainFile) {}
  ~PlainFileObject() override {
    if (fd >= 0) close(fd);
  }
  int fd = -1;
};

}  // namespace

namespace kmx::base {
// Opens a plain file for reading; used by CreateFileA for names that are not
// devices.
HANDLE OpenPlainFile(const char* name, DWORD access, DWORD disposition);
HANDLE OpenPlainFile(const char* name, DWORD access, DWORD disposition) {
  // Files are read-only here: any access bit besides GENERIC_READ is refused, while an access of 0
  // passes.
  if (disposition != OPEN_EXISTING || (access & ~GENERIC_READ)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const std::string host = HostPath(name);
  struct stat st;
  if (host.empty() || stat(host.c_str(), &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Checked separately because open with O_RDONLY would succeed on a folder.
  if (S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  auto f = std::make_shared<PlainFileObject>();
  f->fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (f->fd < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE h = InsertHandle(f);
  if (!h) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return h;
}
}  // namespace kmx::base

using namespace kmx::base;

extern "C" {

// Reads on from the descriptor's position until the request is filled or the file ends. Asking a
// 10-byte file for 16 bytes returns TRUE with 10, and the next call TRUE with 0, which is how a
// caller sees the end.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD read, LPOVERLAPPED overlapped) {
  if (read) *read = 0;
  auto f = LookupAs<PlainFileObject>(file, Kind::PlainFile);
  if (!f) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (overlapped || (bytes && !buffer)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD done = 0;
  while (done < bytes) {
    // The :: is needed because the parameter read hides the function. A short read is not the end,
    // only 0 is.
    const ssize_t n = ::read(f->fd, static_cast<char*>(buffer) + done, bytes - done);
    if (n < 0) {
      SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
    if (n == 0) break;
    done += DWORD(n);
  }
  if (read) *read = done;
  return TRUE;
}

DWORD GetFileAttributesA(LPCSTR path) {
  struct stat st;
  const std::string host = path ? HostPath(path) : std::string();
  if (host.empty() || stat(host.c_str(), &st) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  // Read-only means that this process may not write the file, whatever its mode bits say for
  // others.
  return access(host.c_str(), W_OK) == 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) { return Answer(Directory(""), buffer, size); }
UINT GetSystemDirectoryA(LPSTR buffer, UINT size) { return Answer(Directory("SYSTEM32"), buffer, size); }

}  // extern "C"

namespace kmx::test {

// Null unsets the drive. Trailing slashes go because HostPath adds its own, but a lone "/" is
// kept.
void SetSystemDrive(const char* hostFolder) {
  std::lock_guard lock(g_pathLock);
  g_drive = hostFolder ? hostFolder : "";
  while (g_drive.size() > 1 && g_drive.back() == '/') g_drive.pop_back();
}

// Null restores the default. The length test keeps the backslash of a bare root such as C:\. The
// system directory follows along, as it is built from this path.
void SetWindowsDirectory(const char* path) {
  std::lock_guard lock(g_pathLock);
  g_windows = path ? path : "C:\\WINDOWS";
  while (g_windows.size() > 3 && g_windows.back() == '\\') g_windows.pop_back();
}

}  // namespace kmx::test
