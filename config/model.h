// The configuration tool's model, shared by the program and the applet: what
// was detected of the board and monitor, the display settings and calibration
// records in their copies, the mode tables, the registry schema and the gamma
// curves. Everything lives on the tool's one user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kmx/escape.h"
#include "kmx/shell.h"
#include "kmx/user.h"
#include "kmx/winreg.h"
#include "kmx/winuser.h"

namespace vcfg {

// ---- Board and monitor codes ------------------------------------------------
constexpr uint32_t kBoardNoDriver = 0;  // no display driver answered
constexpr uint32_t kBoardT9100 = 102;
constexpr uint32_t kBoardKmgPlus = 103;
constexpr uint32_t kBoardKmgII = 104;
constexpr uint32_t kBoardKmx201 = 201;
constexpr uint32_t kBoardKmx202 = 202;
constexpr uint32_t kBoardKmx203 = 203;
constexpr uint32_t kBoardKmx204 = 204;  // no contrast control, 24-bit modes

constexpr bool IsKmxBoard(uint32_t b) { return b >= kBoardKmx201 && b <= kBoardKmx204; }
constexpr bool IsKmgBoard(uint32_t b) { return b == kBoardKmgPlus || b == kBoardKmgII; }
// Boards run by their maker's own drivers, which have no gamma ramps.
constexpr bool IsMakerBoard(uint32_t b) { return b == kBoardT9100 || IsKmgBoard(b); }

constexpr uint32_t kMonitorNone = 0;
constexpr uint32_t kMonitorMultiSync = 17;
constexpr uint32_t kMonitor19 = 19;
constexpr uint32_t kMonitorHalcyra20 = 20;
constexpr uint32_t kMonitorHalcyra21 = 21;
constexpr uint32_t kMonitorHalcyra27 = 27;
constexpr uint32_t kMonitorUnidentified = 99;  // taken as multi-sync

// ---- Registry key paths (below HKEY_LOCAL_MACHINE) ------------------------------
constexpr const char kKmxKeyPath[] = "SYSTEM\\CurrentControlSet\\Services\\kmxivdd\\Device0";
constexpr const char kT9100KeyPath[] = "SYSTEM\\CurrentControlSet\\Services\\t91xolt\\Device0";
constexpr const char kKmgKeyPath[] = "SYSTEM\\CurrentControlSet\\Services\\kmgxolt\\Device0";
constexpr size_t kKeyPathSize = 50;
// The service keys OK writes, in order.
constexpr const char* const kSettingsKeyPaths[3] = {kKmxKeyPath, kT9100KeyPath, kKmgKeyPath};

// ---- The model's records ----------------------------------------------------------
struct BoardInfo {
  uint32_t boardCode;
  uint32_t roam;      // capability bit 26, as masked
  uint32_t texture;   // bit 25
  uint32_t monitorCode;  // in force: detected, or 17 when multi-sync is forced
  uint32_t dualCapable;  // monitor word bit 16
  uint32_t geometry;     // bit 24
};
static_assert(sizeof(BoardInfo) == 24);

constexpr uint32_t kOrientationSingle = 0;
constexpr uint32_t kOrientationSideBySide = 1;
constexpr uint32_t kOrientationStacked = 2;

constexpr uint32_t kPreferenceFullCanvas = 1;  // style bit
constexpr uint32_t kPreferenceNoSwapSync = 2;  // swap bit

struct DisplaySettings {
  uint32_t modeBit;
  uint32_t xResolution;  // one screen
  uint32_t yResolution;
  uint32_t bitsPerPel;
  uint32_t dualScreen;   // kOrientation*
  uint32_t stereo;
  uint32_t vRefresh;
  uint32_t forceGeneric;
  uint32_t preferences;  // style bit | swap bit, as stored
  uint32_t styleBit;     // 0 or kPreferenceFullCanvas
  uint32_t swapBit;      // 0 or kPreferenceNoSwapSync
};
static_assert(sizeof(DisplaySettings) == 44);

constexpr int32_t kGammaSourceValue = 1;
constexpr int32_t kGammaSourceFile = 2;
constexpr int32_t kGammaSourceDefault = 3;

constexpr uint32_t kGammaTableBits = 10;      // GammaTable header
constexpr uint16_t kGammaEntryMax = 1023;
constexpr size_t kGammaFileNameSize = 200;
constexpr int32_t kContrastMin = 30;
constexpr int32_t kContrastMax = 100;
constexpr int32_t kGammaHundredthsMin = 1;
constexpr int32_t kGammaHundredthsMax = 500;

struct CalibrationRecord {
  int32_t contrast;          // percent, 30-100
  int32_t gammaDataSource;   // kGammaSource*
  double gamma;              // 0.01-5.00 with source 1
  int32_t gammaHundredths;   // 1-500
  kmx::GammaTable table;
  char gammaFile[kGammaFileNameSize];  // NUL-terminated
};

struct CalibrationPair {
  CalibrationRecord screen[2];
};

// ---- Mode tables --------------------------------------------------------------------
struct ModeRow {
  uint32_t modeBit;
  uint32_t width, height;      // one screen
  uint32_t depths[3];          // 0 ends the list
  uint32_t refreshRates[7];    // 0 ends the list
  uint32_t reserved;           // 2 in every row
  uint8_t stereo;
};

struct DefaultModeEntry {
  uint32_t monitorCode;  // 0: no monitor known (the catch-all)
  uint32_t defaultModeBit;
  uint32_t validModeMask;
};

constexpr size_t kValidModeTextSize = 60;
struct ValidModeEntry {
  char text[kValidModeTextSize];
  uint32_t modeBit;
  uint32_t width, height;  // one screen
  uint32_t bitsPerPel;
  uint32_t refreshRate;
  uint32_t orientation;
};

constexpr size_t kDefaultEntryCapacity = 5;
constexpr size_t kValidModesPerRow = 63;

enum class ModeTableResult {
  Built,
  NoTable,      // the board and monitor have no table: message 18 was shown
  OutOfMemory,  // message shown; the shell ends (program) or closes the dialog (applet)
};

// ---- Process-wide state ------------------------------------------------------------
struct VideoConfig {
  BoardInfo board;
  uint32_t detectedBoardCode;  // as detected, before a board override word
  uint32_t detectedMonitorCode;
  uint16_t driverNotRunning;
  bool readOnly;
  char keyPath[kKeyPathSize];
  kmx::KmgHardwareRecord kmgRecord;

  DisplaySettings registrySettings;
  DisplaySettings workingSettings;
  DisplaySettings settingsToWrite;
  CalibrationPair registryPair;
  CalibrationPair workingPair;
  CalibrationPair editPair;
  bool calibrationChanged;
  bool vendorFailureReported;  // a refused gamma or contrast change was reported

  // The working mode table and what hangs off it.
  ModeRow* modeTable;  // LocalAlloc'ed
  uint32_t modeRowCount;
  bool modeTableOutOfMemory;
  DefaultModeEntry defaultEntries[kDefaultEntryCapacity];
  uint32_t defaultEntryCount;
  uint32_t selectedDefaultEntry;  // index into defaultEntries
  ValidModeEntry* validModes;     // LocalAlloc'ed
  uint32_t validModeCount;
  bool modeListAvailable;

  // Windows and modules the shells and dialogs set.
  HINSTANCE ownModule;       // the program's or applet's own module
  HINSTANCE resourceModule;  // the language library, else the own module
  HWND mainDialog;           // dialog 101 while it runs
  HWND activeDialog;         // owner of message boxes: the topmost dialog of the tool
  HWND calibrationDialog;
  int selectedRecord;        // 0 or 1, in the calibration dialog
};

extern VideoConfig gConfig;

// Frees the tables and clears everything (a new process, or a test).
void ResetVideoConfig();

// ---- Detection and the vendor escape -----------------------------------------
constexpr int kDetectOk = 1;
constexpr int kDetectNoDriver = -11;
constexpr int kDetectUnknownBoard = -1;
constexpr int kDetectUnknownMonitor = -10;

int DetectBoard();

enum class VendorOperation { SetContrast, LoadGammaTable, SwapPreference };
// Sends one operation to the display driver on a desktop context; true when
// the driver took it. SetContrast takes PackContrasts(), SwapPreference the
// swap bit; LoadGammaTable sends `table` for `screen`.
bool SendVendorEscape(VendorOperation op, int screen, uint32_t value, const kmx::GammaTable* table = nullptr);
constexpr uint32_t PackContrasts(int32_t screen0, int32_t screen1) {
  return (uint32_t(screen0) & 0xFF) | ((uint32_t(screen1) & 0xFF) << 8);
}
bool SendContrasts(const CalibrationPair& pair);
bool SendGammaTable(int screen, const kmx::GammaTable& table);
bool SendSwapPreference(uint32_t swapBit);

enum class StartupResult {
  Ready,
  Refused,      // a message was shown (or a repair could not be written)
  OutOfMemory,  // the mode tables could not be allocated
};
// Detection, the board override word (may be null) and the registry.
StartupResult InitVideoConfig(const char* word);

uint32_t BoardModelStringId(const BoardInfo& board);

// Collects the graphics-information texts after the registry was read;
// defined beside the graphics-information dialog.
void GatherGraphicsInfo();

// ---- Mode tables --------------------------------------------------------------------
ModeTableResult BuildModeTable();
void LoadDefaultModeTable();
// Picks the entry of the monitor code in force, else the board's catch-all.
void SelectDefaultModeEntry();
const DefaultModeEntry& SelectedDefaultEntry();

enum class ModeDirection { ModeToResolution, ResolutionToMode };
void ModeBitFromResolution(DisplaySettings& settings, uint32_t& width, uint32_t& height, uint32_t& orientation,
                           ModeDirection direction);
// Row of `modeBit` in the working table, -1 when it has none.
int ModeRowIndex(uint32_t modeBit);
// Row of the working settings' mode bit.
int CurrentModeRowIndex();
bool BuildValidModeList();
// Frees the working table and the valid-mode list.
void FreeModeTables();

// ---- Registry settings --------------------------------------------------------------
constexpr int kRegistryOk = 1;
constexpr int kRegistryNoKey = -2;
constexpr int kRegistryRepairFailed = -3;
constexpr int kRegistryWriteFailed = -4;
constexpr int kRegistryNoModeTable = -5;      // message 18 shown
constexpr int kRegistryOutOfMemory = -6;      // mode tables could not be allocated

int ReadConfiguration(const char* keyPath);
int WriteConfiguration(const char* keyPath, const DisplaySettings& settings, const CalibrationPair& pair);

// ---- Gamma --------------------------------------------------------------------------
void BuildGammaTable(double gamma, kmx::GammaTable& table);
void BuildDefaultGammaTable(kmx::GammaTable& table);
// A table taken from outside (registry, file) is usable: header 10, entries <= 1023.
bool GammaTableValid(const kmx::GammaTable& table);
bool ReadGammaFile(const char* path, kmx::GammaTable& table);

// ---- Messages -------------------------------------------------------------------------
// Warning beep, then a message box with string `stringId` of the resource
// module, caption string 3, owned by the tool's active dialog.
int ShowMessage(UINT stringId, UINT iconStyle);

// ---- Calibration dialogs --------------------------------------------------------------
INT_PTR CalibrationDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR GammaTestDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void ShowCalibrationRecord(HWND dialog, CalibrationRecord& record);
void DrawScreenFrame(HWND dialog, int pictureId, bool selected);

}  // namespace vcfg
