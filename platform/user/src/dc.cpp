// Device contexts, GDI objects and the drawing calls, turned into display calls
// in desktop coordinates with the context's visible region as clip.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "desktop.h"

using namespace kmx::user;

namespace kmx::user {

// Origin and clip of a live context; false (ERROR_INVALID_HANDLE) for an
// unknown context or one whose window is gone.
bool Resolve(HDC handle, Desktop*& d, DeviceContext*& dc, Window*& w) {
  d = CurrentDesktop();
  dc = d ? FindDc(*d, handle) : nullptr;
  w = dc ? FindWindow(*d, dc->window) : nullptr;
  if (!w) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

POINT Origin(const DeviceContext& dc, const Window& w) {
  if (dc.windowArea) return POINT{w.rect.left, w.rect.top};
  const Box c = w.client();
  return POINT{c.left, c.top};
}

Region Clip(Desktop& d, const DeviceContext& dc, const Window& w) {
  if (&w == &d.root) return Region(d.root.rect);  // screen contexts draw over everything
  return dc.windowArea ? w.visibleWindow : w.visibleClient;
}

}  // namespace kmx::user

namespace {

HDC NewDc(Desktop& d, HWND window, bool windowArea) {
  DeviceContext dc;
  dc.handle = d.nextDc++;
  dc.window = window;
  dc.windowArea = windowArea;
  dc.brush = StockHandle(WHITE_BRUSH);
  dc.pen = StockHandle(BLACK_PEN);
  dc.font = StockHandle(SYSTEM_FONT);
  d.dcs[dc.handle] = dc;
  return dc.handle;
}

HDC TakeDc(HWND window, bool windowArea) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (!d) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (window == 0) window = d->root.handle;
  if (!FindWindow(*d, window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return NewDc(*d, window, windowArea);
}

const GdiObject* Object(Desktop& d, HGDIOBJ h, GdiObject::Kind kind) {
  auto it = d.objects.find(h);
  return it != d.objects.end() && it->second.kind == kind ? &it->second : nullptr;
}

HGDIOBJ AddObject(const GdiObject& o) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (!d) return 0;
  const HGDIOBJ h = d->nextObject++;
  d->objects[h] = o;
  return h;
}

bool InUse(Desktop& d, HGDIOBJ h) {
  for (auto& [hdc, dc] : d.dcs)
    if (dc.brush == h || dc.pen == h || dc.font == h) return true;
  return false;
}

Box Normalised(int x, int y, int width, int height) {
  Box b{x, y, x + width, y + height};
  if (b.right < b.left) std::swap(b.left, b.right);
  if (b.bottom < b.top) std::swap(b.top, b.bottom);
  return b;
}

Box Moved(Box b, POINT o) { return Box{b.left + o.x, b.top + o.y, b.right + o.x, b.bottom + o.y}; }

// Whether a rop3 reads the source or the pattern.
bool UsesSource(DWORD rop) {
  const ULONG r = Rop3Of(rop);
  return ((r >> 2) & 0x33) != (r & 0x33);
}

}  // namespace

extern "C" {

HDC GetDC(HWND window) { return TakeDc(window, false); }
HDC GetWindowDC(HWND window) { return TakeDc(window, true); }

int ReleaseDC(HWND, HDC handle) {
  // The context alone says what to release, as the platform has it; the
  // window argument is not checked (a dead window's context still goes).
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  DeviceContext* dc = d ? FindDc(*d, handle) : nullptr;
  if (!dc) return 0;
  const HGDIOBJ selected[] = {dc->brush, dc->pen, dc->font};
  d->dcs.erase(handle);
  for (HGDIOBJ h : selected) {
    auto it = d->objects.find(h);
    if (it != d->objects.end() && it->second.deletePending && !InUse(*d, h)) d->objects.erase(it);
  }
  return 1;
}

HWND WindowFromDC(HDC handle) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  DeviceContext* dc = d ? FindDc(*d, handle) : nullptr;
  return dc ? dc->window : 0;
}

int GetDeviceCaps(HDC handle, int index) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  DeviceContext* dc;
  Window* w;
  if (!Resolve(handle, d, dc, w)) return 0;
  switch (index) {
    case HORZRES: return d->display->width();
    case VERTRES: return d->display->height();
    case BITSPIXEL: return d->display->bitsPerPixel();
    case PLANES: return 1;
    default: return 0;
  }
}

HBRUSH CreateSolidBrush(COLORREF color) {
  GdiObject o;
  o.kind = GdiObject::Kind::Brush;
  o.color = color & 0xFFFFFF;
  return AddObject(o);
}

HBRUSH KmxCreatePatternBrush(const BYTE rows[8]) {
  if (!rows) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  GdiObject o;
  o.kind = GdiObject::Kind::Brush;
  o.style = 2;
  std::copy(rows, rows + 8, o.pattern);
  return AddObject(o);
}

HPEN CreatePen(int style, int width, COLORREF color) {
  if (style < PS_SOLID || style > PS_NULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  GdiObject o;
  o.kind = GdiObject::Kind::Pen;
  o.style = style;
  o.width = std::max(width, 0);
  o.color = color & 0xFFFFFF;
  return AddObject(o);
}

HGDIOBJ GetStockObject(int index) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (!d || !d->objects.count(StockHandle(index))) return 0;
  return StockHandle(index);
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  DeviceContext* dc;
  Window* w;
  if (!Resolve(handle, d, dc, w)) return 0;
  auto it = d->objects.find(object);
  if (it == d->objects.end() || it->second.deletePending) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  HGDIOBJ* slot = it->second.kind == GdiObject::Kind::Brush ? &dc->brush
                  : it->second.kind == GdiObject::Kind::Pen ? &dc->pen
                                                             : &dc->font;
  const HGDIOBJ previous = *slot;
  *slot = object;
  return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  auto it = d ? d->objects.find(object) : decltype(d->objects.end()){};
  if (!d || it == d->objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (it->second.stock) return TRUE;
  if (InUse(*d, object))
    it->second.deletePending = true;  // goes when the last context lets it go
  else
    d->objects.erase(it);
  return TRUE;
}

COLORREF SetTextColor(HDC handle, COLORREF color) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  DeviceContext* dc;
  Window* w;
  if (!Resolve(handle, d, dc, w)) return CLR_INVALID;
  return std::exchange(dc->textColor, color & 0xFFFFFF);
}

COLORREF SetBkColor(HDC handle, COLORREF color) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  DeviceContext* dc;
  Window* w;
  if (!Resolve(handle, d, dc, w)) return CLR_INVALID;
  return std::exchange(dc->bkColor, color & 0xFFFFFF);
}

int SetBkMode(HDC handle, int mode) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  DeviceContext* dc;
  Window* w;
  if (!Resolve(handle, d, dc, w)) return 0;
  if (mode != TRANSPARENT && mode != OPAQUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return std::exchange(dc->bkMode, mode);
}

int SetROP2(HDC handle, int mix) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  DeviceContext* dc;
  Window* w;
  if (!Resolve(handle, d, dc, w)) return 0;
  if (mix < int(R2_BLACK) || mix > int(R2_WHITE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return std::exchange(dc->rop2, mix);
}

BOOL PatBlt(HDC handle, int x, int y, int width, int height, DWORD rop) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  DeviceContext* dc;
  Window* w;
  if (!Resolve(handle, d, dc, w)) return FALSE;
  if (UsesSource(rop)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const Box box = Moved(Normalised(x, y, width, height), Origin(*dc, *w));
  d->display->Fill(Clip(*d, *dc, *w), box, rop, Object(*d, dc->brush, GdiObject::Kind::Brush), dc->textColor,
                   dc->bkColor, Origin(*dc, *w));
  return TRUE;
}

int FillRect(HDC handle, const RECT* rect, HBRUSH brush) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  DeviceContext* dc;
  Window* w;
  if (!Resolve(handle, d, dc, w)) return 0;
  const GdiObject* b = Object(*d, brush, GdiObject::Kind::Brush);
  if (!rect || !b) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (rect->right <= rect->left || rect->bottom <= rect->top) return 1;
  const Box box = Moved(Box{rect->left, rect->top, rect->right, rect->bottom}, Origin(*dc, *w));
  d->display->Fill(Clip(*d, *dc, *w), box, PATCOPY, b, dc->textColor, dc->bkColor, Origin(*dc, *w));
  return 1;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
  std::lock_guard lock(EngineLock());
  if (!UsesSource(rop)) return PatBlt(dest, x, y, width, height, rop);
  Desktop* d;
  DeviceContext* dc;
  Window* w;
  DeviceContext* sdc;
  Window* sw;
  if (!Resolve(dest, d, dc, w) || !Resolve(src, d, sdc, sw)) return FALSE;
  if (width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const POINT o = Origin(*dc, *w), so = Origin(*sdc, *sw);
  const Box box = Moved(Box{x, y, x + width, y + height}, o);
  d->display->Copy(Clip(*d, *dc, *w), box, POINT{srcX + so.x, srcY + so.y}, rop);
  return TRUE;
}

BOOL TextOutA(HDC handle, int x, int y, LPCSTR text, int count) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  DeviceContext* dc;
  Window* w;
  if (!Resolve(handle, d, dc, w)) return FALSE;
  if (count < 0 || (count > 0 && !text)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const POINT o = Origin(*dc, *w);
  d->display->Text(Clip(*d, *dc, *w), x + o.x, y + o.y, text, count, dc->textColor, dc->bkColor,
                   dc->bkMode == OPAQUE);
  return TRUE;
}

BOOL MoveToEx(HDC handle, int x, int y, POINT* previous) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  DeviceContext* dc;
  Window* w;
  if (!Resolve(handle, d, dc, w)) return FALSE;
  if (previous) *previous = dc->position;
  dc->position = POINT{x, y};
  return TRUE;
}

BOOL Polyline(HDC handle, const POINT* points, int count) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  DeviceContext* dc;
  Window* w;
  if (!Resolve(handle, d, dc, w)) return FALSE;
  if (!points || count < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const GdiObject* pen = Object(*d, dc->pen, GdiObject::Kind::Pen);
  if (!pen || pen->style == PS_NULL) return TRUE;
  const POINT o = Origin(*dc, *w);
  std::vector<POINT> moved(points, points + count);
  for (POINT& p : moved) {
    p.x += o.x;
    p.y += o.y;
  }
  d->display->Line(Clip(*d, *dc, *w), moved.data(), count, *pen, dc->rop2);
  return TRUE;
}

BOOL LineTo(HDC handle, int x, int y) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  DeviceContext* dc;
  Window* w;
  if (!Resolve(handle, d, dc, w)) return FALSE;
  const POINT segment[2] = {dc->position, POINT{x, y}};
  if (!Polyline(handle, segment, 2)) return FALSE;
  dc->position = POINT{x, y};
  return TRUE;
}

COLORREF GetPixel(HDC handle, int x, int y) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  DeviceContext* dc;
  Window* w;
  if (!Resolve(handle, d, dc, w)) return CLR_INVALID;
  const POINT o = Origin(*dc, *w);
  if (!Clip(*d, *dc, *w).contains(x + o.x, y + o.y)) return CLR_INVALID;
  return d->display->Pixel(x + o.x, y + o.y);
}

}  // extern "C"
