// The standard controls: buttons (push, default, check boxes, radio buttons,
// group boxes), statics, scroll bars, single-line edits, list boxes and
// drop-down-list combo boxes. Each family is one window procedure; what a
// control keeps lives in its ControlData. Controls paint through the
// ordinary device-context calls and ask their parent for colours with the
// WM_CTLCOLOR* messages.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "desktop.h"
#include "message.h"


using namespace kmx::user;

namespace {

// Row height for both list boxes and drop-down lists. PaintList, Rows, the click-to-row division
// in ListProc and the height worked out in Drop all divide or multiply by it, so they agree only
// while every row has this one height.
constexpr int kItemHeight = kDialogFontHeight;
constexpr int kBoxSize = 12;       // check box and radio button mark
constexpr int kArrowWidth = 16;    // the combo box's button, scroll-bar arrows
// Private to the list and its combo box. ListProc sends it to the window in ControlData::combo,
// and ComboProc turns it into CloseUp; wParam 0 closes and puts the earlier selection back.
constexpr UINT kComboClose = WM_USER + 0x100;  // from the drop-down list: wParam 1 picks

// A snapshot of a control, taken by InfoOf. Style, text, focus and client size are copies and go
// stale once a message has been sent, but `data` is the live shared state: writes through it are
// seen by later snapshots, and holding it keeps the state alive even if a parent destroys the
// window during a notification.
struct Info {
  std::shared_ptr<ControlData> data;
  DWORD style = 0;
  UINT id = 0;
  HWND parent = 0;
  bool enabled = true;
  bool focused = false;
  std::string text;
  RECT client{};
};

// Copies everything under the engine lock and lets go of it on return, so callers can send
// messages and paint without holding it. For an unknown window, or with no current desktop, the
// result has a null `data`, which is what the callers test before going on.
Info InfoOf(HWND h) {
  Info i;
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  Window* w = d ? FindWindow(*d, h) : nullptr;
  if (!w) return i;
  i.data = w->control;
  i.style = w->style;
  i.id = w->id;
  // Notifications go to the parent of a child control, but to the owner of a popup, which has no
  // parent to tell.
  i.parent = w->child() ? w->parent : w->owner;
  i.enabled = w->enabled();
  i.focused = d->focus == h;
  i.text = w->title;
  const RECTL c = w->client();
  // Moved to the origin, so right and bottom can be used as width and height, and mouse positions
  // in client coordinates compare with them directly.
  i.client = RECT{0, 0, c.right - c.left, c.bottom - c.top};
  return i;
}

// Gives the window its state the first time and returns the existing one on later calls, so a
// repeated call cannot wipe what the control holds. Returns null if the window is not found.
std::shared_ptr<ControlData> Attach(HWND h, std::shared_ptr<ControlData> data = nullptr) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  Window* w = d ? FindWindow(*d, h) : nullptr;
  if (!w) return nullptr;
  if (!w->control) w->control = data ? data : std::make_shared<ControlData>();
  return w->control;
}

// Writes the title directly instead of sending WM_SETTEXT. The edit's WM_SETTEXT handler moves the
// caret to 0 and sends EN_CHANGE, which would undo the caret ReplaceSelection has just placed and
// report the change twice.
void SetText(HWND h, const std::string& text) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (Window* w = d ? FindWindow(*d, h) : nullptr) w->title = text;
}

// Sends WM_COMMAND with the control id in the low word, the notification code in the high word and
// the control's handle in lParam. The send is synchronous, and the parent may change or destroy
// the control before it returns, so callers finish their own state changes first.
void Notify(HWND h, WORD code) {
  const Info i = InfoOf(h);
  if (i.parent) SendMessageA(i.parent, WM_COMMAND, MAKEWPARAM(WORD(i.id), code), LPARAM(h));
}

void Redraw(HWND h) { InvalidateRect(h, nullptr, TRUE); }

void OffsetRect(RECT* r, int dx, int dy) {
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
}

// The brush the parent wants behind the control; the context gets its colours.
HBRUSH CtlColor(HWND h, HDC dc, UINT message) {
  const Info i = InfoOf(h);
  // The device context travels in wParam so the parent can set text and background colours on it
  // as well as return a brush. A zero answer, or no parent at all, falls back to the default
  // procedure's brush for the same message.
  LRESULT r = i.parent ? SendMessageA(i.parent, message, dc, LPARAM(h)) : 0;
  if (!r) r = DefWindowProcA(i.parent, message, dc, LPARAM(h));
  return HBRUSH(r);
}

// What a control paints with: a paint context with the control's font and
// the colours its parent asked for.
struct Painter {
  HWND h;
  PAINTSTRUCT ps{};
  HDC dc;
  Info info;
  HBRUSH brush = 0;
  // The order matters: the context must exist before the font goes in and before the parent is
  // asked for colours, and the grey for a disabled control comes last so that it overrides the
  // parent's text colour. With `colorMessage` 0 the parent is not asked and `brush` stays 0, so
  // such callers must not fill with it.
  Painter(HWND window, UINT colorMessage) : h(window) {
    dc = BeginPaint(h, &ps);
    info = InfoOf(h);
    HFONT font = HFONT(SendMessageA(h, WM_GETFONT, 0, 0));
    SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    if (colorMessage) brush = CtlColor(h, dc, colorMessage);
    if (!info.enabled) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  }
  // Ends the paint on every way out, which is what lets the paint functions return early from the
  // middle.
  ~Painter() { EndPaint(h, &ps); }
  void Fill(const RECT& r, HBRUSH b) const { FillRect(dc, &r, b); }
  void Fill(const RECT& r, int color) const { FillRect(dc, &r, GetSysColorBrush(color)); }
  void Frame(const RECT& r, int color) const { FrameRect(dc, &r, GetSysColorBrush(color)); }
  void Text(const std::string& text, RECT r, UINT format) const {
    // The background behind the text has already been filled, often with a highlight or a face
    // colour, so the character cells must not paint over it.
    SetBkMode(dc, TRANSPARENT);
    DrawTextA(dc, text.c_str(), int(text.size()), &r, format);
  }
};

// A raised button face with a dark outline.
void Face(const Painter& p, const RECT& r, bool pushed, int outline) {
  // Drawn as nested fills, each covering the middle of the last. For a raised face 20 wide with
  // outline 1: column 0 is outline, 1 highlight, 2 to 16 face, 17 and 18 shadow, 19 outline. When
  // pushed, column 1 is shadow and the face runs from 2 to 18.
  p.Fill(r, COLOR_WINDOWFRAME);
  const RECT in{r.left + outline, r.top + outline, r.right - outline, r.bottom - outline};
  // A rectangle no larger than its outline is left as a solid outline, since the inner rectangles
  // would be inverted.
  if (in.right <= in.left || in.bottom <= in.top) return;
  p.Fill(in, pushed ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT);
  const RECT face{in.left + 1, in.top + 1, in.right - (pushed ? 0 : 1), in.bottom - (pushed ? 0 : 1)};
  if (!pushed) p.Fill(RECT{in.left + 1, in.top + 1, in.right, in.bottom}, COLOR_BTNSHADOW);
  p.Fill(RECT{face.left, face.top, face.right - (pushed ? 0 : 1), face.bottom - (pushed ? 0 : 1)}, COLOR_BTNFACE);
}

// A small solid triangle pointing left, right or down, centred in `r`.
void Arrow(const Painter& p, const RECT& r, int direction) {
  // Four one-pixel strips make the triangle, each two pixels longer or shorter than the one
  // before. Pointing left, k = 0 is one pixel high at cx - 2 and k = 3 is seven pixels high at cx
  // + 1; pointing down, the rows go from seven pixels wide at cy - 1 to one at cy + 2.
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  const HBRUSH b = GetSysColorBrush(p.info.enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  for (int k = 0; k < 4; ++k) {
    RECT line;
    if (direction == 0) line = RECT{cx - 2 + k, cy - k, cx - 1 + k, cy + k + 1};        // left
    else if (direction == 1) line = RECT{cx + 1 - k, cy - k, cx + 2 - k, cy + k + 1};  // right
    else if (direction == 2) line = RECT{cx - 3 + k, cy - 1 + k, cx + 4 - k, cy + k};  // down
    else line = RECT{cx - 3 + k, cy + 2 - k, cx + 4 - k, cy + 3 - k};                  // up
    FillRect(p.dc, &line, b);
  }
}

// ---- Buttons -----------------------------------------------------------------

DWORD TypeOf(DWORD style) { return style & BS_TYPEMASK; }

}  // namespace

namespace kmx::user {

// The members of the control's group: from the nearest WS_GROUP at or before
// it to the next WS_GROUP, in tab order.
std::vector<HWND> GroupOf(HWND control) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  Window* w = d ? FindWindow(*d, control) : nullptr;
  std::vector<HWND> group;
  // Only child windows belong to a group; a popup, or a handle that is not found, gives an empty
  // list, so Click then has no other buttons to clear.
  if (!w || !w->child()) return group;
  const std::vector<HWND>& list = Siblings(*d, *w);
  auto at = std::find(list.begin(), list.end(), control);
  if (at == list.end()) return group;
  // Walks back until a window with WS_GROUP or the start of the list, so a control that has the
  // style itself starts its own group. The forward loop skips the style test on the first member,
  // as that one usually carries it. With siblings A(group) B C D(group), asking for C gives A, B,
  // C.
  size_t start = size_t(at - list.begin());
  while (start > 0 && !(d->windows[list[start]]->style & WS_GROUP)) --start;
  for (size_t i = start; i < list.size(); ++i) {
    if (i > start && (d->windows[list[i]]->style & WS_GROUP)) break;
    group.push_back(list[i]);
  }
  return group;
}

}  // namespace kmx::user

namespace {

// Changes the check state first and notifies last, so a parent that asks for BM_GETCHECK inside
// its BN_CLICKED handler gets the new value. Types without automatic checking only notify, and the
// parent sets the mark itself. The mouse, the space bar and BM_CLICK all end up here.
void Click(HWND h) {
  const Info i = InfoOf(h);
  if (!i.data) return;
  switch (TypeOf(i.style)) {
    case BS_AUTOCHECKBOX: SendMessageA(h, BM_SETCHECK, i.data->check ? BST_UNCHECKED : BST_CHECKED, 0); break;
    // Steps unchecked, checked, indeterminate and back to unchecked: 0, 1, 2, 0.
    case BS_AUTO3STATE: SendMessageA(h, BM_SETCHECK, (i.data->check + 1) % 3, 0); break;
    case BS_AUTORADIOBUTTON:
      // Clears the other automatic radio buttons of the group before setting this one, so two are
      // never marked at once. The class name and type are both checked because a group may hold
      // other controls, and the same style bits mean something else in another class.
      for (HWND other : GroupOf(h)) {
        if (other == h) continue;
        char cls[16];
        GetClassNameA(other, cls, sizeof cls);
        if (!std::strcmp(cls, "Button") && TypeOf(DWORD(GetWindowLongA(other, GWL_STYLE))) == BS_AUTORADIOBUTTON &&
            SendMessageA(other, BM_GETCHECK, 0, 0))
          SendMessageA(other, BM_SETCHECK, BST_UNCHECKED, 0);
      }
      SendMessageA(h, BM_SETCHECK, BST_CHECKED, 0);
      break;
    default: break;
  }
  Notify(h, BN_CLICKED);
}

void PaintButton(HWND h) {
  // The type has to be known before the Painter exists, because it decides which colour message
  // the parent gets: push buttons send WM_CTLCOLORBTN, the rest WM_CTLCOLORSTATIC.
  const Info pre = InfoOf(h);
  const DWORD type = TypeOf(pre.style);
  const bool push = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
  Painter p(h, push ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC);
  const RECT r = p.info.client;
  // Relies on WM_CREATE having attached the state; nothing here tests for null.
  const ControlData& c = *p.info.data;
  if (push) {
    p.Fill(r, p.brush);
    Face(p, r, c.pushed, type == BS_DEFPUSHBUTTON ? 2 : 1);
    // An enabled push button uses the system button text colour in place of what the parent set. A
    // disabled one keeps the grey the Painter chose.
    if (p.info.enabled) SetTextColor(p.dc, GetSysColor(COLOR_BTNTEXT));
    RECT t = r;
    if (c.pushed) OffsetRect(&t, 1, 1);
    p.Text(p.info.text, t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (p.info.focused) p.Frame(RECT{r.left + 4, r.top + 4, r.right - 4, r.bottom - 4}, COLOR_BTNSHADOW);
    return;
  }
  if (type == BS_GROUPBOX) {
    // Only the frame and the title: the controls inside paint themselves.
    SIZE title{};
    const std::string shown = p.info.text;
    GetTextExtentPoint32A(p.dc, shown.c_str(), int(shown.size()), &title);
    // The frame's top edge runs through the middle of the title line. The strip behind the title
    // is filled afterwards to break that edge, so the frame has to be drawn first.
    const int mid = kDialogFontHeight / 2;
    p.Frame(RECT{r.left, r.top + mid, r.right, r.bottom}, COLOR_BTNSHADOW);
    if (!shown.empty()) {
      const RECT back{r.left + 6, r.top, std::min<LONG>(r.right, r.left + 10 + title.cx), r.top + kDialogFontHeight};
      p.Fill(back, p.brush);
      p.Text(shown, RECT{r.left + 8, r.top, r.right, r.top + kDialogFontHeight}, DT_LEFT | DT_SINGLELINE);
    }
    return;
  }
  p.Fill(r, p.brush);
  const int top = (r.bottom - r.top - kBoxSize) / 2;
  const RECT box{r.left, r.top + top, r.left + kBoxSize, r.top + top + kBoxSize};
  const bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
  if (radio) {
    // A round mark: rows of a 12-pixel disc.
    static constexpr int kHalf[kBoxSize] = {2, 4, 5, 5, 6, 6, 6, 6, 5, 5, 4, 2};
    for (int row = 0; row < kBoxSize; ++row) {
      const RECT line{box.left + 6 - kHalf[row], box.top + row, box.left + 6 + kHalf[row], box.top + row + 1};
      p.Fill(line, COLOR_WINDOWFRAME);
      if (row > 0 && row < kBoxSize - 1)
        p.Fill(RECT{line.left + 1, line.top, line.right - 1, line.bottom}, c.pushed ? COLOR_BTNFACE : COLOR_WINDOW);
    }
    if (c.check) p.Fill(RECT{box.left + 4, box.top + 4, box.left + 8, box.top + 8}, COLOR_WINDOWTEXT);
  } else {
    p.Fill(box, COLOR_WINDOWFRAME);
    p.Fill(RECT{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1}, c.pushed ? COLOR_BTNFACE : COLOR_WINDOW);
    if (c.check) {
      // A cross in the box.
      for (int k = 2; k < kBoxSize - 2; ++k) {
        // Two diagonals, one pixel each per row, kept two pixels clear of the box's edge: row 2
        // marks columns 2 and 9, row 9 marks columns 9 and 2.
        p.Fill(RECT{box.left + k, box.top + k, box.left + k + 1, box.top + k + 1}, COLOR_WINDOWTEXT);
        p.Fill(RECT{box.right - 1 - k, box.top + k, box.right - k, box.top + k + 1}, COLOR_WINDOWTEXT);
      }
    }
  }
  RECT t{box.right + 4, r.top, r.right, r.bottom};
  p.Text(p.info.text, t, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  if (p.info.focused) {
    SIZE size{};
    GetTextExtentPoint32A(p.dc, p.info.text.c_str(), int(p.info.text.size()), &size);
    const int ty = (r.bottom - r.top - kDialogFontHeight) / 2;
    // Sized to the text rather than the control, but cut off at the right edge when the text is
    // longer than the room there is.
    p.Frame(RECT{t.left - 1, ty, std::min<LONG>(r.right, t.left + size.cx + 1), ty + kDialogFontHeight},
            COLOR_BTNSHADOW);
  }
}

LRESULT ButtonProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: Attach(h); return 0;
    case WM_GETDLGCODE: {
      const DWORD type = TypeOf(DWORD(GetWindowLongA(h, GWL_STYLE)));
      if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (type == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON;
    }
    case WM_NCHITTEST:
      // Clicks inside a group box have to reach what lies under it, since the box surrounds other
      // controls.
      if (TypeOf(DWORD(GetWindowLongA(h, GWL_STYLE))) == BS_GROUPBOX) return HTTRANSPARENT;
      return DefWindowProcA(h, message, wParam, lParam);
    case WM_LBUTTONDOWN:
    // The class asks for double clicks, so the second press of a quick pair arrives as
    // WM_LBUTTONDBLCLK. Treating it as an ordinary press keeps fast clicking from losing every
    // other click.
    case WM_LBUTTONDBLCLK: {
      const Info i = InfoOf(h);
      if (!i.data || TypeOf(i.style) == BS_GROUPBOX) return 0;
      SetFocus(h);
      SetCapture(h);
      // `tracking` means that the mouse went down on this button and is still held; `pushed` is
      // whether it looks pressed, and follows the pointer in and out while tracking. The capture
      // brings moves and the release here even outside the button.
      i.data->tracking = i.data->pushed = true;
      Redraw(h);
      return 0;
    }
    case WM_MOUSEMOVE: {
      const Info i = InfoOf(h);
      if (!i.data || !i.data->tracking) return 0;
      const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      const bool inside = x >= 0 && y >= 0 && x < i.client.right && y < i.client.bottom;
      if (inside != i.data->pushed) {
        i.data->pushed = inside;
        Redraw(h);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      const Info i = InfoOf(h);
      if (!i.data || !i.data->tracking) return 0;
      i.data->tracking = false;
      // Letting go outside leaves `pushed` false and so cancels the click. State is cleared and
      // capture released before Click, because the parent's handler may open a dialog or destroy
      // the button, which must not happen while it still holds the mouse.
      const bool pushed = std::exchange(i.data->pushed, false);
      ReleaseCapture();
      Redraw(h);
      if (pushed) Click(h);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == WPARAM(VK_SPACE)) {
        if (auto data = InfoOf(h).data) data->pushed = true;
        Redraw(h);
      }
      return 0;
    case WM_KEYUP:
      if (wParam == WPARAM(VK_SPACE)) {
        auto data = InfoOf(h).data;
        // Clicks only if the button was still pressed, so a space released here after being
        // pressed in another control does nothing.
        if (data && std::exchange(data->pushed, false)) {
          Redraw(h);
          Click(h);
        }
      }
      return 0;
    case BM_CLICK: Click(h); return 0;
    case BM_GETCHECK: {
      auto data = InfoOf(h).data;
      return data ? data->check : 0;
    }
    case BM_SETCHECK: {
      auto data = InfoOf(h).data;
      // Setting the value it already has causes no repaint.
      if (data && data->check != UINT(wParam)) {
        data->check = UINT(wParam);
        Redraw(h);
      }
      return 0;
    }
    case BM_GETSTATE: {
      const Info i = InfoOf(h);
      // The check value takes the low two bits and the pushed and focus flags lie above it, so one
      // number carries all three: checked with focus is 1 | 8 = 9.
      return i.data ? LRESULT(i.data->check | (i.data->pushed ? BST_PUSHED : 0) | (i.focused ? BST_FOCUS : 0)) : 0;
    }
    case BM_SETSTATE: {
      if (auto data = InfoOf(h).data) data->pushed = wParam != 0;
      Redraw(h);
      return 0;
    }
    case BM_SETSTYLE: {
      const DWORD style = DWORD(GetWindowLongA(h, GWL_STYLE));
      // Replaces only the low 16 bits, which hold the button styles, and keeps the high half with
      // the window styles. This is how a button becomes the default one or stops being it without
      // losing WS_VISIBLE or WS_TABSTOP.
      SetWindowLongA(h, GWL_STYLE, LONG((style & ~0xFFFFu) | (DWORD(wParam) & 0xFFFF)));
      if (lParam) Redraw(h);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE: Redraw(h); return 0;
    case WM_SETTEXT: {
      const LRESULT r = DefWindowProcA(h, message, wParam, lParam);
      Redraw(h);
      return r;
    }
    // Says the background is done, so it is not erased separately before painting. PaintButton
    // fills what it needs itself, and a group box leaves its interior alone.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintButton(h); return 0;
    default: return DefWindowProcA(h, message, wParam, lParam);
  }
}

// ---- Statics -----------------------------------------------------------------

void PaintStatic(HWND h) {
  const DWORD type = DWORD(GetWindowLongA(h, GWL_STYLE)) & SS_TYPEMASK;
  const bool picture = type == SS_BLACKFRAME || type == SS_GRAYFRAME || type == SS_WHITEFRAME ||
                       type == SS_BLACKRECT || type == SS_GRAYRECT || type == SS_WHITERECT;
  // Frames and solid rectangles use fixed system colours, so the parent is not asked for any and
  // `p.brush` stays 0. The branches below that do use the brush are all of the other types.
  Painter p(h, picture ? 0 : WM_CTLCOLORSTATIC);
  const RECT r = p.info.client;
  switch (type) {
    case SS_BLACKFRAME: p.Frame(r, COLOR_WINDOWFRAME); return;
    case SS_GRAYFRAME: p.Frame(r, COLOR_BTNSHADOW); return;
    case SS_WHITEFRAME: p.Frame(r, COLOR_WINDOW); return;
    case SS_BLACKRECT: p.Fill(r, COLOR_WINDOWFRAME); return;
    case SS_GRAYRECT: p.Fill(r, COLOR_BTNSHADOW); return;
    case SS_WHITERECT: p.Fill(r, COLOR_WINDOW); return;
    case SS_ICON:
      p.Fill(r, p.brush);
      if (p.info.data && p.info.data->icon) DrawIcon(p.dc, 0, 0, p.info.data->icon);
      return;
    case SS_BITMAP: return;
    default: break;
  }
  p.Fill(r, p.brush);
  UINT format = type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
  // The two types left out stay on a single line; left, centred and right-aligned text wraps at
  // word breaks.
  if (type != SS_LEFTNOWORDWRAP && type != SS_SIMPLE) format |= DT_WORDBREAK;
  if (p.info.style & SS_NOPREFIX) format |= DT_NOPREFIX;
  p.Text(p.info.text, r, format);
}

LRESULT StaticProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: Attach(h); return 0;
    case WM_NCHITTEST:
      // Without SS_NOTIFY the static lets the mouse through to the window beneath it, so labels do
      // not block clicks.
      return (GetWindowLongA(h, GWL_STYLE) & SS_NOTIFY) ? DefWindowProcA(h, message, wParam, lParam) : HTTRANSPARENT;
    case WM_LBUTTONDOWN:
      if (GetWindowLongA(h, GWL_STYLE) & SS_NOTIFY) Notify(h, STN_CLICKED);
      return 0;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case STM_SETICON: {
      auto data = InfoOf(h).data;
      if (!data) return 0;
      // The control keeps only the handle. The previous icon goes back to the sender and is not
      // destroyed here.
      const HICON old = std::exchange(data->icon, HICON(wParam));
      Redraw(h);
      return old;
    }
    case STM_GETICON: {
      auto data = InfoOf(h).data;
      return data ? data->icon : 0;
    }
    case WM_ENABLE: Redraw(h); return 0;
    case WM_SETTEXT: {
      const LRESULT r = DefWindowProcA(h, message, wParam, lParam);
      Redraw(h);
      return r;
    }
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintStatic(h); return 0;
    default: return DefWindowProcA(h, message, wParam, lParam);
  }
}

// ---- Scroll bars -------------------------------------------------------------

struct BarGeometry {
  bool vertical;
  int length, side, thumb;  // thumb: where it starts along the bar
};

BarGeometry Geometry(const Info& i) {
  BarGeometry g;
  g.vertical = (i.style & SBS_VERT) != 0;
  g.length = g.vertical ? i.client.bottom : i.client.right;
  // The arrows and thumb are square unless the bar is too short; then each takes a third of the
  // length, so all three still fit.
  g.side = std::min(g.vertical ? i.client.right : i.client.bottom, g.length / 3);
  const ControlData& c = *i.data;
  const int track = std::max(0, g.length - 3 * g.side);
  const int range = c.max - c.min;
  // The thumb's start moves over what is left after two arrows and the thumb itself. Length 100
  // and side 16 leave a track of 52, so position 5 in 0..10 gives 16 + 52 * 5 / 10 = 42. The
  // product is 64-bit because a large range would overflow an int, and the clamp runs only when
  // min is below max, as it requires.
  g.thumb = g.side + (range > 0 ? int(int64_t(track) * (std::clamp(c.pos, c.min, c.max) - c.min) / range) : 0);
  return g;
}

// The reverse of Geometry: turns a mouse position into a scroll position. `grab` is where in the
// thumb it was caught, so the thumb does not jump to the pointer. With the same bar and grab 4, a
// pointer at 46 gives (46 - 4 - 16) * 10 / 52 = 5. Pointers beyond either end give min or max.
int PosAt(const Info& i, const BarGeometry& g, int along) {
  const ControlData& c = *i.data;
  const int track = g.length - 3 * g.side;
  if (track <= 0) return c.min;
  const int64_t at = std::clamp(along - c.grab - g.side, 0, track);
  return c.min + int(at * (c.max - c.min) / track);
}

// Only asks the parent to scroll. The bar's own position does not change until the parent answers
// with SBM_SETPOS or SetScrollPos. Only the low 16 bits of `pos` fit in the message.
void Scroll(HWND h, WORD code, int pos) {
  const Info i = InfoOf(h);
  if (i.parent)
    SendMessageA(i.parent, (i.style & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, WORD(pos)), LPARAM(h));
}

void PaintScrollBar(HWND h) {
  Painter p(h, WM_CTLCOLORSCROLLBAR);
  const BarGeometry g = Geometry(p.info);
  const RECT r = p.info.client;
  p.Fill(r, p.brush);
  auto box = [&](int at) {
    return g.vertical ? RECT{0, at, r.right, at + g.side} : RECT{at, 0, at + g.side, r.bottom};
  };
  Face(p, box(0), false, 1);
  Arrow(p, box(0), g.vertical ? 3 : 0);
  Face(p, box(g.length - g.side), false, 1);
  Arrow(p, box(g.length - g.side), g.vertical ? 2 : 1);
  // A disabled bar, or one whose range is empty, shows no thumb.
  if (p.info.enabled && p.info.data->max > p.info.data->min) Face(p, box(g.thumb), false, 1);
}

LRESULT ScrollBarProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: Attach(h); return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case SBM_SETPOS: {
      auto data = InfoOf(h).data;
      if (!data) return 0;
      const int old = data->pos;
      // The upper bound is raised to at least min, since a range set directly by message may be
      // reversed and std::clamp needs its bounds in order. The answer is the position before the
      // change.
      data->pos = std::clamp(int(wParam), data->min, std::max(data->min, data->max));
      if (lParam && old != data->pos) Redraw(h);
      return old;
    }
    case SBM_GETPOS: {
      auto data = InfoOf(h).data;
      return data ? data->pos : 0;
    }
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
      auto data = InfoOf(h).data;
      if (!data) return 0;
      const int old = data->pos;
      data->min = int(wParam);
      data->max = int(lParam);
      // Narrowing the range can leave the position outside it, so it is pulled back in: position 8
      // becomes 5 when the range shrinks to 0..5.
      data->pos = std::clamp(data->pos, data->min, std::max(data->min, data->max));
      if (message == SBM_SETRANGEREDRAW) Redraw(h);
      return old;
    }
    case SBM_GETRANGE: {
      auto data = InfoOf(h).data;
      if (!data) return 0;
      // Both parameters carry pointers here, and either may be null when the sender wants only one
      // end.
      if (wParam) *reinterpret_cast<int*>(wParam) = data->min;
      if (lParam) *reinterpret_cast<int*>(lParam) = data->max;
      return 0;
    }
    case WM_LBUTTONDOWN: {
      const Info i = InfoOf(h);
      if (!i.data) return 0;
      if (GetWindowLongA(h, GWL_STYLE) & WS_TABSTOP) SetFocus(h);
      const BarGeometry g = Geometry(i);
      const int along = g.vertical ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
      SetCapture(h);
      // Tested from the outside in: the two arrows, then the track on either side of the thumb,
      // and what is left is the thumb. The left/right codes serve vertical bars too, because they
      // have the same values as up/down.
      if (along < g.side) Scroll(h, SB_LINELEFT, 0);
      else if (along >= g.length - g.side) Scroll(h, SB_LINERIGHT, 0);
      else if (along < g.thumb) Scroll(h, SB_PAGELEFT, 0);
      else if (along >= g.thumb + g.side) Scroll(h, SB_PAGERIGHT, 0);
      else {
        i.data->dragging = true;
        i.data->grab = along - g.thumb;
        i.data->dragPos = i.data->pos;
      }
      return 0;
    }
    case WM_MOUSEMOVE: {
      const Info i = InfoOf(h);
      if (!i.data || !i.data->dragging) return 0;
      const BarGeometry g = Geometry(i);
      const int pos = PosAt(i, g, g.vertical ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam));
      // Reports a drag only when the position changes, not for each pixel the mouse moves.
      if (pos != i.data->dragPos) {
        i.data->dragPos = pos;
        Scroll(h, SB_THUMBTRACK, pos);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      const Info i = InfoOf(h);
      // A release counts only if the press was taken here, which is what the capture shows.
      if (GetCapture() != h) return 0;
      ReleaseCapture();
      if (i.data && i.data->dragging) {
        i.data->dragging = false;
        const BarGeometry g = Geometry(i);
        // The final position goes out after `dragging` is cleared and before SB_ENDSCROLL, so the
        // parent has the end value when it is told that scrolling is over.
        Scroll(h, SB_THUMBPOSITION, PosAt(i, g, g.vertical ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam)));
      }
      Scroll(h, SB_ENDSCROLL, 0);
      return 0;
    }
    case WM_KEYDOWN: {
      struct Key {
        int key;
        WORD code;
      };
      static constexpr Key kKeys[] = {{VK_LEFT, SB_LINELEFT},  {VK_UP, SB_LINEUP},     {VK_RIGHT, SB_LINERIGHT},
                                      {VK_DOWN, SB_LINEDOWN},  {VK_PRIOR, SB_PAGELEFT}, {VK_NEXT, SB_PAGERIGHT},
                                      {VK_HOME, SB_LEFT},      {VK_END, SB_RIGHT}};
      for (const Key& k : kKeys)
        if (WPARAM(k.key) == wParam) Scroll(h, k.code, 0);
      return 0;
    }
    case WM_KEYUP:
      // Tab and Shift are let go here after moving the focus to the bar, which is not scrolling.
      if (wParam != WPARAM(VK_SHIFT) && wParam != WPARAM(VK_TAB)) Scroll(h, SB_ENDSCROLL, 0);
      return 0;
    case WM_ENABLE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS: Redraw(h); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintScrollBar(h); return 0;
    default: return DefWindowProcA(h, message, wParam, lParam);
  }
}

// ---- Edits -------------------------------------------------------------------

void PaintEdit(HWND h) {
  Painter p(h, WM_CTLCOLOREDIT);
  const RECT r = p.info.client;
  p.Fill(r, p.brush);
  const ControlData& c = *p.info.data;
  const std::string& text = p.info.text;
  const int y = std::max<int>(0, (r.bottom - kDialogFontHeight) / 2);
  // Start and end of the selection in order, as the caret may lie on either side of the anchor.
  // Both are held to the text's length, which keeps the pointer arithmetic and substr below in
  // bounds.
  const size_t a = std::min({c.anchor, c.caret, text.size()}), b = std::min(std::max(c.anchor, c.caret), text.size());
  SIZE before{}, selected{};
  GetTextExtentPoint32A(p.dc, text.c_str(), int(a), &before);
  GetTextExtentPoint32A(p.dc, text.c_str() + a, int(b - a), &selected);
  if (p.info.focused && b > a)
    p.Fill(RECT{2 + before.cx, y, 2 + before.cx + selected.cx, y + kDialogFontHeight}, COLOR_HIGHLIGHT);
  RECT t{2, y, r.right - 1, y + kDialogFontHeight};
  p.Text(text, t, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
  // The whole text is drawn first and the selected part is drawn again over it in the highlight
  // colour, starting at the measured width of what comes before.
  if (p.info.focused && b > a && p.info.enabled) {
    SetTextColor(p.dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    RECT s{2 + before.cx, y, r.right - 1, y + kDialogFontHeight};
    p.Text(text.substr(a, b - a), s, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
  }
}

// The one way typing and deleting change the text. Replaces whatever lies between anchor and
// caret, or inserts at the caret when they are equal, and leaves the caret after the new text. The
// text is stored before the parent is notified, so a handler that reads it sees the result.
void ReplaceSelection(HWND h, const std::string& with) {
  Info i = InfoOf(h);
  if (!i.data) return;
  ControlData& c = *i.data;
  std::string text = i.text;
  const size_t a = std::min({c.anchor, c.caret, text.size()}), b = std::min(std::max(c.anchor, c.caret), text.size());
  // Judged on the length after the change. With ten characters and a limit of ten, one more is
  // refused, but typing over three selected ones gives 10 - 3 + 1 = 8 and is accepted.
  if (text.size() - (b - a) + with.size() > c.limit) {
    Notify(h, EN_MAXTEXT);
    return;
  }
  text.replace(a, b - a, with);
  c.anchor = c.caret = a + with.size();
  SetText(h, text);
  Notify(h, EN_UPDATE);
  Notify(h, EN_CHANGE);
  Redraw(h);
}

LRESULT EditProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: Attach(h); return 0;
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETFOCUS: Redraw(h); Notify(h, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: Redraw(h); Notify(h, EN_KILLFOCUS); return 0;
    case WM_LBUTTONDOWN: {
      SetFocus(h);
      const Info i = InfoOf(h);
      if (i.data) i.data->anchor = i.data->caret = i.text.size();
      Redraw(h);
      return 0;
    }
    case EM_SETSEL: {
      const Info i = InfoOf(h);
      if (!i.data) return 0;
      const size_t n = i.text.size();
      const intptr_t from = intptr_t(wParam), to = lParam;
      // With five characters, (0, -1) selects everything, (2, 99) selects from 2 to 5, and (-1, 0)
      // selects nothing and puts the caret at 0. A negative start means no selection, so the
      // anchor is set again once the caret is known.
      i.data->anchor = from < 0 ? i.data->caret : std::min<size_t>(size_t(from), n);
      i.data->caret = to < 0 ? n : std::min<size_t>(size_t(to), n);
      if (from < 0) i.data->anchor = i.data->caret;
      Redraw(h);
      return 0;
    }
    case EM_GETSEL: {
      const Info i = InfoOf(h);
      if (!i.data) return 0;
      const DWORD a = DWORD(std::min(i.data->anchor, i.data->caret)), b = DWORD(std::max(i.data->anchor, i.data->caret));
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = a;
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = b;
      // The return value has room for 16 bits of each end; the pointers, when given, receive the
      // full values.
      return MAKELONG(WORD(a), WORD(b));
    }
    case EM_LIMITTEXT: {
      // Zero asks for the largest limit. Text already in the control is not shortened.
      if (auto data = InfoOf(h).data) data->limit = wParam ? size_t(wParam) : 0x7FFFFFFE;
      return 0;
    }
    case WM_CHAR: {
      const Info i = InfoOf(h);
      if (!i.data || (i.style & ES_READONLY)) return 0;
      const int c = int(wParam);
      if (c == 8) {
        // With nothing selected, the anchor steps back over one character so that ReplaceSelection
        // removes it; an existing selection is removed as it is.
        if (i.data->anchor == i.data->caret && i.data->caret > 0) --i.data->anchor;
        ReplaceSelection(h, "");
        return 0;
      }
      // Control codes are dropped here. The test also keeps the value within the range
      // std::isdigit accepts, so it has to come first.
      if (c < 0x20 || c > 0xFF || c == 0x7F) return 0;
      if ((i.style & ES_NUMBER) && !std::isdigit(c)) {
        MessageBeep(0);
        return 0;
      }
      ReplaceSelection(h, std::string(1, char(c)));
      return 0;
    }
    case WM_KEYDOWN: {
      const Info i = InfoOf(h);
      if (!i.data) return 0;
      ControlData& c = *i.data;
      const size_t n = i.text.size();
      switch (int(wParam)) {
        // Moving the caret always brings the anchor along, so each of these keys also clears the
        // selection.
        case VK_LEFT: c.anchor = c.caret = c.caret > 0 ? c.caret - 1 : 0; break;
        case VK_RIGHT: c.anchor = c.caret = std::min(c.caret + 1, n); break;
        case VK_HOME: c.anchor = c.caret = 0; break;
        case VK_END: c.anchor = c.caret = n; break;
        case VK_DELETE:
          if (i.style & ES_READONLY) return 0;
          // The counterpart of backspace: selects the character after the caret for
          // ReplaceSelection to remove.
          if (c.anchor == c.caret && c.caret < n) ++c.caret;
          ReplaceSelection(h, "");
          return 0;
        default: return 0;
      }
      Redraw(h);
      return 0;
    }
    case WM_SETTEXT: {
      const LRESULT r = DefWindowProcA(h, message, wParam, lParam);
      if (auto data = InfoOf(h).data) data->anchor = data->caret = 0;
      Redraw(h);
      Notify(h, EN_CHANGE);
      return r;
    }
    case WM_ENABLE: Redraw(h); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintEdit(h); return 0;
    default: return DefWindowProcA(h, message, wParam, lParam);
  }
}

// ---- List boxes and the lists of combo boxes ---------------------------------

int CompareNoCase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int x = std::tolower(static_cast<unsigned char>(a[i])), y = std::tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The item messages list boxes and combo boxes share, in list-box terms.
LRESULT Items(ControlData& c, UINT message, WPARAM wParam, LPARAM lParam, bool sorted) {
  const int count = int(c.items.size());
  const int index = int(intptr_t(wParam));
  const char* text = reinterpret_cast<const char*>(lParam);
  // Starts at the item after `index` and wraps around, reaching `index` itself last: with three
  // items and index 1 it tries 2, 0, 1, and -1 starts at the top. Passing the last match back in
  // finds the next one. Unless `exact`, the item only has to begin with the text.
  auto find = [&](bool exact) -> LRESULT {
    if (!text) return LB_ERR;
    const std::string want(text);
    for (int k = 0; k < count; ++k) {
      const int i = (index + 1 + k) % count;
      const std::string& item = c.items[size_t(i)].text;
      if (exact ? CompareNoCase(item, want) == 0 : CompareNoCase(item.substr(0, want.size()), want) == 0) return i;
    }
    return LB_ERR;
  };
  switch (message) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      if (!text) return LB_ERR;
      int at = count;
      if (message == LB_INSERTSTRING && index >= 0 && index <= count) at = index;
      // A sorted list places the new item after any equal ones: adding "B" to a, b, b, c gives
      // index 3. The search counts on the items being in this order already. LB_INSERTSTRING
      // ignores sorting, and appends when its index is out of range.
      if (message == LB_ADDSTRING && sorted)
        at = int(std::upper_bound(c.items.begin(), c.items.end(), std::string(text),
                                  [](const std::string& t, const ListItem& i) { return CompareNoCase(t, i.text) < 0; }) -
                 c.items.begin());
      c.items.insert(c.items.begin() + at, ListItem{text, 0});
      // Keeps the same item selected when one is put in before it: selection 2 becomes 3 after an
      // insert at 1. No selection, -1, is never moved. Deleting below does the reverse, and clears
      // the selection if its own item goes.
      if (c.selection >= at) ++c.selection;
      return at;
    }
    case LB_DELETESTRING:
      if (index < 0 || index >= count) return LB_ERR;
      c.items.erase(c.items.begin() + index);
      if (c.selection == index) c.selection = -1;
      else if (c.selection > index) --c.selection;
      return count - 1;
    case LB_RESETCONTENT: c.items.clear(); c.selection = -1; c.top = 0; return 0;
    case LB_SETCURSEL:
      if (index < -1 || index >= count) {
        // Minus one is the way to clear the selection, and an index out of range clears it too;
        // both answer LB_ERR.
        c.selection = -1;
        return LB_ERR;
      }
      c.selection = index;
      return index < 0 ? LB_ERR : index;
    case LB_GETCURSEL: return c.selection;
    case LB_GETCOUNT: return count;
    case LB_GETTEXT:
      if (index < 0 || index >= count || !lParam) return LB_ERR;
      // Copies the terminating zero as well, so the caller's buffer needs one byte more than
      // LB_GETTEXTLEN reports. The size is not passed and cannot be checked here.
      std::memcpy(reinterpret_cast<char*>(lParam), c.items[size_t(index)].text.c_str(),
                  c.items[size_t(index)].text.size() + 1);
      return LRESULT(c.items[size_t(index)].text.size());
    case LB_GETTEXTLEN: return index < 0 || index >= count ? LB_ERR : LRESULT(c.items[size_t(index)].text.size());
    case LB_GETITEMDATA: return index < 0 || index >= count ? LB_ERR : c.items[size_t(index)].data;
    case LB_SETITEMDATA:
      if (index < 0 || index >= count) return LB_ERR;
      c.items[size_t(index)].data = lParam;
      return 0;
    case LB_FINDSTRING: return count ? find(false) : LB_ERR;
    case LB_FINDSTRINGEXACT: return count ? find(true) : LB_ERR;
    case LB_SELECTSTRING: {
      const LRESULT at = count ? find(false) : LB_ERR;
      if (at != LB_ERR) c.selection = int(at);
      return at;
    }
    case LB_GETTOPINDEX: return c.top;
    case LB_SETTOPINDEX:
      if (index < 0 || index >= std::max(count, 1)) return LB_ERR;
      c.top = index;
      return 0;
    case LB_GETITEMHEIGHT: return kItemHeight;
    default: return LB_ERR;
  }
}

// Must name the same messages as the switch in Items. One handled there but not listed here would
// never reach it from a list box.
bool IsItemMessage(UINT m) {
  return m == LB_ADDSTRING || m == LB_INSERTSTRING || m == LB_DELETESTRING || m == LB_RESETCONTENT ||
         m == LB_SETCURSEL || m == LB_GETCURSEL || m == LB_GETCOUNT || m == LB_GETTEXT || m == LB_GETTEXTLEN ||
         m == LB_GETITEMDATA || m == LB_SETITEMDATA || m == LB_FINDSTRING || m == LB_FINDSTRINGEXACT ||
         m == LB_SELECTSTRING || m == LB_GETTOPINDEX || m == LB_SETTOPINDEX || m == LB_GETITEMHEIGHT;
}

// Counts whole rows only, and at least one, so paging always moves and Reveal has a row to work
// with.
int Rows(const Info& i) { return std::max(1, int(i.client.bottom / kItemHeight)); }

// Keeps the selection in view.
void Reveal(const Info& i) {
  ControlData& c = *i.data;
  const int rows = Rows(i);
  // Scrolls no further than needed: with five rows showing from 0, selecting item 7 makes the top
  // 7 - 5 + 1 = 3. The last clamp stops the list from scrolling past its end, for example after
  // items were deleted.
  if (c.selection >= 0 && c.selection < c.top) c.top = c.selection;
  if (c.selection >= c.top + rows) c.top = c.selection - rows + 1;
  c.top = std::clamp(c.top, 0, std::max(0, int(c.items.size()) - rows));
}

// A combo box and its open list share one ControlData, so the handle tells the two apart. An
// ordinary list box has no `dropList`, and a true result also means that `data` is not null.
bool IsDropList(const Info& i, HWND h) { return i.data && i.data->dropList == h; }

void Select(HWND h, int index, bool notify) {
  const Info i = InfoOf(h);
  if (!i.data || index < 0 || index >= int(i.data->items.size())) return;
  const bool changed = i.data->selection != index;
  i.data->selection = index;
  Reveal(i);
  Redraw(h);
  // The list's scroll bar lies outside the client area, which InvalidateRect does not cover, so it
  // has to be painted separately when the top row may have moved.
  PaintNonClient(h);
  // Says nothing when the same item is chosen again. The list of a combo box stays silent as well,
  // because CloseUp reports the outcome to the combo's parent.
  if (changed && notify && !IsDropList(i, h) && (i.style & LBS_NOTIFY)) Notify(h, LBN_SELCHANGE);
}

void PaintList(HWND h) {
  Painter p(h, WM_CTLCOLORLISTBOX);
  const RECT r = p.info.client;
  p.Fill(r, p.brush);
  const ControlData& c = *p.info.data;
  const COLORREF text = p.info.enabled ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT);
  // One row more than fits whole, so a row cut off by the bottom edge is still drawn.
  for (int row = 0; row < Rows(p.info) + 1; ++row) {
    const int index = c.top + row;
    if (index >= int(c.items.size())) break;
    const RECT line{0, row * kItemHeight, r.right, (row + 1) * kItemHeight};
    const bool selected = index == c.selection;
    if (selected) p.Fill(line, COLOR_HIGHLIGHT);
    SetTextColor(p.dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text);
    p.Text(c.items[size_t(index)].text, RECT{line.left + 2, line.top, line.right, line.bottom},
           DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
  }
}

// Where a point (client coordinates) falls on the list's own scroll bar:
// -1 not on it, else the scroll code it asks for.
int OnScrollBar(HWND h, const Info& i, POINT client) {
  // The bar lies to the right of the client area, hence the test for x at or beyond client.right.
  // The line-up code is 0, so callers have to test for >= 0 and not for nonzero.
  if (!(i.style & WS_VSCROLL) || client.x < i.client.right || client.y < 0 || client.y >= i.client.bottom) return -1;
  (void)h;
  const int side = 16, length = i.client.bottom;
  const ControlData& c = *i.data;
  const int rows = Rows(i), maxTop = std::max(0, int(c.items.size()) - rows);
  const int track = length - 3 * side;
  // The thumb's place follows the top row: height 148 leaves a track of 148 - 48 = 100, so top row
  // 5 of at most 20 puts it at 16 + 25 = 41.
  const int thumb = side + (maxTop > 0 && track > 0 ? track * c.top / maxTop : 0);
  if (client.y < side) return SB_LINEUP;
  if (client.y >= length - side) return SB_LINEDOWN;
  if (client.y < thumb) return SB_PAGEUP;
  if (client.y >= thumb + side) return SB_PAGEDOWN;
  return SB_THUMBPOSITION;
}

void ScrollList(HWND h, WORD code, int pos) {
  const Info i = InfoOf(h);
  if (!i.data) return;
  ControlData& c = *i.data;
  const int rows = Rows(i), maxTop = std::max(0, int(c.items.size()) - rows);
  int top = c.top;
  switch (code) {
    case SB_LINEUP: --top; break;
    case SB_LINEDOWN: ++top; break;
    case SB_PAGEUP: top -= rows; break;
    case SB_PAGEDOWN: top += rows; break;
    case SB_TOP: top = 0; break;
    case SB_BOTTOM: top = maxTop; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: top = pos; break;
    default: return;
  }
  // Any step may overshoot; the clamp settles it, and a list that fits completely stays at 0.
  // Nothing is repainted if the top row did not move.
  top = std::clamp(top, 0, maxTop);
  if (top != c.top) {
    c.top = top;
    Redraw(h);
    PaintNonClient(h);
  }
}

LRESULT ListProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsItemMessage(message)) {
    const Info i = InfoOf(h);
    if (!i.data) return LB_ERR;
    const LRESULT r = Items(*i.data, message, wParam, lParam, (i.style & LBS_SORT) != 0);
    // These messages leave items, selection and top row as they were, so there is nothing to
    // repaint.
    if (message != LB_GETCURSEL && message != LB_GETCOUNT && message != LB_GETTEXT && message != LB_GETTEXTLEN &&
        message != LB_GETITEMDATA && message != LB_GETTOPINDEX && message != LB_GETITEMHEIGHT) {
      Reveal(i);
      Redraw(h);
      PaintNonClient(h);
    }
    return r;
  }
  switch (message) {
    case WM_CREATE: Attach(h); return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_NCHITTEST: {
      POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      // Hit tests carry screen coordinates while OnScrollBar wants client ones. Answering
      // HTVSCROLL makes the press arrive as WM_NCLBUTTONDOWN below.
      ScreenToClient(h, &at);
      const Info i = InfoOf(h);
      if (i.data && OnScrollBar(h, i, at) >= 0) return HTVSCROLL;
      return DefWindowProcA(h, message, wParam, lParam);
    }
    case WM_NCLBUTTONDOWN:
      if (wParam == WPARAM(HTVSCROLL)) {
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(h, &at);
        const Info i = InfoOf(h);
        const int code = i.data ? OnScrollBar(h, i, at) : -1;
        if (code >= 0 && code != SB_THUMBPOSITION) SendMessageA(h, WM_VSCROLL, WPARAM(code), 0);
      }
      return 0;
    case WM_VSCROLL: ScrollList(h, LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      const Info i = InfoOf(h);
      if (!i.data) return 0;
      const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      if (IsDropList(i, h)) {
        // The list of a combo box has the mouse: a click outside closes it.
        RECT r;
        GetClientRect(h, &r);
        // The open list holds the mouse capture, so presses come straight here without a hit test,
        // and the scroll bar has to be looked for again. This comes before the outside test, since
        // the bar is itself outside the client area.
        const int code = OnScrollBar(h, i, at);
        if (code >= 0) {
          if (code != SB_THUMBPOSITION) ScrollList(h, WORD(code), 0);
          return 0;
        }
        if (at.x < 0 || at.y < 0 || at.x >= r.right || at.y >= r.bottom) {
          SendMessageA(i.data->combo, kComboClose, 0, 0);
          return 0;
        }
        // Marks that a press began inside the list; the release then closes it and picks the item.
        i.data->tracking = true;
        Select(h, i.data->top + at.y / kItemHeight, false);
        return 0;
      }
      SetFocus(h);
      if (at.y >= 0 && at.y < i.client.bottom) Select(h, i.data->top + at.y / kItemHeight, true);
      if (message == WM_LBUTTONDBLCLK && (i.style & LBS_NOTIFY) && i.data->selection >= 0) Notify(h, LBN_DBLCLK);
      return 0;
    }
    case WM_LBUTTONUP: {
      const Info i = InfoOf(h);
      // The release of the click that opened the list arrives here too, because the list has the
      // capture by then. `tracking` is still false at that point, so the list stays open.
      if (IsDropList(i, h) && std::exchange(i.data->tracking, false)) SendMessageA(i.data->combo, kComboClose, 1, 0);
      return 0;
    }
    case WM_KEYDOWN: {
      const Info i = InfoOf(h);
      if (!i.data) return 0;
      const int count = int(i.data->items.size()), rows = Rows(i);
      int sel = i.data->selection;
      switch (int(wParam)) {
        // With no selection, -1, both Up and Down arrive at item 0. In an empty list the results
        // are -1 or out of range, and Select ignores them.
        case VK_UP: sel = std::max(0, sel - 1); break;
        case VK_DOWN: sel = std::min(count - 1, sel + 1); break;
        case VK_PRIOR: sel = std::max(0, sel - rows); break;
        case VK_NEXT: sel = std::min(count - 1, sel + rows); break;
        case VK_HOME: sel = 0; break;
        case VK_END: sel = count - 1; break;
        default: return 0;
      }
      Select(h, sel, true);
      return 0;
    }
    case WM_SETFOCUS:
      Redraw(h);
      if (InfoOf(h).style & LBS_NOTIFY) Notify(h, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      Redraw(h);
      if (InfoOf(h).style & LBS_NOTIFY) Notify(h, LBN_KILLFOCUS);
      return 0;
    case WM_ENABLE: Redraw(h); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintList(h); return 0;
    default: return DefWindowProcA(h, message, wParam, lParam);
  }
}

// ---- Drop-down-list combo boxes ----------------------------------------------

struct ComboMap {
  UINT cb;
  UINT lb;
};
// Combo messages whose parameters mean the same as their list-box counterparts, so Items can serve
// both. The error value is -1 in either family and needs no translation.
constexpr ComboMap kComboItems[] = {
    {CB_ADDSTRING, LB_ADDSTRING},       {CB_DELETESTRING, LB_DELETESTRING},
    {CB_GETCOUNT, LB_GETCOUNT},         {CB_GETCURSEL, LB_GETCURSEL},
    {CB_GETLBTEXT, LB_GETTEXT},         {CB_GETLBTEXTLEN, LB_GETTEXTLEN},
    {CB_INSERTSTRING, LB_INSERTSTRING}, {CB_RESETCONTENT, LB_RESETCONTENT},
    {CB_FINDSTRING, LB_FINDSTRING},     {CB_SELECTSTRING, LB_SELECTSTRING},
    {CB_SETCURSEL, LB_SETCURSEL},       {CB_GETITEMDATA, LB_GETITEMDATA},
    {CB_SETITEMDATA, LB_SETITEMDATA},   {CB_FINDSTRINGEXACT, LB_FINDSTRINGEXACT},
};

int ClosedHeight() { return kDialogFontHeight + 8; }

void Drop(HWND h) {
  const Info i = InfoOf(h);
  if (!i.data || i.data->dropList) return;
  // Sent before the items are counted, so a parent may fill the list in its handler. `i.data` is
  // the live state, and the count below includes what was added.
  Notify(h, CBN_DROPDOWN);
  RECT r;
  GetWindowRect(h, &r);
  const int count = std::max<int>(1, int(i.data->items.size()));
  // `dropHeight` is the height the combo was created with, closed box included. A combo created
  // 120 high with a closed box of 20 has 100 pixels for rows; fewer items make a shorter list,
  // more of them add a scroll bar.
  const int room = std::max(kItemHeight, i.data->dropHeight - (r.bottom - r.top));
  const int rows = std::max(1, std::min(count, room / kItemHeight));
  const DWORD style = WS_POPUP | WS_BORDER | (count > rows ? WS_VSCROLL : 0);
  const HWND list = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "ComboLBox", "", style, r.left, r.bottom,
                                    r.right - r.left, rows * kItemHeight + 2, h, 0, 0, nullptr);
  if (!list) return;
  {
    std::lock_guard lock(EngineLock());
    Desktop* d = CurrentDesktop();
    // Swaps the state the list got in its own WM_CREATE for the combo's, so both windows work on
    // the same items, selection and top row. This must precede Reveal, which would otherwise see
    // an empty list.
    if (Window* lw = d ? FindWindow(*d, list) : nullptr) lw->control = i.data;
  }
  i.data->dropList = list;
  i.data->combo = h;
  i.data->tracking = false;
  Reveal(InfoOf(list));
  // Shown without being activated: the focus stays with the combo, which passes the keys on. The
  // capture lets the list see a click elsewhere and close.
  ShowWindow(list, SW_SHOWNA);
  SetCapture(list);
  Redraw(h);
}

void CloseUp(HWND h, bool pick) {
  const Info i = InfoOf(h);
  if (!i.data || !i.data->dropList) return;
  // Cleared before anything else, because releasing the capture, destroying the list and notifying
  // the parent can all lead back here; a second call then finds nothing open and returns.
  const HWND list = std::exchange(i.data->dropList, 0);
  const int before = i.data->dropSelection;
  // Moving through the open list changes the shared selection at once, so closing without a pick
  // has to put the earlier one back.
  if (!pick) i.data->selection = before;
  if (GetCapture() == list) ReleaseCapture();
  DestroyWindow(list);
  Redraw(h);
  if (pick) Notify(h, CBN_SELENDOK);
  Notify(h, CBN_CLOSEUP);
  // Sent last, when the list is gone, and only if the pick differs from the selection held before.
  if (pick && i.data->selection != before) Notify(h, CBN_SELCHANGE);
}

void PaintCombo(HWND h) {
  Painter p(h, WM_CTLCOLORLISTBOX);
  const RECT r = p.info.client;
  p.Fill(r, p.brush);
  p.Frame(r, COLOR_WINDOWFRAME);
  const RECT button{r.right - kArrowWidth, r.top, r.right, r.bottom};
  Face(p, button, p.info.data->dropList != 0, 1);
  Arrow(p, button, 2);
  const ControlData& c = *p.info.data;
  if (c.selection < 0 || c.selection >= int(c.items.size())) return;
  const RECT field{r.left + 2, r.top + 2, button.left - 1, r.bottom - 2};
  // While the list is open the highlight belongs there, so the closed field shows its text plain.
  if (p.info.focused && !c.dropList) {
    p.Fill(field, COLOR_HIGHLIGHT);
    SetTextColor(p.dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  }
  p.Text(c.items[size_t(c.selection)].text, RECT{field.left + 1, field.top, field.right, field.bottom},
         DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

LRESULT ComboProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  for (const ComboMap& m : kComboItems)
    if (m.cb == message) {
      const Info i = InfoOf(h);
      if (!i.data) return CB_ERR;
      const LRESULT r = Items(*i.data, m.lb, wParam, lParam, (i.style & CBS_SORT) != 0);
      if (message != CB_GETCURSEL && message != CB_GETCOUNT) Redraw(h);
      // An open list shows the same items, so it has to follow each change.
      if (i.data->dropList) Redraw(i.data->dropList);
      return r;
    }
  switch (message) {
    case WM_CREATE: {
      // Scroll styles are the drop-down list's, which has its own; the closed
      // box shows none.
      const DWORD style = DWORD(GetWindowLongA(h, GWL_STYLE));
      SetWindowLongA(h, GWL_STYLE, LONG(style & ~(WS_VSCROLL | WS_HSCROLL)));
      auto data = Attach(h);
      const CREATESTRUCTA* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      // The height given at creation is that of the box with its list open. It is kept for Drop,
      // and the window itself shrinks to the closed height.
      if (data && cs) data->dropHeight = cs->cy;
      SetWindowPos(h, 0, 0, 0, cs ? cs->cx : 0, ClosedHeight(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_GETDLGCODE: {
      auto data = InfoOf(h).data;
      // While the list is open the combo asks for all keys, so that in a dialog Enter and Escape
      // close the list and do not press the dialog's buttons.
      return DLGC_WANTARROWS | DLGC_WANTCHARS | (data && data->dropList ? DLGC_WANTMESSAGE : 0);
    }
    case CB_SHOWDROPDOWN:
      if (wParam) Drop(h);
      else CloseUp(h, false);
      return TRUE;
    case CB_GETDROPPEDSTATE: {
      auto data = InfoOf(h).data;
      return data && data->dropList ? TRUE : FALSE;
    }
    case kComboClose: CloseUp(h, wParam != 0); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      SetFocus(h);
      auto data = InfoOf(h).data;
      if (!data) return 0;
      if (data->dropList) {
        CloseUp(h, false);
      } else {
        // Noted before opening, because the list writes to the shared selection as the user moves.
        // CloseUp goes back to this value on cancel and compares with it to decide on
        // CBN_SELCHANGE.
        data->dropSelection = data->selection;
        Drop(h);
      }
      return 0;
    }
    case WM_KEYDOWN: {
      const Info i = InfoOf(h);
      if (!i.data) return 0;
      const int key = int(wParam);
      if (i.data->dropList) {
        if (key == VK_RETURN) CloseUp(h, true);
        else if (key == VK_ESCAPE) CloseUp(h, false);
        else if (key == VK_F4) CloseUp(h, true);
        else SendMessageA(i.data->dropList, WM_KEYDOWN, wParam, lParam);
        return 0;
      }
      if (key == VK_F4) {
        i.data->dropSelection = i.data->selection;
        Drop(h);
        return 0;
      }
      const int count = int(i.data->items.size());
      int sel = i.data->selection;
      if (key == VK_UP || key == VK_LEFT) sel = std::max(0, sel - 1);
      else if (key == VK_DOWN || key == VK_RIGHT) sel = std::min(count - 1, sel + 1);
      else if (key == VK_HOME) sel = 0;
      else if (key == VK_END) sel = count - 1;
      else return 0;
      // With the list closed, a key changes the selection for good and the parent is told at once.
      if (sel != i.data->selection && sel >= 0) {
        i.data->selection = sel;
        Redraw(h);
        Notify(h, CBN_SELCHANGE);
      }
      return 0;
    }
    case WM_SETFOCUS: Redraw(h); Notify(h, CBN_SETFOCUS); return 0;
    case WM_KILLFOCUS:
      // Closes the list before the parent hears of the lost focus, and without a pick. Does
      // nothing if the list is already closed.
      CloseUp(h, false);
      Redraw(h);
      Notify(h, CBN_KILLFOCUS);
      return 0;
    case WM_DESTROY: CloseUp(h, false); return 0;
    case WM_ENABLE: Redraw(h); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: PaintCombo(h); return 0;
    default: return DefWindowProcA(h, message, wParam, lParam);
  }
}

}  // namespace

namespace kmx::user {

// Fills the desktop's class table with the controls and the dialog class. Lists and the drop-downs
// of combo boxes share ListProc, which tells them apart by IsDropList. The controls have no
// background brush, since their procedures answer WM_ERASEBKGND themselves; the dialog's is a
// colour index plus one, so that index 0 is not taken for no brush.
void RegisterSystemClasses(Desktop& d) {
  struct System {
    const char* name;
    WNDPROC proc;
    UINT style;
    HBRUSH background;
  };
  const System classes[] = {
      {"Button", ButtonProc, CS_DBLCLKS, 0},
      {"Static", StaticProc, 0, 0},
      {"ScrollBar", ScrollBarProc, CS_DBLCLKS, 0},
      {"Edit", EditProc, CS_DBLCLKS, 0},
      {"ListBox", ListProc, CS_DBLCLKS, 0},
      {"ComboLBox", ListProc, CS_DBLCLKS | CS_SAVEBITS, 0},
      {"ComboBox", ComboProc, CS_DBLCLKS, 0},
      {"#32770", DefDlgProcA, CS_SAVEBITS, HBRUSH(COLOR_BTNFACE + 1)},
  };
  for (const System& s : classes) {
    auto c = std::make_shared<WindowClass>();
    c->name = s.name;
    c->atom = d.nextAtom++;
    c->style = s.style;
    c->proc = s.proc;
    c->background = s.background;
    c->cursor = LoadCursorA(0, MAKEINTRESOURCEA(IDC_ARROW));
    std::string key = s.name;
    // Classes are stored under their lower-case name, so a lookup has to lower the name in the
    // same way; the name as written stays in WindowClass.
    for (char& ch : key) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    d.classes[key] = c;
  }
}

}  // namespace kmx::user

extern "C" {

// Works only on scroll-bar controls. For a window's own bars it returns 0, which a caller cannot
// tell from a position of 0.
int SetScrollPos(HWND window, int bar, int pos, BOOL redraw) {
  if (bar != SB_CTL) return 0;
  return int(SendMessageA(window, SBM_SETPOS, WPARAM(pos), redraw));
}

int GetScrollPos(HWND window, int bar) {
  if (bar != SB_CTL) return 0;
  return int(SendMessageA(window, SBM_GETPOS, 0, 0));
}

BOOL SetScrollRange(HWND window, int bar, int min, int max, BOOL redraw) {
  // Refuses a reversed range. Messages sent straight to the control skip this test, which is why
  // ScrollBarProc guards its clamps itself.
  if (bar != SB_CTL || min > max) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SendMessageA(window, redraw ? SBM_SETRANGEREDRAW : SBM_SETRANGE, WPARAM(min), LPARAM(max));
  return TRUE;
}

BOOL GetScrollRange(HWND window, int bar, int* min, int* max) {
  if (bar != SB_CTL || !min || !max) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The pointers travel inside the message and the control writes through them before SendMessageA
  // returns. Unlike the bare message, this function insists on both.
  SendMessageA(window, SBM_GETRANGE, reinterpret_cast<WPARAM>(min), reinterpret_cast<LPARAM>(max));
  return TRUE;
}

}  // extern "C"
