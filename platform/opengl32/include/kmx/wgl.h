// Rendering contexts of the window system: create one for a window's device
// context, make it current on the calling thread, delete it.
#pragma once

#include "kmx/win32.h"

extern "C" {
// The window of `dc` must have a pixel format. 0 on failure (last error set).
HGLRC wglCreateContext(HDC dc);
// Releases it first when current on the calling thread; fails while current
// on another thread.
BOOL wglDeleteContext(HGLRC context);
// context 0 releases the calling thread's current context. A failure leaves
// no context current on the thread.
BOOL wglMakeCurrent(HDC dc, HGLRC context);
HGLRC wglGetCurrentContext();
HDC wglGetCurrentDC();
// An extension entry point of the client driver, null for an unknown name.
FARPROC wglGetProcAddress(LPCSTR name);
}
