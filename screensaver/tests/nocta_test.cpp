// The saver on the machine and on a headless desktop, with every switch the
// desktop passes; the same cases run against both builds.
#include <cstring>
#include <string>
#include <vector>

#include "kmx/board.h"
#include "kmx/machine.h"
#include "kmx/winres.h"
#include "saver_run.h"

namespace {

using namespace nocta_test;

#ifdef NOCTA_MESSAGE_TRACE
// Needed by the version test, since the trace build carries no version resource.
constexpr bool kTraceBuild = true;
#else
constexpr bool kTraceBuild = false;
#endif

// True only if each of the screens has the whole power-save mask set. Without a machine board it
// is false, so a missing board cannot pass for a dark screen.
bool PowerSaving(int screens) {
  kmx::Board* board = kmx::MachineBoard();
  bool dark = board != nullptr;
  for (int s = 0; s < screens && board; ++s)
    dark = dark && (board->DisplayControl(s) & kmx::kDisplayPowerSave) == kmx::kDisplayPowerSave;
  return dark;
}

// Not the opposite of PowerSaving: with only part of the mask set, that one says false and this
// one true. A test for "fully off" therefore needs this function.
bool AnyPowerSaveBit(int screens) {
  kmx::Board* board = kmx::MachineBoard();
  for (int s = 0; s < screens && board; ++s)
    if (board->DisplayControl(s) & kmx::kDisplayPowerSave) return true;
  return false;
}

// Counts the background erases of one window; each comparison adds 0 or 1.
int Erases(const std::vector<kmx::test::LoggedMessage>& log, HWND window) {
  int n = 0;
  for (const auto& m : log) n += m.hwnd == window && m.message == WM_ERASEBKGND;
  return n;
}

kmx::MachineConfig Config(uint32_t screens) {
  kmx::MachineConfig c;
  c.width = 640;
  c.height = 480;
  c.screens = screens;
  return c;
}

// Follows a full-screen run from its first erase to its end. Each erase of the saver's background
// sends one "on" request and its destruction sends one "off", so the requests are checked against
// the logged erase messages.
TEST(Nocta, FullScreenBlanksAndPowerSavesEveryScreenUntilInput) {
  struct Case {
    uint32_t screens;
    const char* line;
    bool key;  // ended by a key, else by a mouse move past the threshold
  } cases[] = {{1, "/s", false}, {2, "-S", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.screens << " screens, " << c.line);
    kmx::Machine machine(Config(c.screens));
    ASSERT_TRUE(machine.ok());
    kmx::test::SetMessageWaitLimit(5000);
    PowerRequests requests;
    kmx::test::StartMessageLog();
    HWND saver = 0;
    RECT covered{}, desk{};
    GetWindowRect(GetDesktopWindow(), &desk);
    bool darkAfterFirstErase = false, darkAfterMoreErases = false, black = true;
    std::string names;
    SaverRun run;
    run.line = c.line;
    run.script = [&](UserScript& s, HWND) {
      s.Run([&] {
        // The saver's window and its names exist only while it runs, so they are copied out in a
        // step and checked after the run has ended.
        saver = hMainWindow;
        names = std::string(szName) + "|" + szAppName + "|" + szScreenSaver;
        GetWindowRect(saver, &covered);
        darkAfterFirstErase = PowerSaving(int(c.screens));
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> rgba = kmx::ReadWindowPixels(saver, &w, &h);
        // An empty picture counts as not black; otherwise the loops below would look at no pixel
        // and leave the result true.
        black = !rgba.empty();
        // Samples the middle row near both edges and at the centre, comparing the first three
        // bytes of each four-byte pixel. In a 640 by 480 window the pixel at x = 3 starts at byte
        // 4 * (240 * 640 + 3) = 614412.
        for (uint32_t x : {3u, w / 2, w - 3})
          for (int i = 0; i < 3 && !rgba.empty(); ++i) black = black && rgba[4 * (size_t(h / 2) * w + x) + i] == 0;
      });
      // Small moves and repaints leave it running.
      s.MouseMove({kStart.x + SCRNSAVE_MOVE_THRESHOLD, kStart.y - SCRNSAVE_MOVE_THRESHOLD});
      // The TRUE asks for the background to be erased, which is what makes the saver send its
      // request again.
      s.Run([&] { InvalidateRect(saver, nullptr, TRUE); });
      s.Wait(2);
      s.Run([&] { InvalidateRect(saver, nullptr, TRUE); });
      s.Wait(2);
      // IsWindow shows that the moves up to the threshold did not end the saver.
      s.Run([&] { darkAfterMoreErases = PowerSaving(int(c.screens)) && IsWindow(saver); });
      if (c.key) {
        s.Key(VK_SPACE);
      } else {
        // One pixel past the threshold, the smallest move that should end it.
        s.MouseMove({kStart.x, kStart.y + SCRNSAVE_MOVE_THRESHOLD + 1});
      }
    };
    EXPECT_EQ(RunSaver(run), 0u);
    const auto log = kmx::test::StopMessageLog();
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    ASSERT_NE(saver, 0u);
    EXPECT_EQ(covered.left, desk.left);
    EXPECT_EQ(covered.top, desk.top);
    EXPECT_EQ(covered.right, desk.right);
    EXPECT_EQ(covered.bottom, desk.bottom);
    EXPECT_TRUE(black);
    EXPECT_EQ(names, "Screen Saver.NCSAV|NOCTASSAV|ScreenSaver");
    EXPECT_TRUE(darkAfterFirstErase);
    EXPECT_TRUE(darkAfterMoreErases);
    // Read while the machine is still up: the "off" sent on WM_DESTROY must have cleared the bits
    // on each screen.
    EXPECT_FALSE(AnyPowerSaveBit(int(c.screens)));
    const int erases = Erases(log, saver);
    // The first painting and the two forced repaints make at least three.
    EXPECT_GE(erases, 3);
    EXPECT_EQ(requests.Count(1), erases);
    EXPECT_EQ(requests.Count(0), 1);
    // Nothing but the power-saving sub-function reaches the driver.
    for (const auto& r : requests.Vendor()) EXPECT_EQ(r.sub, kmx::VendorSetPowerSave);
    kmx::test::SetMessageWaitLimit(0);
  }
}

// A preview never marks the escape as supported, so neither its erases nor its end send a request.
// Moves, clicks and keys that would end a full-screen run must leave it alive.
TEST(Nocta, PreviewRunsInItsHostIgnoresInputAndNeverPowerSaves) {
  kmx::Machine machine(Config(1));
  ASSERT_TRUE(machine.ok());
  kmx::test::SetMessageWaitLimit(5000);
  PowerRequests requests;
  HWND saver = 0, parent = 0;
  // These start at the values that fail the checks, so a script step that never ran cannot pass.
  bool alive = false, dark = true;
  SaverRun run;
  run.line = "/p {host}";
  run.script = [&](UserScript& s, HWND host) {
    s.MouseMove({kStart.x + 50, kStart.y + 50});
    s.MouseClick({150, 150});
    s.Key(VK_SPACE);
    s.Run([&] { InvalidateRect(hMainWindow, nullptr, TRUE); });
    s.Wait(2);
    s.Run([&] {
      saver = hMainWindow;
      alive = IsWindow(saver) != 0;
      parent = GetParent(saver);
      dark = AnyPowerSaveBit(1);
    });
    // Must stay the last step: the preview goes with its host, and the step before it still needs
    // the window.
    s.Run([host] { DestroyWindow(host); });  // the settings dialog closing ends the preview
  };
  EXPECT_EQ(RunSaver(run), 0u);
  EXPECT_TRUE(run.failures.empty()) << run.failures.front();
  EXPECT_TRUE(alive);
  EXPECT_EQ(parent, run.host);
  EXPECT_FALSE(dark);
  EXPECT_TRUE(requests.Vendor().empty());
  kmx::test::SetMessageWaitLimit(0);
}

// Escapes answered by a hook standing in for display drivers that support
// the vendor escape through one call, the other or both.
TEST(Nocta, PowerSavesOnlyWhenBothEscapeCallsSupportTheVendorEscape) {
  // The saver wants both answers above 0. The row with -1 covers a call that reports an error,
  // which must not count as support just because it is not zero.
  struct Case {
    int drawAnswer, extAnswer;
    bool sends;
  } cases[] = {{1, 1, true}, {0, 1, false}, {1, 0, false}, {0, 0, false}, {-1, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "draw " << c.drawAnswer << " ext " << c.extAnswer);
    kmx::test::HeadlessDesktop desktop(640, 480);
    ASSERT_TRUE(desktop.ok());
    std::mutex mutex;
    int queries = 0, vendor = 0, on = 0, off = 0;
    kmx::test::SetEscapeHook([&](const kmx::test::EscapeCall& e) -> ULONG {
      std::lock_guard lock(mutex);
      if (e.escape == ULONG(QUERYESCSUPPORT)) {
        DWORD asked = 0;
        if (e.inSize == 4 && e.in) std::memcpy(&asked, e.in, 4);
        // Support is claimed for the vendor escape alone; a query about another one gets 0.
        if (asked != kmx::VendorEscape) return 0;
        ++queries;
        return ULONG(e.draw ? c.drawAnswer : c.extAnswer);
      }
      if (e.escape == kmx::VendorEscape) {
        // Counts each vendor call, whatever it carries. One with another sub-function or value
        // raises this count but neither on nor off, and the sum checked below no longer agrees.
        ++vendor;
        ULONG in[2]{};
        if (e.inSize == 8 && e.in) std::memcpy(in, e.in, 8);
        on += in[0] == kmx::VendorSetPowerSave && in[1] == 1;
        off += in[0] == kmx::VendorSetPowerSave && in[1] == 0;
      }
      return 1;
    });
    kmx::test::SetMessageWaitLimit(5000);
    SaverRun run;
    run.line = "/s";
    run.script = [](UserScript& s, HWND) { s.MouseMove({kStart.x + 40, kStart.y}); };
    EXPECT_EQ(RunSaver(run), 0u);
    // The hook holds references to this iteration's counters, so it is taken out before they go.
    kmx::test::SetEscapeHook({});
    kmx::test::SetMessageWaitLimit(0);
    // One query through each call. Both are made even when the first answers no, because the saver
    // collects the two answers before combining them.
    EXPECT_EQ(queries, 2);
    if (c.sends) {
      EXPECT_GE(on, 1);
      EXPECT_EQ(off, 1);
      EXPECT_EQ(vendor, on + off);
    } else {
      EXPECT_EQ(vendor, 0);
    }
  }
}

// These command lines must return without opening a window, so the message log stays empty and the
// driver is asked nothing.
TEST(Nocta, ConfigureAndNoSwitchRegisterAndReturnWithoutADialog) {
  kmx::test::HeadlessDesktop desktop(640, 480);
  ASSERT_TRUE(desktop.ok());
  for (const char* line : {"/c", "", "-C:4242"}) {
    SCOPED_TRACE(line);
    int escapes = 0;
    // Counts the call, then answers 1, so a saver that asked would find the escape supported.
    kmx::test::SetEscapeHook([&](const kmx::test::EscapeCall&) -> ULONG { return ++escapes, 1; });
    kmx::test::StartMessageLog();
    SaverRun run;
    run.line = line;
    EXPECT_EQ(RunSaver(run), 0u);
    EXPECT_TRUE(kmx::test::StopMessageLog().empty());
    kmx::test::SetEscapeHook({});
    EXPECT_EQ(escapes, 0);
  }
}

// Strings 200, 300 and 400 are the ones the saver loads into its name buffers when its window is
// made.
TEST(Nocta, StringsAndVersionTexts) {
  const HINSTANCE self = GetModuleHandleA(nullptr);
  const struct {
    UINT id;
    const char* text;
  } strings[] = {{1, "Vastrelion Energy Star"}, {200, "NOCTASSAV"}, {300, "Screen Saver.NCSAV"}, {400, "ScreenSaver"}};
  for (const auto& s : strings) {
    char buffer[64]{};
    // LoadStringA returns 0 for a missing string, so this tells a missing one from a wrong text.
    EXPECT_GT(LoadStringA(self, s.id, buffer, sizeof buffer), 0) << s.id;
    EXPECT_STREQ(buffer, s.text);
  }

  const HRSRC version = FindResourceA(self, MAKEINTRESOURCEA(1), RT_VERSION);
  if (kTraceBuild) {
    EXPECT_EQ(version, nullptr);
    return;
  }
  ASSERT_NE(version, nullptr);
  // As the version calls hand it out: the block, then room for its ANSI texts.
  const auto* data = static_cast<const BYTE*>(LoadResource(self, version));
  ASSERT_NE(data, nullptr);
  std::vector<BYTE> copy(data, data + SizeofResource(self, version));
  copy.resize(copy.size() * 2);
  // Taken after the resize, which may move the bytes.
  const void* block = copy.data();
  const struct {
    const char* name;
    const char* text;
  } texts[] = {{"CompanyName", "Vastrelion Corporation"}, {"FileDescription", "Energy Star Screen Saver"},
               {"FileVersion", "01.00.01.00"},           {"InternalName", "nocta"},
               {"OriginalFilename", "nocta.scr"},         {"ProductName", "XOLTGLDRV"},
               {"ProductVersion", "03.01.00.17"}};
  for (const auto& t : texts) {
    LPVOID p = nullptr;
    UINT n = 0;
    // The block is named by language and code page in hex: 0409 is US English and 04B0 is 1200,
    // Unicode.
    const std::string path = std::string("\\StringFileInfo\\040904B0\\") + t.name;
    // Has to stop the test on failure, since p would still be null when the text is compared.
    ASSERT_TRUE(VerQueryValueA(block, path.c_str(), &p, &n)) << t.name;
    EXPECT_STREQ(static_cast<const char*>(p), t.text);
  }
}

}  // namespace
