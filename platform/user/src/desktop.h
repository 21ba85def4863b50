// The window system's private state: the desktop, its windows in stacking
// order, device contexts and GDI objects, all under one engine lock that also
// serialises every call into the display driver (the driver has its own lock
// for the escapes and entries it runs concurrently).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kmx/user.h"
#include "canvas.h"

struct _WNDOBJ;

namespace kmx::user {

struct WindowClass {
  std::string name;  // as registered; looked up without regard to case
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  HINSTANCE instance = 0;
  HICON icon = 0;
  HCURSOR cursor = 0;
  HBRUSH background = 0;  // a brush, or COLOR_* + 1
  int wndExtra = 0;
};

struct ListItem {
  std::string text;
  LPARAM data = 0;
};

// What a standard control keeps beside its window.
struct ControlData {
  UINT check = BST_UNCHECKED;  // buttons
  bool pushed = false;
  bool tracking = false;   // a button pressed with the mouse, waiting for the release
  int min = 0, max = 100, pos = 0;  // scroll bars
  std::vector<ListItem> items;      // list boxes and combo boxes
  int selection = -1;
  int top = 0;
  HWND dropList = 0;   // a combo box's drop-down list while it shows
  HWND combo = 0;      // the combo box a drop-down list belongs to
  int dropHeight = 0;  // a combo box's height with its list down
  int dropSelection = -1;  // the selection when the list went down
  bool dragging = false;  // a scroll bar's thumb follows the mouse
  int grab = 0;           // where on the thumb it was taken
  int dragPos = 0;
  size_t anchor = 0;   // edits: the selection runs from anchor to caret
  size_t caret = 0;
  size_t limit = 30000;
  HICON icon = 0;      // icon statics
};

// What a dialog keeps: its procedure, its result and its font's base units.
struct DialogData {
  DLGPROC proc = nullptr;
  LONG_PTR msgResult = 0;
  LONG_PTR user = 0;
  bool ended = false;
  INT_PTR result = 0;
  int unitX = 4, unitY = 8;  // pixels per 4 horizontal and 8 vertical dialog units
  HWND focus = 0;            // the control that had the focus when the dialog lost it
  int defId = IDOK;
};

struct SysMenuItem {
  UINT id;  // 0 for a separator
  std::string text;
};

struct Window {
  HWND handle = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::string className;
  std::string title;
  RECTL rect{};  // window rectangle, desktop coordinates
  RECTL placed{};  // window rectangle when the regions were last computed
  bool visible = false;
  int pixelFormat = 0;
  void* wndobj = nullptr;  // the display driver's engine window object, if any
  // What of the window and of its client area is visible, desktop coordinates.
  Region visibleWindow;
  Region visibleClient;
  RECTL client() const { return clientOf(rect); }  // client rectangle, desktop coordinates
  RECTL clientOf(const RECTL& windowRect) const;

  // The message layer; a window without a class has none of it.
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  DWORD thread = 0;     // the thread whose queue gets its messages
  DWORD process = 0;
  HINSTANCE instance = 0;
  HWND parent = 0;      // WS_CHILD windows: the parent (0 for top-level windows)
  HWND owner = 0;       // owned top-level windows
  UINT id = 0;          // child windows
  std::vector<HWND> children;  // topmost first
  LONG_PTR userData = 0;
  std::vector<LONG_PTR> extra;  // the class's window bytes, in pointer-sized slots
  Region update;        // what needs painting, desktop coordinates
  bool erase = false;   // the update region's background needs erasing
  bool ncPaint = false; // the frame needs painting
  bool paintPending = false;  // the update region was made by the window system
  bool destroying = false;
  bool created = false;  // WM_CREATE answered
  HFONT font = 0;
  HDC ownDc = 0;         // CS_OWNDC
  std::shared_ptr<ControlData> control;
  std::shared_ptr<DialogData> dialog;
  std::vector<SysMenuItem> sysMenu;
  bool sysMenuMade = false;
  bool enabled() const { return !(style & WS_DISABLED); }
  bool child() const { return (style & WS_CHILD) != 0 && parent != 0; }
};

struct DeviceContext {
  HDC handle = 0;
  HWND window = 0;       // the desktop window for screen contexts
  bool windowArea = false;  // GetWindowDC: origin and clip are the whole window
  bool memory = false;   // draws into `bitmap`, not on the display
  HBITMAP bitmap = 0;
  HBRUSH brush = 0;
  HPEN pen = 0;
  HFONT font = 0;
  COLORREF textColor = 0;
  COLORREF bkColor = 0xFFFFFF;
  int bkMode = 2;  // OPAQUE
  int rop2 = 13;   // R2_COPYPEN
  POINT position{0, 0};
  bool clipped = false;  // painting: only `paintClip` (desktop coordinates) is drawn
  Region paintClip;
};

// An engine bitmap that memory contexts draw into.
struct BitmapSurface {
  HBITMAP hbm = 0;
  SurfaceCanvas canvas;
  HDC selectedInto = 0;
  BitmapSurface() = default;
  BitmapSurface(const BitmapSurface&) = delete;
  BitmapSurface& operator=(const BitmapSurface&) = delete;
  ~BitmapSurface();
};

struct GdiObject {
  enum class Kind { Brush, Pen, Font, Bitmap } kind = Kind::Brush;
  bool stock = false;
  bool deletePending = false;
  int style = 0;  // brushes: 0 solid, 1 null, 2 pattern; pens: PS_*
  int width = 0;
  COLORREF color = 0;
  BYTE pattern[8] = {};
  std::shared_ptr<BitmapSurface> bitmap;
};

// The device behind the desktop: the display driver on a machine, or nothing
// (headless). Called with the engine lock held.
class Display {
 public:
  virtual ~Display() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual int bitsPerPixel() const = 0;
  virtual ULONG Escape(const DeviceContext& dc, Window& window, bool draw, ULONG code, ULONG inSize,
                       void* in, ULONG outSize, void* out) = 0;
  virtual int DescribePixelFormat(int format, UINT bytes, PIXELFORMATDESCRIPTOR* pfd) = 0;
  // Asks the driver to take the window; the window object it creates (if any)
  // is in window.wndobj afterwards.
  virtual BOOL SetPixelFormat(Window& window, int format) = 0;
  virtual BOOL SwapBuffers(Window& window) = 0;
  // After the visible regions changed: tell the driver about windows with a
  // window object (`before` holds each one's previous state) and move bits.
  struct Before {
    Window* window;
    RECTL client;
    Region visibleClient;
  };
  // Bits of a moved window still valid at its new place: `area` (desktop
  // coordinates, new place) comes from `area` shifted back by (dx, dy).
  struct Move {
    Region area;
    int dx, dy;
    // Copies the bits to their new place on `canvas`.
    void CopyOn(SurfaceCanvas& canvas) const {
      const RECTL b = area.Bounds();
      canvas.Copy(area, b, canvas, POINT{b.left - dx, b.top - dy}, SRCCOPY);
    }
  };
  // Also moves the bits, after the region notifications and before the one
  // that ends the batch, so the driver's repair sees them in place.
  virtual void WindowsChanged(const std::vector<Before>& before, const Region& surfaceBefore,
                              const std::vector<Move>& moves) = 0;
  virtual void WindowDestroyed(Window& window) = 0;
  // Where drawing goes, in desktop coordinates.
  virtual SurfaceCanvas& canvas() = 0;
  virtual void MovePointer(int x, int y) = 0;
  // The driver moves its pointer without the engine lock (it said so).
  virtual bool asyncPointer() const { return false; }
};

struct Desktop {
  std::unique_ptr<Display> display;
  std::map<std::string, std::shared_ptr<WindowClass>> classes;  // by lower-case name
  ATOM nextAtom = 0xC000;
  COLORREF sysColors[KMX_SYSCOLOR_COUNT] = {};
  HBRUSH sysBrushes[KMX_SYSCOLOR_COUNT] = {};
  UINT paletteUse = SYSPAL_STATIC;
  HWND focus = 0, active = 0, capture = 0;
  HCURSOR cursorShape = 0;
  bool headless = false;
  std::map<HWND, std::unique_ptr<Window>> windows;
  std::vector<HWND> zorder;  // topmost first
  Window root;               // the desktop window
  std::map<HDC, DeviceContext> dcs;
  std::map<HGDIOBJ, GdiObject> objects;
  HWND nextWindow = 0x00010002;
  HDC nextDc = 0x00020001;
  HGDIOBJ nextObject = 0x00030100;
  POINT cursor{0, 0};
  int cursorCount = 0;
};

// Re-entrant; it knows whether the calling thread holds it, because nothing
// calls a window procedure while it is held.
class EngineMutex {
 public:
  void lock() {
    mutex_.lock();
    ++Depth();
  }
  void unlock() {
    --Depth();
    mutex_.unlock();
  }
  bool try_lock() {
    if (!mutex_.try_lock()) return false;
    ++Depth();
    return true;
  }
  static bool HeldHere() { return Depth() > 0; }
  static int HeldCount() { return Depth(); }

 private:
  static int& Depth() {
    thread_local int depth = 0;
    return depth;
  }
  std::recursive_mutex mutex_;
};
EngineMutex& EngineLock();
// Held around pointer moves that run outside the engine lock, and by whatever
// replaces or removes the display; always taken before the engine lock.
std::recursive_mutex& PointerLock();
// The running desktop or null.
Desktop* CurrentDesktop();
bool StartDesktop(std::unique_ptr<Display> display);
// As a video miniport does at boot: the HardwareInformation values under
// SYSTEM\CurrentControlSet\Services\<service>\Device0, texts as binary
// UTF-16 with their NUL (empty ones left out when skipEmpty), memory as a number.
void WriteHardwareInformation(const char* service, const std::string& chipType, const std::string& dacType,
                              const std::string& adapterString, uint32_t memorySize, bool skipEmpty);
void StopDesktop();

Window* FindWindow(Desktop& desktop, HWND handle);  // the desktop window included
DeviceContext* FindDc(Desktop& desktop, HDC handle);
// Region of the desktop that no window with a window object shows.
Region SurfaceRegion(Desktop& desktop);
void UpdateRegions(Desktop& desktop, const Region* surfaceBefore = nullptr);
// Paints the whole desktop and every frame again.
void PaintDesktop(Desktop& desktop);
// A live window or screen context; false (ERROR_INVALID_HANDLE) otherwise.
bool Resolve(HDC handle, Desktop*& d, DeviceContext*& dc, Window*& w);
// Where a context draws: its origin and clip in desktop coordinates.
POINT Origin(const DeviceContext& dc, const Window& window);
Region Clip(Desktop& desktop, const DeviceContext& dc, const Window& window);
HGDIOBJ StockHandle(int index);
// Windows topmost first: the top-level ones, or the children of `parent`.
const std::vector<HWND>& Siblings(Desktop& desktop, const Window& window);
std::vector<HWND>& ChildList(Desktop& desktop, HWND parent);
// The window's top-level ancestor (itself for a top-level window).
Window* TopLevel(Desktop& desktop, Window* window);
bool IsDescendant(Desktop& desktop, HWND ancestor, HWND window);
// Frame painted by the window system: caption, borders, system-menu box.
void PaintFrame(Desktop& desktop, const Window& window, const Region& area);
// Adds `area` (desktop coordinates) to the window's update region.
void Invalidate(Desktop& desktop, Window& window, const Region& area, bool erase, bool children);
// Sends what the window system owes the calling thread's windows now: the
// frame and background erasing of newly exposed parts. Only without the
// engine lock; under it, it waits for the next message call.
void FlushPending();
// A notification from the window manager: sent when the window is the calling
// thread's, else posted (the window manager never waits for another thread).
LRESULT NotifySystem(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Drops the timers and queued messages of a destroyed window.
void ForgetWindow(HWND window);
// The frame of a window painted again (WM_NCPAINT's default).
void PaintNonClient(HWND window);
// Where a screen point falls on a window: HTCLIENT, HTCAPTION, HTSYSMENU...
LRESULT NonClientHit(Desktop& desktop, const Window& window, POINT screen);
// The members of a control's group, from its WS_GROUP to the next, in tab order.
std::vector<HWND> GroupOf(HWND control);
// Whether the window's system menu holds the command.
bool SystemMenuHas(HWND window, UINT command);
// A registered class by name or atom, or null.
std::shared_ptr<WindowClass> FindClass(Desktop& desktop, LPCSTR name);
// The standard classes and the system colours of a new desktop.
void RegisterSystemClasses(Desktop& desktop);
void InitSystemColors(Desktop& desktop);
// Tears a window and its descendants down without a message.
void DestroyNow(Desktop& desktop, HWND window);
// The dialog font and its metrics.
constexpr int kStockDialogFont = DEFAULT_GUI_FONT;
// The 1x1 bitmap a memory context starts with.
constexpr int kDefaultBitmap = 20;
// A bitmap in the format (and palette) of `like`; null when it cannot be made.
std::shared_ptr<BitmapSurface> NewBitmap(int width, int height, const SurfaceCanvas& like);

}  // namespace kmx::user
