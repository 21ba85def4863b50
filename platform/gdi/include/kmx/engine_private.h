// The engine's own side of the driver interface: what the rest of the platform
// (the window system, the engine's driver loading, tests) uses to make the
// objects a display driver is handed. Not for drivers.
#pragma once

#include <kmx/ddi.h>
#include <kmx/region.h>

#include <memory>
#include <vector>

namespace kmx::gdi {

// ---- Devices ---------------------------------------------------------------
// A device for a driver's function table (copied). The engine finds the
// driver's DrvCopyBits, DrvRealizeBrush ... here for surfaces associated with
// the device. 0 on bad input.
HDEV CreateDevice(const DRVENABLEDATA& ded);
void SetDevicePdev(HDEV hdev, DHPDEV dhpdev);
BOOL DeleteDevice(HDEV hdev);
PFN DriverFunction(HDEV hdev, ULONG index);  // nullptr when absent
FLONG SurfaceHooks(HSURF hsurf);             // as recorded by EngAssociateSurface

// ---- Palettes --------------------------------------------------------------
// The palette object of an engine palette (for DrvSetPalette), nullptr for a
// bad handle. Valid until the palette is deleted.
PALOBJ* PaletteObject(HPALETTE hpal);

// ---- Colour translation ----------------------------------------------------
struct EngXlate;
class Xlate {
 public:
  static Xlate Trivial();
  // Index translation: source value i becomes table[i] (0 past the end).
  static Xlate Table(std::vector<ULONG> table, USHORT srcType = PAL_INDEXED,
                     USHORT dstType = PAL_INDEXED);
  // To 1 bpp: a source value equal to background becomes 1, anything else 0.
  static Xlate ToMono(ULONG background);
  // 0x00RRGGBB <-> 0x00BBGGRR between PAL_RGB and PAL_BGR surfaces.
  static Xlate SwapRedBlue(USHORT srcType = PAL_RGB, USHORT dstType = PAL_BGR);
  // Between two engine palettes (indexed sources give a table, nearest colour
  // for an indexed destination). Empty on a bad handle: valid() is false.
  static Xlate FromPalettes(HPALETTE src, HPALETTE dst);

  Xlate(Xlate&&) noexcept;
  Xlate& operator=(Xlate&&) noexcept;
  ~Xlate();
  XLATEOBJ* get() const;
  operator XLATEOBJ*() const { return get(); }
  bool valid() const { return xlate_ != nullptr; }

 private:
  Xlate();
  std::unique_ptr<EngXlate> xlate_;
};

// ---- Brushes ---------------------------------------------------------------
struct EngBrush;
class Brush {
 public:
  // color is a pixel value of the target's format (not BRUSHOBJ_NOT_SOLID).
  static Brush Solid(ULONG color);
  // A pattern brush: pattern (any format, copied), with xlate from it to the
  // target's format (nullptr: trivial) and an optional 1 bpp mask. The
  // driver's DrvRealizeBrush is called with psoTarget and iHatch when the
  // driver asks for the realization (BRUSHOBJ_pvGetRbrush) and the target is
  // a device surface.
  static Brush Pattern(SURFOBJ* pattern, XLATEOBJ* xlate, SURFOBJ* target, ULONG iHatch = 0,
                       SURFOBJ* mask = nullptr);

  Brush(Brush&&) noexcept;
  Brush& operator=(Brush&&) noexcept;
  ~Brush();
  BRUSHOBJ* get() const;
  operator BRUSHOBJ*() const { return get(); }
  int realizeCalls() const;  // DrvRealizeBrush calls made for it

 private:
  Brush();
  std::unique_ptr<EngBrush> brush_;
};

// ---- Paths -----------------------------------------------------------------
struct EngPath;
class Path {
 public:
  Path();
  Path(Path&&) noexcept;
  Path& operator=(Path&&) noexcept;
  ~Path();
  // Points in 28.4. A subpath may be handed out in several records of at most
  // recordLimit points (0: one record), as the engine does for long figures.
  Path& AddSubpath(const std::vector<POINTFIX>& points, bool closed, bool resetStyle = true);
  // Same in whole pixels.
  Path& AddPolyline(const std::vector<POINTL>& points, bool closed = false,
                    bool resetStyle = true);
  void SetRecordLimit(ULONG points);
  PATHOBJ* get() const;
  operator PATHOBJ*() const { return get(); }

 private:
  std::unique_ptr<EngPath> path_;
};

// ---- Strings ---------------------------------------------------------------
struct EngString;
class String {
 public:
  struct Glyph {
    POINTL position;
    POINTL origin;  // of the bitmap, relative to the position
    SIZEL size;
    std::vector<BYTE> bits;  // rows of (cx + 7) / 8 bytes, leftmost pixel in bit 7
  };
  // wholeArray false hands pgp NULL so drivers enumerate in batches of
  // batchSize glyphs.
  explicit String(const std::vector<Glyph>& glyphs, ULONG charInc = 0, bool wholeArray = true,
                  ULONG batchSize = 4);
  String(String&&) noexcept;
  String& operator=(String&&) noexcept;
  ~String();
  STROBJ* get() const;
  operator STROBJ*() const { return get(); }

 private:
  std::unique_ptr<EngString> string_;
};

// ---- Window objects (the window system's side of EngCreateWnd) -------------
// The window system answers EngCreateWnd through this handler: it checks the
// window and calls CreateWindowObject, returning NULL when the window already
// has an object of this driver and WNDOBJ_FAILED on failure. Without a handler
// EngCreateWnd fails.
using CreateWndHandler = WNDOBJ* (*)(SURFOBJ* pso, HWND hwnd, WNDOBJCHANGEPROC pfn, FLONG fl,
                                     int iPixelFormat);
void SetCreateWndHandler(CreateWndHandler handler);

// A window object with its client rectangle and visible region (clipped to
// the client rectangle). hwnd 0 makes a surface object for the surface
// notifications.
WNDOBJ* CreateWindowObject(SURFOBJ* pso, HWND hwnd, WNDOBJCHANGEPROC pfn, FLONG fl,
                           int iPixelFormat, const RECTL& client, const Region& visible);
// New client rectangle and visible region; coClient gets a new uniqueness
// value, bounds and complexity.
void SetWindowRegion(WNDOBJ* pwo, const RECTL& client, const Region& visible);
// Calls the change procedure with code when the object asked for it (codes
// WOC_CHANGED and WOC_DELETE always go). While it runs, WNDOBJ_cEnumStart
// enumerates `reported` (a delta or the surface region), or the visible region
// when reported is null.
void NotifyWindow(WNDOBJ* pwo, FLONG code, const Region* reported = nullptr);
// Frees the object; sends nothing (send WOC_DELETE first).
void DeleteWindowObject(WNDOBJ* pwo);
HWND WindowOfObject(WNDOBJ* pwo);
int PixelFormatOfObject(WNDOBJ* pwo);
// Window objects of a surface's device, in creation order.
std::vector<WNDOBJ*> WindowObjects(SURFOBJ* pso);

}  // namespace kmx::gdi
