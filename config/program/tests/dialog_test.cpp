// What the dialogs show: the status lines, memory sizes and graphics
// information, the texts of the language library, and the dialogs' pictures
// on the machine and on the headless desktop.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "program_fixture.h"

namespace vcfg::test {
namespace {

// Checks the texts and pixels the dialogs show, from single text functions up to whole runs of the
// program. The plain tests set gConfig, call one function and reset gConfig afterwards. The
// ProgramTest ones queue clicks and checks in a UserScript and hand it to RunProgram, so the
// lambdas run while the dialogs are open, not where they are written. Each such run needs a
// desktop first: a kmx::Machine with a board or a HeadlessDesktop. The picture tests run on both,
// and the last test compares the two pixel by pixel.
TEST(StatusLines, NameTheBoardAndItsAcceleration) {
  struct Case {
    const char* what;
    uint16_t driverNotRunning;
    BoardInfo board;
    const char* line[3];
    // In the cases below this is 3 when the third line has text and 2 when it is empty.
    int monitorLine;
  };
  // As the case names show, a board lists its code, the roam bit, the texture bit, the monitor
  // code, the dual flag and the geometry bit. The type name depends on those bits as well as on
  // the code: a plain 201 is KMX2, with texture and roam it is KMT. A doubled && is how Windows
  // controls display a single ampersand.
  const Case cases[] = {
      {"no driver", 1, {}, {"The Video Display Driver is not running;", "valid options cannot be determined,",
                            "configure carefully."}, 3},
      {"plain 201", 0, {201, 0, 0, 17, 0, 0}, {"", "Graphics Type:  KMX2", ""}, 2},
      {"202 geometry, texture, dual", 0, {202, 0, 1 << 25, 17, 1, 1 << 24},
       {"", "Graphics Type:  Dual KMX6", "Geometry && Texture Acceleration"}, 3},
      {"all three", 0, {202, 1 << 26, 1 << 25, 17, 0, 1 << 24},
       {"", "Graphics Type:  KMX6", "Geometry, Texture && Roam Acceleration"}, 3},
      {"texture and roam", 0, {201, 1 << 26, 1 << 25, 17, 0, 0},
       {"", "Graphics Type:  KMT", "Texture && Roam Acceleration"}, 3},
      {"roam alone", 0, {203, 1 << 26, 0, 17, 0, 0}, {"", "Graphics Type:  KMX2", "Roam Acceleration"}, 3},
      {"204 geometry, texture", 0, {204, 0, 1 << 25, 17, 0, 1 << 24},
       {"", "Graphics Type:  KMX5", "Geometry && Texture Acceleration"}, 3},
      {"T9100", 0, {102, 0, 0, 17, 0, 0}, {"", "Graphics Type:  KMB", ""}, 2},
      {"T9100 dual", 0, {102, 0, 0, 17, 1, 0}, {"", "Graphics Type:  Dual KMB", ""}, 2},
      {"KMG 103", 0, {103, 0, 0, 19, 1, 0}, {"", "Graphics Type:  Dual KMG Plus", ""}, 2},
      {"KMG 104", 0, {104, 0, 0, 19, 1, 0}, {"", "Graphics Type:  Dual KMG ll", ""}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Resetting before each case keeps one case's board out of the next.
    ResetVideoConfig();
    gConfig.driverNotRunning = c.driverNotRunning;
    gConfig.board = c.board;
    const StatusLines s = ComposeStatusLines(GetModuleHandleA(nullptr));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.line[i], c.line[i]) << i;
    EXPECT_EQ(s.monitorLine, c.monitorLine);
  }
  // gConfig is global, so the last case must not leak into later tests.
  ResetVideoConfig();
}

TEST(MemorySize, WholeMebibytes) {
  struct Case {
    uint32_t bytes;
    const char* text;
  };
  // Sizes are cut down to whole mebibytes, not rounded: 1572864 is 1.5 and reads 1, and 0xFFFFFFFF
  // is one byte short of 4096 and reads 4095. Anything below one mebibyte gives an empty text, and
  // only 1 takes the singular.
  const Case cases[] = {{4194304, "4 MBytes"},    {1048576, "1 MByte"},     {16777216, "16 MBytes"},
                        {33554432, "32 MBytes"},  {134217728, "128 MBytes"}, {1572864, "1 MByte"},
                        {524288, ""},             {0, ""},                   {0xFFFFFFFFu, "4095 MBytes"}};
  for (const Case& c : cases) EXPECT_EQ(MemorySizeText(c.bytes), c.text) << c.bytes;
}

// Makes wide texts comparable with plain literals; a character outside ASCII becomes a question
// mark. It reads up to the closing 0, so the buffer must have one.
std::string Narrow(const WCHAR* w) {
  std::string s;
  for (; *w; ++w) s += *w < 128 ? char(*w) : '?';
  return s;
}

TEST(GraphicsInfo, TextsFromTheRegistryEndWithinTheirBuffers) {
  kmx::test::ResetRegistry();
  // A chip type of 100 UTF-16 characters without an end, a DAC type as
  // ANSI text, a memory size of the wrong width.
  std::string chip = "\"HardwareInformation.ChipType\"=hex:";
  // 41,00 is the letter A in little-endian UTF-16, which makes 200 bytes with no closing 0.
  for (int i = 0; i < 100; ++i) chip += std::string(i ? "," : "") + "41,00";
  ASSERT_TRUE(kmx::test::LoadRegistry("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\kmxivdd\\Device0]\n" +
                                      chip +
                                      "\n\"HardwareInformation.DACType\"=\"Dac\"\n"
                                      "\"HardwareInformation.MemorySize\"=hex:00,00,00,02,00\n"));
  ResetVideoConfig();
  gConfig.board.boardCode = 201;
  // The same key as loaded above, without the name of its root.
  std::strcpy(gConfig.keyPath, "SYSTEM\\CurrentControlSet\\Services\\kmxivdd\\Device0");
  GatherGraphicsInfo();
  // Of the 200 bytes stored, 80 arrive, and at 2 bytes a character that is 40 letters. Narrow
  // ending there also shows that the text was closed.
  EXPECT_EQ(Narrow(gGraphicsInfo[kInfoChipType]), std::string(40, 'A'));  // 80 bytes as read
  EXPECT_EQ(Narrow(gGraphicsInfo[kInfoDacType]), "Dac");
  EXPECT_EQ(Narrow(gGraphicsInfo[kInfoMemorySize]), "<unavailable>");
  // The key holds no such value. The two texts after it are expected all the same, so they do not
  // depend on the three values loaded here.
  EXPECT_EQ(Narrow(gGraphicsInfo[kInfoAdapterString]), "<unavailable>");
  EXPECT_EQ(Narrow(gGraphicsInfo[kInfoAdapterType]), "KMXIVDD compatible display adapter");
  EXPECT_EQ(Narrow(gGraphicsInfo[kInfoFileList]), "kmxiocd.dll kmxivdd.dll kmxivdd.sys kmxidma.sys");
  ResetVideoConfig();
}

TEST_F(ProgramTest, GraphicsInfoOfTheMachineAndWithoutADriver) {
  struct Case {
    bool machine;
    const char* texts[kInfoTextCount];
  };
  const Case cases[] = {
      {true, {"KMXIVDD compatible display adapter", "Vastrelion Corporation", nullptr,
              "kmxiocd.dll kmxivdd.dll kmxivdd.sys kmxidma.sys", "KMX", "KMX RAMDAC", "8 MBytes", "KMX"}},
      {false, {"<unavailable>", "Vastrelion Corporation", "<unavailable>", "<unavailable>", "<unavailable>",
               "<unavailable>", "<unavailable>", "<unavailable>"}},
  };
  // Same order as the texts of a case, since one index runs through both.
  const int ids[kInfoTextCount] = {IDC_ADAPTER_TYPE, IDC_MANUFACTURER, IDC_DRIVER_VERSION, IDC_FILE_LIST,
                                   IDC_CHIP_TYPE,    IDC_DAC_TYPE,     IDC_MEMORY_SIZE,    IDC_ADAPTER_STRING};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine ? "machine" : "no driver");
    // Called by hand so each case starts from a fresh fixture. GoogleTest also calls SetUp before
    // the body and TearDown after it, so both must bear being called twice in a row.
    SetUp();
    // At most one of the two is filled, and it lives until the end of the loop pass, past
    // RunProgram.
    std::optional<kmx::Machine> machine;
    std::optional<kmx::test::HeadlessDesktop> headless;
    if (c.machine)
      machine.emplace(DualBoard201());
    else
      headless.emplace();
    UserScript s;
    s.Click(IDC_GRAPHICS_INFO)
        .Run([&] {
          // The dialog opened by the click before is the active window when this step runs.
          const HWND info = GetActiveWindow();
          for (int i = 0; i < kInfoTextCount; ++i)
            if (c.texts[i]) {
              EXPECT_EQ(ControlText(info, ids[i]), c.texts[i]) << i;
            }
        })
        .Click(IDOK)
        .Click(IDCANCEL);
    EXPECT_EQ(RunProgram("", s), 0);
    TearDown();
  }
}

// ---- Languages ---------------------------------------------------------------------
constexpr char kWarning[] =
    "The Video Configuration Application is not available in the language/dialect selected on this system; "
    "American English will be used in the Video Configuration Application.";

TEST_F(ProgramTest, LanguageLibraryOfTheSystemLanguage) {
  struct Case {
    LANGID language;
    bool warning;
    const char* line1;  // the first status line without a driver
  };
  // The codes are German, British English and French. British English gets English texts without a
  // warning, so only a language that has to fall back is reported.
  const Case cases[] = {
      {0x0407, true, "The Video Display Driver is not running;"},  // no library: the program's own texts
      {0x0809, false, "The Video Display Driver is not running;"},
      {0x040c, false, "Pilote d'affichage absent;"},  // the test library
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    SetUp();
    // Set before RunProgram, as the warning is expected even before the main dialog exists.
    kmx::test::SetSystemLanguage(c.language);
    kmx::test::HeadlessDesktop desktop;
    ASSERT_TRUE(desktop.ok());
    UserScript s;
    if (c.warning)
      s.Run([] {
         const auto boxes = kmx::test::MessageBoxes();
         // An ASSERT inside a lambda leaves only that lambda; the steps queued after it still run.
         ASSERT_EQ(boxes.size(), 1u);
         EXPECT_EQ(boxes[0].text, kWarning);
         EXPECT_EQ(boxes[0].owner, HWND(0));
         EXPECT_EQ(gConfig.mainDialog, HWND(0));  // before the main dialog
       }).Answer(IDOK);
    s.Run([&] {
       ASSERT_NE(gConfig.mainDialog, HWND(0));
       EXPECT_EQ(ControlText(gConfig.mainDialog, IDC_STATUS_LINE1), c.line1);
     }).Click(IDCANCEL);
    EXPECT_EQ(RunProgram("", s), 0);
    // Counts the boxes of the whole run, so an unexpected box in the quiet cases, or a second
    // warning, fails here.
    EXPECT_EQ(kmx::test::MessageBoxes().size(), c.warning ? 1u : 0u);
    TearDown();
  }
}

// ---- Pictures --------------------------------------------------------------------------
class DialogPictures : public ProgramTest, public testing::WithParamInterface<bool> {
 protected:
  bool OnMachine() const { return GetParam(); }
  // The suffix keeps the two parameter runs from overwriting each other: 101 becomes
  // vcfg_pictures/101_machine.png or vcfg_pictures/101_headless.png, relative to the working
  // directory.
  std::string Png(const std::string& name) const {
    std::filesystem::create_directories("vcfg_pictures");
    return "vcfg_pictures/" + name + (OnMachine() ? "_machine.png" : "_headless.png");
  }
  // Each test calls this before RunProgram. The desktop is kept in a member, so it outlasts this
  // call and stays up for the whole test.
  void Start() {
    if (OnMachine())
      machine_.emplace(DualBoard201());
    else
      headless_.emplace();
  }
  std::optional<kmx::Machine> machine_;
  std::optional<kmx::test::HeadlessDesktop> headless_;
};

TEST_P(DialogPictures, MainDialog) {
  Start();
  const bool machine = OnMachine();
  UserScript s;
  s.Picture(Png("101")).Run([machine] {
     const HWND d = gConfig.mainDialog;
     const Shot shot = Take(d);
     // In pixels: 317 * 6 / 4 = 475 wide and 211 * 13 / 8 = 342 high, both cut down.
     CheckDialog(shot, 317, 211);
     // The logo from the logo area's top left corner.
     const RECT logo = ScreenRectOf(d, IDC_LOGO);
     EXPECT_EQ(At(shot, logo.left, logo.top), kNavy);
     EXPECT_EQ(At(shot, logo.left - 1, logo.top), kWhite);
     // The colour strip one pixel inside its black frame: black first, white last.
     const RECT strip = ScreenRectOf(d, IDC_PALETTE_PICTURE);
     // Halfway down, so the samples cross the left and right frame and miss the top and bottom
     // one.
     const int mid = (strip.top + strip.bottom) / 2;
     EXPECT_EQ(At(shot, strip.left, mid), kBlack);
     // The right edge of a RECT is exclusive, so right - 1 is the last column.
     EXPECT_EQ(At(shot, strip.right - 1, mid), kBlack);
     EXPECT_EQ(At(shot, strip.right - 2, mid), kWhite);
     EXPECT_EQ(At(shot, strip.left + 1, mid), kBlack);
     // Just past nine sixteenths of the width inside the frame; the 2 extra pixels keep the sample
     // off the edge between two colours.
     EXPECT_EQ(At(shot, strip.left + 1 + (strip.right - strip.left - 2) * 9 / 16 + 2, mid), RGB(255, 0, 0));
     // Disabled text in the tool's grey: Calibration without a driver, the
     // orientation group with one screen.
     EXPECT_TRUE(Has(shot, ScreenRectOf(d, machine ? IDC_ORIENTATION_GROUP : IDC_CALIBRATION), kGreyText));
   }).Click(IDCANCEL);
  EXPECT_EQ(RunProgram("", s), 0);
}

TEST_P(DialogPictures, SmallDialogs) {
  Start();
  const bool machine = OnMachine();
  // Returns a check to be run later by the script, so the inner lambda copies its values. A
  // disabledId of 0 skips the search for grey text.
  auto check = [](int cx, int cy, int disabledId) {
    return [=] {
      const HWND d = GetActiveWindow();
      const Shot shot = Take(d);
      CheckDialog(shot, cx, cy);
      if (disabledId) {
        EXPECT_TRUE(Has(shot, ScreenRectOf(d, disabledId), kGreyText));
      }
    };
  };
  UserScript s;
  s.Click(IDC_LIST_ALL_MODES).Picture(Png("102")).Run(check(257, 141, 0)).Click(IDC_MODES_CANCEL);
  s.Click(IDC_PREFERENCES).Picture(Png("116")).Run(check(218, 92, machine ? 0 : IDC_SYNC_SWAP)).Click(IDCANCEL);
  s.Click(IDC_GRAPHICS_INFO).Picture(Png("1064")).Run(check(237, 198, 0)).Click(IDOK);
  // 75 Hz on a multi-sync monitor, or two screens without a driver, ask first.
  if (machine)
    s.Pick(IDC_REFRESH_LIST, 2);
  else
    s.Click(IDC_DUAL);
  // The first IDCANCEL closes the question, the second the main dialog.
  s.Click(IDC_MAIN_OK).Picture(Png("107")).Run(check(339, 146, 0)).Click(IDCANCEL).Click(IDCANCEL);
  EXPECT_EQ(RunProgram("", s), 0);
}

// The headless desktop playing the machine's board 201 through the escape
// hook: the dialogs show the same things, so their pixels must be the same.
ULONG PlayBoard201(const kmx::test::EscapeCall& call) {
  uint32_t first = 0;
  // For a vendor escape the first four bytes name the request; for QUERYESCSUPPORT they name the
  // escape asked about. Shorter input leaves 0.
  if (call.inSize >= 4) std::memcpy(&first, call.in, 4);
  if (call.escape == kmx::QUERYESCSUPPORT) return first == kmx::VendorEscape ? 1 : 0;
  if (call.escape != kmx::VendorEscape) return 0;
  if (first == kmx::VendorGetBoardCaps) return 201;
  // The monitor code sits in the low 16 bits and the dual flag in bit 16, giving 65553. This has
  // to agree with DualBoard201, or the two runs would show different dialogs.
  if (first == kmx::VendorGetMonitorInfo) return 17 | 1u << 16;  // multi-sync, dual-capable
  return 1;
}

// Walks one fixed tour and returns four pictures: main dialog, mode list, preferences and the
// question on OK. The caller supplies only how to run it, so both desktops get exactly the same
// steps.
std::vector<std::vector<uint8_t>> DialogPixels(const std::function<int(UserScript)>& run) {
  std::vector<std::vector<uint8_t>> shots;
  auto take = [&shots] {
    SetCursorPos(0, 0);  // the pointer off the dialogs
    shots.push_back(kmx::test::ReadWholeWindow(GetActiveWindow()));
  };
  UserScript s;
  s.Run(take);
  s.Click(IDC_LIST_ALL_MODES).Run(take).Click(IDC_MODES_CANCEL);
  s.Click(IDC_PREFERENCES).Run(take).Click(IDCANCEL);
  s.Pick(IDC_REFRESH_LIST, 2).Click(IDC_MAIN_OK).Run(take).Click(IDCANCEL).Click(IDCANCEL);
  EXPECT_EQ(run(s), 0);
  return shots;
}

TEST_F(ProgramTest, DialogsDrawTheSamePixelsOnTheMachineAndHeadless) {
  std::vector<std::vector<uint8_t>> machine, headless;
  {
    kmx::Machine m(DualBoard201());
    ASSERT_TRUE(m.ok());
    machine = DialogPixels([this](UserScript s) { return RunProgram("", std::move(s)); });
  }
  // Renews the fixture between the runs, after the block above has already destroyed the machine.
  TearDown();
  SetUp();
  {
    kmx::test::HeadlessDesktop desktop;
    ASSERT_TRUE(desktop.ok());
    // Must be in place before the program starts and asks for its board; it is cleared afterwards
    // so later headless tests do not see a 201.
    kmx::test::SetEscapeHook(PlayBoard201);
    headless = DialogPixels([this](UserScript s) { return RunProgram("", std::move(s)); });
    kmx::test::SetEscapeHook({});
  }
  // Both counts are checked first because the loop indexes headless and names by the size of
  // machine.
  ASSERT_EQ(machine.size(), 4u);
  ASSERT_EQ(headless.size(), 4u);
  const char* names[] = {"101", "102", "116", "107"};
  for (size_t i = 0; i < machine.size(); ++i) {
    SCOPED_TRACE(names[i]);
    // Two empty pictures would compare as equal, so an empty one has to fail by itself.
    ASSERT_FALSE(machine[i].empty());
    ASSERT_EQ(machine[i].size(), headless[i].size());
    size_t differing = 0;
    // Four bytes a pixel, of which the first three are compared; the alpha byte is left out.
    for (size_t k = 0; k < machine[i].size(); k += 4)
      if (std::memcmp(&machine[i][k], &headless[i][k], 3) != 0) ++differing;
    EXPECT_EQ(differing, 0u);
  }
}

// The name function ends the test names in Machine or Headless instead of an index, which helps
// when filtering.
INSTANTIATE_TEST_SUITE_P(Desktops, DialogPictures, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Machine" : "Headless"; });

}  // namespace
}  // namespace vcfg::test
