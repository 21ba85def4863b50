// The US-English language library of the video configuration tool: its
// resource table is the whole of it. LocalHook is exported for callers that
// look for it; nothing here calls it.
#include "kmx/win32.h"

extern "C" LONG LocalHook(DWORD, DWORD, DWORD, DWORD);
extern "C" LONG LocalHook(DWORD, DWORD, DWORD, DWORD) { return 0; }
