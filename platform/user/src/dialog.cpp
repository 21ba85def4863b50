// The dialog manager: the template parser (the platform's binary layout,
// shared by resources and templates built in memory), dialog creation with
// base units from the dialog font, the modal loop, the default dialog
// procedure and its keyboard interface, the item helpers, message boxes and
// the system menu.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>

#include "desktop.h"
#include "kmx/user_test.h"
#include "message.h"


using namespace kmx::user;

namespace {

// ---- Templates -----------------------------------------------------------------

struct ItemTemplate {
  DWORD style = 0, exStyle = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  WORD id = 0;
  std::string cls;    // a class name; predefined ordinals are given their names
  std::string title;  // text, or "#n" for an ordinal title (a resource id)
};

struct Template {
  DWORD style = 0, exStyle = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  std::string cls, title, face;
  WORD pointSize = 0;
  std::vector<ItemTemplate> items;
};

// Parse is also given templates whose length it does not know, so this cap, and not the size, is
// what stops a string with no terminator. 4096 characters pass; one more makes the read fail.
constexpr size_t kMaxTemplateString = 4096;

// Reads the template's 16-bit words, never past `size`.
class Reader {
 public:
  // Borrows the bytes without copying them, so they must outlive the reader.
  Reader(const unsigned char* base, size_t size) : base_(base), size_(size) {}
  // A read that would pass the end fails and leaves the position where it was.
  bool Word(WORD& w) {
    if (at_ + 2 > size_) return false;
    std::memcpy(&w, base_ + at_, 2);
    at_ += 2;
    return true;
  }
  bool Bytes(void* out, size_t n) {
    if (at_ + n > size_) return false;
    std::memcpy(out, base_ + at_, n);
    at_ += n;
    return true;
  }
  // Rounds the offset up to a multiple of `to`: with 4, offset 18 becomes 20 and 20 stays. It
  // counts from the start of the template, not from the memory address. The result may lie past
  // the end; the next read then fails.
  void Align(size_t to) { at_ = (at_ + to - 1) / to * to; }
  bool Skip(size_t n) {
    if (at_ + n > size_) return false;
    at_ += n;
    return true;
  }
  // A UTF-16 string ending in 0 (as 8-bit text).
  bool String(std::string& out) {
    out.clear();
    for (WORD c; Word(c) && c;) {
      if (out.size() >= kMaxTemplateString) return false;
      // Codes up to 0xFF keep their value as one byte; anything above cannot be held and becomes
      // '?'.
      out.push_back(c < 0x100 ? char(c) : '?');
    }
    return at_ <= size_;
  }
  // A name or 0xFFFF and an ordinal; `ordinal` receives it, else 0.
  bool NameOrOrdinal(std::string& name, WORD& ordinal) {
    // The first word decides the form: 0 means nothing is given, 0xFFFF announces an ordinal in
    // the next word, and anything else is already the first character of a name. In the last case
    // the position goes back two bytes so that String reads that character again.
    ordinal = 0;
    name.clear();
    WORD first;
    if (!Word(first)) return false;
    if (first == 0) return true;
    if (first == 0xFFFF) return Word(ordinal);
    at_ -= 2;
    return String(name);
  }

 private:
  const unsigned char* base_;
  size_t size_;
  size_t at_ = 0;
};

// Null for an ordinal without a class here; Parse then rejects the whole template.
const char* PredefinedClass(WORD ordinal) {
  switch (ordinal) {
    case KMX_ORDINAL_BUTTON: return "Button";
    case KMX_ORDINAL_EDIT: return "Edit";
    case KMX_ORDINAL_STATIC: return "Static";
    case KMX_ORDINAL_LISTBOX: return "ListBox";
    case KMX_ORDINAL_SCROLLBAR: return "ScrollBar";
    case KMX_ORDINAL_COMBOBOX: return "ComboBox";
    default: return nullptr;
  }
}

// Turns the binary layout into a Template, or gives nothing when a read fails or a class ordinal
// is unknown, so callers do not see a half-read dialog. The fields have no offsets of their own:
// each is found by reading the one before it, so even unused parts must be read in order.
std::optional<Template> Parse(const void* bytes, size_t size) {
  if (!bytes) return std::nullopt;
  Reader r(static_cast<const unsigned char*>(bytes), size);
  DLGTEMPLATE head;
  if (!r.Bytes(&head, sizeof head)) return std::nullopt;
  // The extended layout starts with version 1 and 0xFFFF; this stand-in reads the plain one.
  if ((head.style & 0xFFFF) == 0x0001 && (head.style >> 16) == 0xFFFF) return std::nullopt;
  Template t;
  t.style = head.style;
  t.exStyle = head.dwExtendedStyle;
  t.x = head.x;
  t.y = head.y;
  t.cx = head.cx;
  t.cy = head.cy;
  std::string menu;
  WORD ordinal;
  // The menu is read just to get past it. Both calls share `ordinal`, and the second resets it, so
  // the test below sees the class's ordinal and not the menu's.
  if (!r.NameOrOrdinal(menu, ordinal) || !r.NameOrOrdinal(t.cls, ordinal) || !r.String(t.title)) return std::nullopt;
  if (ordinal) t.cls = "#" + std::to_string(ordinal);
  // The size and face are in the data only with this style. Skipping the test would shift every
  // item after them. Neither chooses the font: CreateFromTemplate uses the stock dialog font.
  if (t.style & DS_SETFONT) {
    if (!r.Word(t.pointSize) || !r.String(t.face)) return std::nullopt;
  }
  for (WORD i = 0; i < head.cdit; ++i) {
    // Strings leave the position on any even offset, but an item header starts on a multiple of 4.
    r.Align(4);
    DLGITEMTEMPLATE item;
    if (!r.Bytes(&item, sizeof item)) return std::nullopt;
    ItemTemplate it;
    it.style = item.style;
    it.exStyle = item.dwExtendedStyle;
    it.x = item.x;
    it.y = item.y;
    it.cx = item.cx;
    it.cy = item.cy;
    it.id = item.id;
    WORD cls, title;
    if (!r.NameOrOrdinal(it.cls, cls) || !r.NameOrOrdinal(it.title, title)) return std::nullopt;
    if (cls) {
      const char* name = PredefinedClass(cls);
      if (!name) return std::nullopt;
      it.cls = name;
    }
    // Resource 101 as a title becomes the text "#101", the same form KeyOf gives to numeric names.
    if (title) it.title = "#" + std::to_string(title);
    WORD extra;
    if (!r.Word(extra)) return std::nullopt;
    // A non-zero count includes its own two bytes, which were just read: a count of 6 leaves 4 to
    // skip. Counts of 0, 1 and 2 skip nothing. The creation data itself is not kept.
    if (extra > 2 && !r.Skip(size_t(extra) - 2)) return std::nullopt;
    t.items.push_back(std::move(it));
  }
  return t;
}

// Holds its own copy of the raw bytes; Find parses them again at each use.
struct StoredTemplate {
  HINSTANCE instance;
  std::string name;  // lower case, or "#id"
  std::vector<unsigned char> bytes;
};

// Guards Templates() and is separate from the engine lock.
std::mutex& TemplateLock() {
  static std::mutex lock;
  return lock;
}
std::vector<StoredTemplate>& Templates() {
  static std::vector<StoredTemplate> list;
  return list;
}

// Gives names one comparable form: ordinal 101 and the string "#101" both become "#101", and
// "About" becomes "about". Null would count as ordinal 0, so callers test for it first.
std::string KeyOf(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
  std::string key(name);
  for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// ---- Dialog data ---------------------------------------------------------------

std::shared_ptr<DialogData> DataOf(HWND h) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  Window* w = d ? FindWindow(*d, h) : nullptr;
  return w ? w->dialog : nullptr;
}

struct Child {
  HWND h;
  DWORD style;
  bool visible;
};

// Copies the child list under the engine lock so that callers can send messages to the controls
// afterwards without holding it. The copy can be out of date by the time it is used.
std::vector<Child> Children(HWND dialog) {
  std::vector<Child> out;
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  Window* w = d ? FindWindow(*d, dialog) : nullptr;
  if (!w) return out;
  for (HWND c : w->children) {
    // Every handle in `children` must have its entry in `windows`: a missing one would be inserted
    // here as null and then dereferenced.
    const Window& cw = *d->windows[c];
    out.push_back({c, cw.style, cw.visible});
  }
  return out;
}

bool Usable(const Child& c) { return c.visible && !(c.style & WS_DISABLED); }

// Asks a control which keys it handles itself. With `msg` it can answer for that very key; with
// null it describes itself in general. This runs a window procedure, so the engine lock must not
// be held.
LRESULT CodeOf(HWND h, const MSG* msg) {
  return SendMessageA(h, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg));
}

bool IsPushButton(HWND h) {
  const LRESULT code = CodeOf(h, nullptr);
  return (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

// The focus control of the dialog, or 0.
HWND FocusIn(HWND dialog) {
  const HWND f = GetFocus();
  return f && (IsChild(dialog, f)) ? f : 0;
}

// The direct child of the dialog that holds `h`.
HWND ItemOf(HWND dialog, HWND h) {
  // Climbs from a nested window, such as one inside a combo box, to the control that is the
  // dialog's own child. When the climb would leave the dialog it stops and returns the last window
  // reached; 0 gives 0.
  while (h && GetParent(h) != dialog) {
    const HWND p = GetParent(h);
    if (!p || !IsChild(dialog, p)) return h;
    h = p;
  }
  return h;
}

void FocusControl(HWND control) {
  SetFocus(control);
  // Controls with selectable text get all of it selected (0 to -1), so typing replaces it.
  if (CodeOf(control, nullptr) & DLGC_HASSETSEL) SendMessageA(control, EM_SETSEL, 0, -1);
}

HWND FirstTabStop(HWND dialog) { return GetNextDlgTabItem(dialog, 0, FALSE); }

// Chooses `control` as a user would: a push button is pressed, a check box
// or radio button clicked, anything else takes the focus.
void Activate(HWND dialog, HWND control) {
  // The static test comes first because a label has nothing to choose; the button test then
  // separates clicking from merely focusing.
  const LRESULT code = CodeOf(control, nullptr);
  if (code & DLGC_STATIC) {
    // A label passes the focus on to the control after it.
    const HWND next = GetNextDlgTabItem(dialog, control, FALSE);
    if (next) FocusControl(next);
    return;
  }
  if (code & DLGC_BUTTON) {
    // Check boxes and radio buttons get the focus before the click; push buttons are clicked
    // without being given it here.
    if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) SetFocus(control);
    SendMessageA(control, BM_CLICK, 0, 0);
    return;
  }
  FocusControl(control);
}

// The control whose text marks `c` with '&'.
HWND Mnemonic(HWND dialog, int c) {
  c = std::tolower(c);
  for (const Child& child : Children(dialog)) {
    if (!Usable(child)) continue;
    char text[256];
    GetWindowTextA(child.h, text, sizeof text);
    // The first single '&' decides and ends the search in this text, while "&&" is a literal
    // ampersand and is stepped over. "Save && &Exit" therefore answers to 'e' alone. Hidden and
    // disabled controls were passed over above, so a later control with the same letter can match.
    for (const char* p = text; *p; ++p) {
      if (*p != '&') continue;
      if (p[1] == '&') {
        ++p;
        continue;
      }
      if (std::tolower(static_cast<unsigned char>(p[1])) == c) return child.h;
      break;
    }
  }
  return 0;
}

// Entry i belongs to entry i of kSysMenuIds; MakeSysMenu walks both with one index, so an item
// must be added or removed in both.
constexpr LPCSTR kSysMenuText[] = {"&Restore", "&Move", "&Size", "Mi&nimize", "Ma&ximize", "", "&Close", "",
                                   "S&witch To..."};
constexpr UINT kSysMenuIds[] = {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, 0, SC_CLOSE, 0, SC_TASKLIST};

// Puts the full default menu back, undoing any removals. The caller holds the engine lock.
void MakeSysMenu(Window& w) {
  w.sysMenu.clear();
  for (size_t i = 0; i < std::size(kSysMenuIds); ++i) w.sysMenu.push_back({kSysMenuIds[i], kSysMenuText[i]});
  w.sysMenuMade = true;
}

// A menu handle is this base with the low 16 bits of its window's handle: window 0x00010002 has
// menu 0x00070002. WindowOfMenu reverses it by putting 0x00010000 back, so window handles have to
// stay in that range.
constexpr HMENU kMenuBase = 0x00070000;

Window* WindowOfMenu(Desktop& d, HMENU menu) {
  if ((menu & 0xFFFF0000u) != kMenuBase) return nullptr;
  Window* w = FindWindow(d, HWND(menu & 0xFFFF) | 0x00010000u);
  // A well-formed handle is refused until the window's menu has been built.
  return w && w->sysMenuMade ? w : nullptr;
}

// An item of a menu by command or position; -1 when there is none.
int MenuIndex(const Window& w, UINT item, UINT flags) {
  // Positions count separators, so they can be found this way. By command they cannot: their id is
  // 0, and 0 matches nothing.
  if (flags & MF_BYPOSITION) return item < w.sysMenu.size() ? int(item) : -1;
  for (size_t i = 0; i < w.sysMenu.size(); ++i)
    if (w.sysMenu[i].id == item && item != 0) return int(i);
  return -1;
}

}  // namespace

namespace kmx::user {

LRESULT NonClientHit(Desktop& d, const Window& w, POINT p) {
  (void)d;
  // Right and bottom edges are outside, so a point on a border shared by two windows belongs to
  // one of them.
  if (p.x < w.rect.left || p.x >= w.rect.right || p.y < w.rect.top || p.y >= w.rect.bottom) return HTNOWHERE;
  const RECTL c = w.client();
  if (p.x >= c.left && p.x < c.right && p.y >= c.top && p.y < c.bottom) return HTCLIENT;
  if ((w.style & WS_VSCROLL) && p.x >= c.right && p.y >= c.top && p.y < c.bottom) return HTVSCROLL;
  // WS_CAPTION is made of two style bits, WS_BORDER and WS_DLGFRAME, so the whole mask is
  // compared; a window with a plain border has one of them and no caption.
  if ((w.style & WS_CAPTION) == WS_CAPTION && p.y < c.top && p.y >= c.top - KMX_CAPTION_HEIGHT) {
    // Tested before the caption because the box lies inside the caption band. Points on the left
    // border at that height count as the box too.
    if ((w.style & WS_SYSMENU) && p.x < c.left + KMX_SYSMENU_BOX) return HTSYSMENU;
    return HTCAPTION;
  }
  return HTBORDER;
}

// Whether the item is in the window's system menu and may be chosen.
bool SystemMenuHas(HWND window, UINT command) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  Window* w = d ? FindWindow(*d, window) : nullptr;
  if (!w || !(w->style & WS_SYSMENU)) return false;
  // The menu is built on first demand, so a window whose menu nobody asked for still accepts the
  // default commands, while a command taken out with RemoveMenu is refused.
  if (!w->sysMenuMade) MakeSysMenu(*w);
  return MenuIndex(*w, command, MF_BYCOMMAND) >= 0;
}

}  // namespace kmx::user

namespace kmx {

bool RegisterDialogTemplate(HINSTANCE instance, LPCSTR name, const void* bytes, size_t size) {
  // Parsing here is a check; its result is dropped. A template that cannot be read is refused now
  // and leaves an earlier one under the same name in place.
  if (!name || !Parse(bytes, size)) return false;
  std::lock_guard lock(TemplateLock());
  const std::string key = KeyOf(name);
  auto& list = Templates();
  // Registering the same instance and name again replaces the old entry, so Find has one match at
  // most.
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const StoredTemplate& t) { return t.instance == instance && t.name == key; }),
             list.end());
  const auto* b = static_cast<const unsigned char*>(bytes);
  list.push_back({instance, key, std::vector<unsigned char>(b, b + size)});
  return true;
}

}  // namespace kmx

namespace {

// Builds the dialog in a fixed order: hidden window, dialog data, controls, WM_INITDIALOG, and
// showing last. Returns 0 when a window cannot be created or the dialog is destroyed on the way.
// Window procedures run at nearly every step, so handles and data are looked up again after them.
HWND CreateFromTemplate(HINSTANCE instance, const Template& t, HWND owner, DLGPROC proc, LPARAM param) {
  const int unitX = DialogAverageWidth(), unitY = kDialogFontHeight;
  // Whole pixels, rounded towards zero: with a unitX of 6, 7 units are 42 / 4 = 10 pixels.
  // MapDialogRect must use the same arithmetic to agree with the controls placed here.
  auto px = [&](int du) { return du * unitX / 4; };
  auto py = [&](int du) { return du * unitY / 8; };
  DWORD exStyle = t.exStyle;
  if (t.style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
  // WS_VISIBLE is held back so that the dialog appears filled in, after WM_INITDIALOG. The DS_
  // bits are orders to this function and are read from t.style instead.
  const DWORD style = t.style & ~(WS_VISIBLE | DS_SETFONT | DS_MODALFRAME | DS_3DLOOK | DS_CENTER | DS_SETFOREGROUND |
                                  DS_ABSALIGN | DS_SYSMODAL | DS_NOIDLEMSG);
  // The template gives the size of the client area, so the frame is added around it.
  RECT frame{0, 0, px(t.cx), py(t.cy)};
  AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  int x = px(t.x), y = py(t.y);
  // Template positions count from the owner's client area unless the template asks for absolute
  // ones. DS_CENTER below replaces either result.
  if (!(t.style & DS_ABSALIGN) && owner) {
    POINT o{0, 0};
    ClientToScreen(owner, &o);
    x += o.x;
    y += o.y;
  }
  if (t.style & DS_CENTER) {
    x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  }
  const std::string cls = t.cls.empty() ? "#32770" : t.cls;
  const HWND dialog = CreateWindowExA(exStyle, cls.c_str(), t.title.c_str(), style, x, y, width, height, owner, 0,
                                      instance, nullptr);
  if (!dialog) return 0;
  {
    // The lock covers just the attaching of the data, as creating the controls runs window
    // procedures. Until this point DefDlgProcA finds no data, so the dialog procedure does not see
    // the messages of the window's own creation.
    std::lock_guard lock(EngineLock());
    Desktop* d = CurrentDesktop();
    Window* w = d ? FindWindow(*d, dialog) : nullptr;
    if (!w) return 0;
    auto data = std::make_shared<DialogData>();
    data->proc = proc;
    data->unitX = unitX;
    data->unitY = unitY;
    w->dialog = data;
    w->font = StockHandle(DEFAULT_GUI_FONT);
  }
  const HFONT font = HFONT(GetStockObject(DEFAULT_GUI_FONT));
  int defId = IDOK;
  bool haveDefault = false;
  for (const ItemTemplate& it : t.items) {
    const HWND c = CreateWindowExA(it.exStyle, it.cls.c_str(), it.title.c_str(), it.style | WS_CHILD, px(it.x),
                                   py(it.y), px(it.cx), py(it.cy), dialog, it.id, instance, nullptr);
    // A dialog lacking one of its controls is not handed out: a single failure takes the whole
    // dialog down.
    if (!c) {
      DestroyWindow(dialog);
      return 0;
    }
    SendMessageA(c, WM_SETFONT, font, FALSE);
    // The first default push button in template order gives the default id; without one it stays
    // IDOK.
    if (!haveDefault && KeyOf(it.cls.c_str()) == "button" && (it.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      defId = it.id;
      haveDefault = true;
    }
  }
  // Stored before WM_INITDIALOG because a procedure may ask for it there with DM_GETDEFID, as
  // BoxProc does.
  if (auto data = DataOf(dialog)) data->defId = defId;
  const HWND first = FirstTabStop(dialog);
  // A non-zero answer lets the dialog manager set the focus; zero means the procedure has placed
  // it itself. The control is checked again because the procedure may have destroyed it.
  if (SendMessageA(dialog, WM_INITDIALOG, first, param) && first && IsWindow(first)) FocusControl(first);
  if (!IsWindow(dialog)) return 0;
  auto data = DataOf(dialog);
  // A procedure may call EndDialog while initialising; the dialog then stays hidden, and RunModal
  // leaves without entering its loop.
  if ((t.style & WS_VISIBLE) && data && !data->ended) ShowWindow(dialog, SW_SHOWNORMAL);
  return dialog;
}

// Templates registered at run time win over compiled resources of the same name.
std::optional<Template> Find(HINSTANCE instance, LPCSTR name) {
  if (!name) return std::nullopt;
  std::lock_guard lock(TemplateLock());
  const std::string key = KeyOf(name);
  for (const StoredTemplate& t : Templates())
    if (t.instance == instance && t.name == key) return Parse(t.bytes.data(), t.bytes.size());
  // Then the module's compiled resources.
  const HRSRC r = FindResourceA(instance, name, RT_DIALOG);
  const void* bytes = r ? LockResource(LoadResource(instance, r)) : nullptr;
  if (!bytes) return std::nullopt;
  return Parse(bytes, SizeofResource(instance, r));
}

INT_PTR RunModal(HWND dialog, HWND owner) {
  // Kept for the whole run, so `ended` and `result` can still be read if a handler destroys the
  // dialog.
  auto data = DataOf(dialog);
  if (!data) return -1;
  // An owner that was already disabled, say by another modal dialog, is left alone here and is not
  // enabled at the end.
  const bool disable = owner && IsWindowEnabled(owner);
  if (disable) EnableWindow(owner, FALSE);
  // A modal dialog is shown even if its template lacks WS_VISIBLE, since the user could not answer
  // it otherwise.
  if (!data->ended && !IsWindowVisible(dialog)) ShowWindow(dialog, SW_SHOWNORMAL);
  MSG msg;
  while (!data->ended && IsWindow(dialog)) {
    if (!GetMessageA(&msg, 0, 0, 0)) {
      // The quit goes on to the loop outside.
      PostQuitMessage(int(msg.wParam));
      break;
    }
    if (!IsDialogMessageA(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  // -1 stands for a loop that ended through a quit message or a destroyed window, without
  // EndDialog.
  const INT_PTR result = data->ended ? data->result : -1;
  // The owner is enabled while the dialog still exists, because a disabled window cannot take over
  // the activation when the dialog goes.
  if (disable) EnableWindow(owner, TRUE);
  if (IsWindow(dialog)) DestroyWindow(dialog);
  if (disable) SetActiveWindow(owner);
  return result;
}

// A modal dialog blocks a whole top-level window, so a control given as owner is replaced by the
// window it sits in.
HWND TopOwner(HWND owner) {
  while (owner && (GetWindowLongA(owner, GWL_STYLE) & WS_CHILD)) owner = GetParent(owner);
  return owner;
}

// ---- Message boxes ---------------------------------------------------------------

std::mutex& BoxLock() {
  static std::mutex lock;
  return lock;
}
// Guarded by BoxLock. Records stay until ClearMessageBoxes is called.
std::vector<kmx::test::MessageBoxRecord>& Boxes() {
  static std::vector<kmx::test::MessageBoxRecord> list;
  return list;
}

// Builds a template in the platform's layout.
class TemplateWriter {
 public:
  // Call once and first, then Item exactly `count` times. The order of the fields mirrors what
  // Parse reads; DS_SETFONT is forced on because the size and face are written in every case.
  void Head(DWORD style, short cx, short cy, const std::string& title, WORD count) {
    DLGTEMPLATE t{style | DS_SETFONT, 0, count, 0, 0, cx, cy};
    Put(&t, sizeof t);
    Word(0);  // no menu
    Word(0);  // the dialog class
    Text(title);
    Word(8);
    Text("MS Sans Serif");
  }
  void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD cls, const std::string& text) {
    while (bytes_.size() % 4) bytes_.push_back(0);
    DLGITEMTEMPLATE it{style | WS_CHILD | WS_VISIBLE, 0, x, y, cx, cy, id};
    Put(&it, sizeof it);
    Word(0xFFFF);
    Word(cls);
    Text(text);
    // No creation data follows.
    Word(0);
  }
  const std::vector<unsigned char>& bytes() const { return bytes_; }

 private:
  void Put(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  void Word(WORD w) { Put(&w, 2); }
  void Text(const std::string& s) {
    // Each byte is widened to one word, which Reader::String narrows back to the same byte.
    for (unsigned char c : s) Word(c);
    Word(0);
  }
  std::vector<unsigned char> bytes_;
};

// Lives on MessageBoxA's stack while the dialog window stores its address. That holds because
// RunModal destroys the dialog before MessageBoxA returns.
struct BoxState {
  UINT type;
  bool hasCancel;
};

INT_PTR BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const BoxState* state = reinterpret_cast<const BoxState*>(lParam);
      SetWindowLongPtrA(dialog, DWL_USER, lParam);
      const UINT icon = state->type & MB_ICONMASK;
      const WORD id = icon == MB_ICONHAND ? IDI_HAND : icon == MB_ICONQUESTION ? IDI_QUESTION
                      : icon == MB_ICONEXCLAMATION ? IDI_EXCLAMATION : IDI_ASTERISK;
      if (icon) SendDlgItemMessageA(dialog, 20, STM_SETICON, LoadIconA(0, MAKEINTRESOURCEA(id)), 0);
      const LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
      // The low word is the id; the high word carries DC_HASDEFID. Having set the focus itself,
      // the procedure returns FALSE so that CreateFromTemplate does not move it to the first tab
      // stop.
      if (HWND b = GetDlgItem(dialog, LOWORD(uintptr_t(def)))) SetFocus(b);
      if (state->type & (MB_TOPMOST | MB_SYSTEMMODAL))
        SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      return FALSE;
    }
    case WM_COMMAND: {
      const BoxState* state = reinterpret_cast<const BoxState*>(GetWindowLongPtrA(dialog, DWL_USER));
      int id = LOWORD(wParam);
      if (id == IDCANCEL && !state->hasCancel) {
        // Only a box with one button closes without a Cancel button.
        if ((state->type & MB_TYPEMASK) != MB_OK) return TRUE;
        id = IDOK;
      }
      // The button ids run from IDOK to IDNO, so commands from the icon (20) or the text (0xFFFF)
      // do not close the box.
      if (id >= IDOK && id <= IDNO) EndDialog(dialog, id);
      return TRUE;
    }
    default: return FALSE;
  }
}

}  // namespace

namespace kmx::test {
std::vector<MessageBoxRecord> MessageBoxes() {
  std::lock_guard lock(BoxLock());
  return Boxes();
}
void ClearMessageBoxes() {
  std::lock_guard lock(BoxLock());
  Boxes().clear();
}
}  // namespace kmx::test

extern "C" {

HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND owner, DLGPROC proc, LPARAM param) {
  // A template in the caller's memory: its strings are bounded, its size is the caller's word.
  const auto t = Parse(tmpl, SIZE_MAX / 2);
  if (!t) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return CreateFromTemplate(instance, *t, owner, proc, param);
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  const auto t = Find(instance, name);
  if (!t) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
  }
  return CreateFromTemplate(instance, *t, owner, proc, param);
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND owner, DLGPROC proc, LPARAM param) {
  // Resolved before creation so that the window that owns the dialog is the same one RunModal
  // disables.
  owner = TopOwner(owner);
  // Half of SIZE_MAX stands for an unknown length and leaves room, so the reader's sum of position
  // and count does not wrap around.
  const auto t = Parse(tmpl, SIZE_MAX / 2);
  if (!t) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  const HWND dialog = CreateFromTemplate(instance, *t, owner, proc, param);
  if (!dialog) return -1;
  return RunModal(dialog, owner);
}

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  owner = TopOwner(owner);
  const auto t = Find(instance, name);
  if (!t) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return -1;
  }
  const HWND dialog = CreateFromTemplate(instance, *t, owner, proc, param);
  if (!dialog) return -1;
  return RunModal(dialog, owner);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  auto data = DataOf(dialog);
  if (!data) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Marks the dialog and leaves the window alone, so the handler that called this can go on using
  // it; RunModal destroys it once its loop sees the mark. A second call before then replaces the
  // result.
  data->ended = true;
  data->result = result;
  // Wakes the modal loop.
  PostMessageA(dialog, WM_NULL, 0, 0);
  return TRUE;
}

LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto data = DataOf(dialog);
  if (data && data->proc) {
    // The dialog procedure has the first say; zero means it leaves the message to the defaults
    // below.
    const INT_PTR r = data->proc(dialog, message, wParam, lParam);
    if (r) {
      // For these messages the returned value is itself the answer, a brush or the focus choice.
      // For others it just says "handled", and the real answer is the stored msgResult.
      if ((message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) || message == WM_INITDIALOG) return r;
      // Looked up afresh: the procedure may have destroyed the dialog, and the answer is then 0.
      auto now = DataOf(dialog);
      return now ? now->msgResult : 0;
    }
  }
  switch (message) {
    case WM_ERASEBKGND: {
      // The dialog procedure may supply the background brush; if it gives none, the default one is
      // used.
      LRESULT brush = data && data->proc ? data->proc(dialog, WM_CTLCOLORDLG, wParam, LPARAM(dialog)) : 0;
      if (!brush) brush = DefWindowProcA(dialog, WM_CTLCOLORDLG, wParam, LPARAM(dialog));
      RECT r;
      GetClientRect(dialog, &r);
      FillRect(HDC(wParam), &r, HBRUSH(brush));
      return 1;
    }
    case WM_CLOSE: {
      const HWND cancel = GetDlgItem(dialog, IDCANCEL);
      // Closing acts as a press of Cancel, so a disabled Cancel button blocks it. Without such a
      // button the command is still posted, with no control handle.
      if (!cancel || IsWindowEnabled(cancel))
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(cancel));
      return 0;
    }
    case DM_GETDEFID: return data ? LRESULT(MAKELONG(WORD(data->defId), DC_HASDEFID)) : 0;
    case DM_SETDEFID: {
      if (!data) return FALSE;
      // The old button loses its default look before the new one gains it. Other controls are left
      // alone, since this style would turn a check box into a push button.
      if (HWND old = GetDlgItem(dialog, data->defId); old && IsPushButton(old))
        SendMessageA(old, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
      data->defId = int(wParam);
      if (HWND now = GetDlgItem(dialog, int(wParam)); now && IsPushButton(now))
        SendMessageA(now, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      return TRUE;
    }
    case WM_ACTIVATE:
      if (!data) break;
      if (LOWORD(wParam) == WA_INACTIVE) {
        // Remembered on deactivation and given back on activation, provided the control is still
        // in the dialog; otherwise the first tab stop takes the focus.
        if (HWND f = FocusIn(dialog)) data->focus = f;
      } else if (!FocusIn(dialog)) {
        const HWND f = data->focus && IsChild(dialog, data->focus) ? data->focus : FirstTabStop(dialog);
        if (f) SetFocus(f);
      }
      return 0;
    case WM_SETFOCUS: {
      if (!data) break;
      const HWND f = data->focus && IsChild(dialog, data->focus) ? data->focus : FirstTabStop(dialog);
      if (f) SetFocus(f);
      return 0;
    }
    case WM_NEXTDLGCTL:
      // With lParam set, wParam is the control's handle; without it, wParam is the direction,
      // non-zero for backwards.
      if (lParam) {
        FocusControl(HWND(wParam));
      } else if (HWND next = GetNextDlgTabItem(dialog, FocusIn(dialog), wParam ? TRUE : FALSE)) {
        FocusControl(next);
      }
      return 0;
    case WM_GETFONT: return GetStockObject(DEFAULT_GUI_FONT);
    default: break;
  }
  return DefWindowProcA(dialog, message, wParam, lParam);
}

// FALSE means the message is not for this dialog and the caller must deliver it. TRUE means it has
// been dealt with, including plain dispatching at the end, so the caller must not dispatch it
// again.
BOOL IsDialogMessageA(HWND dialog, MSG* msg) {
  if (!msg || !dialog || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))) return FALSE;
  if (msg->message == WM_KEYDOWN || msg->message == WM_CHAR || msg->message == WM_SYSCHAR) {
    const LRESULT code = CodeOf(msg->hwnd, msg);
    const int key = int(msg->wParam);
    if (!(code & (DLGC_WANTMESSAGE | DLGC_WANTALLKEYS)) && msg->message == WM_KEYDOWN) {
      switch (key) {
        case VK_TAB:
          // Leaving the switch sends the key on to the control through the dispatch at the end.
          if (code & DLGC_WANTTAB) break;
          if (HWND next = GetNextDlgTabItem(dialog, FocusIn(dialog), GetKeyState(VK_SHIFT) < 0))
            FocusControl(next);
          return TRUE;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) break;
          const HWND from = FocusIn(dialog);
          const HWND next = GetNextDlgGroupItem(dialog, from, key == VK_LEFT || key == VK_UP);
          if (next && next != from) {
            SetFocus(next);
            const LRESULT nextCode = CodeOf(next, nullptr);
            const DWORD style = DWORD(GetWindowLongA(next, GWL_STYLE));
            // For automatic radio buttons the choice follows the focus, so an arrow key also
            // clicks the button it reaches.
            if ((nextCode & DLGC_RADIOBUTTON) && (style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
              SendMessageA(next, BM_CLICK, 0, 0);
          }
          return TRUE;
        }
        case VK_RETURN: {
          const HWND f = FocusIn(dialog);
          // A focused push button beats the default one: with the focus on Cancel, Enter sends
          // IDCANCEL; from an edit control it sends the default id. A disabled button gets a beep
          // and no command, while an id without a control is still sent.
          int id = f && IsPushButton(f) ? GetDlgCtrlID(f) : LOWORD(uintptr_t(SendMessageA(dialog, DM_GETDEFID, 0, 0)));
          const HWND button = GetDlgItem(dialog, id);
          if (button && !IsWindowEnabled(button)) {
            MessageBeep(0);
            return TRUE;
          }
          SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), LPARAM(button));
          return TRUE;
        }
        case VK_ESCAPE: {
          const HWND cancel = GetDlgItem(dialog, IDCANCEL);
          if (cancel && !IsWindowEnabled(cancel)) {
            MessageBeep(0);
            return TRUE;
          }
          SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(cancel));
          return TRUE;
        }
        default: break;
      }
    }
    // A plain letter counts as a mnemonic when the control does not take characters itself; with
    // Alt it is tried whatever the control wants. An unmatched Alt key beeps and stops here, while
    // an unmatched plain letter goes on to the control.
    if ((msg->message == WM_CHAR && !(code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE))) || msg->message == WM_SYSCHAR) {
      if (key > ' ')
        if (HWND target = Mnemonic(dialog, key)) {
          Activate(dialog, target);
          return TRUE;
        }
      if (msg->message == WM_SYSCHAR) {
        MessageBeep(0);
        return TRUE;
      }
    }
  }
  // Translating the key-down messages produces the character messages that the mnemonic search
  // above waits for.
  TranslateMessage(msg);
  DispatchMessageA(msg);
  return TRUE;
}

// Horizontal units in the low word, vertical in the high one. These come from kFontAdvance and
// kFontHeight, not from the dialog font, so for a dialog's own units MapDialogRect is the one to
// use.
LONG GetDialogBaseUnits() { return LONG(MAKELONG(WORD(kFontAdvance), WORD(kFontHeight))); }

BOOL MapDialogRect(HWND dialog, RECT* rect) {
  auto data = DataOf(dialog);
  if (!data || !rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Converts in place: with a unitX of 6, 50 units become 75 pixels.
  rect->left = rect->left * data->unitX / 4;
  rect->right = rect->right * data->unitX / 4;
  rect->top = rect->top * data->unitY / 8;
  rect->bottom = rect->bottom * data->unitY / 8;
  return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  const std::vector<Child> all = Children(dialog);
  if (all.empty()) return 0;
  control = control ? ItemOf(dialog, control) : 0;
  const int n = int(all.size());
  int at = -1;
  for (int i = 0; i < n; ++i)
    if (all[size_t(i)].h == control) at = i;
  // Without a starting control the first step must land on an end of the list. With three
  // children, forwards starts at 2 and steps to 0, backwards starts at 0 and steps to 2.
  if (at < 0) at = previous ? 0 : n - 1;
  // Counting up to n brings the search back to the starting control last, so a lone tab stop finds
  // itself.
  for (int step = 1; step <= n; ++step) {
    // % keeps the sign of a negative number, so n is added and the remainder taken again: -1 of 3
    // becomes 2.
    const Child& c = all[size_t(((at + (previous ? -step : step)) % n + n) % n)];
    if (!Usable(c) || !(c.style & WS_TABSTOP)) continue;
    // Into a group of radio buttons at its checked one.
    if (CodeOf(c.h, nullptr) & DLGC_RADIOBUTTON)
      for (HWND g : GroupOf(c.h))
        if ((CodeOf(g, nullptr) & DLGC_RADIOBUTTON) && SendMessageA(g, BM_GETCHECK, 0, 0) && IsWindowEnabled(g))
          return g;
    // A radio group with nothing checked is entered at the tab stop itself.
    return c.h;
  }
  return control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  if (!control) return GetNextDlgTabItem(dialog, 0, previous);
  control = ItemOf(dialog, control);
  const std::vector<HWND> group = GroupOf(control);
  const int n = int(group.size());
  int at = 0;
  for (int i = 0; i < n; ++i)
    if (group[size_t(i)] == control) at = i;
  // Stops short of the starting control, which is returned below when no other member can take the
  // focus. IsDialogMessageA compares the two to see whether anything moved.
  for (int step = 1; step < n; ++step) {
    const HWND h = group[size_t(((at + (previous ? -step : step)) % n + n) % n)];
    if (IsWindowVisible(h) && IsWindowEnabled(h) && !(CodeOf(h, nullptr) & DLGC_STATIC)) return h;
  }
  return control;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  const HWND item = GetDlgItem(dialog, id);
  return item ? SetWindowTextA(item, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size) {
  const HWND item = GetDlgItem(dialog, id);
  if (!item) {
    // A missing control leaves the caller an empty string, not old buffer contents.
    if (text && size > 0) text[0] = 0;
    return 0;
  }
  return UINT(GetWindowTextA(item, text, size));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  // The same bits read two ways: 0xFFFFFFFF gives "-1" when signed and "4294967295" when not.
  const std::string text = isSigned ? std::to_string(int32_t(value)) : std::to_string(value);
  return SetDlgItemTextA(dialog, id, text.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  // Cleared first, so every early return reports failure. It is the caller's means to tell a real
  // 0 from text that is no number.
  if (translated) *translated = FALSE;
  char text[64];
  const HWND item = GetDlgItem(dialog, id);
  if (!item) return 0;
  const int n = GetWindowTextA(item, text, sizeof text);
  const char* p = text;
  const char* end = text + n;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  bool negative = false;
  if (isSigned && p < end && *p == '-') {
    negative = true;
    ++p;
  }
  if (p == end || !std::isdigit(static_cast<unsigned char>(*p))) return 0;
  uint64_t v = 0;
  for (; p < end && std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    v = v * 10 + uint64_t(*p - '0');
    // Checked after each digit, so v cannot outgrow 64 bits however long the text is. The negative
    // limit is one higher to admit -2147483648.
    if (v > (isSigned ? (negative ? 0x80000000ull : 0x7FFFFFFFull) : 0xFFFFFFFFull)) return 0;
  }
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  // Blanks may follow the number, but nothing else: "12 " is 12 and "12a" fails.
  if (p != end) return 0;
  if (translated) *translated = TRUE;
  // A negative value returns as its 32-bit pattern: "-5" is 0xFFFFFFFB.
  return negative ? UINT(-int64_t(v)) : UINT(v);
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND item = GetDlgItem(dialog, id);
  return item ? SendMessageA(item, message, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  const HWND item = GetDlgItem(dialog, id);
  if (!item) return FALSE;
  SendMessageA(item, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  const HWND item = GetDlgItem(dialog, id);
  return item ? UINT(SendMessageA(item, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  bool any = false;
  // Ids without a control are passed over. If `check` lies outside the range, every button found
  // is cleared.
  for (int id = first; id <= last; ++id)
    if (HWND item = GetDlgItem(dialog, id)) {
      SendMessageA(item, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
      any = true;
    }
  return any ? TRUE : FALSE;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  struct Button {
    int id;
    const char* label;
  };
  // Indexed by the type bits, so the rows must stay in the order of the values from MB_OK to
  // MB_RETRYCANCEL.
  static const std::vector<Button> kButtons[] = {
      {{IDOK, "OK"}},
      {{IDOK, "OK"}, {IDCANCEL, "Cancel"}},
      {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}},
      {{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}},
      {{IDYES, "&Yes"}, {IDNO, "&No"}},
      {{IDRETRY, "&Retry"}, {IDCANCEL, "Cancel"}},
  };
  const UINT kind = type & MB_TYPEMASK;
  if (kind >= std::size(kButtons)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::vector<Button>& buttons = kButtons[kind];
  const std::string body = text ? text : "";
  const std::string title = caption ? caption : "Error";
  // The text's size in dialog units, from the dialog font.
  int widest = 0, lines = 0;
  // Running to body.size() inclusive gives empty text one line and counts the empty line after a
  // final newline. "a\nb" starts at 0 and 2, then stops at 4 with two lines.
  for (size_t start = 0; start <= body.size(); ++lines) {
    size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    widest = std::max(widest, TextWidth(FontKind::Dialog, body.data() + start, int(end - start)));
    start = end + 1;
  }
  const int unitX = DialogAverageWidth();
  const bool icon = (type & MB_ICONMASK) != 0;
  // Pixels to dialog units: with a unitX of 6, the 32-pixel icon takes 21, plus 8 for the gap.
  const int iconW = icon ? 32 * 4 / unitX + 8 : 0;
  const int textW = widest * 4 / unitX + 2, textH = std::max(lines, 1) * 8;
  // Buttons are 50 wide with gaps of 6, so three need 162. The step of 56 in the loop below must
  // match.
  const int buttonsW = int(buttons.size()) * 50 + (int(buttons.size()) - 1) * 6;
  const int cx = std::max(10 + iconW + textW + 10, buttonsW + 20);
  const int bodyH = std::max(textH, icon ? 32 * 8 / kDialogFontHeight : 0);
  // Top margin, body, gap, button height and bottom margin: one line of text without an icon gives
  // 10 + 8 + 10 + 14 + 8 = 50.
  const int cy = 10 + bodyH + 10 + 14 + 8;
  TemplateWriter w;
  // The count is the buttons, the text and perhaps the icon; it must equal the number of Item
  // calls below, or Parse reads too few or too many.
  w.Head(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, short(cx), short(cy), title,
         WORD(buttons.size() + 1 + (icon ? 1 : 0)));
  if (icon) w.Item(SS_ICON, 10, 10, 21, 20, 20, KMX_ORDINAL_STATIC, "");
  // SS_NOPREFIX keeps an '&' in the message as it is. The shorter of text and icon decides the
  // offset: text lower than the icon is centred beside it.
  w.Item(SS_LEFT | SS_NOPREFIX, short(10 + iconW), short(10 + (bodyH - textH) / 2), short(textW), short(textH),
         0xFFFF, KMX_ORDINAL_STATIC, body);
  // MB_DEFBUTTON2 is 0x100 and gives index 1. An index beyond the buttons falls back to the first.
  const UINT defIndex = ((type & MB_DEFMASK) >> 8) < buttons.size() ? (type & MB_DEFMASK) >> 8 : 0;
  int x = (cx - buttonsW) / 2;
  for (size_t i = 0; i < buttons.size(); ++i) {
    w.Item((i == defIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP | (i == 0 ? WS_GROUP : 0), short(x),
           short(cy - 8 - 14), 50, 14, WORD(buttons[i].id), KMX_ORDINAL_BUTTON, buttons[i].label);
    x += 56;
  }
  BoxState state{type, false};
  for (const Button& b : buttons) state.hasCancel = state.hasCancel || b.id == IDCANCEL;
  // The box goes through the same parser as other dialogs, string cap included: a body or title
  // over kMaxTemplateString characters is refused, and the call returns 0.
  const auto t = Parse(w.bytes().data(), w.bytes().size());
  const HWND top = TopOwner(owner);
  const HWND dialog = t ? CreateFromTemplate(0, *t, top, BoxProc, reinterpret_cast<LPARAM>(&state)) : 0;
  if (!dialog) return 0;
  if (defIndex != 0) SendMessageA(dialog, DM_SETDEFID, WPARAM(buttons[defIndex].id), 0);
  {
    std::lock_guard lock(BoxLock());
    // Recorded before the loop starts, with answer 0 for "still open", so another thread can find
    // the box and reply to it. The lock is released before RunModal, as handlers may open further
    // boxes.
    Boxes().push_back({dialog, owner, body, title, type, 0});
  }
  const int answer = int(RunModal(dialog, top));
  std::lock_guard lock(BoxLock());
  // Searched again because the list may have grown or been cleared meanwhile. The test for 0 keeps
  // an earlier, answered record with the same handle unchanged.
  for (auto& b : Boxes())
    if (b.window == dialog && b.answer == 0) b.answer = answer;
  return answer;
}

HMENU GetSystemMenu(HWND window, BOOL revert) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  Window* w = d ? FindWindow(*d, window) : nullptr;
  if (!w || !(w->style & WS_SYSMENU)) return 0;
  // Reverting restores the default items and returns no handle; handles given out earlier still
  // work, since they are derived from the window.
  if (revert) {
    MakeSysMenu(*w);
    return 0;
  }
  if (!w->sysMenuMade) MakeSysMenu(*w);
  return kMenuBase | (window & 0xFFFF);
}

int GetMenuItemCount(HMENU menu) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  Window* w = d ? WindowOfMenu(*d, menu) : nullptr;
  if (!w) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return -1;
  }
  return int(w->sysMenu.size());
}

UINT GetMenuItemID(HMENU menu, int position) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  Window* w = d ? WindowOfMenu(*d, menu) : nullptr;
  // A separator answers 0, so a bad menu or position needs this different value.
  if (!w || position < 0 || size_t(position) >= w->sysMenu.size()) return 0xFFFFFFFFu;
  return w->sysMenu[size_t(position)].id;
}

BOOL RemoveMenu(HMENU menu, UINT item, UINT flags) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  Window* w = d ? WindowOfMenu(*d, menu) : nullptr;
  if (!w) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  const int at = MenuIndex(*w, item, flags);
  if (at < 0) return FALSE;
  // Later items move up: once position 0 is removed, the old position 1 becomes 0. Callers that
  // remove several by position have to allow for that.
  w->sysMenu.erase(w->sysMenu.begin() + at);
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT item, UINT flags) { return RemoveMenu(menu, item, flags); }

int GetMenuStringA(HMENU menu, UINT item, LPSTR text, int size, UINT flags) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  Window* w = d ? WindowOfMenu(*d, menu) : nullptr;
  const int at = w ? MenuIndex(*w, item, flags) : -1;
  if (at < 0) return 0;
  const std::string& s = w->sysMenu[size_t(at)].text;
  // Without a buffer the full length is returned, not counting the NUL. With one, the text is cut
  // to fit: "&Close" into 4 bytes gives "&Cl" and returns 3.
  if (!text || size <= 0) return int(s.size());
  const size_t n = std::min(s.size(), size_t(size - 1));
  std::memcpy(text, s.data(), n);
  text[n] = 0;
  return int(n);
}

}  // extern "C"
