// What the library asks of the window system about a device context.
#include "gl32.h"
#include "kmx/opengl32_test.h"

#if KMX_GL32_WITH_USER
#include "kmx/user.h"
#endif

namespace kmx::gl32 {
namespace {

kmx::test::GlWindowSystem& Override() {
  static auto* system = new kmx::test::GlWindowSystem();
  return *system;
}

#if KMX_GL32_WITH_USER
// A buffer swap first sends what the calling thread's context has queued.
void FlushBeforeSwap(HDC) { KmxGlFlushCurrentContext(); }
struct SwapFlushRegistration {
  SwapFlushRegistration() { KmxSetSwapFlush(&FlushBeforeSwap); }
} g_swapFlushRegistration;
#endif

}  // namespace

int PixelFormatOf(HDC dc) {
  if (Override().pixelFormat) return Override().pixelFormat(dc);
#if KMX_GL32_WITH_USER
  return GetPixelFormat(dc);
#else
  (void)dc;
  return 0;
#endif
}

HWND WindowOf(HDC dc) {
  if (Override().window) return Override().window(dc);
#if KMX_GL32_WITH_USER
  return WindowFromDC(dc);
#else
  (void)dc;
  return 0;
#endif
}

}  // namespace kmx::gl32

namespace kmx::test {

void SetGlWindowSystem(GlWindowSystem system) {
  std::lock_guard<std::recursive_mutex> lock(kmx::gl32::Lock());
  kmx::gl32::Override() = std::move(system);
}

}  // namespace kmx::test
