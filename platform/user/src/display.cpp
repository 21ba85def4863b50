/*
 * Loads a display driver library, takes it through the enable sequence and turns the window
 * system's requests into calls on the driver's function table. Load fills that table and lets
 * EnablePdev build the device; later calls look their entry up with Fn and have a fallback where
 * an optional entry is absent. Window objects travel the other way: while the driver handles
 * SetPixelFormat it may ask the engine for one, which reaches CreateWnd through g_active.
 * WindowsChanged reports region changes to those objects, and ChangeMode drops them before the old
 * device goes. The destructor undoes the enable steps from the surface down to the library.
 */
#include "display.h"

#include <algorithm>
#include <cstring>
#include <utility>

using namespace kmx::gdi;

namespace kmx::user {

namespace {

// The display CreateWndHandler forwards to. Load sets it once the device is up, and the destructor
// clears it only if it still names the object being destroyed.
DriverDisplay* g_active = nullptr;

// A free function, because the registered handler carries no object pointer. It can be entered
// from inside SetPixelFormat on a thread that already holds the engine lock, so it relies on that
// lock being re-entrant.
WNDOBJ* CreateWndHandler(SURFOBJ* pso, HWND hwnd, WNDOBJCHANGEPROC pfn, FLONG fl, int iPixelFormat) {
  std::lock_guard lock(EngineLock());
  if (!g_active) return WNDOBJ_FAILED;
  return g_active->CreateWnd(pso, hwnd, pfn, fl, iPixelFormat);
}

}  // namespace

std::unique_ptr<DriverDisplay> DriverDisplay::Load(const std::string& library, HANDLE miniport,
                                                   const DisplayMode& mode) {
  std::unique_ptr<DriverDisplay> d(new DriverDisplay);
  d->miniport_ = miniport;
  // The error arrives by value before d.reset() runs the destructor. That destructor calls into
  // the driver and frees the library, either of which may change the last error, so SetLastError
  // has to come after it.
  auto fail = [&](DWORD error) {
    d.reset();
    SetLastError(error);
    return nullptr;
  };
  d->module_ = LoadLibraryA(library.c_str());
  if (!d->module_) return fail(GetLastError() ? GetLastError() : ERROR_MOD_NOT_FOUND);
  auto enable = GetProcAddressAs<PFN_DrvEnableDriver>(d->module_, "DrvEnableDriver");
  if (!enable) return fail(ERROR_PROC_NOT_FOUND);
  DRVENABLEDATA ded{};
  if (!enable(DDI_DRIVER_VERSION, sizeof ded, &ded)) return fail(ERROR_DLL_INIT_FAILED);
  // Set as soon as DrvEnableDriver succeeds, so that each later failure makes the destructor call
  // DrvDisableDriver.
  d->driverEnabled_ = true;
  if (!ded.pdrvfn) return fail(ERROR_DLL_INIT_FAILED);
  // Entries with an index above INDEX_LAST or a null function are left out, so an index found in
  // table_ has a callable function. If an index is listed twice, the later entry wins.
  for (ULONG i = 0; i < ded.c; ++i)
    if (ded.pdrvfn[i].iFunc <= INDEX_LAST && ded.pdrvfn[i].pfn) d->table_[ded.pdrvfn[i].iFunc] = ded.pdrvfn[i].pfn;
  // EnablePdev and DisablePdev call these five without testing for null, so their presence is
  // settled here. Other entries are optional and are tested where they are used.
  for (ULONG required : {INDEX_DrvEnablePDEV, INDEX_DrvCompletePDEV, INDEX_DrvDisablePDEV, INDEX_DrvEnableSurface,
                         INDEX_DrvDisableSurface})
    if (!d->table_.count(required)) return fail(ERROR_PROC_NOT_FOUND);

  if (!d->ModeListed(mode)) return fail(ERROR_INVALID_PARAMETER);
  if (!d->EnablePdev(mode, d->pdev_)) return fail(ERROR_GEN_FAILURE);
  d->canvas_ = SurfaceCanvas(d->pdev_.pso, &d->table_, d->pdev_.hooks, d->pdev_.palette);
  // Registered after the device exists, because CreateWnd compares the driver's surface with
  // pdev_.pso.
  g_active = d.get();
  SetCreateWndHandler(&CreateWndHandler);
  d->SetPointer();
  return d;
}

// The order matters: the device is taken down while the driver is still enabled, and the library
// is freed last because the calls before it run code inside it. The tests let a partly loaded
// object, as Load leaves on failure, pass through the same path.
DriverDisplay::~DriverDisplay() {
  if (surfaceObject_) DeleteWindowObject(surfaceObject_);  // never reported as a window
  if (pdev_.dhpdev) DisablePdev(pdev_);
  if (driverEnabled_)
    if (auto disable = GetProcAddressAs<PFN_DrvDisableDriver>(module_, "DrvDisableDriver")) disable();
  if (module_) FreeLibrary(module_);
  if (g_active == this) {
    g_active = nullptr;
    SetCreateWndHandler(nullptr);
  }
}

// Only a mode the driver lists is asked for (a driver without a mode list
// takes what it is given).
bool DriverDisplay::ModeListed(const DisplayMode& mode) const {
  auto getModes = Fn<PFN_DrvGetModes>(INDEX_DrvGetModes);
  if (!getModes) return true;
  // With no buffer the driver returns the number of bytes its list needs; the second call fills
  // the list. The loop is bounded by both the bytes written and the vector's size, so a second
  // answer larger than the first cannot lead past the end.
  const ULONG bytes = getModes(miniport_, 0, nullptr);
  std::vector<DEVMODEW> modes(bytes / sizeof(DEVMODEW));
  const ULONG written = modes.empty() ? 0 : getModes(miniport_, ULONG(modes.size() * sizeof(DEVMODEW)), modes.data());
  for (ULONG i = 0; i < written / sizeof(DEVMODEW) && i < modes.size(); ++i) {
    const DEVMODEW& m = modes[i];
    if (m.dmPelsWidth == mode.width && m.dmPelsHeight == mode.height && m.dmBitsPerPel == mode.bitsPerPixel &&
        m.dmDisplayFrequency == mode.frequency)
      return true;
  }
  return false;
}

// Builds a complete device in p, or leaves p empty and returns false. It doesn't touch pdev_,
// which lets ChangeMode try a new mode while the old device still exists.
bool DriverDisplay::EnablePdev(const DisplayMode& mode, Pdev& p) {
  DEVMODEW dm{};
  const char16_t name[] = u"KMXI";
  std::copy(std::begin(name), std::end(name), dm.dmDeviceName);
  dm.dmSize = sizeof dm;
  dm.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
  dm.dmBitsPerPel = mode.bitsPerPixel;
  dm.dmPelsWidth = mode.width;
  dm.dmPelsHeight = mode.height;
  dm.dmDisplayFrequency = mode.frequency;
  char16_t device[] = u"\\\\.\\Display1";
  p = Pdev{};
  // The 6 is the number of elements in p.patterns. The driver fills p.gdi and p.dev here, and the
  // depth, palette and pointer capabilities are read from them later.
  p.dhpdev = Fn<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV)(&dm, nullptr, 6, p.patterns, sizeof p.gdi, &p.gdi,
                                                        sizeof p.dev, &p.dev, nullptr, device, miniport_);
  if (!p.dhpdev) return false;
  std::vector<DRVFN> fns;
  // The engine's device is made from the filtered table, not from the driver's own list.
  for (auto& [index, pfn] : table_) fns.push_back(DRVFN{index, pfn});
  DRVENABLEDATA ded{DDI_DRIVER_VERSION, ULONG(fns.size()), fns.data()};
  p.hdev = CreateDevice(ded);
  SetDevicePdev(p.hdev, p.dhpdev);
  // Hands the driver the engine's device handle. This has to precede DrvEnableSurface, where a
  // driver associates its new surface with that handle.
  Fn<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)(p.dhpdev, p.hdev);
  p.hsurf = Fn<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(p.dhpdev);
  p.pso = p.hsurf ? EngLockSurface(p.hsurf) : nullptr;
  // Undoes what has succeeded so far. DrvDisableSurface is called only if the driver returned a
  // surface, as the lock can also be what failed.
  if (!p.pso) {
    if (p.hsurf) Fn<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)(p.dhpdev);
    Fn<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(p.dhpdev);
    DeleteDevice(p.hdev);
    p = Pdev{};
    return false;
  }
  p.hooks = SurfaceHooks(p.hsurf);
  // Only an 8-bit device with a default palette gets colours here; otherwise p.palette stays
  // empty. PALOBJ_cGetColors says how many of the 256 entries it filled, and just those are kept.
  if (p.gdi.cBitsPixel == 8 && p.dev.hpalDefault) {
    if (PALOBJ* pal = PaletteObject(p.dev.hpalDefault)) {
      std::vector<ULONG> colors(256);
      const ULONG n = PALOBJ_cGetColors(pal, 0, 256, colors.data());
      for (ULONG i = 0; i < n; ++i) {
        PALETTEENTRY e;
        std::memcpy(&e, &colors[i], 4);
        p.palette.push_back(e);
      }
    }
  }
  return true;
}

// Expects a device that EnablePdev completed, with its surface locked. The lock is released before
// the driver deletes the surface, and resetting p keeps the destructor from disabling the device
// twice.
void DriverDisplay::DisablePdev(Pdev& p) {
  EngUnlockSurface(p.pso);
  Fn<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)(p.dhpdev);
  Fn<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(p.dhpdev);
  DeleteDevice(p.hdev);
  p = Pdev{};
}

bool DriverDisplay::AssertMode(bool enable) {
  // away_ is the opposite of enable, so equality with !enable means the display is already in the
  // requested state. For example, enable true with away_ false returns false without a driver
  // call.
  if (away_ == !enable) return false;
  if (auto assertMode = Fn<PFN_DrvAssertMode>(INDEX_DrvAssertMode)) assertMode(pdev_.dhpdev, enable ? TRUE : FALSE);
  away_ = !enable;
  canvas_.SetDropped(!enable);
  if (enable) SetPointer();  // the pointer state went with the display
  return true;
}

// Tries the new device before giving up the old one. Refusals before AssertMode(false) leave the
// display untouched; a failure after it switches the old device back on and repaints.
bool DriverDisplay::ChangeMode(Desktop& desktop, const DisplayMode& mode) {
  // The display belongs to someone else until it comes back.
  if (away_) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (!ModeListed(mode)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The old device gives up the display before the new one is enabled, since both drive the same
  // miniport. Its Pdev stays intact for the failure path.
  AssertMode(false);
  Pdev next;
  if (!EnablePdev(mode, next)) {
    AssertMode(true);
    PaintDesktop(desktop);  // the display came back blank
    SetLastError(ERROR_GEN_FAILURE);
    return false;
  }
  // Window objects belong to the old surface; windows with a pixel format ask
  // the new device for it again.
  std::vector<Window*> formatted;
  for (auto& [h, w] : desktop.windows)
    if (w->wndobj) {
      // Done while the old device still exists, so the driver can release what it keeps for each
      // window on WOC_DELETE.
      WindowDestroyed(*w);
      formatted.push_back(w.get());
    }
  if (surfaceObject_) DeleteWindowObject(surfaceObject_);
  surfaceObject_ = nullptr;
  DisablePdev(pdev_);
  // Pdev holds plain handles and has no destructor, so this copy passes ownership from next to
  // pdev_.
  pdev_ = next;
  canvas_ = SurfaceCanvas(pdev_.pso, &table_, pdev_.hooks, pdev_.palette);  // up on the display
  desktop.root.rect = RECTL{0, 0, width(), height()};
  desktop.root.visibleClient = Region(desktop.root.rect);
  PaintDesktop(desktop);
  const int count = DescribePixelFormat(0, 0, nullptr);
  for (Window* w : formatted) {
    // The format is cleared first and restored only if the new device accepts it. A window with
    // format 5 on a device that offers 3 formats ends with 0, as if none had been set.
    const int f = std::exchange(w->pixelFormat, 0);
    if (f <= count && SetPixelFormat(*w, f)) w->pixelFormat = f;
  }
  SetPointer();
  return true;
}

int DriverDisplay::width() const { return pdev_.pso->sizlBitmap.cx; }
int DriverDisplay::height() const { return pdev_.pso->sizlBitmap.cy; }
int DriverDisplay::bitsPerPixel() const { return int(pdev_.gdi.cBitsPixel); }

ULONG DriverDisplay::Escape(const DeviceContext& dc, Window& window, bool draw, ULONG code, ULONG inSize, void* in,
                            ULONG outSize, void* out) {
  if (!draw) {
    auto escape = Fn<PFN_DrvEscape>(INDEX_DrvEscape);
    return escape ? escape(pdev_.pso, code, inSize, in, outSize, out) : 0;
  }
  auto drawEscape = Fn<PFN_DrvDrawEscape>(INDEX_DrvDrawEscape);
  if (!drawEscape) return 0;
  Desktop& d = *CurrentDesktop();
  ClipObject clip(Clip(d, dc, window));
  const POINT o = Origin(dc, window);
  const RECTL area = dc.windowArea ? window.rect : window.client();
  // Origin gives the position and the area gives only the size. An origin of (100, 50) with an
  // area 300 wide and 200 high yields the bounds {100, 50, 400, 250}.
  RECTL bounds = RECTL{o.x, o.y, o.x + area.right - area.left, o.y + area.bottom - area.top};
  return drawEscape(pdev_.pso, code, clip, &bounds, inSize, in);
}

int DriverDisplay::DescribePixelFormat(int format, UINT bytes, PIXELFORMATDESCRIPTOR* pfd) {
  auto describe = Fn<PFN_DrvDescribePixelFormat>(INDEX_DrvDescribePixelFormat);
  return describe ? describe(pdev_.dhpdev, format, bytes, pfd) : 0;
}

// WNDOBJ_FAILED means the request was invalid or creation failed; null means the window already
// has an object. The desktop root and surfaces other than the current device's are refused.
WNDOBJ* DriverDisplay::CreateWnd(SURFOBJ* pso, HWND hwnd, WNDOBJCHANGEPROC pfn, FLONG fl, int iPixelFormat) {
  Desktop* d = CurrentDesktop();
  Window* w = d ? FindWindow(*d, hwnd) : nullptr;
  if (!w || w == &d->root || pso != pdev_.pso || !pfn) return WNDOBJ_FAILED;
  if (w->wndobj) return nullptr;
  WNDOBJ* pwo = CreateWindowObject(pso, hwnd, pfn, fl, iPixelFormat, w->client(), w->visibleClient);
  if (!pwo) return WNDOBJ_FAILED;
  w->wndobj = pwo;
  // The first window object also brings the surface object into being. WindowsChanged uses its
  // presence as the sign that there is somebody to notify.
  if (!surfaceObject_)
    surfaceObject_ = CreateWindowObject(pso, 0, pfn, fl, 0, d->root.rect, SurfaceRegion(*d));
  return pwo;
}

BOOL DriverDisplay::SetPixelFormat(Window& w, int format) {
  auto setFormat = Fn<PFN_DrvSetPixelFormat>(INDEX_DrvSetPixelFormat);
  if (!setFormat) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  Desktop& d = *CurrentDesktop();
  // Taken before the driver call, because CreateWnd may attach a window object during it and
  // WindowsChanged needs the earlier surface region to compare with.
  const Region surfaceBefore = SurfaceRegion(d);
  const bool had = w.wndobj != nullptr;
  const BOOL ok = setFormat(pdev_.pso, format, w.handle);
  if (!had && w.wndobj) {
    if (!ok) {
      // The driver gave up half-way: the object goes unreported, so no
      // notification ever reaches a record the driver did not finish.
      DeleteWindowObject(static_cast<WNDOBJ*>(w.wndobj));
      w.wndobj = nullptr;
    } else {
      // An empty earlier state makes the whole visible client area count as new, so the driver
      // learns the window's first regions through the ordinary change path.
      WindowsChanged({Before{&w, RECTL{0, 0, 0, 0}, Region()}}, surfaceBefore, {});
    }
  }
  return ok;
}

BOOL DriverDisplay::SwapBuffers(Window& w) {
  auto swap = Fn<PFN_DrvSwapBuffers>(INDEX_DrvSwapBuffers);
  if (!swap || !w.wndobj) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  return swap(pdev_.pso, static_cast<WNDOBJ*>(w.wndobj));
}

// Notifications go out in a fixed order: each changed window's client regions, then the surface
// regions, then the pixel moves, and WOC_CHANGED last to close the batch. Without a surface object
// only the pixels move.
void DriverDisplay::WindowsChanged(const std::vector<Before>& before, const Region& surfaceBefore,
                                   const std::vector<Move>& moves) {
  auto moveBits = [&] {
    for (const Move& m : moves) m.CopyOn(canvas_);
  };
  if (!surfaceObject_) {
    moveBits();
    return;
  }
  Desktop& d = *CurrentDesktop();
  bool changed = false;
  for (const Before& b : before) {
    Window& w = *b.window;
    auto* pwo = static_cast<WNDOBJ*>(w.wndobj);
    const RECTL client = w.client();
    if (SameRect(client, b.client) && w.visibleClient == b.visibleClient) continue;
    SetWindowRegion(pwo, client, w.visibleClient);
    // New region minus old, so it holds just what was gained. A visible area growing from 100 to
    // 150 pixels wide reports the strip from 100 to 150; one that shrinks reports an empty region.
    const Region delta = w.visibleClient.Subtract(b.visibleClient);
    NotifyWindow(pwo, WOC_RGN_CLIENT_DELTA, &delta);
    NotifyWindow(pwo, WOC_RGN_CLIENT);
    changed = true;
  }
  const Region surface = SurfaceRegion(d);
  if (!(surface == surfaceBefore)) {
    SetWindowRegion(surfaceObject_, d.root.rect, surface);
    const Region delta = surface.Subtract(surfaceBefore);
    NotifyWindow(surfaceObject_, WOC_RGN_SURFACE_DELTA, &delta);
    NotifyWindow(surfaceObject_, WOC_RGN_SURFACE);
    changed = true;
  }
  moveBits();
  if (changed) NotifyWindow(surfaceObject_, WOC_CHANGED);
}

// The driver is told before the object is deleted, because the notification passes that object.
// Clearing w.wndobj lets CreateWnd attach a new one later.
void DriverDisplay::WindowDestroyed(Window& w) {
  auto* pwo = static_cast<WNDOBJ*>(w.wndobj);
  NotifyWindow(pwo, WOC_DELETE);
  DeleteWindowObject(pwo);
  w.wndobj = nullptr;
}

void DriverDisplay::SetPointer() {
  pointerShaped_ = false;
  auto setShape = Fn<PFN_DrvSetPointerShape>(INDEX_DrvSetPointerShape);
  if (!setShape) return;
  // A 32x32 arrow: the AND mask (rows 0-31) clears the arrow, the XOR mask
  // (rows 32-63) whitens its outline; the interior stays black.
  BYTE bits[64 * 4];
  std::memset(bits, 0xFF, 32 * 4);
  std::memset(bits + 32 * 4, 0, 32 * 4);
  auto set = [&](BYTE* plane, int px, int py, bool on) {
    // Each row is 4 bytes with the leftmost pixel in the top bit. Pixel (10, 15) lies in byte 15 *
    // 4 + 1 = 61 under mask 0x20.
    BYTE& byte = plane[py * 4 + px / 8];
    const BYTE bit = BYTE(0x80 >> (px % 8));
    byte = on ? BYTE(byte | bit) : BYTE(byte & ~bit);
  };
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c <= r * 2 / 3; ++c) {
      set(bits, c, r, false);
      // Row 6 covers columns 0 to 4 with its edge at 0 and 4; row 15 covers 0 to 10 and is all
      // edge, which closes the arrow at the bottom.
      const bool edge = c == 0 || c == r * 2 / 3 || r == 15;
      set(bits + 32 * 4, c, r, edge);
    }
  // The bitmap uses the local bits array as its storage, so it must be unlocked and deleted before
  // this function returns.
  const HBITMAP bm = EngCreateBitmap(SIZEL{32, 64}, 4, BMF_1BPP, BMF_TOPDOWN, bits);
  SURFOBJ* mask = EngLockSurface(bm);
  const Desktop* d = CurrentDesktop();
  const POINT at = d ? d->cursor : POINT{0, 0};
  const ULONG result = setShape(pdev_.pso, mask, nullptr, nullptr, 0, 0, at.x, at.y, nullptr, SPS_CHANGE);
  EngUnlockSurface(mask);
  EngDeleteSurface(bm);
  // MovePointer forwards positions only after the driver has accepted the shape.
  pointerShaped_ = result == SPS_ACCEPT_NOEXCLUDE || result == SPS_ACCEPT_EXCLUDE;
}

void DriverDisplay::MovePointer(int x, int y) {
  if (!pointerShaped_) return;
  if (auto move = Fn<PFN_DrvMovePointer>(INDEX_DrvMovePointer)) move(pdev_.pso, x, y, nullptr);
}

}  // namespace kmx::user
