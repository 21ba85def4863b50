// Test hooks of the system OpenGL library. Not for the system's own code.
#pragma once

#include <functional>

#include "kmx/win32.h"

namespace kmx::test {

// Load the client driver from library `name` from now on (default "kmxiocd").
// Unloads the driver loaded so far. False, changing nothing, while rendering
// contexts exist.
bool SetGlClientDriver(const char* name);

// Stand-ins for the window system's pixel format and window of a device
// context; empty functions restore the window system.
struct GlWindowSystem {
  std::function<int(HDC)> pixelFormat;
  std::function<HWND(HDC)> window;
};
void SetGlWindowSystem(GlWindowSystem system);

// Rendering contexts that exist (to find leaks in a test).
size_t LiveGlContexts();

}  // namespace kmx::test
