// The built-in mode tables, the working copy of the one in force, the
// default modes and the list of valid modes.
#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <span>

#include "kmx/keyed_table.h"
#include "model.h"
#include "vcfg_ids.h"

namespace vcfg {

namespace {

// Maps the board and monitor codes in gConfig to a built-in mode table and spells that table out
// as a list of selectable modes. BuildModeTable picks the rows, swaps a heap copy into
// gConfig.modeTable and then calls BuildValidModeList, which reads that copy; FreeModeTables drops
// both. The default modes take a separate path: LoadDefaultModeTable fills gConfig.defaultEntries,
// SelectDefaultModeEntry picks one by monitor, and SelectedDefaultEntry hands it out, so they are
// called in that order. ModeBitFromResolution converts between a mode bit and a size and does not
// use the working table.
struct ModeSize {
  uint32_t modeBit, width, height;
};
constexpr ModeSize kModeSizes[] = {
    {1, 640, 480},     {2, 800, 600},     {4, 1024, 768},    {8, 1152, 864},    {16, 1184, 884},
    {32, 1280, 960},   {64, 1280, 1024},  {128, 1600, 1200}, {256, 1600, 1280}, {512, 1664, 1248},
};
// Row i is mode bit 1 << i, so a mode bit indexes its size.
constexpr bool SizesIndexedByBit() {
  for (size_t i = 0; i < std::size(kModeSizes); ++i)
    if (kModeSizes[i].modeBit != 1u << i) return false;
  return true;
}
// ModeBitFromResolution indexes kModeSizes by the position of the set bit, so a row put in out of
// order has to stop the build rather than yield another mode's size.
static_assert(SizesIndexedByBit());

// Width and height must both match: 1600 by 1200 gives 128, 1600 by 1280 gives 256. A size missing
// from kModeSizes gives 0, so a new table row needs its size listed there first.
constexpr uint32_t ModeBitOf(uint32_t width, uint32_t height) {
  for (const ModeSize& m : kModeSizes)
    if (m.width == width && m.height == height) return m.modeBit;
  return 0;
}

constexpr uint8_t kStereo = 1;
constexpr uint8_t kMono = 0;

// One row as the tables list it; the mode bit follows from the size.
constexpr ModeRow Row(uint32_t w, uint32_t h, std::initializer_list<uint32_t> depths,
                      std::initializer_list<uint32_t> rates, uint8_t stereo) {
  // The zeroed row matters: depths and rates that are not filled in stay 0, and the loops that
  // read a row take the first 0 as its end.
  ModeRow r{};
  r.modeBit = ModeBitOf(w, h);
  r.width = w;
  r.height = h;
  size_t i = 0;
  // There is no bounds check here, but the tables are constexpr, so a list longer than its array
  // fails to compile.
  for (uint32_t d : depths) r.depths[i++] = d;
  i = 0;
  for (uint32_t f : rates) r.refreshRates[i++] = f;
  r.reserved = 2;
  r.stereo = stereo;
  return r;
}

constexpr ModeRow kTable1[] = {
    Row(640, 480, {32}, {60, 73, 75, 85}, kStereo),
    Row(800, 600, {32}, {60, 72, 75, 85}, kStereo),
    Row(1024, 768, {32}, {60, 70, 75, 85}, kStereo),
    Row(1152, 864, {32}, {60, 70, 75, 76}, kStereo),
    Row(1280, 960, {32}, {60, 75, 85}, kStereo),
    Row(1280, 1024, {32}, {60, 72, 75, 85}, kStereo),
    Row(1600, 1200, {32}, {60, 65, 70, 75, 80, 85, 90}, kStereo),
};
constexpr ModeRow kTable2[] = {
    Row(640, 480, {32}, {154}, kMono),   Row(800, 600, {32}, {126}, kMono),
    Row(1024, 768, {32}, {99}, kMono),   Row(1280, 960, {32}, {81}, kMono),
    Row(1280, 1024, {32}, {76}, kStereo),
};
constexpr ModeRow kTable3[] = {
    Row(640, 480, {32}, {185}, kMono),     Row(800, 600, {32}, {153}, kMono),
    Row(1024, 768, {32}, {122}, kMono),    Row(1280, 960, {32}, {100}, kMono),
    Row(1280, 1024, {32}, {94}, kStereo),  Row(1600, 1200, {32}, {81}, kStereo),
    Row(1600, 1280, {32}, {76}, kStereo),
};
constexpr ModeRow kTable4[] = {
    Row(640, 480, {32}, {151}, kMono),     Row(800, 600, {32}, {123}, kMono),
    Row(1024, 768, {32}, {98}, kMono),     Row(1280, 960, {32}, {79}, kMono),
    Row(1280, 1024, {32}, {74}, kStereo),  Row(1600, 1200, {32}, {64}, kStereo),
    Row(1600, 1280, {32}, {60}, kStereo),
};
constexpr ModeRow kTable5[] = {
    Row(640, 480, {24}, {60, 73, 75, 85}, kStereo),
    Row(800, 600, {24}, {60, 72, 75, 85}, kStereo),
    Row(1024, 768, {24}, {60, 70, 75, 85}, kStereo),
    Row(1152, 864, {24}, {60, 70, 75, 76}, kStereo),
};
// The larger sizes list 24 where the smaller ones list 32. DepthWord gives both the same wording,
// so the difference shows only in the numeric depth of a list entry.
constexpr ModeRow kTable6[] = {
    Row(640, 480, {8, 16, 32}, {60, 73, 75, 85}, kMono),
    Row(800, 600, {8, 16, 32}, {60, 72, 75, 85}, kMono),
    Row(1024, 768, {8, 16, 32}, {60, 70, 75, 85}, kMono),
    Row(1152, 864, {8, 16, 32}, {60, 70, 75, 85}, kMono),
    Row(1280, 960, {8, 16, 24}, {60, 75, 85}, kMono),
    Row(1280, 1024, {8, 16, 24}, {60, 72, 75, 85}, kMono),
    Row(1600, 1200, {8, 16}, {60, 65, 75}, kMono),
};
constexpr ModeRow kTable7[] = {
    Row(640, 480, {8, 16, 32}, {154}, kMono),   Row(800, 600, {8, 16, 32}, {126}, kMono),
    Row(1024, 768, {8, 16, 32}, {99}, kMono),   Row(1280, 960, {8, 16, 24}, {81}, kMono),
    Row(1280, 1024, {8, 16, 24}, {76}, kMono),
};
constexpr ModeRow kTable8[] = {
    Row(640, 480, {8, 16, 32}, {185}, kMono),   Row(800, 600, {8, 16, 32}, {153}, kMono),
    Row(1024, 768, {8, 16, 32}, {122}, kMono),  Row(1280, 960, {8, 16, 24}, {100}, kMono),
    Row(1280, 1024, {8, 16, 24}, {94}, kMono),  Row(1600, 1200, {8, 16}, {81}, kMono),
    Row(1600, 1280, {8, 16}, {76}, kMono),
};
constexpr ModeRow kTable9[] = {
    Row(640, 480, {8, 16, 32}, {151}, kMono),   Row(800, 600, {8, 16, 32}, {123}, kMono),
    Row(1024, 768, {8, 16, 32}, {98}, kMono),   Row(1280, 960, {8, 16, 24}, {79}, kMono),
    Row(1280, 1024, {8, 16, 24}, {74}, kMono),  Row(1600, 1200, {8, 16}, {64}, kMono),
    Row(1600, 1280, {8, 16}, {60}, kMono),
};
constexpr ModeRow kTable10[] = {Row(1184, 884, {8}, {76}, kMono)};
constexpr ModeRow kTable11[] = {Row(1664, 1248, {8}, {76}, kMono)};
constexpr ModeRow kTable12[] = {Row(1664, 1248, {8}, {60}, kMono)};
constexpr ModeRow kTable13[] = {
    Row(640, 480, {8, 16, 32}, {60, 73, 75, 85}, kStereo),
    Row(800, 600, {8, 16, 32}, {60, 72, 75, 85}, kStereo),
    Row(1024, 768, {8, 16, 32}, {60, 70, 75, 85}, kStereo),
    Row(1152, 864, {8, 16, 32}, {60, 70, 75, 85}, kStereo),
    Row(1280, 1024, {8, 16, 24}, {60, 72, 75, 85}, kStereo),
};
constexpr ModeRow kTable14[] = {
    Row(640, 480, {8, 16, 32}, {60, 73, 75, 85, 151, 154, 185}, kStereo),
    Row(800, 600, {8, 16, 32}, {60, 72, 75, 85, 123, 126, 153}, kStereo),
    Row(1024, 768, {8, 16, 32}, {60, 70, 75, 85, 98, 99, 122}, kStereo),
    Row(1152, 864, {24}, {60, 73, 75, 85}, kStereo),
    Row(1280, 960, {8, 16, 32}, {79, 81, 100}, kStereo),
    Row(1280, 1024, {8, 16, 32}, {60, 72, 74, 75, 76, 85, 94}, kStereo),
    Row(1600, 1200, {8, 16, 32}, {64, 81}, kStereo),
    Row(1600, 1280, {8, 16, 32}, {60, 76}, kStereo),
};

// The span only points at one of the static arrays above, so nothing here is owned or freed.
struct BuiltInTable {
  uint32_t number;
  std::span<const ModeRow> rows;
};
constexpr size_t kTableCount = 15;  // numbered 1-14; 0 is "no table"
constexpr BuiltInTable kTableRows[] = {
    {0, {}},         {1, kTable1},   {2, kTable2},   {3, kTable3},   {4, kTable4},
    {5, kTable5},    {6, kTable6},   {7, kTable7},   {8, kTable8},   {9, kTable9},
    {10, kTable10},  {11, kTable11}, {12, kTable12}, {13, kTable13}, {14, kTable14},
};
// Keyed by the table number, so the result of TableNumber is the lookup key. A new table needs a
// row in kTableRows, a larger kTableCount and a case in TableNumber.
constexpr auto kTables = kmx::IndexBy<kTableCount>(kTableRows, [](const BuiltInTable& t) { return t.number; });

// The table of a board and the monitor in force; 0 when the pair has none.
uint32_t TableNumber(uint32_t board, uint32_t monitor, uint32_t forceGeneric) {
  // These two monitors count as the same on most boards, but the Kmg boards below have a table for
  // kMonitor19 only and give kMonitorMultiSync none.
  const bool multiSync = monitor == kMonitorMultiSync || monitor == kMonitor19;
  switch (board) {
    case kBoardKmx201:
    case kBoardKmx202:
    case kBoardKmx203:
      if (multiSync) return 1;
      if (monitor == kMonitorHalcyra20) return 2;
      if (monitor == kMonitorHalcyra21) return 3;
      if (monitor == kMonitorHalcyra27) return 4;
      return 0;
    // This board has a single table, whatever the monitor.
    case kBoardKmx204:
      return 5;
    case kBoardT9100:
      if (multiSync) return 6;
      if (monitor == kMonitorHalcyra20) return 7;
      if (monitor == kMonitorHalcyra21) return 8;
      if (monitor == kMonitorHalcyra27) return 9;
      return 0;
    case kBoardKmgPlus:
    case kBoardKmgII:
      if (monitor == kMonitor19) return 10;
      if (monitor == kMonitorHalcyra21) return 11;
      if (monitor == kMonitorHalcyra27) return 12;
      return 0;
    // The only case that looks at forceGeneric: exactly 1 picks table 13, any other value table
    // 14.
    case kBoardNoDriver:
      return forceGeneric == 1 ? 13 : 14;
    default:
      return 0;
  }
}

constexpr DefaultModeEntry kKmxDefaults[] = {{17, 4, 239}, {20, 32, 103}, {21, 32, 487}, {27, 128, 487}, {0, 4, 1023}};
constexpr DefaultModeEntry k204Defaults[] = {{17, 8, 15}, {0, 8, 15}};
constexpr DefaultModeEntry kKmgDefaults[] = {{17, 16, 16}, {19, 16, 16}, {21, 512, 512}, {27, 512, 512}, {0, 16, 16}};
constexpr DefaultModeEntry kGenericDefaults[] = {{17, 4, 79}, {20, 32, 103}, {21, 32, 487}, {27, 128, 487}, {0, 4, 1023}};

// Unlike TableNumber, this has an answer for an unknown board too: it falls through to the Kmx
// defaults, so the result is never empty.
std::span<const DefaultModeEntry> DefaultsOf(uint32_t board) {
  if (board == kBoardKmx204) return k204Defaults;
  if (IsKmgBoard(board)) return kKmgDefaults;
  if (board == kBoardNoDriver) return kGenericDefaults;
  return kKmxDefaults;
}

// 24 and 32 bits share the last wording, since both carry 24 bits of colour: 2 to the 24th is
// about 16.7 million.
const char* DepthWord(uint32_t bitsPerPel) {
  switch (bitsPerPel) {
    case 8:
      return "256";
    case 16:
      return "65,536";
    default:
      return "16.7 million";
  }
}

void ReportOutOfMemory() {
  MessageBoxA(gConfig.mainDialog,
              "Cannot allocate enough memory to run this application.\r Close some applications and try again.",
              nullptr, MB_ICONERROR);
}

// Takes the pointer by reference so that the caller's own variable becomes null; freeing the same
// field twice is then harmless.
template <typename T>
void Free(T*& block) {
  // The cast from pointer to handle holds because the blocks come from LocalAlloc with LPTR, which
  // gives fixed memory whose handle is its address.
  if (block != nullptr) LocalFree(reinterpret_cast<HLOCAL>(block));
  block = nullptr;
}

}  // namespace

// The counts go to 0 together with the pointers, so a loop bounded by a count never touches a
// freed block. ModeRowIndex, for one, then returns -1.
void FreeModeTables() {
  Free(gConfig.modeTable);
  gConfig.modeRowCount = 0;
  Free(gConfig.validModes);
  gConfig.validModeCount = 0;
  gConfig.modeListAvailable = false;
}

// The new table is complete before the old one is released, so both failure results leave the
// previous table and list in place. Built speaks for the table alone; whether the list was made as
// well shows in modeListAvailable.
ModeTableResult BuildModeTable() {
  const BoardInfo& board = gConfig.board;
  const uint32_t number = TableNumber(board.boardCode, board.monitorCode, gConfig.workingSettings.forceGeneric);
  const std::span<const ModeRow> rows = kTables[number].rows;
  // Table 0 has no rows, so a board and monitor without a table end up here.
  if (rows.empty()) {
    ShowMessage(IDS_MONITOR_UNKNOWN, MB_ICONERROR);
    return ModeTableResult::NoTable;
  }
  // LPTR zeroes the block. The copy loops below stop at the first 0 and rely on the remaining
  // slots being 0 already.
  auto* table = reinterpret_cast<ModeRow*>(LocalAlloc(LPTR, rows.size() * sizeof(ModeRow)));
  if (table == nullptr) {
    gConfig.modeTableOutOfMemory = true;
    ReportOutOfMemory();
    return ModeTableResult::OutOfMemory;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const ModeRow& from = rows[i];
    ModeRow& to = table[i];
    to.modeBit = from.modeBit;
    to.width = from.width;
    to.height = from.height;
    // The limits 3 and 7 are needed besides the test for 0, because a full array has no closing 0;
    // the first row of table 14 uses all seven rates.
    for (size_t d = 0; d < 3 && from.depths[d] != 0; ++d) to.depths[d] = from.depths[d];
    for (size_t f = 0; f < 7 && from.refreshRates[f] != 0; ++f) to.refreshRates[f] = from.refreshRates[f];
    to.reserved = from.reserved;
    to.stereo = from.stereo;
  }
  // This has to come before the new pointer is stored, or it would free the new table. It also
  // drops the valid-mode list, which was made from the old rows.
  FreeModeTables();
  gConfig.modeTable = table;
  gConfig.modeRowCount = uint32_t(rows.size());
  gConfig.modeListAvailable = true;
  // Reads modeTable and modeRowCount from gConfig, so both must be set by now.
  BuildValidModeList();
  return ModeTableResult::Built;
}

void LoadDefaultModeTable() {
  const std::span<const DefaultModeEntry> rows = DefaultsOf(gConfig.board.boardCode);
  // Cleared first because the lists differ in length: two rows loaded after five would otherwise
  // leave three rows of the previous board behind.
  std::memset(gConfig.defaultEntries, 0, sizeof gConfig.defaultEntries);
  for (size_t i = 0; i < rows.size(); ++i) gConfig.defaultEntries[i] = rows[i];
  gConfig.defaultEntryCount = uint32_t(rows.size());
  // Index 0 is just a valid starting point until SelectDefaultModeEntry looks at the monitor.
  gConfig.selectedDefaultEntry = 0;
}

// An exact monitor match wins wherever it stands, because the kMonitorNone entry is only
// remembered while the search goes on. With neither in the list, the first entry is selected.
void SelectDefaultModeEntry() {
  uint32_t catchAll = 0;
  for (uint32_t i = 0; i < gConfig.defaultEntryCount; ++i) {
    if (gConfig.defaultEntries[i].monitorCode == gConfig.board.monitorCode) {
      gConfig.selectedDefaultEntry = i;
      return;
    }
    if (gConfig.defaultEntries[i].monitorCode == kMonitorNone) catchAll = i;
  }
  gConfig.selectedDefaultEntry = catchAll;
}

// The reference points into gConfig, so its contents change when LoadDefaultModeTable runs again.
const DefaultModeEntry& SelectedDefaultEntry() { return gConfig.defaultEntries[gConfig.selectedDefaultEntry]; }

void ModeBitFromResolution(DisplaySettings& settings, uint32_t& width, uint32_t& height, uint32_t& orientation,
                           ModeDirection direction) {
  // Set before anything else, so every early return below leaves a defined orientation.
  orientation = kOrientationSingle;
  if (direction == ModeDirection::ModeToResolution) {
    const uint32_t bit = settings.modeBit;
    // has_single_bit turns away 0 and combined bits, and the second test turns away bits past the
    // table: 1024 has bit position 10, while the last row is 9. In those cases width and height
    // keep the caller's values.
    if (std::has_single_bit(bit) && size_t(std::countr_zero(bit)) < std::size(kModeSizes)) {
      const ModeSize& m = kModeSizes[std::countr_zero(bit)];
      width = m.width;
      height = m.height;
    }
    return;
  }
  // A height names one screen's area, or two stacked screens' (doubled); a
  // width twice the area's means two screens side by side.
  struct HeightRule {
    uint32_t height, modeBit, screen;  // screen: one-screen width, or height when stacked
  };
  // Here the height alone decides the mode bit; the width only tells one screen from two. For 2560
  // by 1024 the bit is 64, and since 2560 is 2 * 1280 the width becomes 1280, side by side.
  static constexpr HeightRule kSingleHeights[] = {
      {480, 1, 640},    {600, 2, 800},    {768, 4, 1024},   {864, 8, 1152},
      {884, 16, 1184},  {1024, 64, 1280}, {1248, 512, 1664}, {1280, 256, 1600},
  };
  // The width is neither checked nor changed for these: 1024 by 1536 gives bit 4, height 768,
  // stacked.
  static constexpr HeightRule kStackedHeights[] = {
      {1536, 4, 768},   {1728, 8, 864},   {1768, 16, 884},  {1920, 32, 960},
      {2048, 64, 1024}, {2400, 128, 1200}, {2496, 512, 1248}, {2560, 256, 1280},
  };
  for (const HeightRule& r : kSingleHeights) {
    if (height != r.height) continue;
    settings.modeBit = r.modeBit;
    if (width == 2 * r.screen) {
      width = r.screen;
      orientation = kOrientationSideBySide;
    }
    return;
  }
  for (const HeightRule& r : kStackedHeights) {
    if (height != r.height) continue;
    settings.modeBit = r.modeBit;
    height = r.screen;  // the one-screen height
    orientation = kOrientationStacked;
    return;
  }
  // 960 and 1200 are both a one-screen height and twice a smaller one: the
  // width tells them apart; any other width is two wide screens side by side.
  struct AmbiguousHeight {
    uint32_t height, stackedWidth, stackedModeBit, singleWidth, singleModeBit;
  };
  static constexpr AmbiguousHeight kAmbiguousHeights[] = {{960, 640, 1, 1280, 32}, {1200, 800, 2, 1600, 128}};
  for (const AmbiguousHeight& r : kAmbiguousHeights) {
    if (height != r.height) continue;
    // For height 960, width 640 means two stacked 640 by 480 screens, 1280 is one screen, and 2560
    // becomes 1280 side by side.
    if (width == r.stackedWidth) {
      settings.modeBit = r.stackedModeBit;
      height = r.height / 2;
      orientation = kOrientationStacked;
    } else {
      settings.modeBit = r.singleModeBit;
      if (width != r.singleWidth) {
        width = r.singleWidth;
        orientation = kOrientationSideBySide;
      }
    }
    return;
  }
}

// Searches the working table, not the built-in ones, so the answer depends on the last
// BuildModeTable. A result of -1 means the mode is not offered and must not be used as an index.
int ModeRowIndex(uint32_t modeBit) {
  for (uint32_t i = 0; i < gConfig.modeRowCount; ++i)
    if (gConfig.modeTable[i].modeBit == modeBit) return int(i);
  return -1;
}

int CurrentModeRowIndex() { return ModeRowIndex(gConfig.workingSettings.modeBit); }

// The old list goes first, so a failed allocation leaves no list at all, whereas BuildModeTable
// keeps its old table when it fails.
bool BuildValidModeList() {
  Free(gConfig.validModes);
  gConfig.validModeCount = 0;
  // A row can give at most 3 orientations * 3 depths * 7 rates = 63 entries; the count < capacity
  // test below keeps the writes inside the block whatever kValidModesPerRow is.
  const size_t capacity = size_t(gConfig.modeRowCount) * kValidModesPerRow;
  auto* list = reinterpret_cast<ValidModeEntry*>(LocalAlloc(LPTR, capacity * sizeof(ValidModeEntry)));
  if (list == nullptr) {
    gConfig.modeListAvailable = false;
    return false;
  }
  uint32_t count = 0;
  // Two-screen modes are listed only if the board can drive two screens. The loop value is itself
  // the orientation stored in each entry, so all single-screen modes come first in the list.
  const uint32_t passes = gConfig.board.dualCapable != 0 ? 3 : 1;
  for (uint32_t orientation = 0; orientation < passes; ++orientation) {
    for (uint32_t r = 0; r < gConfig.modeRowCount; ++r) {
      const ModeRow& row = gConfig.modeTable[r];
      const uint32_t shownWidth = row.width * (orientation == kOrientationSideBySide ? 2 : 1);
      const uint32_t shownHeight = row.height * (orientation == kOrientationStacked ? 2 : 1);
      for (size_t d = 0; d < 3 && row.depths[d] != 0; ++d) {
        for (size_t f = 0; f < 7 && row.refreshRates[f] != 0 && count < capacity; ++f) {
          ValidModeEntry& e = list[count++];
          // Sizes and rates of the built-in tables fit 16 bits, so the text fits its field.
          std::snprintf(e.text, sizeof e.text, "%u by %u, %s colors, %u Hz.", unsigned(uint16_t(shownWidth)),
                        unsigned(uint16_t(shownHeight)), DepthWord(row.depths[d]),
                        unsigned(uint16_t(row.refreshRates[f])));
          // The fields keep the size of one screen, while the text shows the whole area: 1024 by
          // 768 side by side reads "2048 by 768" but stores width 1024.
          e.modeBit = row.modeBit;
          e.width = row.width;
          e.height = row.height;
          e.bitsPerPel = row.depths[d];
          e.refreshRate = row.refreshRates[f];
          e.orientation = orientation;
        }
      }
    }
  }
  // Stored only once the list is filled, so the pointer and the count always belong together.
  gConfig.validModes = list;
  gConfig.validModeCount = count;
  gConfig.modeListAvailable = true;
  return true;
}

}  // namespace vcfg
