// Escapes, pixel formats and buffer swaps: forwarded to the display driver on
// the calling thread, under the engine lock, so a window cannot go away while
// the driver works with its window object.
#include <atomic>
#include <new>
#include <cstring>
#include <vector>

#include "desktop.h"
#include "kmx/escape.h"
#include "kmx/user_test.h"

using namespace kmx::user;

namespace {

// A function-local static is constructed on first use, so a hook can be installed without
// depending on the order in which globals are initialised. Access is guarded by the engine lock.
kmx::test::EscapeHook& Hook() {
  static kmx::test::EscapeHook hook;
  return hook;
}

kmx::test::EscapeObserver& Observer() {
  static kmx::test::EscapeObserver observer;
  return observer;
}

// Atomic because SwapBuffers reads it before taking the engine lock, while KmxSetSwapFlush may
// store to it from another thread.
std::atomic<KmxSwapFlushProc> g_swapFlush{nullptr};

// Common path of ExtEscape and DrawEscape. It returns 0 for a bad handle, bad arguments or lack of
// memory, and otherwise the answer of the hook or display, with the engine lock held throughout.
int Forward(HDC handle, bool draw, int escape, int inSize, LPCSTR in, int outSize, LPSTR out) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  DeviceContext* dc;
  Window* w;
  if (!Resolve(handle, d, dc, w)) return 0;
  // A size of zero may come with a null pointer, but a positive size needs a buffer. Negative
  // sizes are refused here because they are converted to ULONG further down.
  if (inSize < 0 || outSize < 0 || (inSize > 0 && !in) || (outSize > 0 && !out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The driver works on the engine's copy of the input: it sees the window
  // object the engine vouches for, never a pointer the caller wrote there.
  std::vector<unsigned char> copy;
  try {
    copy.assign(in, in + inSize);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // Input too short to hold the header is passed on unchanged, since there is no complete
  // windowObject field to fill in.
  if (ULONG(escape) == kmx::OPENGL_CMD && size_t(inSize) >= sizeof(kmx::OpenGLCommandHeader)) {
    kmx::OpenGLCommandHeader head;
    std::memcpy(&head, copy.data(), sizeof head);
    void* wndobj = (head.flags & kmx::OPENGL_CMD_WANT_WNDOBJ) ? w->wndobj : nullptr;
    // The field is overwritten in both cases: with the window's object if the flag asks for it,
    // otherwise with zero. A value the caller put there does not survive.
    head.windowObject = reinterpret_cast<uintptr_t>(wndobj);
    std::memcpy(copy.data(), &head, sizeof head);
  }
  void* input = copy.empty() ? nullptr : copy.data();
  ULONG result;
  // A draw escape has no output, so its size and pointer are forced to 0 and null whatever was
  // passed in.
  const kmx::test::EscapeCall call{draw, handle, w->handle, ULONG(escape), ULONG(inSize), input,
                                   ULONG(draw ? 0 : outSize), draw ? nullptr : out};
  // An installed hook replaces the display entirely, and the observer is then not called. The
  // observer sees just the calls the display answered, together with their results.
  if (Hook()) {
    result = Hook()(call);
  } else {
    result = d->display->Escape(*dc, *w, draw, ULONG(escape), ULONG(inSize), input, ULONG(draw ? 0 : outSize),
                                draw ? nullptr : out);
    if (Observer()) Observer()(call, result);
  }
  return int(result);
}

}  // namespace

namespace kmx::test {
void SetEscapeHook(EscapeHook hook) {
  std::lock_guard lock(EngineLock());
  Hook() = std::move(hook);
}

void SetEscapeObserver(EscapeObserver observer) {
  std::lock_guard lock(EngineLock());
  Observer() = std::move(observer);
}
}  // namespace kmx::test

extern "C" {

int ExtEscape(HDC dc, int escape, int inSize, LPCSTR in, int outSize, LPSTR out) {
  return Forward(dc, false, escape, inSize, in, outSize, out);
}

int DrawEscape(HDC dc, int escape, int inSize, LPCSTR in) { return Forward(dc, true, escape, inSize, in, 0, nullptr); }

int DescribePixelFormat(HDC handle, int format, UINT bytes, PIXELFORMATDESCRIPTOR* pfd) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  DeviceContext* dc;
  Window* w;
  if (!Resolve(handle, d, dc, w)) return 0;
  // Format 0 with no buffer asks for the number of formats. A caller passing a null pfd gets that
  // count, even if its format number is out of range.
  const int count = d->display->DescribePixelFormat(0, 0, nullptr);
  if (!pfd) return count;
  if (format < 1 || format > count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return d->display->DescribePixelFormat(format, bytes, pfd);
}

// Formats lacking a required capability or having another pixel type are skipped; the rest are
// scored and the highest score wins. The result is a number from 1 to count, or 0 with the last
// error set.
int ChoosePixelFormat(HDC handle, const PIXELFORMATDESCRIPTOR* want) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  DeviceContext* dc;
  Window* w;
  if (!Resolve(handle, d, dc, w)) return 0;
  if (!want) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int count = d->display->DescribePixelFormat(0, 0, nullptr);
  constexpr DWORD required = PFD_DRAW_TO_WINDOW | PFD_DRAW_TO_BITMAP | PFD_SUPPORT_GDI | PFD_SUPPORT_OPENGL;
  int best = 0;
  // Starting at -1 lets a format that scores 0 still be chosen over none at all.
  long bestScore = -1;
  for (int i = 1; i <= count; ++i) {
    PIXELFORMATDESCRIPTOR pfd{};
    // A successful description returns the highest format number, so an answer below i means that
    // format could not be described.
    if (d->display->DescribePixelFormat(i, sizeof pfd, &pfd) < i) continue;
    if ((want->dwFlags & required) & ~pfd.dwFlags) continue;
    if (want->iPixelType != pfd.iPixelType) continue;
    long score = 0;
    // Exact buffering and stereo matter most, then enough of each buffer.
    if (!(want->dwFlags & PFD_DOUBLEBUFFER_DONTCARE) &&
        (want->dwFlags & PFD_DOUBLEBUFFER) == (pfd.dwFlags & PFD_DOUBLEBUFFER))
      score += 1000;
    if (!(want->dwFlags & PFD_STEREO_DONTCARE) && (want->dwFlags & PFD_STEREO) == (pfd.dwFlags & PFD_STEREO))
      score += 500;
    // The five size tests add up to at most 180, less than the 500 for stereo, and stereo plus
    // sizes gives 680, less than the 1000 for buffering. A double-buffered match with too few
    // colour bits therefore beats a single-buffered format with ample buffers.
    if (pfd.cColorBits >= want->cColorBits) score += 100;
    if (pfd.cDepthBits >= want->cDepthBits) score += 50;
    if (pfd.cAlphaBits >= want->cAlphaBits) score += 20;
    if (pfd.cAccumBits >= want->cAccumBits) score += 5;
    if (pfd.cStencilBits >= want->cStencilBits) score += 5;
    // Strictly greater, so among equal scores the lowest format number is kept.
    if (score > bestScore) {
      bestScore = score;
      best = i;
    }
  }
  if (!best) SetLastError(ERROR_INVALID_PIXEL_FORMAT);
  return best;
}

BOOL SetPixelFormat(HDC handle, int format, const PIXELFORMATDESCRIPTOR*) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  DeviceContext* dc;
  Window* w;
  if (!Resolve(handle, d, dc, w)) return FALSE;
  if (w == &d->root) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A window keeps its first format; the driver only ever sees numbers it offered.
  const int count = d->display->DescribePixelFormat(0, 0, nullptr);
  if (format < 1 || format > count || (w->pixelFormat && w->pixelFormat != format)) {
    SetLastError(ERROR_INVALID_PIXEL_FORMAT);
    return FALSE;
  }
  // The number is recorded only after the display accepts it, so a refused format leaves the
  // window free to try another. Setting the same format again is allowed and goes to the display
  // once more.
  if (!d->display->SetPixelFormat(*w, format)) return FALSE;
  w->pixelFormat = format;
  return TRUE;
}

int GetPixelFormat(HDC handle) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  DeviceContext* dc;
  Window* w;
  if (!Resolve(handle, d, dc, w)) return 0;
  return w->pixelFormat;
}

BOOL SwapBuffers(HDC handle) {
  // Runs before the engine lock is taken and before the handle is checked, so the callback gets
  // the handle exactly as passed. The pointer is read once into a local, so clearing it on another
  // thread cannot turn the call into one through null.
  if (KmxSwapFlushProc flush = g_swapFlush) flush(handle);
  std::lock_guard lock(EngineLock());
  Desktop* d;
  DeviceContext* dc;
  Window* w;
  if (!Resolve(handle, d, dc, w)) return FALSE;
  // Without a format there is nothing to swap, and the display is not asked.
  if (!w->pixelFormat) {
    SetLastError(ERROR_INVALID_PIXEL_FORMAT);
    return FALSE;
  }
  return d->display->SwapBuffers(*w);
}

// Passing null switches the flush off for later swaps.
void KmxSetSwapFlush(KmxSwapFlushProc proc) { g_swapFlush = proc; }

}  // extern "C"
