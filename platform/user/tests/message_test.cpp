// Message queues: sends across threads, replies, time-outs, copied data,
// posted and quit messages, timers on the virtual clock, painting order.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "kmx/base_test.h"
#include "kmx/machine.h"
#include "kmx/user_test.h"

using kmx::test::UserScript;

namespace {

// Each test window answers through a handler of its own.
using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;
// Guards the handler map, since PeerThread and simulated processes create windows and receive
// messages on threads of their own.
std::mutex g_lock;
std::map<HWND, Handler>& Handlers() {
  static std::map<HWND, Handler> h;
  return h;
}

LRESULT PeerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // The handler is copied under the lock and called after the lock is released. A handler may send
  // to another peer window, which enters PeerProc again, and std::mutex cannot be locked twice by
  // one thread.
  Handler handler;
  {
    std::lock_guard lock(g_lock);
    auto it = Handlers().find(h);
    if (it != Handlers().end()) handler = it->second;
  }
  // A nonzero answer is final, while zero means "not handled" and falls through to DefWindowProcA.
  // A handler therefore cannot suppress default processing by returning 0.
  if (handler)
    if (LRESULT r = handler(h, m, w, l)) return r;
  return DefWindowProcA(h, m, w, l);
}

HWND Peer(Handler handler, DWORD style = WS_POPUP | WS_VISIBLE, int x = 0, int y = 0) {
  // CreateWindowExA calls PeerProc before it returns, so the lock is taken only afterwards.
  // Messages sent during creation find no handler and get default processing.
  const HWND h = CreateWindowExA(0, "peer", "peer", style, x, y, 120, 80, 0, 0, 0, nullptr);
  std::lock_guard lock(g_lock);
  Handlers()[h] = std::move(handler);
  return h;
}

void RegisterPeer() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = PeerProc;
  wc.lpszClassName = "peer";
  // A class brush may be a system colour index plus one, which keeps colour 0 distinct from a null
  // brush.
  wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
  RegisterClassA(&wc);
}

// A thread with a window and a message loop; the loop ends on WM_QUIT.
class PeerThread {
 public:
  // Returns only once the new thread has created its window, so window() is valid from the start.
  // The handler is copied into the thread because it outlives the constructor's argument.
  explicit PeerThread(Handler handler) {
    std::promise<HWND> made;
    auto ready = made.get_future();
    // Started in the constructor body, after every member is initialised, so the thread's write to
    // tid_ cannot be overwritten by the initialiser that sets it to 0.
    thread_ = std::thread([this, handler, &made] {
      tid_ = GetCurrentThreadId();
      const HWND h = Peer(handler);
      made.set_value(h);
      MSG m;
      while (GetMessageA(&m, 0, 0, 0) > 0) DispatchMessageA(&m);
      // A window can be destroyed only by the thread that created it, so this happens here and not
      // in the destructor.
      DestroyWindow(h);
    });
    window_ = ready.get();
  }
  // The handler can run until the join finishes, so anything it captures by reference must be
  // declared before the PeerThread.
  ~PeerThread() {
    PostThreadMessageA(tid_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND window() const { return window_; }

 private:
  std::thread thread_;
  std::atomic<DWORD> tid_{0};
  HWND window_ = 0;
};

constexpr UINT kAsk = WM_USER + 1;
constexpr UINT kAnswer = WM_USER + 2;
constexpr UINT kSlow = WM_USER + 3;

class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop_.ok());
    RegisterPeer();
    kmx::test::SetMessageWaitLimit(5000);
  }
  // Puts back the global settings and drains the queue, so a leftover message or quit cannot reach
  // the next test. By the Win32 rule, PM_REMOVE does not take out a WM_PAINT while its window
  // still needs painting, so windows should be gone by now.
  void TearDown() override {
    kmx::test::SetMessageWaitLimit(0);
    kmx::test::SetVirtualClock(false);
    kmx::test::StopScript();
    MSG m;
    while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
    }
  }
  kmx::test::HeadlessDesktop desktop_{640, 480};
};

// A sends to B; B's handler draws, sends back to A, draws, replies and goes
// on. A's handler runs inside A's send, and the reply is what A gets.
void SendBackAndForth() {
  std::atomic<bool> aRan{false};
  std::atomic<LRESULT> backAnswer{0};
  // This window belongs to the calling thread, which is blocked in its own send when kAnswer
  // arrives. The handler runs only if that wait also serves incoming sends.
  const HWND a = Peer([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
    if (m != kAnswer) return 0;
    aRan = true;
    return 11;
  });
  PeerThread b([&](HWND self, UINT m, WPARAM w, LPARAM) -> LRESULT {
    if (m != kAsk) return 0;
    auto draw = [self] {
      HDC dc = GetDC(self);
      RECT r{0, 0, 20, 20};
      FillRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
      const DWORD query = 4352;
      ExtEscape(dc, QUERYESCSUPPORT, 4, reinterpret_cast<LPCSTR>(&query), 0, nullptr);
      ReleaseDC(self, dc);
    };
    draw();
    // The WPARAM of kAsk carries the handle of window a, which is where the send back goes.
    backAnswer = SendMessageA(HWND(w), kAnswer, 0, 0);
    draw();
    // The reply releases the sender with 42 at once, so the 7 returned below is discarded.
    // backAnswer is stored before this point, so the sender can check it as soon as its send
    // returns.
    ReplyMessage(42);
    return 7;
  });
  DWORD_PTR result = 0;
  ASSERT_TRUE(SendMessageTimeoutA(b.window(), kAsk, a, 0, SMTO_NORMAL, 5000, &result));
  EXPECT_EQ(result, 42u);
  EXPECT_TRUE(aRan);
  EXPECT_EQ(backAnswer, 11);
  DestroyWindow(a);
}

TEST_F(Messages, SendAcrossThreadsHandlesTheSendBack) { SendBackAndForth(); }

// Runs the same exchange on a kmx::Machine without the fixture, so it registers the class and sets
// the wait limit itself. A failed ASSERT inside the helper leaves only the helper, and the limit
// is still reset.
TEST(MessagesOnTheMachine, SendAcrossThreadsWithDriverCallsBetween) {
  kmx::Machine machine;
  ASSERT_TRUE(machine.ok());
  RegisterPeer();
  kmx::test::SetMessageWaitLimit(5000);
  SendBackAndForth();
  kmx::test::SetMessageWaitLimit(0);
}

TEST_F(Messages, SendTimesOutWhileTheReceiverIsBusy) {
  std::atomic<bool> release{false};
  PeerThread b([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
    if (m != kSlow) return 0;
    // Bounded at 500 sleeps of 2 ms, about a second: far longer than the 30 ms time-out, yet it
    // ends even if release is never set.
    for (int i = 0; i < 500 && !release; ++i) Sleep(2);
    return 1;
  });
  // The 99 is a marker: finding it unchanged shows that a timed-out send leaves the result alone.
  // The last error is cleared so that an old ERROR_TIMEOUT cannot satisfy the check.
  DWORD_PTR result = 99;
  SetLastError(0);
  EXPECT_FALSE(SendMessageTimeoutA(b.window(), kSlow, 0, 0, SMTO_NORMAL, 30, &result));
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_EQ(result, 99u);
  // Lets the handler finish early, since the destructor of b joins its thread.
  release = true;
}

TEST_F(Messages, CopyDataIsCopiedForTheReceiver) {
  const char payload[] = "get view 2";
  // Starts as true so that the test fails if the handler never runs.
  std::atomic<bool> same{true};
  std::string seen;
  PeerThread b([&](HWND, UINT m, WPARAM, LPARAM l) -> LRESULT {
    if (m != WM_COPYDATA) return 0;
    const auto* block = reinterpret_cast<const COPYDATASTRUCT*>(l);
    // Both threads share one address space, so only a different pointer proves that the block was
    // copied.
    same = block->lpData == payload;
    // Takes cbData bytes, not a C string: ten characters and the terminator make 11, and the
    // comparison below includes that terminator.
    seen.assign(static_cast<const char*>(block->lpData), block->cbData);
    return block->dwData == 0x40027 ? 1 : 2;
  });
  COPYDATASTRUCT block{0x40027, DWORD(sizeof payload), const_cast<char*>(payload)};
  DWORD_PTR result = 0;
  ASSERT_TRUE(SendMessageTimeoutA(b.window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&block), SMTO_NORMAL, 5000,
                                  &result));
  EXPECT_EQ(result, 1u);
  EXPECT_FALSE(same);
  EXPECT_EQ(seen, std::string(payload, sizeof payload));
}

TEST_F(Messages, PostedMessagesComeInOrderThenQuit) {
  const HWND w = Peer({});
  PostMessageA(w, kAsk, 1, 0);
  PostMessageA(w, kAnswer, 2, 0);
  PostQuitMessage(3);
  MSG m;
  // The filter reaches past the earlier kAsk to find kAnswer, and PM_NOREMOVE leaves it queued, so
  // the loop below still receives both in posting order.
  ASSERT_TRUE(PeekMessageA(&m, 0, kAnswer, kAnswer, PM_NOREMOVE));
  EXPECT_EQ(m.wParam, 2u);
  std::vector<UINT> order;
  BOOL got;
  // Quit arrives only after the posted messages, though it is requested before any is read. Paint
  // messages are dispatched but not recorded, as they are not part of the posted order.
  while ((got = GetMessageA(&m, 0, 0, 0)) > 0)
    if (m.message != WM_PAINT) order.push_back(m.message);
    else DispatchMessageA(&m);
  EXPECT_EQ(got, FALSE);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_EQ(order, (std::vector<UINT>{kAsk, kAnswer}));
  DestroyWindow(w);
}

TEST_F(Messages, TimerFiresOncePerDuePeriodOnTheVirtualClock) {
  kmx::test::SetVirtualClock(true, 1000);
  int fired = 0;
  const HWND w = Peer([&](HWND, UINT m, WPARAM id, LPARAM) -> LRESULT {
    if (m == WM_TIMER && id == 1) ++fired;
    return 0;
  });
  // The virtual clock is already on and starts at 1000, so the first tick is due at 1040.
  SetTimer(w, 1, 40, nullptr);
  const DWORD start = GetTickCount();
  Sleep(20);
  EXPECT_EQ(GetTickCount(), start);  // the clock moves only when told
  // Readings are taken at 1000, 1039, 1040, 1080 and 1280, giving 0, 0, 1, 2 and 3. The last step
  // spans five periods but adds a single tick.
  std::vector<int> seen;
  UserScript s;
  s.Wait(3).Run([&] { seen.push_back(fired); });
  s.Advance(39).Wait(3).Run([&] { seen.push_back(fired); });
  s.Advance(1).Wait(3).Run([&] { seen.push_back(fired); });
  s.Advance(40).Wait(3).Run([&] { seen.push_back(fired); });
  s.Advance(200).Wait(3).Run([&] { seen.push_back(fired); });  // late: still one
  // The last step posts the quit that ends the message loop below, after all five readings are in.
  s.Run([&] {
    KillTimer(w, 1);
    PostQuitMessage(0);
  });
  kmx::test::RunScript(std::move(s), [](const std::string& m) { ADD_FAILURE() << m; });
  MSG m;
  while (GetMessageA(&m, 0, 0, 0) > 0) DispatchMessageA(&m);
  EXPECT_EQ(seen, (std::vector<int>{0, 0, 1, 2, 3}));
  DestroyWindow(w);
}

TEST_F(Messages, ParentPaintsBeforeItsChildren) {
  std::vector<HWND> painted;
  Handler log = [&](HWND h, UINT m, WPARAM, LPARAM) -> LRESULT {
    if (m != WM_PAINT) return 0;
    painted.push_back(h);
    PAINTSTRUCT ps;
    // BeginPaint validates the window. Without it WM_PAINT would keep coming back and the
    // PeekMessageA loop would not end.
    BeginPaint(h, &ps);
    EndPaint(h, &ps);
    return 1;
  };
  const HWND parent = Peer(log);
  const HWND child = CreateWindowExA(0, "peer", "", WS_CHILD | WS_VISIBLE, 10, 10, 30, 30, parent, 0, 0, nullptr);
  {
    std::lock_guard lock(g_lock);
    // Peer() takes no parent, so the child is created directly and its handler has to be entered
    // by hand.
    Handlers()[child] = log;
  }
  InvalidateRect(parent, nullptr, TRUE);
  MSG m;
  while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  // Guards the two index reads below; further repaints are allowed, as only the first two matter.
  ASSERT_GE(painted.size(), 2u);
  EXPECT_EQ(painted[0], parent);
  EXPECT_EQ(painted[1], child);
  DestroyWindow(parent);
  EXPECT_FALSE(IsWindow(child));
}

TEST_F(Messages, WindowsOfEveryThreadAreEnumeratedWithTheirThreads) {
  PeerThread b({});
  const HWND a = Peer({});
  std::vector<HWND> seen;
  // The callback has to be a plain function pointer, so it captures nothing and gets the vector
  // through the LPARAM. Returning TRUE continues the enumeration.
  EnumWindows([](HWND h, LPARAM l) {
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&seen));
  EXPECT_NE(std::find(seen.begin(), seen.end(), a), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), b.window()), seen.end());
  DWORD process = 0;
  EXPECT_EQ(GetWindowThreadProcessId(a, &process), GetCurrentThreadId());
  EXPECT_EQ(process, GetCurrentProcessId());
  EXPECT_NE(GetWindowThreadProcessId(b.window(), nullptr), GetCurrentThreadId());
  DestroyWindow(a);
}

// Shared by pointer between the test and the simulated process: made says that window is filled
// in, and go lets the process end. It must outlive the process.
struct ProcessRun {
  HANDLE made = 0;
  HANDLE go = 0;
  HWND window = 0;
};

// Returns without destroying its window, so that the test can see the window vanish with the
// process. The wait is bounded, so the process ends even if go is never set.
DWORD ProcessWithAWindow(void* context) {
  auto* run = static_cast<ProcessRun*>(context);
  run->window = Peer({});
  SetEvent(run->made);
  WaitForSingleObject(run->go, 5000);
  return 0;
}

TEST_F(Messages, ASimulatedProcessOwnsItsWindowsUntilItEnds) {
  ProcessRun run;
  run.made = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  run.go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE process = 0;
  ASSERT_TRUE(kmx::StartProcess("viewer", nullptr, ProcessWithAWindow, &run, &id, &process));
  ASSERT_EQ(WaitForSingleObject(run.made, 5000), WAIT_OBJECT_0);
  DWORD owner = 0;
  GetWindowThreadProcessId(run.window, &owner);
  EXPECT_EQ(owner, id);
  EXPECT_NE(owner, GetCurrentProcessId());
  SetEvent(run.go);
  ASSERT_EQ(WaitForSingleObject(process, 5000), WAIT_OBJECT_0);
  EXPECT_FALSE(IsWindow(run.window));
  // The test still holds a process handle here, so the id must stop resolving when the process
  // ends, not when its last handle closes.
  EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, id), 0u);
  for (HANDLE h : {run.made, run.go, process}) CloseHandle(h);
}

}  // namespace

namespace {

TEST_F(Messages, OwnedWindowsStayAboveTheirOwnerAndTopmostAboveAll) {
  const HWND owner = Peer({}, WS_POPUP | WS_VISIBLE, 0, 0);
  const HWND owned = CreateWindowExA(0, "peer", "", WS_POPUP | WS_VISIBLE, 20, 20, 50, 50, owner, 0, 0, nullptr);
  const HWND topmost = CreateWindowExA(WS_EX_TOPMOST, "peer", "", WS_POPUP | WS_VISIBLE, 40, 40, 50, 50, 0, 0, 0,
                                       nullptr);
  const HWND other = Peer({}, WS_POPUP | WS_VISIBLE, 10, 10);
  // other was created last and would lie above owner. Raising owner must lift owned with it, yet
  // leave both below topmost.
  BringWindowToTop(owner);
  std::vector<HWND> order;
  for (HWND h = GetTopWindow(0); h; h = GetNextWindow(h, GW_HWNDNEXT)) order.push_back(h);
  // Gives the position from the top of the Z order, so smaller means higher. A window that is not
  // listed yields order.size() and sorts last.
  auto at = [&](HWND h) { return std::find(order.begin(), order.end(), h) - order.begin(); };
  EXPECT_LT(at(topmost), at(owned));
  EXPECT_LT(at(owned), at(owner));
  EXPECT_LT(at(owner), at(other));
  // A child shows only inside its parent's client area.
  const HWND child = CreateWindowExA(0, "peer", "", WS_CHILD | WS_VISIBLE, 100, 60, 50, 50, other, 0, 0, nullptr);
  // On screen the parent covers x 10 to 130 and y 10 to 90, and the child's rectangle starts at
  // (110, 70) and runs to (160, 120). The point (120, 80) lies in both, while (140, 100) lies in
  // the child's rectangle but beyond the parent.
  POINT inside{10 + 110, 10 + 70}, outside{10 + 130, 10 + 90};
  EXPECT_EQ(WindowFromPoint(inside), child);
  EXPECT_NE(WindowFromPoint(outside), child);
  EXPECT_EQ(GetParent(owned), owner);
  EXPECT_EQ(GetParent(child), other);
  // owned and child are left out on purpose: they must go with their owner and parent, as the
  // checks below confirm.
  for (HWND h : {owner, topmost, other}) DestroyWindow(h);
  EXPECT_FALSE(IsWindow(owned));
  EXPECT_FALSE(IsWindow(child));
}

TEST_F(Messages, SystemColourChangesReachTopLevelWindows) {
  int heard = 0;
  const HWND w = Peer([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
    if (m == WM_SYSCOLORCHANGE) ++heard;
    return 0;
  });
  const COLORREF was = GetSysColor(COLOR_GRAYTEXT);
  const int index = COLOR_GRAYTEXT;
  const COLORREF grey = RGB(132, 130, 132);
  ASSERT_TRUE(SetSysColors(1, &index, &grey));
  EXPECT_EQ(GetSysColor(COLOR_GRAYTEXT), grey);
  // No message loop has run since SetSysColors, so the count is 1 only if the notice was sent
  // directly and not posted.
  EXPECT_EQ(heard, 1);
  SetSysColors(1, &index, &was);
  HDC dc = GetDC(0);
  // Each call returns the previous setting, so the second one both confirms the first and restores
  // the default.
  EXPECT_EQ(SetSystemPaletteUse(dc, SYSPAL_NOSTATIC), SYSPAL_STATIC);
  EXPECT_EQ(SetSystemPaletteUse(dc, SYSPAL_STATIC), SYSPAL_NOSTATIC);
  ReleaseDC(0, dc);
  DestroyWindow(w);
}

}  // namespace
