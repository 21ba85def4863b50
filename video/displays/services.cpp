// Start-up entries of concerns whose own code comes later: the OpenGL window
// surface record and the board texture cache. Each keeps the least state
// that the enabling code needs.
#include "driver.h"

ULONG numGLWindows;

struct DoubleBufferSurface {
  CLIPOBJ* cachedClip;  // -1: none remembered
  ULONG cachedMode;
  LONG regionCount;
  RECTL* regionRects;
  LONG deltaCount;
  RECTL* deltaRects;
  PDEV* pdev;
};
DoubleBufferSurface surface;

void ZqResetDoubleBufferSurface(PDEV* ppdev) {
  surface.cachedClip = reinterpret_cast<CLIPOBJ*>(static_cast<intptr_t>(-1));
  surface.cachedMode = kNoOpenGLSelector;
  surface.regionCount = 0;
  surface.deltaCount = 0;
  surface.pdev = ppdev;
}

void ZqInitTextureCache(PDEV*, ULONG) {}
