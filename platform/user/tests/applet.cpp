// A control-panel applet library with two applets that records what it is sent.
#include <cstdio>
#include <cstring>

#include "kmx/shell.h"

extern "C" LONG CPlApplet(HWND, UINT message, LPARAM lParam1, LPARAM lParam2);
extern "C" __attribute__((visibility("default"))) LONG CPlApplet(HWND, UINT message, LPARAM lParam1, LPARAM lParam2) {
  char line[64];
  // Each call leaves one record ended by a semicolon, so successive calls can be told apart. For
  // CPL_NEWINQUIRE the second parameter is an address, which can differ between runs, so 0 is
  // written instead.
  std::snprintf(line, sizeof line, "%u %ld %ld;", message, long(lParam1), message == CPL_NEWINQUIRE ? 0L : long(lParam2));
  OutputDebugStringA(line);
  switch (message) {
    case CPL_INIT:
      return 1;
    case CPL_GETCOUNT:
      return 2;
    case CPL_NEWINQUIRE: {
      auto* info = reinterpret_cast<NEWCPLINFOA*>(lParam2);
      // A structure of another size is refused before anything is written to it.
      if (info->dwSize != sizeof *info) return 1;
      info->lData = 100 + lParam1;
      std::snprintf(info->szName, sizeof info->szName, "Applet %ld", long(lParam1));
      std::strcpy(info->szInfo, "Tests the host");
      return 0;
    }
    case CPL_DBLCLK:
      return 0;
    default:
      return 0;
  }
}
