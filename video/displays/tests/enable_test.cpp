// Driver entry, device enabling, surface, modes, palette and the helper set
// on the simulated board.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "device.h"

namespace {

using kmxtest::Config;
using kmxtest::Device;
using kmxtest::Mode;

// Drives the display driver through its Drv entry points on a simulated board and checks what it
// leaves in the PDEV, the engine's records, the board's registers and its command words. Apart
// from the two driver entry tests, every test builds its own Device, whose constructor resets the
// driver's process-wide state, so the tests do not depend on their order. Control then follows the
// engine's sequence: enable the PDEV, complete it, enable the surface, and undo these in reverse.
// Tables of cases cover layouts, refusals and helper transitions. Expected colours are packed with
// red in the low byte and blue in the third.
constexpr ULONG kBgr(int r, int g, int b) { return ULONG(r) | ULONG(g) << 8 | ULONG(b) << 16; }

// DrvEnableDriver must write no field that does not fit in cj bytes, yet still report success,
// even for cj 0. With cj 4 the version fits and the count does not; with 8 both fit and the table
// pointer does not.
TEST(DriverEntry, EnableDataFilledAsFarAsTheSizeAllows) {
  struct Case {
    ULONG cj;
    bool version, count, table;
  } cases[] = {{0, false, false, false}, {4, true, false, false}, {8, true, true, false},
               {sizeof(DRVENABLEDATA), true, true, true}};
  for (const Case& c : cases) {
    // Recognisable start values: a field that still holds 0xDEAD or 0xBEEF afterwards was not
    // written, which a zeroed structure could not show as clearly.
    DRVENABLEDATA ded{0xDEAD, 0xBEEF, nullptr};
    EXPECT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION, c.cj, &ded));
    EXPECT_EQ(ded.iDriverVersion, c.version ? 0x00010002u : 0xDEADu) << c.cj;
    EXPECT_EQ(ded.c, c.count ? 23u : 0xBEEFu) << c.cj;
    EXPECT_EQ(ded.pdrvfn != nullptr, c.table) << c.cj;
  }
  DrvDisableDriver();
}

TEST(DriverEntry, TableHoldsTheTwentyThreeFunctions) {
  DRVENABLEDATA ded{};
  DrvEnableDriver(DDI_DRIVER_VERSION, sizeof ded, &ded);
  std::vector<ULONG> indices;
  for (ULONG i = 0; i < ded.c; ++i) {
    indices.push_back(ded.pdrvfn[i].iFunc);
    EXPECT_NE(ded.pdrvfn[i].pfn, nullptr);
  }
  // Comparing whole vectors checks the count and the order as well as the set of indices, so
  // adding, dropping or reordering a table entry means changing this list too.
  EXPECT_EQ(indices, (std::vector<ULONG>{0, 1, 2, 3, 4, 5, 12, 13, 14, 17, 18, 19, 22, 23, 24, 25, 29, 30, 40,
                                         41, 54, 55, 56}));
}

// ---- Enabling on one and two screens -----------------------------------------------------

struct LayoutCase {
  const char* name;
  uint32_t board, screens, arrangement;
  bool doubleDesktop;  // ScreenInfo byte 0 bit 3
  // The desktop size spans all screens. The horzRes and vertRes values, and the sizes in
  // millimetres beside them, describe one screen unless doubleDesktop is set: side by side at 1024
  // wide, horzRes is 1024 without the flag and 2048 with it, and horzSize goes from 320 to 640.
  ULONG desktopW, desktopH, horzRes, vertRes, horzSize, vertSize;
  // Read for two-screen cases alone; single-screen rows leave it empty.
  RECTL screen1;
};

class EnableLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(EnableLayout, DeviceRecordAndEngineRecords) {
  const LayoutCase& c = GetParam();
  kmx::BoardConfig config = Config(c.board, c.screens, c.arrangement);
  // The flag goes into every screen's record before the Board is built from the configuration, so
  // both screens of a dual layout agree on it.
  for (auto& info : config.screenInfo)
    info.desktopFlags = c.doubleDesktop ? kmx::SCREENINFO_DOUBLE_DESKTOP : 0;
  config.modes = {{1024, 768, 8, 60, kmx::VIDEO_MODE_COLOR | kmx::VIDEO_MODE_GRAPHICS, 1, 320, 240}};
  Device d(config);
  ASSERT_TRUE(d.Enable(Mode(1024, 768, 8)));
  PDEV* p = d.pdev;

  EXPECT_EQ(p->numScreens, c.screens);
  EXPECT_EQ(p->desktopWidth, c.desktopW);
  EXPECT_EQ(p->desktopHeight, c.desktopH);
  // A single screen reports direction 0 even though its row passes arrangement 1, so the
  // arrangement must count for nothing until there are two screens.
  EXPECT_EQ(p->dualDirection, c.screens == 2 ? c.arrangement : 0u);
  EXPECT_EQ(Glo_numScreens, c.screens);
  const RECTL& r0 = p->screens[0].screenRect;
  EXPECT_EQ((std::vector<LONG>{r0.left, r0.top, r0.right, r0.bottom}), (std::vector<LONG>{0, 0, 1024, 768}));
  if (c.screens == 2) {
    const RECTL& r1 = p->screens[1].screenRect;
    EXPECT_EQ((std::vector<LONG>{r1.left, r1.top, r1.right, r1.bottom}),
              (std::vector<LONG>{c.screen1.left, c.screen1.top, c.screen1.right, c.screen1.bottom}));
  }

  EXPECT_EQ(d.gdi.ulVersion, 0x3500u);
  EXPECT_EQ(d.gdi.ulHorzRes, c.horzRes);
  EXPECT_EQ(d.gdi.ulVertRes, c.vertRes);
  EXPECT_EQ(d.gdi.ulHorzSize, c.horzSize);
  EXPECT_EQ(d.gdi.ulVertSize, c.vertSize);
  // The desktop fields give the full extent with or without the double-desktop flag; the flag
  // changes just the resolution and size fields above.
  EXPECT_EQ(d.gdi.ulDesktopHorzRes, c.desktopW);
  EXPECT_EQ(d.gdi.ulDesktopVertRes, c.desktopH);
  EXPECT_EQ(d.gdi.cBitsPixel, 8u);
  // An 8-bit palette device reports the 20 static system colours here, not its 256 registers,
  // which the next field carries.
  EXPECT_EQ(d.gdi.ulNumColors, 20u);
  EXPECT_EQ(d.gdi.ulNumPalReg, 256u);
  EXPECT_EQ(d.gdi.ulVRefresh, 60u);
  EXPECT_EQ(d.devinfo.flGraphicsCaps, 0x150Cu | GCAPS_PALMANAGED);
  EXPECT_EQ(d.devinfo.iDitherFormat, BMF_8BPP);
  EXPECT_EQ(d.devinfo.hpalDefault, p->hpalDefault);
  EXPECT_NE(p->hpalDefault, 0u);

  // FIFO limits from the 512-word default; board 204 keeps one word back and
  // halves at 15.
  bool b204 = c.board == 204;
  for (ULONG i = 0; i < c.screens; ++i) {
    const ScreenRecord& s = p->screens[i];
    EXPECT_EQ(s.boardId, c.board);
    EXPECT_EQ(s.fifoCapacity, b204 ? 511u : 512u);
    // The same for both kinds of board: 512 - 17 = 495. Board 204 gets there from its capacity of
    // 511, less 16. FifoTooSmallForItsCapacities tests the low end of this sum.
    EXPECT_EQ(s.fifoAlmostEmptyFree, 495u);
    EXPECT_EQ(s.fifoHalfFree, b204 ? 15u : 256u);
    EXPECT_EQ(s.fifoMinFree, 15u);
  }

  // The mode is on the board and the 8-bit palette in its colour registers.
  EXPECT_EQ(d.board->width(), 1024u);
  EXPECT_EQ(d.board->height(), 768u);
  EXPECT_EQ(d.board->bitsPerPixel(), 8u);
  // Set by enabling the surface, not by enabling the PDEV; FailedModeSetLeavesTheDisplayUnclaimed
  // shows it still 0 when the mode set fails.
  EXPECT_EQ(p->enabled, 1u);
  // Samples both ends of the palette and both sides of the borders 9/10 and 245/246, where the ten
  // static colours at each end meet the entries between them. An offset or a swap of red and blue
  // would show up here.
  struct Entry {
    int index;
    ULONG bgr;
  } entries[] = {{0, kBgr(0, 0, 0)},       {9, kBgr(166, 202, 240)},   {10, kBgr(64, 32, 0)},
                 {245, kBgr(160, 192, 192)}, {246, kBgr(255, 251, 240)}, {255, kBgr(255, 255, 255)}};
  for (const Entry& e : entries)
    EXPECT_EQ(d.board->PaletteEntry(0, 0, e.index), e.bgr) << "entry " << e.index;
}

// Each name becomes part of the test's name, so it must be unique in the list and use letters,
// digits and underscores alone.
INSTANTIATE_TEST_SUITE_P(
    Boards, EnableLayout,
    ::testing::Values(
        LayoutCase{"b201_single", 201, 1, 1, false, 1024, 768, 1024, 768, 320, 240, {}},
        LayoutCase{"b202_single", 202, 1, 1, false, 1024, 768, 1024, 768, 320, 240, {}},
        LayoutCase{"b204_single", 204, 1, 1, false, 1024, 768, 1024, 768, 320, 240, {}},
        LayoutCase{"b201_side", 201, 2, 1, false, 2048, 768, 1024, 768, 320, 240, {1024, 0, 2048, 768}},
        LayoutCase{"b202_stacked", 202, 2, 2, false, 1024, 1536, 1024, 768, 320, 240, {0, 768, 1024, 1536}},
        LayoutCase{"b204_side", 204, 2, 1, false, 2048, 768, 1024, 768, 320, 240, {1024, 0, 2048, 768}},
        LayoutCase{"b201_side_double", 201, 2, 1, true, 2048, 768, 2048, 768, 640, 240, {1024, 0, 2048, 768}},
        LayoutCase{"b204_stacked_double", 204, 2, 2, true, 1024, 1536, 1024, 1536, 320, 480,
                   {0, 768, 1024, 1536}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Enable, ThirtyTwoBitsHasBitfieldPaletteAndNoPaletteManagement) {
  kmx::BoardConfig config = Config(201);
  config.modes = {{800, 600, 32, 72, kmx::VIDEO_MODE_COLOR | kmx::VIDEO_MODE_GRAPHICS, 1, 300, 220}};
  Device d(config);
  ASSERT_TRUE(d.Enable(Mode(800, 600, 32, 72)));
  EXPECT_EQ(d.devinfo.iDitherFormat, BMF_32BPP);
  EXPECT_EQ(d.devinfo.flGraphicsCaps & GCAPS_PALMANAGED, 0u);
  // 2 to the power 24, the colours of three 8-bit channels; the top byte of a 32-bit pixel adds
  // none.
  EXPECT_EQ(d.gdi.ulNumColors, 0x1000000u);
  EXPECT_EQ(d.gdi.ulHTOutputFormat, 7u);
  EXPECT_EQ(d.pdev->paletteEntries, nullptr);
  EXPECT_EQ(d.pdev->stateModeBase, 2u);
  EXPECT_EQ(d.pdev->drawStateWord, 0x12u);
  ASSERT_NE(d.pdev->psoShadow, nullptr);
  // Four bytes for each of 800 pixels, 3200 in all, with no padding. The sign matters too: a
  // positive delta means the shadow's rows run top-down.
  EXPECT_EQ(d.pdev->psoShadow->lDelta, 4 * 800);
}

// The caller offers room for 19 handles and the driver has 6 patterns. Filling the array with a
// sentinel first proves that slots 6 to 18 are left alone and not zeroed.
TEST(Enable, PatternHandlesNeverExceedTheRecord) {
  Device d(Config(201));
  HSURF sentinel = 0xABCD;
  for (HSURF& h : d.patterns) h = sentinel;
  ASSERT_TRUE(d.EnablePdev(Mode(1024, 768, 8), 19));
  EXPECT_EQ(d.pdev->cPatterns, 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(d.patterns[i], d.pdev->hsurfPatterns[i]);
  for (int i = 6; i < 19; ++i) EXPECT_EQ(d.patterns[i], sentinel);
}

// ---- Refused enables -----------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  // Changes the configuration before the Board is built from it, while inject acts on the finished
  // Board, for example to make a control request fail. Either may be null when a case does not
  // need it.
  std::function<void(kmx::BoardConfig&)> configure;
  std::function<void(kmx::Board&)> inject;
  DEVMODEW mode;
  // The buffer sizes the driver is told it has; the real buffers in Device are not shortened.
  ULONG cjCaps, cjDevInfo;
};

class EnableRefused : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(EnableRefused, ReturnsNullAndLeavesTheOneTimeSetUpPending) {
  const RefusalCase& c = GetParam();
  kmx::BoardConfig config = Config(201);
  if (c.configure) c.configure(config);
  Device d(config);
  if (c.inject) c.inject(*d.board);
  DEVMODEW dm = c.mode;
  // Called directly and not through EnablePdev, because the case chooses the buffer sizes. The
  // mode is copied first since the driver takes a pointer it may write through.
  EXPECT_EQ(DrvEnablePDEV(&dm, nullptr, 6, d.patterns, c.cjCaps, &d.gdi, c.cjDevInfo, &d.devinfo, nullptr,
                          nullptr, d.miniport),
            nullptr);
  // Device's constructor set this to 1. A refused enable must leave it so, or the next PDEV would
  // skip the one-time set-up that never finished; the successful enable below turns it to 0.
  EXPECT_EQ(do_oncef, 1);
  // Lifts the injected failure, so that the retry meets a working board.
  d.board->ClearFailures();
  EXPECT_TRUE(d.EnablePdev(Mode(1024, 768, 8))) << "the next enable still succeeds";
  EXPECT_EQ(do_oncef, 0);
}

// The two size cases are each one byte below what the other rows pass, 263 against 264 and 295
// against 296, and keep the other size at its usual value, so just one limit is tested at a time.
INSTANTIATE_TEST_SUITE_P(
    Cases, EnableRefused,
    ::testing::Values(
        RefusalCase{"small_gdiinfo", nullptr, nullptr, Mode(1024, 768, 8), 263, 296},
        RefusalCase{"small_devinfo", nullptr, nullptr, Mode(1024, 768, 8), 264, 295},
        RefusalCase{"mode_list_fails", nullptr,
                    [](kmx::Board& b) { b.FailControl("", kmx::IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES); },
                    Mode(1024, 768, 8), 264, 296},
        RefusalCase{"screens_config_fails", nullptr,
                    [](kmx::Board& b) { b.FailControl("", kmx::IOCTL_KMX_QUERY_SCREENS_CONFIG); },
                    Mode(1024, 768, 8), 264, 296},
        RefusalCase{"screen_info_fails", nullptr,
                    [](kmx::Board& b) { b.FailControl("", kmx::IOCTL_KMX_QUERY_SCREEN_INFO); },
                    Mode(1024, 768, 8), 264, 296},
        RefusalCase{"no_matching_mode", nullptr, nullptr, Mode(1234, 567, 8), 264, 296},
        RefusalCase{"sixteen_bits", nullptr, nullptr, Mode(800, 600, 16), 264, 296}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EnableRefused, FifoTooSmallForItsCapacities) {
  // 17 words would leave an almost-empty FIFO 0 free words: a writer waiting
  // for one word would never get it.
  struct Case {
    // The border is the same for both boards: 18 words give 18 - 17 = 1 free word and enable,
    // while 17 give 0 and are refused. Board 204's held-back word does not move it.
    uint32_t board, size;
    bool enables;
  } cases[] = {{201, 16, false}, {201, 17, false}, {201, 18, true}, {204, 17, false}, {204, 18, true}};
  for (const Case& c : cases) {
    kmx::BoardConfig config = Config(c.board);
    config.screenInfo[0].inputFifoSize = c.size;
    Device d(config);
    EXPECT_EQ(d.EnablePdev(Mode(1024, 768, 8)), c.enables) << c.board << " " << c.size;
    if (c.enables) {
      EXPECT_EQ(d.pdev->screens[0].fifoAlmostEmptyFree, 1u);
    }
  }
}

// ---- Second PDEV, mode list, switching, disabling ---------------------------------------

TEST(Enable, SecondPdevReusesTheOneTimeServicesAfterWaitingForDma) {
  Device d(Config(201));
  ASSERT_TRUE(d.Enable());
  // Kept for comparison: an equal handle after the second enable shows that the DMA device was not
  // opened again.
  HANDLE dma0 = ZqDmaDeviceHandle[0];
  EXPECT_NE(dma0, 0u);
  ULONG id;
  {
    CritSecLock lock;
    // Taking an id moves the counter to id + 1. If the second enable set the mapping cache up
    // again, the counter would no longer hold that value.
    id = ZqGetFileMappingID();
  }
  // A manual-reset event created already signalled, so the driver's wait for the transfer ends at
  // once and the test cannot hang on it.
  HANDLE done = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  CurrentDmaEvent[0] = done;
  CurrentContextType[0] = kContextRequestDma;

  DEVMODEW dm = Mode(1024, 768, 8);
  GDIINFO gdi{};
  DEVINFO di{};
  HSURF pats[6];
  auto* second = static_cast<PDEV*>(
      DrvEnablePDEV(&dm, nullptr, 6, pats, sizeof gdi, &gdi, sizeof di, &di, nullptr, nullptr, d.miniport));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ZqDmaDeviceHandle[0], dma0);
  EXPECT_EQ(FileMappingID, id + 1) << "the mapping cache was not set up again";
  EXPECT_EQ(CurrentDmaEvent[0], 0u) << "the transfer in flight was waited for";
  // Device tracks and disables just the first PDEV, so this one must be disabled by hand while the
  // miniport handle they share is still open.
  DrvDisablePDEV(second);
  CloseHandle(done);
}

TEST(Modes, ListedWithAndWithoutBuffer) {
  const uint32_t gfx = kmx::VIDEO_MODE_COLOR | kmx::VIDEO_MODE_GRAPHICS;
  struct Case {
    uint32_t screens, arrangement;
    ULONG widthFactor, heightFactor;
  } cases[] = {{1, 1, 1, 1},
               {2, kmx::kArrangementSideBySide, 2, 1},
               {2, kmx::kArrangementStacked, 1, 2},
               {2, 0, 1, 2},  // any other arrangement stacks, in the list as on the desktop
               {2, 3, 1, 2}};
  for (const Case& c : cases) {
    kmx::BoardConfig config = Config(202, c.screens, c.arrangement);
    config.modes = {{640, 480, 8, 60, gfx, 1, 0, 0},
                    {800, 600, 16, 60, gfx, 1, 0, 0},
                    {800, 600, 24, 60, gfx, 1, 0, 0},
                    {80, 25, 8, 60, kmx::VIDEO_MODE_COLOR, 1, 0, 0},
                    {1024, 768, 32, 72, gfx, 1, 0, 0},
                    {1280, 1024, 8, 87, gfx | kmx::VIDEO_MODE_INTERLACED, 1, 0, 0}};
    Device d(config);
    ASSERT_TRUE(d.EnablePdev(Mode(640, 480, 8)));  // sets the dual-screen layout the list uses
    EXPECT_EQ(d.pdev->desktopWidth, 640u * c.widthFactor) << c.arrangement;
    EXPECT_EQ(d.pdev->desktopHeight, 480u * c.heightFactor) << c.arrangement;

    // Without a buffer the answer is an upper bound: it counts all six board modes before
    // filtering, 6 * 188 = 1128 bytes. The call with a buffer then returns the bytes really
    // written, 3 * 188 = 564. Callers must use that second value as the list's length.
    EXPECT_EQ(DrvGetModes(d.miniport, 0, nullptr), 6u * 188);
    std::vector<DEVMODEW> modes(6);
    ULONG bytes = DrvGetModes(d.miniport, 6 * 188, modes.data());
    ASSERT_EQ(bytes, 3u * 188) << "16-, 24-bit and text modes are not offered";
    // Kept modes stay in the board's order, and the two-screen factors apply to pixels alone: 640
    // by 480 becomes 1280 by 480 side by side and 640 by 960 stacked.
    struct Want {
      ULONG w, h, bpp, hz, flags;
    } want[] = {{640, 480, 8, 60, 0}, {1024, 768, 32, 72, 0}, {1280, 1024, 8, 87, DM_INTERLACED}};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(modes[i].dmPelsWidth, want[i].w * c.widthFactor);
      EXPECT_EQ(modes[i].dmPelsHeight, want[i].h * c.heightFactor);
      EXPECT_EQ(modes[i].dmBitsPerPel, want[i].bpp);
      EXPECT_EQ(modes[i].dmDisplayFrequency, want[i].hz);
      EXPECT_EQ(modes[i].dmDisplayFlags, want[i].flags);
      EXPECT_EQ(modes[i].dmSize, 188);
      EXPECT_EQ(modes[i].dmSpecVersion, 0x320);
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(modes[i].dmDeviceName)), u"KMXI");
    }
    // Room for one entry in an array of two. The driver must stop at the first mode and report 188
    // bytes, leaving the marker in the second entry.
    DEVMODEW one[2] = {};
    one[1].dmPelsWidth = 0x5555;
    EXPECT_EQ(DrvGetModes(d.miniport, 188, one), 188u);
    EXPECT_EQ(one[0].dmPelsWidth, 640u * c.widthFactor);
    EXPECT_EQ(one[1].dmPelsWidth, 0x5555u) << "nothing past the buffer";
  }
}

TEST(AssertMode, SwitchesAwayAndBack) {
  Device d(Config(201));
  ASSERT_TRUE(d.Enable());
  // Set to a known context so that the change to kContextUnknown is visible. After the display was
  // given away, the driver may no longer assume its GDI state is loaded.
  CurrentContextType[0] = kContextGdi;
  DrvAssertMode(d.pdev, FALSE);
  EXPECT_EQ(d.pdev->enabled, 0u);
  EXPECT_EQ(d.board->width(), d.board->config().bootWidth) << "the boot display is back";
  EXPECT_EQ(CurrentContextType[0], kContextUnknown);
  DrvAssertMode(d.pdev, TRUE);
  EXPECT_EQ(d.pdev->enabled, 1u);
  EXPECT_EQ(d.board->width(), 1024u);
}

TEST(Disable, ReverseOrderFreesWhatEnablingMade) {
  Device d(Config(201));
  ASSERT_TRUE(d.Enable());
  // The handles are copied out now because the PDEV that holds them is gone after DrvDisablePDEV.
  HSURF shadow = d.pdev->hsurfShadow;
  HPALETTE pal = d.pdev->hpalDefault;
  HSURF pattern = d.pdev->hsurfPatterns[0];
  ASSERT_NE(kmx::gdi::PaletteObject(pal), nullptr);
  // The surface is unlocked before it is disabled, as Device::Disable does. Clearing so, surface
  // and pdev along the way keeps Device's destructor from releasing them a second time.
  EngUnlockSurface(d.so);
  d.so = nullptr;
  DrvDisableSurface(d.pdev);
  d.surface = 0;
  EXPECT_EQ(EngLockSurface(shadow), nullptr) << "shadow deleted with the surface";
  DrvDisablePDEV(d.pdev);
  d.pdev = nullptr;
  EXPECT_EQ(kmx::gdi::PaletteObject(pal), nullptr) << "palette deleted";
  EXPECT_EQ(EngLockSurface(pattern), nullptr) << "patterns deleted";
  DrvDisableDriver();
}

TEST(EnableSurface, FailedModeSetLeavesTheDisplayUnclaimed) {
  Device d(Config(201));
  ASSERT_TRUE(d.EnablePdev());
  // The last argument limits the failure to one request, so the second attempt goes through
  // without ClearFailures. It also shows that a PDEV stays usable after a failed surface enable.
  d.board->FailControl("", kmx::IOCTL_VIDEO_SET_CURRENT_MODE, ERROR_GEN_FAILURE, 1);
  EXPECT_EQ(DrvEnableSurface(d.pdev), 0u);
  EXPECT_EQ(d.pdev->enabled, 0u);
  EXPECT_TRUE(d.EnableSurface());
  EXPECT_EQ(d.pdev->enabled, 1u);
}

// ---- Palette -----------------------------------------------------------------------------

TEST(SetPalette, LoadsTheRangeAndRefusesOneBeyond256) {
  Device d(Config(201));
  ASSERT_TRUE(d.Enable());
  std::vector<ULONG> colours(256);
  // Each index gets its own colour, so a shifted load would be noticed. The set flags byte must
  // not reach the board: the entries read back below are compared without it.
  for (ULONG i = 0; i < 256; ++i) colours[i] = kBgr(int(i), 255 - int(i), 7) | 0x01000000;  // flags byte set
  HPALETTE pal = EngCreatePalette(PAL_INDEXED, 256, colours.data(), 0, 0, 0);
  PALOBJ* po = kmx::gdi::PaletteObject(pal);
  ASSERT_NE(po, nullptr);

  struct Case {
    ULONG start, count;
    BOOL result;
  } cases[] = {{250, 6, TRUE}, {0, 256, TRUE}, {250, 7, FALSE}, {257, 0, FALSE}, {1, 0xFFFFFFFF, FALSE}};
  for (const Case& c : cases) EXPECT_EQ(DrvSetPalette(d.pdev, po, 0, c.start, c.count), c.result) << c.start;
  for (ULONG i : {0u, 128u, 255u}) EXPECT_EQ(d.board->PaletteEntry(0, 0, i), kBgr(int(i), 255 - int(i), 7));
  // The test made this palette itself, so disabling the device does not free it.
  EngDeletePalette(pal);
}

// ---- Helper set --------------------------------------------------------------------------

struct HelperCase {
  const char* name;
  uint32_t screens;
  ULONG glWindows;
  bool startQuick;
  // Nonzero demands the full set; 0 lets the driver choose from the number of screens and GL
  // windows.
  ULONG forceFull;
  bool quickAfter;
  bool stateLoaded;  // the state image went to screen 0
  // Checked when true; a false here makes no claim about fifoFree.
  bool fifoZeroed;
};

class HelperSet : public ::testing::TestWithParam<HelperCase> {};

TEST_P(HelperSet, Transition) {
  const HelperCase& c = GetParam();
  Device d(Config(201, c.screens));
  ASSERT_TRUE(d.Enable());
  PDEV* p = d.pdev;
  // Held across the whole transition. Being declared after the Device, it is released before the
  // Device's destructor disables the driver.
  CritSecLock lock;
  // No GL window may exist while the starting set is installed, or the Quick set would be refused.
  // The case's own count is put in place afterwards, so the second call sees it as a change.
  numGLWindows = 0;
  ZqValidateGDIHelpers(p, c.startQuick ? 0 : 1);
  ASSERT_EQ(p->quickHelpersInstalled != 0, c.startQuick);
  numGLWindows = c.glWindows;
  // These values make the effects visible: 100 differs from the 0 that some transitions write, and
  // the request flag must be cleared by the call. The log is emptied last, so it holds nothing but
  // words of the transition itself.
  p->screens[0].fifoFree = 100;
  p->revalidateHelpers = 1;
  d.board->ClearWordLog(0);

  ZqValidateGDIHelpers(p, c.forceFull);

  EXPECT_EQ(p->quickHelpersInstalled != 0, c.quickAfter);
  EXPECT_EQ(p->revalidateHelpers, 0u);
  // All five helper pointers must switch together; a mixture of Quick and full helpers would rest
  // on different assumptions about the state on the board.
  const char* suffix = c.quickAfter ? "Quick" : "";
  EXPECT_EQ(std::string(ZqHelperName(reinterpret_cast<const void*>(p->SolidFill))),
            std::string("ZqSolidFill") + suffix);
  EXPECT_EQ(std::string(ZqHelperName(reinterpret_cast<const void*>(p->PatternFill))),
            std::string("ZqPatternFill") + suffix);
  EXPECT_EQ(std::string(ZqHelperName(reinterpret_cast<const void*>(p->BitmapToScreen))),
            std::string("ZqBitmapToScreen") + suffix);
  EXPECT_EQ(std::string(ZqHelperName(reinterpret_cast<const void*>(p->ScreenToScreen))),
            std::string("ZqScreenToScreen") + suffix);
  EXPECT_EQ(std::string(ZqHelperName(reinterpret_cast<const void*>(p->TextOut))),
            std::string("ZqTextOut") + suffix);
  std::vector<uint32_t> expected;
  if (c.stateLoaded) expected = {eng::kLoadProtectedState, 0, 0, 0x7FFF, 0x10C0, 0xFFFFFF, 0, 0, 0, 0x13};
  // When no state load is expected the vector is empty, so this also proves that the transition
  // sent no words at all to screen 0.
  EXPECT_EQ(d.board->WordLog(0), expected);
  if (c.fifoZeroed) {
    EXPECT_EQ(p->screens[0].fifoFree, 0u);
  }
  numGLWindows = 0;
}

INSTANTIATE_TEST_SUITE_P(
    Transitions, HelperSet,
    ::testing::Values(HelperCase{"full_to_quick", 1, 0, false, 0, true, true, false},
                      HelperCase{"quick_stays", 1, 0, true, 0, true, false, false},
                      HelperCase{"quick_forced_full", 1, 0, true, 1, false, false, false},
                      HelperCase{"quick_gl_window", 1, 1, true, 0, false, false, true},
                      HelperCase{"full_gl_window_stays", 1, 1, false, 0, false, false, false},
                      HelperCase{"two_screens_always_full", 2, 0, false, 0, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A forced switch to the full set lasts one drawing: the full helper
// reloads the GDI state and asks for the helpers again, and the next call
// draws with the Quick set.
TEST(HelperSet, ForcedFullSetLastsOneDrawing) {
  Device d(Config(201));
  ASSERT_TRUE(d.Enable());
  PDEV* p = d.pdev;
  {
    CritSecLock lock;
    ZqValidateGDIHelpers(p, 0);
    ZqValidateGDIHelpers(p, 1);
  }
  ASSERT_EQ(p->quickHelpersInstalled, 0u);
  // With the context unknown, the first copy cannot take the GDI state as loaded and has to send
  // the state image looked for below.
  CurrentContextType[0] = kContextUnknown;
  RECTL dst{100, 100, 110, 110};
  POINTL at{0, 0};
  d.board->ClearWordLog(0);
  ASSERT_TRUE(DrvCopyBits(d.so, d.so, nullptr, nullptr, &dst, &at));
  // Copied before the second drawing, so the words searched belong to the first one alone.
  const std::vector<uint32_t> words = d.board->WordLog(0);
  EXPECT_NE(std::find(words.begin(), words.end(), kLoadGdiState), words.end()) << "state image reloaded";
  // The first copy asks for the helpers again but still finishes on the full set; the second acts
  // on the request before it draws, which installs the Quick set and clears the flag.
  EXPECT_EQ(p->revalidateHelpers, 1u);
  EXPECT_EQ(p->quickHelpersInstalled, 0u);
  ASSERT_TRUE(DrvCopyBits(d.so, d.so, nullptr, nullptr, &dst, &at));
  EXPECT_EQ(p->quickHelpersInstalled, 1u);
  EXPECT_EQ(p->revalidateHelpers, 0u);
}

TEST(HelperSet, AssertModeReturnsToTheFullSet) {
  Device d(Config(201));
  ASSERT_TRUE(d.Enable());
  {
    CritSecLock lock;
    ZqValidateGDIHelpers(d.pdev, 0);
  }
  ASSERT_EQ(d.pdev->quickHelpersInstalled, 1u);
  // Asserted while the display is already enabled: the return to the full set does not depend on
  // switching away first.
  DrvAssertMode(d.pdev, TRUE);
  EXPECT_EQ(d.pdev->quickHelpersInstalled, 0u);
  EXPECT_STREQ(ZqHelperName(reinterpret_cast<const void*>(d.pdev->SolidFill)), "ZqSolidFill");
}

}  // namespace
