// Library entry, the driver function table and the one critical section.
#include "driver.h"

CRITICAL_SECTION critSec;

extern "C" {
DHPDEV DrvEnablePDEV(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG, GDIINFO*, ULONG, DEVINFO*, LPWSTR, LPWSTR,
                     HANDLE);
void DrvCompletePDEV(DHPDEV, HDEV);
void DrvDisablePDEV(DHPDEV);
HSURF DrvEnableSurface(DHPDEV);
void DrvDisableSurface(DHPDEV);
void DrvAssertMode(DHPDEV, BOOL);
BOOL DrvRealizeBrush(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG);
ULONG DrvDitherColor(DHPDEV, ULONG, ULONG, ULONG*);
BOOL DrvStrokePath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX);
BOOL DrvPaint(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX);
BOOL DrvBitBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, POINTL*, BRUSHOBJ*,
               POINTL*, ROP4);
BOOL DrvCopyBits(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
BOOL DrvSetPalette(DHPDEV, PALOBJ*, FLONG, ULONG, ULONG);
BOOL DrvTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*,
                MIX);
ULONG DrvEscape(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);
ULONG DrvDrawEscape(SURFOBJ*, ULONG, CLIPOBJ*, RECTL*, ULONG, PVOID);
ULONG DrvSetPointerShape(SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, LONG, LONG, LONG, LONG, RECTL*, FLONG);
void DrvMovePointer(SURFOBJ*, LONG, LONG, RECTL*);
ULONG_PTR DrvSaveScreenBits(SURFOBJ*, ULONG, ULONG_PTR, RECTL*);
ULONG DrvGetModes(HANDLE, ULONG, DEVMODEW*);
BOOL DrvSetPixelFormat(SURFOBJ*, LONG, HWND);
LONG DrvDescribePixelFormat(DHPDEV, LONG, ULONG, PIXELFORMATDESCRIPTOR*);
BOOL DrvSwapBuffers(SURFOBJ*, WNDOBJ*);
}

namespace {

template <typename F>
PFN Fn(F f) {
  return reinterpret_cast<PFN>(f);
}

DRVFN gadrvfn[] = {
    {INDEX_DrvEnablePDEV, Fn(DrvEnablePDEV)},
    {INDEX_DrvCompletePDEV, Fn(DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, Fn(DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, Fn(DrvEnableSurface)},
    {INDEX_DrvDisableSurface, Fn(DrvDisableSurface)},
    {INDEX_DrvAssertMode, Fn(DrvAssertMode)},
    {INDEX_DrvRealizeBrush, Fn(DrvRealizeBrush)},
    {INDEX_DrvDitherColor, Fn(DrvDitherColor)},
    {INDEX_DrvStrokePath, Fn(DrvStrokePath)},
    {INDEX_DrvPaint, Fn(DrvPaint)},
    {INDEX_DrvBitBlt, Fn(DrvBitBlt)},
    {INDEX_DrvCopyBits, Fn(DrvCopyBits)},
    {INDEX_DrvSetPalette, Fn(DrvSetPalette)},
    {INDEX_DrvTextOut, Fn(DrvTextOut)},
    {INDEX_DrvEscape, Fn(DrvEscape)},
    {INDEX_DrvDrawEscape, Fn(DrvDrawEscape)},
    {INDEX_DrvSetPointerShape, Fn(DrvSetPointerShape)},
    {INDEX_DrvMovePointer, Fn(DrvMovePointer)},
    {INDEX_DrvSaveScreenBits, Fn(DrvSaveScreenBits)},
    {INDEX_DrvGetModes, Fn(DrvGetModes)},
    {INDEX_DrvSetPixelFormat, Fn(DrvSetPixelFormat)},
    {INDEX_DrvDescribePixelFormat, Fn(DrvDescribePixelFormat)},
    {INDEX_DrvSwapBuffers, Fn(DrvSwapBuffers)},
};
static_assert(sizeof(gadrvfn) / sizeof(gadrvfn[0]) == 23);

constexpr ULONG kDriverVersion = 0x00010002;

}  // namespace

extern "C" BOOL DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

extern "C" BOOL DrvEnableDriver(ULONG, ULONG cj, DRVENABLEDATA* pded) {
  // Created once: the engine may enable the driver again after a disable,
  // and the section is never deleted.
  static bool created = [] {
    InitializeCriticalSection(&critSec);
    return true;
  }();
  (void)created;
  CritSecLock lock;
  if (pded == nullptr) return TRUE;
  if (cj >= 4) pded->iDriverVersion = kDriverVersion;
  if (cj >= 8) pded->c = sizeof(gadrvfn) / sizeof(gadrvfn[0]);
  if (cj >= offsetof(DRVENABLEDATA, pdrvfn) + sizeof(pded->pdrvfn)) pded->pdrvfn = gadrvfn;
  return TRUE;
}

extern "C" void DrvDisableDriver() {
  CritSecLock lock;
  ZqForgetGLWindows();
  // The cached views of clients' mappings go with the driver: left mapped,
  // they would keep each named object alive past the client's own close.
  ZqInitFileMappings();
}
