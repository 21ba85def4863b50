// Driver-wide state: the one critical section, the device-control helper,
// the variables every part of the driver shares, and why the latest request
// was refused. display_state.cpp calls nothing else of the driver, so the
// files above it can be read and tested bottom-up.
#pragma once

#include <atomic>

#include "kmx/win32.h"

// ---- The lock -------------------------------------------------------------------
extern CRITICAL_SECTION critSec;

// Holds critSec for a scope; critSec is re-entrant for its owner.
class CritSecLock {
 public:
  CritSecLock() { EnterCriticalSection(&critSec); }
  ~CritSecLock() { LeaveCriticalSection(&critSec); }
  CritSecLock(const CritSecLock&) = delete;
  CritSecLock& operator=(const CritSecLock&) = delete;
};

// ---- Device control on the miniport and the DMA drivers --------------------------
// Synchronous control; true when it succeeded.
bool ZqIoControl(HANDLE device, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize);

// ---- Variables shared across the driver -------------------------------------------
extern int do_oncef;                  // 1 until the first PDEV has started the services
extern ULONG Glo_numScreens;          // of the latest PDEV
extern ULONG Glo_dualDirection;
extern HANDLE ZqDmaDeviceHandle[2];   // one DMA driver per screen
extern ULONG CurrentContextType[2];   // what the engine of each screen is loaded for
extern HANDLE CurrentDmaEvent[2];     // request DMA in flight per screen, or 0
extern ULONG VexaPresentFlag;
extern HANDLE CurrentVexaDmaEvent;
extern HANDLE VexaDmaDeviceHandle;
extern ULONG numGLWindows;            // records of OpenGL windows in use
// The RAMDAC handshake of the gamma and pointer code (neither takes critSec).
extern std::atomic<ULONG> gammaInUse;
extern std::atomic<ULONG> pointerInUse;

// ---- Why a request was refused -----------------------------------------------------
// Each escape starts with kNone; a handler that refuses its input records
// the reason before it answers. Kept per calling thread, so each caller
// reads its own.
enum class Refusal : ULONG {
  kNone,
  // The escape dispatcher.
  kNoSurface,            // no surface object
  kUnknownEscape,        // an escape code the driver does not handle
  kNoSubFunction,        // input too short to hold the sub-function word
  kUnknownSubFunction,   // a sub-function (or information kind) without a handler
  kInputSize,            // input shorter than the sub-function's, or not its exact size
  kOutputSize,           // output shorter than the answer
  // Every OpenGL window sub-command.
  kNotDriverWindow,      // no window object, or none the driver made
  kMappingTooSmall,      // the size named cannot hold the buffer's layout
  kMappingNotOpened,     // no mapping of that id holds that many bytes
  kMappingSizeMismatch,  // the size named is not the mapping's true size
  // Request buffers.
  kLengthNotWords,       // used length not a whole number of words
  kLengthPastHalf,       // used length beyond the half
  kPatchChain,           // a patch-site link leaves the half or loops
  kTextureChain,         // a texture-reference link leaves the half or loops
  kDmaRefused,           // the DMA driver refused the transfer
  // Textures of a request buffer.
  kNoTextureCache,       // texture references on a board without a texture cache
  kTextureMapping,       // a texture mapping cannot be opened or its layout leaves the mapping
  kTextureSize,          // a size code the cache has no blocks for, or not the cached one
  kTextureNoRoom,        // the request's textures do not fit even an emptied cache
  // Second engine.
  kUnknownContext,       // a context id this driver did not give the calling process
  kContextNotLoaded,     // the context could not be made resident
  kSwitchedAway,         // the display belongs to another desktop
  // Span transfers and pixel reads.
  kNoBufferNamed,        // neither front nor back named
  kAreaOutsideMapping,   // a colour, depth or alpha area reaches outside the mapping
  kMaskOutsideMapping,   // the mask rows reach outside the mapping
  kRowsOutsideMapping,   // the pixel buffer holds fewer rows than the rectangle
  // Copy pixels.
  kPrologueOutsideMapping,  // the prologue of the half reaches outside the mapping
  // Palette loads.
  kPaletteRange,         // entries beyond the 256 of the palette
  kCount
};

// Records `why` and returns 0, the refused answer: `return ZqRefuse(...)`.
ULONG ZqRefuse(Refusal why);
// The reason of this thread's latest refused request since its escape began.
Refusal ZqLastRefusal();
// An escape begins: nothing refused yet.
void ZqClearRefusal();
// The enumerator's name without its k, "?" for a value outside the enum.
const char* ZqRefusalName(Refusal why);
