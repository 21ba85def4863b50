// Raw engine words executed by the simulated board: whatever a command
// buffer or a FIFO write can hand the engine. The board is reset before
// each input; faults it records are expected here and taken, only memory
// and undefined-behaviour errors count.
#include <cstdint>
#include <vector>

#include "input.h"
#include "kmx/board.h"

namespace {

kmx::Board& TheBoard() {
  static kmx::Board* board = [] {
    kmx::BoardConfig c;
    c.boardId = 202;  // the one with texture memory
    c.bootWidth = 160;
    c.bootHeight = 120;
    c.bootBitsPerPixel = 32;
    c.textureWidth = 256;
    c.textureHeight = 256;
    c.hangPolls = 64;
    c.wordLogLimit = 1024;
    c.abortOnFaults = false;
    return new kmx::Board(c);
  }();
  return *board;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kmx::Board& board = TheBoard();
  board.Reset();
  kmxfuzz::Input in(data, size);
  std::vector<uint32_t> words;
  words.reserve(in.left() / 4);
  while (in.left() >= 4) words.push_back(in.U32());
  board.Execute(0, words.data(), words.size());
  // Read-backs are produced as they are loaded; a few are enough to run that path.
  for (int i = 0; i < 4096 && board.OutputAvailable(0); ++i) board.Load(0);
  board.TakeFaults();
  board.ClearWordLog(0);
  return 0;
}
