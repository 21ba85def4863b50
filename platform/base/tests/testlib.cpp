// A loadable library for the loader tests: counts its attach and detach calls
// and refuses to load when asked to.
#include <cstdlib>

#include "kmx/win32.h"

extern "C" {
int g_attached = 0;
int g_threadAttached = 0;
int TestLibAnswer();  // looked up by name

__attribute__((visibility("default"))) BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      if (std::getenv("KMX_TESTLIB_REFUSE")) return FALSE;
      ++g_attached;
      break;
    case DLL_PROCESS_DETACH:
      --g_attached;
      break;
    case DLL_THREAD_ATTACH:
      ++g_threadAttached;
      break;
    default:
      break;
  }
  return TRUE;
}

__attribute__((visibility("default"))) int TestLibAnswer() { return 42; }
}
