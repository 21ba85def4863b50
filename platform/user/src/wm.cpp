// Window classes, the default window procedure, window data, focus,
// activation, enabling, capture and enumeration.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "desktop.h"
#include "message.h"


using namespace kmx::user;

namespace {

// Serves the Win32 window calls from one shared Desktop record, which holds the classes, windows,
// z-order, focus, active window and capture. Handles become Window records through Find, which
// sets the last error and refuses the desktop's own root window; its result is used while
// EngineLock is held. Calls that must tell windows about a change update the record under the
// lock, leave that scope, and then send the messages, so a window procedure runs against state
// that is already settled. SetFocus, SetActiveWindow and the WM_ACTIVATE case of DefWindowProcA
// can re-enter one another, and their early returns on an unchanged handle end that recursion.
Window* Find(HWND h) {
  Desktop* d = CurrentDesktop();
  Window* w = d ? FindWindow(*d, h) : nullptr;
  if (!w || w == &d->root) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return w;
}

// Makes the key of the class table, so "Edit" and "EDIT" name the same class. The cast to unsigned
// char matters because std::tolower is undefined for negative values, which a plain char above 127
// can have.
std::string Lower(const char* s) {
  std::string key(s);
  for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace

extern "C" {

// Adds a class to the current desktop under its lower-cased name and returns a fresh atom, or 0
// with the last error set. The class is held by shared_ptr, because windows refer to the same
// record that the table holds.
ATOM RegisterClassA(const WNDCLASSA* wc) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  // The order of these tests counts: a name that is null or really a small integer must be ruled
  // out before *lpszClassName reads its first character. The extra window bytes may run from 0 to
  // 1024.
  if (!d || !wc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) || !*wc->lpszClassName ||
      wc->cbWndExtra < 0 || wc->cbWndExtra > 1024) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string key = Lower(wc->lpszClassName);
  if (d->classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_shared<WindowClass>();
  c->name = wc->lpszClassName;
  c->atom = d->nextAtom++;
  c->style = wc->style;
  c->proc = wc->lpfnWndProc;
  c->instance = wc->hInstance;
  c->icon = wc->hIcon;
  c->cursor = wc->hCursor;
  c->background = wc->hbrBackground;
  c->wndExtra = wc->cbWndExtra;
  d->classes[key] = c;
  return c->atom;
}

// Removes a class only when no window on the desktop still points to it. The instance argument
// plays no part in the lookup.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  std::shared_ptr<WindowClass> c = d ? FindClass(*d, className) : nullptr;
  if (!c) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
  }
  for (auto& [h, w] : d->windows)
    if (w->cls == c) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);  // still in use
      return FALSE;
    }
  // The key is rebuilt from the stored name with the same Lower that RegisterClassA used; the two
  // must stay in step or the erase would miss the entry.
  d->classes.erase(Lower(c->name.c_str()));
  return TRUE;
}

// Fills the structure from the class record. The name field gets the caller's own className
// pointer back, so it lives as long as the caller's string, and the menu name is null.
BOOL GetClassInfoA(HINSTANCE, LPCSTR className, WNDCLASSA* wc) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  std::shared_ptr<WindowClass> c = d ? FindClass(*d, className) : nullptr;
  if (!c || !wc) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
  }
  *wc = WNDCLASSA{c->style, c->proc, 0, c->wndExtra, c->instance, c->icon, c->cursor, c->background, nullptr,
                  className};
  return TRUE;
}

// Copies at most size - 1 characters and then the terminator: for "Button" and a size of 4 the
// buffer holds "But" and the result is 3. A window without a class record reports its own
// className.
int GetClassNameA(HWND window, LPSTR name, int size) {
  std::lock_guard lock(EngineLock());
  Window* w = Find(window);
  if (!w || !name || size <= 0) return 0;
  const std::string& n = w->cls ? w->cls->name : w->className;
  const size_t count = std::min(n.size(), size_t(size - 1));
  std::memcpy(name, n.data(), count);
  name[count] = 0;
  return int(count);
}

ULONG_PTR GetClassLongPtrA(HWND window, int index) {
  std::lock_guard lock(EngineLock());
  Window* w = Find(window);
  if (!w || !w->cls) return 0;
  switch (index) {
    case GCL_HICON: return w->cls->icon;
    case GCL_HCURSOR: return w->cls->cursor;
    case GCL_HBRBACKGROUND: return w->cls->background;
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
}

// Writes to the class record, so the change reaches every window that shares the class. The value
// is cut to 32 bits. A result of 0 can mean either failure or a previous value of 0.
ULONG_PTR SetClassLongPtrA(HWND window, int index, LONG_PTR value) {
  std::lock_guard lock(EngineLock());
  Window* w = Find(window);
  if (!w || !w->cls) return 0;
  uint32_t* slot = index == GCL_HICON ? &w->cls->icon : index == GCL_HCURSOR ? &w->cls->cursor
                   : index == GCL_HBRBACKGROUND ? &w->cls->background : nullptr;
  if (!slot) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return std::exchange(*slot, uint32_t(value));
}

LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallProc(proc, window, message, wParam, lParam);
}

// Reads named fields first, then the dialog's slots, then the extra window data. The dialog tests
// come before the general one, so on a dialog an index that would fit both refers to the dialog's
// field.
LONG_PTR GetWindowLongPtrA(HWND window, int index) {
  std::lock_guard lock(EngineLock());
  Window* w = Find(window);
  if (!w) return 0;
  switch (index) {
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_HINSTANCE: return w->instance;
    case GWL_HWNDPARENT: return w->child() ? w->parent : w->owner;
    case GWL_ID: return w->id;
    // Visibility is kept in its own flag, so WS_VISIBLE is merged in here to give callers the
    // style they expect.
    case GWL_STYLE: return LONG_PTR(w->style | (w->visible ? WS_VISIBLE : 0));
    case GWL_EXSTYLE: return w->exStyle;
    case GWL_USERDATA: return w->userData;
    default: break;
  }
  if (w->dialog && index == DWL_MSGRESULT) return w->dialog->msgResult;
  if (w->dialog && index == DWL_DLGPROC) return reinterpret_cast<LONG_PTR>(w->dialog->proc);
  if (w->dialog && index == DWL_USER) return w->dialog->user;
  // Extra data is addressed in bytes but stored as 8-byte slots: index 16 reads extra[2], while 12
  // is refused because it falls inside a slot.
  if (index >= 0 && index % 8 == 0 && size_t(index / 8) < w->extra.size()) return w->extra[size_t(index / 8)];
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

// Swaps one window value and returns the old one. Most indices return straight from the switch;
// the two style cases fall out of it, because the frame must be refreshed after the lock has been
// released.
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  bool restyled = false;
  LONG_PTR old = 0;
  {
    std::lock_guard lock(EngineLock());
    Window* w = Find(window);
    if (!w) return 0;
    // For a window with a class record, only the thread that owns it may replace the window
    // procedure.
    if (w->cls && w->thread != GetCurrentThreadId() && index == GWL_WNDPROC) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    switch (index) {
      case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(std::exchange(w->proc, reinterpret_cast<WNDPROC>(value)));
      case GWL_ID: return std::exchange(w->id, UINT(value));
      case GWL_USERDATA: return std::exchange(w->userData, value);
      case GWL_STYLE:
        old = LONG_PTR(w->style | (w->visible ? WS_VISIBLE : 0));
        // The caller's WS_VISIBLE bit is dropped, so writing a style does not show or hide the
        // window; a window without a class record keeps the bit in line with its visible flag.
        w->style = (DWORD(value) & ~WS_VISIBLE) | (w->cls ? 0 : (w->visible ? WS_VISIBLE : 0));
        restyled = true;
        break;
      case GWL_EXSTYLE:
        old = w->exStyle;
        w->exStyle = DWORD(value);
        restyled = true;
        break;
      default:
        if (w->dialog && index == DWL_MSGRESULT) return std::exchange(w->dialog->msgResult, value);
        if (w->dialog && index == DWL_DLGPROC)
          return reinterpret_cast<LONG_PTR>(std::exchange(w->dialog->proc, reinterpret_cast<DLGPROC>(value)));
        if (w->dialog && index == DWL_USER) return std::exchange(w->dialog->user, value);
        if (index >= 0 && index % 8 == 0 && size_t(index / 8) < w->extra.size())
          return std::exchange(w->extra[size_t(index / 8)], value);
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
  }
  // Position, size and z-order stay as they are; the call is made for SWP_FRAMECHANGED, since a
  // new style can change the frame and with it the client area.
  if (restyled) SetWindowPos(window, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  return old;
}

// The narrow forms pass through LONG, so a value that needs the full width of LONG_PTR, such as a
// pointer, belongs with the Ptr versions.
LONG GetWindowLongA(HWND window, int index) { return LONG(GetWindowLongPtrA(window, index)); }
LONG SetWindowLongA(HWND window, int index, LONG value) { return LONG(SetWindowLongPtrA(window, index, value)); }

// A child window answers with its parent, any other window with its owner, which may be 0.
HWND GetParent(HWND window) {
  std::lock_guard lock(EngineLock());
  Window* w = Find(window);
  if (!w) return 0;
  return w->child() ? w->parent : w->owner;
}

HWND GetWindow(HWND window, UINT relation) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  Window* w = Find(window);
  if (!w) return 0;
  switch (relation) {
    case GW_CHILD: return w->children.empty() ? 0 : w->children.front();
    case GW_OWNER: return w->owner;
    case GW_HWNDFIRST: {
      const auto& z = Siblings(*d, *w);
      return z.empty() ? 0 : z.front();
    }
    case GW_HWNDLAST: {
      const auto& z = Siblings(*d, *w);
      return z.empty() ? 0 : z.back();
    }
    default: break;
  }
  return GetNextWindow(window, relation);
}

// Looks through direct children only and returns the first match. Comparing low words lets a
// signed id find its 16-bit form: asking for -1 matches a child whose id is 65535, as both have
// the low word 0xFFFF.
HWND GetDlgItem(HWND dialog, int id) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  Window* w = Find(dialog);
  if (!w) return 0;
  for (HWND c : w->children)
    if (int(d->windows[c]->id) == id || int(LOWORD(d->windows[c]->id)) == LOWORD(uint32_t(id))) return c;
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
}

int GetDlgCtrlID(HWND window) {
  std::lock_guard lock(EngineLock());
  Window* w = Find(window);
  return w && w->child() ? int(w->id) : 0;
}

BOOL IsChild(HWND parent, HWND window) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  return d && IsDescendant(*d, parent, window) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
  std::lock_guard lock(EngineLock());
  Window* w = Find(window);
  return w && w->enabled() ? TRUE : FALSE;
}

// The result tells whether the window was disabled before the call, not whether the call
// succeeded. An unchanged state returns early and sends no message.
BOOL EnableWindow(HWND window, BOOL enable) {
  bool was;
  bool loseFocus = false;
  {
    std::lock_guard lock(EngineLock());
    Desktop* d = CurrentDesktop();
    Window* w = Find(window);
    if (!w) return FALSE;
    was = w->enabled();
    if (was == (enable != 0)) return was ? FALSE : TRUE;
    if (enable)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
    // Disabling a window also takes the focus from anything inside it. This is only noted here and
    // carried out after the lock is released, as SetFocus sends messages.
    loseFocus = !enable && (d->focus == window || IsDescendant(*d, window, d->focus));
    if (d->capture == window && !enable) d->capture = 0;
  }
  if (loseFocus) SetFocus(0);
  NotifySystem(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return was ? FALSE : TRUE;
}

HWND GetFocus() {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  return d ? d->focus : 0;
}

// Moves the keyboard focus in two locked steps, with activation between them. Passing 0 clears the
// focus without touching the active window. The result is the previous focus, and 0 also stands
// for a refusal.
HWND SetFocus(HWND window) {
  HWND old;
  HWND top = 0;
  {
    std::lock_guard lock(EngineLock());
    Desktop* d = CurrentDesktop();
    if (!d) return 0;
    if (window) {
      Window* w = Find(window);
      if (!w) return 0;
      // A window inside a disabled window cannot take the focus.
      for (Window* a = w; a; a = a->child() ? FindWindow(*d, a->parent) : nullptr)
        if (!a->enabled()) return 0;
      Window* t = TopLevel(*d, w);
      if (t && d->active != t->handle) top = t->handle;
    }
    old = d->focus;
    if (old == window) return old;
  }
  // Activation sends messages whose handlers may move the focus themselves. For a child of an
  // inactive window, the default WM_ACTIVATE handling first focuses the top-level window; the step
  // below then moves the focus on to the child.
  if (top) SetActiveWindow(top);
  {
    std::lock_guard lock(EngineLock());
    Desktop* d = CurrentDesktop();
    if (!d) return 0;
    // Read again because activation may have changed it, so that WM_KILLFOCUS goes to the window
    // that holds the focus now and not to the earlier one.
    old = d->focus;
    if (old == window) return old;
    d->focus = window;
  }
  if (old) NotifySystem(old, WM_KILLFOCUS, window, 0);
  if (window) NotifySystem(window, WM_SETFOCUS, old, 0);
  return old;
}

HWND GetActiveWindow() {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  return d ? d->active : 0;
}

// Activates the top-level window that contains the given one; 0 leaves nothing active. A top-level
// window without a class record is refused.
HWND SetActiveWindow(HWND window) {
  HWND old, lost = 0;
  {
    std::lock_guard lock(EngineLock());
    Desktop* d = CurrentDesktop();
    if (!d) return 0;
    if (window) {
      Window* w = Find(window);
      if (!w) return 0;
      Window* t = TopLevel(*d, w);
      if (!t->cls) return 0;
      window = t->handle;
    }
    old = d->active;
    if (old == window) return old;
    // Set before any message goes out, so a handler that activates the same window again meets the
    // early return above.
    d->active = window;
    // Focus may not stay outside the active window. It is kept if it is the new window or lies
    // inside it, and cleared otherwise.
    if (d->focus && (!window || (d->focus != window && !IsDescendant(*d, window, d->focus))))
      lost = std::exchange(d->focus, 0);  // it hears of it once the lock is gone
  }
  if (lost) NotifySystem(lost, WM_KILLFOCUS, 0, 0);
  // The WM_KILLFOCUS handler has just run and may have destroyed the old window, hence the fresh
  // check.
  if (old && IsWindow(old)) {
    NotifySystem(old, WM_NCACTIVATE, FALSE, 0);
    NotifySystem(old, WM_ACTIVATE, WA_INACTIVE, LPARAM(window));
  }
  if (window) {
    // Raises the window to the top of its siblings; SWP_NOACTIVATE keeps this from starting
    // another activation.
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    NotifySystem(window, WM_NCACTIVATE, TRUE, 0);
    NotifySystem(window, WM_ACTIVATE, WA_ACTIVE, LPARAM(old));
  }
  return old;
}

// SetActiveWindow returns the previous window, which is 0 when nothing was active, so the second
// test is needed to recognise success in that case.
BOOL SetForegroundWindow(HWND window) { return SetActiveWindow(window) || GetActiveWindow() == window; }
HWND GetForegroundWindow() { return GetActiveWindow(); }

// Returns the previous holder of the capture. Passing 0 clears it; an unknown handle leaves it
// unchanged and gives 0.
HWND SetCapture(HWND window) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (!d || (window && !Find(window))) return 0;
  return std::exchange(d->capture, window);
}

// Succeeds even when nothing held the capture; WM_CAPTURECHANGED goes to the former holder once
// the lock is released.
BOOL ReleaseCapture() {
  HWND old;
  {
    std::lock_guard lock(EngineLock());
    Desktop* d = CurrentDesktop();
    if (!d) return FALSE;
    old = std::exchange(d->capture, 0);
  }
  if (old) NotifySystem(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  return d ? d->capture : 0;
}

// Walks a copy of the z-order with the lock released, so the callback may create, destroy or
// reorder windows without disturbing the loop. Windows destroyed meanwhile are skipped, and new
// ones are not visited. A callback that returns FALSE ends the walk and makes the result FALSE.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  std::vector<HWND> list;
  {
    std::lock_guard lock(EngineLock());
    Desktop* d = CurrentDesktop();
    if (!d) return FALSE;
    list = d->zorder;
  }
  for (HWND h : list)
    if (IsWindow(h) && !proc(h, lParam)) return FALSE;
  return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  std::vector<HWND> list;
  {
    std::lock_guard lock(EngineLock());
    Desktop* d = CurrentDesktop();
    Window* p = Find(parent);
    if (!p) return FALSE;
    std::vector<Window*> order{p};
    // Gathers descendants level by level: if the parent holds A and B, and A holds C, the callback
    // sees A, B, C. The loop uses an index because order grows while it is being read, which would
    // invalidate iterators.
    for (size_t i = 0; i < order.size(); ++i)
      for (HWND c : order[i]->children) {
        order.push_back(d->windows[c].get());
        list.push_back(c);
      }
  }
  for (HWND h : list)
    if (IsWindow(h) && !proc(h, lParam)) return FALSE;
  return TRUE;
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) {
  std::lock_guard lock(EngineLock());
  Window* w = Find(window);
  if (!w) return 0;
  if (processId) *processId = w->process;
  return w->thread;
}

// Reads the stored title directly and sends no message, which lets DefWindowProcA use it to answer
// WM_GETTEXTLENGTH.
int GetWindowTextLengthA(HWND window) {
  std::lock_guard lock(EngineLock());
  Window* w = Find(window);
  return w ? int(w->title.size()) : 0;
}

// Wide texts carry the same characters; only 8-bit ones survive the trip.
BOOL SetWindowTextW(HWND window, LPCWSTR text) {
  std::string narrow;
  // Characters from 0x100 upward become '?'; a null text sets an empty title.
  for (; text && *text; ++text) narrow.push_back(*text < 0x100 ? char(*text) : '?');
  return SetWindowTextA(window, narrow.c_str());
}

int GetWindowTextW(HWND window, LPWSTR text, int size) {
  if (!text || size <= 0) return 0;
  std::vector<char> narrow(size_t(size) + 1);
  const int n = GetWindowTextA(window, narrow.data(), size);
  // The unsigned cast keeps characters from 128 to 255 at their own values; a negative char would
  // widen to something like 0xFFE9 instead of 0x00E9.
  for (int i = 0; i < n; ++i) text[i] = WCHAR(static_cast<unsigned char>(narrow[size_t(i)]));
  text[n] = 0;
  return n;
}

// Takes a point in the parent's client coordinates and tests direct children in their stored
// order, without regard to whether they are visible or enabled. Outside the parent the result is
// 0; inside it but on no child, the parent itself.
HWND ChildWindowFromPoint(HWND parent, POINT point) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  Window* p = Find(parent);
  if (!p) return 0;
  const RECTL c = p->client();
  // Child rectangles share the coordinates of the parent's own rectangle, so the client origin is
  // added first: with that origin at (104, 123), the point (10, 20) is tested as (114, 143).
  const POINT at{point.x + c.left, point.y + c.top};
  if (at.x < p->rect.left || at.x >= p->rect.right || at.y < p->rect.top || at.y >= p->rect.bottom) return 0;
  for (HWND h : p->children) {
    const Window& w = *d->windows[h];
    if (at.x >= w.rect.left && at.x < w.rect.right && at.y >= w.rect.top && at.y < w.rect.bottom) return h;
  }
  return parent;
}

// A handle of 0 stands for the screen, whose origin stays at (0, 0). With client origins at (100,
// 50) and (30, 20), each point moves by (70, 30), and the same shift is returned packed into the
// low and high words.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  if (!points) return 0;
  POINT a{0, 0}, b{0, 0};
  if (from) ClientToScreen(from, &a);
  if (to) ClientToScreen(to, &b);
  for (UINT i = 0; i < count; ++i) {
    points[i].x += a.x - b.x;
    points[i].y += a.y - b.y;
  }
  return MAKELONG(WORD(a.x - b.x), WORD(a.y - b.y));
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL, DWORD exStyle) {
  if (!rect) return FALSE;
  // Measures the borders on a throwaway 1000 by 1000 window, so the result follows the same
  // clientOf rule as real windows. If its client area came out as (4, 23, 996, 996), the rectangle
  // would grow by 4 on the left, 23 at the top and 4 on the right and bottom.
  Window probe;
  probe.style = style;
  probe.exStyle = exStyle;
  const RECTL c = probe.clientOf(RECTL{0, 0, 1000, 1000});
  rect->left -= c.left;
  rect->top -= c.top;
  rect->right += 1000 - c.right;
  rect->bottom += 1000 - c.bottom;
  return TRUE;
}

// Gives the standard answer to messages that a window procedure passes on; those not listed return
// 0. Cases that touch window records take the lock themselves, and those that draw or send further
// messages do so outside it.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: return TRUE;
    case WM_SETTEXT: {
      std::lock_guard lock(EngineLock());
      Desktop* d = CurrentDesktop();
      Window* w = Find(window);
      if (!w) return FALSE;
      w->title = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
      // Only a visible window that is not a child has its frame redrawn at once to show the new
      // title.
      if (w->visible && !w->child()) PaintFrame(*d, *w, w->visibleWindow);
      return TRUE;
    }
    case WM_GETTEXT: {
      std::lock_guard lock(EngineLock());
      Window* w = Find(window);
      char* out = reinterpret_cast<char*>(lParam);
      if (!w || !out || wParam == 0) return 0;
      // wParam counts the terminator, so a title of "Notes" with wParam 4 yields "Not" and returns
      // 3. The zero case was refused above, as wParam - 1 would wrap around.
      const size_t n = std::min(w->title.size(), size_t(wParam - 1));
      std::memcpy(out, w->title.data(), n);
      out[n] = 0;
      return LRESULT(n);
    }
    case WM_GETTEXTLENGTH: return GetWindowTextLengthA(window);
    case WM_NCPAINT: PaintNonClient(window); return 0;
    case WM_ERASEBKGND: {
      HBRUSH brush;
      {
        std::lock_guard lock(EngineLock());
        Desktop* d = CurrentDesktop();
        Window* w = Find(window);
        if (!w || !w->cls || !w->cls->background) return 0;
        brush = w->cls->background;
        // Small values are system colour numbers plus one, not brush handles: 1 selects
        // sysBrushes[0]. A background of 0 has already returned, so the index cannot go below
        // zero.
        if (brush <= KMX_SYSCOLOR_COUNT) brush = d->sysBrushes[brush - 1];
      }
      RECT r;
      GetClientRect(window, &r);
      FillRect(HDC(wParam), &r, brush);
      return 1;
    }
    case WM_PAINT: {
      // Nothing is drawn, but the begin and end pair is still needed: under the Windows rules it
      // marks the area as painted, and without it WM_PAINT would keep coming.
      PAINTSTRUCT ps;
      BeginPaint(window, &ps);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_NCHITTEST: {
      std::lock_guard lock(EngineLock());
      Desktop* d = CurrentDesktop();
      Window* w = Find(window);
      return w ? NonClientHit(*d, *w, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) : HTNOWHERE;
    }
    case WM_NCLBUTTONDOWN:
      if (wParam == WPARAM(HTSYSMENU)) {
        // A click on the system-menu box opens the menu; its Close is the
        // one command that a click there chooses in this stand-in.
        return 0;
      }
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of the command are masked off before the comparison, since Windows
      // reserves them for its own use.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(window, WM_CLOSE, 0, 0);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        std::lock_guard lock(EngineLock());
        Desktop* d = CurrentDesktop();
        // Focus that already lies inside the window being activated is left alone; otherwise the
        // window takes it itself below, after the lock has gone.
        if (d && d->focus && IsDescendant(*d, window, d->focus)) return 0;
      } else {
        return 0;
      }
      SetFocus(window);
      return 0;
    case WM_MOUSEACTIVATE: return MA_ACTIVATE;
    case WM_SETFONT: {
      std::lock_guard lock(EngineLock());
      Window* w = Find(window);
      if (w) w->font = HFONT(wParam);
      return 0;
    }
    case WM_GETFONT: {
      std::lock_guard lock(EngineLock());
      Window* w = Find(window);
      return w ? w->font : 0;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      // Edit and list boxes get the window colour behind their text, scroll bars their own colour
      // and the rest the button face. The background set in the device context and the returned
      // brush use the same colour, so text blends with its surroundings.
      const bool field = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
      const int back = field ? COLOR_WINDOW : message == WM_CTLCOLORSCROLLBAR ? COLOR_SCROLLBAR : COLOR_BTNFACE;
      SetTextColor(HDC(wParam), GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(HDC(wParam), GetSysColor(back));
      return LRESULT(GetSysColorBrush(back));
    }
    case WM_GETDLGCODE: return 0;
    default: return 0;
  }
}

}  // extern "C"
