// The window system's private state: the desktop, its windows in stacking
// order, device contexts and GDI objects, all under one engine lock that also
// serialises every call into the display driver (the driver has its own lock
// for the escapes and entries it runs concurrently).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kmx/user.h"
#include "canvas.h"

struct _WNDOBJ;

namespace kmx::user {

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

std::recursive_mutex& EngineLock();
// Held around pointer moves that run outside the engine lock, and by whatever
// replaces or removes the display; always taken before the engine lock.
std::recursive_mutex& PointerLock();
// The running desktop or null.
Desktop* CurrentDesktop();
bool StartDesktop(std::unique_ptr<Display> display);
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
// The 1x1 bitmap a memory context starts with.
constexpr int kDefaultBitmap = 20;
// A bitmap in the format (and palette) of `like`; null when it cannot be made.
std::shared_ptr<BitmapSurface> NewBitmap(int width, int height, const SurfaceCanvas& like);

}  // namespace kmx::user
