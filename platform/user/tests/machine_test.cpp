/*
 * Runs the simulated machine against a stub display driver that records the calls it gets, and
 * checks which calls arrive, in what order and with what data. The fixture loads the stub itself
 * and holds a pointer to its record, through which tests set the stub's modes, hooks and failures
 * before the machine starts. Taken empties the call log, so each comparison covers just the calls
 * since the last one. Window notifications gather in a list of their own, which the tests clear
 * step by step. Where the engine may draw in the driver's place, the tests read pixels back as
 * well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "kmx/board.h"
#include "kmx/machine.h"
#include "kmx/registry_test.h"
#include "kmx/user_test.h"
#include "stub_driver.h"

// Stands in the global namespace, where RECTL lives, so that argument-dependent lookup finds it
// when vectors of rectangles are compared inside the standard library and the test framework.
static bool operator==(const RECTL& a, const RECTL& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The function is compiled as C, so it needs C linkage here; a C++ declaration would look for a
// mangled name and fail to link.
extern "C" uint32_t KmxTestDefaultBoardFromC(void);

// The test framework finds this by its argument type and prints edges in a failure message instead
// of raw bytes.
static void PrintTo(const RECTL& r, std::ostream* os) {
  *os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace {

// Every mode has 32 bits per pixel at 60 Hz, which is the "x32@60" in the recorded EnablePDEV
// calls. The remaining fields are zero.
DEVMODEW Mode(DWORD w, DWORD h) {
  DEVMODEW m{};
  m.dmSize = sizeof m;
  m.dmPelsWidth = w;
  m.dmPelsHeight = h;
  m.dmBitsPerPel = 32;
  m.dmDisplayFrequency = 60;
  return m;
}

// The stub stays loaded by the test, so its record outlives the machine.
class StubMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryA("kmxuserstub");
    ASSERT_NE(module_, 0u);
    // The record belongs to the loaded module, so it is reset here to keep one test's settings and
    // log out of the next.
    stub_ = GetProcAddressAs<StubStateProc>(module_, "StubGetState")();
    *stub_ = StubState{};
    // The first mode is the one the default configuration asks for. Tests that need a different
    // list replace or extend it before they start the machine.
    stub_->modes = {Mode(1280, 1024), Mode(640, 480)};
  }
  void TearDown() override {
    // Stopping calls into the driver, so it has to come before the fixture gives up its own hold
    // on the module.
    kmx::StopMachine();
    FreeLibrary(module_);
  }
  // Uses the default configuration apart from the driver's name. Changes to the stub's hooks,
  // table or modes belong before this call, since the machine takes them up as it starts.
  bool Start() {
    kmx::MachineConfig config;
    config.driver = "kmxuserstub";
    return kmx::StartMachine(config);
  }
  // Calls recorded since the last look.
  std::vector<std::string> Taken() {
    std::vector<std::string> c;
    // The swap hands over the log and leaves an empty one in the record, so no call is reported
    // twice.
    c.swap(stub_->calls);
    return c;
  }
  HMODULE module_ = 0;
  StubState* stub_ = nullptr;
};

using Calls = std::vector<std::string>;

TEST_F(StubMachine, EnablesSwitchesChangesModeAndShutsDownInOrder) {
  ASSERT_TRUE(Start());
  // GetModes is called twice, first with no buffer to learn the size and then with one that fits:
  // two modes of 188 bytes make 376. The pointer is set before the desktop is painted.
  EXPECT_EQ(Taken(), (Calls{"EnableDriver", "GetModes 0", "GetModes 376", "EnablePDEV 1280x1024x32@60 patterns 6",
                            "CompletePDEV", "EnableSurface", "SetPointerShape 32x64", "BitBlt F0F0"}));
  EXPECT_NE(stub_->hDriver, 0u);
  EXPECT_NE(stub_->hDriver, INVALID_HANDLE_VALUE);

  // Away from the desktop nothing is drawn; back, the desktop is painted again.
  ASSERT_TRUE(kmx::SwitchDisplay(false));
  HDC screen = GetDC(0);
  // Drawn while the display is away, so it must leave no trace: the log below has a single BitBlt,
  // the repaint after the return.
  PatBlt(screen, 0, 0, 10, 10, BLACKNESS);
  ReleaseDC(0, screen);
  ASSERT_TRUE(kmx::SwitchDisplay(true));
  EXPECT_EQ(Taken(), (Calls{"AssertMode 0", "AssertMode 1", "SetPointerShape 32x64", "BitBlt F0F0"}));

  // The new device comes up before the old one goes; the desktop follows it.
  ASSERT_TRUE(kmx::SetDisplayMode(640, 480));
  // The driver stays loaded through a mode change, so EnableDriver does not appear again. The old
  // device gives up the display before the new one is enabled, and it is torn down once the new
  // surface exists. Repainting and setting the pointer come last, as they need the new surface.
  EXPECT_EQ(Taken(), (Calls{"GetModes 0", "GetModes 376", "AssertMode 0", "EnablePDEV 640x480x32@60 patterns 6",
                            "CompletePDEV", "EnableSurface",
                            "DisableSurface", "DisablePDEV", "BitBlt F0F0", "DescribePixelFormat 0 0",
                            "SetPointerShape 32x64"}));
  RECT r;
  ASSERT_TRUE(GetClientRect(GetDesktopWindow(), &r));
  EXPECT_EQ(r.right, 640);

  kmx::StopMachine();
  // Shutdown undoes the start in reverse: the surface, then its device, then the driver.
  EXPECT_EQ(Taken(), (Calls{"DisableSurface", "DisablePDEV", "DisableDriver"}));
  EXPECT_EQ(GetDesktopWindow(), 0u);
}

TEST_F(StubMachine, OnlyChangesOfDisplayOwnershipReachTheDriver) {
  ASSERT_TRUE(Start());
  Taken();
  ASSERT_TRUE(kmx::SwitchDisplay(false));
  // A second request for the state already in force succeeds but does not reach the driver, so one
  // AssertMode is recorded for the two calls.
  ASSERT_TRUE(kmx::SwitchDisplay(false));
  EXPECT_EQ(Taken(), (Calls{"AssertMode 0"}));
  // Away, the mode stays as it is and the display stays away.
  SetLastError(0);
  // Refused before the mode list is even read, which the empty log shows. After the return the
  // same request succeeds.
  EXPECT_FALSE(kmx::SetDisplayMode(640, 480));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(Taken().empty());
  ASSERT_TRUE(kmx::SwitchDisplay(true));
  ASSERT_TRUE(kmx::SwitchDisplay(true));
  EXPECT_EQ(Taken(), (Calls{"AssertMode 1", "SetPointerShape 32x64", "BitBlt F0F0"}));
  EXPECT_TRUE(kmx::SetDisplayMode(640, 480));
}

// The C function packs two defaults into one number: board 201 and width 1280 give 2010000 + 1280
// = 2011280.
TEST(MachineInterface, DefaultsReachPlainC) { EXPECT_EQ(KmxTestDefaultBoardFromC(), 201u * 10000u + 1280u); }

TEST_F(StubMachine, ModeChangeOutcomes) {
  stub_->modes.push_back(Mode(800, 600));
  // The 800x600 mode is listed but its device fails to come up, so the change gets past the list
  // and breaks off in EnablePDEV. With three modes the list takes 3 * 188 = 564 bytes.
  stub_->failEnablePdevWidth = 800;
  struct Case {
    const char* name;
    DWORD width, height;
    bool ok;
    Calls expected;
  };
  const Case cases[] = {
      {"not listed: nothing touched", 1024, 768, false, {"GetModes 0", "GetModes 564"}},
      {"the new device fails: the old one comes back",
       800,
       600,
       false,
       {"GetModes 0", "GetModes 564", "AssertMode 0", "EnablePDEV 800x600x32@60 patterns 6", "AssertMode 1",
        "SetPointerShape 32x64", "BitBlt F0F0"}},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh machine, so the outcome of one failed change cannot affect the next.
    ASSERT_TRUE(Start());
    Taken();
    EXPECT_EQ(kmx::SetDisplayMode(c.width, c.height), c.ok) << c.name;
    EXPECT_EQ(Taken(), c.expected) << c.name;
    RECT r;
    GetClientRect(GetDesktopWindow(), &r);
    // Whether the mode is missing from the list or its device fails, the desktop keeps its old
    // width.
    EXPECT_EQ(r.right, 1280) << c.name;
    kmx::StopMachine();
  }
}

TEST_F(StubMachine, ModeChangeCarriesWindowObjectsToTheNewSurface) {
  ASSERT_TRUE(Start());
  HWND w = CreateWindowExA(0, "gl", "", WS_POPUP | WS_VISIBLE, 10, 10, 64, 64, 0, 0, 0, nullptr);
  HDC dc = GetDC(w);
  // Setting a pixel format is what gives the window its object in the driver, and the mode change
  // has to carry that object over.
  ASSERT_TRUE(SetPixelFormat(dc, 1, nullptr));
  Taken();
  ASSERT_TRUE(kmx::SetDisplayMode(640, 480));
  const Calls calls = Taken();
  // Gives the position of a call in the log, or the log's length if it is absent.
  const auto at = [&](const char* call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
  EXPECT_LT(at("EnableSurface"), at("Clip 32"));     // the old object goes once the new device is up
  EXPECT_LT(at("Clip 32"), at("DisableSurface"));    // and before the old surface
  EXPECT_LT(at("DisablePDEV"), at("SetPixelFormat 1"));
  // An absent call has the log's length as its position and would pass the comparison above, so
  // its presence is checked separately.
  EXPECT_LT(size_t(at("SetPixelFormat 1")), calls.size());
  EXPECT_EQ(GetPixelFormat(dc), 1);
  // The old surface's object and its replacement each have an entry. The first entry's pointer is
  // null once that object is deleted, and the last one belongs to the new surface.
  ASSERT_EQ(stub_->windows.size(), 2u);
  EXPECT_NE(stub_->windows.back().pwo, nullptr);
  EXPECT_EQ(stub_->windows[0].pwo, nullptr);  // deleted
  // The application did not set the format again after the mode change; swapping works with the
  // object the machine made for it.
  EXPECT_TRUE(SwapBuffers(dc));
  ReleaseDC(w, dc);
}

TEST_F(StubMachine, BoardReportsItsConfigurationAndTheMiniportItsHardware) {
  // The export is compared as a whole at the end, so nothing written earlier may remain.
  kmx::test::ResetRegistry();
  kmx::MachineConfig config;
  config.driver = "kmxuserstub";
  config.monitorCode = 7;
  config.dualCapable = false;
  config.boardFlags = kmx::SCREENINFO_TEXTURE;
  config.chipType = "Chip";
  config.memorySize = 0x01000000;
  ASSERT_TRUE(kmx::StartMachine(config));
  // Asks the miniport directly through its device name, so the answers show the configuration
  // without the display driver in between.
  const HANDLE miniport = CreateFileA((std::string("\\\\.\\") + kmx::kMiniportDevice).c_str(), GENERIC_READ, 0,
                                      nullptr, OPEN_EXISTING, 0, 0);
  ASSERT_NE(miniport, INVALID_HANDLE_VALUE);
  uint32_t screen = 0;
  kmx::ScreenInfo info{};
  kmx::ScreensConfig screens{};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(miniport, kmx::IOCTL_KMX_QUERY_SCREEN_INFO, &screen, 4, &info, sizeof info, &returned, nullptr));
  EXPECT_EQ(info.monitorCode, 7);
  EXPECT_EQ(info.boardFlags, kmx::SCREENINFO_TEXTURE);
  ASSERT_TRUE(DeviceIoControl(miniport, kmx::IOCTL_KMX_QUERY_SCREENS_CONFIG, nullptr, 0, &screens, sizeof screens, &returned,
                              nullptr));
  // Bit 0 follows dualCapable, which was set to false above.
  EXPECT_EQ(screens.capabilities & 1, 0);
  CloseHandle(miniport);
  // The chip text and memory size come from this configuration; the DAC and adapter texts were not
  // set here, so their defaults show up. Texts are stored as UTF-16 with a closing NUL, so "Chip"
  // takes ten bytes.
  EXPECT_EQ(kmx::test::SaveRegistry(),
            "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\kmxivdd\\Device0]\n"
            "\"HardwareInformation.ChipType\"=hex:43,00,68,00,69,00,70,00,00,00\n"
            "\"HardwareInformation.DACType\"=hex:4b,00,4d,00,58,00,20,00,52,00,41,00,4d,00,44,00,41,00,43,00,00,00\n"
            "\"HardwareInformation.AdapterString\"=hex:4b,00,4d,00,58,00,00,00\n"
            "\"HardwareInformation.MemorySize\"=dword:01000000\n");
  kmx::test::ResetRegistry();
}

TEST_F(StubMachine, MissingDriverLibraryFailsTheStart) {
  kmx::MachineConfig config;
  config.driver = "kmxnosuchdriver";
  EXPECT_FALSE(kmx::StartMachine(config));
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(kmx::MachineRunning());
  EXPECT_TRUE(Start());  // the board of the failed start is gone
}

TEST_F(StubMachine, ConfigurationsTheFamilyDoesNotHaveAreRefused) {
  struct Case {
    const char* name;
    uint32_t boardId, screens, arrangement;
  };
  // Each row breaks one rule: an id outside the family, a screen count other than one or two, or
  // two screens with an arrangement of 0 or 3. The values beside the broken one are accepted
  // elsewhere, so the refusal can be put down to it.
  const Case cases[] = {
      {"no board", 0, 1, 1},           {"unknown board", 999, 1, 1},
      {"below the family", 200, 1, 1}, {"no screen", 201, 0, 1},
      {"three screens", 201, 3, 1},    {"two screens arranged no known way", 201, 2, 0},
      {"two screens, arrangement 3", 204, 2, 3},
  };
  for (const Case& c : cases) {
    kmx::MachineConfig config;
    config.driver = "kmxuserstub";
    config.boardId = c.boardId;
    config.screens = c.screens;
    config.arrangement = c.arrangement;
    SetLastError(0);
    EXPECT_FALSE(kmx::StartMachine(config)) << c.name;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << c.name;
    EXPECT_TRUE(Taken().empty()) << c.name;  // the driver was never loaded
    // The check comes before a board is created, so a refusal leaves none behind.
    EXPECT_EQ(kmx::Board::Current(), nullptr) << c.name;
  }
  // One screen ignores the arrangement; every board of the family starts.
  for (uint32_t id : {201u, 202u, 203u, 204u}) {
    kmx::MachineConfig config;
    config.driver = "kmxuserstub";
    config.boardId = id;
    // Arrangement 0 is refused above for two screens and accepted here, since a single screen has
    // nothing to arrange.
    config.arrangement = 0;
    EXPECT_TRUE(kmx::StartMachine(config)) << id;
    kmx::StopMachine();
  }
}

TEST_F(StubMachine, UnlistedModeIsNotEnabled) {
  stub_->modes = {Mode(640, 480)};
  EXPECT_FALSE(Start());
  // The configured 1280x1024 is not in the list of one mode, 188 bytes long. The start ends there:
  // no device is enabled, and the driver that was already up is shut down again.
  EXPECT_EQ(Taken(), (Calls{"EnableDriver", "GetModes 0", "GetModes 188", "DisableDriver"}));
  EXPECT_FALSE(kmx::MachineRunning());
  // The second start fails for the same reason. The headless desktop can then start, which shows
  // that neither attempt still occupies the machine.
  EXPECT_TRUE(Start() == false && kmx::test::StartHeadlessDesktop(8, 8));  // nothing left behind
  kmx::test::StopHeadlessDesktop();
}

TEST_F(StubMachine, DrawingFollowsTheHookFlags) {
  struct Case {
    const char* name;
    FLONG hooks;
    Calls expected;
    std::vector<ULONG> omit = {};  // left out of the driver's table
  };
  // A case makes five drawing calls: fill, line, copy within the screen, screen to bitmap, bitmap
  // to screen. With blits alone hooked, the driver sees the fill and the two copies that end on
  // the screen; the line and the copy into the bitmap are the engine's work. With CopyBits hooked
  // it sees all three copies. A hook flag without its function in the table counts as not hooked.
  const Case cases[] = {
      {"blits only", HOOK_BITBLT, {"BitBlt F0F0", "BitBlt CCCC", "BitBlt CCCC"}},
      {"lines and copies hooked, not in the table",
       HOOK_BITBLT | HOOK_STROKEPATH | HOOK_COPYBITS,
       {"BitBlt F0F0", "BitBlt CCCC", "BitBlt CCCC"},
       {INDEX_DrvStrokePath, INDEX_DrvCopyBits}},
      {"blits, lines, copies", HOOK_BITBLT | HOOK_STROKEPATH | HOOK_COPYBITS,
       {"BitBlt F0F0", "StrokePath 0D0D", "CopyBits", "CopyBits", "CopyBits"}},
      {"nothing hooked", 0, {}},
      {"blits and text", HOOK_BITBLT | HOOK_TEXTOUT, {"BitBlt F0F0", "BitBlt CCCC", "BitBlt CCCC"}},
  };
  std::vector<COLORREF> firstCell;  // the text cell as the first case draws it
  for (const Case& c : cases) {
    // Hooks and table are set before the start and the machine is stopped at the end of the pass,
    // so each case comes up with its own set.
    stub_->hooks = c.hooks;
    stub_->omit = c.omit;
    ASSERT_TRUE(Start()) << c.name;
    // Off the 8-pixel grid, so patterns show that they start at the window.
    HWND w = CreateWindowExA(0, "test", "", WS_POPUP | WS_VISIBLE, 3, 5, 64, 64, 0, 0, 0, nullptr);
    HDC dc = GetDC(w);
    // Drops the calls made by starting the machine and creating the window.
    Taken();
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    PatBlt(dc, 0, 0, 8, 8, PATCOPY);
    SelectObject(dc, GetStockObject(WHITE_PEN));
    MoveToEx(dc, 0, 20, nullptr);
    LineTo(dc, 10, 20);
    // Copies the white block from columns 0 to 7 to columns 32 to 39, so below, 39 is white and 40
    // still shows the desktop colour.
    BitBlt(dc, 32, 0, 8, 8, dc, 0, 0, SRCCOPY);
    // Screen to bitmap and back: the driver copies only where it hooks copies.
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bm = CreateCompatibleBitmap(dc, 8, 8);
    SelectObject(mem, bm);
    BitBlt(mem, 0, 0, 8, 8, dc, 0, 0, SRCCOPY);
    BitBlt(dc, 48, 0, 8, 8, mem, 0, 0, SRCCOPY);
    DeleteDC(mem);
    DeleteObject(bm);
    Calls seen;
    // Keeps just the three kinds of drawing call that the cases list; rfind with position 0 tests
    // whether the text starts with the name.
    for (const std::string& call : Taken())
      if (call.rfind("BitBlt", 0) == 0 || call.rfind("StrokePath", 0) == 0 || call.rfind("CopyBits", 0) == 0)
        seen.push_back(call);
    EXPECT_EQ(seen, c.expected) << c.name;
    // A pattern brush reaches whoever draws with both colours.
    const BYTE rows[8] = {0x80, 0, 0, 0, 0, 0, 0, 0};
    HBRUSH pattern = KmxCreatePatternBrush(rows);
    SetTextColor(dc, RGB(255, 0, 0));
    SetBkColor(dc, RGB(0, 0, 255));
    RECT cell{48, 48, 56, 56};
    FillRect(dc, &cell, pattern);
    DeleteObject(pattern);
    EXPECT_EQ(GetPixel(dc, 48, 48), RGB(255, 0, 0)) << c.name;
    EXPECT_EQ(GetPixel(dc, 49, 48), RGB(0, 0, 255)) << c.name;
    // Text goes to the driver only where it hooks text; else the engine draws
    // the glyphs itself. Either way the glyph and its opaque cell land alike.
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, RGB(0, 0, 0));
    Taken();
    TextOutA(dc, 0, 40, "I", 1);
    const Calls text = Taken();
    // The driver's TextOut is expected once if text is hooked and not at all otherwise.
    EXPECT_EQ(std::count(text.begin(), text.end(), "TextOut 1 opaque 0D0D"), (c.hooks & HOOK_TEXTOUT) ? 1 : 0)
        << c.name;
    // Whoever drew, the pixels are there.
    const COLORREF white = RGB(255, 255, 255);
    EXPECT_EQ(GetPixel(dc, 7, 7), white) << c.name;
    // LineTo leaves out its end point, so a line from 0 to 10 has its last pixel at 9.
    EXPECT_EQ(GetPixel(dc, 9, 20), white) << c.name;
    EXPECT_EQ(GetPixel(dc, 39, 7), white) << c.name;
    EXPECT_EQ(GetPixel(dc, 40, 7), KMX_DESKTOP_COLOR) << c.name;
    EXPECT_EQ(GetPixel(dc, 55, 7), white) << c.name;  // through the bitmap
    EXPECT_EQ(GetPixel(dc, 3, 44), white) << c.name;   // the top row of "I"
    EXPECT_EQ(GetPixel(dc, 1, 44), 0u) << c.name;      // its opaque cell
    std::vector<COLORREF> glyphCell;
    // Records 10 by 20 pixels, from two rows above the text's origin. The first case provides the
    // reference, and later cases must match it whether the engine or the driver drew the glyph.
    for (int y = 38; y < 58; ++y)
      for (int x = 0; x < 10; ++x) glyphCell.push_back(GetPixel(dc, x, y));
    if (firstCell.empty()) firstCell = glyphCell;
    EXPECT_EQ(glyphCell, firstCell) << c.name;
    ReleaseDC(w, dc);
    kmx::StopMachine();
  }
}

TEST_F(StubMachine, OnlyFunctionsInTheDriversTableAreCalled) {
  // Leaves out functions the machine can do without. The start then skips the mode list and the
  // pointer shape and enables the configured mode directly.
  stub_->omit = {INDEX_DrvGetModes,        INDEX_DrvAssertMode,          INDEX_DrvEscape,
                 INDEX_DrvDrawEscape,      INDEX_DrvDescribePixelFormat, INDEX_DrvSetPixelFormat,
                 INDEX_DrvSwapBuffers,     INDEX_DrvSetPointerShape,     INDEX_DrvMovePointer};
  ASSERT_TRUE(Start());
  EXPECT_EQ(Taken(), (Calls{"EnableDriver", "EnablePDEV 1280x1024x32@60 patterns 6", "CompletePDEV",
                            "EnableSurface", "BitBlt F0F0"}));
  ASSERT_TRUE(kmx::SwitchDisplay(false));
  ASSERT_TRUE(kmx::SwitchDisplay(true));
  SetCursorPos(10, 10);
  HWND w = CreateWindowExA(0, "gl", "", WS_POPUP | WS_VISIBLE, 10, 10, 64, 64, 0, 0, 0, nullptr);
  HDC dc = GetDC(w);
  const char in[16] = {};
  // Without the driver function behind them, the calls report failure to the application on their
  // own. Switching the display and moving the cursor still work.
  EXPECT_EQ(ExtEscape(dc, QUERYESCSUPPORT, 4, in, 0, nullptr), 0);
  EXPECT_EQ(DrawEscape(dc, 4352, 16, in), 0);
  PIXELFORMATDESCRIPTOR pfd{};
  EXPECT_EQ(DescribePixelFormat(dc, 1, sizeof pfd, &pfd), 0);
  EXPECT_FALSE(SetPixelFormat(dc, 1, &pfd));
  EXPECT_FALSE(SwapBuffers(dc));
  ReleaseDC(w, dc);
  for (const std::string& call : Taken()) EXPECT_EQ(call.rfind("BitBlt", 0), 0u) << call;  // only the repaints
  kmx::StopMachine();
  // Discards the shutdown calls, so the log below holds just the refused start.
  Taken();

  // A table without a function every device needs is refused whole.
  stub_->omit = {INDEX_DrvEnableSurface};
  EXPECT_FALSE(Start());
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
  // The table is known once EnableDriver has run, so the refusal comes after it and has to be
  // paired with DisableDriver.
  EXPECT_EQ(Taken(), (Calls{"EnableDriver", "DisableDriver"}));
}

TEST_F(StubMachine, ClipObjectsSayHowMuchIsHidden) {
  ASSERT_TRUE(Start());
  HWND w = CreateWindowExA(0, "test", "", WS_POPUP | WS_VISIBLE, 100, 100, 64, 64, 0, 0, 0, nullptr);
  HDC dc = GetDC(w);
  struct Case {
    const char* name;
    std::function<void()> arrange;
    BYTE expected;
  };
  HWND cover = 0;
  // The cases build on one another and must run in this order. At x = 1250 a 64-pixel window ends
  // at 1314, so 30 columns are left on the 1280-pixel desktop, still one rectangle. Moved back to
  // 100, it loses its lower right corner to a window at 140, and the L-shaped rest needs more than
  // one rectangle.
  const Case cases[] = {
      {"fully visible", [] {}, DC_TRIVIAL},
      {"cut by the desktop edge", [&] { MoveWindow(w, 1250, 100, 64, 64, TRUE); }, DC_RECT},
      {"a corner covered",
       [&] {
         MoveWindow(w, 100, 100, 64, 64, TRUE);
         cover = CreateWindowExA(0, "test", "", WS_POPUP | WS_VISIBLE, 140, 140, 64, 64, 0, 0, 0, nullptr);
       },
       DC_COMPLEX},
  };
  for (const Case& c : cases) {
    c.arrange();
    // Fills the whole client area, so the clip object the stub records describes all that is
    // visible of the window.
    PatBlt(dc, 0, 0, 64, 64, BLACKNESS);
    EXPECT_EQ(stub_->lastBitBltClip, c.expected) << c.name;
  }
  DestroyWindow(cover);
  ReleaseDC(w, dc);
}

// Reads the pointer stored 8 bytes into an escape's input, behind the sub-function and the flags.
// The input must hold at least 8 bytes plus a pointer. Copying avoids any demand on the buffer's
// alignment.
void* WindowObjectIn(const std::vector<unsigned char>& in) {
  void* p = nullptr;
  std::memcpy(&p, in.data() + 8, sizeof p);
  return p;
}

TEST_F(StubMachine, EscapesCarryTheWindowObjectOfTheContext) {
  ASSERT_TRUE(Start());
  HWND w = CreateWindowExA(0, "test", "", WS_POPUP | WS_VISIBLE, 10, 10, 64, 64, 0, 0, 0, nullptr);
  HDC dc = GetDC(w);
  PIXELFORMATDESCRIPTOR pfd{};
  ASSERT_EQ(DescribePixelFormat(dc, 1, sizeof pfd, &pfd), 2);
  // The window has no object in the driver until its format is set, so this has to come before the
  // stub's entry is read.
  ASSERT_TRUE(SetPixelFormat(dc, 1, &pfd));
  ASSERT_EQ(stub_->windows.size(), 1u);
  WNDOBJ* pwo = stub_->windows[0].pwo;

  struct Case {
    HDC dc;
    DWORD flags;
    void* expected;
  };
  HDC screen = GetDC(0);
  // The pointer arrives only if the flag asks for it and the context belongs to a window with an
  // object. The screen's context has none, so it gets null even with the flag set.
  const Case cases[] = {{dc, 1, pwo}, {dc, 0, nullptr}, {screen, 1, nullptr}};
  for (const Case& c : cases) {
    unsigned char in[20] = {};
    const DWORD sub = 0x20008;
    std::memcpy(in, &sub, 4);
    std::memcpy(in + 4, &c.flags, 4);
    // A pattern that is neither null nor the real pointer shows that the field is overwritten in
    // every case, including those that expect null.
    std::memset(in + 8, 0x5A, 8);  // whatever the caller put there
    stub_->escapeAnswer = 7;
    EXPECT_EQ(ExtEscape(c.dc, 4352, sizeof in, reinterpret_cast<LPCSTR>(in), 0, nullptr), 7);
    EXPECT_EQ(WindowObjectIn(stub_->lastEscapeInput), c.expected) << c.flags;
    EXPECT_EQ(stub_->lastEscapeThread, GetCurrentThreadId());
  }
  // Another application thread's escape runs on that thread.
  DWORD caller = 0;
  std::thread other([&] {
    const DWORD query[1] = {0x1100};
    ExtEscape(dc, QUERYESCSUPPORT, 4, reinterpret_cast<LPCSTR>(query), 0, nullptr);
    caller = GetCurrentThreadId();
  });
  // Waiting for the thread to end makes its id and the stub's record complete before they are
  // read.
  other.join();
  EXPECT_EQ(stub_->lastEscapeThread, caller);
  EXPECT_NE(caller, GetCurrentThreadId());

  // Unknown codes and odd sizes go to the driver as they are.
  stub_->escapeAnswer = 0xFFFFFFFFu;
  const char query[4] = {};
  Taken();
  EXPECT_EQ(ExtEscape(dc, 0x7777, 3, query, 0, nullptr), -1);
  EXPECT_EQ(DrawEscape(dc, 8, 4, query), -1);
  // The stub logs numbers in decimal, so 0x7777 appears as 30583, followed by the 3 input bytes
  // and the 0 output bytes. Its answer of 0xFFFFFFFF reaches the caller as -1.
  EXPECT_EQ(Taken(), (Calls{"Escape 30583 3 0", "DrawEscape 8 4"}));
  EXPECT_EQ(stub_->lastDrawEscapeRects, 1u);
  EXPECT_EQ(stub_->lastDrawEscapeBounds, (RECTL{10, 10, 74, 74}));  // the client area on the desktop
  // Another window over a corner: the clip object holds what is left.
  HWND cover = CreateWindowExA(0, "plain", "", WS_POPUP | WS_VISIBLE, 50, 50, 64, 64, 0, 0, 0, nullptr);
  EXPECT_EQ(DrawEscape(dc, 8, 4, query), -1);
  // The other window starts at (50, 50) and hides the lower right corner, which leaves {10, 10,
  // 74, 50} and {10, 50, 50, 74}.
  EXPECT_EQ(stub_->lastDrawEscapeRects, 2u);
  DestroyWindow(cover);
  Taken();

  EXPECT_TRUE(SwapBuffers(dc));
  EXPECT_EQ(Taken(), (Calls{"SwapBuffers window"}));
  ReleaseDC(0, screen);
  ReleaseDC(w, dc);
}

TEST_F(StubMachine, ContextOfADestroyedWindowNeverReachesTheDriver) {
  ASSERT_TRUE(Start());
  HWND w = CreateWindowExA(0, "gl", "", WS_POPUP | WS_VISIBLE, 10, 10, 64, 64, 0, 0, 0, nullptr);
  HDC dc = GetDC(w);
  ASSERT_TRUE(SetPixelFormat(dc, 1, nullptr));
  // The context is still held at this point. From here on it refers to a window that no longer
  // exists.
  ASSERT_TRUE(DestroyWindow(w));
  // A new window must not take over the dead context.
  HWND next = CreateWindowExA(0, "gl", "", WS_POPUP | WS_VISIBLE, 10, 10, 64, 64, 0, 0, 0, nullptr);
  ASSERT_NE(next, 0u);
  Taken();
  unsigned char head[16] = {};
  const DWORD flags = 1;
  // Sets the flag that asks for the window object, the request that would otherwise put a pointer
  // to a deleted object into the input.
  std::memcpy(head + 4, &flags, 4);
  SetLastError(0);
  EXPECT_EQ(ExtEscape(dc, 4352, sizeof head, reinterpret_cast<LPCSTR>(head), 0, nullptr), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(DrawEscape(dc, 4352, sizeof head, reinterpret_cast<LPCSTR>(head)), 0);
  EXPECT_FALSE(SwapBuffers(dc));
  EXPECT_FALSE(SetPixelFormat(dc, 1, nullptr));
  EXPECT_FALSE(PatBlt(dc, 0, 0, 8, 8, BLACKNESS));
  EXPECT_TRUE(Taken().empty());
  // The dead context can still be given back, and the release reports success.
  EXPECT_EQ(ReleaseDC(w, dc), 1);
  DestroyWindow(next);
}

TEST_F(StubMachine, PointerMovesAndHidesThroughTheDriver) {
  ASSERT_TRUE(Start());
  Taken();
  SetCursorPos(100, 50);
  // The desktop is 1280 wide, so 5000 becomes 1279 and -3 becomes 0.
  SetCursorPos(5000, -3);  // clamped to the desktop
  ShowCursor(FALSE);
  ShowCursor(FALSE);
  SetCursorPos(7, 7);  // hidden: nothing to move
  ShowCursor(TRUE);
  ShowCursor(TRUE);
  // ShowCursor keeps a count and the pointer shows while it is not negative. The first hide takes
  // it to -1 and sends the single "-1 0"; the second takes it to -2 unnoticed. The second show
  // brings it back to 0, and the pointer appears at the position set while it was hidden.
  EXPECT_EQ(Taken(), (Calls{"MovePointer 100 50", "MovePointer 1279 0", "MovePointer -1 0", "MovePointer 7 7"}));
  POINT p;
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, 7);
}

TEST_F(StubMachine, MovedWindowBitsAreInPlaceBeforeTheBatchEnds) {
  stub_->hooks = HOOK_BITBLT | HOOK_COPYBITS;
  ASSERT_TRUE(Start());
  HWND w = CreateWindowExA(0, "gl", "", WS_POPUP | WS_VISIBLE, 10, 10, 64, 64, 0, 0, 0, nullptr);
  HDC dc = GetDC(w);
  ASSERT_TRUE(SetPixelFormat(dc, 1, nullptr));
  Taken();
  MoveWindow(w, 30, 10, 64, 64, TRUE);
  // The numbers are the notification codes: 1 and 2 for the client region, 4 and 8 for the surface
  // region, 16 for the end of the batch. The window's bits are copied after the regions are known
  // and before the 16, so a driver acting on the end of the batch finds them in place. The desktop
  // uncovered by the move is painted last.
  EXPECT_EQ(Taken(), (Calls{"Clip 1", "Clip 2", "Clip 4", "Clip 8", "CopyBits", "Clip 16", "BitBlt F0F0"}));
  ReleaseDC(w, dc);
}

TEST_F(StubMachine, FailedSetPixelFormatLeavesNoWindowObject) {
  stub_->failSetPixelFormat = true;
  ASSERT_TRUE(Start());
  HWND w = CreateWindowExA(0, "test", "", WS_POPUP | WS_VISIBLE, 10, 10, 64, 64, 0, 0, 0, nullptr);
  HDC dc = GetDC(w);
  EXPECT_FALSE(SetPixelFormat(dc, 1, nullptr));
  EXPECT_EQ(GetPixelFormat(dc), 0);
  // A move would notify the driver if an object were left over from the failed call.
  MoveWindow(w, 20, 20, 64, 64, TRUE);
  EXPECT_TRUE(stub_->notifications.empty());
  ReleaseDC(w, dc);
}

TEST_F(StubMachine, WindowChangesAreReportedInOrderWithBandedRegions) {
  ASSERT_TRUE(Start());
  HWND a = CreateWindowExA(0, "gl", "", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, 0, 0, 0, nullptr);
  // The steps create these windows later and capture them by reference, so the comparison loop
  // sees the handles as they stand after each action.
  HWND b = 0, c = 0;
  auto format = [](HWND w) {
    HDC dc = GetDC(w);
    SetPixelFormat(dc, 1, nullptr);
    ReleaseDC(w, dc);
  };
  const RECTL desktop{0, 0, 1280, 1024};
  // One notification the driver should get. An empty list of rectangles is itself a check: the
  // region arrived with nothing in it.
  struct Expected {
    FLONG code;
    char object;  // 'a' or 'c': that window's object; 's': the surface object
    std::vector<RECTL> rects;
  };
  struct Step {
    const char* name;
    std::function<void()> action;
    RECTL client;  // a's client rectangle as its notifications carry it
    std::vector<Expected> expected;
  };
  // Each step starts from where the last one left the windows. A client delta holds what became
  // visible: moved from 100 to 150, the window gains columns 300 to 349. The surface delta holds
  // what the desktop got back, here columns 100 to 149. The surface region leaves out windows with
  // a pixel format, but plain ones count as part of it. Rectangles run in bands, top to bottom and
  // then left to right. Steps that change neither region expect no notification.
  const Step steps[] = {
      {"pixel format set",
       [&] { format(a); },
       {100, 100, 300, 200},
       {{WOC_RGN_CLIENT_DELTA, 'a', {{100, 100, 300, 200}}},
        {WOC_RGN_CLIENT, 'a', {{100, 100, 300, 200}}},
        {WOC_RGN_SURFACE_DELTA, 's', {}},
        {WOC_RGN_SURFACE, 's', {{0, 0, 1280, 100}, {0, 100, 100, 200}, {300, 100, 1280, 200}, {0, 200, 1280, 1024}}},
        {WOC_CHANGED, 's', {}}}},
      {"moved right",
       [&] { MoveWindow(a, 150, 100, 200, 100, TRUE); },
       {150, 100, 350, 200},
       {{WOC_RGN_CLIENT_DELTA, 'a', {{300, 100, 350, 200}}},
        {WOC_RGN_CLIENT, 'a', {{150, 100, 350, 200}}},
        {WOC_RGN_SURFACE_DELTA, 's', {{100, 100, 150, 200}}},
        {WOC_RGN_SURFACE, 's', {{0, 0, 1280, 100}, {0, 100, 150, 200}, {350, 100, 1280, 200}, {0, 200, 1280, 1024}}},
        {WOC_CHANGED, 's', {}}}},
      {"overlapped by another window",
       [&] { b = CreateWindowExA(0, "plain", "", WS_POPUP | WS_VISIBLE, 300, 150, 100, 100, 0, 0, 0, nullptr); },
       {150, 100, 350, 200},
       {{WOC_RGN_CLIENT_DELTA, 'a', {}},
        {WOC_RGN_CLIENT, 'a', {{150, 100, 350, 150}, {150, 150, 300, 200}}},
        {WOC_RGN_SURFACE_DELTA, 's', {{300, 150, 350, 200}}},
        {WOC_RGN_SURFACE,
         's',
         {{0, 0, 1280, 100}, {0, 100, 150, 150}, {350, 100, 1280, 150}, {0, 150, 150, 200}, {300, 150, 1280, 200},
          {0, 200, 1280, 1024}}},
        {WOC_CHANGED, 's', {}}}},
      {"shrunk out of the overlap",
       [&] { SetWindowPos(a, 0, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER); },
       {150, 100, 250, 200},
       {{WOC_RGN_CLIENT_DELTA, 'a', {}},
        {WOC_RGN_CLIENT, 'a', {{150, 100, 250, 200}}},
        {WOC_RGN_SURFACE_DELTA, 's', {{250, 100, 350, 150}, {250, 150, 300, 200}}},
        {WOC_RGN_SURFACE, 's', {{0, 0, 1280, 100}, {0, 100, 150, 200}, {250, 100, 1280, 200}, {0, 200, 1280, 1024}}},
        {WOC_CHANGED, 's', {}}}},
      {"unrelated window moves", [&] { MoveWindow(b, 600, 600, 50, 50, TRUE); }, {150, 100, 250, 200}, {}},
      {"raised over the other window", [&] { BringWindowToTop(a); }, {150, 100, 250, 200}, {}},
      {"hidden",
       [&] { ShowWindow(a, SW_HIDE); },
       {150, 100, 250, 200},
       {{WOC_RGN_CLIENT_DELTA, 'a', {}},
        {WOC_RGN_CLIENT, 'a', {}},
        {WOC_RGN_SURFACE_DELTA, 's', {{150, 100, 250, 200}}},
        {WOC_RGN_SURFACE, 's', {desktop}},
        {WOC_CHANGED, 's', {}}}},
      {"shown again",
       [&] { ShowWindow(a, SW_SHOW); },
       {150, 100, 250, 200},
       {{WOC_RGN_CLIENT_DELTA, 'a', {{150, 100, 250, 200}}},
        {WOC_RGN_CLIENT, 'a', {{150, 100, 250, 200}}},
        {WOC_RGN_SURFACE_DELTA, 's', {}},
        {WOC_RGN_SURFACE, 's', {{0, 0, 1280, 100}, {0, 100, 150, 200}, {250, 100, 1280, 200}, {0, 200, 1280, 1024}}},
        {WOC_CHANGED, 's', {}}}},
      {"a second window covers part of it",
       [&] { c = CreateWindowExA(0, "gl", "", WS_POPUP | WS_VISIBLE, 200, 150, 100, 100, 0, 0, 0, nullptr); },
       {150, 100, 250, 200},
       {{WOC_RGN_CLIENT_DELTA, 'a', {}},
        {WOC_RGN_CLIENT, 'a', {{150, 100, 250, 150}, {150, 150, 200, 200}}},
        {WOC_RGN_SURFACE_DELTA, 's', {{200, 150, 250, 200}}},
        {WOC_RGN_SURFACE,
         's',
         {{0, 0, 1280, 100}, {0, 100, 150, 150}, {250, 100, 1280, 150}, {0, 150, 150, 200}, {200, 150, 1280, 200},
          {0, 200, 1280, 1024}}},
        {WOC_CHANGED, 's', {}}}},
      {"the second window gets a format",
       [&] { format(c); },
       {150, 100, 250, 200},
       {{WOC_RGN_CLIENT_DELTA, 'c', {{200, 150, 300, 250}}},
        {WOC_RGN_CLIENT, 'c', {{200, 150, 300, 250}}},
        {WOC_RGN_SURFACE_DELTA, 's', {}},
        {WOC_RGN_SURFACE,
         's',
         {{0, 0, 1280, 100}, {0, 100, 150, 150}, {250, 100, 1280, 150}, {0, 150, 150, 200}, {300, 150, 1280, 200},
          {0, 200, 200, 250}, {300, 200, 1280, 250}, {0, 250, 1280, 1024}}},
        {WOC_CHANGED, 's', {}}}},
      {"the top window moves off: both change, topmost first",
       [&] { MoveWindow(c, 400, 150, 100, 100, TRUE); },
       {150, 100, 250, 200},
       {{WOC_RGN_CLIENT_DELTA, 'c', {{400, 150, 500, 250}}},
        {WOC_RGN_CLIENT, 'c', {{400, 150, 500, 250}}},
        {WOC_RGN_CLIENT_DELTA, 'a', {{200, 150, 250, 200}}},
        {WOC_RGN_CLIENT, 'a', {{150, 100, 250, 200}}},
        {WOC_RGN_SURFACE_DELTA, 's', {{250, 150, 300, 200}, {200, 200, 300, 250}}},
        {WOC_RGN_SURFACE,
         's',
         {{0, 0, 1280, 100}, {0, 100, 150, 150}, {250, 100, 1280, 150}, {0, 150, 150, 200}, {250, 150, 400, 200},
          {500, 150, 1280, 200}, {0, 200, 400, 250}, {500, 200, 1280, 250}, {0, 250, 1280, 1024}}},
        {WOC_CHANGED, 's', {}}}},
      {"destroyed",
       [&] { DestroyWindow(a); },
       {150, 100, 250, 200},
       {{WOC_DELETE, 'a', {}},
        {WOC_RGN_SURFACE_DELTA, 's', {{150, 100, 250, 200}}},
        {WOC_RGN_SURFACE, 's', {{0, 0, 1280, 150}, {0, 150, 400, 250}, {500, 150, 1280, 250}, {0, 250, 1280, 1024}}},
        {WOC_CHANGED, 's', {}}}},
  };
  for (const Step& s : steps) {
    stub_->notifications.clear();
    s.action();
    const auto& got = stub_->notifications;
    // Fatal on a mismatch, since the loop below uses one index for both lists.
    ASSERT_EQ(got.size(), s.expected.size()) << s.name;
    for (size_t i = 0; i < got.size(); ++i) {
      const Expected& e = s.expected[i];
      EXPECT_EQ(got[i].code, e.code) << s.name << " #" << i;
      // Notifications about the surface carry no window, so 0 is expected for them.
      EXPECT_EQ(got[i].window, e.object == 'a' ? a : e.object == 'c' ? c : 0u) << s.name << " #" << i;
      EXPECT_EQ(got[i].rects, e.rects) << s.name << " #" << i;
      // The client rectangle is compared for the first window alone, and not for its deletion.
      if (e.object == 'a' && e.code != WOC_DELETE) {
        EXPECT_EQ(got[i].client, s.client) << s.name << " #" << i;
      }
    }
  }
}

// Under a plain window nothing of the client shows, yet the driver still
// hears of every new client rectangle, so it never places the window's
// buffers by a stale one.
TEST_F(StubMachine, WhollyCoveredWindowStillReportsItsNewClientRectangle) {
  ASSERT_TRUE(Start());
  HWND a = CreateWindowExA(0, "gl", "", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, 0, 0, 0, nullptr);
  HDC dc = GetDC(a);
  ASSERT_TRUE(SetPixelFormat(dc, 1, nullptr));
  ReleaseDC(a, dc);
  // Spans 50 to 450 across and 50 to 350 down, so the window below stays wholly hidden both when
  // it moves and when it shrinks.
  HWND cover = CreateWindowExA(0, "plain", "", WS_POPUP | WS_VISIBLE, 50, 50, 400, 300, 0, 0, 0, nullptr);
  struct Step {
    const char* name;
    std::function<void()> action;
    RECTL client;
    std::vector<RECTL> visible;
  };
  const Step steps[] = {
      {"moved", [&] { MoveWindow(a, 120, 110, 200, 100, TRUE); }, {120, 110, 320, 210}, {}},
      {"resized", [&] { SetWindowPos(a, 0, 0, 0, 150, 80, SWP_NOMOVE | SWP_NOZORDER); }, {120, 110, 270, 190}, {}},
      {"uncovered", [&] { DestroyWindow(cover); }, {120, 110, 270, 190}, {{120, 110, 270, 190}}},
  };
  for (const Step& s : steps) {
    stub_->notifications.clear();
    s.action();
    const auto& got = stub_->notifications;
    // The checks below use the first two entries and the last one, which takes at least three.
    // What the surface reports in between is left open here.
    ASSERT_GE(got.size(), 3u) << s.name;
    EXPECT_EQ(got[0].code, WOC_RGN_CLIENT_DELTA) << s.name;
    // While the window is covered both of its regions are empty, and the client rectangle in the
    // second notification is what tells the driver about the new place.
    EXPECT_EQ(got[0].rects, s.visible) << s.name;
    EXPECT_EQ(got[1].code, WOC_RGN_CLIENT) << s.name;
    EXPECT_EQ(got[1].client, s.client) << s.name;
    EXPECT_EQ(got[1].rects, s.visible) << s.name;
    EXPECT_EQ(got.back().code, WOC_CHANGED) << s.name;
  }
}

TEST_F(StubMachine, ScreenshotAndWindowPixels) {
  ASSERT_TRUE(Start());
  const std::string path = ::testing::TempDir() + "kmx_user_screenshot.png";
  // Removes the picture of an earlier run, so that an old file cannot pass for the new one.
  std::remove(path.c_str());
  ASSERT_TRUE(kmx::Screenshot(path));
  std::ifstream png(path, std::ios::binary);
  char magic[8] = {};
  png.read(magic, 8);
  // A PNG file starts with a non-text byte, and the three letters follow it.
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");

  // Ten of the window's 20 columns lie past the right edge of the 1280-pixel desktop.
  HWND w = CreateWindowExA(0, "test", "", WS_POPUP | WS_VISIBLE, 1270, 10, 20, 4, 0, 0, 0, nullptr);
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> small(4);
  // Four bytes are too few for 20 * 4 pixels of 4 bytes, 320 in all. The call fails but still
  // reports the size, so a caller can allocate the buffer and ask again.
  EXPECT_EQ(KmxMachineReadWindow(w, small.data(), small.size(), &width, &height), 0);
  EXPECT_EQ(width, 20u);
  EXPECT_EQ(height, 4u);
  // Filled with 0x11, so the black expected off the desktop must have been written by the call.
  std::vector<uint8_t> rgba(4 * width * height, 0x11);
  ASSERT_EQ(KmxMachineReadWindow(w, rgba.data(), rgba.size(), &width, &height), 1);
  // Past the right edge of the desktop: opaque black.
  const uint8_t* outside = &rgba[(0 * width + 15) * 4];
  EXPECT_EQ(outside[0] | outside[1] | outside[2], 0);
  EXPECT_EQ(outside[3], 255);
  EXPECT_EQ(KmxMachineReadWindow(0x999, rgba.data(), rgba.size(), &width, &height), 0);
}

}  // namespace
