// Escapes: the dispatcher comes with the escape code.
#include "driver.h"

extern "C" ULONG DrvEscape(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID) { return 0xFFFFFFFFu; }
extern "C" ULONG DrvDrawEscape(SURFOBJ*, ULONG, CLIPOBJ*, RECTL*, ULONG, PVOID) { return 0xFFFFFFFFu; }
