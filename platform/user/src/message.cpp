// Message queues: one per thread, with posted messages, messages sent from
// other threads, the quit flag, timers and the idle hook that runs a test's
// script. No lock is held while a window procedure runs or a thread waits in
// a send: the queue lock is released around every call and every wait.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "desktop.h"
#include "kmx/base_test.h"
#include "kmx/user_test.h"
#include "message.h"

namespace kmx::user {

namespace {

// One send between threads, held by shared_ptr on both sides because either may finish first: a
// sender that times out leaves while the receiver still works on it. Once it has been queued,
// result, done and replied change under QueueLock, and the sender waits for done.
struct SentMessage {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;
  bool done = false;
  bool replied = false;
  DWORD sender = 0;
  // WM_COPYDATA: the receiver's own copy of the block and its data.
  COPYDATASTRUCT block{};
  std::vector<unsigned char> data;
};

// The period is in milliseconds, and due is a GetTickCount value that is compared by signed
// difference, so it may wrap.
struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT period;
  DWORD due;
  TIMERPROC proc;
};

// Everything here is guarded by QueueLock, which cv also waits on. Whoever adds work or finishes a
// send notifies cv after the change, with the lock still held.
struct Queue {
  DWORD thread = 0;
  // Turns false when the owning thread ends; code that still holds the shared_ptr then refuses to
  // queue more.
  bool alive = true;
  std::condition_variable cv;
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> incoming;
  std::vector<std::shared_ptr<SentMessage>> handling;  // sends from other threads being handled, innermost last
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  // The last posted or timer message NextMessage returned, even when it was only peeked at.
  // WM_QUIT and WM_PAINT leave it alone.
  MSG last{};
  IdleHandler idle;
};

// Never destroyed: threads of ended simulated processes are joined at exit,
// after these would be, and their queues' owners still use them.
std::mutex& QueueLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// Keyed by thread id; callers hold QueueLock.
std::map<DWORD, std::shared_ptr<Queue>>& Queues() {
  static auto* queues = new std::map<DWORD, std::shared_ptr<Queue>>;
  return *queues;
}

// Gives up a thread's queue when the thread ends: its pending senders return 0.
struct QueueOwner {
  std::shared_ptr<Queue> queue;
  ~QueueOwner() {
    if (!queue) return;
    std::lock_guard lock(QueueLock());
    queue->alive = false;
    for (auto& s : queue->incoming) {
      // The result stays at its initial 0, and that is what the waiting sender returns.
      s->done = true;
      WakeThread(s->sender);
    }
    queue->incoming.clear();
    auto it = Queues().find(queue->thread);
    // The entry goes only if it still holds this very queue, so another one registered under the
    // same thread id survives.
    if (it != Queues().end() && it->second == queue) Queues().erase(it);
  }
  // Needs QueueLock. A thread without a queue is skipped, as nothing can be waiting on it.
  static void WakeThread(DWORD thread) {
    auto it = Queues().find(thread);
    if (it != Queues().end()) it->second->cv.notify_all();
  }
};

// The calling thread's queue; QueueLock held.
Queue& MyQueueLocked() {
  // The thread_local owner finds the queue once and keeps it, so the returned reference stays good
  // until the thread ends, even while the lock is released in between. Its destructor then closes
  // the queue.
  thread_local QueueOwner owner;
  if (!owner.queue) {
    const DWORD self = GetCurrentThreadId();
    // The slot may already be filled: QueueOf makes a queue for a thread that has not asked for
    // its own yet, and the thread adopts it here with whatever is waiting in it.
    auto& slot = Queues()[self];
    if (!slot) {
      slot = std::make_shared<Queue>();
      slot->thread = self;
    }
    owner.queue = slot;
  }
  return *owner.queue;
}

// Needs QueueLock. Makes the queue if the thread has none, so a message or an idle handler can be
// left before the thread first looks.
std::shared_ptr<Queue> QueueOf(DWORD thread) {
  auto it = Queues().find(thread);
  if (it != Queues().end()) return it->second;
  auto q = std::make_shared<Queue>();
  q->thread = thread;
  Queues()[thread] = q;
  return q;
}

void Wake(DWORD thread) { QueueOwner::WakeThread(thread); }

// Message log for tests.
std::mutex& LogLock() {
  static std::mutex lock;
  return lock;
}
bool g_logging = false;
std::vector<kmx::test::LoggedMessage>& Log() {
  static std::vector<kmx::test::LoggedMessage> log;
  return log;
}

// Keys held down, for GetKeyState.
std::mutex& KeyLock() {
  static std::mutex lock;
  return lock;
}
bool g_keys[256] = {};

// Milliseconds a single NextMessage call may wait, 0 for no limit. Atomic because it is set
// without QueueLock.
std::atomic<DWORD> g_waitLimit{0};

// Filter 0 accepts any window, and first and last both 0 accept any message; otherwise both ends
// of the range are included. A message with hwnd 0 fails as soon as a filter is given.
bool Matches(const MSG& m, HWND filter, UINT first, UINT last) {
  if (filter && m.hwnd != filter) return false;
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

// What a call needs from a window, copied out so the procedure can run with the engine lock
// released.
struct Target {
  WNDPROC proc = nullptr;
  DWORD thread = 0;
};

// Takes the engine lock, so it must be called before QueueLock is taken, never under it. The
// desktop's root window counts as an invalid handle.
bool TargetOf(HWND h, Target& t) {
  std::lock_guard lock(EngineLock());
  Desktop* d = CurrentDesktop();
  Window* w = d ? FindWindow(*d, h) : nullptr;
  if (!w || w == &d->root) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  t.proc = w->proc;
  t.thread = w->thread;
  return true;
}

// Handles one message sent by another thread; QueueLock not held.
bool HandleOneIncoming() {
  std::shared_ptr<SentMessage> s;
  {
    std::lock_guard lock(QueueLock());
    Queue& q = MyQueueLocked();
    if (q.incoming.empty()) return false;
    s = q.incoming.front();
    q.incoming.pop_front();
    // Being on this list is what lets ReplyMessage and InSendMessage find the message while its
    // procedure runs.
    q.handling.push_back(s);
  }
  Target t;
  LRESULT result = 0;
  // If the window has gone meanwhile, the result stays 0 and the sender is still released below.
  if (TargetOf(s->hwnd, t)) result = CallProc(t.proc, s->hwnd, s->message, s->wParam, s->lParam);
  std::lock_guard lock(QueueLock());
  Queue& q = MyQueueLocked();
  // A procedure that itself sends can handle further messages inside this call, but those are
  // pushed and popped before it returns, so the last entry is this one.
  q.handling.pop_back();
  // After ReplyMessage the sender already has its answer and may have gone on, so the procedure's
  // own result is dropped.
  if (!s->replied) {
    s->result = result;
    s->done = true;
    Wake(s->sender);
  }
  return true;
}

void HandleIncoming() {
  while (HandleOneIncoming()) {
  }
}

// Sends to a window of another thread and waits for the answer, handling
// what is sent to this thread meanwhile. `timeout` INFINITE waits for ever.
bool CrossSend(DWORD thread, HWND h, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeout, LRESULT& result) {
  auto s = std::make_shared<SentMessage>();
  s->hwnd = h;
  s->message = message;
  s->wParam = wParam;
  s->lParam = lParam;
  s->sender = GetCurrentThreadId();
  // The lParam of WM_COPYDATA points into the sender's memory, which may be gone if the sender
  // times out before the message is handled. The copy lives inside the SentMessage, as long as the
  // receiver holds it.
  if (message == WM_COPYDATA && lParam) {
    const COPYDATASTRUCT* block = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    s->block = *block;
    if (block->cbData && block->lpData) {
      const auto* bytes = static_cast<const unsigned char*>(block->lpData);
      s->data.assign(bytes, bytes + block->cbData);
      s->block.lpData = s->data.data();
    } else {
      // A block with no size or no pointer arrives as size 0 and null, so the two fields agree.
      s->block.cbData = 0;
      s->block.lpData = nullptr;
    }
    s->lParam = reinterpret_cast<LPARAM>(&s->block);
  }
  // A fixed end time, so wake-ups for other reasons and messages handled on the way do not restart
  // the timeout. It is not used for INFINITE.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  std::unique_lock lock(QueueLock());
  Queue& me = MyQueueLocked();
  {
    std::shared_ptr<Queue> target = QueueOf(thread);
    if (!target->alive) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    target->incoming.push_back(s);
    target->cv.notify_all();
  }
  while (!s->done) {
    if (!me.incoming.empty()) {
      // HandleOneIncoming takes QueueLock itself and runs a window procedure, so the lock must be
      // free. Handling sends here is what lets two threads send to each other at once without both
      // waiting for ever.
      lock.unlock();
      HandleOneIncoming();
      lock.lock();
      continue;
    }
    if (timeout == INFINITE) {
      me.cv.wait(lock);
    } else if (me.cv.wait_until(lock, deadline) == std::cv_status::timeout && !s->done) {
      // The receiver may still handle it; nobody waits for the answer then.
      auto target = Queues().find(thread);
      if (target != Queues().end()) {
        auto& in = target->second->incoming;
        // Takes the message back if the receiver has not started on it. If it has, the message is
        // no longer in this list and nothing is removed.
        in.erase(std::remove(in.begin(), in.end(), s), in.end());
      }
      SetLastError(ERROR_TIMEOUT);
      return false;
    }
  }
  result = s->result;
  return true;
}

// The oldest match wins; messages passed over keep their place and order. Without remove the match
// stays queued.
std::optional<MSG> TakePosted(Queue& q, HWND filter, UINT first, UINT last, bool remove) {
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!Matches(*it, filter, first, last)) continue;
    MSG m = *it;
    if (remove) q.posted.erase(it);
    return m;
  }
  return std::nullopt;
}

// Timer messages are made here on demand and are not stored in the queue. With a period of 100, a
// due time of 1000 and a clock at 1350, one message comes out and the next is due at 1450. When
// several are due, the first in the list wins.
std::optional<MSG> TakeTimer(Queue& q, HWND filter, UINT first, UINT last, bool remove) {
  const DWORD now = GetTickCount();
  for (Timer& t : q.timers) {
    // The signed difference holds across the wrap of the tick count: with due at 0xFFFFFFF0 and
    // now at 5 it is 21, so the timer is due.
    if (int32_t(now - t.due) < 0) continue;
    // The TIMERPROC travels in lParam, where DispatchMessageA finds it.
    MSG m{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), now, {}};
    if (!Matches(m, filter, first, last)) continue;
    // One message per due period, however far the clock has gone.
    if (remove) t.due = now + t.period;
    return m;
  }
  return std::nullopt;
}

// Milliseconds to the next timer on the real clock, or INFINITE.
DWORD NextTimerWait(const Queue& q) {
  // Under the virtual clock a real wait says nothing about when a timer falls due; NextMessage
  // polls instead.
  if (q.timers.empty() || kmx::test::VirtualClockOn()) return INFINITE;
  const DWORD now = GetTickCount();
  DWORD wait = INFINITE;
  // An overdue timer gives 0. At tick 1000, timers due at 1250 and 1100 give 100.
  for (const Timer& t : q.timers) wait = std::min<DWORD>(wait, int32_t(t.due - now) <= 0 ? 0 : t.due - now);
  return wait;
}

POINT Cursor() {
  POINT p{0, 0};
  GetCursorPos(&p);
  return p;
}

// The next message for the calling thread: sent ones are handled on the way.
// False when there is none (and `wait` is false).
bool NextMessage(MSG* out, HWND filter, UINT first, UINT last, bool remove, bool wait) {
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    HandleIncoming();
    FlushPending();
    // The engine lock is never taken under the queue lock (the window system
    // takes them the other way round).
    const POINT cursor = Cursor();
    {
      std::lock_guard lock(QueueLock());
      Queue& q = MyQueueLocked();
      if (auto m = TakePosted(q, filter, first, last, remove)) {
        *out = *m;
        q.last = *m;
        return true;
      }
      // Quit comes after the matching posted messages and ignores the filter, so a filtered loop
      // can still end. A peek without remove leaves the flag set.
      if (q.quit) {
        *out = MSG{0, WM_QUIT, WPARAM(q.quitCode), 0, GetTickCount(), cursor};
        if (remove) q.quit = false;
        return true;
      }
    }
    // Nothing is taken off a list for WM_PAINT: it comes again until the window's update region is
    // emptied, by BeginPaint or ValidateAfterPaint for example. This runs without QueueLock
    // because NextPaintWindow takes the engine lock.
    if (HWND p = NextPaintWindow(GetCurrentThreadId(), filter);
        p && Matches(MSG{p, WM_PAINT, 0, 0, 0, {}}, filter, first, last)) {
      *out = MSG{p, WM_PAINT, 0, 0, GetTickCount(), cursor};
      return true;
    }
    IdleHandler idle;
    {
      std::lock_guard lock(QueueLock());
      Queue& q = MyQueueLocked();
      if (auto m = TakeTimer(q, filter, first, last, remove)) {
        *out = *m;
        q.last = *m;
        return true;
      }
      // A caller that does not wait, such as PeekMessageA, leaves here and so does not run the
      // idle hook.
      if (!wait) return false;
      // Copied so the handler runs without the lock; it may post, send or replace itself.
      idle = q.idle;
    }
    if (idle) {
      // The thread is idle: the test's next action runs here.
      const IdleResult r = idle();
      if (r == IdleResult::Ran) continue;
      if (r == IdleResult::RanOut) {
        // The loop ends with exit code 1 once the script has no more to do, after the matching
        // posted messages are delivered.
        PostQuitMessage(1);
        continue;
      }
    }
    std::unique_lock lock(QueueLock());
    Queue& q = MyQueueLocked();
    // The lock was free while the hook ran, so work may have arrived since the checks above. From
    // this test until the wait the lock is held, so no notification can slip in between and be
    // lost.
    if (!q.posted.empty() || !q.incoming.empty() || q.quit) continue;
    const DWORD limit = g_waitLimit;
    DWORD wait_ms = NextTimerWait(q);
    if (kmx::test::VirtualClockOn() && !q.timers.empty()) wait_ms = 10;  // the test may move the clock
    if (limit) {
      // Counted from the entry to this call, so time spent in handlers and the idle hook is
      // included.
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                started);
      if (waited.count() >= limit) {
        // PostQuitMessage takes QueueLock itself, so the lock must be released first.
        lock.unlock();
        ReportStall();
        PostQuitMessage(1);
        continue;
      }
      // Wakes in time to notice the limit: with a limit of 5000 and 4990 ms gone, a wait of 100 is
      // cut to 10.
      wait_ms = std::min<DWORD>(wait_ms, limit - DWORD(waited.count()));
    }
    if (wait_ms == INFINITE)
      q.cv.wait(lock);
    else
      q.cv.wait_for(lock, std::chrono::milliseconds(wait_ms));
  }
}

}  // namespace

// The entry is logged before the call, so an outer message stands ahead of those its procedure
// sends. LogLock is released before the procedure runs, since nested calls log too.
LRESULT CallProc(WNDPROC proc, HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_logging) {
    std::lock_guard lock(LogLock());
    if (g_logging) Log().push_back({h, message, wParam, lParam});
  }
  return proc ? proc(h, message, wParam, lParam) : DefWindowProcA(h, message, wParam, lParam);
}

void SetIdleHandler(DWORD thread, IdleHandler handler) {
  std::lock_guard lock(QueueLock());
  QueueOf(thread)->idle = std::move(handler);
  // A loop already waiting makes another pass and so picks up the new handler.
  Wake(thread);
}

void EnsureQueue() {
  std::lock_guard lock(QueueLock());
  // Called for its side effect of making or adopting the queue.
  MyQueueLocked();
}

void SetKeyDown(int key, bool down) {
  std::lock_guard lock(KeyLock());
  g_keys[key & 0xFF] = down;
}

// A window of another thread gets the message posted, so the caller does not wait for that thread;
// the return value is then 0 whatever the procedure answers.
LRESULT NotifySystem(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  Target t;
  if (!TargetOf(h, t)) return 0;
  if (t.thread == GetCurrentThreadId()) return CallProc(t.proc, h, message, wParam, lParam);
  PostMessageA(h, message, wParam, lParam);
  return 0;
}

// Clears the window's timers and posted messages from every thread's queue. Sends still waiting
// are left: HandleOneIncoming finds no window for them and answers 0, which releases their
// senders.
void ForgetWindow(HWND h) {
  std::lock_guard lock(QueueLock());
  for (auto& [thread, q] : Queues()) {
    q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.hwnd == h; }),
                    q->timers.end());
    q->posted.erase(std::remove_if(q->posted.begin(), q->posted.end(), [&](const MSG& m) { return m.hwnd == h; }),
                    q->posted.end());
  }
}

}  // namespace kmx::user

using namespace kmx::user;

namespace kmx::test {

void StartMessageLog() {
  std::lock_guard lock(LogLock());
  Log().clear();
  g_logging = true;
}

std::vector<LoggedMessage> StopMessageLog() {
  std::lock_guard lock(LogLock());
  g_logging = false;
  return std::move(Log());
}

// Returns a copy, and logging goes on. Window 0 selects all entries.
std::vector<LoggedMessage> MessageLog(HWND window) {
  std::lock_guard lock(LogLock());
  std::vector<LoggedMessage> out;
  for (const LoggedMessage& m : Log())
    if (!window || m.hwnd == window) out.push_back(m);
  return out;
}

// Zero turns the limit off. A loop that is already asleep is not woken and reads the new value on
// its next pass.
void SetMessageWaitLimit(uint32_t milliseconds) { g_waitLimit = milliseconds; }

}  // namespace kmx::test

extern "C" {

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Target t;
  if (!TargetOf(window, t)) return 0;
  if (t.thread == GetCurrentThreadId()) return CallProc(t.proc, window, message, wParam, lParam);
  LRESULT result = 0;
  // The return value can be ignored: on failure result keeps its 0.
  CrossSend(t.thread, window, message, wParam, lParam, INFINITE, result);
  return result;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageA(window, message, wParam, lParam);
}

// The timeout applies only to a window of another thread; on the same thread this is a plain call.
// On failure `*result` is left untouched.
LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT, UINT timeout,
                            DWORD_PTR* result) {
  Target t;
  if (!TargetOf(window, t)) return 0;
  LRESULT r = 0;
  if (t.thread == GetCurrentThreadId()) {
    r = CallProc(t.proc, window, message, wParam, lParam);
  } else if (!CrossSend(t.thread, window, message, wParam, lParam, timeout, r)) {
    return 0;
  }
  if (result) *result = DWORD_PTR(r);
  return 1;
}

// Releases the sender while the window procedure carries on. FALSE when no send from another
// thread is being handled or the innermost one has already been answered.
BOOL ReplyMessage(LRESULT result) {
  std::lock_guard lock(QueueLock());
  Queue& q = MyQueueLocked();
  if (q.handling.empty() || q.handling.back()->replied) return FALSE;
  SentMessage& s = *q.handling.back();
  s.result = result;
  s.replied = s.done = true;
  Wake(s.sender);
  return TRUE;
}

// Sends within one thread call the procedure directly and do not enter the handling list, so they
// do not count here.
BOOL InSendMessage() {
  std::lock_guard lock(QueueLock());
  return MyQueueLocked().handling.empty() ? FALSE : TRUE;
}

DWORD InSendMessageEx(LPVOID) {
  std::lock_guard lock(QueueLock());
  Queue& q = MyQueueLocked();
  if (q.handling.empty()) return ISMEX_NOSEND;
  return ISMEX_SEND | (q.handling.back()->replied ? ISMEX_REPLIED : 0);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD thread = GetCurrentThreadId();
  if (window) {
    Target t;
    if (!TargetOf(window, t)) return FALSE;
    thread = t.thread;
  }
  // Read before QueueLock is taken, for the same lock order that puts TargetOf first.
  const POINT cursor = Cursor();
  std::lock_guard lock(QueueLock());
  std::shared_ptr<Queue> q = QueueOf(thread);
  if (!q->alive) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  q->posted.push_back(MSG{window, message, wParam, lParam, GetTickCount(), cursor});
  q->cv.notify_all();
  return TRUE;
}

// Unlike PostMessageA, this fails for a thread that has no queue yet and does not make one.
BOOL PostThreadMessageA(DWORD thread, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(QueueLock());
  auto it = Queues().find(thread);
  if (it == Queues().end() || !it->second->alive) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  it->second->posted.push_back(MSG{0, message, wParam, lParam, GetTickCount(), {}});
  it->second->cv.notify_all();
  return TRUE;
}

// Sets a flag and queues no message, so messages posted earlier are still delivered first. A
// second call before the quit is read replaces the exit code.
void PostQuitMessage(int exitCode) {
  std::lock_guard lock(QueueLock());
  Queue& q = MyQueueLocked();
  q.quit = true;
  q.quitCode = exitCode;
  q.cv.notify_all();
}

BOOL GetMessageA(MSG* msg, HWND window, UINT first, UINT last) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // With wait set this returns only once it has a message, so the result needs no check.
  NextMessage(msg, window, first, last, true, true);
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return NextMessage(msg, window, first, last, (remove & PM_REMOVE) != 0, false) ? TRUE : FALSE;
}

BOOL WaitMessage() {
  MSG m;
  // The message is only peeked at, so it is still there for the next GetMessageA.
  NextMessage(&m, 0, 0, 0, false, true);
  return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, UINT_PTR(msg->wParam), msg->time);
    return 0;
  }
  Target t;
  if (!TargetOf(msg->hwnd, t)) return 0;
  if (t.thread != GetCurrentThreadId()) {
    SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
    return 0;
  }
  const LRESULT r = CallProc(t.proc, msg->hwnd, msg->message, msg->wParam, msg->lParam);
  // Empties the update region even when the procedure did not call BeginPaint; otherwise the loop
  // would be given WM_PAINT for this window again and again.
  if (msg->message == WM_PAINT) ValidateAfterPaint(msg->hwnd);
  return r;
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  const int key = int(msg->wParam);
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  int c = 0;
  // Letter key codes equal the capitals: 'A' is 65 and gives 'a', 97, or stays 65 with shift down.
  if (key >= 'A' && key <= 'Z') c = shift ? key : key + ('a' - 'A');
  else if (key >= '0' && key <= '9') c = key;
  else if (key == VK_SPACE) c = ' ';
  else if (key == VK_RETURN) c = '\r';
  else if (key == VK_ESCAPE) c = 0x1B;
  else if (key == VK_BACK) c = 8;
  else if (key == VK_TAB) c = '\t';
  else if (key == KMX_VK_OEM_MINUS) c = shift ? '_' : '-';
  else if (key == KMX_VK_OEM_PERIOD) c = '.';
  else if (key == KMX_VK_OEM_COMMA) c = ',';
  if (!c) return FALSE;
  PostMessageA(msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, WPARAM(c), msg->lParam);
  // The character comes next, before anything posted later.
  std::lock_guard lock(QueueLock());
  Queue& q = MyQueueLocked();
  if (!q.posted.empty()) {
    // With X and Y waiting, the post above makes X, Y, C and this turns it into C, X, Y.
    MSG m = q.posted.back();
    q.posted.pop_back();
    q.posted.push_front(m);
  }
  return TRUE;
}

DWORD GetMessageTime() {
  std::lock_guard lock(QueueLock());
  return MyQueueLocked().last.time;
}

DWORD GetMessagePos() {
  std::lock_guard lock(QueueLock());
  const POINT p = MyQueueLocked().last.pt;
  // x goes in the low word and y in the high word: (300, 200) gives 0x00C8012C.
  return MAKELONG(WORD(p.x), WORD(p.y));
}

DWORD GetQueueStatus(UINT flags) {
  std::lock_guard lock(QueueLock());
  Queue& q = MyQueueLocked();
  DWORD status = 0;
  if (!q.posted.empty()) status |= QS_POSTMESSAGE;
  if (!q.incoming.empty()) status |= QS_SENDMESSAGE;
  if (!q.timers.empty()) status |= QS_TIMER;
  return status & flags;
}

SHORT GetKeyState(int key) {
  std::lock_guard lock(KeyLock());
  // The top bit makes the value negative while the key is down, which is what TranslateMessage
  // tests for.
  return g_keys[key & 0xFF] ? SHORT(0x8000) : 0;
}

SHORT GetAsyncKeyState(int key) { return GetKeyState(key); }

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  DWORD thread = GetCurrentThreadId();
  if (window) {
    Target t;
    if (!TargetOf(window, t)) return 0;
    // Timers live in the calling thread's queue, so a window of another thread is refused.
    if (t.thread != thread) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
  }
  std::lock_guard lock(QueueLock());
  Queue& q = MyQueueLocked();
  static UINT_PTR nextThreadTimer = 0x7F00;
  // Without a window the caller's id is ignored and a new one is returned, so the loop below finds
  // no match and a timer is added. The counter is guarded by QueueLock.
  if (!window) id = ++nextThreadTimer;
  // Periods under 10 ms are raised to 10, so an elapse of 0 does not make a timer that is due at
  // all times.
  const UINT period = std::max<UINT>(elapse, 10);
  // Setting the same window and id again restarts the existing timer with the new period and
  // procedure.
  for (Timer& t : q.timers)
    if (t.hwnd == window && t.id == id) {
      t.period = period;
      t.due = GetTickCount() + period;
      t.proc = proc;
      return id ? id : 1;
    }
  q.timers.push_back(Timer{window, id, period, GetTickCount() + period, proc});
  q.cv.notify_all();
  // Zero means failure, so a timer with id 0 reports 1; it is still stored, and must be killed,
  // under 0.
  return id ? id : 1;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  std::lock_guard lock(QueueLock());
  Queue& q = MyQueueLocked();
  const size_t before = q.timers.size();
  q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(),
                                [&](const Timer& t) { return t.hwnd == window && t.id == id; }),
                 q.timers.end());
  // A WM_TIMER already queued for it goes too.
  return q.timers.size() != before ? TRUE : FALSE;
}

}  // extern "C"
