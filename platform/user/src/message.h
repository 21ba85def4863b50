// What the message queues share with the rest of the window system.
#pragma once

#include <functional>

#include "kmx/user.h"

namespace kmx::user {

// Virtual keys of the punctuation that typed text uses.
constexpr int KMX_VK_OEM_COMMA = 0xBC;
constexpr int KMX_VK_OEM_MINUS = 0xBD;
constexpr int KMX_VK_OEM_PERIOD = 0xBE;

// Calls a window procedure (DefWindowProcA for none), logging the call for tests.
LRESULT CallProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// What a thread's loop does when it finds nothing to do: a test's script.
enum class IdleResult { Nothing, Ran, RanOut };
using IdleHandler = std::function<IdleResult()>;
void SetIdleHandler(DWORD thread, IdleHandler handler);
// A loop waited longer than the test allows: reports it (the loop then quits).
void ReportStall();
// Makes the calling thread's queue, so sends to its windows can wait for it.
void EnsureQueue();
void SetKeyDown(int key, bool down);

// The calling thread's first window (parents before children) with something
// to paint, or 0. After a WM_PAINT its update region is validated.
HWND NextPaintWindow(DWORD thread, HWND filter);
void ValidateAfterPaint(HWND window);

}  // namespace kmx::user
