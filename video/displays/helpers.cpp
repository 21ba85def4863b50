// The five GDI helper slots: the Quick set for one screen without OpenGL
// windows, which trusts the GDI state image to be in the engine, and the full
// set, which reloads it and handles two screens and OpenGL windows.
#include "driver.h"

namespace {

struct HelperSet {
  SolidFillProc solidFill;
  PatternFillProc patternFill;
  BitmapToScreenProc bitmapToScreen;
  ScreenToScreenProc screenToScreen;
  TextOutProc textOut;
};

const HelperSet kFullSet = {ZqSolidFill, ZqPatternFill, ZqBitmapToScreen, ZqScreenToScreen, ZqTextOut};
const HelperSet kQuickSet = {ZqSolidFillQuick, ZqPatternFillQuick, ZqBitmapToScreenQuick,
                             ZqScreenToScreenQuick, ZqTextOutQuick};

void Install(PDEV* ppdev, const HelperSet& set) {
  ppdev->SolidFill = set.solidFill;
  ppdev->PatternFill = set.patternFill;
  ppdev->BitmapToScreen = set.bitmapToScreen;
  ppdev->ScreenToScreen = set.screenToScreen;
  ppdev->TextOut = set.textOut;
}

// The Quick helpers write only what they change, so the GDI state image must
// be in screen 0's engine before they run.
void LoadGdiStateForQuick(PDEV* ppdev) {
  ScreenRecord* s = &ppdev->screens[0];
  ZqWaitDMA(s);
  s->fifoFree = 0;
  s->fifoFree = ZqWaitInputFifo(s, 10) - 10;
  ZqFifoWrite(s, kLoadGdiState);
  for (ULONG w : ppdev->stateWords) ZqFifoWrite(s, w);
  ZqFifoWrite(s, ppdev->drawStateWord);
  CurrentContextType[0] = kContextUnknown;
}

}  // namespace

void ZqValidateGDIHelpers(PDEV* ppdev, ULONG forceFull) {
  if (ppdev->numScreens == 2 || forceFull) {
    Install(ppdev, kFullSet);
    ppdev->quickHelpersInstalled = 0;
  } else if (numGLWindows != 0) {
    if (ppdev->quickHelpersInstalled) {
      ppdev->screens[0].fifoFree = 0;
      Install(ppdev, kFullSet);
      ppdev->quickHelpersInstalled = 0;
    }
  } else if (!ppdev->quickHelpersInstalled) {
    ppdev->quickHelpersInstalled = 1;
    Install(ppdev, kQuickSet);
    ppdev->drawStateWord = ppdev->stateModeBase | kNoOpenGLSelector;
    LoadGdiStateForQuick(ppdev);
  }
  ppdev->revalidateHelpers = 0;
}

void ZqAfterEngineWork(PDEV* ppdev) {
  if (ppdev->quickHelpersInstalled)
    ZqValidateGDIHelpers(ppdev, 1);
  else
    ppdev->revalidateHelpers = 0;
}

const char* ZqHelperName(const void* routine) {
  struct Named {
    const void* routine;
    const char* name;
  };
  static const Named kNames[] = {
      {reinterpret_cast<const void*>(ZqSolidFill), "ZqSolidFill"},
      {reinterpret_cast<const void*>(ZqPatternFill), "ZqPatternFill"},
      {reinterpret_cast<const void*>(ZqBitmapToScreen), "ZqBitmapToScreen"},
      {reinterpret_cast<const void*>(ZqScreenToScreen), "ZqScreenToScreen"},
      {reinterpret_cast<const void*>(ZqTextOut), "ZqTextOut"},
      {reinterpret_cast<const void*>(ZqSolidFillQuick), "ZqSolidFillQuick"},
      {reinterpret_cast<const void*>(ZqPatternFillQuick), "ZqPatternFillQuick"},
      {reinterpret_cast<const void*>(ZqBitmapToScreenQuick), "ZqBitmapToScreenQuick"},
      {reinterpret_cast<const void*>(ZqScreenToScreenQuick), "ZqScreenToScreenQuick"},
      {reinterpret_cast<const void*>(ZqTextOutQuick), "ZqTextOutQuick"},
  };
  for (const Named& n : kNames)
    if (n.routine == routine) return n.name;
  return routine == nullptr ? "(none)" : "(unknown)";
}
