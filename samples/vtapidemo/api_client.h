// The client side of the design-review viewer's interface (kmx/vtapi.h):
// finding a running instance, choosing one of several, and the calls the
// sample makes. Everything runs on the program's user-interface thread; the
// chosen instance, its locks and the reply window are kept for the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kmx/user.h"
#include "kmx/vtapi.h"

namespace vtapidemo {

// Every wait for the viewer and every request to it gives up after this.
constexpr DWORD kApiWaitMs = 5000;
constexpr size_t kVersionTextBytes = 40;

// A live instance as the registry described it, copied out under its lock.
struct Instance {
  int slot;
  HWND window;
  DWORD processId;
  std::string description;
  std::string directory;
};

// Statuses: vtapi::Status, or the instance's own answer.
int ApiGetVersion(char* text);  // kVersionTextBytes bytes
int ApiGetView(int view, int32_t values[4]);
int ApiSetView(int view, const int32_t values[4]);

int ApiCall(uint16_t function, const void* arguments, uint32_t size);
void ApiEndCall();
bool ApiConnect();
bool FindServerInstance();
// The index into `instances` the user picked, -1 when cancelled.
int ChooseInstance(const std::vector<Instance>& instances);
INT_PTR ChooseInstanceDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ApiReplyWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Lets go of the instance, the locks and the reply window (at program end).
void ApiDisconnect();

// Chooser dialog controls.
constexpr int kChooserCountId = 700;
constexpr int kChooserListId = 800;

}  // namespace vtapidemo
