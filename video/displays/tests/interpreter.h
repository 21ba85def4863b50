// Engine word streams for the software interpreter's tests: a fresh
// context's prologue, packets of window-pixel vertices, one screen's walk,
// and a window drawn whole on one wide screen against the same window cut
// by each screen of a two-screen desktop.
#pragma once

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "device.h"
#include "kmx/cmdbuf.h"
#include "kmx/engine.h"
#include "parse.h"

namespace kmxtest::stream {

using kmxtest::Config;
using kmxtest::Device;
using kmxtest::Mode;
namespace eng = kmx::engine;
namespace prim = kmx::engine::primitive;

using Words = std::vector<uint32_t>;
using Image = std::vector<uint32_t>;

inline uint32_t F(float f) { return prim::FloatWord(f); }
// Window pixel 0 in the engine's biased coordinates.
constexpr float kO = float(prim::kBias);
constexpr uint32_t E = prim::kVertexEnd;

// A fresh context's prologue drawing 32-bit colour into buffer A, the window
// at originX, originY of the screen.
inline Words Prologue(int originX = 0, int originY = 0) {
  Words w(kmx::kInitialPrologue, kmx::kInitialPrologue + kmx::kPrologueWords);
  w[kmx::kProWindowOrigin] = eng::OriginWord(originX, originY);
  w[kmx::kProBufferSelect] = eng::kPixelWriteA | eng::kPixelColor32;
  return w;
}

inline Words Cat(Words a, const Words& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A packet of float x, y vertices (window pixels), closed.
inline Words Packet(uint32_t header, std::initializer_list<std::pair<float, float>> points) {
  Words w = {header};
  for (auto [x, y] : points) {
    w.push_back(F(kO + x));
    w.push_back(F(kO + y));
  }
  w.push_back(E);
  return w;
}

// Runs the stream as one half of exactly its size (a read past it is an
// overrun) through the interpreter for `screen` of d, the window at dx, dy
// on it, and returns every word that screen's engine got.
inline Words Interpret(Device& d, const Words& stream, SHORT dx = 0, SHORT dy = 0, int screen = 0) {
  std::vector<ULONG> half(stream.begin(), stream.end());
  d.board->Drain(screen);
  d.board->ClearWordLog(screen);
  {
    CritSecLock lock;
    d.pdev->screens[screen].fifoFree = 0;
    HandleSoftwareClipping(half.data(), LONG(half.size()), ULONG(half.size()), d.pdev, half.data(), dx, dy,
                           ULONG(screen));
  }
  d.board->Drain(screen);
  return d.board->WordLog(screen);
}

// What an engine got after the prologue it was sent first.
inline Words AfterPrologue(const Words& got) {
  return Words(got.begin() + std::min<size_t>(kmx::kPrologueWords, got.size()), got.end());
}

// ---- A window across two screens ----------------------------------------------------

// The stream that draws the window with its origin at x, y of a screen.
using StreamAt = std::function<Words(int originX, int originY)>;

constexpr int kScreenWidth = 640, kScreenHeight = 480;  // each screen of the split desktop
constexpr uint32_t kWideMode = 14;                      // 1280 x 1024, 32 bits

// The width × height window at left, top of one wide screen filled with
// `ground` that then ran the stream whole.
inline void DrawWide(const StreamAt& streamAt, LONG left, LONG top, int width, int height, uint32_t ground,
                     Image& out) {
  FreshDriver();
  kmx::Board board(Config(201));
  ASSERT_TRUE(board.SetMode(kWideMode));
  ASSERT_EQ(board.width(), 1280u);
  board.FillColor(0, 0, 0, 1280, 1024, ground);
  board.Execute(0, streamAt(left, top));
  out.assign(size_t(width) * height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out[size_t(y) * width + x] = board.Color(0, kmx::Buffer::A, left + x, top + y);
}

// The same window at left, top of d's two-screen desktop: each screen,
// filled with `ground`, cuts the stream to its own part; the window's pixels
// are gathered from where the arrangement puts them.
inline Image DrawSplit(Device& d, const StreamAt& streamAt, LONG left, LONG top, int width, int height,
                       uint32_t ground, bool stacked) {
  for (int screen : {0, 1}) {
    const RECTL& r = d.pdev->screens[screen].screenRect;
    d.board->Drain(screen);
    d.board->FillColor(screen, 0, 0, kScreenWidth, kScreenHeight, ground);
    const SHORT dx = SHORT(left - r.left), dy = SHORT(top - r.top);
    const Words stream = streamAt(dx, dy);
    std::vector<ULONG> half(stream.begin(), stream.end());
    CritSecLock lock;
    d.pdev->screens[screen].fifoFree = 0;
    HandleSoftwareClipping(half.data(), LONG(half.size()), ULONG(half.size()), d.pdev, half.data(), dx, dy,
                           ULONG(screen));
  }
  d.board->Drain(0);
  d.board->Drain(1);
  Image split(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int desktopX = left + x, desktopY = top + y;
      const int screen = (stacked ? desktopY >= kScreenHeight : desktopX >= kScreenWidth) ? 1 : 0;
      split[size_t(y) * width + x] =
          d.board->Color(screen, kmx::Buffer::A, desktopX - (stacked ? 0 : screen * kScreenWidth),
                         desktopY - (stacked ? screen * kScreenHeight : 0));
    }
  return split;
}

}  // namespace kmxtest::stream
