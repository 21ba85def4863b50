// The display-driver targets' machine: a board with two screens side by
// side, the driver enabled on it, and three OpenGL windows (one on each
// screen, one across the boundary), built once per process.
#pragma once

#include "clientbuffer.h"
#include "input.h"

namespace kmxfuzz {

class TwoScreenDesktop {
 public:
  static constexpr int kWindows = 3;

  static TwoScreenDesktop& Get() {
    static TwoScreenDesktop* d = new TwoScreenDesktop;
    return *d;
  }

  // Window i (0 screen 0, 1 screen 1, 2 across both), or none for i = 3.
  WNDOBJ* Window(uint8_t pick) {
    const int i = pick % (kWindows + 1);
    return i < kWindows ? g.At(windows[i]).wo : nullptr;
  }
  RECTL Client(uint8_t pick) {
    const int i = pick % (kWindows + 1);
    return i < kWindows ? g.At(windows[i]).client : RECTL{0, 0, 64, 64};
  }
  // Board faults are what hostile words are expected to cause.
  void Settle() {
    for (uint32_t s = 0; s < g.device.board->screenCount(); ++s) {
      g.device.board->Drain(int(s));
      g.device.board->ClearWordLog(int(s));
    }
    g.device.board->TakeFaults();
  }

  kmxtest::GLDesktop g;
  HWND windows[kWindows] = {};

 private:
  static kmx::BoardConfig Config() {
    kmx::BoardConfig c = kmxtest::Config(201, 2);
    c.abortOnFaults = false;
    c.hangPolls = 2000;
    c.wordLogLimit = 4096;
    return c;
  }
  TwoScreenDesktop() : g(Config()) {
    // A stuck engine or transfer must not hold an input for long.
    ZqSetWaitBounds(20000, 50);
    windows[0] = g.Add(RECTL{100, 100, 260, 220}, true);
    windows[1] = g.Add(RECTL{760, 150, 900, 300}, true);
    windows[2] = g.Add(RECTL{560, 200, 720, 330}, true);
  }
};

}  // namespace kmxfuzz
