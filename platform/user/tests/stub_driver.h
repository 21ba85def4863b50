// A display driver double that records what the engine calls, loaded by the
// machine as "kmxuserstub". It draws into an engine bitmap as its device
// surface, through the engine's renderer, so pixels still tell what happened.
#pragma once

#include <string>
#include <vector>

#include "kmx/ddi.h"

struct StubNotification {
  FLONG code;
  HWND window;  // 0: the surface object
  RECTL client;
  std::vector<RECTL> rects;  // the region reported with the code
};

struct StubState {
  // Set before the machine starts.
  FLONG hooks = HOOK_BITBLT;
  std::vector<DEVMODEW> modes;  // what DrvGetModes lists
  ULONG escapeAnswer = 1;
  bool failSetPixelFormat = false;  // fails after creating the window object
  DWORD failEnablePdevWidth = 0;    // DrvEnablePDEV refuses modes this wide
  std::vector<ULONG> omit;          // function indices left out of the table

  // Recorded.
  std::vector<std::string> calls;
  std::vector<StubNotification> notifications;
  std::vector<unsigned char> lastEscapeInput;
  DWORD lastEscapeThread = 0;
  ULONG lastDrawEscapeRects = 0;
  RECTL lastDrawEscapeBounds{};
  BYTE lastBitBltClip = 0xFF;  // iDComplexity of the last DrvBitBlt
  struct Wnd {
    HWND hwnd;
    WNDOBJ* pwo;
  };
  std::vector<Wnd> windows;
  HANDLE hDriver = 0;
  SURFOBJ* surface = nullptr;
};

using StubStateProc = StubState* (*)();  // exported as "StubGetState"
extern "C" {
StubState* StubGetState();
// The stub's exports, of the types the engine looks them up as.
BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
void DrvDisableDriver();
}
