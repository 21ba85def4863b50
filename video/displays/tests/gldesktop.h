// A small desktop for the OpenGL window tests: windows in stacking order on an
// enabled device, with window objects made for the driver and notified the
// way the window system does it (per changed window its client delta then its
// client region, topmost first; then the surface delta and region; then one
// WOC_CHANGED).
#pragma once

#include <algorithm>
#include <functional>
#include <vector>

#include "device.h"
#include "kmx/region.h"

namespace kmxtest {

using kmx::gdi::Region;

struct TestWindow {
  HWND hwnd;
  RECTL client;
  bool gl;           // asks for a pixel format
  WNDOBJ* wo = nullptr;
  Region visible;    // as last reported
};

class GLDesktop {
 public:
  explicit GLDesktop(const kmx::BoardConfig& config, DEVMODEW mode = Mode(640, 480, 32)) : device(config) {
    ZqForgetGLWindows();
    current_ = this;
    kmx::gdi::SetCreateWndHandler(&GLDesktop::CreateWnd);
    ok = device.Enable(mode);
    if (ok) desktop = RECTL{0, 0, LONG(device.pdev->desktopWidth), LONG(device.pdev->desktopHeight)};
  }
  ~GLDesktop() {
    for (size_t i = windows.size(); i-- > 0;) Destroy(int(i), false);
    if (surfaceObject) kmx::gdi::DeleteWindowObject(surfaceObject);
    kmx::gdi::SetCreateWndHandler(nullptr);
    current_ = nullptr;
    ZqForgetGLWindows();
  }

  // A window on top of the others (gl: with pixel format `format`), and the
  // batch that shows it unless `notify` is false (several windows appear in
  // one batch).
  HWND Add(RECTL client, bool gl, LONG format = 1, bool notify = true) {
    HWND hwnd = HWND(uintptr_t(++created_));
    windows.insert(windows.begin(), TestWindow{hwnd, client, gl, nullptr, {}});
    if (gl) {
      lastSetResult = DrvSetPixelFormat(device.so, format, hwnd);
      TestWindow& w = At(hwnd);
      if (!lastSetResult && w.wo) {
        kmx::gdi::DeleteWindowObject(w.wo);
        w.wo = nullptr;
      }
    }
    if (notify) Changed();
    return hwnd;
  }

  TestWindow& At(HWND hwnd) {
    for (TestWindow& w : windows)
      if (w.hwnd == hwnd) return w;
    return windows.front();
  }

  // Moves the window to a new client rectangle and sends the batch;
  // beforeChanged runs where the window system copies the moved bits.
  void Move(HWND hwnd, RECTL client, const std::function<void()>& beforeChanged = {}) {
    At(hwnd).client = client;
    Changed(beforeChanged);
  }

  // Several windows move in one batch.
  void MoveAll(const std::vector<std::pair<HWND, RECTL>>& moves) {
    for (auto& [h, r] : moves) At(h).client = r;
    Changed();
  }

  void Destroy(int index, bool notify = true) {
    TestWindow w = windows[size_t(index)];
    windows.erase(windows.begin() + index);
    if (w.wo) {
      kmx::gdi::NotifyWindow(w.wo, WOC_DELETE);
      kmx::gdi::DeleteWindowObject(w.wo);
    }
    if (notify) Changed();
  }
  void Destroy(HWND hwnd) {
    for (size_t i = 0; i < windows.size(); ++i)
      if (windows[i].hwnd == hwnd) return Destroy(int(i));
  }

  // Sends the notifications for what changed since the last batch.
  void Changed(const std::function<void()>& beforeChanged = {}) {
    bool changed = false;
    Region above;
    for (TestWindow& w : windows) {
      Region visible = Region(w.client).Intersect(Region(desktop)).Subtract(above);
      above = above.Union(Region(w.client));
      if (!w.wo) continue;
      if (visible == w.visible && SameRect(w.wo->rclClient, w.client) && !fresh(w)) continue;
      Region delta = visible.Subtract(w.visible);
      kmx::gdi::SetWindowRegion(w.wo, w.client, visible);
      w.visible = visible;
      kmx::gdi::NotifyWindow(w.wo, WOC_RGN_CLIENT_DELTA, &delta);
      kmx::gdi::NotifyWindow(w.wo, WOC_RGN_CLIENT);
      changed = true;
    }
    Region surf(desktop);
    for (TestWindow& w : windows)
      if (w.wo) surf = surf.Subtract(w.visible);
    if (surfaceObject && !(surf == surface)) {
      Region delta = surf.Subtract(surface);
      kmx::gdi::SetWindowRegion(surfaceObject, desktop, surf);
      surface = surf;
      kmx::gdi::NotifyWindow(surfaceObject, WOC_RGN_SURFACE_DELTA, &delta);
      kmx::gdi::NotifyWindow(surfaceObject, WOC_RGN_SURFACE);
      changed = true;
    }
    if (beforeChanged) beforeChanged();
    if (changed && surfaceObject) kmx::gdi::NotifyWindow(surfaceObject, WOC_CHANGED);
    fresh_.clear();
  }

  bool Swap(HWND hwnd) { return DrvSwapBuffers(device.so, At(hwnd).wo); }

  // Desktop-coordinate pixel access.
  int ScreenOf(LONG x, LONG y) const {
    for (ULONG i = 0; i < device.pdev->numScreens; ++i) {
      const RECTL& r = device.pdev->screens[i].screenRect;
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return int(i);
    }
    return 0;
  }
  kmx::BoardPixel Px(LONG x, LONG y) const {
    int s = ScreenOf(x, y);
    const RECTL& r = device.pdev->screens[s].screenRect;
    return device.board->Pixel(s, x - r.left, y - r.top);
  }
  void SetPx(LONG x, LONG y, const kmx::BoardPixel& p) {
    int s = ScreenOf(x, y);
    const RECTL& r = device.pdev->screens[s].screenRect;
    device.board->SetPixel(s, x - r.left, y - r.top, p);
  }
  void ClearLogs() {
    for (uint32_t s = 0; s < device.board->screenCount(); ++s) device.board->ClearWordLog(int(s));
  }

  Device device;
  bool ok = false;
  RECTL desktop{};
  std::vector<TestWindow> windows;  // topmost first
  WNDOBJ* surfaceObject = nullptr;
  Region surface;
  BOOL lastSetResult = FALSE;

 private:
  static bool SameRect(const RECTL& a, const RECTL& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }
  bool fresh(const TestWindow& w) const {
    for (WNDOBJ* f : fresh_)
      if (f == w.wo) return true;
    return false;
  }

  static WNDOBJ* CreateWnd(SURFOBJ* pso, HWND hwnd, WNDOBJCHANGEPROC pfn, FLONG fl, int format) {
    GLDesktop* d = current_;
    TestWindow* w = nullptr;
    for (TestWindow& t : d->windows)
      if (t.hwnd == hwnd) w = &t;
    if (w == nullptr) return WNDOBJ_FAILED;
    if (w->wo) return nullptr;
    // Reported as empty so that the first batch delivers the whole region.
    w->wo = kmx::gdi::CreateWindowObject(pso, hwnd, pfn, fl, format, RECTL{0, 0, 0, 0}, Region());
    w->visible = Region();
    d->fresh_.push_back(w->wo);
    if (!d->surfaceObject) {
      d->surface = Region(d->desktop);
      d->surfaceObject = kmx::gdi::CreateWindowObject(pso, 0, pfn, fl, 0, d->desktop, d->surface);
    }
    return w->wo;
  }

  inline static GLDesktop* current_ = nullptr;
  uintptr_t created_ = 0;
  std::vector<WNDOBJ*> fresh_;
};

}  // namespace kmxtest
