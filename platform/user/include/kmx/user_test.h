// Test hooks of the window system. Not for the system's own code.
#pragma once

#include <functional>
#include <vector>

#include "kmx/user.h"

namespace kmx::test {

// One escape as the display driver would receive it: the input is the
// engine's copy, with the window object already filled into the head when
// the flags word asked for it.
struct EscapeCall {
  bool draw;        // DrawEscape rather than ExtEscape
  HDC dc;
  HWND window;      // window of the context (the desktop window for screen contexts)
  ULONG escape;
  ULONG inSize;
  void* in;
  ULONG outSize;
  void* out;
};
using EscapeHook = std::function<ULONG(const EscapeCall&)>;

// Every ExtEscape and DrawEscape goes to `hook` instead of the display
// driver, on the calling thread; the hook's answer is the escape's result
// (as the driver's ULONG, so 0xFFFFFFFF reads as -1). An empty hook restores
// the driver.
void SetEscapeHook(EscapeHook hook);

// A desktop without a machine: windows, device contexts and escapes work,
// drawing goes to an engine bitmap of the given size (32 bits per pixel).
// Fails (false) while a machine or another headless desktop runs.
bool StartHeadlessDesktop(int width = 1280, int height = 1024);
void StopHeadlessDesktop();

// Pixel formats the headless desktop offers (none by default).
void SetHeadlessPixelFormats(std::vector<PIXELFORMATDESCRIPTOR> formats);

class HeadlessDesktop {
 public:
  explicit HeadlessDesktop(int width = 1280, int height = 1024) { ok_ = StartHeadlessDesktop(width, height); }
  ~HeadlessDesktop() {
    if (ok_) StopHeadlessDesktop();
  }
  HeadlessDesktop(const HeadlessDesktop&) = delete;
  HeadlessDesktop& operator=(const HeadlessDesktop&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

}  // namespace kmx::test
