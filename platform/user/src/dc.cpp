// Device contexts, GDI objects and the drawing calls. A window or screen
// context draws on the display in desktop coordinates, clipped to what of its
// window is visible; a memory context draws into its selected bitmap.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "desktop.h"

using namespace kmx::user;

namespace kmx::user {

// A live window or screen context; false (ERROR_INVALID_HANDLE) for an unknown
// context, a memory context, or one whose window is gone.
bool Resolve(HDC handle, Desktop*& d, DeviceContext*& dc, Window*& w) {
  // All three failures (no desktop, unknown or memory context, dead window) end as a null w, so
  // one test covers them. After false the out parameters may be null or half filled and must not
  // be used.
  d = CurrentDesktop();
  dc = d ? FindDc(*d, handle) : nullptr;
  w = dc && !dc->memory ? FindWindow(*d, dc->window) : nullptr;
  if (!w) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

// Desktop position of the context's (0,0): the window's outer corner for a whole-window context,
// the client area's corner otherwise.
POINT Origin(const DeviceContext& dc, const Window& w) {
  if (dc.windowArea) return POINT{w.rect.left, w.rect.top};
  const RECTL c = w.client();
  return POINT{c.left, c.top};
}

Region Clip(Desktop& d, const DeviceContext& dc, const Window& w) {
  // The root returns before paintClip is looked at, so a paint clip has no effect on a screen
  // context.
  if (&w == &d.root) return Region(d.root.rect);  // screen contexts draw over everything
  // The visible regions and paintClip are intersected directly, so they must be in the same
  // coordinates.
  const Region& visible = dc.windowArea ? w.visibleWindow : w.visibleClient;
  return dc.clipped ? visible.Intersect(dc.paintClip) : visible;
}

}  // namespace kmx::user

namespace {

// Where a context draws.
struct Target {
  // The pointers refer into the desktop's own tables, so a Target is good only while the engine
  // lock is held and the context and bitmap stay in place.
  Desktop* d = nullptr;
  DeviceContext* dc = nullptr;
  SurfaceCanvas* canvas = nullptr;
  POINT origin{0, 0};
  // In the canvas's coordinates, as origin is: desktop coordinates for a window context, bitmap
  // coordinates for a memory context. Callers add origin to their points before drawing or testing
  // against clip.
  Region clip;
};

// Serves both sorts of context. A memory context is settled first because it has no window, and
// looking one up for it would make it fail. Callers hold the engine lock; false means the last
// error is already set.
bool ResolveTarget(HDC handle, Target& t) {
  t.d = CurrentDesktop();
  t.dc = t.d ? FindDc(*t.d, handle) : nullptr;
  if (t.dc && t.dc->memory) {
    auto it = t.d->objects.find(t.dc->bitmap);
    if (it == t.d->objects.end() || !it->second.bitmap) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    t.canvas = &it->second.bitmap->canvas;
    t.origin = POINT{0, 0};
    // The clip is the whole bitmap, so drawing outside its sides is cut off here and not by each
    // caller.
    t.clip = Region(RECTL{0, 0, t.canvas->width(), t.canvas->height()});
    return true;
  }
  Window* w = t.dc ? FindWindow(*t.d, t.dc->window) : nullptr;
  if (!w) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  t.canvas = &t.d->display->canvas();
  t.origin = Origin(*t.dc, *w);
  t.clip = Clip(*t.d, *t.dc, *w);
  return true;
}

// Stores a context with the stock drawing objects selected and returns the stored entry, not a
// copy, so that CreateCompatibleDC can go on to turn it into a memory context.
DeviceContext& NewDc(Desktop& d, HWND window, bool windowArea) {
  DeviceContext dc;
  dc.handle = d.nextDc++;
  dc.window = window;
  dc.windowArea = windowArea;
  dc.brush = StockHandle(WHITE_BRUSH);
  dc.pen = StockHandle(BLACK_PEN);
  dc.font = StockHandle(SYSTEM_FONT);
  return d.dcs[dc.handle] = dc;
}

// Window 0 stands for the root window, which gives a screen context. Every call makes a new
// context, even for the same window, so each needs its own ReleaseDC.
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
  return NewDc(*d, window, windowArea).handle;
}

// Null for an unknown handle and also for one of another kind, so a pen passed as a brush is
// refused. A delete-pending object is still found, which lets a context keep drawing with one it
// holds.
GdiObject* Object(Desktop& d, HGDIOBJ h, GdiObject::Kind kind) {
  auto it = d.objects.find(h);
  return it != d.objects.end() && it->second.kind == kind ? &it->second : nullptr;
}

// Takes the lock itself because the brush and pen creators call it without holding it, while the
// bitmap creators call it with the lock held. The lock must therefore be one that the same thread
// can take again.
HGDIOBJ AddObject(GdiObject o) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (!d) return 0;
  const HGDIOBJ h = d->nextObject++;
  d->objects[h] = std::move(o);
  return h;
}

// Walks every context, since objects keep no count of their users, apart from a bitmap's
// selectedInto.
bool InUse(Desktop& d, HGDIOBJ h) {
  for (auto& [hdc, dc] : d.dcs)
    if (dc.brush == h || dc.pen == h || dc.font == h || dc.bitmap == h) return true;
  return false;
}

// Drops what a context held that was deleted while selected.
void LetGo(Desktop& d, const DeviceContext& dc) {
  // The caller must have erased the context from d.dcs first and pass a copy of it. Otherwise
  // InUse would find the dying context itself and no pending object would ever be erased here.
  for (HGDIOBJ h : {dc.brush, dc.pen, dc.font, dc.bitmap}) {
    auto it = d.objects.find(h);
    if (it == d.objects.end()) continue;
    // The owner is compared first because the stock bitmap can sit in many contexts and never
    // records one.
    if (it->second.bitmap && it->second.bitmap->selectedInto == dc.handle) it->second.bitmap->selectedInto = 0;
    if (it->second.deletePending && !InUse(d, h)) d.objects.erase(it);
  }
}

FontKind KindOf(Desktop& d, const DeviceContext& dc);

// Caller coordinates are clamped far outside any surface, so sums of them
// cannot overflow and clipping does the rest.
constexpr int64_t kCoordinateLimit = int64_t(1) << 28;
// Two clamped values add up to at most 2^29 in size, which still fits a 32-bit integer.
int32_t Clamp(int64_t v) { return int32_t(std::clamp(v, -kCoordinateLimit, kCoordinateLimit)); }

// Turns a corner and a signed size into an ordered rectangle. With x 10 and width -4 the sides
// come out as 10 and 6 and are swapped to 6 and 10. The sums are made in 64 bits, so x + width
// cannot wrap before it is clamped.
RECTL Normalised(int x, int y, int width, int height) {
  RECTL b{Clamp(x), Clamp(y), Clamp(int64_t(x) + width), Clamp(int64_t(y) + height)};
  if (b.right < b.left) std::swap(b.left, b.right);
  if (b.bottom < b.top) std::swap(b.top, b.bottom);
  return b;
}

// Shifts from caller to canvas coordinates. The result is clamped again, so it keeps the same
// bounds as its input.
RECTL Moved(RECTL b, POINT o) {
  return RECTL{Clamp(int64_t(b.left) + o.x), Clamp(int64_t(b.top) + o.y), Clamp(int64_t(b.right) + o.x),
             Clamp(int64_t(b.bottom) + o.y)};
}
POINT Moved(int x, int y, POINT o) { return POINT{Clamp(int64_t(x) + o.x), Clamp(int64_t(y) + o.y)}; }

// Whether a rop3 reads the source.
bool UsesSource(DWORD rop) {
  // A rop3 is an eight-entry truth table indexed by pattern, source and destination bits, with the
  // source as bit 1 of the index. Comparing entries two apart shows whether the source matters:
  // SRCCOPY (0xCC) gives 0x33 against 0x00, so it does; PATCOPY (0xF0) gives 0x30 on both sides,
  // so it does not.
  const ULONG r = Rop3Of(rop);
  return ((r >> 2) & 0x33) != (r & 0x33);
}

// At this limit a 32-bit bitmap takes 16384 * 4 * 16384 = 2^30 bytes, so stride times height still
// fits a LONG.
constexpr int kMaxBitmapSide = 16384;
constexpr int kMaxTextLength = 8192;

// Bytes per row of a bitmap's bits as GetBitmapBits and SetBitmapBits see
// them: whole 16-bit words.
LONG BitsStride(const SurfaceCanvas& c) {
  // At 8 bits a width of 5 gives 6 bytes, the last one padding. Rows of 4-byte pixels are even
  // already.
  return c.bitsPerPixel() == 8 ? (c.width() + 1) & ~1 : c.width() * 4;
}

}  // namespace

extern "C" {

HDC GetDC(HWND window) { return TakeDc(window, false); }
HDC GetWindowDC(HWND window) { return TakeDc(window, true); }

// Memory contexts are refused here and belong to DeleteDC, which in turn refuses window contexts.
int ReleaseDC(HWND, HDC handle) {
  // The context alone says what to release, as the platform has it; the
  // window argument is not checked (a dead window's context still goes).
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  DeviceContext* dc = d ? FindDc(*d, handle) : nullptr;
  if (!dc || dc->memory) return 0;
  // Copied before the erase, which leaves dc dangling; LetGo needs the handle and the selected
  // objects afterwards.
  const DeviceContext gone = *dc;
  d->dcs.erase(handle);
  LetGo(*d, gone);
  return 1;
}

// The context named by `like` only has to exist; nothing is taken from it, and 0 is accepted.
HDC CreateCompatibleDC(HDC like) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (!d || (like != 0 && !FindDc(*d, like))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  DeviceContext& dc = NewDc(*d, 0, false);
  dc.memory = true;
  // A memory context starts with the stock bitmap, so ResolveTarget has a surface to find before
  // the caller selects one of its own.
  dc.bitmap = StockHandle(kDefaultBitmap);
  return dc.handle;
}

BOOL DeleteDC(HDC handle) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  DeviceContext* dc = d ? FindDc(*d, handle) : nullptr;
  if (!dc || !dc->memory) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const DeviceContext gone = *dc;
  d->dcs.erase(handle);
  LetGo(*d, gone);
  return TRUE;
}

// A memory context was made with window 0, so it gives 0, the same as an unknown handle.
HWND WindowFromDC(HDC handle) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  DeviceContext* dc = d ? FindDc(*d, handle) : nullptr;
  return dc ? dc->window : 0;
}

int GetDeviceCaps(HDC handle, int index) {
  std::lock_guard lock(EngineLock());
  Target t;
  // Memory contexts resolve as well, and the values are the display's, not those of the selected
  // bitmap.
  if (!ResolveTarget(handle, t)) return 0;
  switch (index) {
    case HORZRES: return t.d->display->width();
    case VERTRES: return t.d->display->height();
    case BITSPIXEL: return t.d->display->bitsPerPixel();
    case PLANES: return 1;
    default: return 0;
  }
}

// The pixel format comes from the display's canvas even when `like` is a memory context; `like`
// still has to resolve, so 0 is refused.
HBITMAP CreateCompatibleBitmap(HDC like, int width, int height) {
  std::lock_guard lock(EngineLock());
  Target t;
  if (!ResolveTarget(like, t)) return 0;
  if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  GdiObject o;
  o.kind = GdiObject::Kind::Bitmap;
  o.bitmap = NewBitmap(width, height, t.d->display->canvas());
  if (!o.bitmap) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  return AddObject(std::move(o));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (!d) return 0;
  // Bitmaps exist only in the display's own depth, so any other plane count or depth is refused
  // here and no conversion is done.
  if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide || planes != 1 ||
      int(bitsPerPixel) != d->display->bitsPerPixel()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  GdiObject o;
  o.kind = GdiObject::Kind::Bitmap;
  o.bitmap = NewBitmap(width, height, d->display->canvas());
  if (!o.bitmap) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  const HBITMAP h = AddObject(std::move(o));
  // The bits can be set only once the bitmap has a handle. The caller's buffer must hold height
  // rows of BitsStride bytes each, padding included.
  if (bits) SetBitmapBits(h, DWORD(BitsStride(d->objects[h].bitmap->canvas) * height), bits);
  return h;
}

// Copies top row first and returns the bytes written. Asked for 10 bytes of an 8-bit bitmap 5 wide
// and 3 high (stride 6, row 5), it writes a full row of 6 and then 4 bytes of the second row.
LONG GetBitmapBits(HBITMAP bitmap, LONG bytes, LPVOID bits) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  GdiObject* o = d ? Object(*d, bitmap, GdiObject::Kind::Bitmap) : nullptr;
  if (!o || bytes < 0 || (bytes > 0 && !bits)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const SurfaceCanvas& c = o->bitmap->canvas;
  const LONG stride = BitsStride(c), row = c.width() * (c.bitsPerPixel() / 8);
  const LONG total = std::min<LONG>(bytes, stride * c.height());
  const SURFOBJ* so = c.surface();
  for (LONG done = 0, y = 0; done < total; ++y) {
    const LONG n = std::min(stride, total - done);
    unsigned char* out = static_cast<unsigned char*>(bits) + done;
    // Clears the whole piece first, so padding bytes reach the caller as zero and not as whatever
    // the buffer held.
    std::memset(out, 0, size_t(n));
    // Rows are reached through lDelta and not the packed stride, because the surface has its own
    // spacing, which is negative for bottom-up surfaces.
    std::memcpy(out, static_cast<const unsigned char*>(so->pvScan0) + y * so->lDelta, size_t(std::min(n, row)));
    done += n;
  }
  return total;
}

// The reverse of GetBitmapBits with the same row layout: padding bytes are skipped and a short
// count ends partway through a row. The stock bitmap is refused because contexts share it.
LONG SetBitmapBits(HBITMAP bitmap, DWORD bytes, const void* bits) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  GdiObject* o = d ? Object(*d, bitmap, GdiObject::Kind::Bitmap) : nullptr;
  if (!o || o->stock || (bytes > 0 && !bits)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const SurfaceCanvas& c = o->bitmap->canvas;
  const LONG stride = BitsStride(c), row = c.width() * (c.bitsPerPixel() / 8);
  // The smaller count is picked while both are unsigned; converting bytes to LONG first would turn
  // a huge count negative.
  const LONG total = LONG(std::min<DWORD>(bytes, DWORD(stride * c.height())));
  SURFOBJ* so = c.surface();
  for (LONG done = 0, y = 0; done < total; ++y) {
    const LONG n = std::min(stride, total - done);
    std::memcpy(static_cast<unsigned char*>(so->pvScan0) + y * so->lDelta,
                static_cast<const unsigned char*>(bits) + done, size_t(std::min(n, row)));
    done += n;
  }
  return total;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  GdiObject o;
  o.kind = GdiObject::Kind::Brush;
  // The top byte of a COLORREF is not colour, so it is dropped here and in the other colour
  // setters.
  o.color = color & 0xFFFFFF;
  return AddObject(std::move(o));
}

HBRUSH KmxCreatePatternBrush(const BYTE rows[8]) {
  if (!rows) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  GdiObject o;
  o.kind = GdiObject::Kind::Brush;
  // Brush styles as this code uses them: 1 is the null brush, 2 a pattern, and others are solid.
  // Rectangle and GetObjectA depend on the same numbers.
  o.style = 2;
  // The rows are copied, so the caller's array need not outlive the call.
  std::copy(rows, rows + 8, o.pattern);
  return AddObject(std::move(o));
}

HPEN CreatePen(int style, int width, COLORREF color) {
  if (style < PS_SOLID || style > PS_NULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  GdiObject o;
  o.kind = GdiObject::Kind::Pen;
  o.style = style;
  // A negative width becomes 0, which the drawing calls treat as one pixel.
  o.width = std::max(width, 0);
  o.color = color & 0xFFFFFF;
  return AddObject(std::move(o));
}

HGDIOBJ GetStockObject(int index) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  // The lookup also serves as the range check, as an index with no stock object is not in the
  // table. The default bitmap is kept for memory contexts and not handed out.
  if (!d || index == kDefaultBitmap || !d->objects.count(StockHandle(index))) return 0;
  return StockHandle(index);
}

// Puts an object into the slot for its kind and returns the handle that was there, which callers
// keep to put back later.
HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  DeviceContext* dc = d ? FindDc(*d, handle) : nullptr;
  auto it = d ? d->objects.find(object) : decltype(d->objects.end()){};
  // The null context is tested first: with no desktop, d is null and `it` is an empty iterator
  // that must not be compared. An object waiting for deletion cannot be selected again.
  if (!dc || it == d->objects.end() || it->second.deletePending) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  GdiObject& o = it->second;
  if (o.kind == GdiObject::Kind::Bitmap) {
    // Only memory contexts hold bitmaps, and a bitmap sits in one at a time.
    if (!dc->memory || (!o.stock && o.bitmap->selectedInto && o.bitmap->selectedInto != handle)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    const HGDIOBJ previous = dc->bitmap;
    // The old bitmap is released before the new one is claimed. If the same bitmap is selected
    // twice, the other order would leave it marked as free while the context still holds it.
    auto old = d->objects.find(previous);
    if (old != d->objects.end() && old->second.bitmap && old->second.bitmap->selectedInto == handle)
      old->second.bitmap->selectedInto = 0;
    // The stock bitmap never records an owner, which is what lets several memory contexts hold it
    // at once.
    if (!o.stock) o.bitmap->selectedInto = handle;
    dc->bitmap = object;
    return previous;
  }
  HGDIOBJ* slot = o.kind == GdiObject::Kind::Brush ? &dc->brush : o.kind == GdiObject::Kind::Pen ? &dc->pen : &dc->font;
  return std::exchange(*slot, object);
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  auto it = d ? d->objects.find(object) : decltype(d->objects.end()){};
  if (!d || it == d->objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Stock objects are shared by all contexts, so deleting one reports success and leaves it in
  // place.
  if (it->second.stock) return TRUE;
  if (InUse(*d, object))
    it->second.deletePending = true;  // goes when the last context lets it go
  else
    d->objects.erase(it);
  return TRUE;
}

COLORREF SetTextColor(HDC handle, COLORREF color) {
  std::lock_guard lock(EngineLock());
  Target t;
  if (!ResolveTarget(handle, t)) return CLR_INVALID;
  return std::exchange(t.dc->textColor, color & 0xFFFFFF);
}

COLORREF SetBkColor(HDC handle, COLORREF color) {
  std::lock_guard lock(EngineLock());
  Target t;
  if (!ResolveTarget(handle, t)) return CLR_INVALID;
  return std::exchange(t.dc->bkColor, color & 0xFFFFFF);
}

int SetBkMode(HDC handle, int mode) {
  std::lock_guard lock(EngineLock());
  Target t;
  if (!ResolveTarget(handle, t)) return 0;
  if (mode != TRANSPARENT && mode != OPAQUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return std::exchange(t.dc->bkMode, mode);
}

int SetROP2(HDC handle, int mix) {
  std::lock_guard lock(EngineLock());
  Target t;
  if (!ResolveTarget(handle, t)) return 0;
  if (mix < int(R2_BLACK) || mix > int(R2_WHITE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return std::exchange(t.dc->rop2, mix);
}

// Fills with the context's selected brush. A rop that reads a source is refused, as there is none
// here; a negative width or height is allowed and reaches back from x or y.
BOOL PatBlt(HDC handle, int x, int y, int width, int height, DWORD rop) {
  std::lock_guard lock(EngineLock());
  Target t;
  if (!ResolveTarget(handle, t)) return FALSE;
  if (UsesSource(rop)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const RECTL box = Moved(Normalised(x, y, width, height), t.origin);
  t.canvas->Fill(t.clip, box, rop, Object(*t.d, t.dc->brush, GdiObject::Kind::Brush), t.dc->textColor, t.dc->bkColor,
                 t.origin);
  return TRUE;
}

// Uses the brush passed in, not the selected one.
int FillRect(HDC handle, const RECT* rect, HBRUSH brush) {
  std::lock_guard lock(EngineLock());
  Target t;
  if (!ResolveTarget(handle, t)) return 0;
  const GdiObject* b = Object(*t.d, brush, GdiObject::Kind::Brush);
  if (!rect || !b) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // An empty or inverted rectangle counts as success and draws nothing; unlike in PatBlt, the
  // sides are not swapped.
  if (rect->right <= rect->left || rect->bottom <= rect->top) return 1;
  const RECTL box = Moved(RECTL{Clamp(rect->left), Clamp(rect->top), Clamp(rect->right), Clamp(rect->bottom)}, t.origin);
  t.canvas->Fill(t.clip, box, PATCOPY, b, t.dc->textColor, t.dc->bkColor, t.origin);
  return 1;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
  std::lock_guard lock(EngineLock());
  // With no source in the rop, src is never looked at and may be 0. PatBlt takes the engine lock
  // again on the same thread.
  if (!UsesSource(rop)) return PatBlt(dest, x, y, width, height, rop);
  Target t, s;
  if (!ResolveTarget(dest, t) || !ResolveTarget(src, s)) return FALSE;
  if (width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const RECTL box = Moved(Normalised(x, y, width, height), t.origin);
  // The source point moves by the source context's own origin, so a window can be copied from as
  // well as a bitmap.
  t.canvas->Copy(t.clip, box, *s.canvas, Moved(srcX, srcY, s.origin), rop);
  return TRUE;
}

BOOL TextOutA(HDC handle, int x, int y, LPCSTR text, int count) {
  std::lock_guard lock(EngineLock());
  Target t;
  if (!ResolveTarget(handle, t)) return FALSE;
  if (count < 0 || (count > 0 && !text)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Nothing past the longest line any surface can show is drawn.
  const POINT at = Moved(x, y, t.origin);
  t.canvas->Text(t.clip, at.x, at.y, text, std::min(count, kMaxTextLength), t.dc->textColor, t.dc->bkColor,
                 t.dc->bkMode == OPAQUE, KindOf(*t.d, *t.dc));
  return TRUE;
}

BOOL MoveToEx(HDC handle, int x, int y, POINT* previous) {
  std::lock_guard lock(EngineLock());
  Target t;
  if (!ResolveTarget(handle, t)) return FALSE;
  if (previous) *previous = t.dc->position;
  // Kept in the caller's coordinates without the origin, so a window that moves between calls does
  // not disturb it; the origin is added when a line is drawn.
  t.dc->position = POINT{x, y};
  return TRUE;
}

// Works on a moved copy, leaving the caller's points unchanged. A null pen succeeds without
// drawing, but bad arguments fail before the pen is looked at.
BOOL Polyline(HDC handle, const POINT* points, int count) {
  std::lock_guard lock(EngineLock());
  Target t;
  if (!ResolveTarget(handle, t)) return FALSE;
  if (!points || count < 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const GdiObject* pen = Object(*t.d, t.dc->pen, GdiObject::Kind::Pen);
  if (!pen || pen->style == PS_NULL) return TRUE;
  // Line ends go to the engine in 28.4 fixed point: keep them well inside it.
  constexpr int32_t limit = 1 << 20;
  std::vector<POINT> moved(points, points + count);
  for (POINT& p : moved) {
    p = Moved(p.x, p.y, t.origin);
    p.x = std::clamp(p.x, -limit, limit);
    p.y = std::clamp(p.y, -limit, limit);
  }
  if (pen->width > 1 && pen->style == PS_SOLID) {
    // A wide pen: the line drawn again beside itself, across its minor axis.
    for (int i = 0; i + 1 < count; ++i) {
      // Steepness is judged for each segment, because a polyline may turn: a steep line is widened
      // sideways, a flat one up and down.
      const bool steep = std::abs(moved[i + 1].y - moved[i].y) > std::abs(moved[i + 1].x - moved[i].x);
      // Covers exactly `width` offsets around the line: width 3 gives -1, 0, 1 and width 4 gives
      // -2, -1, 0, 1.
      for (int k = -(pen->width / 2); k < pen->width - pen->width / 2; ++k) {
        // A fresh copy for each offset, so the shifts do not add up.
        POINT seg[2] = {moved[i], moved[i + 1]};
        for (POINT& p : seg) (steep ? p.x : p.y) += k;
        t.canvas->Line(t.clip, seg, 2, *pen, t.dc->rop2);
      }
    }
    return TRUE;
  }
  t.canvas->Line(t.clip, moved.data(), count, *pen, t.dc->rop2);
  return TRUE;
}

BOOL LineTo(HDC handle, int x, int y) {
  std::lock_guard lock(EngineLock());
  Target t;
  if (!ResolveTarget(handle, t)) return FALSE;
  // Both ends are in caller coordinates; Polyline adds the origin, so adding it here would shift
  // the line twice.
  const POINT segment[2] = {t.dc->position, POINT{x, y}};
  if (!Polyline(handle, segment, 2)) return FALSE;
  // Moves on only after Polyline succeeds, which includes a null pen that draws nothing.
  t.dc->position = POINT{x, y};
  return TRUE;
}

COLORREF GetPixel(HDC handle, int x, int y) {
  std::lock_guard lock(EngineLock());
  Target t;
  if (!ResolveTarget(handle, t)) return CLR_INVALID;
  const POINT at = Moved(x, y, t.origin);
  // A pixel hidden or outside the surface gives CLR_INVALID; this test also keeps the read inside
  // the canvas.
  if (!t.clip.Contains(at.x, at.y)) return CLR_INVALID;
  return t.canvas->Pixel(at.x, at.y);
}

}  // extern "C"

// ---- Drawing additions: rectangles, formatted text, stretching, object queries.

namespace {

// Font style 1 is the dialog font; anything else, even a missing font object, falls back to the
// fixed one.
FontKind KindOf(Desktop& d, const DeviceContext& dc) {
  auto it = d.objects.find(dc.font);
  return it != d.objects.end() && it->second.kind == GdiObject::Kind::Font && it->second.style == 1 ? FontKind::Dialog
                                                                                                    : FontKind::Fixed;
}

// A line of text without its prefix marks, and which character is underlined.
struct ShownLine {
  std::string text;
  int underline = -1;
};

// Drops each '&' mark and notes the index, in the stripped text, of the character after it. "Save
// &As" becomes "Save As" with underline 5, and "A&&B" becomes "A&B" with none. A lone '&' at the
// end vanishes, and of several marks the last one counts. Without prefix the text passes through
// unchanged.
ShownLine StripPrefix(const std::string& line, bool prefix) {
  ShownLine out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (prefix && line[i] == '&') {
      if (i + 1 < line.size() && line[i + 1] == '&') {
        out.text.push_back('&');
        ++i;
      } else if (i + 1 < line.size()) {
        out.underline = int(out.text.size());
      }
      continue;
    }
    out.text.push_back(line[i]);
  }
  return out;
}

// Splits text into the lines DrawTextA shows: at line breaks, and with
// DT_WORDBREAK between words where a line would pass `width`.
std::vector<std::string> Lines(FontKind font, const std::string& text, UINT format, int width, bool prefix) {
  std::vector<std::string> out;
  // Single-line wins over word breaking. Line breaks are removed, not replaced by a space:
  // "a\r\nb" becomes "ab".
  if (format & DT_SINGLELINE) {
    std::string one;
    for (char c : text)
      if (c != '\r' && c != '\n') one.push_back(c);
    out.push_back(one);
    return out;
  }
  size_t start = 0;
  // The <= lets empty text give one empty line and text ending in a break give an empty last line:
  // "a\n" yields "a" and "".
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string para = text.substr(start, end - start);
    if (!para.empty() && para.back() == '\r') para.pop_back();
    if (!(format & DT_WORDBREAK)) {
      out.push_back(para);
    } else {
      std::string line;
      size_t i = 0;
      while (i < para.size()) {
        size_t j = para.find(' ', i);
        if (j == std::string::npos) j = para.size();
        const std::string word = para.substr(i, j - i);
        const std::string candidate = line.empty() ? word : line + " " + word;
        // Measured without the prefix marks, as they take no room when drawn, but the lines are
        // stored with them so that DrawTextA can still find the underline.
        const ShownLine shown = StripPrefix(candidate, prefix);
        // A line is broken only if it already holds something, so a word wider than the rectangle
        // stays whole on its own line. With equal-width characters and room for eight, "one two
        // three" gives "one two" and "three".
        if (!line.empty() && TextWidth(font, shown.text.data(), int(shown.text.size())) > width) {
          out.push_back(line);
          line = word;
        } else {
          line = candidate;
        }
        i = j + 1;
      }
      out.push_back(line);
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

extern "C" {

// Splits the text once, then either measures the lines (DT_CALCRECT, which draws nothing and
// rewrites the rectangle) or draws them from the top down. Either way it returns a height measured
// from the rectangle's top.
int DrawTextA(HDC handle, LPCSTR text, int count, RECT* rect, UINT format) {
  std::lock_guard lock(EngineLock());
  Target t;
  if (!ResolveTarget(handle, t)) return 0;
  if (!text || !rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A negative count means the text ends at its null; with any other count it need not have one.
  const size_t n = count < 0 ? std::strlen(text) : size_t(count);
  const std::string all(text, std::min<size_t>(n, kMaxTextLength));
  const FontKind font = KindOf(*t.d, *t.dc);
  const int height = CellHeight(font);
  const bool prefix = !(format & DT_NOPREFIX);
  const int width = std::max<int>(0, rect->right - rect->left);
  const std::vector<std::string> lines = Lines(font, all, format, width, prefix);
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (const std::string& l : lines) {
      const ShownLine s = StripPrefix(l, prefix);
      widest = std::max(widest, TextWidth(font, s.text.data(), int(s.text.size())));
    }
    // Left and top stay put. The width becomes that of the widest line, even if this is more than
    // the rectangle had.
    rect->right = rect->left + widest;
    rect->bottom = rect->top + height * int(lines.size());
    return height * int(lines.size());
  }
  int y = rect->top;
  if (format & DT_SINGLELINE) {
    // With top 10, bottom 40 and a cell height of 16, y is 10 + (30 - 16) / 2 = 17. Both vertical
    // flags are ignored for text of more than one line.
    if (format & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - height) / 2;
    else if (format & DT_BOTTOM) y = rect->bottom - height;
  }
  // DT_NOCLIP lifts only the limit of the rectangle; the context's own clip still applies.
  Region clip = t.clip;
  if (!(format & DT_NOCLIP))
    clip = clip.Intersect(Region(Moved(RECTL{Clamp(rect->left), Clamp(rect->top), Clamp(rect->right),
                                             Clamp(rect->bottom)}, t.origin)));
  for (const std::string& l : lines) {
    const ShownLine s = StripPrefix(l, prefix);
    const int w = TextWidth(font, s.text.data(), int(s.text.size()));
    int x = rect->left;
    if (format & DT_CENTER) x = rect->left + (rect->right - rect->left - w) / 2;
    else if (format & DT_RIGHT) x = rect->right - w;
    const POINT at = Moved(x, y, t.origin);
    t.canvas->Text(clip, at.x, at.y, s.text.data(), int(s.text.size()), t.dc->textColor, t.dc->bkColor,
                   t.dc->bkMode == OPAQUE, font, s.underline);
    y += height;
  }
  // Counts any gap above the text too: in the example above, 17 + 16 - 10 = 23.
  return y - rect->top;
}

// Measures the text as TextOutA draws it, in one line and with '&' as an ordinary character,
// unlike DrawTextA.
BOOL GetTextExtentPoint32A(HDC handle, LPCSTR text, int count, SIZE* size) {
  std::lock_guard lock(EngineLock());
  Target t;
  if (!ResolveTarget(handle, t)) return FALSE;
  if (!size || count < 0 || (count > 0 && !text)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const FontKind font = KindOf(*t.d, *t.dc);
  *size = SIZE{TextWidth(font, text, std::min(count, kMaxTextLength)), CellHeight(font)};
  return TRUE;
}

BOOL GetTextMetricsA(HDC handle, TEXTMETRICA* metrics) {
  std::lock_guard lock(EngineLock());
  Target t;
  if (!ResolveTarget(handle, t)) return FALSE;
  if (!metrics) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const bool dialog = KindOf(*t.d, *t.dc) == FontKind::Dialog;
  const int height = dialog ? kDialogFontHeight : kFontHeight;
  // The baseline lies at the bottom of the glyph box: the blank rows above it plus the glyph
  // height. What remains of the cell is the descent.
  const int ascent = (dialog ? kDialogFontTop : kFontTop) + kGlyphHeight;
  *metrics = TEXTMETRICA{height, ascent, height - ascent, 0, 0, dialog ? DialogAverageWidth() : kFontAdvance,
                         dialog ? kGlyphWidth + 1 : kFontAdvance};
  return TRUE;
}

// Fills the inside with the selected brush and draws the outline with the selected pen, each left
// out if it is null.
BOOL Rectangle(HDC handle, int left, int top, int right, int bottom) {
  std::lock_guard lock(EngineLock());
  Target t;
  if (!ResolveTarget(handle, t)) return FALSE;
  const RECTL box = Moved(Normalised(left, top, int(int64_t(right) - left), int(int64_t(bottom) - top)), t.origin);
  if (EmptyRect(box)) return TRUE;
  const GdiObject* brush = Object(*t.d, t.dc->brush, GdiObject::Kind::Brush);
  const GdiObject* pen = Object(*t.d, t.dc->pen, GdiObject::Kind::Pen);
  // The outline's thickness: 0 for a null or missing pen, which makes inner equal to box so the
  // fill covers everything. A pen of width 0 still draws one pixel.
  const int w = pen && pen->style != PS_NULL ? std::max(pen->width, 1) : 0;
  const RECTL inner{box.left + w, box.top + w, box.right - w, box.bottom - w};
  if (brush && brush->style != 1 && !EmptyRect(inner))
    t.canvas->Fill(t.clip, inner, PATCOPY, brush, t.dc->textColor, t.dc->bkColor, t.origin);
  if (!w) return TRUE;
  if (pen->style == PS_SOLID || w > 1) {
    // The outline lies inside the rectangle, `w` pixels wide.
    GdiObject solid;
    solid.color = pen->color;
    // Only the band between box and inner is filled. For a box from 10 to 20 and w 2, inner runs
    // from 12 to 18.
    const Region ring = Region(box).Subtract(Region(inner));
    t.canvas->Fill(t.clip.Intersect(ring), box, PATCOPY, &solid, 0, 0, t.origin);
    return TRUE;
  }
  // Right and bottom are exclusive, so the last pixel row and column are one less; the fifth point
  // returns to the first to close the outline.
  const POINT corners[5] = {{box.left, box.top}, {box.right - 1, box.top}, {box.right - 1, box.bottom - 1},
                            {box.left, box.bottom - 1}, {box.left, box.top}};
  t.canvas->Line(t.clip, corners, 5, *pen, t.dc->rop2);
  return TRUE;
}

int FrameRect(HDC handle, const RECT* rect, HBRUSH brush) {
  std::lock_guard lock(EngineLock());
  Target t;
  if (!ResolveTarget(handle, t)) return 0;
  const GdiObject* b = Object(*t.d, brush, GdiObject::Kind::Brush);
  if (!rect || !b) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (rect->right <= rect->left || rect->bottom <= rect->top) return 1;
  const RECTL box = Moved(RECTL{Clamp(rect->left), Clamp(rect->top), Clamp(rect->right), Clamp(rect->bottom)}, t.origin);
  // One pixel thick whatever the brush. A 4 by 3 rectangle has an inside of 2 by 1, leaving 10
  // pixels in the ring.
  const Region ring = Region(box).Subtract(Region(RECTL{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1}));
  t.canvas->Fill(t.clip.Intersect(ring), box, PATCOPY, b, t.dc->textColor, t.dc->bkColor, t.origin);
  return 1;
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop) {
  std::lock_guard lock(EngineLock());
  // Equal sizes need no scaling and go to BitBlt, which also accepts a window context as the
  // source; the scaling path below does not.
  if (width == srcWidth && height == srcHeight) return BitBlt(dest, x, y, width, height, src, srcX, srcY, rop);
  Target t, s;
  if (!ResolveTarget(dest, t) || !ResolveTarget(src, s)) return FALSE;
  if (width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0 || width > kMaxBitmapSide ||
      height > kMaxBitmapSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Nearest pixels of the source into a bitmap of the target's size, then one copy.
  std::shared_ptr<BitmapSurface> scaled = NewBitmap(width, height, *t.canvas);
  if (!scaled || scaled->canvas.bitsPerPixel() != s.canvas->bitsPerPixel() || !s.dc->memory) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const SURFOBJ* from = s.canvas->surface();
  SURFOBJ* to = scaled->canvas.surface();
  const int bytes = s.canvas->bitsPerPixel() / 8;
  for (int row = 0; row < height; ++row) {
    const int64_t sy = int64_t(srcY) + int64_t(row) * srcHeight / height;
    for (int col = 0; col < width; ++col) {
      // Each target column maps back to a source column, rounding down: 2 columns stretched to 4
      // read 0, 0, 1, 1, and 4 shrunk to 2 read 0, 2. The product is made in 64 bits.
      const int64_t sx = int64_t(srcX) + int64_t(col) * srcWidth / width;
      unsigned char* out = static_cast<unsigned char*>(to->pvScan0) + int64_t(row) * to->lDelta + col * bytes;
      // The pixels are read straight from memory with no clip region, so this test keeps the read
      // inside the source; points outside it become zero pixels.
      if (sx < 0 || sy < 0 || sx >= s.canvas->width() || sy >= s.canvas->height()) {
        std::memset(out, 0, size_t(bytes));
        continue;
      }
      std::memcpy(out, static_cast<const unsigned char*>(from->pvScan0) + sy * from->lDelta + sx * bytes,
                  size_t(bytes));
    }
  }
  const RECTL box = Moved(Normalised(x, y, width, height), t.origin);
  t.canvas->Copy(t.clip, box, scaled->canvas, POINT{0, 0}, rop);
  return TRUE;
}

int GetObjectA(HGDIOBJ object, int size, LPVOID buffer) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  auto it = d ? d->objects.find(object) : decltype(d->objects.end()){};
  if (!d || it == d->objects.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const GdiObject& o = it->second;
  // Shared ending for all kinds: a null buffer asks for the size needed, a buffer that is too
  // small fails with 0, and otherwise the record is copied and its size returned.
  auto give = [&](const auto& record) {
    if (!buffer) return int(sizeof record);
    if (size < int(sizeof record)) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(buffer, &record, sizeof record);
    return int(sizeof record);
  };
  switch (o.kind) {
    case GdiObject::Kind::Bitmap: {
      const SurfaceCanvas& c = o.bitmap->canvas;
      // The bits pointer is left null; the contents are reached through GetBitmapBits, which uses
      // the same row stride as reported here.
      return give(BITMAP{0, c.width(), c.height(), BitsStride(c), 1, WORD(c.bitsPerPixel()), nullptr});
    }
    case GdiObject::Kind::Pen: return give(LOGPEN{UINT(o.style), POINT{o.width, 0}, o.color});
    case GdiObject::Kind::Brush:
      return give(LOGBRUSH{o.style == 1 ? BS_NULL : o.style == 2 ? BS_PATTERN : BS_SOLID, o.color, 0});
    case GdiObject::Kind::Font: {
      const int height = o.style == 1 ? kDialogFontHeight : kFontHeight;
      // A font is described by a single int, its cell height, and not by a LOGFONT.
      return give(height);
    }
  }
  return 0;
}

HGDIOBJ GetCurrentObject(HDC handle, UINT type) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  DeviceContext* dc = d ? FindDc(*d, handle) : nullptr;
  if (!dc) return 0;
  switch (type) {
    case 1: return dc->pen;     // OBJ_PEN
    case 2: return dc->brush;   // OBJ_BRUSH
    case 6: return dc->font;    // OBJ_FONT
    case 7: return dc->bitmap;  // OBJ_BITMAP
    default: return 0;
  }
}

COLORREF SetPixel(HDC handle, int x, int y, COLORREF color) {
  std::lock_guard lock(EngineLock());
  Target t;
  if (!ResolveTarget(handle, t)) return CLR_INVALID;
  GdiObject solid;
  solid.color = color & 0xFFFFFF;
  const POINT at = Moved(x, y, t.origin);
  // A fill of one pixel, so clipping works as for any other drawing. The colour is returned even
  // if the pixel is clipped away.
  t.canvas->Fill(t.clip, RECTL{at.x, at.y, at.x + 1, at.y + 1}, PATCOPY, &solid, 0, 0, t.origin);
  return color & 0xFFFFFF;
}

}  // extern "C"
