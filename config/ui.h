// The tool's dialogs and its two shells: the main configuration dialog, the
// valid-mode list, the confirmation, preferences and graphics-information
// dialogs, and the language library and message routines the program and the
// applet share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model.h"

namespace vcfg {

// ---- Shell state ------------------------------------------------------------------
constexpr size_t kWindowsDirSize = 100;  // the Windows directory as read
// Windows directory, "\system32\", "qlr", the language digits and the NUL.
constexpr size_t kLibraryPathSize = kWindowsDirSize + 32;
constexpr size_t kHelpPathSize = kLibraryPathSize + 4;

struct ShellState {
  char libraryPath[kLibraryPathSize];
  char helpPath[kHelpPathSize];
  bool languageWarning;  // the system language has no library: English is used
  bool iSwitch;          // started with "i": no restart message after OK
  bool mainDialogOpened;  // the main dialog opened once in this process
};
extern ShellState gShell;

// Result of the main dialog when the mode tables could not be allocated: the
// program ends with it; the applet only closes the dialog.
constexpr INT_PTR kMainDialogOutOfMemory = 2;

// Sets the locale, the library and help paths and the resource module.
void LoadLanguageResources(HINSTANCE ownModule);
// Warning beep, the message without owner, then the process ends with -1.
[[noreturn]] void FatalMessage(UINT stringId);
// The warning shown when the system language has no library.
void ShowLanguageWarning();
// Help topic `topic` of the tool's help file; HELP_QUIT closes it.
void ShowHelp(HWND window, UINT topic);
void CloseHelp(HWND window);

// ---- Helpers of every dialog ----------------------------------------------------------
void CenterWindow(HWND window);
void TrimSystemMenu(HWND window);
// Centred over `owner`; a left offset of 0 or less becomes 10, a top one
// `topFallback`. False, and left where it is, when either window is gone.
bool CenterOver(HWND owner, HWND dialog, int topFallback);
// Over the main dialog, else centred on the screen.
void CenterOverMainDialog(HWND dialog, int topFallback);
// White background, black text, a white brush; 0 for other messages.
INT_PTR AnswerColorMessage(UINT message, WPARAM wParam);
// Every dialog with help polls F1 on this timer.
constexpr UINT_PTR kHelpTimer = 1;
constexpr UINT kHelpTimerPeriod = 40;  // ms
// F1 opens help once per press: true on the first timer tick that sees the
// key down after it was up.
class F1Watch {
 public:
  bool Pressed();

 private:
  bool down_ = false;
};

// ---- Main dialog ----------------------------------------------------------------------
INT_PTR VideoConfigDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The four status lines at the top of the main dialog and which of them
// carries the monitor name.
struct StatusLines {
  std::string line[4];
  int monitorLine;  // 2 or 3 (0-based)
};
StatusLines ComposeStatusLines(HINSTANCE module);
// The monitor's display name (string id), 0 when there is none.
UINT MonitorNameStringId(uint32_t monitorCode, uint32_t boardCode, bool dualCapable);

// List routines on the current mode row.
void FillColorCombo(HWND dialog);
void SelectColorDepthItem(HWND dialog);
void ReadColorDepthSelection(HWND dialog);
void FillRefreshCombo(HWND dialog);
void SelectRefreshItem(HWND dialog);
void ReadRefreshSelection(HWND dialog);
void SetDesktopAreaSlider(HWND dialog);
void OnResolutionChanged(HWND dialog);
void KeepColorDepthValid(HWND dialog);
void KeepModeValid(HWND dialog);
void ApplyStereoRule(HWND dialog);
void SetOrientationGroup(HWND dialog, uint32_t orientation, bool enable);
void SetStyleGroup(HWND dialog, uint32_t style, bool enable);

// The four warning flags dialog 107 reads.
struct WarningFlags {
  bool resolution, stereo, colors, refresh;
};
extern WarningFlags gWarnings;
// Sets gWarnings for `s` and says whether to warn before writing.
bool DecideWarning(const DisplaySettings& s);

// ---- Other dialogs ------------------------------------------------------------------
INT_PTR ListModesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR ConfirmSettingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR PreferencesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR GraphicsInfoDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Puts a valid-mode entry into the main dialog's working settings and controls.
void ApplyValidMode(HWND mainDialog, const ValidModeEntry& entry, bool setGroupBoxes);
// The settings list of dialog 107 ("Dual Screen, Refresh Rate").
std::string ConfirmationList(HINSTANCE module);

// ---- Graphics information -------------------------------------------------------------
enum GraphicsInfoText {
  kInfoAdapterType,
  kInfoManufacturer,
  kInfoDriverVersion,
  kInfoFileList,
  kInfoChipType,
  kInfoDacType,
  kInfoMemorySize,
  kInfoAdapterString,
  kInfoTextCount
};
constexpr size_t kInfoTextSize = 151;  // characters with the NUL
extern WCHAR gGraphicsInfo[kInfoTextCount][kInfoTextSize];
// "32 MBytes" for 32 MiB, "1 MByte" for 1 MiB; empty below 1 MiB.
std::string MemorySizeText(uint32_t bytes);

}  // namespace vcfg
