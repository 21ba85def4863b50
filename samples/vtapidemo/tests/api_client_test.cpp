// The interface client against viewer stand-ins that behave and misbehave.
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client_run.h"
#include "kmx/base_test.h"
#include "kmx/viewer.h"

namespace {

using namespace vtapidemo;
using namespace vtapidemo_test;
using kmx::viewer::ReplyMode;
using kmx::viewer::Viewer;
using kmx::viewer::ViewerOptions;
namespace vtapi = kmx::vtapi;

// Checks how the client finds, chooses and calls an instance, using Viewer objects whose
// ViewerOptions set how they behave. A test starts its viewers, fills a ClientRun with a body that
// makes the client's calls and, where the chooser should appear, a script that works it. RunClient
// then runs them, and the test compares the results left in captured locals with what the viewers
// and the registry recorded. Those locals must outlive the run, since the body and script hold
// references to them.
class Client : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop_.ok());
    // The limit is twice the client's own wait of 5000 ms; TearDown puts it back to 0.
    kmx::test::SetMessageWaitLimit(10000);
  }
  void TearDown() override { kmx::test::SetMessageWaitLimit(0); }

  kmx::test::HeadlessDesktop desktop_{800, 600};
};

// The directory is given without a closing backslash, yet the chooser lines expected below show
// one: "C:\MODELS\A" is listed as "C:\MODELS\A\".
ViewerOptions At(const std::string& directory, const std::string& version, const std::string& description = "Revalto") {
  ViewerOptions o;
  o.processDirectory = directory;
  o.version = version;
  o.description = description;
  return o;
}

std::string Version(int* status = nullptr) {
  char text[kVersionTextBytes];
  // Filled with '#' rather than zeros, so that a version the client failed to write or to end
  // properly does not pass for a right one.
  std::memset(text, '#', sizeof text);
  const int s = ApiGetVersion(text);
  if (status) *status = s;
  // A failed call gives an empty string, so tests that need the reason must pass a status.
  return s == vtapi::kOk ? std::string(text) : std::string();
}

// The version `run` reads as a client process of its own, which must end
// with 0.
std::string VersionInClient(ClientRun& run) {
  std::string version;
  // The body refers to the local version, so the same run must not be started again after this
  // function returns.
  run.body = [&] {
    version = Version();
    return DWORD(0);
  };
  EXPECT_EQ(RunClient(run), 0u);
  return version;
}

// What the chooser showed before the script acted on it.
struct Chooser {
  // Stays false unless the script's step runs, which tells a chooser that never appeared from one
  // with no lines.
  bool shown = false;
  std::string title, count;
  std::vector<std::string> lines;
};

// Only adds a step to the script; the looking happens when the script runs. It has to be added
// before the click that closes the dialog, and `seen` must live until then.
void LookAtChooser(UserScript& s, Chooser& seen) {
  s.Run([&seen] {
    const HWND dialog = GetActiveWindow();
    // Longer than the longest line the chooser can build, which is 602 characters.
    char text[700];
    GetWindowTextA(dialog, text, sizeof text);
    seen.shown = true;
    seen.title = text;
    GetDlgItemTextA(dialog, kChooserCountId, text, sizeof text);
    seen.count = text;
    const LRESULT n = SendDlgItemMessageA(dialog, kChooserListId, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      // The length leaves out the null, so a line as long as the buffer would already overflow it.
      if (SendDlgItemMessageA(dialog, kChooserListId, CB_GETLBTEXTLEN, WPARAM(i), 0) >= LRESULT(sizeof text)) break;
      SendDlgItemMessageA(dialog, kChooserListId, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
      seen.lines.push_back(text);
    }
  });
}

TEST_F(Client, WithoutARegistryEveryCallIsUnreachableAndNothingIsMade) {
  ClientRun run;
  run.body = [] {
    // The sevens show that a failed ApiGetView leaves the caller's values alone.
    int32_t values[4] = {7, 7, 7, 7};
    // The buffer is checked before any search, so the answer is kNoBuffer even though no viewer
    // could be reached.
    EXPECT_EQ(ApiGetVersion(nullptr), vtapi::kNoBuffer);
    EXPECT_EQ(ApiGetView(0, nullptr), vtapi::kNoBuffer);
    EXPECT_EQ(ApiSetView(0, nullptr), vtapi::kNoBuffer);
    int status = 0;
    Version(&status);
    EXPECT_EQ(status, vtapi::kUnreachable);
    EXPECT_EQ(ApiGetView(0, values), vtapi::kUnreachable);
    EXPECT_EQ(ApiSetView(0, values), vtapi::kUnreachable);
    EXPECT_EQ(values[0], 7);
    // ApiConnect makes the instance mutex only after a slot has been chosen, so none may exist
    // after failed searches. OpenMutexA opens and never creates, so the check itself makes
    // nothing.
    for (int slot = 0; slot < 4; ++slot) {
      char name[64];
      std::snprintf(name, sizeof name, vtapi::kInstanceLockFormat, slot);
      EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, name), 0u) << name;
    }
    WNDCLASSA wc{};
    // Registering the reply class is among the last steps of ApiConnect; its absence shows that
    // the calls stopped at the search.
    EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), vtapi::kReplyClassName, &wc));
    return DWORD(0);
  };
  EXPECT_EQ(RunClient(run), 0u);
}

// Covers the ways FindServerInstance picks. With the client in c:\WORK\plant one of two
// directories matches and the chooser stays away. With A-1 in C:\WORK and B-2 in C:\work both
// match, so the directory settles nothing and the user is asked.
TEST_F(Client, DiscoveryTakesTheInstanceOfTheClientsDirectoryElseAsksTheUser) {
  // None also means that the chooser must not appear, which is checked through seen.shown.
  enum class User { None, PickSecond, Cancel };
  struct Case {
    const char* name;
    std::vector<ViewerOptions> viewers;
    const char* clientDirectory;
    User user;
    int status;
    const char* version;
    std::vector<std::string> lines;  // the chooser's, when it shows
  } cases[] = {
      {"one elsewhere", {At("C:\\MODELS\\A", "A-1")}, "C:\\CLIENT", User::None, 0, "A-1", {}},
      {"one in the client's directory, other case",
       {At("C:\\MODELS\\A", "A-1"), At("C:\\Work\\Plant", "B-2")},
       "c:\\WORK\\plant",
       User::None,
       0,
       "B-2",
       {}},
      {"two elsewhere, the second picked",
       {At("C:\\MODELS\\A", "A-1", "Plant"), At("C:\\MODELS\\B", "B-2", "Ship")},
       "C:\\CLIENT",
       User::PickSecond,
       0,
       "B-2",
       {"Plant  C:\\MODELS\\A\\", "Ship  C:\\MODELS\\B\\"}},
      {"two elsewhere, cancelled",
       {At("C:\\MODELS\\A", "A-1"), At("C:\\MODELS\\B", "B-2")},
       "C:\\CLIENT",
       User::Cancel,
       vtapi::kUnreachable,
       "",
       {"Revalto  C:\\MODELS\\A\\", "Revalto  C:\\MODELS\\B\\"}},
      {"two in the client's directory",
       {At("C:\\WORK", "A-1"), At("C:\\work", "B-2")},
       "C:\\Work",
       User::PickSecond,
       0,
       "B-2",
       {"Revalto  C:\\WORK\\", "Revalto  C:\\work\\"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<Viewer>> viewers;
    for (const ViewerOptions& o : c.viewers) {
      // The viewers start in the order of the case, and the chooser is expected to list them in
      // that order.
      viewers.push_back(std::make_unique<Viewer>(o));
      ASSERT_TRUE(viewers.back()->Start());
    }
    Chooser seen;
    ClientRun run;
    run.directory = c.clientDirectory;
    run.script = [&](UserScript& s) {
      if (c.user == User::None) return;
      LookAtChooser(s, seen);
      if (c.user == User::PickSecond) {
        // Positions count from 0, so 1 is the second viewer, B-2.
        s.Pick(kChooserListId, 1);
        s.Click(IDOK);
      } else {
        s.Click(IDCANCEL);
      }
    };
    int status = -1;
    std::string version;
    run.body = [&] {
      version = Version(&status);
      return DWORD(0);
    };
    EXPECT_EQ(RunClient(run), 0u);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(run.failures.empty()) << run.failures.front();
    EXPECT_EQ(status, c.status);
    // The cancelled case expects an empty version, which no viewer has, so the loop at the end
    // then expects no request at any viewer.
    EXPECT_EQ(version, c.version);
    EXPECT_EQ(seen.shown, c.user != User::None);
    if (seen.shown) {
      EXPECT_EQ(seen.title, "Revalto API Program");
      EXPECT_EQ(seen.count, std::to_string(c.lines.size()));
      EXPECT_EQ(seen.lines, c.lines);
    }
    // Only the chosen viewer heard from the client.
    for (size_t i = 0; i < viewers.size(); ++i)
      EXPECT_EQ(viewers[i]->Requests().size(), c.viewers[i].version == c.version ? 1u : 0u) << i;
  }
}

DWORD EndAtOnce(void*) { return 0; }

DWORD EndedProcessId() {
  DWORD id = 0;
  HANDLE process = 0;
  EXPECT_TRUE(kmx::StartProcess("ended", nullptr, EndAtOnce, nullptr, &id, &process));
  WaitForSingleObject(process, 5000);
  // With its last handle closed the process object can go away. ProbeSlot reports Gone either way:
  // the id no longer opens, or the opened handle is already signalled.
  CloseHandle(process);
  return id;
}

// Sets up one slot for each outcome of ProbeSlot and checks which ones the client clears. Just one
// instance is usable, so the chooser does not appear and the run needs no script.
TEST_F(Client, OnlySlotsOfEndedProcessesAreFreed) {
  kmx::viewer::Registry registry(8);
  ASSERT_TRUE(registry.ok());
  const DWORD ended = EndedProcessId();
  // Slots 1 and 2 are written by hand. Process id 0 cannot be opened and fails with the same error
  // as an id that is not in use, so slot 2 counts as gone as well.
  registry.Lock();
  *registry.Slot(1) = {1, 0, ended, 0, "Gone\0C:\\OLD\\"};
  *registry.Slot(2) = {1, 0, 0, 0, "Never\0C:\\OLD\\"};
  registry.Unlock();
  // A viewer that ended without clearing its slot.
  ViewerOptions crashed = At("C:\\OLD", "crashed");
  crashed.leaveSlot = true;
  Viewer left(crashed);
  ASSERT_TRUE(left.Start());
  // Slots 1 and 2 are taken, so the viewer lands in 3. The checks at the end go by slot number, so
  // the test stops here if the numbering differs.
  ASSERT_EQ(left.slot(), 3);
  left.Stop();
  Viewer other(At("C:\\OTHER", "denied")), live(At("C:\\MODELS", "live"));
  ASSERT_TRUE(other.Start());
  ASSERT_TRUE(live.Start());
  // Slot 3 is still marked in use after the stop, so the next two viewers get 4 and 5.
  ASSERT_EQ(other.slot(), 4);
  ASSERT_EQ(live.slot(), 5);
  // Another user's viewer: it cannot be opened, but it has not gone.
  kmx::test::DenyProcessAccess(other.processId(), true);
  // A running process named with another's window.
  registry.Lock();
  // Shows that the ended viewer really left its slot marked, so a 0 found later is the client's
  // doing. Slot 6 then pairs this running process with a window of another one, which
  // WindowOfProcess refuses.
  ASSERT_EQ(registry.Slot(3)->inUse, 1u);
  *registry.Slot(6) = {1, live.apiWindow(), GetCurrentProcessId(), 0, "Borrowed\0C:\\X\\"};
  registry.Unlock();

  ClientRun run;
  const std::string version = VersionInClient(run);
  // Access is given back before any check, so a failing check cannot leave it denied.
  kmx::test::DenyProcessAccess(other.processId(), false);
  EXPECT_TRUE(run.failures.empty()) << run.failures.front();
  EXPECT_EQ(version, "live");
  registry.Lock();
  // Slots 1 to 3 name ended processes and are cleared. Slot 4 could not be opened and slot 6 has a
  // window of another process, so both are skipped but kept; slot 5 is the one used.
  EXPECT_EQ(registry.Slot(1)->inUse, 0u);
  EXPECT_EQ(registry.Slot(2)->inUse, 0u);
  EXPECT_EQ(registry.Slot(3)->inUse, 0u);
  EXPECT_EQ(registry.Slot(4)->inUse, 1u);
  EXPECT_EQ(registry.Slot(5)->inUse, 1u);
  EXPECT_EQ(registry.Slot(6)->inUse, 1u);
  registry.Unlock();
}

// Runs one call for each case against a fresh viewer. A reply from a third window is ignored
// because its sender is not g.target, and a second reply replaces the first. With an answer of 5
// the values stay unread although a reply came, since they are copied only on kOk.
TEST_F(Client, RepliesAndAnswersOfTheInstance) {
  enum class Call { Version, GetView, SetView };
  struct Case {
    const char* name;
    ReplyMode reply;
    uint32_t delayMs;
    int32_t answer;
    Call call;
    int status;
    bool valuesRead;  // get view: the viewer's values, else untouched
  } cases[] = {
      {"get view", ReplyMode::Normal, 0, 0, Call::GetView, 0, true},
      {"short get view", ReplyMode::Short, 0, 0, Call::GetView, vtapi::kShortReply, false},
      {"short version", ReplyMode::Short, 0, 0, Call::Version, vtapi::kShortReply, false},
      {"no reply", ReplyMode::None, 0, 0, Call::GetView, vtapi::kShortReply, false},
      {"stray reply from a third window", ReplyMode::ThirdWindow, 0, 0, Call::GetView, 0, true},
      {"reply twice", ReplyMode::Twice, 0, 0, Call::GetView, 0, true},
      {"slow viewer", ReplyMode::Normal, 200, 0, Call::GetView, 0, true},
      {"the instance's own answer", ReplyMode::Normal, 0, 5, Call::GetView, 5, false},
      {"set view", ReplyMode::Normal, 0, 0, Call::SetView, 0, false},
      {"set view answered", ReplyMode::Normal, 0, 9, Call::SetView, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerOptions o = At("C:\\MODELS", "3.3.beta.0");
    o.reply = c.reply;
    o.replyDelayMs = c.delayMs;
    o.answer = c.answer;
    // Only view 1 gets these values, so reading them back also shows that the right index was
    // sent.
    o.views[1] = {11, 12, 13, 14};
    Viewer viewer(o);
    ASSERT_TRUE(viewer.Start());
    ClientRun run;
    int status = -1;
    // A value of -1 left after the run means that ApiGetView did not write it.
    std::array<int32_t, 4> values{-1, -1, -1, -1};
    size_t leaked = 0;
    run.body = [&] {
      const int32_t sent[4] = {21, 22, 23, 24};
      const size_t before = kmx::test::LiveLocalAllocations();
      switch (c.call) {
        case Call::Version:
          Version(&status);
          break;
        case Call::GetView:
          status = ApiGetView(1, values.data());
          break;
        case Call::SetView:
          status = ApiSetView(1, sent);
          break;
      }
      // Taken right after the call, so it shows whether ApiEndCall freed the reply. The type is
      // unsigned: a count below the starting one would wrap to a huge number and fail too.
      leaked = kmx::test::LiveLocalAllocations() - before;
      return DWORD(0);
    };
    EXPECT_EQ(RunClient(run), 0u);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(leaked, 0u);
    if (c.call == Call::GetView) {
      const std::array<int32_t, 4> expected = c.valuesRead ? std::array<int32_t, 4>{11, 12, 13, 14}
                                                           : std::array<int32_t, 4>{-1, -1, -1, -1};
      EXPECT_EQ(values, expected);
    }
    if (c.call == Call::SetView) {
      // Holds for the case answered with 9 too: the viewer received the values even though the
      // call returned a status other than kOk.
      EXPECT_EQ(viewer.View(1), (std::array<int32_t, 4>{21, 22, 23, 24}));
    }
    const auto requests = viewer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const uint32_t function = c.call == Call::Version ? vtapi::kGetVersion
                              : c.call == Call::GetView ? vtapi::kGetView
                                                        : vtapi::kSetView;
    EXPECT_EQ(requests[0].function, function);
    // The version request has no arguments, a get sends one 32-bit view number, and a set sends
    // the number and four values: 5 times 4 is 20 bytes.
    EXPECT_EQ(requests[0].arguments.size(), c.call == Call::Version ? 0u : c.call == Call::GetView ? 4u : 20u);
  }
}

// The old viewer is found but does not become ready, and it ends during the wait in ApiCall. The
// process handle ends that wait, the instance is forgotten, and the first call fails without
// trying another. The second call searches again.
TEST_F(Client, AnInstanceThatEndsWhileTheClientWaitsIsForgotten) {
  ViewerOptions o = At("C:\\MODELS", "old");
  o.busy = true;
  o.quitWhenClientWaits = true;
  Viewer busy(o);
  ASSERT_TRUE(busy.Start());
  // Declared outside the body so that the new viewer lives until the client's run is over.
  std::unique_ptr<Viewer> next;
  ClientRun run;
  int first = -1, second = -1;
  std::string version;
  run.body = [&] {
    Version(&first);
    // Started only after the first call has failed, so that call can have met no viewer but the
    // old one.
    next = std::make_unique<Viewer>(At("C:\\MODELS", "new"));
    EXPECT_TRUE(next->Start());
    version = Version(&second);
    return DWORD(0);
  };
  EXPECT_EQ(RunClient(run), 0u);
  EXPECT_EQ(first, vtapi::kUnreachable);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(version, "new");
}

// Here the end comes between two calls. ApiConnect notices it before anything is sent, so the
// second call succeeds at once instead of failing first.
TEST_F(Client, AnInstanceThatEndedBetweenCallsGivesWayToANewOne) {
  auto old = std::make_unique<Viewer>(At("C:\\MODELS", "old"));
  ASSERT_TRUE(old->Start());
  ClientRun run;
  std::string first, second;
  std::unique_ptr<Viewer> next;
  run.body = [&] {
    first = Version();
    old->Stop();
    next = std::make_unique<Viewer>(At("C:\\MODELS", "new"));
    EXPECT_TRUE(next->Start());
    second = Version();
    return DWORD(0);
  };
  EXPECT_EQ(RunClient(run), 0u);
  EXPECT_EQ(first, "old");
  EXPECT_EQ(second, "new");
}

// Neither the ready event nor the process handle is signalled, so the wait in ApiCall runs its
// full 5000 ms and gives kUnreachable.
TEST_F(Client, AnInstanceThatNeverGetsReadyIsGivenUpOn) {
  ViewerOptions o = At("C:\\MODELS", "busy");
  o.busy = true;
  Viewer busy(o);
  ASSERT_TRUE(busy.Start());
  ClientRun run;
  int status = -1;
  run.body = [&] {
    Version(&status);
    return DWORD(0);
  };
  EXPECT_EQ(RunClient(run), 0u);
  EXPECT_EQ(status, vtapi::kUnreachable);
  // The client gave up before sending, so the viewer must have seen no request.
  EXPECT_TRUE(busy.Requests().empty());
}

// With no texts the directory cannot match, but a lone live instance is taken without one.
TEST_F(Client, InstanceWithEmptySlotTextsIsStillFound) {
  ViewerOptions o = At("C:\\MODELS\\A", "A-1");
  o.rawTexts = std::vector<char>{};
  Viewer v(o);
  ASSERT_TRUE(v.Start());
  ClientRun run;
  const std::string version = VersionInClient(run);
  EXPECT_EQ(version, "A-1");
}

TEST_F(Client, HostileRegistriesAndStrayRepliesStayWithinBounds) {
  // The header claims far more slots than the mapping holds; the texts run
  // to the end of their 300 bytes.
  ViewerOptions a = At("C:\\MODELS\\A", "A-1");
  // The count used is the smaller of the claim and what the mapped pages hold, so the scan stops
  // long before 1000000.
  a.registrySlots = 2;
  a.claimedSlots = 1000000;
  // No null anywhere: the description takes all 300 bytes and the directory stays empty.
  a.rawTexts = std::vector<char>(vtapi::kSlotTextBytes, 'D');
  ViewerOptions b = At("C:\\MODELS\\B", "B-2");
  std::vector<char> texts(vtapi::kSlotTextBytes, 'P');
  // Copies the null as well, so the description is "Ship" and the remaining 295 bytes of 'P'
  // become the directory.
  std::memcpy(texts.data(), "Ship", 5);
  b.rawTexts = texts;
  Viewer va(a), vb(b);
  ASSERT_TRUE(va.Start());
  ASSERT_TRUE(vb.Start());

  Chooser seen;
  ClientRun run;
  run.script = [&](UserScript& s) {
    LookAtChooser(s, seen);
    s.Pick(kChooserListId, 1);
    s.Click(IDOK);
  };
  std::string version, after;
  LRESULT strayAnswer = -1;
  size_t leaked = 0;
  run.body = [&] {
    version = Version();
    // A reply nobody asked for, outside any call.
    HWND reply = 0;
    EnumWindows(
        [](HWND w, LPARAM out) {
          char title[32]{};
          GetWindowTextA(w, title, sizeof title);
          if (std::strcmp(title, vtapi::kReplyWindowName) != 0) return TRUE;
          *reinterpret_cast<HWND*>(out) = w;
          // FALSE ends the enumeration at the first window with the reply window's title.
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&reply));
    EXPECT_NE(reply, 0u);
    const size_t before = kmx::test::LiveLocalAllocations();
    std::vector<uint8_t> junk(vtapi::kVersionReplyBytes, 'x');
    COPYDATASTRUCT block{0, DWORD(junk.size()), junk.data()};
    // The sender given is the very viewer the client has chosen, so only the cleared inCall flag
    // can make the window procedure refuse. It must answer 0 and keep no copy.
    strayAnswer = SendMessageA(reply, WM_COPYDATA, WPARAM(vb.apiWindow()), reinterpret_cast<LPARAM>(&block));
    leaked = kmx::test::LiveLocalAllocations() - before;
    // The stray block must not disturb the connection: the instance is still chosen, so this call
    // works without a second chooser.
    after = Version();
    return DWORD(0);
  };
  EXPECT_EQ(RunClient(run), 0u);
  EXPECT_TRUE(run.failures.empty()) << run.failures.front();
  EXPECT_EQ(version, "B-2");
  EXPECT_EQ(after, "B-2");
  EXPECT_EQ(strayAnswer, 0);
  EXPECT_EQ(leaked, 0u);
  ASSERT_EQ(seen.lines.size(), 2u);
  // The chooser joins the two texts with two spaces, which remain at the end when the directory is
  // empty.
  EXPECT_EQ(seen.lines[0], std::string(vtapi::kSlotTextBytes, 'D') + "  ");
  EXPECT_EQ(seen.lines[1], "Ship  " + std::string(vtapi::kSlotTextBytes - 5, 'P'));
}

}  // namespace
