// Windows: creation, geometry, stacking and visible regions.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "desktop.h"
#include "font.h"

namespace kmx::user {

namespace {

Desktop* g_desktop = nullptr;

int FrameWidth(DWORD style) {
  if (style & WS_THICKFRAME) return KMX_THICKFRAME_WIDTH;
  if (style & WS_BORDER) return KMX_BORDER_WIDTH;
  return 0;
}

void AddStockObjects(Desktop& d) {
  struct Stock {
    int index;
    GdiObject::Kind kind;
    int style;
    COLORREF color;
  };
  const Stock stock[] = {
      {WHITE_BRUSH, GdiObject::Kind::Brush, 0, RGB(255, 255, 255)},
      {LTGRAY_BRUSH, GdiObject::Kind::Brush, 0, RGB(192, 192, 192)},
      {GRAY_BRUSH, GdiObject::Kind::Brush, 0, RGB(128, 128, 128)},
      {DKGRAY_BRUSH, GdiObject::Kind::Brush, 0, RGB(64, 64, 64)},
      {BLACK_BRUSH, GdiObject::Kind::Brush, 0, RGB(0, 0, 0)},
      {NULL_BRUSH, GdiObject::Kind::Brush, 1, 0},
      {WHITE_PEN, GdiObject::Kind::Pen, PS_SOLID, RGB(255, 255, 255)},
      {BLACK_PEN, GdiObject::Kind::Pen, PS_SOLID, 0},
      {NULL_PEN, GdiObject::Kind::Pen, PS_NULL, 0},
      {SYSTEM_FONT, GdiObject::Kind::Font, 0, 0},
  };
  for (const Stock& s : stock) {
    GdiObject o;
    o.kind = s.kind;
    o.stock = true;
    o.style = s.style;
    o.color = s.color;
    d.objects[StockHandle(s.index)] = o;
  }
  GdiObject bitmap;
  bitmap.kind = GdiObject::Kind::Bitmap;
  bitmap.stock = true;
  bitmap.bitmap = NewBitmap(1, 1, d.display->canvas());
  d.objects[StockHandle(kDefaultBitmap)] = bitmap;
}

}  // namespace

std::recursive_mutex& EngineLock() {
  static std::recursive_mutex lock;
  return lock;
}

std::recursive_mutex& PointerLock() {
  static std::recursive_mutex lock;
  return lock;
}

Desktop* CurrentDesktop() { return g_desktop; }

HGDIOBJ StockHandle(int index) { return 0x00030001u + HGDIOBJ(index); }

BitmapSurface::~BitmapSurface() {
  if (canvas.surface()) EngUnlockSurface(canvas.surface());
  if (hbm) EngDeleteSurface(hbm);
}

std::shared_ptr<BitmapSurface> NewBitmap(int width, int height, const SurfaceCanvas& like) {
  auto b = std::make_shared<BitmapSurface>();
  const bool eight = like.bitsPerPixel() == 8;
  const LONG stride = eight ? (width + 3) & ~3 : width * 4;
  b->hbm = EngCreateBitmap(SIZEL{width, height}, stride, eight ? BMF_8BPP : BMF_32BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* pso = b->hbm ? EngLockSurface(b->hbm) : nullptr;
  if (!pso) return nullptr;
  b->canvas = SurfaceCanvas(pso, nullptr, 0, like.palette());
  return b;
}

RECTL Window::clientOf(const RECTL& r) const {
  const int frame = FrameWidth(style);
  const int caption = (style & WS_CAPTION) == WS_CAPTION ? KMX_CAPTION_HEIGHT : 0;
  RECTL c{r.left + frame, r.top + frame + caption, r.right - frame, r.bottom - frame};
  c.right = std::max(c.right, c.left);
  c.bottom = std::max(c.bottom, c.top);
  return c;
}

bool StartDesktop(std::unique_ptr<Display> display) {
  std::lock_guard lock(EngineLock());
  if (g_desktop) return false;
  g_desktop = new Desktop;
  g_desktop->display = std::move(display);
  Window& root = g_desktop->root;
  root.handle = 0x00010001;
  root.style = WS_POPUP | WS_VISIBLE;
  root.className = "#32769";
  root.visible = true;
  root.rect = RECTL{0, 0, g_desktop->display->width(), g_desktop->display->height()};
  root.visibleClient = Region(root.rect);
  AddStockObjects(*g_desktop);
  PaintDesktop(*g_desktop);
  return true;
}

void StopDesktop() {
  std::lock_guard pointer(PointerLock());
  std::lock_guard lock(EngineLock());
  if (!g_desktop) return;
  while (!g_desktop->zorder.empty()) DestroyWindow(g_desktop->zorder.front());
  delete g_desktop;
  g_desktop = nullptr;
}

Window* FindWindow(Desktop& d, HWND handle) {
  if (handle == d.root.handle) return &d.root;
  auto it = d.windows.find(handle);
  return it == d.windows.end() ? nullptr : it->second.get();
}

DeviceContext* FindDc(Desktop& d, HDC handle) {
  auto it = d.dcs.find(handle);
  return it == d.dcs.end() ? nullptr : &it->second;
}

Region SurfaceRegion(Desktop& d) {
  Region surface(d.root.rect);
  for (auto& [handle, w] : d.windows)
    if (w->wndobj) surface = surface.Subtract(w->visibleClient);
  return surface;
}

static void PaintSolid(Desktop& d, const Region& area, COLORREF color) {
  if (area.Empty()) return;
  GdiObject brush;
  brush.color = color;
  d.display->canvas().Fill(area, area.Bounds(), PATCOPY, &brush, 0, 0, POINT{0, 0});
}

// The caption bar and borders of a window, as far as `area` reaches.
static void PaintFrame(Desktop& d, const Window& w, const Region& area) {
  const Region frame = area.Subtract(Region(w.client()));
  if (frame.Empty()) return;
  const int border = FrameWidth(w.style);
  const RECTL caption{w.rect.left + border, w.rect.top + border, w.rect.right - border, w.client().top};
  const Region bar = EmptyRect(caption) ? Region() : frame.Intersect(Region(caption));
  PaintSolid(d, bar, KMX_CAPTION_COLOR);
  PaintSolid(d, frame.Subtract(bar), KMX_FRAME_COLOR);
  if (!bar.Empty() && !w.title.empty())
    d.display->canvas().Text(bar, caption.left + 2, caption.top + (caption.bottom - caption.top - kFontHeight) / 2,
                             w.title.data(), int(w.title.size()), RGB(255, 255, 255), 0, false);
}

// Recomputes every visible region, lets the display tell its driver, then
// paints what the window system owns and now shows anew.
void UpdateRegions(Desktop& d, const Region* surfaceWas) {
  std::vector<Display::Before> before;
  std::map<HWND, Region> framesBefore;
  for (HWND h : d.zorder) {
    Window* w = d.windows[h].get();
    // The client rectangle the driver last heard of: the window may have
    // moved or changed size since.
    if (w->wndobj) before.push_back({w, w->clientOf(w->placed), w->visibleClient});
    framesBefore[h] = w->visibleWindow;
  }
  std::map<HWND, RECTL> placeBefore;
  for (HWND h : d.zorder) placeBefore[h] = d.windows[h]->placed;
  const Region surfaceBefore = surfaceWas ? *surfaceWas : SurfaceRegion(d);
  const Region desktopBefore = d.root.visibleWindow;
  Region covered;
  const Region screen(d.root.rect);
  for (HWND h : d.zorder) {
    Window* w = d.windows[h].get();
    if (!w->visible) {
      w->visibleWindow = w->visibleClient = Region();
      continue;
    }
    const Region whole(w->rect);
    w->visibleWindow = whole.Intersect(screen).Subtract(covered);
    w->visibleClient = w->visibleWindow.Intersect(Region(w->client()));
    covered = covered.Union(whole);
  }
  // The desktop window's own visible part; its contexts still draw everywhere.
  d.root.visibleWindow = screen.Subtract(covered);
  // A moved window takes along what of it stays valid.
  std::vector<Display::Move> moves;
  for (HWND h : d.zorder) {
    Window* w = d.windows[h].get();
    const RECTL was = placeBefore[h];
    w->placed = w->rect;
    const int dx = w->rect.left - was.left, dy = w->rect.top - was.top;
    if (dx == 0 && dy == 0) continue;
    const Region valid = w->visibleWindow.Intersect(framesBefore[h].Offset(dx, dy));
    if (!valid.Empty()) moves.push_back({valid, dx, dy});
  }
  d.display->WindowsChanged(before, surfaceBefore, moves);
  PaintSolid(d, d.root.visibleWindow.Subtract(desktopBefore), KMX_DESKTOP_COLOR);
  for (HWND h : d.zorder) {
    const Window& w = *d.windows[h];
    if (!(w.visibleWindow == framesBefore[h])) PaintFrame(d, w, w.visibleWindow);
  }
}

void PaintDesktop(Desktop& d) {
  d.root.visibleWindow = Region();
  for (auto& [h, w] : d.windows) w->visibleWindow = Region();
  UpdateRegions(d);
}

}  // namespace kmx::user

using namespace kmx::user;

namespace {

Window* LookUp(Desktop*& d, HWND handle, bool allowRoot = false) {
  d = CurrentDesktop();
  Window* w = d ? FindWindow(*d, handle) : nullptr;
  if (!w || (!allowRoot && w == &d->root)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return w;
}

// Window positions and sizes stay in the range the platform allows.
constexpr int kMaxCoordinate = 32767;
RECTL Placed(int x, int y, int width, int height) {
  x = std::clamp(x, -kMaxCoordinate, kMaxCoordinate);
  y = std::clamp(y, -kMaxCoordinate, kMaxCoordinate);
  width = std::clamp(width, 0, kMaxCoordinate);
  height = std::clamp(height, 0, kMaxCoordinate);
  return RECTL{x, y, x + width, y + height};
}

void Raise(Desktop& d, HWND h, HWND after) {
  auto& z = d.zorder;
  z.erase(std::remove(z.begin(), z.end(), h), z.end());
  if (after == HWND_TOP) {
    z.insert(z.begin(), h);
  } else if (after == HWND_BOTTOM) {
    z.push_back(h);
  } else {
    auto it = std::find(z.begin(), z.end(), after);
    z.insert(it == z.end() ? z.begin() : it + 1, h);
  }
}

// The checks the rectangle queries share; `of` gives the rectangle.
template <typename Of>
BOOL QueryRect(HWND window, RECT* rect, Of of) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  Window* w = LookUp(d, window, true);
  if (!w) return FALSE;
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *rect = of(*w);
  return TRUE;
}

// Moves a point by the window's client origin, `sign` +1 to the desktop, -1
// back; results saturate instead of wrapping.
BOOL ShiftByClient(HWND window, POINT* point, int sign) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  Window* w = LookUp(d, window, true);
  if (!w || !point) return FALSE;
  const RECTL c = w->client();
  point->x = LONG(std::clamp<int64_t>(int64_t(point->x) + sign * int64_t(c.left), INT32_MIN, INT32_MAX));
  point->y = LONG(std::clamp<int64_t>(int64_t(point->y) + sign * int64_t(c.top), INT32_MIN, INT32_MAX));
  return TRUE;
}

}  // namespace

extern "C" {

HWND GetDesktopWindow() {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  return d ? d->root.handle : 0;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU, HINSTANCE, LPVOID) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (!d) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (parent != 0 && parent != d->root.handle) {
    // Only top-level windows so far.
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (x == CW_USEDEFAULT) x = y = 32 * int(d->windows.size() % 8 + 1);
  if (width == CW_USEDEFAULT) {
    width = std::max(d->root.rect.right / 2, 1);
    height = std::max(d->root.rect.bottom / 2, 1);
  }
  auto w = std::make_unique<Window>();
  w->handle = d->nextWindow++;
  w->style = style;
  w->exStyle = exStyle;
  w->className = className ? className : "";
  w->title = windowName ? windowName : "";
  w->rect = Placed(x, y, width, height);
  w->visible = (style & WS_VISIBLE) != 0;
  w->placed = w->rect;
  const HWND h = w->handle;
  d->windows[h] = std::move(w);
  d->zorder.insert(d->zorder.begin(), h);
  UpdateRegions(*d);
  return h;
}

BOOL DestroyWindow(HWND window) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  Window* w = LookUp(d, window);
  if (!w) return FALSE;
  // The surface the driver knew still lacks the window's area.
  const Region surfaceBefore = SurfaceRegion(*d);
  if (w->wndobj) d->display->WindowDestroyed(*w);
  for (auto& [h, dc] : d->dcs)
    if (dc.window == window) dc.window = 0;  // the context is dead until released
  d->zorder.erase(std::remove(d->zorder.begin(), d->zorder.end(), window), d->zorder.end());
  d->windows.erase(window);
  UpdateRegions(*d, &surfaceBefore);
  return TRUE;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  Window* w = LookUp(d, window);
  if (!w) return FALSE;
  w->title = text ? text : "";
  if (w->visible) PaintFrame(*d, *w, w->visibleWindow);
  return TRUE;
}

int GetWindowTextA(HWND window, LPSTR text, int size) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  Window* w = LookUp(d, window, true);
  if (!w || !text || size <= 0) return 0;
  const size_t n = std::min(w->title.size(), size_t(size - 1));
  std::memcpy(text, w->title.data(), n);
  text[n] = 0;
  return int(n);
}

BOOL IsWindow(HWND window) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  return d && FindWindow(*d, window) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  Window* w = d ? FindWindow(*d, window) : nullptr;
  return w && w->visible ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  Window* w = LookUp(d, window);
  if (!w) return FALSE;
  if (!(flags & SWP_NOZORDER) && insertAfter != window) {
    if (insertAfter != HWND_TOP && insertAfter != HWND_BOTTOM && !d->windows.count(insertAfter)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    Raise(*d, window, insertAfter);
  }
  if (!(flags & SWP_NOMOVE)) {
    const int wdt = w->rect.right - w->rect.left, hgt = w->rect.bottom - w->rect.top;
    w->rect = Placed(x, y, wdt, hgt);
  }
  if (!(flags & SWP_NOSIZE)) {
    w->rect = Placed(w->rect.left, w->rect.top, cx, cy);
  }
  if (flags & SWP_SHOWWINDOW) w->visible = true;
  if (flags & SWP_HIDEWINDOW) w->visible = false;
  UpdateRegions(*d);
  return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(window, 0, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL ShowWindow(HWND window, int command) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  Window* w = LookUp(d, window);
  if (!w) return FALSE;
  const BOOL was = w->visible ? TRUE : FALSE;
  SetWindowPos(window, 0, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (command == SW_HIDE ? SWP_HIDEWINDOW : SWP_SHOWWINDOW));
  return was;
}

BOOL BringWindowToTop(HWND window) {
  return SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL GetClientRect(HWND window, RECT* rect) {
  return QueryRect(window, rect, [](const Window& w) {
    const RECTL c = w.client();
    return RECT{0, 0, c.right - c.left, c.bottom - c.top};
  });
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  return QueryRect(window, rect,
                   [](const Window& w) { return RECT{w.rect.left, w.rect.top, w.rect.right, w.rect.bottom}; });
}

BOOL ClientToScreen(HWND window, POINT* point) { return ShiftByClient(window, point, 1); }

BOOL ScreenToClient(HWND window, POINT* point) { return ShiftByClient(window, point, -1); }

HWND WindowFromPoint(POINT point) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (!d) return 0;
  for (HWND h : d->zorder)
    if (d->windows[h]->visibleWindow.Contains(point.x, point.y)) return h;
  return d->root.rect.right > point.x && point.x >= 0 && d->root.rect.bottom > point.y && point.y >= 0
             ? d->root.handle
             : 0;
}

HWND GetTopWindow(HWND parent) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (!d || (parent != 0 && parent != d->root.handle) || d->zorder.empty()) return 0;
  return d->zorder.front();
}

HWND GetNextWindow(HWND window, UINT direction) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (!d) return 0;
  auto& z = d->zorder;
  auto it = std::find(z.begin(), z.end(), window);
  if (it == z.end()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (direction == GW_HWNDNEXT) return it + 1 == z.end() ? 0 : *(it + 1);
  if (direction == GW_HWNDPREV) return it == z.begin() ? 0 : *(it - 1);
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

BOOL SetCursorPos(int x, int y) {
  std::lock_guard pointer(PointerLock());
  Display* display;
  {
    std::lock_guard lock(EngineLock());
    Desktop* d = CurrentDesktop();
    if (!d) return FALSE;
    x = std::clamp(x, 0, std::max(d->root.rect.right - 1, 0));
    y = std::clamp(y, 0, std::max(d->root.rect.bottom - 1, 0));
    d->cursor = POINT{x, y};
    if (d->cursorCount < 0) return TRUE;
    display = d->display.get();
    if (!display->asyncPointer()) {
      display->MovePointer(x, y);
      return TRUE;
    }
  }
  display->MovePointer(x, y);
  return TRUE;
}

BOOL GetCursorPos(POINT* point) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (!d || !point) return FALSE;
  *point = d->cursor;
  return TRUE;
}

int ShowCursor(BOOL show) {
  std::lock_guard pointer(PointerLock());
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (!d) return -1;
  const bool shown = d->cursorCount >= 0;
  d->cursorCount += show ? 1 : -1;
  if (shown != (d->cursorCount >= 0)) d->display->MovePointer(d->cursorCount >= 0 ? d->cursor.x : -1, d->cursor.y);
  return d->cursorCount;
}

}  // extern "C"
