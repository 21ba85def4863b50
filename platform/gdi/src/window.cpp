// Window objects: created for the window system, enumerated by drivers.
#include "objects.h"

#include <algorithm>

namespace kmx::gdi {
namespace {

// Creates window objects, keeps their client area and visible region current, and tells the
// driver's callback about changes. A window is owned by g_windows, while WindowRegistry and
// ClipRegistry find it by its WNDOBJ or its embedded client clip. Both routes lead to the same
// ClipState, so WNDOBJ and CLIPOBJ enumeration share one cursor. EngCreateWnd leaves creation to
// the installed handler.
std::mutex g_mutex;
std::vector<std::unique_ptr<EngWnd>> g_windows;  // creation order
std::atomic<CreateWndHandler> g_handler{nullptr};
std::atomic<ULONG> g_serial{1};

EngWnd* FindWnd(WNDOBJ* pwo) { return WindowRegistry().Find(pwo); }

RECTL Clamp(const RECTL& r) {
  RECTL c = r;
  // An inverted rectangle collapses to an empty one at its left or top edge: left 10 and right 4
  // become 10 and 10.
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  return c;
}

}  // namespace

Registry<EngWnd>& WindowRegistry() {
  static Registry<EngWnd> r;
  return r;
}

void SetCreateWndHandler(CreateWndHandler handler) { g_handler = handler; }

WNDOBJ* CreateWindowObject(SURFOBJ* pso, HWND hwnd, WNDOBJCHANGEPROC pfn, FLONG fl,
                           int iPixelFormat, const RECTL& client, const Region& visible) {
  if (pso == nullptr || pfn == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto w = std::make_unique<EngWnd>();
  w->wo = {};
  w->wo.psoOwner = pso;
  w->proc = pfn;
  w->fl = fl;
  w->hwnd = hwnd;
  w->pixelFormat = iPixelFormat;
  w->serial = g_serial.fetch_add(1);
  EngWnd* raw = w.get();
  // Registration must come before SetWindowRegion, which looks the window up and does nothing if
  // it is not found.
  WindowRegistry().Add(&raw->wo, raw);
  ClipRegistry().Add(&raw->wo.coClient, &raw->state);
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_windows.push_back(std::move(w));
  }
  SetWindowRegion(&raw->wo, client, visible);
  return &raw->wo;
}

void SetWindowRegion(WNDOBJ* pwo, const RECTL& client, const Region& visible) {
  EngWnd* w = FindWnd(pwo);
  if (w == nullptr) return;
  RECTL c = Clamp(client);
  w->wo.rclClient = c;
  // A surface object (no window) reports the region as it is given.
  Region shown = w->hwnd != 0 ? visible.Intersect(Region(c)) : visible;
  SetClipObject(w->wo.coClient, w->state, shown, false, {});
}

void NotifyWindow(WNDOBJ* pwo, FLONG code, const Region* reported) {
  EngWnd* w = FindWnd(pwo);
  if (w == nullptr) return;
  // These two codes reach the callback whatever flags the window was created with; other codes
  // need their bit in fl.
  bool always = code == WOC_CHANGED || code == WOC_DELETE;
  if (!always && (w->fl & code) == 0) return;
  w->state.reported = reported;
  // Clearing started before and after the callback forces a fresh order, so a walk over the
  // reported region does not carry over into later enumeration.
  w->state.started = false;
  w->proc(&w->wo, code);
  w->state.reported = nullptr;
  w->state.started = false;
}

void DeleteWindowObject(WNDOBJ* pwo) {
  EngWnd* w = FindWnd(pwo);
  if (w == nullptr) return;
  // Both registry entries go before the object is freed, so lookups cannot return a dead window.
  // The callback is not called here.
  WindowRegistry().Remove(&w->wo);
  ClipRegistry().Remove(&w->wo.coClient);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_windows.erase(std::remove_if(g_windows.begin(), g_windows.end(),
                                 [w](const std::unique_ptr<EngWnd>& p) { return p.get() == w; }),
                  g_windows.end());
}

HWND WindowOfObject(WNDOBJ* pwo) {
  EngWnd* w = FindWnd(pwo);
  return w ? w->hwnd : 0;
}

int PixelFormatOfObject(WNDOBJ* pwo) {
  EngWnd* w = FindWnd(pwo);
  return w ? w->pixelFormat : 0;
}

std::vector<WNDOBJ*> WindowObjects(SURFOBJ* pso) {
  std::vector<WNDOBJ*> out;
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const auto& w : g_windows) {
    SURFOBJ* owner = w->wo.psoOwner;
    // Windows on another surface of the same device match too; a zero hdev does not count as a
    // shared device.
    if (owner == pso || (pso != nullptr && owner != nullptr && pso->hdev != 0 &&
                         owner->hdev == pso->hdev))
      out.push_back(&w->wo);
  }
  return out;
}

}  // namespace kmx::gdi

using namespace kmx::gdi;

extern "C" {

WNDOBJ* EngCreateWnd(SURFOBJ* pso, HWND hwnd, WNDOBJCHANGEPROC pfn, FLONG fl, int iPixelFormat) {
  // Read once, so the handler that is tested is the one called even if it is replaced meanwhile.
  CreateWndHandler handler = g_handler;
  if (pso == nullptr || pfn == nullptr || hwnd == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WNDOBJ_FAILED;
  }
  if (handler == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return WNDOBJ_FAILED;
  }
  return handler(pso, hwnd, pfn, fl, iPixelFormat);
}

ULONG WNDOBJ_cEnumStart(WNDOBJ* pwo, ULONG iType, ULONG iDirection, ULONG cLimit) {
  EngWnd* w = FindWnd(pwo);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0xFFFFFFFF;
  }
  return StartEnumeration(w->state, iType, iDirection, cLimit);
}

BOOL WNDOBJ_bEnum(WNDOBJ* pwo, ULONG cj, ULONG* pul) {
  EngWnd* w = FindWnd(pwo);
  // For an unknown window, NextBatch gets null, writes a count of 0 if the buffer has room, and
  // fails.
  return NextBatch(w ? &w->state : nullptr, cj, pul);
}

void WNDOBJ_vSetConsumer(WNDOBJ* pwo, PVOID pvConsumer) {
  if (EngWnd* w = FindWnd(pwo)) w->wo.pvConsumer = pvConsumer;
}

}  // extern "C"
