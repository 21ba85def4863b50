// Driver-wide state. Calls nothing else of the driver.
#include <cstdint>

#include "display_state.h"

// Holds the storage behind the driver's shared variables, wraps device control in a yes-or-no
// call, and remembers why a request was refused. A refusing handler returns through ZqRefuse,
// which stores the reason for the calling thread; ZqLastRefusal reads it back on that same thread.
// ZqClearRefusal has to run before each new request, or an earlier reason would still be reported.
// The critical section is only defined here: DrvEnableDriver initializes it, and nothing may lock
// it before that.
CRITICAL_SECTION critSec;

// DrvDisableDriver sets this back to 1, so the next enable starts the services again.
int do_oncef = 1;
ULONG Glo_numScreens;
ULONG Glo_dualDirection;
HANDLE ZqDmaDeviceHandle[2];
// Zero at load equals kContextUnknown, so neither engine counts as loaded for GDI at first.
ULONG CurrentContextType[2];
HANDLE CurrentDmaEvent[2];
ULONG VexaPresentFlag;
HANDLE CurrentVexaDmaEvent;
HANDLE VexaDmaDeviceHandle;
ULONG numGLWindows;
std::atomic<ULONG> gammaInUse{0};
std::atomic<ULONG> pointerInUse{0};

bool ZqIoControl(HANDLE device, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize) {
  DWORD returned = 0;
  // With no OVERLAPPED, the call needs somewhere to put the byte count. The count is dropped, so
  // callers learn success but not how much was written.
  return DeviceIoControl(device, code, const_cast<void*>(in), inSize, out, outSize, &returned,
                         nullptr) != FALSE;
}

namespace {

// The last refusal is kept per calling thread in a platform thread slot, not
// in language thread-local storage: this library is loaded and unloaded at run
// time, and its dynamic TLS would outlive it in threads that called it.
DWORD RefusalSlot() {
  // Allocated on first use and kept for every thread; a failed allocation is kept too and not
  // retried.
  static const DWORD slot = TlsAlloc();
  return slot;
}

void SetRefusal(Refusal why) {
  // Without a slot the reason is lost, but ZqRefuse still answers 0.
  if (RefusalSlot() != TLS_OUT_OF_INDEXES)
    TlsSetValue(RefusalSlot(), reinterpret_cast<LPVOID>(static_cast<uintptr_t>(why)));
}

}  // namespace

ULONG ZqRefuse(Refusal why) {
  SetRefusal(why);
  return 0;
}

Refusal ZqLastRefusal() {
  if (RefusalSlot() == TLS_OUT_OF_INDEXES) return Refusal::kNone;
  // A thread that has stored nothing reads null, which is kNone (0); a stored kNoSurface comes
  // back as 1.
  return static_cast<Refusal>(reinterpret_cast<uintptr_t>(TlsGetValue(RefusalSlot())));
}

void ZqClearRefusal() { SetRefusal(Refusal::kNone); }

const char* ZqRefusalName(Refusal why) {
  switch (why) {
    case Refusal::kNone: return "None";
    case Refusal::kNoSurface: return "NoSurface";
    case Refusal::kUnknownEscape: return "UnknownEscape";
    case Refusal::kNoSubFunction: return "NoSubFunction";
    case Refusal::kUnknownSubFunction: return "UnknownSubFunction";
    case Refusal::kInputSize: return "InputSize";
    case Refusal::kOutputSize: return "OutputSize";
    case Refusal::kNotDriverWindow: return "NotDriverWindow";
    case Refusal::kMappingTooSmall: return "MappingTooSmall";
    case Refusal::kMappingNotOpened: return "MappingNotOpened";
    case Refusal::kMappingSizeMismatch: return "MappingSizeMismatch";
    case Refusal::kLengthNotWords: return "LengthNotWords";
    case Refusal::kLengthPastHalf: return "LengthPastHalf";
    case Refusal::kPatchChain: return "PatchChain";
    case Refusal::kTextureChain: return "TextureChain";
    case Refusal::kDmaRefused: return "DmaRefused";
    case Refusal::kNoTextureCache: return "NoTextureCache";
    case Refusal::kTextureMapping: return "TextureMapping";
    case Refusal::kTextureSize: return "TextureSize";
    case Refusal::kTextureNoRoom: return "TextureNoRoom";
    case Refusal::kUnknownContext: return "UnknownContext";
    case Refusal::kContextNotLoaded: return "ContextNotLoaded";
    case Refusal::kSwitchedAway: return "SwitchedAway";
    case Refusal::kNoBufferNamed: return "NoBufferNamed";
    case Refusal::kAreaOutsideMapping: return "AreaOutsideMapping";
    case Refusal::kMaskOutsideMapping: return "MaskOutsideMapping";
    case Refusal::kRowsOutsideMapping: return "RowsOutsideMapping";
    case Refusal::kPrologueOutsideMapping: return "PrologueOutsideMapping";
    case Refusal::kPaletteRange: return "PaletteRange";
    // The count is no reason, so it shares the "?" of values outside the enum.
    case Refusal::kCount: break;
  }
  return "?";
}
