// Scripts of user actions for tests: each action becomes input on the real
// path (cursor, hit test, capture, posted mouse and key messages) and runs
// when the thread's message loop is idle.
#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "desktop.h"
#include "kmx/base_test.h"
#include "kmx/user_test.h"
#include "message.h"


using namespace kmx::user;
using kmx::test::UserScript;

namespace {

// One thread's script in progress, shared by the Scripts() table and the idle handler that
// RunScript installs.
struct Running {
  std::vector<UserScript::Step> steps;
  // Index of the step to run; at steps.size() the script is over.
  size_t next = 0;
  kmx::test::ScriptFailure failure;
  // Keeps the message about a finished script to one, though the idle handler may be called again
  // and again.
  bool reported = false;
  int idleLeft = 0;
};

// Guards Scripts() and Failures(). It is not recursive, so Report must be called without it.
std::mutex& ScriptLock() {
  static std::mutex lock;
  return lock;
}
// Keyed by thread id. The shared pointers let ReportStall or a running handler keep its script
// after StopScript has erased the entry.
std::map<DWORD, std::shared_ptr<Running>>& Scripts() {
  static std::map<DWORD, std::shared_ptr<Running>> scripts;
  return scripts;
}
// One list for all threads; RunScript empties it.
std::vector<std::string>& Failures() {
  static std::vector<std::string> failures;
  return failures;
}

// The window a user of this thread looks at: its active window, else its
// topmost visible top-level window.
HWND Waiting() {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  if (!d) return 0;
  const DWORD self = GetCurrentThreadId();
  // The active handle is looked up before use, since the window may be gone, and it counts only
  // when it belongs to this thread.
  if (d->active && FindWindow(*d, d->active) && d->windows[d->active]->thread == self) return d->active;
  for (HWND h : d->zorder)
    if (d->windows[h]->thread == self && d->windows[h]->visible && d->windows[h]->cls) return h;
  return 0;
}

// Gives an empty string for no window, so messages can be built without a test; longer titles are
// cut at 255 characters.
std::string Caption(HWND h) {
  char text[256] = "";
  if (h) GetWindowTextA(h, text, sizeof text);
  return text;
}

// Stores the message under the lock but calls the failure callback after releasing it, so the
// callback may itself call ScriptFailures. r is null when the thread has no script.
void Report(Running* r, const std::string& message) {
  {
    std::lock_guard lock(ScriptLock());
    Failures().push_back(message);
  }
  if (r && r->failure) r->failure(message);
}

// ---- Input ----------------------------------------------------------------------

struct LastDown {
  // Zero means no press is remembered, so the next one cannot complete a double-click.
  HWND h = 0;
  DWORD time = 0;
  POINT at{};
} g_lastDown;

// The window the mouse talks to at a screen point, and its hit code.
HWND HitTest(POINT p, LRESULT& code) {
  // Works in two parts: the candidates are gathered under the engine lock, then asked with
  // WM_NCHITTEST after it is released, because a window procedure runs arbitrary code that may
  // need the lock.
  std::vector<HWND> candidates;
  HWND top = 0;
  {
    std::lock_guard lock(EngineLock());
    Desktop* d = CurrentDesktop();
    if (!d) return 0;
    // A captured mouse belongs to the capturing window wherever it is, and no hit test is sent.
    if (d->capture) {
      code = HTCLIENT;
      return d->capture;
    }
    for (HWND h : d->zorder)
      if (d->windows[h]->visibleWindow.Contains(p.x, p.y)) {
        top = h;
        break;
      }
    if (!top) return 0;
    // Deepest first: each level's windows under the point, topmost first,
    // then their parent.
    std::vector<HWND> chain{top};
    // Goes down from the top-level window, at each level into the first child that shows under the
    // point, until none does.
    for (Window* w = d->windows[top].get();;) {
      Window* next = nullptr;
      for (HWND c : w->children) {
        Window* cw = d->windows[c].get();
        if (cw->visibleWindow.Contains(p.x, p.y)) {
          next = cw;
          break;
        }
      }
      if (!next) break;
      chain.push_back(next->handle);
      w = next;
    }
    // Goes back up from the deepest level. A chain of top, panel, button gives the button, the
    // siblings behind it, the panel, the siblings behind that, then top. Siblings before the found
    // one do not show at the point, so the search starts there. Disabled windows are left out, so
    // the click falls to what lies behind or to the parent.
    for (size_t level = chain.size(); level-- > 1;) {
      Window* parent = d->windows[chain[level - 1]].get();
      auto at = std::find(parent->children.begin(), parent->children.end(), chain[level]);
      for (auto it = at; it != parent->children.end(); ++it) {
        Window* cw = d->windows[*it].get();
        if (cw->visibleWindow.Contains(p.x, p.y) && cw->enabled()) candidates.push_back(*it);
      }
    }
    // The top-level window is a candidate even when disabled; Button deals with that case.
    candidates.push_back(top);
  }
  for (HWND h : candidates) {
    code = SendMessageA(h, WM_NCHITTEST, 0, MAKELPARAM(WORD(p.x), WORD(p.y)));
    // A window that answers HTTRANSPARENT passes the point on to the next candidate.
    if (code != HTTRANSPARENT) return h;
  }
  return 0;
}

// Only classes with CS_DBLCLKS get double-click messages; for others the second press stays an
// ordinary one.
bool DoubleClicks(HWND h) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  Window* w = d ? FindWindow(*d, h) : nullptr;
  return w && w->cls && (w->cls->style & CS_DBLCLKS);
}

// A button press or release at a screen point.
bool Button(POINT p, bool down, std::string& why) {
  // The cursor moves first, so handlers that ask for its position see the point of the click.
  SetCursorPos(p.x, p.y);
  LRESULT code = HTNOWHERE;
  const HWND h = HitTest(p, code);
  if (!h) {
    why = "nothing under the mouse";
    return false;
  }
  HWND top = h;
  // Climbs only while the window is a child. GetParent of a popup gives its owner, and the loop
  // must not go on to that.
  for (HWND up = GetParent(top); up && (GetWindowLongA(top, GWL_STYLE) & WS_CHILD); up = GetParent(top)) top = up;
  if (!IsWindowEnabled(top)) {
    // A click on a window that a modal dialog disabled only beeps.
    MessageBeep(0);
    // The click had its effect, the beep, so the step counts as done.
    return true;
  }
  // A press brings its top-level window to the front as active, except when the pressed window
  // holds the capture, the window is active already, or it is a tool window.
  if (down && GetCapture() != h && GetActiveWindow() != top && !(GetWindowLongA(top, GWL_EXSTYLE) & WS_EX_TOOLWINDOW))
    SetActiveWindow(top);
  UINT message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
  const DWORD now = GetTickCount();
  if (down) {
    // A double-click is a second press on the same window within 500 ms and 4 pixels each way. The
    // unsigned difference stays right when the tick count wraps.
    if (g_lastDown.h == h && now - g_lastDown.time <= 500 && std::abs(g_lastDown.at.x - p.x) <= 4 &&
        std::abs(g_lastDown.at.y - p.y) <= 4 && DoubleClicks(h)) {
      message = WM_LBUTTONDBLCLK;
      // Forgets the pair, so a third quick press begins a new one.
      g_lastDown.h = 0;
    } else {
      g_lastDown = LastDown{h, now, p};
    }
  }
  // Client messages carry client coordinates and the button state; frame messages carry the hit
  // code and screen coordinates.
  if (code == HTCLIENT) {
    POINT c = p;
    ScreenToClient(h, &c);
    SetKeyDown(VK_LBUTTON, down);
    PostMessageA(h, message, down ? MK_LBUTTON : 0, MAKELPARAM(WORD(c.x), WORD(c.y)));
  } else {
    SetKeyDown(VK_LBUTTON, down);
    PostMessageA(h, down ? WM_NCLBUTTONDOWN : WM_NCLBUTTONUP, WPARAM(code), MAKELPARAM(WORD(p.x), WORD(p.y)));
  }
  return true;
}

// Having no window under the point is no failure: the cursor has still moved.
bool Move(POINT p) {
  SetCursorPos(p.x, p.y);
  LRESULT code;
  const HWND h = HitTest(p, code);
  if (!h) return true;
  POINT c = p;
  ScreenToClient(h, &c);
  // The button flag comes from the key state Button sets, so a move between press and release is a
  // drag.
  PostMessageA(h, WM_MOUSEMOVE, GetKeyState(VK_LBUTTON) < 0 ? MK_LBUTTON : 0, MAKELPARAM(WORD(c.x), WORD(c.y)));
  return true;
}

// Keys go to the focus window, else to the active one. With neither, the key state still changes
// but nothing is posted.
void KeyEvent(int key, bool down) {
  SetKeyDown(key, down);
  HWND to = GetFocus();
  if (!to) to = GetActiveWindow();
  if (!to) return;
  // While Alt is held, other keys arrive as system keys; Alt itself is sent as an ordinary key.
  const bool alt = GetKeyState(VK_MENU) < 0 && key != VK_MENU;
  const UINT message = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  // A press carries a repeat count of 1; a release adds the two top bits, which mark a key that
  // was down and is now going up.
  PostMessageA(to, message, WPARAM(key), LPARAM(down ? 1 : 0xC0000001u));
}

// ---- Finding things ------------------------------------------------------------

HWND Control(int id, std::string& why) {
  // Looks in the window that is waiting when the step runs, so an id after a dialog opens is
  // sought in that dialog.
  const HWND top = Waiting();
  if (!top) {
    why = "no window of this thread is active";
    return 0;
  }
  const HWND c = GetDlgItem(top, id);
  if (!c) why = "no control " + std::to_string(id) + " in \"" + Caption(top) + "\"";
  return c;
}

// In screen coordinates, as Button and Move expect.
POINT Centre(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

POINT ClientPoint(HWND h, int x, int y) {
  POINT p{x, y};
  ClientToScreen(h, &p);
  return p;
}

// The shared pointer keeps the data alive after the lock is released. Null when the window is gone
// or has no control data.
std::shared_ptr<ControlData> DataOf(HWND h) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  Window* w = d ? FindWindow(*d, h) : nullptr;
  return w ? w->control : nullptr;
}

std::string ClassName(HWND h) {
  char name[32] = "";
  GetClassNameA(h, name, sizeof name);
  std::string s(name);
  // Window class names ignore case, so callers compare against lower case.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

using Result = UserScript::Result;

// The place is worked out when the step runs, not when the script is written, since windows may
// not exist or may move before then.
UserScript::Step PressAt(std::string what, std::function<bool(POINT&, std::string&)> where, bool down) {
  return {what, [where, down](std::string& why) {
            POINT p;
            if (!where(p, why)) return Result::Failed;
            return Button(p, down, why) ? Result::Done : Result::Failed;
          }};
}

void ClickAt(std::vector<UserScript::Step>& steps, const std::string& what,
             std::function<bool(POINT&, std::string&)> where) {
  // Press and release are separate steps, so the message loop handles the press before the release
  // is made. Each finds its point anew.
  steps.push_back(PressAt(what + " (press)", where, true));
  steps.push_back(PressAt(what + " (release)", where, false));
}

// The list an entry is picked from: a list box, or a combo box's drop-down.
// Brings the entry into view by clicking the list's scroll arrows, then
// gives its centre.
Result EntryPoint(HWND list, int index, POINT& p, std::string& why, std::vector<UserScript::Step>* more) {
  auto data = DataOf(list);
  if (!data) {
    why = "not a list";
    return Result::Failed;
  }
  if (index < 0 || index >= int(data->items.size())) {
    why = "no entry " + std::to_string(index);
    return Result::Failed;
  }
  RECT client;
  GetClientRect(list, &client);
  // Counts whole rows only, but at least one, since with none no entry would ever be in view.
  const int rows = std::max<int>(1, client.bottom / kDialogFontHeight);
  if (index >= data->top && index < data->top + rows) {
    // With top 3, entry 5 is the third row shown, so the point is two and a half row heights down.
    p = ClientPoint(list, client.right / 2, (index - data->top) * kDialogFontHeight + kDialogFontHeight / 2);
    return Result::Done;
  }
  // The arrow of the list's own scroll bar, in its frame.
  const bool down = index >= data->top + rows;
  // The scroll bar lies just right of the client area; 8 pixels from its end is inside the arrow.
  const POINT arrow = ClientPoint(list, client.right + 8, down ? client.bottom - 8 : 8);
  (void)more;
  p = arrow;
  // p is now the arrow, not the entry: the caller must click it and ask again.
  return Result::Again;
}

}  // namespace

namespace kmx::user {

// Called when no input comes. It takes a shared copy of the script under the lock and reports
// after releasing it, because Report takes the same lock.
void ReportStall() {
  const HWND h = Waiting();
  std::shared_ptr<Running> r;
  {
    std::lock_guard lock(ScriptLock());
    auto it = Scripts().find(GetCurrentThreadId());
    if (it != Scripts().end()) r = it->second;
  }
  Report(r.get(), "no input came while \"" + Caption(h) + "\" waited");
}

}  // namespace kmx::user

namespace kmx::test {

UserScript& UserScript::Click(int id) {
  ClickAt(steps, "click " + std::to_string(id), [id](POINT& p, std::string& why) {
    const HWND c = Control(id, why);
    if (!c) return false;
    // A hidden control still has a rectangle, and a click at its centre would reach some other
    // window.
    if (!IsWindowVisible(c)) {
      why = "control " + std::to_string(id) + " is hidden";
      return false;
    }
    p = Centre(c);
    return true;
  });
  return *this;
}

UserScript& UserScript::Pick(int id, int index) {
  const std::string what = "pick entry " + std::to_string(index) + " of " + std::to_string(id);
  // Set by the first step and read by the later ones, which are separate closures, hence the
  // shared flag. Five steps follow: one to look at the class, two to open a combo box, two to
  // pick.
  auto combo = std::make_shared<bool>(false);
  steps.push_back({what, [id, combo](std::string& why) {
                     const HWND c = Control(id, why);
                     if (!c) return Result::Failed;
                     *combo = ClassName(c) == "combobox";
                     return Result::Done;
                   }});
  // A combo box first drops its list.
  for (bool down : {true, false})
    steps.push_back({what + ": open", [id, combo, down](std::string& why) {
                       const HWND c = Control(id, why);
                       if (!c) return Result::Failed;
                       // A plain list box is open already, so both opening steps pass without a
                       // click.
                       if (!*combo) return Result::Done;
                       return Button(Centre(c), down, why) ? Result::Done : Result::Failed;
                     }});
  for (bool down : {true, false}) {
    steps.push_back({what, [id, index, combo, down](std::string& why) {
                       const HWND c = Control(id, why);
                       if (!c) return Result::Failed;
                       HWND list = c;
                       if (*combo) {
                         auto data = DataOf(c);
                         // The drop-down is a window of its own, found through the combo box's
                         // data each time.
                         list = data ? data->dropList : 0;
                         if (!list) {
                           if (!down) return Result::Done;  // closed by the press
                           why = "the list of " + std::to_string(id) + " did not open";
                           return Result::Failed;
                         }
                       }
                       POINT p;
                       const Result r = EntryPoint(list, index, p, why, nullptr);
                       if (r == Result::Failed) return r;
                       // The step runs again after the scroll, up to the limit in RunScript, until
                       // the entry is in view.
                       if (r == Result::Again) {
                         // One click on the arrow, then look again.
                         if (!Button(p, true, why) || !Button(p, false, why)) return Result::Failed;
                         return Result::Again;
                       }
                       return Button(p, down, why) ? Result::Done : Result::Failed;
                     }});
  }
  return *this;
}

// Four steps, press and release twice; Button turns the second press into a double-click. The
// control itself is taken as the list, so this is for list boxes, not combo boxes.
UserScript& UserScript::DoubleClick(int id, int index) {
  for (int n = 0; n < 2; ++n)
    for (bool down : {true, false})
      steps.push_back({"double-click entry " + std::to_string(index) + " of " + std::to_string(id),
                       [id, index, down](std::string& why) {
                         const HWND c = Control(id, why);
                         if (!c) return Result::Failed;
                         POINT p;
                         const Result r = EntryPoint(c, index, p, why, nullptr);
                         if (r == Result::Failed) return r;
                         if (r == Result::Again) {
                           if (!Button(p, true, why) || !Button(p, false, why)) return Result::Failed;
                           return Result::Again;
                         }
                         return Button(p, down, why) ? Result::Done : Result::Failed;
                       }});
  return *this;
}

UserScript& UserScript::Key(int key) {
  // Down and up are separate steps, so the press is handled before the key is let go.
  steps.push_back({"key down", [key](std::string&) {
                     KeyEvent(key, true);
                     return Result::Done;
                   }});
  steps.push_back({"key up", [key](std::string&) {
                     KeyEvent(key, false);
                     return Result::Done;
                   }});
  return *this;
}

// Half of a key stroke. The key stays down for all later steps until a second call lets it go.
UserScript& UserScript::Hold(int key, bool down) {
  steps.push_back({down ? "hold key" : "let go of key", [key, down](std::string&) {
                     KeyEvent(key, down);
                     return Result::Done;
                   }});
  return *this;
}

UserScript& UserScript::Tab(bool back) {
  if (back) Hold(VK_SHIFT, true);
  Key(VK_TAB);
  if (back) Hold(VK_SHIFT, false);
  return *this;
}

UserScript& UserScript::Type(const std::string& text) {
  for (char ch : text) {
    // The character tests are defined only for unsigned values, and a plain char may be negative.
    const unsigned char c = static_cast<unsigned char>(ch);
    int key = 0;
    bool shift = false;
    if (std::isupper(c)) {
      key = c;
      shift = true;
    } else if (std::islower(c)) {
      // Letter and digit keys have the codes of the capital letter and the digit, so 'a' and 'A'
      // share a key and differ only in Shift.
      key = std::toupper(c);
    } else if (std::isdigit(c)) {
      key = c;
    } else if (c == ' ') {
      key = VK_SPACE;
    } else if (c == '-') {
      key = KMX_VK_OEM_MINUS;
    } else if (c == '_') {
      key = KMX_VK_OEM_MINUS;
      shift = true;
    } else if (c == '.') {
      key = KMX_VK_OEM_PERIOD;
    } else if (c == ',') {
      key = KMX_VK_OEM_COMMA;
    } else {
      // A character without a key adds a failing step, so the failure is reported when the script
      // gets there, after the steps before it have run.
      steps.push_back({"type", [c](std::string& why) {
                         why = std::string("no key types '") + char(c) + "'";
                         return Result::Failed;
                       }});
      continue;
    }
    // "A" becomes four steps: Shift down, A down, A up, Shift up.
    if (shift) Hold(VK_SHIFT, true);
    Key(key);
    if (shift) Hold(VK_SHIFT, false);
  }
  return *this;
}

UserScript& UserScript::Scroll(int id, WORD code, int pos) {
  const std::string what = "scroll " + std::to_string(id) + " by " + std::to_string(code);
  // Where on the bar a click gives the code; keys where it cannot.
  auto part = [id, code](POINT& p, bool& key, std::string& why) {
    // Sets key instead of a point when no place on the bar gives the code; it returns false only
    // when the control is missing.
    key = false;
    const HWND c = Control(id, why);
    if (!c) return false;
    auto data = DataOf(c);
    RECT r;
    GetClientRect(c, &r);
    const bool vertical = GetWindowLongA(c, GWL_STYLE) & SBS_VERT;
    const int length = vertical ? r.bottom : r.right;
    // The arrows and the thumb are squares as deep as the bar, but at most a third of its length,
    // so all three fit.
    const int side = std::min<int>(vertical ? r.right : r.bottom, length / 3);
    // The distance the thumb can travel, not the whole space between the arrows.
    const int track = std::max(0, length - 3 * side);
    const int range = data ? data->max - data->min : 0;
    // Where the thumb starts. A bar 116 long with side 16 has a track of 68; position 50 of 0 to
    // 100 puts the thumb at 16 + 34 = 50. The product is taken in 64 bits so that large ranges do
    // not overflow.
    const int thumb = side + (range > 0 ? int(int64_t(track) * (std::clamp(data->pos, data->min, data->max) -
                                                                 data->min) / range) : 0);
    int along;
    switch (code) {
      case SB_LINELEFT: along = side / 2; break;
      case SB_LINERIGHT: along = length - side / 2 - 1; break;
      // Halfway between the arrow and the thumb: (16 + 50) / 2 = 33 on that bar, and 83 for the
      // page after it. A thumb against the arrow leaves no gap, which gives -1.
      case SB_PAGELEFT: along = thumb > side ? (side + thumb) / 2 : -1; break;
      case SB_PAGERIGHT: along = thumb + side < length - side ? (thumb + side + length - side) / 2 : -1; break;
      default: along = -1; break;
    }
    if (along < 0) {
      key = true;
      return true;
    }
    p = ClientPoint(c, vertical ? r.right / 2 : along, vertical ? along : r.bottom / 2);
    return true;
  };
  if (code == SB_THUMBPOSITION || code == SB_THUMBTRACK) {
    // Carries the drag point across three steps: press on the thumb, move to the target, release
    // there.
    auto from = std::make_shared<POINT>();
    steps.push_back({what, [id, from](std::string& why) {
                       const HWND c = Control(id, why);
                       if (!c) return Result::Failed;
                       auto data = DataOf(c);
                       RECT r;
                       GetClientRect(c, &r);
                       const int side = std::min<int>(r.bottom, r.right / 3);
                       const int track = std::max(0, int(r.right) - 3 * side);
                       const int range = data ? data->max - data->min : 0;
                       const int thumb =
                           side + (range > 0 ? int(int64_t(track) * (data->pos - data->min) / range) : 0);
                       *from = ClientPoint(c, thumb + side / 2, r.bottom / 2);
                       return Button(*from, true, why) ? Result::Done : Result::Failed;
                     }});
    steps.push_back({what, [id, pos, from](std::string& why) {
                       const HWND c = Control(id, why);
                       if (!c) return Result::Failed;
                       auto data = DataOf(c);
                       RECT r;
                       GetClientRect(c, &r);
                       const int side = std::min<int>(r.bottom, r.right / 3);
                       const int track = std::max(0, int(r.right) - 3 * side);
                       const int range = data ? data->max - data->min : 0;
                       // The new thumb start for pos: on the bar above, 25 gives 16 + 17 = 33.
                       // Adding half a side matches where the press gripped the thumb, so its edge
                       // lands there.
                       const int at = side + (range > 0 ? int(int64_t(track) * (pos - data->min) / range) : 0);
                       *from = ClientPoint(c, at + side / 2, r.bottom / 2);
                       Move(*from);
                       return Result::Done;
                     }});
    // The move has overwritten the point, so this lets go at the target.
    steps.push_back({what, [from](std::string& why) { return Button(*from, false, why) ? Result::Done : Result::Failed; }});
    return *this;
  }
  if (code == SB_LEFT || code == SB_RIGHT) {
    steps.push_back({what, [id](std::string& why) {
                       const HWND c = Control(id, why);
                       if (!c) return Result::Failed;
                       // Key posts to the focus window, so the bar needs the focus before Home or
                       // End is sent.
                       SetFocus(c);
                       return Result::Done;
                     }});
    return Key(code == SB_LEFT ? VK_HOME : VK_END);
  }
  auto key = std::make_shared<bool>(false);
  for (bool down : {true, false})
    steps.push_back({what, [part, key, down, id, code](std::string& why) {
                       POINT p;
                       // The press chooses between mouse and keyboard. When it chose the keyboard,
                       // the release keeps to that without measuring again, so the key pressed is
                       // also let go.
                       if (down && !part(p, *key, why)) return Result::Failed;
                       if (*key) {
                         // No room on the track for this code: the keyboard gives it.
                         const HWND c = Control(id, why);
                         if (!c) return Result::Failed;
                         // The focus moves before the press only; the release goes wherever the
                         // focus is by then.
                         if (down) SetFocus(c);
                         const int k = code == SB_PAGELEFT ? VK_PRIOR : code == SB_PAGERIGHT ? VK_NEXT
                                       : code == SB_LINELEFT ? VK_LEFT : VK_RIGHT;
                         KeyEvent(k, down);
                         return Result::Done;
                       }
                       if (!down && !part(p, *key, why)) return Result::Failed;
                       return Button(p, down, why) ? Result::Done : Result::Failed;
                     }});
  return *this;
}

UserScript& UserScript::SystemMenu(UINT command) {
  steps.push_back({"system menu " + std::to_string(command), [command](std::string& why) {
                     const HWND top = Waiting();
                     // Checks that the menu offers the command, then posts it directly instead of
                     // opening the menu and clicking.
                     if (!top || !SystemMenuHas(top, command)) {
                       why = "the system menu of \"" + Caption(top) + "\" has no item " + std::to_string(command);
                       return Result::Failed;
                     }
                     PostMessageA(top, WM_SYSCOMMAND, command, 0);
                     return Result::Done;
                   }});
  return *this;
}

// The point is in screen coordinates and needs no window there.
UserScript& UserScript::MouseMove(POINT screen) {
  steps.push_back({"mouse move", [screen](std::string&) {
                     Move(screen);
                     return Result::Done;
                   }});
  return *this;
}

UserScript& UserScript::MouseClick(POINT screen) {
  // The point is fixed when the script is written, unlike Click, which looks its control up at run
  // time.
  ClickAt(steps, "mouse click", [screen](POINT& p, std::string&) {
    p = screen;
    return true;
  });
  return *this;
}

UserScript& UserScript::Picture(const std::string& path) {
  steps.push_back({"picture " + path, [path](std::string& why) {
                     const HWND top = Waiting();
                     // Carries out any pending painting first, so the picture shows the window's
                     // present state.
                     UpdateWindow(top);
                     if (!top || !WriteWindowPng(top, path)) {
                       why = "no picture of \"" + Caption(top) + "\"";
                       return Result::Failed;
                     }
                     return Result::Done;
                   }});
  return *this;
}

UserScript& UserScript::Run(std::function<void()> assertion) {
  steps.push_back({"assertion", [assertion](std::string&) {
                     // Runs on the script's thread while its loop is idle. The step is done once
                     // the call returns, whatever it found.
                     assertion();
                     return Result::Done;
                   }});
  return *this;
}

UserScript& UserScript::Advance(uint32_t milliseconds) {
  steps.push_back({"advance the clock", [milliseconds](std::string&) {
                     AdvanceClock(milliseconds);
                     return Result::Done;
                   }});
  return *this;
}

UserScript& UserScript::Wait(int idleRounds) {
  // Each step does nothing but use up one idle round, which leaves the message loop time to work.
  // Zero or less adds no steps.
  for (int i = 0; i < idleRounds; ++i) steps.push_back({"wait", [](std::string&) { return Result::Done; }});
  return *this;
}

// Installs the script as the thread's idle handler and returns at once; the steps run later, one
// per idle call. Thread 0 means the caller's own. A new script replaces the thread's old one, and
// earlier failures of all threads are dropped.
void RunScript(UserScript script, ScriptFailure failure, DWORD thread) {
  if (!thread) thread = GetCurrentThreadId();
  auto r = std::make_shared<Running>();
  r->steps = std::move(script.steps);
  r->failure = std::move(failure);
  {
    std::lock_guard lock(ScriptLock());
    Scripts()[thread] = r;
    Failures().clear();
  }
  // Ends a step that never gets where it wants: the 64th Again in a row counts as a failure.
  constexpr int kMaxAgain = 64;
  auto again = std::make_shared<int>(0);
  // The handler owns the script and the counter together with this call, so both outlive it.
  SetIdleHandler(thread, [r, again]() {
    if (r->next >= r->steps.size()) {
      if (!r->reported) {
        r->reported = true;
        Report(r.get(), "the script ran out while \"" + Caption(Waiting()) + "\" waited");
      }
      return IdleResult::RanOut;
    }
    UserScript::Step& step = r->steps[r->next];
    std::string why;
    const Result result = step.run(why);
    // Leaves next alone, so the same step runs at the next idle call, after the messages it posted
    // have been handled.
    if (result == Result::Again && ++*again < kMaxAgain) return IdleResult::Ran;
    *again = 0;
    ++r->next;
    if (result == Result::Failed || result == Result::Again) {
      // Jumps past the remaining steps, since they rely on this one. With reported set, the later
      // idle calls add no second message.
      r->next = r->steps.size();
      r->reported = true;
      Report(r.get(), step.what + " failed while \"" + Caption(Waiting()) + "\" waited: " + why);
      return IdleResult::RanOut;
    }
    return IdleResult::Ran;
  });
}

// Thread 0 means the caller's own. Recorded failures stay and can still be read.
void StopScript(DWORD thread) {
  if (!thread) thread = GetCurrentThreadId();
  {
    std::lock_guard lock(ScriptLock());
    Scripts().erase(thread);
  }
  // An empty handler takes the script out of the message loop.
  SetIdleHandler(thread, {});
}

std::vector<std::string> ScriptFailures() {
  // Returns a copy made under the lock, so other threads may go on reporting while the caller
  // reads it.
  std::lock_guard lock(ScriptLock());
  return Failures();
}

}  // namespace kmx::test
