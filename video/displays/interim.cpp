// Entries whose accelerated code comes later.
#include "driver.h"

// OpenGL sub-command handler of the command-execution code: nothing is resident yet, so nothing needs removing.
ULONG ZqDeleteTexture(PDEV*, const BYTE*, ULONG) { return 1; }
