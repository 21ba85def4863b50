// Library entry and the driver function table.
#include "driver.h"
#include "texture.h"

namespace {

DRVFN gadrvfn[] = {
    DrvFnRow<INDEX_DrvEnablePDEV>(DrvEnablePDEV),
    DrvFnRow<INDEX_DrvCompletePDEV>(DrvCompletePDEV),
    DrvFnRow<INDEX_DrvDisablePDEV>(DrvDisablePDEV),
    DrvFnRow<INDEX_DrvEnableSurface>(DrvEnableSurface),
    DrvFnRow<INDEX_DrvDisableSurface>(DrvDisableSurface),
    DrvFnRow<INDEX_DrvAssertMode>(DrvAssertMode),
    DrvFnRow<INDEX_DrvRealizeBrush>(DrvRealizeBrush),
    DrvFnRow<INDEX_DrvDitherColor>(DrvDitherColor),
    DrvFnRow<INDEX_DrvStrokePath>(DrvStrokePath),
    DrvFnRow<INDEX_DrvPaint>(DrvPaint),
    DrvFnRow<INDEX_DrvBitBlt>(DrvBitBlt),
    DrvFnRow<INDEX_DrvCopyBits>(DrvCopyBits),
    DrvFnRow<INDEX_DrvSetPalette>(DrvSetPalette),
    DrvFnRow<INDEX_DrvTextOut>(DrvTextOut),
    DrvFnRow<INDEX_DrvEscape>(DrvEscape),
    DrvFnRow<INDEX_DrvDrawEscape>(DrvDrawEscape),
    DrvFnRow<INDEX_DrvSetPointerShape>(DrvSetPointerShape),
    DrvFnRow<INDEX_DrvMovePointer>(DrvMovePointer),
    DrvFnRow<INDEX_DrvSaveScreenBits>(DrvSaveScreenBits),
    DrvFnRow<INDEX_DrvGetModes>(DrvGetModes),
    DrvFnRow<INDEX_DrvSetPixelFormat>(DrvSetPixelFormat),
    DrvFnRow<INDEX_DrvDescribePixelFormat>(DrvDescribePixelFormat),
    DrvFnRow<INDEX_DrvSwapBuffers>(DrvSwapBuffers),
};
static_assert(sizeof(gadrvfn) / sizeof(gadrvfn[0]) == 23);

constexpr ULONG kDriverVersion = 0x00010002;

void CloseDeviceHandle(HANDLE& h) {
  if (h != 0 && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  h = 0;
}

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
  // The next enable may drive another board (a reload in the same process
  // keeps these): its first PDEV must query and open everything anew, and
  // list modes by its own screens, not those of the last board.
  ZqFreeTextureCache();
  for (HANDLE& h : ZqDmaDeviceHandle) CloseDeviceHandle(h);
  CloseDeviceHandle(VexaDmaDeviceHandle);
  VexaPresentFlag = 0;
  CurrentVexaDmaEvent = 0;
  CurrentDmaEvent[0] = CurrentDmaEvent[1] = 0;
  CurrentContextType[0] = CurrentContextType[1] = kContextUnknown;
  Glo_numScreens = 0;
  Glo_dualDirection = 0;
  do_oncef = 1;
}
