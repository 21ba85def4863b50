// Entries whose accelerated code comes later. Until then saved bits are
// declined.
#include "driver.h"


extern "C" {

ULONG_PTR DrvSaveScreenBits(SURFOBJ*, ULONG, ULONG_PTR, RECTL*) { return 0; }

}  // extern "C"

// OpenGL sub-command handlers of the command-execution code: until it lands
// they act on nothing and report failure, so the client sees the request
// was not carried out.
ULONG ZqGetBuffer(PDEV*, WNDOBJ*, const BYTE*, ULONG) { return 0; }
ULONG ZqPutBuffer(PDEV*, WNDOBJ*, const BYTE*, ULONG) { return 0; }
ULONG ZqReadBuffer(PDEV*, WNDOBJ*, const BYTE*, ULONG) { return 0; }
// Nothing is resident yet, so nothing needs removing.
ULONG ZqDeleteTexture(PDEV*, const BYTE*, ULONG) { return 1; }
