/*
 * Keeps one shared state in which the driver's entry points log their calls as text lines, while
 * the drawing ones hand the work on to the engine. DrvEnableDriver comes first and gives the
 * engine a function table built from a fixed list minus the omitted indices. After that a device
 * is enabled, completed and given a surface, in that order, because the surface needs the handle
 * that completion delivers. StubGetState returns the same state to a test, which sets its switches
 * beforehand and reads the records afterwards. Window objects are listed when a pixel format is
 * set and are matched again in clip notifications and buffer swaps.
 */
#include "stub_driver.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Records pile up for as long as the module stays loaded, since nothing here clears them. A test
// that counts calls has to allow for earlier ones.
StubState g_state;

// One per enabled device. StubEnablePDEV allocates it, the engine passes it back as the DHPDEV,
// and StubDisablePDEV frees it.
struct StubPdev {
  HDEV hdev = 0;
  HSURF hsurf = 0;
  LONG width = 0, height = 0;
  HPALETTE palette = 0;
};

// Declared apart from the definition because GCC does not accept the attribute in this position on
// a definition. It makes the compiler check the arguments against the format.
void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...) {
  // Longer lines are cut to 159 characters plus the terminator.
  char line[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g_state.calls.push_back(line);
}

HWND WindowOf(WNDOBJ* pwo) {
  for (const auto& w : g_state.windows)
    if (w.pwo == pwo) return w.hwnd;
  return 0;
}

// Called by the engine when a window object's visible region changes or the object goes away.
// StubSetPixelFormat registers it through EngCreateWnd.
void StubClipChanged(WNDOBJ* pwo, FLONG fl) {
  Record("Clip %u", fl);
  // The window is looked up before the deletion step below clears the entry; afterwards the search
  // would no longer find it.
  StubNotification n{fl, WindowOf(pwo), pwo->rclClient, {}};
  // For these two codes no region is read, so their notifications carry an empty rectangle list.
  if (fl != WOC_CHANGED && fl != WOC_DELETE) {
    WNDOBJ_cEnumStart(pwo, CT_RECTANGLES, CD_ANY, 0);
    ENUMRECTS8 batch;
    BOOL more;
    do {
      // The region comes in batches of what fits in the buffer. The call returns TRUE while more
      // remain, and the last batch still has to be stored.
      more = WNDOBJ_bEnum(pwo, sizeof batch, reinterpret_cast<ULONG*>(&batch));
      n.rects.insert(n.rects.end(), batch.arcl, batch.arcl + batch.c);
    } while (more);
  }
  // The entry stays but lets go of the pointer, so a later object at the same address is not taken
  // for this window.
  if (fl == WOC_DELETE)
    for (auto& w : g_state.windows)
      if (w.pwo == pwo) w.pwo = nullptr;
  g_state.notifications.push_back(n);
}

DHPDEV StubEnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG cPat, HSURF*, ULONG cjCaps, GDIINFO* gdi, ULONG cjDevInfo,
                      DEVINFO* dev, LPWSTR, LPWSTR, HANDLE hDriver) {
  // Logged ahead of the checks, so refused attempts show up in the calls too.
  Record("EnablePDEV %ux%ux%u@%u patterns %u", pdm->dmPelsWidth, pdm->dmPelsHeight, pdm->dmBitsPerPel,
         pdm->dmDisplayFrequency, cPat);
  // Both structures are written whole further down, so smaller buffers must be turned away first.
  if (cjCaps < sizeof(GDIINFO) || cjDevInfo < sizeof(DEVINFO)) return nullptr;
  if (pdm->dmPelsWidth == g_state.failEnablePdevWidth) return nullptr;
  g_state.hDriver = hDriver;
  auto* p = new StubPdev;
  p->width = LONG(pdm->dmPelsWidth);
  p->height = LONG(pdm->dmPelsHeight);
  *gdi = GDIINFO{};
  gdi->ulVersion = GDI_DRIVER_VERSION;
  gdi->ulTechnology = DT_RASDISPLAY;
  gdi->ulHorzRes = gdi->ulDesktopHorzRes = pdm->dmPelsWidth;
  gdi->ulVertRes = gdi->ulDesktopVertRes = pdm->dmPelsHeight;
  gdi->cBitsPixel = 32;
  gdi->cPlanes = 1;
  *dev = DEVINFO{};
  // Red sits in the low byte, green in the next and blue in the third, the same order as a
  // COLORREF. The device owns the palette until StubDisablePDEV deletes it.
  p->palette = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xFF, 0xFF00, 0xFF0000);
  dev->hpalDefault = p->palette;
  return p;
}

// The engine's handle for the device arrives only here, and StubEnableSurface passes it on to tie
// the bitmap to the device.
void StubCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  Record("CompletePDEV");
  static_cast<StubPdev*>(dhpdev)->hdev = hdev;
}

void StubDisablePDEV(DHPDEV dhpdev) {
  Record("DisablePDEV");
  auto* p = static_cast<StubPdev*>(dhpdev);
  EngDeletePalette(p->palette);
  delete p;
}

HSURF StubEnableSurface(DHPDEV dhpdev) {
  auto* p = static_cast<StubPdev*>(dhpdev);
  Record("EnableSurface");
  // Four bytes per pixel, so a 320-pixel row takes 1280 bytes. With no bits passed in, the engine
  // provides the pixel memory.
  const HBITMAP bm = EngCreateBitmap(SIZEL{p->width, p->height}, p->width * 4, BMF_32BPP, BMF_TOPDOWN, nullptr);
  // The hooks decide which drawing calls on this surface come to the driver instead of going
  // straight to the engine's renderer.
  if (!bm || !EngAssociateSurface(bm, p->hdev, g_state.hooks)) return 0;
  p->hsurf = bm;
  g_state.surface = EngLockSurface(bm);
  EngUnlockSurface(g_state.surface);
  return bm;
}

void StubDisableSurface(DHPDEV dhpdev) {
  Record("DisableSurface");
  auto* p = static_cast<StubPdev*>(dhpdev);
  EngDeleteSurface(p->hsurf);
  p->hsurf = 0;
}

void StubAssertMode(DHPDEV, BOOL enable) { Record("AssertMode %d", enable); }

// Used in two steps: without a buffer it returns the bytes needed, and with one it copies only
// whole entries. Room for two and a half modes yields two, and the result is the bytes written.
ULONG StubGetModes(HANDLE, ULONG cj, DEVMODEW* pdm) {
  Record("GetModes %u", cj);
  const ULONG bytes = ULONG(g_state.modes.size() * sizeof(DEVMODEW));
  if (!pdm) return bytes;
  const ULONG n = std::min<ULONG>(cj / sizeof(DEVMODEW), ULONG(g_state.modes.size()));
  std::memcpy(pdm, g_state.modes.data(), n * sizeof(DEVMODEW));
  return n * sizeof(DEVMODEW);
}

BOOL StubBitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* xlo, RECTL* rcl, POINTL* ptl,
                POINTL* ptlMask, BRUSHOBJ* pbo, POINTL* org, ROP4 rop4) {
  Record("BitBlt %04X", rop4);
  // 0xFF marks a call without a clip object, which keeps it apart from one whose clip is trivial.
  g_state.lastBitBltClip = pco ? pco->iDComplexity : 0xFF;
  return EngBitBlt(trg, src, mask, pco, xlo, rcl, ptl, ptlMask, pbo, org, rop4);
}

BOOL StubCopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* xlo, RECTL* rcl, POINTL* ptl) {
  Record("CopyBits");
  return EngCopyBits(dst, src, pco, xlo, rcl, ptl);
}

BOOL StubStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* org,
                    LINEATTRS* la, MIX mix) {
  Record("StrokePath %04X", mix);
  return EngStrokePath(pso, ppo, pco, pxo, pbo, org, la, mix);
}

// Draws what it is given with the engine's fills: the opaque rectangle, then
// one pixel per set glyph bit at position + origin, all through the clip.
BOOL StubTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ*, CLIPOBJ* pco, RECTL*, RECTL* opaque, BRUSHOBJ* fore,
                 BRUSHOBJ* back, POINTL* org, MIX mix) {
  Record("TextOut %u%s %04X", pstro->cGlyphs, opaque ? " opaque" : "", mix);
  // 0xF0F0 is the pattern copy, so the brush colour replaces what was there. The background goes
  // first or it would cover the glyphs.
  if (opaque) EngBitBlt(pso, nullptr, nullptr, pco, nullptr, opaque, nullptr, nullptr, back, org, 0xF0F0);
  STROBJ_vEnumStart(pstro);
  ULONG count = 0;
  GLYPHPOS* glyphs = nullptr;
  BOOL more;
  do {
    more = STROBJ_bEnum(pstro, &count, &glyphs);
    for (ULONG i = 0; i < count; ++i) {
      const GLYPHBITS* gb = glyphs[i].pgdf->pgb;
      // Rows of one bit per pixel are padded to whole bytes: a glyph 9 pixels wide takes (9 + 7) /
      // 8 = 2 bytes a row.
      const LONG stride = (gb->sizlBitmap.cx + 7) / 8;
      for (LONG y = 0; y < gb->sizlBitmap.cy; ++y)
        for (LONG x = 0; x < gb->sizlBitmap.cx; ++x) {
          // The leftmost pixel is the highest bit. For x = 10 the test reads byte 1 of the row
          // with mask 0x80 >> 2 = 0x20.
          if (!(gb->aj[y * stride + x / 8] & (0x80 >> (x % 8)))) continue;
          const LONG px = glyphs[i].ptl.x + gb->ptlOrigin.x + x, py = glyphs[i].ptl.y + gb->ptlOrigin.y + y;
          RECTL dot{px, py, px + 1, py + 1};
          EngBitBlt(pso, nullptr, nullptr, pco, nullptr, &dot, nullptr, nullptr, fore, org, 0xF0F0);
        }
    }
  } while (more);
  return TRUE;
}

ULONG StubEscape(SURFOBJ*, ULONG code, ULONG cjIn, PVOID in, ULONG cjOut, PVOID) {
  Record("Escape %u %u %u", code, cjIn, cjOut);
  const auto* p = static_cast<const unsigned char*>(in);
  // The input is copied because the caller's buffer need not outlast the call.
  g_state.lastEscapeInput.assign(p, p + cjIn);
  g_state.lastEscapeThread = GetCurrentThreadId();
  return g_state.escapeAnswer;
}

ULONG StubDrawEscape(SURFOBJ*, ULONG code, CLIPOBJ* pco, RECTL* bounds, ULONG cjIn, PVOID) {
  Record("DrawEscape %u %u", code, cjIn);
  // A rectangle of all -1 records that no bounds were passed.
  g_state.lastDrawEscapeBounds = bounds ? *bounds : RECTL{-1, -1, -1, -1};
  g_state.lastDrawEscapeRects = CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 100);
  return g_state.escapeAnswer;
}

// Returns 2, the number of formats, whatever is asked, so a caller can pass no buffer just to
// learn the count. Format 1 is double buffered and format 2 is not; other numbers leave the buffer
// untouched.
LONG StubDescribePixelFormat(DHPDEV, LONG format, ULONG cj, PIXELFORMATDESCRIPTOR* pfd) {
  Record("DescribePixelFormat %d %u", format, cj);
  if (pfd && format >= 1 && format <= 2) {
    PIXELFORMATDESCRIPTOR f{};
    f.nSize = sizeof f;
    f.nVersion = 1;
    f.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_GDI | PFD_SUPPORT_OPENGL | (format == 1 ? PFD_DOUBLEBUFFER : 0);
    f.cColorBits = 32;
    f.cDepthBits = 24;
    // A caller with a shorter structure gets only its first cj bytes.
    std::memcpy(pfd, &f, std::min<ULONG>(cj, sizeof f));
  }
  return 2;
}

BOOL StubSetPixelFormat(SURFOBJ* pso, LONG format, HWND hwnd) {
  Record("SetPixelFormat %d", format);
  WNDOBJ* pwo = EngCreateWnd(pso, hwnd, StubClipChanged, 15, format);
  if (pwo == WNDOBJ_FAILED) return FALSE;
  // No object and no failure counts as success, but then there is nothing to list.
  if (!pwo) return TRUE;
  // The window object exists by now but is not yet listed, so later notifications about it are
  // recorded with window 0.
  if (g_state.failSetPixelFormat) return FALSE;
  g_state.windows.push_back({hwnd, pwo});
  return TRUE;
}

// Nothing is copied or swapped; the log only tells whether the object is one that
// StubSetPixelFormat listed.
BOOL StubSwapBuffers(SURFOBJ*, WNDOBJ* pwo) {
  Record("SwapBuffers %s", WindowOf(pwo) ? "window" : "unknown");
  return TRUE;
}

ULONG StubSetPointerShape(SURFOBJ*, SURFOBJ* mask, SURFOBJ* color, XLATEOBJ*, LONG, LONG, LONG, LONG, RECTL*,
                          FLONG) {
  Record("SetPointerShape %dx%d%s", mask ? mask->sizlBitmap.cx : 0, mask ? mask->sizlBitmap.cy : 0,
         color ? " colour" : "");
  return SPS_ACCEPT_NOEXCLUDE;
}

void StubMovePointer(SURFOBJ*, LONG x, LONG y, RECTL*) { Record("MovePointer %d %d", x, y); }

const DRVFN g_all[] = {
    DrvFnRow<INDEX_DrvEnablePDEV>(&StubEnablePDEV),
    DrvFnRow<INDEX_DrvCompletePDEV>(&StubCompletePDEV),
    DrvFnRow<INDEX_DrvDisablePDEV>(&StubDisablePDEV),
    DrvFnRow<INDEX_DrvEnableSurface>(&StubEnableSurface),
    DrvFnRow<INDEX_DrvDisableSurface>(&StubDisableSurface),
    DrvFnRow<INDEX_DrvAssertMode>(&StubAssertMode),
    DrvFnRow<INDEX_DrvGetModes>(&StubGetModes),
    DrvFnRow<INDEX_DrvBitBlt>(&StubBitBlt),
    DrvFnRow<INDEX_DrvCopyBits>(&StubCopyBits),
    DrvFnRow<INDEX_DrvStrokePath>(&StubStrokePath),
    DrvFnRow<INDEX_DrvTextOut>(&StubTextOut),
    DrvFnRow<INDEX_DrvEscape>(&StubEscape),
    DrvFnRow<INDEX_DrvDrawEscape>(&StubDrawEscape),
    DrvFnRow<INDEX_DrvDescribePixelFormat>(&StubDescribePixelFormat),
    DrvFnRow<INDEX_DrvSetPixelFormat>(&StubSetPixelFormat),
    DrvFnRow<INDEX_DrvSwapBuffers>(&StubSwapBuffers),
    DrvFnRow<INDEX_DrvSetPointerShape>(&StubSetPointerShape),
    DrvFnRow<INDEX_DrvMovePointer>(&StubMovePointer),
};

// The engine is given a pointer into this vector, so it lives at file scope and must not change
// while the driver is in use.
std::vector<DRVFN> g_table;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) StubState* StubGetState() { return &g_state; }

__attribute__((visibility("default"))) BOOL DrvEnableDriver(ULONG, ULONG cj, DRVENABLEDATA* ded) {
  Record("EnableDriver");
  if (cj < sizeof *ded) return FALSE;
  ded->iDriverVersion = DDI_DRIVER_VERSION;
  // Emptied first, so enabling the driver again lists no function twice and follows the current
  // omit list.
  g_table.clear();
  for (const DRVFN& f : g_all)
    if (std::find(g_state.omit.begin(), g_state.omit.end(), f.iFunc) == g_state.omit.end()) g_table.push_back(f);
  ded->c = ULONG(g_table.size());
  ded->pdrvfn = g_table.data();
  return TRUE;
}

__attribute__((visibility("default"))) void DrvDisableDriver() { Record("DisableDriver"); }

}  // extern "C"
