// The sample program run as a process against viewer stand-ins: what its
// dialog shows, what it sends, how it ends, and its pictures.
#include <filesystem>
#include <memory>
#include <string>

#include "client_run.h"
#include "kmx/machine.h"
#include "kmx/shell.h"
#include "kmx/viewer.h"
#include "vtapidemo_ids.h"

namespace {

using namespace vtapidemo_test;
using kmx::viewer::ReplyMode;
using kmx::viewer::Viewer;
using kmx::viewer::ViewerOptions;
namespace vtapi = kmx::vtapi;

// Control texts of the dialog, read by the script while it is open.
struct Shown {
  std::string version, width, height, x, y;
};

// Builds a throwaway script only to take its one step out, so a read can be pushed between the
// other steps. The step keeps a reference to shown and fills it when the script plays, so shown
// must outlive the run.
UserScript::Step Read(Shown& shown) {
  UserScript s;
  s.Run([&shown] {
    // Looked up when the step runs, not when the script is built: the dialog does not exist before
    // then, and it must be the active window at that moment.
    const HWND dialog = GetActiveWindow();
    const auto text = [dialog](int id) {
      char t[64]{};
      GetDlgItemTextA(dialog, id, t, sizeof t);
      return std::string(t);
    };
    shown = {text(IDC_VERSION), text(IDC_OUTER_WIDTH), text(IDC_OUTER_HEIGHT), text(IDC_VIEW_X), text(IDC_VIEW_Y)};
  });
  return s.steps.front();
}

// Replaces whatever body the caller set with a call of the sample's own WinMain, so the exit code
// seen is WinMain's 0 or 1, or ~0 on a timeout.
DWORD RunSample(ClientRun& run) {
  run.body = [] { return DWORD(WinMain(GetModuleHandleA(nullptr), 0, const_cast<LPSTR>(""), SW_SHOWNORMAL)); };
  return RunClient(run);
}

// Gives each test a desktop of its own and a ten-second limit on message waits, which TearDown
// puts back to 0. The recorded message boxes are cleared first, so a test that counts them sees
// only its own.
class Sample : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop_.ok());
    kmx::test::SetMessageWaitLimit(10000);
    kmx::test::ClearMessageBoxes();
  }
  void TearDown() override { kmx::test::SetMessageWaitLimit(0); }

  kmx::test::HeadlessDesktop desktop_{1024, 768};
};

// With no Viewer started the version request finds nobody. OnOpen shows its box, the script
// answers it, and the dialog ends with 1, which WinMain passes on.
TEST_F(Sample, WithoutAViewerSaysSoAndFails) {
  ClientRun run;
  run.script = [](UserScript& s) { s.Answer(IDOK); };
  EXPECT_EQ(RunSample(run), 1u);
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(run.failures.empty()) << run.failures.front();
  const auto boxes = kmx::test::MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Revalto not available");
  EXPECT_EQ(boxes[0].caption, "Message");
  EXPECT_EQ(boxes[0].owner, 0u);
  EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONINFORMATION);
}

// Each title goes through the window search of the sample. The first two match whatever their case
// and give the outer size; the third shares just its first word with them and the last is empty,
// so both leave the size at 0 by 0.
TEST_F(Sample, ShowsVersionOuterSizeAndTheChosenViewsValues) {
  struct Case {
    const char* title;  // of the viewer's main window
    const char* width;
    const char* height;
  } cases[] = {
      {"Revalto - plant.vtx", "400", "300"},
      {"rEVALTO - lower and upper", "400", "300"},
      {"Revalto viewer", "0", "0"},
      {"", "0", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ViewerOptions o;
    o.mainTitle = c.title;
    Viewer viewer(o);
    ASSERT_TRUE(viewer.Start());
    Shown opened, plan;
    ClientRun run;
    run.script = [&](UserScript& s) {
      s.steps.push_back(Read(opened));
      // Choosing an entry makes the dialog read that view again, so the second Read must come
      // after the pick and before the click that closes the dialog.
      s.Pick(IDC_VIEW_LIST, 1);  // "Plan view"
      s.steps.push_back(Read(plan));
      s.Click(IDOK);
    };
    EXPECT_EQ(RunSample(run), 0u);
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    EXPECT_EQ(opened.version, "3.3.beta.0");
    EXPECT_EQ(opened.width, c.width);
    EXPECT_EQ(opened.height, c.height);
    EXPECT_EQ(opened.x, "444");
    EXPECT_EQ(opened.y, "555");
    EXPECT_EQ(plan.x, "10");
    // A negative value checks that the number is written as signed.
    EXPECT_EQ(plan.y, "-20");
  }
}

// An empty or zero edit keeps the value read from the viewer. With "0" and "250" typed over 444
// and 555, the viewer ends with 444 and 250.
TEST_F(Sample, SetChangesOnlyTheValuesTyped) {
  struct Case {
    const char* x;
    const char* y;
    // All four values of the view after the set. The dialog edits only the last two, so 1 and 2
    // must come back unchanged.
    std::array<int32_t, 4> after;
    const char* shownX;
    const char* shownY;
  } cases[] = {
      {"", "250", {1, 2, 444, 250}, "444", "250"},
      {"0", "250", {1, 2, 444, 250}, "444", "250"},
      {"-77", "", {1, 2, -77, 555}, "-77", "555"},
      {"12", "34", {1, 2, 12, 34}, "12", "34"},
      {"", "", {1, 2, 444, 555}, "444", "555"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "x [" << c.x << "] y [" << c.y << "]");
    Viewer viewer;
    ASSERT_TRUE(viewer.Start());
    Shown after;
    ClientRun run;
    run.script = [&](UserScript& s) {
      s.Click(IDC_NEW_X).Type(c.x);
      s.Click(IDC_NEW_Y).Type(c.y);
      s.Click(IDC_SET);
      s.steps.push_back(Read(after));
      s.Click(IDOK);
    };
    EXPECT_EQ(RunSample(run), 0u);
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    // View 0 is the one selected when the dialog opens, and the script picks no other.
    EXPECT_EQ(viewer.View(0), c.after);
    EXPECT_EQ(after.x, c.shownX);
    EXPECT_EQ(after.y, c.shownY);
    const auto requests = viewer.Requests();
    ASSERT_FALSE(requests.empty());
    // Holds for the row with both edits empty too: the set is still sent, carrying the values just
    // read.
    EXPECT_EQ(requests.back().function, uint32_t(vtapi::kSetView));
  }
}

// A short reply is neither a success nor an unreachable viewer, so the dialog opens all the same.
// Each failed view read returns early: the position texts stay as they were, and the Set button
// sends nothing.
TEST_F(Sample, ShortRepliesShowNothingMadeUpAndSendNoSet) {
  ViewerOptions o;
  o.reply = ReplyMode::Short;
  Viewer viewer(o);
  ASSERT_TRUE(viewer.Start());
  Shown shown;
  ClientRun run;
  run.script = [&](UserScript& s) {
    s.steps.push_back(Read(shown));
    s.Click(IDC_NEW_Y).Type("250");
    s.Click(IDC_SET);
    s.Click(IDOK);
  };
  EXPECT_EQ(RunSample(run), 0u);
  EXPECT_TRUE(run.failures.empty()) << run.failures.front();
  EXPECT_EQ(shown.version, "unknown");
  EXPECT_EQ(shown.x, "444");  // the template's text, never overwritten
  EXPECT_EQ(shown.y, "555");
  for (const auto& r : viewer.Requests()) EXPECT_NE(r.function, uint32_t(vtapi::kSetView));
  EXPECT_EQ(viewer.View(0), (std::array<int32_t, 4>{1, 2, 444, 555}));
}

TEST_F(Sample, CloseEscapeAndTheSystemMenuEndIt) {
  const std::function<void(UserScript&)> enders[] = {
      [](UserScript& s) { s.Click(IDOK); },
      [](UserScript& s) { s.Escape(); },
      [](UserScript& s) { s.SystemMenu(SC_CLOSE); },
  };
  // One viewer serves all three clients in turn, so the way one client ends must not keep the next
  // from connecting.
  Viewer viewer;
  ASSERT_TRUE(viewer.Start());
  for (size_t i = 0; i < std::size(enders); ++i) {
    SCOPED_TRACE(i);
    ClientRun run;
    run.script = enders[i];
    EXPECT_EQ(RunSample(run), 0u);
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
  }
}

// ---- Pictures --------------------------------------------------------------------
const std::string kOut = "vtapidemo_pictures";

// Pixels of one window with their size. An empty rgba means the script step never took the
// picture.
struct Shot {
  std::vector<uint8_t> rgba;
  uint32_t width = 0, height = 0;
};

// The chooser (two viewers elsewhere) and then the dialog, as PNGs.
void TakePictures(const std::string& suffix, Shot& chooser, Shot& dialog) {
  ViewerOptions a, b;
  a.processDirectory = "C:\\MODELS\\PLANT";
  a.description = "Plant";
  b.processDirectory = "C:\\MODELS\\SHIP";
  b.description = "Ship";
  b.mainTitle = "Revalto - ship.vtx";
  b.mainRect = {20, 20, 220, 170};
  Viewer va(a), vb(b);
  // A failed ASSERT leaves only this helper, not the test that called it. The caller therefore
  // checks for empty shots before comparing them.
  ASSERT_TRUE(va.Start());
  ASSERT_TRUE(vb.Start());
  const auto take = [](Shot& shot, const std::string& path) {
    const HWND w = GetActiveWindow();
    shot.rgba = kmx::test::ReadWholeWindow(w, &shot.width, &shot.height);
    EXPECT_TRUE(kmx::test::WriteWindowPng(w, path));
  };
  ClientRun run;
  run.script = [&](UserScript& s) {
    // The chooser is the active window here, because the client runs in neither viewer's
    // directory. The dialog becomes active only after a viewer is picked and confirmed, so the
    // order of these steps decides which window each shot holds.
    s.Run([&] { take(chooser, kOut + "/chooser_" + suffix + ".png"); });
    s.Pick(vtapidemo::kChooserListId, 1);
    s.Click(IDOK);
    s.Run([&] { take(dialog, kOut + "/dialog_" + suffix + ".png"); });
    s.Click(IDOK);
  };
  EXPECT_EQ(RunSample(run), 0u);
  EXPECT_TRUE(run.failures.empty()) << run.failures.front();
}

// Takes the same two pictures on both kinds of desktop and wants them equal pixel for pixel. Each
// desktop lives in its own block, so the headless one is gone before the machine starts.
TEST(SamplePictures, HeadlessAndMachineAgree) {
  std::filesystem::create_directories(kOut);
  kmx::test::SetMessageWaitLimit(10000);
  Shot headless[2], machine[2];
  {
    kmx::test::HeadlessDesktop desktop(1280, 1024);
    ASSERT_TRUE(desktop.ok());
    TakePictures("headless", headless[0], headless[1]);
  }
  {
    kmx::Machine m;
    ASSERT_TRUE(m.ok());
    TakePictures("machine", machine[0], machine[1]);
  }
  kmx::test::SetMessageWaitLimit(0);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "chooser" : "dialog");
    ASSERT_FALSE(headless[i].rgba.empty());
    EXPECT_EQ(headless[i].width, machine[i].width);
    EXPECT_EQ(headless[i].height, machine[i].height);
    // Comparing inside EXPECT_TRUE keeps the pixel bytes out of the failure message.
    EXPECT_TRUE(headless[i].rgba == machine[i].rgba);
  }
  // The templates' sizes: dialog units of 6 by 13 pixels, and the frame.
  EXPECT_EQ(headless[0].width, 177u * 6 / 4 + 2 * KMX_DLGFRAME_WIDTH);
  // Whole-number division drops the fraction: 143 * 6 / 4 gives 214, to which the frame is added
  // on both sides.
  EXPECT_EQ(headless[1].width, 143u * 6 / 4 + 2 * KMX_DLGFRAME_WIDTH);
  // 107 * 13 / 8 gives 173 in the same way; the height also takes in the caption.
  EXPECT_EQ(headless[1].height, 107u * 13 / 8 + 2 * KMX_DLGFRAME_WIDTH + KMX_CAPTION_HEIGHT);
}

}  // namespace
