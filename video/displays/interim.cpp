// Entries whose accelerated code comes later. Until then saved bits are
// declined.
#include "driver.h"


extern "C" {

ULONG_PTR DrvSaveScreenBits(SURFOBJ*, ULONG, ULONG_PTR, RECTL*) { return 0; }

}  // extern "C"

// OpenGL sub-command handler of the command-execution code: nothing is resident yet, so nothing needs removing.
ULONG ZqDeleteTexture(PDEV*, const BYTE*, ULONG) { return 1; }
