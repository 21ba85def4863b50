// The main configuration dialog: what was detected, the desktop area, colours,
// refresh rate, monitor type, stereo and two screens, and OK writing it all
// to the registry for the next start.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui.h"
#include "vcfg_ids.h"

namespace vcfg {

// DecideWarning fills these flags just before OnOk opens the confirmation dialog. With a running
// driver it sets only the refresh and stereo flags.
WarningFlags gWarnings{};

namespace {

constexpr COLORREF kGreyText = 0x00848284;  // red 132, green 130, blue 132
constexpr size_t kMonitorNameSize = 91;
constexpr int kStringSize = 400;

// What the dialog keeps for one run. OnInitDialog replaces it with a fresh value, so nothing
// carries over from an earlier opening.
struct MainDialogState {
  int monitorLineId = IDC_STATUS_LINE3;
  char monitorName[kMonitorNameSize] = {};
  // The orientation that comes back when two screens are switched off and on again.
  uint32_t rememberedOrientation = kOrientationSideBySide;
  COLORREF savedGrey = 0;
  bool coloursSet = false;  // grey text and palette use changed, to be restored
  HBITMAP logo = 0, strip = 0;
  F1Watch f1;
};
MainDialogState gMain;

// A string that cannot be loaded comes back empty, because the buffer starts zeroed. A longer text
// is cut to the buffer.
std::string LoadText(HINSTANCE module, UINT id) {
  char text[kStringSize + 1] = {};
  LoadStringA(module, id, text, sizeof text);
  return text;
}

// The table row of the working mode, or null when the table does not list that mode. The result
// follows workingSettings, so it must be fetched again after the mode changes.
const ModeRow* CurrentRow() {
  const int row = CurrentModeRowIndex();
  return row >= 0 && uint32_t(row) < gConfig.modeRowCount ? &gConfig.modeTable[row] : nullptr;
}

// Depths 24 and 32 share one text, so the id alone does not tell them apart. Zero means the depth
// has no text.
UINT DepthStringId(uint32_t depth) {
  switch (depth) {
    case 8: return IDS_COLORS_256;
    case 16: return IDS_COLORS_65536;
    case 24:
    case 32: return IDS_COLORS_16M;
    default: return 0;
  }
}

void Enable(HWND dialog, int id, bool enable) { EnableWindow(GetDlgItem(dialog, id), enable ? TRUE : FALSE); }

void SetColours() {
  // A second run would save the tool's own grey as the system's, and the original would be lost.
  if (gMain.coloursSet) return;
  const HDC screen = GetDC(0);
  // This releases most of the static system colours on a palette display, leaving more entries for
  // the pictures. It applies to the whole screen, so it has to be undone.
  SetSystemPaletteUse(screen, SYSPAL_NOSTATIC);
  ReleaseDC(0, screen);
  gMain.savedGrey = GetSysColor(COLOR_GRAYTEXT);
  const int index = COLOR_GRAYTEXT;
  SetSysColors(1, &index, &kGreyText);
  gMain.coloursSet = true;
}

// Every way out of the dialog gives the system its colours back.
void RestoreColours() {
  // EndMainDialog and WM_DESTROY both get here on a normal close; the flag turns the second call
  // into a no-op.
  if (!gMain.coloursSet) return;
  const int index = COLOR_GRAYTEXT;
  SetSysColors(1, &index, &gMain.savedGrey);
  const HDC screen = GetDC(0);
  SetSystemPaletteUse(screen, SYSPAL_STATIC);
  ReleaseDC(0, screen);
  gMain.coloursSet = false;
}

void FreePictures() {
  if (gMain.logo) DeleteObject(gMain.logo);
  if (gMain.strip) DeleteObject(gMain.strip);
  // DrawPictures skips a null bitmap, so a late paint after this does no harm.
  gMain.logo = gMain.strip = 0;
}

// Logo unscaled at the top left of its control; the colour strip stretched
// into its frame, one pixel inside. The controls paint first, so the pictures
// stay on top of their backgrounds.
void DrawPictures(HWND dialog) {
  struct Picture {
    int id;
    HBITMAP bitmap;
    bool stretch;
  };
  const Picture pictures[] = {{IDC_LOGO, gMain.logo, false}, {IDC_PALETTE_PICTURE, gMain.strip, true}};
  for (const Picture& p : pictures) {
    const HWND control = GetDlgItem(dialog, p.id);
    if (control == 0 || p.bitmap == 0) continue;
    // A paint still pending for the control would otherwise arrive later and cover the picture.
    UpdateWindow(control);
    BITMAP info{};
    GetObjectA(p.bitmap, sizeof info, &info);
    RECT r;
    GetClientRect(control, &r);
    const HDC dc = GetDC(control);
    const HDC memory = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(memory, p.bitmap);
    // With a client area 100 pixels wide the strip starts at 1 and is 98 wide, which leaves one
    // pixel free on either side.
    if (p.stretch)
      StretchBlt(dc, 1, 1, r.right - 2, r.bottom - 2, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    else
      BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
    // A bitmap still selected into a context cannot be deleted, so the old one goes back in first.
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(control, dc);
  }
}

void ShowMonitorLine(HWND dialog, bool forced) {
  if (forced)
    SetDlgItemTextA(dialog, gMain.monitorLineId, LoadText(gConfig.resourceModule, IDS_FORCE_MULTISYNC).c_str());
  else
    SetDlgItemTextA(dialog, gMain.monitorLineId, gMain.monitorName);
}

// Runs a dialog of the tool on top of `owner`; message boxes meanwhile belong
// to the dialog on top, and to `owner` again afterwards.
INT_PTR RunDialog(HINSTANCE module, int id, HWND owner, DLGPROC proc) {
  const HWND previous = gConfig.activeDialog;
  // The owner is still disabled when this function returns; the caller has to enable it again.
  EnableWindow(owner, FALSE);
  const INT_PTR result = DialogBoxParamA(module, MAKEINTRESOURCEA(WORD(id)), owner, proc, 0);
  gConfig.activeDialog = previous;
  return result;
}

// The common way out: timer and help window go first, then the colours come back, and only then is
// the dialog ended.
void EndMainDialog(HWND dialog, INT_PTR result) {
  KillTimer(dialog, kHelpTimer);
  CloseHelp(dialog);
  RestoreColours();
  EndDialog(dialog, result);
}

// False means the dialog has already been ended, so the caller must return without touching the
// controls.
bool RebuildModes(HWND dialog) {
  SelectDefaultModeEntry();
  const ModeTableResult built = BuildModeTable();
  if (built != ModeTableResult::Built) {
    // The message was shown; without a table nothing can be chosen.
    EndMainDialog(dialog, kMainDialogOutOfMemory);
    return false;
  }
  BuildValidModeList();
  return true;
}

// The order matters: the mode is made valid first, then the colour depth and refresh rate are
// fitted to that mode's row, and the slider comes last to show the result.
void SwitchMonitorType(HWND dialog, bool forced) {
  if (gConfig.detectedMonitorCode == kMonitorMultiSync) return;
  // Only the board's monitor code changes. The detected code stays as found, so switching back
  // restores it.
  gConfig.board.monitorCode = forced ? kMonitorMultiSync : gConfig.detectedMonitorCode;
  ShowMonitorLine(dialog, forced);
  if (!RebuildModes(dialog)) return;
  KeepModeValid(dialog);
  KeepColorDepthValid(dialog);
  OnResolutionChanged(dialog);
  SetDesktopAreaSlider(dialog);
}

// Slider positions count from 1 and table rows from 0. From row 2 (position 3) a step right gives
// position 4, which is row 3.
void OnSlider(HWND dialog, WORD code, WORD thumb) {
  const int count = int(gConfig.modeRowCount);
  if (count == 0) return;
  // A mode missing from the table has index -1 and so position 0; the limits below bring it back
  // to a real row.
  int pos = CurrentModeRowIndex() + 1;
  switch (code) {
    case SB_LINELEFT:
    case SB_PAGELEFT: --pos; break;
    case SB_LINERIGHT:
    case SB_PAGERIGHT: ++pos; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: pos = thumb; break;
    default: return;
  }
  if (pos < 1) pos = 1;
  if (pos > count) pos = count;
  const ModeRow& row = gConfig.modeTable[pos - 1];
  DisplaySettings& w = gConfig.workingSettings;
  // The mode must be stored before the calls that follow, because they find their row through it.
  w.modeBit = row.modeBit;
  w.xResolution = row.width;
  w.yResolution = row.height;
  ApplyStereoRule(dialog);
  SetDesktopAreaSlider(dialog);
  OnResolutionChanged(dialog);
  KeepColorDepthValid(dialog);
}

void OnDual(HWND dialog) {
  DisplaySettings& w = gConfig.workingSettings;
  if (w.dualScreen != kOrientationSingle) {
    // Switching off keeps the orientation aside and leaves styleBit alone, so switching on again
    // brings back both choices.
    gMain.rememberedOrientation = w.dualScreen;
    w.dualScreen = kOrientationSingle;
    SetOrientationGroup(dialog, 0, false);
    SetStyleGroup(dialog, 0, false);
    Enable(dialog, IDC_ORIENTATION_GROUP, false);
    Enable(dialog, IDC_STYLE_GROUP, false);
  } else {
    w.dualScreen = gMain.rememberedOrientation;
    Enable(dialog, IDC_ORIENTATION_GROUP, true);
    Enable(dialog, IDC_STYLE_GROUP, true);
    SetOrientationGroup(dialog, w.dualScreen, true);
    SetStyleGroup(dialog, w.styleBit, true);
  }
}

// Compares what the restart message depends on. The resolution is not compared itself, since
// OnSlider and KeepModeValid set it from the row of the mode. The swap setting is left out as
// well; the preferences dialog sends that at once.
bool SettingsDiffer(const DisplaySettings& a, const DisplaySettings& b) {
  return a.modeBit != b.modeBit || a.bitsPerPel != b.bitsPerPel || a.dualScreen != b.dualScreen ||
         a.styleBit != b.styleBit || a.vRefresh != b.vRefresh || a.stereo != b.stereo ||
         a.forceGeneric != b.forceGeneric;
}

void OnOk(HWND dialog) {
  KillTimer(dialog, kHelpTimer);
  CloseHelp(dialog);
  // The confirmation, the write and the comparison all use this one copy.
  gConfig.settingsToWrite = gConfig.workingSettings;
  if (DecideWarning(gConfig.settingsToWrite)) {
    const INT_PTR answer = RunDialog(gConfig.resourceModule, IDD_CONFIRM_SETTINGS, dialog, ConfirmSettingsDlgProc);
    EnableWindow(dialog, TRUE);
    // Any answer but OK leads back to the open dialog with nothing written, and the F1 check
    // starts again.
    if (answer != IDOK) {
      SetTimer(dialog, kHelpTimer, kHelpTimerPeriod, nullptr);
      return;
    }
  }
  if (gConfig.readOnly) {
    ShowMessage(IDS_REGISTRY_READ_ONLY, MB_ICONEXCLAMATION);
  } else {
    bool allWritten = true;
    // Every key is tried even if an earlier one failed, and each failure shows its own message.
    // One failure is enough to suppress the restart message.
    for (const char* key : kSettingsKeyPaths) {
      const int result = WriteConfiguration(key, gConfig.settingsToWrite, gConfig.workingPair);
      if (result == kRegistryOk) continue;
      allWritten = false;
      ShowMessage(result == kRegistryNoKey ? IDS_REGISTRY_ACCESS : IDS_REGISTRY_UPDATE, MB_ICONEXCLAMATION);
    }
    // Settings that were not stored will not appear after a restart either.
    if (allWritten && !gShell.iSwitch && SettingsDiffer(gConfig.settingsToWrite, gConfig.registrySettings))
      ShowMessage(IDS_RESTART, MB_ICONINFORMATION);
  }
  EndMainDialog(dialog, 0);
}

// Calibration and preferences can change the driver while the dialog is open, so cancelling sends
// the stored values again where something changed. The registry needs no undo because only OnOk
// writes it.
void OnCancel(HWND dialog) {
  KillTimer(dialog, kHelpTimer);
  CloseHelp(dialog);
  const CalibrationPair& stored = gConfig.registryPair;
  const CalibrationPair& working = gConfig.workingPair;
  if (working.screen[0].contrast != stored.screen[0].contrast ||
      working.screen[1].contrast != stored.screen[1].contrast)
    SendContrasts(stored);
  // The tables are sent on this flag alone, without comparing their entries.
  if (gConfig.calibrationChanged) {
    SendGammaTable(0, stored.screen[0].table);
    // With one screen running the driver would load screen 1's table on screen 0.
    if (gConfig.registrySettings.dualScreen != kOrientationSingle) SendGammaTable(1, stored.screen[1].table);
  }
  // The preferences dialog sends its choice at once; take it back.
  if (gConfig.workingSettings.swapBit != gConfig.registrySettings.swapBit)
    SendSwapPreference(gConfig.registrySettings.swapBit);
  EndMainDialog(dialog, 0);
}

void OnCalibration(HWND dialog) {
  KillTimer(dialog, kHelpTimer);
  // This dialog serves KMG boards and a single screen; the tests below replace it when another
  // board runs two screens.
  int id = IDD_CALIBRATION;
  if (!IsKmgBoard(gConfig.board.boardCode)) {
    if (gConfig.workingSettings.dualScreen == kOrientationSideBySide) id = IDD_CALIBRATION_SIDE;
    if (gConfig.workingSettings.dualScreen == kOrientationStacked) id = IDD_CALIBRATION_STACKED;
  }
  RunDialog(gConfig.ownModule, id, dialog, CalibrationDlgProc);
  EnableWindow(dialog, TRUE);
  SetFocus(dialog);
  // The pictures are painted onto the controls directly, so they are drawn again once the other
  // dialog is gone.
  DrawPictures(dialog);
  SetTimer(dialog, kHelpTimer, kHelpTimerPeriod, nullptr);
}

// The id is that of the control with the focus. Without a focused control GetDlgCtrlID answers 0,
// which leads to the main topic.
UINT HelpTopicOf(int id) {
  switch (id) {
    case IDC_AREA_SLIDER: return IDH_AREA;
    case IDC_COLOR_LIST: return IDH_COLORS;
    case IDC_REFRESH_LIST: return IDH_REFRESH;
    case IDC_HALCYRA:
    case IDC_MULTISYNC: return IDH_MONITOR_TYPE;
    case IDC_DUAL: return IDH_DUAL;
    case IDC_HORIZONTAL:
    case IDC_VERTICAL: return IDH_ORIENTATION;
    case IDC_FULL_CANVAS:
    case IDC_PRIMARY_LEFT_TOP: return IDH_STYLE;
    case IDC_STEREO: return IDH_STEREO;
    case IDC_CALIBRATION: return IDH_CALIBRATION;
    case IDC_PREFERENCES: return IDH_PREFERENCES;
    default: return IDH_MAIN;
  }
}

// The stored settings are copied into the working ones before any control is filled, because the
// helpers below read the working copy. The window is shown only after that, and the pictures are
// drawn once it is visible.
void OnInitDialog(HWND dialog) {
  gConfig.mainDialog = dialog;
  gConfig.activeDialog = dialog;
  gMain = MainDialogState{};
  gMain.logo = LoadBitmapA(gConfig.ownModule, MAKEINTRESOURCEA(IDB_LOGO));
  gMain.strip = LoadBitmapA(gConfig.ownModule, MAKEINTRESOURCEA(IDB_COLOR_STRIP));
  gConfig.workingSettings = gConfig.registrySettings;
  gConfig.workingPair = gConfig.registryPair;
  // The icon is set on the window class, so other windows of the same class get it too.
  SetClassLongPtrA(dialog, GCL_HICON, LONG_PTR(LoadIconA(gConfig.resourceModule, kMonitorIconName)));
  TrimSystemMenu(dialog);

  const StatusLines lines = ComposeStatusLines(gConfig.resourceModule);
  const int lineIds[4] = {IDC_STATUS_LINE1, IDC_STATUS_LINE2, IDC_STATUS_LINE3, IDC_STATUS_LINE4};
  for (int i = 0; i < 4; ++i)
    if (!lines.line[i].empty()) SetDlgItemTextA(dialog, lineIds[i], lines.line[i].c_str());
  // The monitor name goes below the other status texts, and later changes of monitor type need to
  // find that line again.
  gMain.monitorLineId = lineIds[lines.monitorLine];

  const BoardInfo& board = gConfig.board;
  const DisplaySettings& stored = gConfig.registrySettings;
  // On these boards the monitor type cannot be chosen, so its buttons are disabled and neither is
  // checked.
  const bool fixedMonitor = IsKmgBoard(board.boardCode) || board.boardCode == kBoardKmx204;
  if (fixedMonitor) {
    for (int id : {IDC_MONITOR_GROUP, IDC_HALCYRA, IDC_MULTISYNC}) Enable(dialog, id, false);
  }

  // The detected code is used here, as board.monitorCode may stand for the forced type instead.
  const UINT nameId = MonitorNameStringId(gConfig.detectedMonitorCode, board.boardCode, board.dualCapable != 0);
  const std::string name = nameId ? LoadText(gConfig.resourceModule, nameId) : std::string();
  std::snprintf(gMain.monitorName, sizeof gMain.monitorName, "%s", name.c_str());
  ShowMonitorLine(dialog, stored.forceGeneric == 1 && !IsKmgBoard(board.boardCode));

  // Each list is filled before its entry is selected, since selecting searches the entries.
  FillColorCombo(dialog);
  SelectColorDepthItem(dialog);
  FillRefreshCombo(dialog);
  SelectRefreshItem(dialog);
  SetDesktopAreaSlider(dialog);
  const bool noDriver = gConfig.driverNotRunning != 0;
  // Calibration sends its values to the driver, so without one the button is off.
  if (noDriver) Enable(dialog, IDC_CALIBRATION, false);

  const ModeRow* row = CurrentRow();
  const bool rowStereo = row != nullptr && row->stereo != 0;
  Enable(dialog, IDC_STEREO, rowStereo);
  CheckDlgButton(dialog, IDC_STEREO, rowStereo && stored.stereo ? BST_CHECKED : BST_UNCHECKED);

  const bool dualCapable = board.dualCapable != 0;
  // Without a running driver it is not known whether the board can drive two screens, so the
  // choice stays open.
  if (dualCapable || noDriver) {
    Enable(dialog, IDC_DUAL, true);
    CheckDlgButton(dialog, IDC_DUAL, stored.dualScreen != 0 ? BST_CHECKED : BST_UNCHECKED);
    if (stored.dualScreen == 0) {
      Enable(dialog, IDC_ORIENTATION_GROUP, false);
      Enable(dialog, IDC_STYLE_GROUP, false);
    }
  } else {
    for (int id : {IDC_DUAL, IDC_ORIENTATION_GROUP, IDC_STYLE_GROUP}) Enable(dialog, id, false);
  }
  const bool groupsOn = stored.dualScreen != 0 && dualCapable;
  SetOrientationGroup(dialog, stored.dualScreen, groupsOn);
  SetStyleGroup(dialog, stored.styleBit, groupsOn);
  gMain.rememberedOrientation = kOrientationSideBySide;

  // The frame stays enabled as long as at least one choice inside it can be used.
  Enable(dialog, IDC_SCREEN_GROUP, rowStereo || dualCapable || noDriver);

  if (!fixedMonitor) {
    const bool multiSync = stored.forceGeneric == 1 || board.monitorCode == kMonitorMultiSync ||
                           board.monitorCode == kMonitor19;
    CheckDlgButton(dialog, multiSync ? IDC_MULTISYNC : IDC_HALCYRA, BST_CHECKED);
  }

  SetColours();
  CenterWindow(dialog);
  ShowWindow(dialog, SW_SHOW);
  SetActiveWindow(dialog);
  DrawPictures(dialog);
  // The flag lives outside the dialog's state, so reopening the dialog does not repeat the
  // read-only message.
  if (!gShell.mainDialogOpened) {
    gShell.mainDialogOpened = true;
    if (gConfig.readOnly) ShowMessage(IDS_REGISTRY_READ_ONLY, MB_ICONEXCLAMATION);
  }
  SetTimer(dialog, kHelpTimer, kHelpTimerPeriod, nullptr);
}

void OnCommand(HWND dialog, int id, WORD code) {
  DisplaySettings& w = gConfig.workingSettings;
  if (id == IDC_COLOR_LIST) {
    // Other notifications of the list, such as opening or gaining the focus, change nothing.
    if (code == CBN_SELCHANGE) ReadColorDepthSelection(dialog);
    return;
  }
  if (id == IDC_REFRESH_LIST) {
    if (code == CBN_SELCHANGE) ReadRefreshSelection(dialog);
    return;
  }
  // BN_CLICKED is 0, so the IDCANCEL command from Esc or the close box, which carries no code,
  // passes as well.
  if (code != BN_CLICKED) return;
  switch (id) {
    case IDC_MAIN_OK: OnOk(dialog); break;
    case IDCANCEL: OnCancel(dialog); break;
    case IDC_HELP_BUTTON: ShowHelp(dialog, IDH_MAIN); break;
    case IDC_LIST_ALL_MODES:
      if (gConfig.modeListAvailable && gConfig.validModes != nullptr) {
        RunDialog(gConfig.ownModule, IDD_LIST_MODES, dialog, ListModesDlgProc);
        EnableWindow(dialog, TRUE);
        SetFocus(dialog);
        DrawPictures(dialog);
      } else {
        MessageBoxA(gConfig.activeDialog, "There is not enough memory to display valid modes.", nullptr,
                    MB_OK | MB_ICONEXCLAMATION);
      }
      break;
    case IDC_GRAPHICS_INFO:
      RunDialog(gConfig.ownModule, IDD_GRAPHICS_INFO, dialog, GraphicsInfoDlgProc);
      EnableWindow(dialog, TRUE);
      SetFocus(dialog);
      DrawPictures(dialog);
      break;
    case IDC_CALIBRATION: OnCalibration(dialog); break;
    case IDC_PREFERENCES:
      // The preferences dialog answers F1 itself; one help window per press.
      KillTimer(dialog, kHelpTimer);
      RunDialog(gConfig.ownModule, IDD_PREFERENCES, dialog, PreferencesDlgProc);
      EnableWindow(dialog, TRUE);
      SetFocus(dialog);
      SetTimer(dialog, kHelpTimer, kHelpTimerPeriod, nullptr);
      break;
    case IDC_DUAL: OnDual(dialog); break;
    // The value stays 0 or 1 because ApplyStereoRule and DecideWarning compare it with 1.
    case IDC_STEREO: w.stereo = w.stereo ? 0 : 1; break;
    case IDC_MULTISYNC:
      // The choice is stored before the switch, as SwitchMonitorType returns at once when a
      // multisync monitor was detected.
      w.forceGeneric = 1;
      SwitchMonitorType(dialog, true);
      break;
    case IDC_HALCYRA:
      w.forceGeneric = 0;
      SwitchMonitorType(dialog, false);
      break;
    case IDC_HORIZONTAL: w.dualScreen = kOrientationSideBySide; break;
    case IDC_VERTICAL: w.dualScreen = kOrientationStacked; break;
    case IDC_FULL_CANVAS: w.styleBit = kPreferenceFullCanvas; break;
    case IDC_PRIMARY_LEFT_TOP: w.styleBit = 0; break;
    default: break;
  }
}

}  // namespace

// The board family decides the wording and dualCapable between singular and plural. Code
// kMonitorHalcyra21 on a KMG board with two screens gives IDS_MONITORS_21. An unknown code gives
// 0, and the caller then uses an empty name.
UINT MonitorNameStringId(uint32_t monitorCode, uint32_t boardCode, bool dualCapable) {
  const bool kmg = IsKmgBoard(boardCode);
  struct Names {
    UINT single, dual;
  };
  Names n{};
  switch (monitorCode) {
    case kMonitorMultiSync:
    case kMonitor19: n = kmg ? Names{IDS_MONITOR_19, IDS_MONITORS_19} : Names{IDS_MULTISYNC_MONITOR, IDS_MULTISYNC_MONITORS}; break;
    case kMonitorHalcyra20: n = {IDS_HALCYRA_20, IDS_HALCYRA_20_DUAL}; break;
    case kMonitorHalcyra21: n = kmg ? Names{IDS_MONITOR_21, IDS_MONITORS_21} : Names{IDS_HALCYRA_21, IDS_HALCYRA_21_DUAL}; break;
    case kMonitorHalcyra27: n = kmg ? Names{IDS_MONITOR_27, IDS_MONITORS_27} : Names{IDS_HALCYRA_27, IDS_HALCYRA_27_DUAL}; break;
    default: return 0;
  }
  return dualCapable ? n.dual : n.single;
}

StatusLines ComposeStatusLines(HINSTANCE module) {
  StatusLines s;
  s.monitorLine = 2;
  const BoardInfo& b = gConfig.board;
  const bool dual = b.dualCapable != 0;
  if (gConfig.driverNotRunning) {
    s.line[0] = LoadText(module, IDS_DRIVER_NOT_RUNNING);
    s.line[1] = LoadText(module, IDS_OPTIONS_UNKNOWN);
    s.line[2] = LoadText(module, IDS_CONFIGURE_CAREFULLY);
    s.monitorLine = 3;
  } else if (b.boardCode == kBoardT9100) {
    s.line[1] = LoadText(module, IDS_GRAPHICS_TYPE) + LoadText(module, dual ? IDS_DUAL_KMB : IDS_KMB);
  } else if (IsKmxBoard(b.boardCode)) {
    s.line[1] = LoadText(module, IDS_GRAPHICS_TYPE) + (dual ? LoadText(module, IDS_DUAL_PREFIX) : std::string()) +
                LoadText(module, BoardModelStringId(b));
    std::string accel;
    if (b.geometry) accel += LoadText(module, IDS_GEOMETRY);
    if (b.texture) {
      // A static control shows "&&" as a single ampersand. With all three features the text reads
      // like "A, B & C"; with geometry and texture alone, "A & B".
      if (b.geometry) accel += b.roam ? ", " : " && ";
      accel += LoadText(module, IDS_TEXTURE);
    }
    if (b.roam) {
      if (b.geometry || b.texture) accel += " && ";
      accel += LoadText(module, IDS_ROAM);
    }
    if (b.geometry || b.texture || b.roam) {
      s.line[2] = accel + LoadText(module, IDS_ACCELERATION);
      s.monitorLine = 3;
    }
  } else if (IsKmgBoard(b.boardCode)) {
    s.line[1] = LoadText(module, IDS_GRAPHICS_TYPE) +
                LoadText(module, b.boardCode == kBoardKmgII ? IDS_DUAL_KMG_LL : IDS_DUAL_KMG_PLUS);
  }
  return s;
}

void FillColorCombo(HWND dialog) {
  SendDlgItemMessageA(dialog, IDC_COLOR_LIST, CB_RESETCONTENT, 0, 0);
  const ModeRow* row = CurrentRow();
  if (row == nullptr) return;
  for (uint32_t depth : row->depths) {
    // A zero ends the row's list of depths.
    if (depth == 0) break;
    const UINT id = DepthStringId(depth);
    if (id == 0) continue;
    const std::string text = LoadText(gConfig.ownModule, id);
    const LRESULT item = SendDlgItemMessageA(dialog, IDC_COLOR_LIST, CB_ADDSTRING, 0, LPARAM(text.c_str()));
    // The id is attached at the position the list answered, so it stays with its text even if the
    // list sorts its entries.
    if (item >= 0) SendDlgItemMessageA(dialog, IDC_COLOR_LIST, CB_SETITEMDATA, WPARAM(item), LPARAM(id));
  }
}

void SelectColorDepthItem(HWND dialog) {
  const UINT id = DepthStringId(gConfig.workingSettings.bitsPerPel);
  LRESULT item = 0;
  if (id != 0) {
    const std::string text = LoadText(gConfig.ownModule, id);
    // A start of -1 searches the whole list. If the text is not there, the first entry is selected
    // instead.
    item = SendDlgItemMessageA(dialog, IDC_COLOR_LIST, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(text.c_str()));
    if (item < 0) item = 0;
  }
  SendDlgItemMessageA(dialog, IDC_COLOR_LIST, CB_SETCURSEL, WPARAM(item), 0);
}

void ReadColorDepthSelection(HWND dialog) {
  const LRESULT item = SendDlgItemMessageA(dialog, IDC_COLOR_LIST, CB_GETCURSEL, 0, 0);
  const LRESULT data = item < 0 ? 0 : SendDlgItemMessageA(dialog, IDC_COLOR_LIST, CB_GETITEMDATA, WPARAM(item), 0);
  uint32_t depth = 8;
  if (data == IDS_COLORS_65536) depth = 16;
  // This text covers 24 and 32 bits, so the first of the two in the row's list decides. A row with
  // 8, 16 and 24 gives 24; without a row it stays 32.
  if (data == IDS_COLORS_16M) {
    depth = 32;
    if (const ModeRow* row = CurrentRow())
      for (uint32_t d : row->depths)
        if (d == 24 || d == 32) {
          depth = d;
          break;
        }
  }
  gConfig.workingSettings.bitsPerPel = depth;
}

void FillRefreshCombo(HWND dialog) {
  SendDlgItemMessageA(dialog, IDC_REFRESH_LIST, CB_RESETCONTENT, 0, 0);
  const ModeRow* row = CurrentRow();
  if (row == nullptr) return;
  for (uint32_t rate : row->refreshRates) {
    if (rate == 0) break;
    char text[24];
    // SelectRefreshItem looks for exactly this text and ReadRefreshSelection reads its leading
    // digits, so the format has to match in all three.
    std::snprintf(text, sizeof text, "%ld Hz.", long(rate));
    SendDlgItemMessageA(dialog, IDC_REFRESH_LIST, CB_ADDSTRING, 0, LPARAM(text));
  }
}

void SelectRefreshItem(HWND dialog) {
  char text[24];
  std::snprintf(text, sizeof text, "%ld Hz.", long(gConfig.workingSettings.vRefresh));
  const LRESULT item = SendDlgItemMessageA(dialog, IDC_REFRESH_LIST, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(text));
  // A rate that is not listed gives -1 here, which clears the selection.
  SendDlgItemMessageA(dialog, IDC_REFRESH_LIST, CB_SETCURSEL, WPARAM(item), 0);
}

void ReadRefreshSelection(HWND dialog) {
  const LRESULT item = SendDlgItemMessageA(dialog, IDC_REFRESH_LIST, CB_GETCURSEL, 0, 0);
  if (item < 0) return;
  const LRESULT length = SendDlgItemMessageA(dialog, IDC_REFRESH_LIST, CB_GETLBTEXTLEN, WPARAM(item), 0);
  char text[32] = {};
  // CB_GETLBTEXT takes no buffer size, so the length is checked first. The reported length leaves
  // out the terminator, so 31 characters is the most that fits.
  if (length < 0 || size_t(length) >= sizeof text) return;
  SendDlgItemMessageA(dialog, IDC_REFRESH_LIST, CB_GETLBTEXT, WPARAM(item), LPARAM(text));
  uint32_t rate = 0;
  // For "75 Hz." the value goes 7, then 75, and the blank ends it.
  for (const char* p = text; *p >= '0' && *p <= '9'; ++p) rate = rate * 10 + uint32_t(*p - '0');
  gConfig.workingSettings.vRefresh = rate;
}

void SetDesktopAreaSlider(HWND dialog) {
  const HWND slider = GetDlgItem(dialog, IDC_AREA_SLIDER);
  SetScrollRange(slider, SB_CTL, 1, int(gConfig.modeRowCount), FALSE);
  // Only the second call redraws, so range and position appear together.
  SetScrollPos(slider, SB_CTL, CurrentModeRowIndex() + 1, TRUE);
  char text[48];
  std::snprintf(text, sizeof text, "%ld by %ld pixels", long(gConfig.workingSettings.xResolution),
                long(gConfig.workingSettings.yResolution));
  SetDlgItemTextA(dialog, IDC_AREA_TEXT, text);
}

void OnResolutionChanged(HWND dialog) {
  FillRefreshCombo(dialog);
  // A new resolution starts with the first rate of its row; the rate chosen before is not kept.
  if (const ModeRow* row = CurrentRow()) gConfig.workingSettings.vRefresh = row->refreshRates[0];
  SelectRefreshItem(dialog);
}

// A depth the row does not list is replaced by the last one it does. With 32 chosen and a row of 8
// and 16, the result is 16.
void KeepColorDepthValid(HWND dialog) {
  FillColorCombo(dialog);
  if (const ModeRow* row = CurrentRow()) {
    bool listed = false;
    uint32_t last = 0;
    for (uint32_t d : row->depths) {
      if (d == 0) break;
      last = d;
      listed = listed || d == gConfig.workingSettings.bitsPerPel;
    }
    if (!listed && last != 0) gConfig.workingSettings.bitsPerPel = last;
  }
  SelectColorDepthItem(dialog);
}

void KeepModeValid(HWND dialog) {
  DisplaySettings& w = gConfig.workingSettings;
  // After the table is rebuilt the chosen mode may be gone; the default of the selected entry then
  // takes its place, and width and height follow from its row.
  if (ModeRowIndex(w.modeBit) < 0) w.modeBit = SelectedDefaultEntry().defaultModeBit;
  if (const ModeRow* row = CurrentRow()) {
    w.xResolution = row->width;
    w.yResolution = row->height;
  }
  ApplyStereoRule(dialog);
}

// Stereo can be chosen only in modes whose row allows it. In others the setting is cleared too, so
// OK does not store stereo for a mode without it.
void ApplyStereoRule(HWND dialog) {
  const ModeRow* row = CurrentRow();
  if (row != nullptr && row->stereo) {
    Enable(dialog, IDC_STEREO, true);
    Enable(dialog, IDC_SCREEN_GROUP, true);
    return;
  }
  Enable(dialog, IDC_STEREO, false);
  if (gConfig.workingSettings.stereo == 1) {
    gConfig.workingSettings.stereo = 0;
    CheckDlgButton(dialog, IDC_STEREO, BST_UNCHECKED);
  }
  Enable(dialog, IDC_SCREEN_GROUP, gConfig.board.dualCapable != 0 || gConfig.driverNotRunning != 0);
}

// A disabled group shows neither button checked. An enabled one checks the second button for
// anything other than side by side.
void SetOrientationGroup(HWND dialog, uint32_t orientation, bool enable) {
  Enable(dialog, IDC_HORIZONTAL, enable);
  Enable(dialog, IDC_VERTICAL, enable);
  CheckDlgButton(dialog, IDC_HORIZONTAL, enable && orientation == kOrientationSideBySide ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, IDC_VERTICAL, enable && orientation != kOrientationSideBySide ? BST_CHECKED : BST_UNCHECKED);
}

void SetStyleGroup(HWND dialog, uint32_t style, bool enable) {
  Enable(dialog, IDC_FULL_CANVAS, enable);
  Enable(dialog, IDC_PRIMARY_LEFT_TOP, enable);
  CheckDlgButton(dialog, IDC_FULL_CANVAS, enable && style == kPreferenceFullCanvas ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(dialog, IDC_PRIMARY_LEFT_TOP, enable && style != kPreferenceFullCanvas ? BST_CHECKED : BST_UNCHECKED);
}

// True asks for the confirmation dialog. A multisync monitor at 75 Hz on a KMX board with a
// running driver sets the refresh flag; exactly 60 Hz does not, and neither does a KMG board.
bool DecideWarning(const DisplaySettings& s) {
  const uint32_t monitor = gConfig.board.monitorCode;
  const bool multiSync = monitor == kMonitorMultiSync || monitor == kMonitor19;
  const bool refresh = (multiSync || s.forceGeneric == 1) && s.vRefresh > 60;
  WarningFlags& f = gWarnings;
  if (gConfig.driverNotRunning) {
    f.resolution = multiSync && s.modeBit > 8;
    f.stereo = s.stereo == 1;
    f.colors = s.bitsPerPel < 24 || s.modeBit == 128 || s.modeBit == 256;
    f.refresh = refresh;
    // Without a driver, two screens alone ask for confirmation, although no flag records that
    // reason.
    return f.resolution || f.stereo || f.colors || f.refresh || s.dualScreen != 0;
  }
  f.refresh = refresh && !IsKmgBoard(gConfig.board.boardCode);
  f.stereo = s.stereo == 1 && s.forceGeneric == 1;
  return f.refresh || f.stereo;
}

INT_PTR VideoConfigDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog(dialog);
      return TRUE;
    case WM_ACTIVATE:
      DrawPictures(dialog);
      return FALSE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint marks the window as painted; without it Windows would keep sending WM_PAINT.
      // The pictures follow separately because they go onto the controls, not this window.
      BeginPaint(dialog, &ps);
      EndPaint(dialog, &ps);
      DrawPictures(dialog);
      return TRUE;
    }
    case WM_COMMAND:
      OnCommand(dialog, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_HSCROLL:
      // The message is also sent for other scroll bars, so lParam is checked. The thumb position
      // in the high word means something only for the two thumb codes.
      if (HWND(lParam) == GetDlgItem(dialog, IDC_AREA_SLIDER)) OnSlider(dialog, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_TIMER:
      // F1 is polled on each tick of the help timer, so stopping that timer also stops help for
      // this dialog.
      if (wParam == kHelpTimer && gMain.f1.Pressed()) ShowHelp(dialog, HelpTopicOf(GetDlgCtrlID(GetFocus())));
      return TRUE;
    // This cleanup also covers a window destroyed without EndMainDialog; after a normal close its
    // timer and colour steps find nothing left to do.
    case WM_DESTROY:
      KillTimer(dialog, kHelpTimer);
      RestoreColours();
      FreePictures();
      if (gConfig.activeDialog == dialog) gConfig.activeDialog = 0;
      gConfig.mainDialog = 0;
      return FALSE;
    default:
      return AnswerColorMessage(message, wParam);
  }
}

}  // namespace vcfg
