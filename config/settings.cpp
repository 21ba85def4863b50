// The settings under the miniport's Device0 key: read, checked and repaired
// at start-up, written on OK.
#include <cstring>
#include <string>
#include <vector>

#include "model.h"

namespace vcfg {

namespace {

// Carries the display settings between the registry and gConfig, in both directions. Reading
// settles each choice before those that depend on it: the monitor decides the mode table, the
// table and its default entry decide the resolution, and the resolution's row decides which rates,
// depths and stereo are allowed. Reader replaces missing or refused values and writes the repair
// back, and the finished settings reach gConfig only when no repair failed. Writing goes through
// Writer, which remembers the old values so that a failed OK can be undone. A key that can only be
// read is noted in gConfig.readOnly, and both directions heed it.
constexpr REGSAM kReadWrite = KEY_WRITE | KEY_QUERY_VALUE;
constexpr const char kDevice0Suffix[] = "\\Device0";

constexpr const char kForceGeneric[] = "DefaultSettings.ForceGeneric";
constexpr const char kDualScreen[] = "DefaultSettings.DualScreen";
constexpr const char kPreferences[] = "DefaultSettings.Preferences";
constexpr const char kXResolution[] = "DefaultSettings.XResolution";
constexpr const char kYResolution[] = "DefaultSettings.YResolution";
constexpr const char kVRefresh[] = "DefaultSettings.VRefresh";
constexpr const char kBitsPerPel[] = "DefaultSettings.BitsPerPel";
// In the paired names the index is the screen. The width is the exact length with the closing
// null, here 25 + 1, so a longer name needs a larger bound.
constexpr const char kContrast[2][26] = {"DefaultSettings.Contrast0", "DefaultSettings.Contrast1"};
constexpr const char kStereo[] = "DefaultSettings.Stereo";
constexpr const char kGammaDataSource[2][33] = {"DefaultSettings.GammaDataSource0", "DefaultSettings.GammaDataSource1"};
constexpr const char kGammaValue[2][28] = {"DefaultSettings.GammaValue0", "DefaultSettings.GammaValue1"};
constexpr const char kGammaFile[2][27] = {"DefaultSettings.GammaFile0", "DefaultSettings.GammaFile1"};
constexpr const char kGammaTable[2][38] = {"DefaultSettings.GammaCorrectionTable0",
                                           "DefaultSettings.GammaCorrectionTable1"};
constexpr const char kInterlaced[] = "DefaultSettings.Interlaced";
constexpr const char kMemorySize[] = "HardwareInformation.MemorySize";
constexpr const char kChipType[] = "HardwareInformation.ChipType";
constexpr const char kDacType[] = "HardwareInformation.DACType";
constexpr const char kAdapterString[] = "HardwareInformation.AdapterString";

constexpr uint32_t kT9100MemorySize = 4194304;
constexpr const char kT9100ChipType[] = "Tarvex T9100";
constexpr const char kT9100DacType[] = "Quillon QD525";

// Owns one registry handle and closes it at the end of its scope, and copying is barred so that no
// handle is closed twice. Create and Open do not close a handle already held, so call them on a
// fresh Key or after a failed attempt.
class Key {
 public:
  Key() = default;
  ~Key() { Close(); }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  LONG Create(const char* path, REGSAM access) {
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &h_,
                           nullptr);
  }
  LONG Open(const char* path, REGSAM access) { return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, access, &h_); }
  void Close() {
    if (h_ != 0) RegCloseKey(h_);
    h_ = 0;
  }
  HKEY get() const { return h_; }

  // A DWORD value only as a 4-byte REG_DWORD; anything else reads as missing.
  bool ReadDword(const char* name, uint32_t& value) const {
    DWORD type = 0, size = sizeof(uint32_t);
    uint32_t v = 0;
    // A value longer than four bytes fails in the query itself. On failure the caller's variable
    // keeps what it held.
    if (RegQueryValueExA(h_, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS) return false;
    if (type != REG_DWORD || size != sizeof v) return false;
    value = v;
    return true;
  }

  LONG WriteDword(const char* name, uint32_t value) const {
    return RegSetValueExA(h_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  LONG WriteText(const char* name, const char* text) const {
    // The stored size counts the closing null: a text of 12 characters is written as 13 bytes.
    return RegSetValueExA(h_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(std::strlen(text) + 1));
  }
  LONG WriteTable(const char* name, const kmx::GammaTable& table) const {
    // The table is stored as its memory image, so a change to the layout of GammaTable makes the
    // tables already stored unreadable.
    return RegSetValueExA(h_, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&table), sizeof table);
  }

 private:
  HKEY h_ = 0;
};

// Start-up reading: each repair is written back at once, except when the key
// is read-only, where it is kept in memory so the user can still look.
class Reader {
 public:
  explicit Reader(const Key& key) : key_(key) {}
  bool failed() const { return failed_; }

  // The DWORD, or `repair` (written back) when it is missing or `valid` refuses it.
  template <typename Valid>
  uint32_t Dword(const char* name, uint32_t repair, Valid valid) {
    uint32_t v = 0;
    if (key_.ReadDword(name, v) && valid(v)) return v;
    // On a read-only key this write fails and is ignored, and the caller still gets the repaired
    // value.
    Repair(key_.WriteDword(name, repair));
    return repair;
  }
  uint32_t Dword(const char* name, uint32_t repair) {
    return Dword(name, repair, [](uint32_t) { return true; });
  }

  void Table(const char* name, const kmx::GammaTable& table) { Repair(key_.WriteTable(name, table)); }
  void Dwords(const char* name, uint32_t value) { Repair(key_.WriteDword(name, value)); }
  void Text(const char* name, const char* text) { Repair(key_.WriteText(name, text)); }

 private:
  void Repair(LONG written) {
    // A failure is only remembered and reading goes on, so ReadConfiguration asks once at the end.
    // gConfig.readOnly has to be set before the first repair.
    if (!gConfig.readOnly && written != ERROR_SUCCESS) failed_ = true;
  }

  const Key& key_;
  bool failed_ = false;
};

bool Listed(const uint32_t* list, size_t n, uint32_t v) {
  // A zero ends the list before its n entries are used up, so 0 itself is never listed. With 60,
  // 75, 0 the loop looks at two entries.
  for (size_t i = 0; i < n && list[i] != 0; ++i)
    if (list[i] == v) return true;
  return false;
}

// The gamma file name, ended within its field; anything but a REG_SZ that
// fits is no name.
void ReadGammaFileName(const Key& key, const char* name, char (&file)[kGammaFileNameSize]) {
  std::memset(file, 0, sizeof file);
  DWORD type = 0, size = sizeof file;
  char text[kGammaFileNameSize] = {};
  // A name too long for the field makes the query fail, and the file name stays empty.
  if (RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return;
  // The registry does not promise that a stored text ends with a null.
  text[kGammaFileNameSize - 1] = 0;
  std::memcpy(file, text, sizeof file);
}

// The stored table only at its exact size, header and range.
bool ReadGammaTable(const Key& key, const char* name, kmx::GammaTable& table) {
  // Read into a local copy, so the caller's table stays untouched when the stored one is refused.
  kmx::GammaTable stored;
  DWORD type = 0, size = sizeof stored;
  if (RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&stored), &size) != ERROR_SUCCESS)
    return false;
  if (size != sizeof stored || !GammaTableValid(stored)) return false;
  table = stored;
  return true;
}

void ReadScreenGamma(const Key& key, Reader& reader, int screen, CalibrationRecord& record) {
  std::memset(record.gammaFile, 0, sizeof record.gammaFile);
  record.gamma = 0.0;
  record.gammaHundredths = 0;
  uint32_t source = 0;
  // A source that is missing or out of range becomes the default one, and its table is written
  // along with it so that the two agree. If the key is read-only the write has no effect, and the
  // table read further down falls back to one built in memory.
  if (!key.ReadDword(kGammaDataSource[screen], source) || source < uint32_t(kGammaSourceValue) ||
      source > uint32_t(kGammaSourceDefault)) {
    source = kGammaSourceDefault;
    reader.Dwords(kGammaDataSource[screen], source);
    kmx::GammaTable table;
    BuildDefaultGammaTable(table);
    reader.Table(kGammaTable[screen], table);
  }
  record.gammaDataSource = int32_t(source);
  if (source == uint32_t(kGammaSourceValue)) {
    uint32_t hundredths = 0;
    // The signed comparison refuses zero and also values from 0x80000000 up. A stored 220 gives a
    // gamma of 2.2.
    if (key.ReadDword(kGammaValue[screen], hundredths) && int32_t(hundredths) > 0) {
      record.gammaHundredths = int32_t(hundredths);
      record.gamma = double(record.gammaHundredths) / 100.0;
    }
  } else if (source == uint32_t(kGammaSourceFile)) {
    ReadGammaFileName(key, kGammaFile[screen], record.gammaFile);
  }
  // Covers the sources that carry no number as well as a number that was missing or refused. Both
  // forms are set together, because OK stores the hundredths.
  if (!(record.gamma > 0.0)) {
    record.gamma = 1.0;
    record.gammaHundredths = 100;
  }
  // Without a usable table the record counts as default, whatever its source said, so a damaged
  // table never comes with a source it does not match.
  if (!ReadGammaTable(key, kGammaTable[screen], record.table)) {
    record.gammaDataSource = kGammaSourceDefault;
    BuildDefaultGammaTable(record.table);
    reader.Table(kGammaTable[screen], record.table);
  }
}

// The resolution rule: the stored desktop when the board and monitor allow
// its mode, else the default mode, written back.
void ReadResolution(const Key& key, Reader& reader, DisplaySettings& s) {
  uint32_t width = 0, height = 0, orientation = kOrientationSingle;
  // A width without its height is repaired like a missing pair.
  const bool stored = key.ReadDword(kXResolution, width) && key.ReadDword(kYResolution, height);
  bool resized = false;
  if (stored) {
    s.modeBit = 0;
    // The registry holds the whole desktop, while the settings hold one screen. A stored 2048 x
    // 768 becomes 1024 x 768 with the side-by-side arrangement.
    ModeBitFromResolution(s, width, height, orientation, ModeDirection::ResolutionToMode);
    // A height names the mode; a width that is not the mode's (nor twice it)
    // takes the mode's, so no desktop the board cannot show stays stored.
    DisplaySettings mode = s;
    uint32_t modeWidth = width, modeHeight = height, single = 0;
    ModeBitFromResolution(mode, modeWidth, modeHeight, single, ModeDirection::ModeToResolution);
    if (modeWidth != width || modeHeight != height) {
      width = modeWidth;
      height = modeHeight;
      resized = true;
    }
    // The stored desktop decides the arrangement, but only a dual-capable
    // board shows two screens.
    if (orientation != kOrientationSingle && gConfig.board.dualCapable == 0) {
      orientation = kOrientationSingle;
      resized = true;
    }
  }
  const DefaultModeEntry& entry = SelectedDefaultEntry();
  // The mode has to be allowed by the default entry and also have a row in the table. A mode bit
  // still at 0 fails the first test and leads to the default below.
  if (stored && (s.modeBit & entry.validModeMask) != 0 && ModeRowIndex(s.modeBit) >= 0) {
    s.xResolution = width;
    s.yResolution = height;
    // The arrangement found in the desktop's size replaces the DualScreen value read before.
    s.dualScreen = orientation;
    if (resized) {
      // Back to the whole desktop: 1024 side by side is written as 2048, and stacked screens
      // double the height instead.
      reader.Dwords(kXResolution, width * (orientation == kOrientationSideBySide ? 2 : 1));
      reader.Dwords(kYResolution, height * (orientation == kOrientationStacked ? 2 : 1));
    }
    return;
  }
  if ((entry.defaultModeBit & entry.validModeMask) != 0) {
    s.modeBit = entry.defaultModeBit;
    ModeBitFromResolution(s, width, height, orientation, ModeDirection::ModeToResolution);
  } else {
    // The last resort, used when the entry's default mode is not among the modes it allows.
    width = 1280;
    height = 1024;
    ModeBitFromResolution(s, width, height, orientation, ModeDirection::ResolutionToMode);
  }
  s.xResolution = width;
  s.yResolution = height;
  s.dualScreen = orientation;
  reader.Dwords(kXResolution, width);
  reader.Dwords(kYResolution, height);
}

void WriteHardwareInformation(Reader& reader) {
  // The detected board decides, not the one in gConfig.board, which an override word on the
  // command line can change. For a board of neither family nothing is written.
  const uint32_t board = gConfig.detectedBoardCode;
  if (board == kBoardT9100) {
    reader.Dwords(kMemorySize, kT9100MemorySize);
    reader.Text(kChipType, kT9100ChipType);
    reader.Text(kDacType, kT9100DacType);
  } else if (IsKmgBoard(board)) {
    const kmx::KmgHardwareRecord& r = gConfig.kmgRecord;
    reader.Dwords(kMemorySize, r.memorySize);
    reader.Text(kChipType, r.chipType);
    reader.Text(kDacType, r.dacType);
    reader.Text(kAdapterString, r.adapterString);
  }
}

// "SYSTEM\CurrentControlSet\Services\<service>" of a Device0 key path.
std::string ServiceKeyPath(const char* keyPath) {
  std::string path = keyPath;
  const size_t suffix = sizeof kDevice0Suffix - 1;
  // Cuts the last eight characters only when they are the suffix and something remains before
  // them. Any other path comes back unchanged.
  if (path.size() > suffix && path.compare(path.size() - suffix, suffix, kDevice0Suffix) == 0)
    path.resize(path.size() - suffix);
  return path;
}

// A value as it was before OK wrote it, to put back when a later write fails.
struct SavedValue {
  std::string name;
  // False means the value did not exist before, so undoing the write deletes it.
  bool present = false;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// Writes values one after the other and keeps what each replaced. After the first failure the
// remaining writes do nothing, so the caller can list them without checking each one and ask
// failed() at the end. Putting the old values back is left to the caller, through Restore.
class Writer {
 public:
  explicit Writer(const Key& key) : key_(key) {}
  bool failed() const { return failed_; }

  void Dword(const char* name, uint32_t value) {
    Write(name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  void Text(const char* name, const char* text) {
    Write(name, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(std::strlen(text) + 1));
  }
  void Table(const char* name, const kmx::GammaTable& table) {
    Write(name, REG_BINARY, reinterpret_cast<const BYTE*>(&table), sizeof table);
  }

  // Puts back every value written so far, newest first.
  void Restore() {
    // The order matters if a name was written twice: its oldest value is put back last and stays.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->present)
        RegSetValueExA(key_.get(), it->name.c_str(), 0, it->type, it->data.data(), DWORD(it->data.size()));
      else
        RegDeleteValueA(key_.get(), it->name.c_str());
    }
    saved_.clear();
  }

 private:
  void Write(const char* name, DWORD type, const BYTE* data, DWORD size) {
    if (failed_) return;
    SavedValue old;
    old.name = name;
    DWORD oldSize = 0;
    // The first query only asks for type and size, and the second fetches the data into a buffer
    // of that size.
    if (RegQueryValueExA(key_.get(), name, nullptr, &old.type, nullptr, &oldSize) == ERROR_SUCCESS) {
      old.data.resize(oldSize);
      // Texts are kept as stored: read back through the same narrowing the A call applies.
      old.present = RegQueryValueExA(key_.get(), name, nullptr, &old.type, old.data.data(), &oldSize) ==
                    ERROR_SUCCESS;
      // The second query reports how many bytes it really delivered, and only those are to be put
      // back.
      old.data.resize(oldSize);
    }
    if (RegSetValueExA(key_.get(), name, 0, type, data, size) != ERROR_SUCCESS) {
      failed_ = true;
      return;
    }
    // Remembered only after the write succeeded, since a failed one has nothing to undo.
    saved_.push_back(std::move(old));
  }

  const Key& key_;
  std::vector<SavedValue> saved_;
  bool failed_ = false;
};

}  // namespace

int ReadConfiguration(const char* keyPath) {
  gConfig.readOnly = false;
  Key key;
  // Creating comes first, so that a missing key is made. If that fails, an existing key may still
  // be opened for reading, and only when this fails too is there nothing to work with.
  if (key.Create(keyPath, kReadWrite) != ERROR_SUCCESS) {
    if (key.Open(keyPath, KEY_QUERY_VALUE) != ERROR_SUCCESS) return kRegistryNoKey;
    gConfig.readOnly = true;
  }
  Reader reader(key);
  // Collected in a local, so that an early return leaves the settings in gConfig as they were,
  // apart from forceGeneric, which is set at once.
  DisplaySettings s{};
  BoardInfo& board = gConfig.board;

  // Read again (the applet's next opening), the monitor in force follows what is stored now.
  board.monitorCode = gConfig.detectedMonitorCode;
  s.forceGeneric = reader.Dword(kForceGeneric, 1, [](uint32_t v) { return v <= 1; });
  gConfig.workingSettings.forceGeneric = s.forceGeneric;
  // Has to come before BuildModeTable, so that the table is built for the monitor now in force.
  if (s.forceGeneric == 1 && !IsKmgBoard(board.boardCode)) board.monitorCode = kMonitorMultiSync;

  switch (BuildModeTable()) {
    case ModeTableResult::Built:
      break;
    case ModeTableResult::NoTable:
      return kRegistryNoModeTable;
    case ModeTableResult::OutOfMemory:
      return kRegistryOutOfMemory;
  }
  // The default table is loaded before an entry is selected from it, and ReadResolution needs the
  // selected entry.
  LoadDefaultModeTable();
  SelectDefaultModeEntry();

  // Two screens are accepted only on a board that can show them, while 0 is accepted on every
  // board.
  s.dualScreen = reader.Dword(kDualScreen, kOrientationSingle,
                              [&](uint32_t v) { return v <= kOrientationStacked && (v == 0 || board.dualCapable != 0); });
  s.preferences = reader.Dword(kPreferences, 0);
  s.styleBit = s.preferences & kPreferenceFullCanvas;
  s.swapBit = s.preferences & kPreferenceNoSwapSync;

  ReadResolution(key, reader, s);

  // The row belongs to the mode bit that ReadResolution has just settled, so the reads below
  // cannot move above it.
  const ModeRow& row = gConfig.modeTable[ModeRowIndex(s.modeBit)];
  // A rate the row does not list is replaced by its first one, and the same goes for the depth.
  s.vRefresh = reader.Dword(kVRefresh, row.refreshRates[0], [&](uint32_t v) { return Listed(row.refreshRates, 7, v); });
  s.bitsPerPel = reader.Dword(kBitsPerPel, row.depths[0], [&](uint32_t v) { return Listed(row.depths, 3, v); });

  CalibrationPair& pair = gConfig.registryPair;
  for (int screen = 0; screen < 2; ++screen)
    pair.screen[screen].contrast = int32_t(reader.Dword(kContrast[screen], uint32_t(kContrastMax), [](uint32_t v) {
      // A value outside the range is not moved to the nearer end: too low or too high, it becomes
      // the maximum.
      return v >= uint32_t(kContrastMin) && v <= uint32_t(kContrastMax);
    }));

  // Stereo stays on only if the row offers it, and any value but 0 or 1 is repaired to 0.
  s.stereo = reader.Dword(kStereo, 0, [&](uint32_t v) { return v == 0 || (v == 1 && row.stereo != 0); });

  for (int screen = 0; screen < 2; ++screen) ReadScreenGamma(key, reader, screen, pair.screen[screen]);

  // Called for its repair alone: whatever else is stored becomes 0, and the result is not needed.
  reader.Dword(kInterlaced, 0, [](uint32_t v) { return v == 0; });

  if (!gConfig.readOnly) WriteHardwareInformation(reader);

  // Returns before the settings are published. The calibration pair has been filled in gConfig by
  // then.
  if (reader.failed()) return kRegistryRepairFailed;
  gConfig.registrySettings = s;
  gConfig.workingSettings = s;
  return kRegistryOk;
}

int WriteConfiguration(const char* keyPath, const DisplaySettings& settings, const CalibrationPair& pair) {
  // Counts as success, although nothing is stored.
  if (gConfig.readOnly) return kRegistryOk;
  // The reverse of the reading: the settings hold one screen, the registry the whole desktop. 1280
  // x 1024 side by side is stored as 2560 x 1024.
  const uint32_t width = settings.xResolution * (settings.dualScreen == kOrientationSideBySide ? 2 : 1);
  const uint32_t height = settings.yResolution * (settings.dualScreen == kOrientationStacked ? 2 : 1);

  // A board family whose driver is not installed has no service key; nothing
  // is made for it.
  {
    Key service;
    if (service.Open(ServiceKeyPath(keyPath).c_str(), KEY_QUERY_VALUE) != ERROR_SUCCESS) return kRegistryOk;
  }
  Key key;
  if (key.Create(keyPath, kReadWrite) != ERROR_SUCCESS) return kRegistryNoKey;

  const int rowIndex = ModeRowIndex(settings.modeBit);
  // A mode without a row gives a negative index and counts as one without stereo, so the table is
  // not read outside its bounds.
  const bool rowHasStereo = rowIndex >= 0 && gConfig.modeTable[rowIndex].stereo != 0;
  const uint32_t stereo = rowHasStereo ? settings.stereo : 0;

  Writer w(key);
  w.Dword(kXResolution, width);
  w.Dword(kYResolution, height);
  w.Dword(kBitsPerPel, settings.bitsPerPel);
  w.Dword(kContrast[0], uint32_t(pair.screen[0].contrast));
  w.Dword(kContrast[1], uint32_t(pair.screen[1].contrast));
  w.Dword(kStereo, stereo);
  w.Dword(kDualScreen, settings.dualScreen);
  // Put together from the two bits that reading split off. Other bits of the stored value are not
  // carried over.
  w.Dword(kPreferences, settings.styleBit | settings.swapBit);
  w.Dword(kVRefresh, settings.vRefresh);
  w.Dword(kForceGeneric, settings.forceGeneric);
  w.Dword(kInterlaced, 0);

  // Without a change in the calibration the stored gamma values stay as they are.
  if (gConfig.calibrationChanged) {
    for (int screen = 0; screen < 2; ++screen) {
      const CalibrationRecord& r = pair.screen[screen];
      w.Dword(kGammaDataSource[screen], uint32_t(r.gammaDataSource));
      // Only the detail that belongs to the source is written, and the table follows for each
      // source.
      if (r.gammaDataSource == kGammaSourceValue) {
        w.Dword(kGammaValue[screen], uint32_t(r.gammaHundredths));
      } else if (r.gammaDataSource == kGammaSourceFile) {
        // Ended within a local copy, because Text measures the name up to its null.
        char name[kGammaFileNameSize];
        std::memcpy(name, r.gammaFile, sizeof name);
        name[kGammaFileNameSize - 1] = 0;
        w.Text(kGammaFile[screen], name);
      }
      w.Table(kGammaTable[screen], r.table);
    }
  }
  // The flush is tried only when each write succeeded, and a failed flush undoes them as well. If
  // the write of VRefresh fails, the eight values before it are put back and those after it were
  // never tried.
  if (w.failed() || RegFlushKey(key.get()) != ERROR_SUCCESS) {
    w.Restore();
    return kRegistryWriteFailed;
  }
  return kRegistryOk;
}

}  // namespace vcfg
