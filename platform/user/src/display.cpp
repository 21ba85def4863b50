#include "display.h"

#include "font.h"

#include <algorithm>
#include <cstring>
#include <utility>

using namespace kmx::gdi;

namespace kmx::user {

namespace {

DriverDisplay* g_active = nullptr;

RECTL ToRectl(const Box& b) { return RECTL{b.left, b.top, b.right, b.bottom}; }

kmx::gdi::Region ToGdi(const Region& r) {
  kmx::gdi::Region out;
  for (const Box& b : r.rects()) out = out.Union(kmx::gdi::Region(ToRectl(b)));
  return out;
}

// Unclipped drawing gets a trivial clip object, as drivers expect most calls to.
ClipObject MakeClip(const Region& area, const Box& drawn) {
  if (area == Region(drawn)) return ClipObject::Trivial(ToRectl(drawn));
  return ClipObject(ToGdi(area));
}

ULONG Rop4(DWORD rop) {
  const ULONG r = Rop3Of(rop);
  return r | (r << 8);
}
bool UsesPattern(DWORD rop) {
  const ULONG r = Rop3Of(rop);
  return ((r >> 4) & 0x0F) != (r & 0x0F);
}

WNDOBJ* CreateWndHandler(SURFOBJ* pso, HWND hwnd, WNDOBJCHANGEPROC pfn, FLONG fl, int iPixelFormat) {
  std::lock_guard lock(EngineLock());
  if (!g_active) return WNDOBJ_FAILED;
  return g_active->CreateWnd(pso, hwnd, pfn, fl, iPixelFormat);
}

// Style arrays of the cosmetic pens, in style units.
void PenStyle(int style, std::vector<FLOAT_LONG>& out) {
  std::vector<LONG> units;
  switch (style) {
    case PS_DASH: units = {18, 6}; break;
    case PS_DOT: units = {3, 3}; break;
    case PS_DASHDOT: units = {9, 6, 3, 6}; break;
    case PS_DASHDOTDOT: units = {9, 3, 3, 3, 3, 3}; break;
    default: break;
  }
  for (LONG u : units) {
    FLOAT_LONG f;
    f.l = u;
    out.push_back(f);
  }
}


}  // namespace

std::unique_ptr<DriverDisplay> DriverDisplay::Load(const std::string& library, HANDLE miniport,
                                                   const DisplayMode& mode) {
  std::unique_ptr<DriverDisplay> d(new DriverDisplay);
  d->miniport_ = miniport;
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
  d->driverEnabled_ = true;
  if (!ded.pdrvfn) return fail(ERROR_DLL_INIT_FAILED);
  for (ULONG i = 0; i < ded.c; ++i)
    if (ded.pdrvfn[i].iFunc <= INDEX_LAST && ded.pdrvfn[i].pfn) d->table_[ded.pdrvfn[i].iFunc] = ded.pdrvfn[i].pfn;
  for (ULONG required : {INDEX_DrvEnablePDEV, INDEX_DrvCompletePDEV, INDEX_DrvDisablePDEV, INDEX_DrvEnableSurface,
                         INDEX_DrvDisableSurface})
    if (!d->table_.count(required)) return fail(ERROR_PROC_NOT_FOUND);

  if (!d->ModeListed(mode)) return fail(ERROR_INVALID_PARAMETER);
  if (!d->EnablePdev(mode, d->pdev_)) return fail(ERROR_GEN_FAILURE);
  g_active = d.get();
  SetCreateWndHandler(&CreateWndHandler);
  d->SetPointer();
  return d;
}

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
  p.dhpdev = Fn<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV)(&dm, nullptr, 6, p.patterns, sizeof p.gdi, &p.gdi,
                                                        sizeof p.dev, &p.dev, nullptr, device, miniport_);
  if (!p.dhpdev) return false;
  std::vector<DRVFN> fns;
  for (auto& [index, pfn] : table_) fns.push_back(DRVFN{index, pfn});
  DRVENABLEDATA ded{DDI_DRIVER_VERSION, ULONG(fns.size()), fns.data()};
  p.hdev = CreateDevice(ded);
  SetDevicePdev(p.hdev, p.dhpdev);
  Fn<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)(p.dhpdev, p.hdev);
  p.hsurf = Fn<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(p.dhpdev);
  p.pso = p.hsurf ? EngLockSurface(p.hsurf) : nullptr;
  if (!p.pso) {
    if (p.hsurf) Fn<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)(p.dhpdev);
    Fn<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(p.dhpdev);
    DeleteDevice(p.hdev);
    p = Pdev{};
    return false;
  }
  p.hooks = SurfaceHooks(p.hsurf);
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

void DriverDisplay::DisablePdev(Pdev& p) {
  EngUnlockSurface(p.pso);
  Fn<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)(p.dhpdev);
  Fn<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(p.dhpdev);
  DeleteDevice(p.hdev);
  p = Pdev{};
}

void DriverDisplay::AssertMode(bool enable) {
  if (auto assertMode = Fn<PFN_DrvAssertMode>(INDEX_DrvAssertMode)) assertMode(pdev_.dhpdev, enable ? TRUE : FALSE);
  switchedAway_ = !enable;
}

bool DriverDisplay::ChangeMode(Desktop& desktop, const DisplayMode& mode) {
  if (!ModeListed(mode)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  AssertMode(false);
  Pdev next;
  if (!EnablePdev(mode, next)) {
    AssertMode(true);
    SetLastError(ERROR_GEN_FAILURE);
    return false;
  }
  // Window objects belong to the old surface; windows with a pixel format ask
  // the new device for it again.
  std::vector<Window*> formatted;
  for (auto& [h, w] : desktop.windows)
    if (w->wndobj) {
      WindowDestroyed(*w);
      formatted.push_back(w.get());
    }
  if (surfaceObject_) DeleteWindowObject(surfaceObject_);
  surfaceObject_ = nullptr;
  DisablePdev(pdev_);
  pdev_ = next;
  switchedAway_ = false;  // the new device came up on the display
  desktop.root.rect = Box{0, 0, width(), height()};
  desktop.root.visibleClient = Region(desktop.root.rect);
  PaintDesktop(desktop);
  const int count = DescribePixelFormat(0, 0, nullptr);
  for (Window* w : formatted) {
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
  ClipObject clip(ToGdi(Clip(d, dc, window)));
  const POINT o = Origin(dc, window);
  const Box area = dc.windowArea ? window.rect : window.client();
  RECTL bounds = ToRectl(Box{o.x, o.y, o.x + area.right - area.left, o.y + area.bottom - area.top});
  return drawEscape(pdev_.pso, code, clip, &bounds, inSize, in);
}

int DriverDisplay::DescribePixelFormat(int format, UINT bytes, PIXELFORMATDESCRIPTOR* pfd) {
  auto describe = Fn<PFN_DrvDescribePixelFormat>(INDEX_DrvDescribePixelFormat);
  return describe ? describe(pdev_.dhpdev, format, bytes, pfd) : 0;
}

WNDOBJ* DriverDisplay::CreateWnd(SURFOBJ* pso, HWND hwnd, WNDOBJCHANGEPROC pfn, FLONG fl, int iPixelFormat) {
  Desktop* d = CurrentDesktop();
  Window* w = d ? FindWindow(*d, hwnd) : nullptr;
  if (!w || w == &d->root || pso != pdev_.pso || !pfn) return WNDOBJ_FAILED;
  if (w->wndobj) return nullptr;
  WNDOBJ* pwo = CreateWindowObject(pso, hwnd, pfn, fl, iPixelFormat, ToRectl(w->client()), ToGdi(w->visibleClient));
  if (!pwo) return WNDOBJ_FAILED;
  w->wndobj = pwo;
  if (!surfaceObject_)
    surfaceObject_ = CreateWindowObject(pso, 0, pfn, fl, 0, ToRectl(d->root.rect), ToGdi(SurfaceRegion(*d)));
  return pwo;
}

BOOL DriverDisplay::SetPixelFormat(Window& w, int format) {
  auto setFormat = Fn<PFN_DrvSetPixelFormat>(INDEX_DrvSetPixelFormat);
  if (!setFormat) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  Desktop& d = *CurrentDesktop();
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
      WindowsChanged({Before{&w, Box{0, 0, 0, 0}, Region()}}, surfaceBefore, {});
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

void DriverDisplay::WindowsChanged(const std::vector<Before>& before, const Region& surfaceBefore,
                                   const std::vector<Move>& moves) {
  auto moveBits = [&] {
    for (const Move& m : moves) {
      const Box b = m.area.bounds();
      Copy(m.area, b, POINT{b.left - m.dx, b.top - m.dy}, SRCCOPY);
    }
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
    const Box client = w.client();
    if (client == b.client && w.visibleClient == b.visibleClient) continue;
    SetWindowRegion(pwo, ToRectl(client), ToGdi(w.visibleClient));
    const kmx::gdi::Region delta = ToGdi(w.visibleClient.subtracted(b.visibleClient));
    NotifyWindow(pwo, WOC_RGN_CLIENT_DELTA, &delta);
    NotifyWindow(pwo, WOC_RGN_CLIENT);
    changed = true;
  }
  const Region surface = SurfaceRegion(d);
  if (!(surface == surfaceBefore)) {
    SetWindowRegion(surfaceObject_, ToRectl(d.root.rect), ToGdi(surface));
    const kmx::gdi::Region delta = ToGdi(surface.subtracted(surfaceBefore));
    NotifyWindow(surfaceObject_, WOC_RGN_SURFACE_DELTA, &delta);
    NotifyWindow(surfaceObject_, WOC_RGN_SURFACE);
    changed = true;
  }
  moveBits();
  if (changed) NotifyWindow(surfaceObject_, WOC_CHANGED);
}

void DriverDisplay::WindowDestroyed(Window& w) {
  auto* pwo = static_cast<WNDOBJ*>(w.wndobj);
  NotifyWindow(pwo, WOC_DELETE);
  DeleteWindowObject(pwo);
  w.wndobj = nullptr;
}

ULONG DriverDisplay::DevicePixel(COLORREF color) const {
  if (pdev_.gdi.cBitsPixel != 8 || pdev_.palette.empty()) return color & 0xFFFFFF;
  ULONG best = 0;
  long bestDistance = -1;
  for (size_t i = 0; i < pdev_.palette.size(); ++i) {
    const PALETTEENTRY& e = pdev_.palette[i];
    const long dr = long(e.peRed) - GetRValue(color), dg = long(e.peGreen) - GetGValue(color),
               db = long(e.peBlue) - GetBValue(color);
    const long distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = ULONG(i);
    }
  }
  return best;
}

Brush DriverDisplay::MakeBrush(const GdiObject* brush, COLORREF text, COLORREF bk) const {
  if (!brush || brush->style != 2) return Brush::Solid(DevicePixel(brush ? brush->color : 0));
  // An 8x8 monochrome pattern: 1 bits take the text colour, 0 bits the background.
  BYTE rows[8 * 4] = {};
  for (int r = 0; r < 8; ++r) rows[r * 4] = brush->pattern[r];
  const HBITMAP bm = EngCreateBitmap(SIZEL{8, 8}, 4, BMF_1BPP, BMF_TOPDOWN, rows);
  SURFOBJ* pattern = EngLockSurface(bm);
  Xlate xlate = Xlate::Table({DevicePixel(bk), DevicePixel(text)});
  Brush b = Brush::Pattern(pattern, xlate, pdev_.pso);
  EngUnlockSurface(pattern);
  EngDeleteSurface(bm);
  return b;
}

void DriverDisplay::Fill(const Region& clip, const Box& box, DWORD rop, const GdiObject* brush, COLORREF text,
                         COLORREF bk, POINT brushOrigin) {
  if (switchedAway_) return;
  const Region area = clip.intersected(Region(box));
  if (area.empty()) return;
  ClipObject pco = MakeClip(area, box);
  RECTL target = ToRectl(box);
  POINTL origin{brushOrigin.x, brushOrigin.y};
  Brush b = MakeBrush(brush, text, bk);
  BRUSHOBJ* pbo = UsesPattern(rop) ? b.get() : nullptr;
  if (auto bitBlt = Hooked<PFN_DrvBitBlt>(HOOK_BITBLT, INDEX_DrvBitBlt))
    bitBlt(pdev_.pso, nullptr, nullptr, pco, nullptr, &target, nullptr, nullptr, pbo, &origin, Rop4(rop));
  else
    EngBitBlt(pdev_.pso, nullptr, nullptr, pco, nullptr, &target, nullptr, nullptr, pbo, &origin, Rop4(rop));
}

void DriverDisplay::Copy(const Region& clip, const Box& dest, POINT src, DWORD rop) {
  if (switchedAway_) return;
  const Region area = clip.intersected(Region(dest));
  if (area.empty()) return;
  ClipObject pco = MakeClip(area, dest);
  RECTL target = ToRectl(dest);
  POINTL source{src.x, src.y};
  Xlate xlate = Xlate::Trivial();
  if (Rop3Of(rop) == Rop3Of(SRCCOPY))
    if (auto copyBits = Hooked<PFN_DrvCopyBits>(HOOK_COPYBITS, INDEX_DrvCopyBits)) {
      copyBits(pdev_.pso, pdev_.pso, pco, xlate, &target, &source);
      return;
    }
  if (auto bitBlt = Hooked<PFN_DrvBitBlt>(HOOK_BITBLT, INDEX_DrvBitBlt))
    bitBlt(pdev_.pso, pdev_.pso, nullptr, pco, xlate, &target, &source, nullptr, nullptr, nullptr, Rop4(rop));
  else
    EngBitBlt(pdev_.pso, pdev_.pso, nullptr, pco, xlate, &target, &source, nullptr, nullptr, nullptr, Rop4(rop));
}

void DriverDisplay::Line(const Region& clip, const POINT* points, int count, const GdiObject& pen, int mix) {
  if (switchedAway_) return;
  std::vector<POINTL> line;
  Box bounds{points[0].x, points[0].y, points[0].x + 1, points[0].y + 1};
  for (int i = 0; i < count; ++i) {
    line.push_back(POINTL{points[i].x, points[i].y});
    bounds.left = std::min<int32_t>(bounds.left, points[i].x);
    bounds.top = std::min<int32_t>(bounds.top, points[i].y);
    bounds.right = std::max<int32_t>(bounds.right, points[i].x + 1);
    bounds.bottom = std::max<int32_t>(bounds.bottom, points[i].y + 1);
  }
  const Region area = clip.intersected(Region(bounds));
  if (area.empty()) return;
  ClipObject pco = MakeClip(area, bounds);
  Path path;
  path.AddPolyline(line);
  std::vector<FLOAT_LONG> style;
  PenStyle(pen.style, style);
  LINEATTRS la{};
  la.fl = style.empty() ? 0 : LA_STYLED;
  la.cstyle = ULONG(style.size());
  la.pstyle = style.empty() ? nullptr : style.data();
  Brush b = Brush::Solid(DevicePixel(pen.color));
  POINTL origin{0, 0};
  const MIX m = MIX(mix) | (MIX(mix) << 8);
  if (auto stroke = Hooked<PFN_DrvStrokePath>(HOOK_STROKEPATH, INDEX_DrvStrokePath))
    stroke(pdev_.pso, path, pco, nullptr, b, &origin, &la, m);
  else
    EngStrokePath(pdev_.pso, path, pco, nullptr, b, &origin, &la, m);
}

void DriverDisplay::Text(const Region& clip, int x, int y, const char* text, int count, COLORREF fg, COLORREF bk,
                         bool opaque) {
  if (count <= 0 || switchedAway_) return;
  const Box extent{x, y, x + kFontAdvance * count, y + kFontHeight};
  const Region area = clip.intersected(Region(extent));
  if (area.empty()) return;
  std::vector<String::Glyph> glyphs;
  for (int i = 0; i < count; ++i) {
    String::Glyph g;
    g.position = POINTL{x + kFontAdvance * i, y + kFontTop + kGlyphHeight};  // on the baseline
    g.origin = POINTL{1, -kGlyphHeight};
    g.size = SIZEL{kGlyphWidth, kGlyphHeight};
    const uint8_t* rows = GlyphRows(static_cast<unsigned char>(text[i]));
    for (int r = 0; r < kGlyphHeight; ++r) g.bits.push_back(BYTE(rows[r] << 3));
    glyphs.push_back(g);
  }
  if (auto textOut = Hooked<PFN_DrvTextOut>(HOOK_TEXTOUT, INDEX_DrvTextOut)) {
    ClipObject pco = MakeClip(area, extent);
    String str(glyphs, kFontAdvance);
    FONTOBJ font{};
    font.iUniq = 1;
    font.cxMax = kFontAdvance;
    RECTL opaqueRect = ToRectl(extent);
    POINTL origin{0, 0};
    Brush fore = Brush::Solid(DevicePixel(fg));
    Brush back = Brush::Solid(DevicePixel(bk));
    textOut(pdev_.pso, str, &font, pco, nullptr, opaque ? &opaqueRect : nullptr, fore, back, &origin, 0x0D0D);
    return;
  }
  // Without the driver: the cell background, then each run of glyph pixels.
  GdiObject solid;
  if (opaque) {
    solid.color = bk;
    Fill(clip, extent, PATCOPY, &solid, fg, bk, POINT{0, 0});
  }
  solid.color = fg;
  for (const String::Glyph& g : glyphs) {
    const int left = g.position.x + g.origin.x, top = g.position.y + g.origin.y;
    for (int r = 0; r < kGlyphHeight; ++r)
      for (int c = 0; c < kGlyphWidth;) {
        if (!(g.bits[r] & (0x80 >> c))) {
          ++c;
          continue;
        }
        int end = c;
        while (end < kGlyphWidth && (g.bits[r] & (0x80 >> end))) ++end;
        Fill(clip, Box{left + c, top + r, left + end, top + r + 1}, PATCOPY, &solid, fg, bk, POINT{0, 0});
        c = end;
      }
  }
}

COLORREF DriverDisplay::Pixel(int x, int y) {
  if (x < 0 || y < 0 || x >= width() || y >= height()) return CLR_INVALID;
  ULONG value = 0;
  const HBITMAP bm = EngCreateBitmap(SIZEL{1, 1}, 4, pdev_.gdi.cBitsPixel == 8 ? BMF_8BPP : BMF_32BPP, BMF_TOPDOWN,
                                     &value);
  SURFOBJ* dst = EngLockSurface(bm);
  RECTL target{0, 0, 1, 1};
  POINTL source{x, y};
  if (auto copyBits = Hooked<PFN_DrvCopyBits>(HOOK_COPYBITS, INDEX_DrvCopyBits))
    copyBits(dst, pdev_.pso, nullptr, nullptr, &target, &source);
  else
    EngCopyBits(dst, pdev_.pso, nullptr, nullptr, &target, &source);
  EngUnlockSurface(dst);
  EngDeleteSurface(bm);
  if (pdev_.gdi.cBitsPixel == 8) {
    const ULONG i = value & 0xFF;
    if (i >= pdev_.palette.size()) return 0;
    const PALETTEENTRY& e = pdev_.palette[i];
    return RGB(e.peRed, e.peGreen, e.peBlue);
  }
  return value & 0xFFFFFF;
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
    BYTE& byte = plane[py * 4 + px / 8];
    const BYTE bit = BYTE(0x80 >> (px % 8));
    byte = on ? BYTE(byte | bit) : BYTE(byte & ~bit);
  };
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c <= r * 2 / 3; ++c) {
      set(bits, c, r, false);
      const bool edge = c == 0 || c == r * 2 / 3 || r == 15;
      set(bits + 32 * 4, c, r, edge);
    }
  const HBITMAP bm = EngCreateBitmap(SIZEL{32, 64}, 4, BMF_1BPP, BMF_TOPDOWN, bits);
  SURFOBJ* mask = EngLockSurface(bm);
  const Desktop* d = CurrentDesktop();
  const POINT at = d ? d->cursor : POINT{0, 0};
  const ULONG result = setShape(pdev_.pso, mask, nullptr, nullptr, 0, 0, at.x, at.y, nullptr, SPS_CHANGE);
  EngUnlockSurface(mask);
  EngDeleteSurface(bm);
  pointerShaped_ = result == SPS_ACCEPT_NOEXCLUDE || result == SPS_ACCEPT_EXCLUDE;
}

void DriverDisplay::MovePointer(int x, int y) {
  if (!pointerShaped_) return;
  if (auto move = Fn<PFN_DrvMovePointer>(INDEX_DrvMovePointer)) move(pdev_.pso, x, y, nullptr);
}

}  // namespace kmx::user
