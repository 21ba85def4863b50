// vcfg, the configuration program: the start-up of the model, then the main
// dialog once.
#include "ui.h"
#include "vcfg_ids.h"

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  using namespace vcfg;
  LoadLanguageResources(instance);
  const char* p = commandLine != nullptr ? commandLine : "";
  if (*p == 'i' || *p == 'I') {
    gShell.iSwitch = true;
    ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  const StartupResult started = InitVideoConfig(*p != '\0' ? p : nullptr);
  if (started == StartupResult::OutOfMemory) return 1;
  if (started != StartupResult::Ready) return 0;
  if (gShell.languageWarning) ShowLanguageWarning();
  const INT_PTR result =
      DialogBoxParamA(gConfig.resourceModule, MAKEINTRESOURCEA(IDD_VIDEO_CONFIG), 0, VideoConfigDlgProc, 0);
  FreeModeTables();
  // Without its mode tables the dialog could not go on: not a normal end.
  return result == kMainDialogOutOfMemory ? 1 : int(result);
}
