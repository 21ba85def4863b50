// Test hooks of the window system. Not for the system's own code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kmx/user.h"

namespace kmx::test {

// One escape as the display driver would receive it: the input is the
// engine's copy, with the window object already filled into the head when
// the flags word asked for it.
struct EscapeCall {
  bool draw;        // DrawEscape rather than ExtEscape
  HDC dc;
  HWND window;      // window of the context (the desktop window for screen contexts)
  ULONG escape;
  ULONG inSize;
  void* in;
  ULONG outSize;
  void* out;
};
using EscapeHook = std::function<ULONG(const EscapeCall&)>;

// Every ExtEscape and DrawEscape goes to `hook` instead of the display
// driver, on the calling thread; the hook's answer is the escape's result
// (as the driver's ULONG, so 0xFFFFFFFF reads as -1). An empty hook restores
// the driver.
void SetEscapeHook(EscapeHook hook);

// Sees every escape that reaches the display driver, with the driver's
// answer, after the driver has it (a hook set with SetEscapeHook replaces the
// driver, and the observer then sees nothing). An empty observer stops it.
using EscapeObserver = std::function<void(const EscapeCall& call, ULONG result)>;
void SetEscapeObserver(EscapeObserver observer);

// A desktop without a machine: windows, device contexts and escapes work,
// drawing goes to an engine bitmap of the given size (32 bits per pixel).
// No display driver runs: every escape answers 0, QUERYESCSUPPORT included,
// and no miniport writes registry values. Fails (false) while a machine or
// another headless desktop runs.
bool StartHeadlessDesktop(int width = 1280, int height = 1024);
void StopHeadlessDesktop();

// A board of the family whose display driver is not part of this package
// (102, 103 or 104), played by the headless desktop: the driver answers the
// vendor escape under both codes (QUERYESCSUPPORT, board caps, monitor word,
// contrast through VendorSetContrastOther, gamma loads and, on 103 and 104,
// VendorGetHardwareRecord), and its miniport writes the HardwareInformation
// values under its service key ("t91xolt" for 102, "kmgxolt" for 103 and 104)
// at start-up, texts as binary UTF-16; empty texts are not written.
struct HeadlessBoard {
  uint16_t boardCode = 102;
  uint32_t options = 0;  // kBoardCapsGeometry, kBoardCapsTexture, kBoardCapsBit26
  uint16_t monitorCode = 17;
  bool dualCapable = false;
  uint32_t memorySize = 0;
  std::string chipType, dacType, adapterString;  // the record keeps at most 29 characters each
};
// The board as it ships: its memory, chip, RAMDAC and adapter texts.
HeadlessBoard HeadlessBoardDefaults(uint16_t boardCode);
// Fails (false, ERROR_INVALID_PARAMETER) for another board code.
bool StartHeadlessDesktop(const HeadlessBoard& board, int width = 1280, int height = 1024);

// Pixel formats the headless desktop offers (none by default).
void SetHeadlessPixelFormats(std::vector<PIXELFORMATDESCRIPTOR> formats);

class HeadlessDesktop {
 public:
  explicit HeadlessDesktop(int width = 1280, int height = 1024) { ok_ = StartHeadlessDesktop(width, height); }
  explicit HeadlessDesktop(const HeadlessBoard& board, int width = 1280, int height = 1024) {
    ok_ = StartHeadlessDesktop(board, width, height);
  }
  ~HeadlessDesktop() {
    if (ok_) StopHeadlessDesktop();
  }
  HeadlessDesktop(const HeadlessDesktop&) = delete;
  HeadlessDesktop& operator=(const HeadlessDesktop&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// ---- Messages ------------------------------------------------------------------
// Every call of a window procedure while the log runs.
struct LoggedMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
void StartMessageLog();
std::vector<LoggedMessage> StopMessageLog();
// What the running log holds for one window (0: all).
std::vector<LoggedMessage> MessageLog(HWND window = 0);
// A message loop that waits longer than this (real time) with nothing to do
// reports a stall to the script's failure handler and quits; 0 waits for ever.
void SetMessageWaitLimit(uint32_t milliseconds);

// Message boxes shown, with the answer they got (0 while open), and beeps.
struct MessageBoxRecord {
  HWND window;
  HWND owner;
  std::string text;
  std::string caption;
  UINT type;
  int answer;
};
std::vector<MessageBoxRecord> MessageBoxes();
void ClearMessageBoxes();
std::vector<UINT> Beeps();
void ClearBeeps();

// ---- User actions ----------------------------------------------------------------
// A script of what a user does, run on a thread whenever that thread's
// message loop has nothing else to do (modal loops included), one action at a
// time. Controls are named by id within the thread's active window; input
// goes the real way: hit testing, capture, focus, key states.
class UserScript {
 public:
  enum class Result { Done, Again, Failed };
  struct Step {
    std::string what;
    std::function<Result(std::string& why)> run;
  };

  UserScript& Click(int id);                 // the control's centre
  UserScript& Check(int id) { return Click(id); }
  UserScript& Pick(int id, int index);       // a combo box's or list box's entry
  UserScript& DoubleClick(int id, int index);  // a list box's entry
  UserScript& Type(const std::string& text);  // to the focus
  UserScript& Key(int key);                  // pressed and released
  UserScript& Hold(int key, bool down);
  UserScript& Enter() { return Key(VK_RETURN); }
  UserScript& Escape() { return Key(VK_ESCAPE); }
  UserScript& Tab(bool back = false);
  // A scroll bar: line and page codes by clicks on its arrows and track (keys
  // where the track has no room), SB_LEFT and SB_RIGHT by keys, the thumb
  // codes by dragging it to `pos`.
  UserScript& Scroll(int id, WORD code, int pos = 0);
  UserScript& SystemMenu(UINT command);      // fails when the menu lacks it
  UserScript& MouseMove(POINT screen);
  UserScript& MouseClick(POINT screen);
  UserScript& Answer(int button) { return Click(button); }  // of the message box on top
  UserScript& Picture(const std::string& path);  // PNG of the active window
  UserScript& Run(std::function<void()> assertion);
  UserScript& Advance(uint32_t milliseconds);   // the virtual clock
  UserScript& Wait(int idleRounds = 1);         // lets the loop run meanwhile

  std::vector<Step> steps;
};

using ScriptFailure = std::function<void(const std::string& message)>;
// Hands `script` to the thread (0: the calling one), replacing any other.
// When the thread's loop waits and the script has run out, or an action
// cannot be done, `failure` hears of it with the caption of the waiting
// window, and the thread's loop gets WM_QUIT, so nothing waits for ever.
void RunScript(UserScript script, ScriptFailure failure = {}, DWORD thread = 0);
void StopScript(DWORD thread = 0);
// Every failure reported so far (also without a handler); cleared by RunScript.
std::vector<std::string> ScriptFailures();

// ---- Pictures ------------------------------------------------------------------
// The whole window (frame and caption) as RGBA rows, top first, read from
// what the screen shows, on a machine or the headless desktop.
std::vector<uint8_t> ReadWholeWindow(HWND window, uint32_t* width = nullptr, uint32_t* height = nullptr);
bool WriteWindowPng(HWND window, const std::string& path);

}  // namespace kmx::test
