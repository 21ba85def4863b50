// Entries of concerns whose own code is not built yet. Each keeps the least
// state the callers need and answers as a board without that concern would.
#include "driver.h"

// Second engine's request buffers: not executed.
ULONG VexaProcessRequestBuffer(PDEV*, WNDOBJ*, const BYTE*, ULONG) { return 0; }
