// Painting: update regions, the erasing the window manager owes a window,
// BeginPaint and EndPaint, system colours and metrics, the cursor shape.
#include <algorithm>
#include <cstring>

#include "desktop.h"
#include "kmx/user_test.h"
#include "message.h"

namespace kmx::user {

namespace {

// Indexed by the system colour number, so the order of the entries must not change.
constexpr COLORREF kDefaultColors[KMX_SYSCOLOR_COUNT] = {
    RGB(192, 192, 192),  // scroll bar
    KMX_DESKTOP_COLOR,   // background
    KMX_CAPTION_COLOR,   // active caption
    RGB(128, 128, 128),  // inactive caption
    RGB(192, 192, 192),  // menu
    RGB(255, 255, 255),  // window
    RGB(0, 0, 0),        // window frame
    RGB(0, 0, 0),        // menu text
    RGB(0, 0, 0),        // window text
    RGB(255, 255, 255),  // caption text
    KMX_FRAME_COLOR,     // active border
    KMX_FRAME_COLOR,     // inactive border
    RGB(128, 128, 128),  // application workspace
    RGB(0, 0, 128),      // highlight
    RGB(255, 255, 255),  // highlight text
    RGB(192, 192, 192),  // button face
    RGB(128, 128, 128),  // button shadow
    RGB(128, 128, 128),  // grey text
    RGB(0, 0, 0),        // button text
    RGB(192, 192, 192),  // inactive caption text
    RGB(255, 255, 255),  // button highlight
};

// Needs the engine lock, and the window pointer is good only while that lock is held. Sets d even
// when it fails; d is null if there is no desktop. The root window is refused like an unknown
// handle.
Window* Find(Desktop*& d, HWND h) {
  d = CurrentDesktop();
  Window* w = d ? FindWindow(*d, h) : nullptr;
  if (!w || w == &d->root) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return w;
}

// Walks up through the parents, so a hidden ancestor hides the window too; the walk ends at the
// first window that is not a child.
bool Showing(Desktop& d, const Window* w) {
  for (; w; w = w->child() ? FindWindow(d, w->parent) : nullptr)
    if (!w->visible) return false;
  return true;
}

// Puts a window ahead of its children, depth first: for a list of A and B where A has the child C,
// the result is A, C, B. Each handle listed must have an entry in d.windows, since the pointer is
// used unchecked.
void Tree(Desktop& d, const std::vector<HWND>& list, std::vector<Window*>& out) {
  for (HWND h : list) {
    Window* w = d.windows[h].get();
    out.push_back(w);
    Tree(d, w->children, out);
  }
}

// A client context that draws only in the window's update region.
HDC PaintDc(HWND h, const Region& area) {
  const HDC dc = GetDC(h);
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (DeviceContext* c = d ? FindDc(*d, dc) : nullptr) {
    c->clipped = true;
    c->paintClip = area;
  }
  return dc;
}

std::mutex& BeepLock() {
  static std::mutex lock;
  return lock;
}
std::vector<UINT>& BeepLog() {
  static std::vector<UINT> log;
  return log;
}

}  // namespace

// Gives each colour a brush object of its own, marked as stock. SetSysColors later recolours that
// object in place, so a brush handle handed out earlier stays valid.
void InitSystemColors(Desktop& d) {
  for (int i = 0; i < KMX_SYSCOLOR_COUNT; ++i) {
    d.sysColors[i] = kDefaultColors[i];
    GdiObject brush;
    brush.kind = GdiObject::Kind::Brush;
    brush.stock = true;
    brush.color = kDefaultColors[i];
    d.sysBrushes[i] = d.nextObject++;
    d.objects[d.sysBrushes[i]] = brush;
  }
}

void FlushPending() {
  // Window procedures must not run while this thread holds the engine lock. The flags stay set,
  // and a later call does the work; the message loop makes one on each pass.
  if (EngineMutex::HeldHere()) return;
  const DWORD self = GetCurrentThreadId();
  // Handling these messages can create new work, so the scan is repeated. The limit of four keeps
  // a window that invalidates itself while erasing from holding the thread here; what is left
  // keeps its flags for the next call.
  for (int round = 0; round < 4; ++round) {
    // Copied values in place of window pointers, because a message sent to one window may destroy
    // another in the list.
    struct Due {
      HWND h;
      bool nc;
      bool erase;
      Region area;
    };
    std::vector<Due> due;
    {
      std::lock_guard lock(EngineLock());
      Desktop* d = CurrentDesktop();
      if (!d) return;
      std::vector<Window*> all;
      Tree(*d, d->zorder, all);
      for (Window* w : all) {
        // Windows of other threads are left for their own threads, whose loops call this too. A
        // window not yet marked created keeps its flags until it is.
        if (w->thread != self || !w->cls || (!w->ncPaint && !w->erase) || !w->created) continue;
        due.push_back({w->handle, w->ncPaint, w->erase, w->update});
        // Cleared before anything is sent, so damage done by the handlers sets the flags anew and
        // is seen in the next round.
        w->ncPaint = w->erase = false;
      }
    }
    if (due.empty()) return;
    for (const Due& x : due) {
      if (x.nc) SendMessageA(x.h, WM_NCPAINT, 1, 0);
      // Erasing does not empty the update region, so WM_PAINT still follows. With nothing in the
      // area the erase request is simply dropped.
      if (x.erase && !x.area.Empty()) {
        const HDC dc = PaintDc(x.h, x.area);
        SendMessageA(x.h, WM_ERASEBKGND, dc, 0);
        ReleaseDC(x.h, dc);
      }
    }
  }
}

// Changes nothing, so the same window is returned until its update region is emptied. The filter
// accepts that one window, not its children. Hidden windows keep their region and are passed over.
HWND NextPaintWindow(DWORD thread, HWND filter) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (!d) return 0;
  std::vector<Window*> all;
  Tree(*d, d->zorder, all);
  for (Window* w : all)
    if (w->thread == thread && w->cls && w->created && !w->update.Empty() && (!filter || filter == w->handle) &&
        Showing(*d, w))
      return w->handle;
  return 0;
}

void ValidateAfterPaint(HWND h) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  // The paint handler may have destroyed its window; there is then nothing to do.
  if (Window* w = Find(d, h)) {
    w->update = Region();
    w->erase = false;
  }
}

void PaintNonClient(HWND h) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  if (Window* w = Find(d, h)) PaintFrame(*d, *w, w->visibleWindow);
}

}  // namespace kmx::user

using namespace kmx::user;

namespace kmx::test {
std::vector<UINT> Beeps() {
  std::lock_guard lock(BeepLock());
  // Returns a copy, so the caller can read it after the lock is released.
  return BeepLog();
}
void ClearBeeps() {
  std::lock_guard lock(BeepLock());
  BeepLog().clear();
}
}  // namespace kmx::test

extern "C" {

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  if (!paint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Region area;
  bool erase;
  RECTL client;
  {
    std::lock_guard lock(EngineLock());
    Desktop* d;
    Window* w = Find(d, window);
    if (!w) return 0;
    // The region and the erase flag are taken and cleared together, before any message is sent.
    // What is invalidated during the painting therefore forms a new region and leads to another
    // WM_PAINT.
    area = w->update;
    erase = w->erase;
    w->update = Region();
    w->erase = false;
    client = w->client();
  }
  HDC dc = PaintDc(window, area);
  *paint = PAINTSTRUCT{};
  paint->hdc = dc;
  // Sent with the engine lock released. A zero answer means the procedure did not erase, and
  // fErase then tells the painter to do it.
  if (erase && !area.Empty()) paint->fErase = SendMessageA(window, WM_ERASEBKGND, dc, 0) ? FALSE : TRUE;
  const RECTL b = area.Empty() ? RECTL{client.left, client.top, client.left, client.top} : area.Bounds();
  // Turns the bounds into client coordinates: with the client area at (100, 50), bounds of (110,
  // 60, 150, 90) become (10, 10, 50, 40). An empty region gives an all-zero rectangle.
  paint->rcPaint = RECT{b.left - client.left, b.top - client.top, b.right - client.left, b.bottom - client.top};
  return dc;
}

// Only releases the context; the update region was already emptied in BeginPaint.
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (!paint) return FALSE;
  ReleaseDC(window, paint->hdc);
  return TRUE;
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
  {
    std::lock_guard lock(EngineLock());
    Desktop* d;
    Window* w = Find(d, window);
    if (!w) return FALSE;
    const RECTL c = w->client();
    // The rectangle comes in client coordinates and is moved to those of the update region; null
    // means the whole client area.
    const RECTL area = rect ? RECTL{c.left + rect->left, c.top + rect->top, c.left + rect->right, c.top + rect->bottom}
                            : c;
    // Without WS_CLIPCHILDREN the parent's painting covers its children, so
    // they are painted again after it.
    Invalidate(*d, *w, Region(area).Intersect(w->visibleClient), erase != 0, !(w->style & WS_CLIPCHILDREN));
  }
  // Called after the block has released the engine lock, since it sends messages. Erasing for this
  // thread's windows happens now, while WM_PAINT waits for the loop or UpdateWindow.
  FlushPending();
  return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  Window* w = Find(d, window);
  if (!w) return FALSE;
  const RECTL c = w->client();
  if (!rect) {
    w->update = Region();
  } else {
    w->update = w->update.Subtract(
        Region(RECTL{c.left + rect->left, c.top + rect->top, c.left + rect->right, c.top + rect->bottom}));
  }
  return TRUE;
}

// Paints the window and its descendants that belong to this thread by sending WM_PAINT directly,
// past the message queue. Handles are collected first because the procedures run without the lock
// and may destroy windows.
BOOL UpdateWindow(HWND window) {
  std::vector<HWND> due;
  {
    std::lock_guard lock(EngineLock());
    Desktop* d;
    Window* w = Find(d, window);
    if (!w) return FALSE;
    std::vector<Window*> all{w};
    Tree(*d, w->children, all);
    for (Window* x : all)
      if (!x->update.Empty() && x->thread == GetCurrentThreadId()) due.push_back(x->handle);
  }
  FlushPending();
  for (HWND h : due) {
    bool still;
    {
      std::lock_guard lock(EngineLock());
      Desktop* d;
      Window* w = Find(d, h);
      // Looked up again because an earlier handler may have destroyed this window or already
      // painted it.
      still = w && !w->update.Empty();
    }
    if (still) {
      SendMessageA(h, WM_PAINT, 0, 0);
      // Empties the region even if the handler did not call BeginPaint, as DispatchMessageA does.
      ValidateAfterPaint(h);
    }
  }
  return TRUE;
}

// Marks the damage first, then either paints at once with RDW_UPDATENOW or just sends the owed
// frame and erase messages. UpdateWindow does its own flush, so that path needs none here.
BOOL RedrawWindow(HWND window, const RECT* rect, HRGN, UINT flags) {
  if (flags & RDW_INVALIDATE) {
    std::lock_guard lock(EngineLock());
    Desktop* d;
    Window* w = Find(d, window);
    if (!w) return FALSE;
    const RECTL c = w->client();
    const RECTL area = rect ? RECTL{c.left + rect->left, c.top + rect->top, c.left + rect->right, c.top + rect->bottom}
                            : c;
    Invalidate(*d, *w, Region(area).Intersect(w->visibleClient), (flags & RDW_ERASE) != 0,
               (flags & RDW_ALLCHILDREN) != 0 || !(w->style & WS_CLIPCHILDREN));
    // Only sets the flag; FlushPending sends the WM_NCPAINT once the lock is free. RDW_FRAME has
    // an effect only together with RDW_INVALIDATE.
    if (flags & RDW_FRAME) w->ncPaint = true;
  }
  if (flags & RDW_UPDATENOW) return UpdateWindow(window);
  FlushPending();
  return TRUE;
}

// Only reads the region. When it is empty the rectangle is all zero and the result is FALSE.
BOOL GetUpdateRect(HWND window, RECT* rect, BOOL) {
  std::lock_guard lock(EngineLock());
  Desktop* d;
  Window* w = Find(d, window);
  if (!w) return FALSE;
  const RECTL c = w->client();
  if (rect) {
    const RECTL b = w->update.Empty() ? RECTL{c.left, c.top, c.left, c.top} : w->update.Bounds();
    *rect = RECT{b.left - c.left, b.top - c.top, b.right - c.left, b.bottom - c.top};
  }
  return w->update.Empty() ? FALSE : TRUE;
}

// A bad index gives 0, which is also the value of black, so the result alone cannot show the
// error.
DWORD GetSysColor(int index) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (!d || index < 0 || index >= KMX_SYSCOLOR_COUNT) return 0;
  return d->sysColors[index];
}

HBRUSH GetSysColorBrush(int index) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (!d || index < 0 || index >= KMX_SYSCOLOR_COUNT) return 0;
  return d->sysBrushes[index];
}

BOOL SetSysColors(int count, const int* indices, const COLORREF* colors) {
  if (count < 0 || (count > 0 && (!indices || !colors))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<HWND> tops;
  {
    std::lock_guard lock(EngineLock());
    Desktop* d = CurrentDesktop();
    if (!d) return FALSE;
    for (int i = 0; i < count; ++i) {
      const int k = indices[i];
      // Bad indices are skipped and the other pairs still apply.
      if (k < 0 || k >= KMX_SYSCOLOR_COUNT) continue;
      // Keeps the low 24 bits, the three colour bytes: 0x01020304 becomes 0x020304.
      d->sysColors[k] = colors[i] & 0xFFFFFF;
      d->objects[d->sysBrushes[k]].color = colors[i] & 0xFFFFFF;
    }
    // Copied so the windows can be told without holding the engine lock.
    tops = d->zorder;
  }
  for (HWND h : tops) NotifySystem(h, WM_SYSCOLORCHANGE, 0, 0);
  {
    std::lock_guard lock(EngineLock());
    // Looked up afresh, because the lock was released while the procedures ran.
    Desktop* d = CurrentDesktop();
    if (!d) return FALSE;
    PaintDesktop(*d);
    // The new colours can show anywhere, so the visible client area of every window is invalidated
    // with erasing. The loop reaches the children by itself, so the last argument is false.
    for (auto& [h, w] : d->windows) Invalidate(*d, *w, w->visibleClient, true, false);
  }
  FlushPending();
  return TRUE;
}

// The screen size comes from the root window's right and bottom edges, or 0 without a desktop. The
// other metrics are constants, and an unlisted index gives 0.
int GetSystemMetrics(int index) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  switch (index) {
    case SM_CXSCREEN: return d ? d->root.rect.right : 0;
    case SM_CYSCREEN: return d ? d->root.rect.bottom : 0;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL: return 16;
    case SM_CYCAPTION:
    case SM_CYMENU:
    case SM_CXSIZE:
    case SM_CYSIZE: return KMX_CAPTION_HEIGHT;
    case SM_CXBORDER:
    case SM_CYBORDER: return KMX_BORDER_WIDTH;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return KMX_DLGFRAME_WIDTH;
    case SM_CXFRAME:
    case SM_CYFRAME: return KMX_THICKFRAME_WIDTH;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    default: return 0;
  }
}

UINT SetSystemPaletteUse(HDC dc, UINT use) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (!d || !FindDc(*d, dc) || (use != SYSPAL_STATIC && use != SYSPAL_NOSTATIC)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SYSPAL_ERROR;
  }
  // Stores the new value and returns the previous one, so a caller can put it back later.
  return std::exchange(d->paletteUse, use);
}

UINT GetSystemPaletteUse(HDC dc) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (!d || !FindDc(*d, dc)) return SYSPAL_ERROR;
  return d->paletteUse;
}

HCURSOR SetCursor(HCURSOR cursor) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  // Returns the previous shape, or 0 without a desktop. The new one is only stored here.
  return d ? std::exchange(d->cursorShape, cursor) : 0;
}

// Records the type for Beeps to return. It uses its own lock and does not need a desktop.
BOOL MessageBeep(UINT type) {
  std::lock_guard lock(BeepLock());
  BeepLog().push_back(type);
  return TRUE;
}

}  // extern "C"
