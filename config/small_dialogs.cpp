// The dialogs hanging off the main dialog: the list of valid modes, the
// confirmation before doubtful settings are stored, the preferences and the
// graphics information with the texts collected at start-up.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kmx/winres.h"
#include "ui.h"
#include "vcfg_ids.h"

namespace vcfg {

// Runs the dialogs opened from the main dialog and collects the texts that one of them shows.
// GatherGraphicsInfo fills gGraphicsInfo at start-up from the board code, the driver file's
// version block and the registry, and GraphicsInfoDlgProc later only copies these texts into its
// controls. The mode list and the preferences change gConfig.workingSettings, while the
// confirmation just returns the user's answer. Each dialog procedure records itself as
// gConfig.activeDialog, enables the main dialog again when it ends and passes messages it does not
// handle to AnswerColorMessage.
WCHAR gGraphicsInfo[kInfoTextCount][kInfoTextSize];

namespace {

constexpr int kSettingNameSize = 64;
constexpr uint32_t kMiB = 1048576;

void Enable(HWND dialog, int id, bool enable) { EnableWindow(GetDlgItem(dialog, id), enable ? TRUE : FALSE); }

void SetInfo(GraphicsInfoText which, const char* text) {
  WCHAR* out = gGraphicsInfo[which];
  size_t i = 0;
  // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes
  // 0x00E9, not 0xFFE9. Longer texts are cut so that the final zero fits.
  for (; text[i] != '\0' && i + 1 < kInfoTextSize; ++i) out[i] = WCHAR(static_cast<unsigned char>(text[i]));
  out[i] = 0;
}

// ---- Dialog 102 ---------------------------------------------------------------------
void EndListModes(HWND dialog, bool apply) {
  if (apply) {
    const LRESULT item = SendDlgItemMessageA(dialog, IDC_MODE_LIST, LB_GETCURSEL, 0, 0);
    // LB_GETCURSEL gives a negative value when nothing is selected, and then OK changes nothing.
    // The list position doubles as the index into validModes, which holds only while the list box
    // keeps the order in which the lines were added.
    if (item >= 0 && uint32_t(item) < gConfig.validModeCount && gConfig.mainDialog != 0)
      ApplyValidMode(gConfig.mainDialog, gConfig.validModes[item], apply);
  }
  // The main dialog is enabled before this one ends, so that it can take the activation back.
  EnableWindow(gConfig.mainDialog, TRUE);
  EndDialog(dialog, 0);
}

// ---- Dialog 116 ---------------------------------------------------------------------
struct PreferencesState {
  // The preferences are edited in this copy, so that Cancel can drop them without touching the
  // working settings.
  DisplaySettings copy;
  F1Watch f1;
};
PreferencesState gPreferences;

}  // namespace

// Makes a listed mode the working one and brings the main dialog's controls into line with it. The
// style is not part of an entry, so styleBit keeps its value. With setGroupBoxes false the two
// group boxes keep their enabled state.
void ApplyValidMode(HWND main, const ValidModeEntry& entry, bool setGroupBoxes) {
  DisplaySettings& w = gConfig.workingSettings;
  w.modeBit = entry.modeBit;
  w.xResolution = entry.width;
  w.yResolution = entry.height;
  w.bitsPerPel = entry.bitsPerPel;
  w.vRefresh = entry.refreshRate;
  w.dualScreen = entry.orientation;
  // The helpers from here on get only the window and not the entry, so the new mode has to be in
  // workingSettings before they run. Each list is filled before its item is selected.
  FillColorCombo(main);
  SelectColorDepthItem(main);
  FillRefreshCombo(main);
  SelectRefreshItem(main);
  SetDesktopAreaSlider(main);
  ApplyStereoRule(main);
  // Any orientation other than single means two screens, whichever way they are arranged.
  const bool dual = entry.orientation != kOrientationSingle;
  CheckDlgButton(main, IDC_DUAL, dual ? BST_CHECKED : BST_UNCHECKED);
  SetOrientationGroup(main, entry.orientation, dual);
  SetStyleGroup(main, w.styleBit, dual);
  if (setGroupBoxes) {
    Enable(main, IDC_ORIENTATION_GROUP, dual);
    Enable(main, IDC_STYLE_GROUP, dual);
  }
}

INT_PTR ListModesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      gConfig.activeDialog = dialog;
      CenterOverMainDialog(dialog, 30);
      ShowWindow(dialog, SW_SHOW);
      for (uint32_t i = 0; i < gConfig.validModeCount; ++i) {
        // One byte longer than the stored text and zeroed, so that an entry using its full width
        // still ends in a zero.
        char text[kValidModeTextSize + 1] = {};
        std::memcpy(text, gConfig.validModes[i].text, kValidModeTextSize);
        SendDlgItemMessageA(dialog, IDC_MODE_LIST, LB_ADDSTRING, 0, LPARAM(text));
      }
      SetFocus(GetDlgItem(dialog, IDC_MODE_LIST));
      // FALSE tells Windows that the focus is already set; TRUE would move it to the control
      // Windows chose.
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_HELP_BUTTON:
          if (HIWORD(wParam) == BN_CLICKED) ShowHelp(dialog, IDH_MAIN);
          return TRUE;
        case IDC_MODES_CANCEL:
        case IDCANCEL:  // Escape and Close
          EndListModes(dialog, false);
          return TRUE;
        case IDC_MODES_OK:
        case IDOK:
          EndListModes(dialog, true);
          return TRUE;
        case IDC_MODE_LIST:
          if (HIWORD(wParam) == LBN_DBLCLK) {
            const LRESULT item = SendDlgItemMessageA(dialog, IDC_MODE_LIST, LB_GETCURSEL, 0, 0);
            if (item >= 0 && uint32_t(item) < gConfig.validModeCount)
              ApplyValidMode(gConfig.mainDialog, gConfig.validModes[item], false);
            EnableWindow(gConfig.mainDialog, TRUE);
            EndDialog(dialog, 0);
          }
          return TRUE;
        default:
          return FALSE;
      }
    case WM_CLOSE:
      EndListModes(dialog, false);
      return TRUE;
    default:
      return AnswerColorMessage(message, wParam);
  }
}

std::string ConfirmationList(HINSTANCE module) {
  struct Item {
    bool applies;
    UINT id;
  };
  // The names appear in this order, whatever order the warnings were raised in. Two screens are
  // listed by the setting itself, the other items by their warning flags.
  const Item items[] = {{gConfig.settingsToWrite.dualScreen != 0, IDS_DUAL_SCREEN},
                        {gWarnings.resolution, IDS_SCREEN_RESOLUTION},
                        {gWarnings.stereo, IDS_STEREO},
                        {gWarnings.colors, IDS_COLORS},
                        {gWarnings.refresh, IDS_REFRESH_RATE}};
  std::string list;
  for (const Item& it : items) {
    if (!it.applies) continue;
    char text[kSettingNameSize + 1] = {};
    LoadStringA(module, it.id, text, sizeof text);
    // The separator goes in front of every name but the first, so one name stands alone and two
    // read "first, second".
    if (!list.empty()) list += ", ";
    list += text;
  }
  return list;
}

INT_PTR ConfirmSettingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      gConfig.activeDialog = dialog;
      TrimSystemMenu(dialog);
      const std::string list = ConfirmationList(gConfig.resourceModule);
      // With nothing to list, the control keeps the text of the dialog template.
      if (!list.empty()) SetDlgItemTextA(dialog, IDC_CONFIRM_LIST, list.c_str());
      CenterWindow(dialog);
      return TRUE;
    }
    case WM_COMMAND:
      EnableWindow(gConfig.mainDialog, TRUE);
      // Any command ends the dialog, and only IDOK gives the caller 1; Escape arrives as IDCANCEL
      // and gives 0.
      EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
      return TRUE;
    default:
      return AnswerColorMessage(message, wParam);
  }
}

INT_PTR PreferencesDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      gConfig.activeDialog = dialog;
      gPreferences.copy = gConfig.workingSettings;
      // The box is the reverse of the bit: swapBit 0 shows as checked, kPreferenceNoSwapSync as
      // unchecked.
      CheckDlgButton(dialog, IDC_SYNC_SWAP, gPreferences.copy.swapBit == 0 ? BST_CHECKED : BST_UNCHECKED);
      Enable(dialog, IDC_SYNC_SWAP, IsKmxBoard(gConfig.board.boardCode));
      CenterOverMainDialog(dialog, 40);
      // The timer lets WM_TIMER poll F1. Both ways out of the dialog stop it.
      SetTimer(dialog, kHelpTimer, kHelpTimerPeriod, nullptr);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_SYNC_SWAP:
          if (HIWORD(wParam) == BN_CLICKED) {
            gPreferences.copy.swapBit =
                IsDlgButtonChecked(dialog, IDC_SYNC_SWAP) == BST_CHECKED ? 0 : kPreferenceNoSwapSync;
            // Each click is sent at once, before OK, which is why Cancel has to send the earlier
            // value again.
            SendSwapPreference(gPreferences.copy.swapBit);
          }
          return TRUE;
        case IDOK:
          KillTimer(dialog, kHelpTimer);
          // The whole structure is put back, not just swapBit, so a change made to workingSettings
          // while this dialog was open would be lost.
          gConfig.workingSettings = gPreferences.copy;
          EndDialog(dialog, 0);
          EnableWindow(gConfig.mainDialog, TRUE);
          return TRUE;
        case IDCANCEL:
          // workingSettings was not changed by the clicks, so it still holds the value from before
          // the dialog opened.
          SendSwapPreference(gConfig.workingSettings.swapBit);
          KillTimer(dialog, kHelpTimer);
          EndDialog(dialog, 0);
          EnableWindow(gConfig.mainDialog, TRUE);
          return TRUE;
        case IDC_HELP_BUTTON:
          ShowHelp(dialog, IDH_PREFERENCES);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_TIMER:
      if (wParam == kHelpTimer && gPreferences.f1.Pressed()) ShowHelp(dialog, IDH_PREFERENCES);
      return TRUE;
    default:
      return AnswerColorMessage(message, wParam);
  }
}

INT_PTR GraphicsInfoDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      gConfig.activeDialog = dialog;
      // The position in this table is the GraphicsInfoText value that indexes gGraphicsInfo, so a
      // new or moved text has to change in both places.
      const int ids[kInfoTextCount] = {IDC_ADAPTER_TYPE, IDC_MANUFACTURER, IDC_DRIVER_VERSION, IDC_FILE_LIST,
                                       IDC_CHIP_TYPE,    IDC_DAC_TYPE,     IDC_MEMORY_SIZE,    IDC_ADAPTER_STRING};
      for (int i = 0; i < kInfoTextCount; ++i) {
        // Ends the text within its row, whatever was written there.
        gGraphicsInfo[i][kInfoTextSize - 1] = 0;
        SetWindowTextW(GetDlgItem(dialog, ids[i]), gGraphicsInfo[i]);
      }
      CenterOverMainDialog(dialog, 30);
      ShowWindow(dialog, SW_SHOW);
      SetFocus(GetDlgItem(dialog, IDOK));
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {  // OK, Escape, Close
        EnableWindow(gConfig.mainDialog, TRUE);
        EndDialog(dialog, 0);
      }
      return TRUE;
    case WM_CLOSE:
      EnableWindow(gConfig.mainDialog, TRUE);
      EndDialog(dialog, 0);
      return TRUE;
    default:
      return AnswerColorMessage(message, wParam);
  }
}

std::string MemorySizeText(uint32_t bytes) {
  // Whole mebibytes, rounded down: 4194304 bytes give "4 MBytes", 1572864 give "1 MByte", and
  // anything below 1048576 gives an empty text.
  const uint32_t mib = bytes / kMiB;
  if (mib == 0) return std::string();
  return std::to_string(mib) + (mib == 1 ? " MByte" : " MBytes");
}

namespace {

constexpr const char kUnavailable[] = "<unavailable>";

const char* AdapterTypeText(uint32_t board) {
  // Tested ahead of IsKmxBoard, so that this board gets its own text even if it belongs to that
  // family too.
  if (board == kBoardKmx204) return "KMRVDD compatible display adapter";
  if (IsKmxBoard(board)) return "KMXIVDD compatible display adapter";
  if (board == kBoardT9100) return "t91xolt compatible display adapter";
  if (IsKmgBoard(board)) return "KMGXOLT compatible display adapter";
  return "";
}

const char* DriverFile(uint32_t board) {
  // The leading backslash is needed, as GatherDriverVersion puts this directly behind the system
  // directory.
  if (IsKmxBoard(board)) return "\\kmxivdd.dll";
  if (board == kBoardT9100) return "\\drivers\\t91xolt.sys";
  return "\\drivers\\kmgxolt.sys";
}

const char* FileListText(uint32_t board) {
  if (IsKmxBoard(board)) return "kmxiocd.dll kmxivdd.dll kmxivdd.sys kmxidma.sys";
  if (board == kBoardT9100) return "t91xolt.sys t91xolt.dll";
  return "kmgxolt.sys kmgxolt.dll";
}

void GatherDriverVersion(uint32_t board) {
  // The version is reached in steps: the driver's path, the size of its version block, the block,
  // its first translation entry, and the ProductVersion string of that translation. Whichever step
  // fails, a placeholder text is stored, so the dialog has something to show.
  char system[MAX_PATH];
  const UINT length = GetSystemDirectoryA(system, sizeof system);
  char path[MAX_PATH + 32];
  if (length == 0 || length >= sizeof system) {
    SetInfo(kInfoDriverVersion, kUnavailable);
    return;
  }
  std::snprintf(path, sizeof path, "%s%s", system, DriverFile(board));
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &handle);
  if (size == 0) {
    SetInfo(kInfoDriverVersion, kUnavailable);
    return;
  }
  std::vector<uint8_t> block;
  try {
    // Twice the reported size is allocated, though GetFileVersionInfoA is told of `size` bytes
    // only.
    block.assign(size_t(size) * 2, 0);
  } catch (const std::bad_alloc&) {
    SetInfo(kInfoDriverVersion, "<Couldn't allocate memory needed to retrieve>");
    return;
  }
  void* value = nullptr;
  UINT valueLength = 0;
  if (!GetFileVersionInfoA(path, handle, size, block.data()) ||
      !VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &valueLength) || value == nullptr ||
      valueLength < 4) {
    SetInfo(kInfoDriverVersion, kUnavailable);
    return;
  }
  uint16_t words[2];
  // The check for at least 4 bytes above covers both words, and the copy needs no alignment of the
  // block.
  std::memcpy(words, value, sizeof words);
  char query[64];
  // Language and code page are written as four hex digits each: 0x0409 and 0x04e4 give
  // \StringFileInfo\040904e4\ProductVersion.
  std::snprintf(query, sizeof query, "%s%04x%04x%s", "\\StringFileInfo\\", unsigned(words[0]), unsigned(words[1]),
                "\\ProductVersion");
  value = nullptr;
  valueLength = 0;
  if (!VerQueryValueA(block.data(), query, &value, &valueLength) || value == nullptr || valueLength == 0) {
    SetInfo(kInfoDriverVersion, kUnavailable);
    return;
  }
  // The text as found, ended within what the block holds.
  const char* text = static_cast<const char*>(value);
  // Bytes from the text to the end of the block. The smaller of this and the reported length
  // bounds the search for the final zero.
  const size_t room = size_t(block.data() + block.size() - static_cast<const uint8_t*>(value));
  std::string version(text, strnlen(text, std::min<size_t>(room, valueLength)));
  SetInfo(kInfoDriverVersion, version.c_str());
}

// A HardwareInformation text: REG_SZ as ANSI text (at most 75 bytes),
// anything else as UTF-16 text as read (at most `limit` bytes); ended within
// its buffer either way.
void GatherHardwareText(HKEY key, const char* name, GraphicsInfoText which, DWORD limit) {
  DWORD type = 0, size = 0;
  // The first call asks only for the size, the second reads the data into a buffer made to fit.
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    SetInfo(which, kUnavailable);
    return;
  }
  // The two spare zero bytes give even an empty value a real buffer; with a null pointer the
  // second call would only ask for the size again.
  std::vector<uint8_t> data(size_t(size) + 2, 0);
  if (RegQueryValueExA(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
    SetInfo(which, kUnavailable);
    return;
  }
  if (type == REG_SZ) {
    constexpr size_t kAnsiLimit = 75;
    const std::string text(reinterpret_cast<const char*>(data.data()),
                           strnlen(reinterpret_cast<const char*>(data.data()), std::min<size_t>(size, kAnsiLimit)));
    SetInfo(which, text.c_str());
    return;
  }
  // Both sizes are in bytes, so a limit of 80 allows 40 characters and 150 allows 75.
  const size_t chars = std::min<size_t>(size, limit) / 2;
  WCHAR* out = gGraphicsInfo[which];
  size_t i = 0;
  for (; i < chars && i + 1 < kInfoTextSize; ++i) {
    // Puts the low byte first: 0x41 0x00 becomes 0x0041.
    const WCHAR c = WCHAR(data[2 * i] | data[2 * i + 1] << 8);
    if (c == 0) break;
    out[i] = c;
  }
  out[i] = 0;
}

}  // namespace

void GatherGraphicsInfo() {
  std::memset(gGraphicsInfo, 0, sizeof gGraphicsInfo);
  if (gConfig.driverNotRunning) {
    // Every text gets the placeholder first; the manufacturer, which depends on no driver, then
    // replaces its own.
    for (int i = 0; i < kInfoTextCount; ++i) SetInfo(GraphicsInfoText(i), kUnavailable);
    SetInfo(kInfoManufacturer, "Vastrelion Corporation");
    return;
  }
  const uint32_t board = gConfig.board.boardCode;
  SetInfo(kInfoAdapterType, AdapterTypeText(board));
  SetInfo(kInfoManufacturer, "Vastrelion Corporation");
  GatherDriverVersion(board);
  SetInfo(kInfoFileList, FileListText(board));

  HKEY key = 0;
  // Zeroed and one byte longer than the stored path, so that the copy is terminated even if the
  // path fills its field.
  char keyPath[kKeyPathSize + 1] = {};
  std::memcpy(keyPath, gConfig.keyPath, kKeyPathSize);
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    // Without the key only the four texts read from it are lost; those set above stay.
    for (GraphicsInfoText t : {kInfoChipType, kInfoDacType, kInfoMemorySize, kInfoAdapterString})
      SetInfo(t, kUnavailable);
    return;
  }
  GatherHardwareText(key, "HardwareInformation.ChipType", kInfoChipType, 80);
  GatherHardwareText(key, "HardwareInformation.DACType", kInfoDacType, 80);
  GatherHardwareText(key, "HardwareInformation.AdapterString", kInfoAdapterString, 150);
  uint32_t memory = 0;
  DWORD type = 0, size = sizeof memory;
  // Accepts exactly four bytes: a longer value makes the call fail, a shorter one fails the size
  // test. The value's type is not looked at.
  if (RegQueryValueExA(key, "HardwareInformation.MemorySize", nullptr, &type, reinterpret_cast<BYTE*>(&memory),
                       &size) != ERROR_SUCCESS ||
      size != sizeof memory)
    SetInfo(kInfoMemorySize, kUnavailable);
  else
    SetInfo(kInfoMemorySize, MemorySizeText(memory).c_str());
  RegCloseKey(key);
}

}  // namespace vcfg
