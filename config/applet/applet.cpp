// XOLTQLR, the control-panel applet: the same model and main dialog as the
// program, started at the control panel's first initialisation message and
// opened on every double click.
#include <cstdio>
#include <cstring>

#include "ui.h"
#include "vcfg_ids.h"

namespace {
HINSTANCE gAppletModule = 0;  // this library, whatever its file is called
bool gStarted = false;         // the model was made at initialisation

// Each opening starts from what the registry holds now, so a second opening
// shows what the first one stored.
bool ReadRegistryAgain() {
  using namespace vcfg;
  const int read = ReadConfiguration(gConfig.keyPath);
  if (read == kRegistryOk) return true;
  if (read == kRegistryNoKey) ShowMessage(IDS_REGISTRY_ACCESS, MB_ICONERROR);
  return false;
}
}  // namespace

extern "C" BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) gAppletModule = instance;
  return TRUE;
}

extern "C" LONG CPlApplet(HWND controlPanel, UINT message, LPARAM, LPARAM lParam2);
extern "C" LONG CPlApplet(HWND controlPanel, UINT message, LPARAM, LPARAM lParam2) {
  using namespace vcfg;
  switch (message) {
    case CPL_INIT:
      if (gConfig.resourceModule == 0) {
        LoadLanguageResources(gAppletModule);
        gStarted = InitVideoConfig(nullptr) == StartupResult::Ready;
      }
      return gStarted ? 1 : 0;
    case CPL_GETCOUNT:
      return 1;
    case CPL_DBLCLK:
      if (gShell.languageWarning) ShowLanguageWarning();
      if (gStarted && ReadRegistryAgain()) {
        DialogBoxParamA(gConfig.resourceModule, MAKEINTRESOURCEA(IDD_VIDEO_CONFIG), controlPanel,
                        VideoConfigDlgProc, 0);
        // A dialog ended for want of mode tables leaves the control panel running.
      }
      return 0;
    case CPL_NEWINQUIRE: {
      auto* info = reinterpret_cast<NEWCPLINFOA*>(lParam2);
      if (info == nullptr) return 0;
      std::memset(info, 0, sizeof *info);
      info->dwSize = sizeof *info;
      info->dwHelpContext = IDH_APPLET;
      info->hIcon = LoadIconA(gConfig.resourceModule, kMonitorIconName);
      LoadStringA(gConfig.resourceModule, IDS_SHORT_NAME, info->szName, sizeof info->szName);
      LoadStringA(gConfig.resourceModule, IDS_CAPTION, info->szInfo, sizeof info->szInfo);
      std::snprintf(info->szHelpFile, sizeof info->szHelpFile, "%.*s", int(sizeof info->szHelpFile - 1),
                    gShell.helpPath);
      return 0;
    }
    case CPL_EXIT:
      // The control panel is about to unload the applet; the tables are
      // made again should it open the dialog once more.
      FreeModeTables();
      return 0;
    default:
      return 0;
  }
}
