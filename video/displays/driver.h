// Chief header of the display driver: the device record PDEV, the per-screen
// ScreenRecord and the routines the driver's files share (driver-wide state
// is in display_state.h). Every routine that touches the board takes critSec
// unless its comment says the caller holds it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kmx/ddi.h"
#include "kmx/dma.h"
#include "kmx/engine.h"
#include "kmx/escape.h"
#include "kmx/hwaccess.h"
#include "kmx/miniport.h"
#include "kmx/win32.h"
#include "display_state.h"
#include "drv.h"
#include "glwindow.h"

// The engine's words and registers, built by kmx/engine.h.
namespace eng = kmx::engine;

struct PDEV;
struct RealizedBrush;  // realized pattern brush of the pattern fills (drawing.h)

// ---- Per-screen record -------------------------------------------------------
struct ScreenRecord {
  ULONG screenIndex;
  ULONG boardId;
  BYTE* registerBase;          // mapped register window of the screen
  volatile ULONG* fifoPort;    // registerBase + 0x3000
  ULONG fifoFree;              // input-FIFO words known to be free
  ULONG fifoCapacity;          // free words when empty (one less on board 204)
  ULONG fifoAlmostEmptyFree;
  ULONG fifoHalfFree;
  ULONG fifoMinFree;
  ULONG outputFifoReady;       // output-FIFO words known to be readable
  ULONG outputFifoCapacity;
  RECTL screenRect;            // desktop coordinates, right and bottom exclusive
  kmx::ScreenInfo screenInfo;
  ULONG foregroundShadow;      // last values written to the engine, so helpers
  ULONG backgroundShadow;      // can skip unchanged register loads
  ULONG mixShadow;
  ULONG stateWordShadow;
  ULONG maskPlaneCount;
  ULONG maskPlaneSerial[6];
  ULONG maskPlaneCache[6][4][8];
};

// ---- Helper slots -----------------------------------------------------------
using SolidFillProc = BOOL (*)(PDEV*, CLIPOBJ*, RECTL*, ULONG colour, ULONG function);
using PatternFillProc = BOOL (*)(PDEV*, RealizedBrush*, CLIPOBJ*, RECTL*, POINTL* brushOrigin,
                                 ULONG function);
using BitmapToScreenProc = BOOL (*)(SURFOBJ* trg, SURFOBJ* src, CLIPOBJ*, XLATEOBJ*, RECTL*,
                                    POINTL* srcOrigin, ULONG function);
using ScreenToScreenProc = BOOL (*)(PDEV*, SURFOBJ* trg, CLIPOBJ*, XLATEOBJ*, RECTL*,
                                    POINTL* srcOrigin, ULONG function);
using TextOutProc = BOOL (*)(PDEV*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL* extra, BRUSHOBJ* fore,
                             POINTL* brushOrigin, MIX mix);

constexpr ULONG kSavedBitsSlots = 16;
constexpr ULONG kMaxPatterns = 6;

// ---- Device record ----------------------------------------------------------
struct PDEV {
  ULONG flags;
  HANDLE hDriver;              // miniport; every device control goes to it
  HDEV hdevEngine;
  HSURF hsurfScreen;
  HSURF hsurfShadow;
  HPALETTE hpalDefault;
  PALETTEENTRY* paletteEntries;  // 256 entries, 8 bits per pixel only
  SURFOBJ* psoShadow;
  GDIINFO* enableGdiInfo;      // valid only inside DrvEnablePDEV
  DEVINFO* enableDevInfo;
  ULONG numScreens;
  ULONG modeNumber;
  ULONG dualDirection;         // 0 one screen, 1 side by side, else stacked
  ULONG dualCapable;
  ULONG desktopWidth;
  ULONG desktopHeight;
  ULONG bitsPerPixel;
  ULONG drawCommandBase;
  ULONG enabled;
  ULONG swapWaitsForRetrace;
  ULONG gdiContextType;
  ULONG stateWords[8];         // GDI engine state: protected registers 0-7
  ULONG stateModeBase;
  ULONG drawStateWord;
  ULONG copyStateWord;
  ULONG deepPixelFlag;
  ULONG cPatterns;
  HSURF hsurfPatterns[kMaxPatterns];
  ULONG transparentPattern;
  // Pointer (pointer.cpp).
  LONG pointerHotX;
  LONG pointerHotY;
  RECTL pointerRect;           // desktop coordinates: position - hot spot, + size
  LONG pointerWidth;
  LONG pointerHeight;          // half the mask: AND rows above XOR rows
  ULONG colorSaveHasIndex;
  ULONG colorBufferBytes;      // the block of the three arrays below
  RECTL colorSavedRect;
  ULONG* colorBackground;      // screen under the colour pointer
  ULONG* colorImage;           // bit 31: opaque pointer pixel
  ULONG* colorComposite;
  ULONG* colorScratch;
  ULONG colorScratchBytes;
  void (*MovePointer)(PDEV*, LONG x, LONG y, RECTL* out);
  ULONG revalidateHelpers;
  ULONG quickHelpersInstalled;
  SolidFillProc SolidFill;
  PatternFillProc PatternFill;
  BitmapToScreenProc BitmapToScreen;
  ScreenToScreenProc ScreenToScreen;
  TextOutProc TextOut;
  ULONG savedBitsSerial;
  struct {
    ULONG id;
    void* bits;
  } savedBits[kSavedBitsSlots];
  ScreenRecord screens[2];
};

// PDEV flags.
constexpr ULONG PDEV_POINTER_IN_FRAME = 0x1;
constexpr ULONG PDEV_PALETTE_INDEX_PLANE = 0x2;
constexpr ULONG PDEV_Y_OFFSET = 0x4;

// CurrentContextType values.
constexpr ULONG kContextUnknown = 0;
constexpr ULONG kContextGdi = 1;
constexpr ULONG kContextRequestDma = 4;

constexpr ULONG kLoadGdiState = eng::kLoadProtectedState;  // protected registers 0-8
constexpr ULONG kNoOpenGLSelector = eng::kPixelWriteA;

// The PDEV is the driver handle of the device surface.
inline PDEV* PdevOf(SURFOBJ* so) { return reinterpret_cast<PDEV*>(so->dhsurf); }

// ---- Engine FIFO (caller holds critSec) ----------------------------------------
constexpr ULONG kFifoStatusOffset = 0x1040;
constexpr ULONG FIFO_IN_EMPTY = 0x2;
constexpr ULONG FIFO_IN_OVER_HALF = 0x4;
constexpr ULONG FIFO_IN_ALMOST_EMPTY = 0x100;
constexpr ULONG FIFO_IN_ALMOST_FULL = 0x400;
constexpr ULONG FIFO_OUT_EMPTY = 0x10000;
constexpr ULONG FIFO_OUT_4 = 0x20000;
constexpr ULONG FIFO_OUT_16 = 0x40000;
constexpr ULONG FIFO_OUT_136 = 0x100000;
constexpr ULONG FIFO_OUT_FULL = 0x200000;

ULONG ZqQueryInputFifo(ScreenRecord* screen);
ULONG ZqWaitInputFifo(ScreenRecord* screen, ULONG n);
void ZqWaitIFFEmpty(ScreenRecord* screen);
void ZqWaitIFFHalf(ScreenRecord* screen);
ULONG ZqQueryOutputFifo(ScreenRecord* screen);
void ZqWaitOFFEmpty(ScreenRecord* screen);
// Until a read command has been answered: status bits 0 (read-back ready) and 1 (input empty).
void ZqWaitReadBack(ScreenRecord* screen);
void ZqWaitDMA(ScreenRecord* screen);
// Waits for DMA in flight on every screen of the device; a screen that held a
// request buffer's state is marked unknown.
void ZqWaitDMAOnScreens(PDEV* ppdev);

inline ULONG ZqReadRegister(ScreenRecord* screen, ULONG offset) {
  return READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(screen->registerBase + offset));
}
inline void ZqWriteRegister(ScreenRecord* screen, ULONG offset, ULONG value) {
  WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(screen->registerBase + offset), value);
}
// Reserves n input-FIFO words against the cached free count.
inline void ZqReserveFifo(ScreenRecord* screen, ULONG n) {
  if (screen->fifoFree < n) screen->fifoFree = ZqWaitInputFifo(screen, n);
  screen->fifoFree -= n;
}
inline void ZqFifoWrite(ScreenRecord* screen, ULONG word) { WRITE_REGISTER_ULONG(screen->fifoPort, word); }
inline ULONG ZqFifoRead(ScreenRecord* screen) { return READ_REGISTER_ULONG(screen->fifoPort); }

// ---- Device enabling --------------------------------------------------------
void ZqInitGdiInfo(PDEV* ppdev, GDIINFO* gdiInfo, const kmx::VideoModeInformation* mode);
void ZqValidateGDIHelpers(PDEV* ppdev, ULONG forceFull);
// After OpenGL or mode work touched the engine: back to the full set.
void ZqAfterEngineWork(PDEV* ppdev);
const char* ZqHelperName(const void* routine);

// Members of the helper slots.
BOOL ZqSolidFill(PDEV*, CLIPOBJ*, RECTL*, ULONG colour, ULONG function);
BOOL ZqSolidFillQuick(PDEV*, CLIPOBJ*, RECTL*, ULONG colour, ULONG function);
BOOL ZqPatternFill(PDEV*, RealizedBrush*, CLIPOBJ*, RECTL*, POINTL*, ULONG function);
BOOL ZqPatternFillQuick(PDEV*, RealizedBrush*, CLIPOBJ*, RECTL*, POINTL*, ULONG function);
BOOL ZqBitmapToScreen(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, ULONG function);
BOOL ZqBitmapToScreenQuick(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, ULONG function);
BOOL ZqScreenToScreen(PDEV*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, ULONG function);
BOOL ZqScreenToScreenQuick(PDEV*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*, ULONG function);
BOOL ZqTextOut(PDEV*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, BRUSHOBJ*, POINTL*, MIX);
BOOL ZqTextOutQuick(PDEV*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, BRUSHOBJ*, POINTL*, MIX);

// ---- Modes, surface, palette ---------------------------------------------------
ULONG ZqGetAvailableModes(HANDLE hDriver, kmx::VideoModeInformation** modes, ULONG* recordSize);
BOOL ZqInitializePalette(PDEV* ppdev);
void ZqDisablePalette(PDEV* ppdev);
void ZqSetColorPalette(PDEV* ppdev);
ULONG performMultiVLTSetup(ULONG bufferSelector, ULONG mix);
ULONG ZqLoadPalette(PDEV* ppdev, const void* payload, ULONG payloadSize);

// ---- Gamma, contrast, power saving (no lock) -------------------------------------
ULONG ZqLoadGamma(PDEV* ppdev, ULONG screen, const kmx::GammaTable* table);
ULONG ZqReturnGamma(PDEV* ppdev, ULONG screen, kmx::GammaRamps* out);
ULONG ZqSetContrast(PDEV* ppdev, ULONG packedPercent);
ULONG ZqSetEnergyStar(PDEV* ppdev, ULONG on);
ULONG ZqSetDisplayControlBit(PDEV* ppdev, ULONG bit, ULONG set);

// ---- Shared file-mapping cache (caller holds critSec) ----------------------------
constexpr ULONG kMappingKindPlain = 0;
constexpr ULONG kMappingKindCommandBuffer = 4;
constexpr ULONG kMappingKindVexaContext = 6;
constexpr ULONG kFileMappingSlots = 8;            // entry 0 heads the list
constexpr ULONG kFileMappingByteBound = 0x10000000;

struct DmaContext {
  ULONG bytesReturned[2];  // one per half of a command buffer
  ULONG lockId;
  HANDLE events[2];        // manual reset, created signalled
  OVERLAPPED overlapped[2];
};

struct FileMappingEntry {
  ULONG kind;
  ULONG id;
  ULONG size;       // as requested; what the byte bound counts
  HANDLE mapping;
  BYTE* view;
  ULONG next;       // next older slot (in a free slot: next free slot)
  ULONG prev;       // next newer slot
  DmaContext dma;
  SIZE_T viewSize;  // true size of the view; no access goes past it
  ULONG useSerial;  // request that last used the entry
};

extern FileMappingEntry FileMappings[kFileMappingSlots];
extern ULONG FileMappingFree;
extern ULONG FileMappingSize;
extern ULONG FileMappingID;

// Ids one process may hold at once, far above what a client uses (one per
// command buffer, span buffer and texture image); beyond it no id is given.
constexpr ULONG kMappingIdsPerProcess = 65536;
// A new id owned by the calling process, or 0 when it holds the most it may.
// Ids of processes that have ended are dropped first.
ULONG ZqGetFileMappingID();
// How many ids `process` holds.
ULONG ZqMappingIdsHeld(DWORD process);
// Marks the start of one escape's work: entries it opens or finds stay put
// until the next request.
void ZqBeginMappingRequest();
// The view, or NULL. A hit of another kind or size is reopened; the view is
// at least `size` bytes long.
BYTE* ZqOpenFileMapping(PDEV* ppdev, ULONG id, ULONG size, ULONG kind, DmaContext** out);
void ZqFreeFileMapping(PDEV* ppdev, ULONG slot);
void ZqCloseFileMapping(PDEV* ppdev, ULONG id);
void ZqSyncFileMapping(ULONG id);
// Not cached: the caller unmaps the view and closes the handle. `viewSize`
// receives the view's true size.
BYTE* ZqOpenTextureFile(ULONG id, HANDLE* mapping, SIZE_T* viewSize);
BYTE* VexaOpenFileMapping(PDEV* ppdev, ULONG id, ULONG size, ULONG kind, DmaContext** out);
void VexaFreeFileMapping(PDEV* ppdev, ULONG slot);
void VexaCloseFileMapping(PDEV* ppdev, ULONG id);
// A context's save area (kind 6), whoever holds its id: the context cache
// saves an evicted context of another client there.
BYTE* VexaOpenSaveArea(PDEV* ppdev, ULONG id, ULONG size);
// The id is held by some process / by the calling one.
bool ZqMappingIdHeld(ULONG id);
bool ZqMappingIdOwned(ULONG id);
// Waits on one DMA event, subject to the test wait bound.
void ZqWaitEvent(HANDLE event);

// ---- OpenGL sub-command handlers of the command-execution code -------------------
ULONG ZqClearBuffer(PDEV*, WNDOBJ*, const BYTE* payload, ULONG size);
ULONG ZqGetBuffer(PDEV*, WNDOBJ*, const BYTE* payload, ULONG size);
ULONG ZqPutBuffer(PDEV*, WNDOBJ*, const BYTE* payload, ULONG size);
ULONG ZqProcessRequestBuffer(PDEV*, WNDOBJ*, const BYTE* payload, ULONG size);
ULONG ZqCopyPixels(PDEV*, WNDOBJ*, const BYTE* payload, ULONG size);
ULONG ZqReadBuffer(PDEV*, WNDOBJ*, const BYTE* payload, ULONG size);
ULONG ZqDeleteTexture(PDEV*, const BYTE* payload, ULONG size);
ULONG VexaCreateRC(PDEV*, kmx::EngineContextAnswer* out);
ULONG VexaDeleteRC(PDEV*, ULONG contextId);
ULONG VexaProcessRequestBuffer(PDEV*, WNDOBJ*, const BYTE* payload, ULONG size);

// ---- Standard patterns ------------------------------------------------------
BOOL ZqInitializePatterns(PDEV* ppdev, ULONG count);
void ZqDisablePatterns(PDEV* ppdev);

// ---- Services of other concerns started at the first PDEV -----------------------
// Forgets the surface region and the selection cache of OpenGL windows.
void ZqResetDoubleBufferSurface(PDEV* ppdev);
void ZqInitTextureCache(PDEV* ppdev, ULONG boardId);
void ZqInitFileMappings();
BOOL VexaStartEngine(PDEV* ppdev, const kmx::VexaInfo& info);
// The mapped device-memory aperture: the engine stays only when both windows
// hold its context memory.
void VexaMapDeviceMemory(const kmx::VexaMemoryInfo& memory);
// The device address of a context of the calling process, made resident; 0
// when it cannot be.
ULONG VexaLoadRC(PDEV* ppdev, ULONG contextId);
// The id resident at a device address (0: none).
ULONG VexaResidentId(ULONG deviceAddress);
// Context slots, and words of one context.
extern ULONG ulVexaMaxRC;
extern ULONG ulVexaContextWords;

// ---- Wait bounds for tests ----------------------------------------------------
// A bound of 0 polls / INFINITE milliseconds (the default) waits as long as the
// board needs. With a bound, a wait that runs out gives up, counts a time-out
// and returns as if it had been satisfied.
extern "C" void ZqSetWaitBounds(ULONG maxStatusPolls, DWORD dmaMilliseconds);
extern "C" ULONG ZqWaitTimeouts();

#include "drawing.h"
