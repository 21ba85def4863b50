// A stand-in for the design-review viewer, a program outside the package
// that serves the application interface of kmx/vtapi.h: each instance runs
// as a simulated process, enters itself in the shared registry under its
// lock, creates its ready event, its API window and a main window, and
// answers requests by sending the reply to the client's window from inside
// the request. The knobs make it misbehave the ways a peer can.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kmx/user.h"
#include "kmx/vtapi.h"

namespace kmx::viewer {

enum class ReplyMode {
  Normal,
  Short,        // one byte less than the function's reply
  None,         // answers the request without a reply
  ThirdWindow,  // the reply, then a stray one from another window of the viewer
  Twice,        // the reply sent twice
};

struct ViewerOptions {
  std::string processDirectory = "C:\\MODELS";  // the process's current directory
  std::string description = "Revalto";
  // The directory text of the slot; unset: the process directory and a backslash.
  std::optional<std::string> directory;
  // Raw bytes for the slot's texts instead of the two above (at most 300;
  // no terminator is added).
  std::optional<std::vector<char>> rawTexts;
  std::string mainTitle = "Revalto - plant.vtx";  // empty: no main window
  RECT mainRect{40, 30, 440, 330};
  std::string version = "3.3.beta.0";
  std::array<std::array<int32_t, 4>, 3> views{{{1, 2, 444, 555}, {3, 4, 10, -20}, {5, 6, 70, 80}}};
  ReplyMode reply = ReplyMode::Normal;
  int32_t answer = 0;        // what the request message returns
  uint32_t replyDelayMs = 0;  // a slow viewer: waits before it replies
  bool busy = false;          // never signals its ready event
  bool quitWhenClientWaits = false;  // with busy: ends once a client holds the instance lock
  bool leaveSlot = false;     // ends without clearing its slot
  // Making the registry (when no instance has yet): its slots, and the count
  // its header claims (unset: the true count).
  uint32_t registrySlots = 8;
  std::optional<uint32_t> claimedSlots;
};

struct Request {
  uint32_t function;
  std::vector<uint8_t> arguments;
  HWND replyWindow;
};

class Viewer {
 public:
  explicit Viewer(ViewerOptions options = {});
  ~Viewer();  // Stop()
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  // Runs the instance; false when it could not enter itself (no free slot,
  // no registry). Returns once it serves.
  bool Start();
  // Ends the instance and waits for its process.
  void Stop();

  int slot() const;
  DWORD processId() const;
  HWND apiWindow() const;
  HWND mainWindow() const;
  std::vector<Request> Requests() const;
  std::array<int32_t, 4> View(int index) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// The registry made by a test (a viewer that started first), kept while the
// object lives, so slots can be written as a peer might have left them.
class Registry {
 public:
  explicit Registry(uint32_t slots, std::optional<uint32_t> claimedSlots = {});
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;
  bool ok() const { return view_ != nullptr; }
  vtapi::ApiRegistrySlot* Slot(uint32_t index);  // under the registry lock
  void Lock();
  void Unlock();

 private:
  HANDLE lock_ = 0;
  HANDLE mapping_ = 0;
  vtapi::ApiRegistrySlot* view_ = nullptr;
  uint32_t slots_ = 0;
};

}  // namespace kmx::viewer
