// Registry settings: start-up repairs, read-only keys, writing on OK and
// putting values back when a write fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kmx/registry_test.h"
#include "model.h"
#include "registry_text.h"

namespace vcfg {
namespace {

using test::Dword;
using test::kDeviceKeyLine;
using test::Table;

// The identity ramp as the registry shows it: header 10, then each entry
// round(1023 i / 255), three times.
std::string DefaultTableHex() {
  // The header is the number 10 as four little-endian bytes. With 768 entries of two bytes after
  // it the table is 4 + 1536 = 1540 bytes, or 11 + 768 * 6 = 4619 characters of text.
  std::string hex = "0a,00,00,00";
  char buf[8];
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) {
      // Integer rounding: adding 255, half the divisor, before dividing by 510 gives the nearest
      // whole number. Entry 128 is (261888 + 255) / 510 = 514, shown as ",02,02"; entry 255 is
      // 1023, shown as ",ff,03".
      const unsigned v = (2 * 1023 * i + 255) / 510;
      std::snprintf(buf, sizeof buf, ",%02x,%02x", v & 0xFF, v >> 8);
      hex += buf;
    }
  return hex;
}

// A key that needs no repair on board 201 with a multi-sync monitor.
std::string ValidKey(const std::string& extra = "") {
  // The order of the values matters: AValidKeyIsReadAsItStands compares this text as a whole with
  // what the registry saves. The text ends in a newline, so a test can append another key to it.
  return std::string("REGEDIT4\n\n") + kDeviceKeyLine + Dword("ForceGeneric", 1) + Dword("DualScreen", 0) +
         Dword("Preferences", 0) + Dword("XResolution", 1280) + Dword("YResolution", 1024) + Dword("VRefresh", 75) +
         Dword("BitsPerPel", 32) + Dword("Contrast0", 80) + Dword("Contrast1", 55) + Dword("Stereo", 1) +
         Dword("GammaDataSource0", 3) + Table(0, DefaultTableHex()) + Dword("GammaDataSource1", 3) +
         Table(1, DefaultTableHex()) + Dword("Interlaced", 0) + extra;
}

// The configuration and the simulated registry are global, so both are reset before and after
// every test. A test loads registry text, calls ReadConfiguration, then checks gConfig for the
// values in memory and Stored or SaveRegistry for the values written back.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetVideoConfig();
    kmx::test::ResetRegistry();
    Board(201, 17, false);
  }
  void TearDown() override {
    ResetVideoConfig();
    kmx::test::ResetRegistry();
  }

  // Sets the code in force and the detected code alike, as if nothing had been overridden. A test
  // that needs them to differ changes the detected one after this call. Tests that reset the
  // configuration midway call this again before they read.
  static void Board(uint32_t board, uint32_t monitor, bool dual) {
    gConfig.board.boardCode = board;
    gConfig.detectedBoardCode = board;
    gConfig.board.monitorCode = monitor;
    gConfig.detectedMonitorCode = monitor;
    gConfig.board.dualCapable = dual ? kmx::kMonitorDualCapable : 0;
  }

  static void Load(const std::string& text) {
    std::string error;
    // A fatal assertion leaves just this function, not the test that called it, so a test goes on
    // after a text that failed to load.
    ASSERT_TRUE(kmx::test::LoadRegistry(text, &error)) << error;
  }

  static uint32_t Stored(const char* name) {
    HKEY key = 0;
    // The start value is one that no test expects, so a key that cannot be opened is not mistaken
    // for a stored 0.
    uint32_t v = 0xDEAD;
    DWORD size = 4;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKmxKeyPath, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return v;
    RegQueryValueExA(key, (std::string("DefaultSettings.") + name).c_str(), nullptr, nullptr,
                     reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(key);
    return v;
  }
};

TEST_F(Settings, EmptyDeviceKeyIsFilledWithTheDefaults) {
  Load(std::string("REGEDIT4\n\n") + kDeviceKeyLine);
  ASSERT_EQ(ReadConfiguration(kKmxKeyPath), kRegistryOk);
  // Comparing the whole text also checks types and order, and fails on a value too many. With
  // source 3 on both screens no GammaValue or GammaFile line may appear.
  EXPECT_EQ(kmx::test::SaveRegistry(),
            std::string("REGEDIT4\n\n") + kDeviceKeyLine + Dword("ForceGeneric", 1) + Dword("DualScreen", 0) +
                Dword("Preferences", 0) + Dword("XResolution", 1024) + Dword("YResolution", 768) +
                Dword("VRefresh", 60) + Dword("BitsPerPel", 32) + Dword("Contrast0", 100) + Dword("Contrast1", 100) +
                Dword("Stereo", 0) + Dword("GammaDataSource0", 3) + Table(0, DefaultTableHex()) +
                Dword("GammaDataSource1", 3) + Table(1, DefaultTableHex()) + Dword("Interlaced", 0));
  const DisplaySettings& s = gConfig.registrySettings;
  // Bit 4 stands for 1024 x 768, the mode taken when nothing usable is stored. The settings carry
  // the bit and the two sizes side by side, and they must agree.
  EXPECT_EQ(s.modeBit, 4u);
  EXPECT_EQ(s.xResolution, 1024u);
  EXPECT_EQ(gConfig.registryPair.screen[1].gammaDataSource, kGammaSourceDefault);
  EXPECT_EQ(gConfig.registryPair.screen[1].gammaHundredths, 100);
}

TEST_F(Settings, AValidKeyIsReadAsItStands) {
  Load(ValidKey());
  ASSERT_EQ(ReadConfiguration(kKmxKeyPath), kRegistryOk);
  // Tested as a plain truth value, so a failure does not print both texts with their long gamma
  // tables.
  EXPECT_TRUE(kmx::test::SaveRegistry() == ValidKey());
  const DisplaySettings& s = gConfig.registrySettings;
  // 1280 x 1024 is bit 64 in this monitor's modes, and 75 is one of its rates, so neither falls
  // back to a default.
  EXPECT_EQ(s.modeBit, 64u);
  EXPECT_EQ(s.vRefresh, 75u);
  EXPECT_EQ(s.stereo, 1u);
  EXPECT_EQ(gConfig.registryPair.screen[0].contrast, 80);
  EXPECT_EQ(gConfig.registryPair.screen[1].contrast, 55);
  EXPECT_FALSE(gConfig.readOnly);
}

// One stored value replaced; afterwards the registry holds `repaired`.
TEST_F(Settings, OutOfRangeValuesAreRepaired) {
  struct Case {
    const char* name;
    std::string stored;  // the value's right-hand side
    uint32_t repaired;
  };
  // Each case spoils one value of a key that is otherwise valid, so no other repair can hide the
  // result. A refused value becomes the default, not the nearest limit: contrast 29 turns into
  // 100, though 30 would have been accepted. Some of the badly typed cases hold a good number,
  // such as 4b for 75 Hz, and are refused for their type or size alone.
  const Case cases[] = {
      {"ForceGeneric", "dword:00000002", 1},
      {"DualScreen", "dword:00000001", 0},  // the board drives one screen
      {"DualScreen", "dword:00000003", 0},
      {"VRefresh", "dword:00000046", 60},  // 70 Hz is not a rate of 1280 x 1024
      {"BitsPerPel", "dword:00000010", 32},
      {"Contrast0", "dword:0000001d", 100},  // 29
      {"Contrast0", "dword:0000001e", 30},   // kept
      {"Contrast1", "dword:00000065", 100},  // 101
      {"Stereo", "dword:00000002", 0},
      {"Interlaced", "dword:00000001", 0},
      {"Contrast0", "hex:50,00", 100},                       // not four bytes
      {"Contrast0", "hex(4):50,00,00,00,00,00,00,00", 100},  // REG_DWORD of eight bytes
      {"Contrast0", "\"80\"", 100},                          // text
      {"VRefresh", "hex:4b,00,00,00", 60},                   // binary, not REG_DWORD
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.stored);
    std::string text = ValidKey();
    const std::string line = "\"DefaultSettings." + std::string(c.name) + "\"=";
    // The closing quote and "=" belong to the search text, so a name matches in full and the
    // position found is the first character of the value. The name must be one that ValidKey
    // stores.
    const size_t at = text.find(line) + line.size();
    // Replaces up to the newline but not the newline itself, so the next value keeps its own line.
    text.replace(at, text.find('\n', at) - at, c.stored);
    // The text holds every value of ValidKey again, so the repair made for the previous case does
    // not carry over.
    Load(text);
    ResetVideoConfig();
    Board(201, 17, false);
    // A repaired value is not an error: the read still reports success.
    ASSERT_EQ(ReadConfiguration(kKmxKeyPath), kRegistryOk);
    // Read from the registry and not from gConfig, which shows that the repair was written back.
    EXPECT_EQ(Stored(c.name), c.repaired);
  }
}

TEST_F(Settings, StereoOnlyWhereTheModeHasIt) {
  Board(201, 20, false);  // Halcyra 20: stereo only at 1280 x 1024
  // ForceGeneric 0 keeps monitor 20 in force; 1024 x 768 there has no stereo.
  std::string text = ValidKey();
  // Takes the name without its prefix and replaces the whole line. The + 1 takes in the newline,
  // because Dword supplies a new one.
  auto set = [&](const std::string& name, uint32_t v) {
    const std::string line = "\"DefaultSettings." + name + "\"=";
    const size_t at = text.find(line);
    text.replace(at, text.find('\n', at) - at + 1, Dword(name, v));
  };
  set("ForceGeneric", 0);
  set("XResolution", 1024);
  set("YResolution", 768);
  set("VRefresh", 99);
  Load(text);
  ASSERT_EQ(ReadConfiguration(kKmxKeyPath), kRegistryOk);
  // ValidKey stores 1 here, so the 0 comes from the repair. The rate of 99 stays as stored, which
  // shows that the mode itself was accepted and stereo alone was turned off.
  EXPECT_EQ(Stored("Stereo"), 0u);
  EXPECT_EQ(Stored("VRefresh"), 99u);
  EXPECT_EQ(gConfig.board.monitorCode, 20u);
}

TEST_F(Settings, ReadingAgainFollowsTheStoredMonitorType) {
  Board(201, 20, false);
  Load(std::string("REGEDIT4\n\n") + kDeviceKeyLine + Dword("ForceGeneric", 1));
  ASSERT_EQ(ReadConfiguration(kKmxKeyPath), kRegistryOk);
  // ForceGeneric 1 puts the multi-sync monitor 17 in force in place of the 20 that was set. The
  // configuration is not reset before the second read, so that read finds 17 in board.monitorCode
  // and still has to arrive at 20.
  EXPECT_EQ(gConfig.board.monitorCode, 17u);
  EXPECT_EQ(gConfig.modeRowCount, 7u);
  Load(std::string("REGEDIT4\n\n") + kDeviceKeyLine + Dword("ForceGeneric", 0));
  ASSERT_EQ(ReadConfiguration(kKmxKeyPath), kRegistryOk);
  EXPECT_EQ(gConfig.board.monitorCode, 20u);
  // The mode table is exchanged along with the monitor: seven rows for 17, five for 20.
  EXPECT_EQ(gConfig.modeRowCount, 5u);
}

TEST_F(Settings, StoredResolutionAndTheArrangement) {
  struct Case {
    bool dual;
    uint32_t x, y;          // stored
    bool yPresent;
    uint32_t modeBit, orientation;
    uint32_t storedX, storedY;  // afterwards
  };
  // DualScreen is not stored in these cases, so the arrangement has to come from the sizes. 2560 x
  // 1024 is two screens of 1280 x 1024 side by side, and 1024 x 1536 is two of 1024 x 768 stacked.
  // In the last case 1536 still halves to 768 and the stacking is kept, but 1000 is no mode's
  // width, so the default 1024 x 768 is used and 2 * 768 = 1536 goes back.
  const Case cases[] = {
      {true, 2560, 1024, true, 64, 1, 2560, 1024},   // a side-by-side desktop is kept
      {true, 1024, 1536, true, 4, 2, 1024, 1536},    // stacked, kept
      {false, 2560, 1024, true, 64, 0, 1280, 1024},  // one screen where the board drives one
      {false, 1280, 1024, false, 4, 0, 1024, 768},   // a width without its height: the default mode
      {false, 1184, 884, true, 4, 0, 1024, 768},     // not in the monitor's mask
      {false, 1000, 700, true, 4, 0, 1024, 768},     // no mode at all
      {false, 1000, 768, true, 4, 0, 1024, 768},     // a width that is not the mode's
      {true, 2000, 768, true, 4, 0, 1024, 768},
      {true, 1000, 1536, true, 4, 2, 1024, 1536},    // stacked, the whole desktop written back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "x" << c.y << (c.dual ? " dual" : ""));
    std::string text = std::string("REGEDIT4\n\n") + kDeviceKeyLine + Dword("XResolution", c.x);
    // Leaving the height out is a case of its own: 1280 alone is not completed to 1280 x 1024 but
    // gives way to the default mode.
    if (c.yPresent) text += Dword("YResolution", c.y);
    Load(text);
    ResetVideoConfig();
    Board(201, 17, c.dual);
    ASSERT_EQ(ReadConfiguration(kKmxKeyPath), kRegistryOk);
    // In memory the mode is that of one screen, while the two sizes checked below are those of the
    // whole desktop.
    EXPECT_EQ(gConfig.registrySettings.modeBit, c.modeBit);
    EXPECT_EQ(gConfig.registrySettings.dualScreen, c.orientation);
    EXPECT_EQ(Stored("XResolution"), c.storedX);
    EXPECT_EQ(Stored("YResolution"), c.storedY);
  }
}

TEST_F(Settings, WithoutDriverTheGenericTableDecides) {
  // Board and monitor code 0 stand for no driver. ForceGeneric 0 is kept here and gives a table of
  // eight rows; the start-up test without a driver has 1 in force and gets five.
  Board(0, 0, false);
  Load(std::string("REGEDIT4\n\n") + kDeviceKeyLine + Dword("ForceGeneric", 0) + Dword("XResolution", 1184) +
       Dword("YResolution", 884));
  ASSERT_EQ(ReadConfiguration(kKmxKeyPath), kRegistryOk);
  EXPECT_EQ(gConfig.modeRowCount, 8u);  // table 14
  EXPECT_EQ(gConfig.registrySettings.modeBit, 4u);
  // 1184 x 884 falls back to the default mode here just as it does for monitor 17.
  EXPECT_EQ(Stored("XResolution"), 1024u);
}

TEST_F(Settings, GammaSourcesAndTables) {
  std::string badHeader = DefaultTableHex();
  // The first eleven characters are the four header bytes. The new ones read as 0x0001000A, so the
  // header is no longer 10 although its low half still is.
  badHeader.replace(0, 11, "0a,00,01,00");  // saved with the screen flag
  std::string tooHigh = DefaultTableHex();
  // The last five characters are the final entry, "ff,03" or 1023. The bytes 00,04 make it 1024,
  // one above the largest value of the ramp.
  tooHigh.replace(tooHigh.size() - 5, 5, "00,04");  // last blue entry 1024
  // Cuts ",03" off the end, which leaves 1539 of the 1540 bytes.
  const std::string shortTable = DefaultTableHex().substr(0, DefaultTableHex().size() - 3);
  std::string name200;  // 200 characters, stored without an end
  // Every character is written as two bytes, 61,00, the UTF-16 form of "a". No zero character
  // follows the last one, so the reader has to end the name itself.
  for (int i = 0; i < 200; ++i) name200 += i ? ",61,00" : "61,00";

  Load(std::string("REGEDIT4\n\n") + kDeviceKeyLine + Dword("GammaDataSource0", 1) + Dword("GammaValue0", 0) +
       Table(0, tooHigh) + Dword("GammaDataSource1", 2) + "\"DefaultSettings.GammaFile1\"=hex(1):" + name200 +
       "\n" + Table(1, badHeader));
  ASSERT_EQ(ReadConfiguration(kKmxKeyPath), kRegistryOk);
  const CalibrationRecord& r0 = gConfig.registryPair.screen[0];
  const CalibrationRecord& r1 = gConfig.registryPair.screen[1];
  // A stored gamma of 0 becomes 1.0, or 100 hundredths. Both forms are checked because the record
  // holds the two side by side.
  EXPECT_EQ(r0.gamma, 1.0);
  EXPECT_EQ(r0.gammaHundredths, 100);
  EXPECT_EQ(r0.gammaDataSource, kGammaSourceDefault);  // its table was refused
  // Screen 1 asked for a file, but a refused table sends the source back to the default whatever
  // it was.
  EXPECT_EQ(r1.gammaDataSource, kGammaSourceDefault);
  EXPECT_EQ(r1.table.header, 10u);
  // The name is cut to 199 characters so that the terminating zero still fits.
  EXPECT_EQ(std::strlen(r1.gammaFile), 199u);
  EXPECT_NE(kmx::test::SaveRegistry().find(Table(1, DefaultTableHex())), std::string::npos);

  // A source-1 value is kept with its own table; a table one byte short is refused.
  Load(std::string("REGEDIT4\n\n") + kDeviceKeyLine + Dword("GammaDataSource0", 1) + Dword("GammaValue0", 220) +
       Table(0, DefaultTableHex()) + Dword("GammaDataSource1", 3) + Table(1, shortTable));
  ResetVideoConfig();
  Board(201, 17, false);
  ASSERT_EQ(ReadConfiguration(kKmxKeyPath), kRegistryOk);
  EXPECT_EQ(gConfig.registryPair.screen[0].gammaDataSource, kGammaSourceValue);
  // Compared exactly: 220 divided by 100.0 rounds to the double nearest 2.2, which is what the
  // literal gives too.
  EXPECT_EQ(gConfig.registryPair.screen[0].gamma, 2.2);
  EXPECT_NE(kmx::test::SaveRegistry().find(Table(1, DefaultTableHex())), std::string::npos);
}

TEST_F(Settings, ReadOnlyKeyIsRepairedInMemoryOnly) {
  // Contrast 29 needs a repair and every other value is missing, so a read that was allowed to
  // write would change this text in many places.
  const std::string text = std::string("REGEDIT4\n\n") + kDeviceKeyLine + Dword("Contrast0", 29);
  Load(text);
  kmx::test::SetKeyAccess(kKmxKeyPath, kmx::test::KeyAccess::ReadOnly);
  ASSERT_EQ(ReadConfiguration(kKmxKeyPath), kRegistryOk);
  EXPECT_TRUE(gConfig.readOnly);
  EXPECT_EQ(gConfig.registryPair.screen[0].contrast, 100);
  EXPECT_EQ(gConfig.registrySettings.xResolution, 1024u);
  EXPECT_EQ(kmx::test::SaveRegistry(), text);
  // Writing to a key that was read as read-only reports success and changes nothing. Compare the
  // end of the last test, where the key becomes read-only after the read and the same call fails.
  EXPECT_EQ(WriteConfiguration(kKmxKeyPath, gConfig.registrySettings, gConfig.registryPair), kRegistryOk);
  EXPECT_EQ(kmx::test::SaveRegistry(), text);
}

TEST_F(Settings, KeyOrRepairThatCannotBeWritten) {
  kmx::test::SetKeyAccess(kKmxKeyPath, kmx::test::KeyAccess::None);
  EXPECT_EQ(ReadConfiguration(kKmxKeyPath), kRegistryNoKey);
  // Lifts the access limit as well, so the next read gets as far as the repairs.
  kmx::test::ResetRegistry();
  Load(std::string("REGEDIT4\n\n") + kDeviceKeyLine);
  // The empty key lacks Stereo, so the read has to write it and meets the failure there.
  kmx::test::FailRegistryValue("DefaultSettings.Stereo");
  EXPECT_EQ(ReadConfiguration(kKmxKeyPath), kRegistryRepairFailed);
}

TEST_F(Settings, HardwareInformationOnlyForTheDetectedMakerBoards) {
  const std::string t9100 = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\t91xolt\\Device0]\n";
  const std::string kmg = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\kmgxolt\\Device0]\n";
  Load(std::string("REGEDIT4\n\n") + t9100);
  Board(102, 17, false);
  ASSERT_EQ(ReadConfiguration(kT9100KeyPath), kRegistryOk);
  std::string saved = kmx::test::SaveRegistry();
  // One search for three lines in a row also checks their order and that nothing stands between
  // them. 0x00400000 is 4 MiB.
  EXPECT_NE(saved.find("\"HardwareInformation.MemorySize\"=dword:00400000\n"
                       "\"HardwareInformation.ChipType\"=\"Tarvex T9100\"\n"
                       "\"HardwareInformation.DACType\"=\"Quillon QD525\"\n"),
            std::string::npos);

  // Board 201 told to act as 102: the miniport's own values stay.
  Load(std::string("REGEDIT4\n\n") + kDeviceKeyLine);
  ResetVideoConfig();
  Board(102, 17, false);
  // Has to follow Board, which sets both codes to 102. With 201 detected and 102 in force, no
  // hardware values may be written.
  gConfig.detectedBoardCode = 201;
  ASSERT_EQ(ReadConfiguration(kKmxKeyPath), kRegistryOk);
  EXPECT_EQ(kmx::test::SaveRegistry().find("HardwareInformation"), std::string::npos);

  // A KMG board's record, its texts cut at their fields' ends.
  Load(std::string("REGEDIT4\n\n") + kmg);
  ResetVideoConfig();
  Board(104, 21, true);
  // Filled after the reset and before the read that stores it. 8 << 20 is 0x00800000, the number
  // expected in the saved text.
  gConfig.kmgRecord.memorySize = 8u << 20;
  std::strcpy(gConfig.kmgRecord.chipType, "Chip");
  std::strcpy(gConfig.kmgRecord.dacType, "Dac");
  std::strcpy(gConfig.kmgRecord.adapterString, "Adapter");
  ASSERT_EQ(ReadConfiguration(kKmgKeyPath), kRegistryOk);
  saved = kmx::test::SaveRegistry();
  EXPECT_NE(saved.find("\"HardwareInformation.MemorySize\"=dword:00800000\n"
                       "\"HardwareInformation.ChipType\"=\"Chip\"\n"
                       "\"HardwareInformation.DACType\"=\"Dac\"\n"
                       "\"HardwareInformation.AdapterString\"=\"Adapter\"\n"),
            std::string::npos);
}

// Starts every test from a valid key that has been read on a board able to drive two screens. The
// tests copy the settings and the calibration pair from gConfig, change the copies and pass them
// to WriteConfiguration.
class Writing : public Settings {
 protected:
  void SetUp() override {
    // Comes first because it clears the registry and sets a single-screen board, which the next
    // lines replace.
    Settings::SetUp();
    Board(201, 17, true);
    Load(ValidKey());
    ASSERT_EQ(ReadConfiguration(kKmxKeyPath), kRegistryOk);
  }
};

TEST_F(Writing, StackedScreensAreStoredAsTheWholeDesktop) {
  DisplaySettings s = gConfig.registrySettings;
  // The bit, the width and the height describe one mode and are changed together. The height stays
  // that of a single screen.
  s.modeBit = 4;
  s.xResolution = 1024;
  s.yResolution = 768;
  s.dualScreen = kOrientationStacked;
  s.styleBit = kPreferenceFullCanvas;
  s.swapBit = kPreferenceNoSwapSync;
  ASSERT_EQ(WriteConfiguration(kKmxKeyPath, s, gConfig.registryPair), kRegistryOk);
  EXPECT_EQ(Stored("XResolution"), 1024u);
  // Two screens of 768 lines, one above the other.
  EXPECT_EQ(Stored("YResolution"), 1536u);
  EXPECT_EQ(Stored("DualScreen"), 2u);
  // The style and swap settings share one stored value, so both flags together give 3.
  EXPECT_EQ(Stored("Preferences"), 3u);
  EXPECT_EQ(Stored("Stereo"), 1u);
  // One flush serves the whole write, not one for each value.
  EXPECT_EQ(kmx::test::RegistryFlushCount(), 1u);
}

TEST_F(Writing, GammaValuesFollowEachScreensSource) {
  CalibrationPair pair = gConfig.registryPair;
  pair.screen[0].gammaDataSource = kGammaSourceValue;
  pair.screen[0].gammaHundredths = 101;
  // The table is rebuilt for the same gamma as the 101 hundredths above, so number and curve
  // agree.
  BuildGammaTable(1.01, pair.screen[0].table);
  pair.screen[1].gammaDataSource = kGammaSourceFile;
  std::strcpy(pair.screen[1].gammaFile, "C:\\curves\\warm.gc");
  gConfig.calibrationChanged = true;
  ASSERT_EQ(WriteConfiguration(kKmxKeyPath, gConfig.registrySettings, pair), kRegistryOk);
  const std::string saved = kmx::test::SaveRegistry();
  EXPECT_NE(saved.find(Dword("GammaValue0", 101)), std::string::npos);
  // Each screen stores just what its source needs: screen 0 a value and no file name, screen 1 a
  // file name and no value.
  EXPECT_EQ(saved.find("GammaValue1"), std::string::npos);
  EXPECT_EQ(saved.find("GammaFile0"), std::string::npos);
  // The name with its end, nothing after it.
  HKEY key = 0;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKmxKeyPath, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  char name[300];
  DWORD size = sizeof name, type = 0;
  ASSERT_EQ(RegQueryValueExA(key, "DefaultSettings.GammaFile1", nullptr, &type, reinterpret_cast<BYTE*>(name), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, REG_SZ);
  // 17 characters and the zero make 18 bytes. The buffer is far larger, so the size reported is
  // that of the stored text and not a limit of the buffer.
  EXPECT_EQ(size, std::strlen("C:\\curves\\warm.gc") + 1);
}

TEST_F(Writing, AFailedWritePutsBackWhatWasWrittenBeforeIt) {
  DisplaySettings s = gConfig.registrySettings;
  s.modeBit = 4;
  s.xResolution = 1024;
  s.yResolution = 768;
  s.vRefresh = 60;
  CalibrationPair pair = gConfig.registryPair;
  pair.screen[1].gammaDataSource = kGammaSourceValue;  // GammaValue1 does not exist yet
  pair.screen[1].gammaHundredths = 150;
  gConfig.calibrationChanged = true;
  const std::string before = kmx::test::SaveRegistry();
  // Failing at the first write leaves nothing to undo, while failing at the sixteenth means taking
  // back fifteen. GammaValue1 was absent before, so undoing it means deleting it, not restoring a
  // number.
  for (unsigned nth : {1u, 5u, 11u, 14u, 15u, 16u}) {  // 16 writes: the last is screen 1's table
    SCOPED_TRACE(nth);
    kmx::test::FailNthRegistryWrite(nth);
    EXPECT_EQ(WriteConfiguration(kKmxKeyPath, s, pair), kRegistryWriteFailed);
    // Switched off so that the next round arms its own count.
    kmx::test::FailNthRegistryWrite(0);
    EXPECT_TRUE(kmx::test::SaveRegistry() == before);
  }
  // The flush comes after the values have been written, so its failure has to undo all of them.
  kmx::test::FailRegistryFlush(true);
  EXPECT_EQ(WriteConfiguration(kKmxKeyPath, s, pair), kRegistryWriteFailed);
  kmx::test::FailRegistryFlush(false);
  EXPECT_TRUE(kmx::test::SaveRegistry() == before);
  // The same arguments now succeed, which shows that the failures above came from the injected
  // errors and not from the settings.
  EXPECT_EQ(WriteConfiguration(kKmxKeyPath, s, pair), kRegistryOk);
  EXPECT_EQ(Stored("GammaValue1"), 150u);
}

TEST_F(Writing, KeysOfServicesThatAreNotInstalledAreNotMade) {
  const std::string before = kmx::test::SaveRegistry();
  // A service without a key in the registry counts as not installed: the write reports success and
  // creates nothing.
  EXPECT_EQ(WriteConfiguration(kT9100KeyPath, gConfig.registrySettings, gConfig.registryPair), kRegistryOk);
  EXPECT_EQ(kmx::test::SaveRegistry(), before);
  // An installed service whose Device0 key is missing gets it.
  Load(ValidKey() + "\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\kmgxolt]\n");
  EXPECT_EQ(WriteConfiguration(kKmgKeyPath, gConfig.registrySettings, gConfig.registryPair), kRegistryOk);
  // The new key opens with XResolution, directly below its header line.
  EXPECT_NE(kmx::test::SaveRegistry().find("kmgxolt\\Device0]\n\"DefaultSettings.XResolution\""), std::string::npos);
  // A key that cannot be opened: -2.
  kmx::test::SetKeyAccess(kKmxKeyPath, kmx::test::KeyAccess::ReadOnly);
  // SetUp read this key while it was writable, so gConfig.readOnly is false and the write really
  // tries to open it.
  EXPECT_EQ(WriteConfiguration(kKmxKeyPath, gConfig.registrySettings, gConfig.registryPair), kRegistryNoKey);
}

}  // namespace
}  // namespace vcfg
