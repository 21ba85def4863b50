// Mode tables: which table a board and monitor get, the default entry, the
// conversion between stored resolutions and mode bits, the valid-mode list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kmx/base_test.h"
#include "model.h"

namespace vcfg {
namespace {

// Checks how a board and monitor pair turns into a mode table, a default entry and a list of valid
// modes, all kept in the shared gConfig. A test first sets the pair through Use and then calls
// BuildModeTable, which fills the table and derives the valid-mode list from it. Default entries
// take a separate path: they are loaded, then selected, then read. ModeBitFromResolution works on
// its arguments alone and converts in both directions. The allocation tests count live blocks and
// make a chosen allocation fail, to pin down what survives.
class ModeTables : public ::testing::Test {
 protected:
  void SetUp() override { ResetVideoConfig(); }
  void TearDown() override { ResetVideoConfig(); }

  // Sets all four inputs on each call, so loops over several cases carry nothing over from the
  // case before. It builds nothing itself.
  void Use(uint32_t board, uint32_t monitor, bool dual = false, uint32_t forceGeneric = 0) {
    gConfig.board.boardCode = board;
    gConfig.board.monitorCode = monitor;
    gConfig.board.dualCapable = dual ? kmx::kMonitorDualCapable : 0;
    gConfig.workingSettings.forceGeneric = forceGeneric;
  }

  static std::vector<std::string> Areas() {
    std::vector<std::string> areas;
    for (uint32_t i = 0; i < gConfig.modeRowCount; ++i)
      areas.push_back(std::to_string(gConfig.modeTable[i].width) + "x" + std::to_string(gConfig.modeTable[i].height));
    return areas;
  }
};

TEST_F(ModeTables, BoardAndMonitorChooseTheTable) {
  struct Case {
    uint32_t board, monitor, forceGeneric;
    uint32_t rows;
    uint32_t firstRate;  // of the first row
    uint32_t firstDepth;
  };
  // Monitor 17 has 7 rows on boards 201 and 102 alike, but the first depth is 32 on one and 8 on
  // the other. With board 0, forceGeneric decides between 5 rows and 8.
  const Case cases[] = {
      {201, 17, 0, 7, 60, 32},  {202, 19, 0, 7, 60, 32},  {203, 20, 0, 5, 154, 32}, {201, 21, 0, 7, 185, 32},
      {201, 27, 0, 7, 151, 32}, {204, 20, 0, 4, 60, 24},  {102, 17, 0, 7, 60, 8},   {102, 20, 0, 5, 154, 8},
      {102, 21, 0, 7, 185, 8},  {102, 27, 0, 7, 151, 8},  {103, 19, 0, 1, 76, 8},   {104, 21, 0, 1, 76, 8},
      {104, 27, 0, 1, 60, 8},   {0, 0, 1, 5, 60, 8},      {0, 0, 0, 8, 60, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "board " << c.board << " monitor " << c.monitor);
    Use(c.board, c.monitor, false, c.forceGeneric);
    // Fatal on failure, because the checks below read row 0 of the table.
    ASSERT_EQ(BuildModeTable(), ModeTableResult::Built);
    EXPECT_EQ(gConfig.modeRowCount, c.rows);
    EXPECT_EQ(gConfig.modeTable[0].refreshRates[0], c.firstRate);
    EXPECT_EQ(gConfig.modeTable[0].depths[0], c.firstDepth);
    EXPECT_EQ(gConfig.modeTable[0].reserved, 2u);
  }
}

TEST_F(ModeTables, HalcyraTwentyOffersFiveAreasWithStereoOnlyAtTheLargest) {
  Use(201, 20);
  ASSERT_EQ(BuildModeTable(), ModeTableResult::Built);
  EXPECT_EQ(Areas(), (std::vector<std::string>{"640x480", "800x600", "1024x768", "1280x960", "1280x1024"}));
  // Row 4 is 1280x1024, the last of the five areas.
  for (uint32_t i = 0; i < gConfig.modeRowCount; ++i) EXPECT_EQ(gConfig.modeTable[i].stereo, i == 4 ? 1 : 0);
}

TEST_F(ModeTables, T9100AtSixteenHundredOffersTwoDepths) {
  Use(102, 17);
  ASSERT_EQ(BuildModeTable(), ModeTableResult::Built);
  // 128 is the mode bit of 1600x1200, which ModeRowIndex turns into a row of the table just built.
  const ModeRow& row = gConfig.modeTable[ModeRowIndex(128)];
  EXPECT_EQ(row.depths[0], 8u);
  EXPECT_EQ(row.depths[1], 16u);
  // The third slot stays 0 when a row has only two depths.
  EXPECT_EQ(row.depths[2], 0u);
}

TEST_F(ModeTables, APairWithoutATableIsRefusedWithMessage18) {
  for (uint32_t monitor : {17u, 20u}) {
    Use(103, monitor);
    EXPECT_EQ(BuildModeTable(), ModeTableResult::NoTable);
    EXPECT_EQ(gConfig.modeTable, nullptr);
  }
}

TEST_F(ModeTables, RebuildFreesTheOldTablesAndAFailedAllocationKeepsThem) {
  // Counts are compared with this baseline, as other blocks may already be live.
  const size_t before = kmx::test::LiveLocalAllocations();
  Use(201, 17, true);
  ASSERT_EQ(BuildModeTable(), ModeTableResult::Built);
  const size_t built = kmx::test::LiveLocalAllocations();
  EXPECT_EQ(built, before + 2);  // the table and the valid-mode list
  Use(201, 20, true);
  ASSERT_EQ(BuildModeTable(), ModeTableResult::Built);
  // The count would be two higher if the rebuild had kept the old table and list.
  EXPECT_EQ(kmx::test::LiveLocalAllocations(), built);

  // The first allocation from here on is the table itself; passing 0 further down switches the
  // failure off again.
  kmx::test::FailNthAllocation(1);
  Use(201, 17, true);
  EXPECT_EQ(BuildModeTable(), ModeTableResult::OutOfMemory);
  kmx::test::FailNthAllocation(0);
  EXPECT_TRUE(gConfig.modeTableOutOfMemory);
  // Five rows belong to monitor 20, although the failed build asked for monitor 17 with seven.
  EXPECT_EQ(gConfig.modeRowCount, 5u);  // the previous table stays usable
  EXPECT_EQ(kmx::test::LiveLocalAllocations(), built);

  FreeModeTables();
  EXPECT_EQ(kmx::test::LiveLocalAllocations(), before);
}

TEST_F(ModeTables, AFailedValidModeListLeavesTheTableAndClearsTheListFlag) {
  Use(201, 17);
  // The table is allocated first and the list second, so this lets the table succeed and fails
  // only the list. The build still reports Built, and callers have to look at modeListAvailable
  // before using the list.
  kmx::test::FailNthAllocation(2);
  EXPECT_EQ(BuildModeTable(), ModeTableResult::Built);
  kmx::test::FailNthAllocation(0);
  EXPECT_EQ(gConfig.modeRowCount, 7u);
  EXPECT_FALSE(gConfig.modeListAvailable);
  EXPECT_EQ(gConfig.validModeCount, 0u);
}

TEST_F(ModeTables, DefaultEntryByMonitorFallsBackToTheCatchAll) {
  struct Case {
    uint32_t board, monitor;
    uint32_t defaultBit, mask;
  };
  // The mask has one bit for each mode on offer: 103 = 1 + 2 + 4 + 32 + 64 names the five areas
  // that board 201 offers with monitor 20. 1023 has all ten mode bits set and marks the catch-all.
  // In each row the default bit lies inside the mask.
  const Case cases[] = {
      {201, 17, 4, 239},  {201, 20, 32, 103}, {201, 27, 128, 487}, {201, 19, 4, 1023},  // 19 has no entry
      {204, 17, 8, 15},   {204, 21, 8, 15},   {103, 19, 16, 16},   {104, 21, 512, 512},
      {102, 21, 32, 487}, {0, 17, 4, 79},     {0, 0, 4, 1023},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "board " << c.board << " monitor " << c.monitor);
    Use(c.board, c.monitor);
    // The default table must be loaded for the current board before an entry can be selected from
    // it by monitor.
    LoadDefaultModeTable();
    SelectDefaultModeEntry();
    EXPECT_EQ(SelectedDefaultEntry().defaultModeBit, c.defaultBit);
    EXPECT_EQ(SelectedDefaultEntry().validModeMask, c.mask);
  }
}

TEST_F(ModeTables, StoredResolutionToModeBit) {
  struct Case {
    uint32_t width, height;
    uint32_t modeBit, screenWidth, screenHeight, orientation;
  };
  // Orientation 0 is one screen, 1 two side by side and 2 two stacked. The doubled side is halved
  // to get one screen: 2560x960 becomes 1280x960 with orientation 1, and 1184x1768 becomes
  // 1184x884 with orientation 2. 1280x960 is a mode of its own and stays a single screen.
  const Case cases[] = {
      {640, 480, 1, 640, 480, 0},      {1280, 480, 1, 640, 480, 1},     {1600, 600, 2, 800, 600, 1},
      {2048, 768, 4, 1024, 768, 1},    {1024, 768, 4, 1024, 768, 0},    {1024, 1536, 4, 1024, 768, 2},
      {640, 960, 1, 640, 480, 2},      {1280, 960, 32, 1280, 960, 0},   {2560, 960, 32, 1280, 960, 1},
      {800, 1200, 2, 800, 600, 2},     {1600, 1200, 128, 1600, 1200, 0}, {3200, 1200, 128, 1600, 1200, 1},
      {2560, 1024, 64, 1280, 1024, 1}, {3328, 1248, 512, 1664, 1248, 1}, {3200, 1280, 256, 1600, 1280, 1},
      {1184, 1768, 16, 1184, 884, 2},  {1600, 2560, 256, 1600, 1280, 2}, {1664, 2496, 512, 1664, 1248, 2},
      {1000, 700, 77, 1000, 700, 0},  // unknown height: nothing changes but the orientation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    DisplaySettings s{};
    // 77 is not a single bit and 9 below is no orientation, so a value left unwritten can be told
    // from a result.
    s.modeBit = 77;
    uint32_t w = c.width, h = c.height, orientation = 9;
    ModeBitFromResolution(s, w, h, orientation, ModeDirection::ResolutionToMode);
    EXPECT_EQ(s.modeBit, c.modeBit);
    EXPECT_EQ(w, c.screenWidth);
    EXPECT_EQ(h, c.screenHeight);
    EXPECT_EQ(orientation, c.orientation);
  }
}

TEST_F(ModeTables, ModeBitToResolution) {
  const uint32_t sizes[][3] = {{1, 640, 480},     {2, 800, 600},     {4, 1024, 768},    {8, 1152, 864},
                               {16, 1184, 884},   {32, 1280, 960},   {64, 1280, 1024},  {128, 1600, 1200},
                               {256, 1600, 1280}, {512, 1664, 1248},
                               // not one bit, or a bit no mode has: unchanged
                               {3, 11, 22},       {0, 11, 22},       {1024, 11, 22},    {0x80000000u, 11, 22}};
  for (const auto& m : sizes) {
    DisplaySettings s{};
    s.modeBit = m[0];
    // 11 and 22 match no mode, so they show when the size was left alone. Orientation starts at 2
    // because it must come back as 0 in each case, even where no mode is found.
    uint32_t w = 11, h = 22, orientation = 2;
    ModeBitFromResolution(s, w, h, orientation, ModeDirection::ModeToResolution);
    EXPECT_EQ(w, m[1]);
    EXPECT_EQ(h, m[2]);
    EXPECT_EQ(orientation, 0u);
  }
}

TEST_F(ModeTables, ValidModeListOfADualBoard) {
  Use(201, 17, true);
  ASSERT_EQ(BuildModeTable(), ModeTableResult::Built);
  // 30 combinations of area, depth and rate, listed for three layouts: single screen from 0, side
  // by side from 30 and stacked from 60. Fatal on failure, since those entries are read next.
  ASSERT_EQ(gConfig.validModeCount, 90u);
  EXPECT_STREQ(gConfig.validModes[0].text, "640 by 480, 16.7 million colors, 60 Hz.");
  EXPECT_STREQ(gConfig.validModes[29].text, "1600 by 1200, 16.7 million colors, 90 Hz.");
  const ValidModeEntry& sideBySide = gConfig.validModes[30];
  EXPECT_STREQ(sideBySide.text, "1280 by 480, 16.7 million colors, 60 Hz.");
  // The text gives the whole desktop, 1280 wide, while the entry stores the size of one screen,
  // 640.
  EXPECT_EQ(sideBySide.width, 640u);
  EXPECT_EQ(sideBySide.orientation, 1u);
  const ValidModeEntry& stacked = gConfig.validModes[60];
  EXPECT_STREQ(stacked.text, "640 by 960, 16.7 million colors, 60 Hz.");
  // Likewise one screen's height, half of the 960 in the text.
  EXPECT_EQ(stacked.height, 480u);
  EXPECT_EQ(stacked.orientation, 2u);
}

TEST_F(ModeTables, ValidModeListNamesEveryDepth) {
  Use(102, 17);
  ASSERT_EQ(BuildModeTable(), ModeTableResult::Built);
  EXPECT_STREQ(gConfig.validModes[0].text, "640 by 480, 256 colors, 60 Hz.");
  // The rate varies fastest, then the depth: the four rates at 8 bits fill entries 0 to 3, so
  // entry 4 is the first at 16 bits.
  EXPECT_STREQ(gConfig.validModes[4].text, "640 by 480, 65,536 colors, 60 Hz.");
  EXPECT_EQ(gConfig.validModes[4].bitsPerPel, 16u);
  // One screen only: 3 depths x 4 rates for four areas, then 3 x 3, 3 x 4 and 2 x 3.
  EXPECT_EQ(gConfig.validModeCount, 4u * 12 + 9 + 12 + 6);
}

}  // namespace
}  // namespace vcfg
