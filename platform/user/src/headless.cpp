// The headless desktop: windows and device contexts without a machine. It
// draws with the engine's renderer into a 32-bit engine bitmap, so tests of
// the context layer can look at pixels; escapes reach only the test hook.
#include <algorithm>
#include <cstring>

#include "desktop.h"
#include "kmx/user_test.h"

using namespace kmx::user;

namespace {

std::vector<PIXELFORMATDESCRIPTOR>& Formats() {
  static std::vector<PIXELFORMATDESCRIPTOR> formats;
  return formats;
}

class HeadlessDisplay final : public Display {
 public:
  HeadlessDisplay(int width, int height) {
    bitmap_ = EngCreateBitmap(SIZEL{width, height}, width * 4, BMF_32BPP, BMF_TOPDOWN, nullptr);
    SURFOBJ* pso = bitmap_ ? EngLockSurface(bitmap_) : nullptr;
    canvas_ = SurfaceCanvas(pso, nullptr, 0);
  }
  ~HeadlessDisplay() override {
    if (canvas_.surface()) EngUnlockSurface(canvas_.surface());
    if (bitmap_) EngDeleteSurface(bitmap_);
  }
  bool ok() const { return canvas_.surface() != nullptr; }

  int width() const override { return canvas_.width(); }
  int height() const override { return canvas_.height(); }
  int bitsPerPixel() const override { return 32; }

  ULONG Escape(const DeviceContext&, Window&, bool, ULONG, ULONG, void*, ULONG, void*) override { return 0; }

  int DescribePixelFormat(int format, UINT bytes, PIXELFORMATDESCRIPTOR* pfd) override {
    const int count = int(Formats().size());
    if (pfd && format >= 1 && format <= count)
      std::memcpy(pfd, &Formats()[format - 1], std::min<size_t>(bytes, sizeof *pfd));
    return count;
  }
  BOOL SetPixelFormat(Window&, int) override { return TRUE; }
  BOOL SwapBuffers(Window& w) override {
    const int f = w.pixelFormat;
    return f >= 1 && f <= int(Formats().size()) && (Formats()[f - 1].dwFlags & PFD_DOUBLEBUFFER) ? TRUE : FALSE;
  }
  void WindowsChanged(const std::vector<Before>&, const Region&, const std::vector<Move>& moves) override {
    for (const Move& m : moves) m.CopyOn(canvas_);
  }
  void WindowDestroyed(Window&) override {}
  SurfaceCanvas& canvas() override { return canvas_; }
  void MovePointer(int, int) override {}

 private:
  HBITMAP bitmap_ = 0;
  SurfaceCanvas canvas_;
};

}  // namespace

namespace kmx::test {

bool StartHeadlessDesktop(int width, int height) {
  if (width <= 0 || height <= 0) return false;
  std::lock_guard lock(EngineLock());
  auto display = std::make_unique<HeadlessDisplay>(width, height);
  if (!display->ok() || !StartDesktop(std::move(display))) return false;
  CurrentDesktop()->headless = true;
  return true;
}

void StopHeadlessDesktop() {
  std::lock_guard pointer(PointerLock());
  std::lock_guard lock(EngineLock());
  if (CurrentDesktop() && CurrentDesktop()->headless) StopDesktop();
}

void SetHeadlessPixelFormats(std::vector<PIXELFORMATDESCRIPTOR> formats) {
  std::lock_guard lock(EngineLock());
  Formats() = std::move(formats);
}

}  // namespace kmx::test
