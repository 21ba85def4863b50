// FIFOs, status register, faults, RAMDAC and what the monitor shows, through
// the register accessors as a driver uses them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <utility>
#include <vector>

#include "kmx/board.h"
#include "kmx/engine.h"
#include "kmx/hwaccess.h"

namespace kmx {
namespace {

using namespace kmx::engine;

// Drives a board through the register accessors or its direct Execute call, then compares what it
// recorded: FIFO levels, faults, logged words, registers and rendered pixels. Small gives a 32 by
// 24 screen at 32 bits, small enough to work expected pixels out by hand, and Regs turns byte
// offsets into accessor calls on one screen's window. In the throttled tests queued words run when
// the status register is read, so the number and order of status reads are part of the expected
// result.
BoardConfig Small(uint32_t boardId = 201) {
  BoardConfig c;
  c.boardId = boardId;
  c.bootWidth = 32;
  c.bootHeight = 24;
  c.bootBitsPerPixel = 32;
  return c;
}

struct Regs {
  volatile ULONG* base;
  // Offsets are in bytes while the pointer steps in four-byte ULONGs, hence the division.
  ULONG Read(uint32_t offset) const { return READ_REGISTER_ULONG(base + offset / 4); }
  void Write(uint32_t offset, ULONG v) const { WRITE_REGISTER_ULONG(base + offset / 4, v); }
};

TEST(BoardFifo, ThrottledModeShowsInputFifoLevels) {
  BoardConfig c = Small();
  c.screenInfo[0].inputFifoSize = 64;
  c.execution = ExecutionMode::Throttled;
  c.throttleWords = 4;
  Board board(c);
  Regs r{board.RegisterWindow(0)};
  // Each status read first runs four words, then reports.
  struct Step {
    int store;
    size_t used;
    uint32_t set, clear;
  };
  // A row's set and clear masks need not cover all four bits; a bit named in neither is not
  // compared in that row.
  const uint32_t all = kStatusInputEmpty | kStatusInputAlmostEmpty | kStatusInputHalf | kStatusInputAlmostFull;
  const Step steps[] = {
      {0, 0, kStatusInputEmpty | kStatusInputAlmostEmpty, kStatusInputHalf | kStatusInputAlmostFull},
      {20, 16, kStatusInputAlmostEmpty, kStatusInputEmpty | kStatusInputHalf | kStatusInputAlmostFull},
      {1, 13, kStatusInputAlmostEmpty, kStatusInputEmpty | kStatusInputHalf},
      {24, 33, kStatusInputHalf, kStatusInputEmpty | kStatusInputAlmostEmpty | kStatusInputAlmostFull},
      {20, 49, kStatusInputHalf | kStatusInputAlmostFull, kStatusInputEmpty | kStatusInputAlmostEmpty},
      {15, 60, kStatusInputHalf | kStatusInputAlmostFull, kStatusInputEmpty},
  };
  // The rows build on each other because the FIFO is not emptied between them: 0+20-4=16,
  // 16+1-4=13, 13+24-4=33, 33+20-4=49 and 49+15-4=60.
  for (const Step& s : steps) {
    for (int i = 0; i < s.store; ++i) r.Write(kRegFifo, kNoop);
    // Must come before InputUsed is checked, since this read is what runs the four words.
    const uint32_t status = r.Read(kRegStatus);
    EXPECT_EQ(board.InputUsed(0), s.used);
    EXPECT_EQ(status & (s.set | s.clear) & all, s.set) << "at " << s.used << " words";
  }
  int polls = 0;
  while (!(r.Read(kRegStatus) & kStatusInputEmpty)) ++polls;
  // 60 words are left and four go per read. Fourteen reads still find 56 down to 4 words; the
  // fifteenth finds none and ends the loop uncounted.
  EXPECT_EQ(polls, 14);
  // The rows store 0+20+1+24+20+15 = 80 words, and all of them have run by now.
  EXPECT_EQ(board.WordLog(0).size(), 80u);
  EXPECT_TRUE(board.Faults().empty());
}

// The same fill level reads differently by board: 4 words raise the lowest level bit on 201, while
// 204 raises it together with the next one at 15. Board 201 does not show the 136 bit even at 256
// words.
TEST(BoardFifo, OutputLevelBitsByBoard) {
  struct Case {
    uint32_t board;
    uint32_t words;
    uint32_t bits;
  };
  const uint32_t o4 = kStatusOutput4, o16 = kStatusOutput16, o136 = kStatusOutput136, full = kStatusOutputFull;
  const Case cases[] = {
      {201, 0, kStatusOutputEmpty}, {201, 1, 0},        {201, 4, o4},         {201, 15, o4},
      {201, 16, o4 | o16},          {201, 136, o4 | o16}, {201, 256, o4 | o16 | full},
      {204, 0, kStatusOutputEmpty}, {204, 4, 0},        {204, 14, 0},         {204, 15, o4 | o16},
      {204, 135, o4 | o16},         {204, 136, o4 | o16 | o136}, {204, 256, o4 | o16 | o136 | full},
  };
  for (const Case& c : cases) {
    Board board(Small(c.board));
    board.Execute(0, {LoadProtRegister(Prot::BufferSelect), 2});
    // A read-back one row high yields one word a pixel, so its width sets the fill level. Widths
    // beyond the 32-pixel screen still deliver their full count. With 0 words the packet is left
    // out and the FIFO stays empty.
    if (c.words) board.Execute(0, {kGetBlk32, Pack(0, 0), Pack(static_cast<int>(c.words), 1)});
    const uint32_t status = board.ReadStatus(0);
    EXPECT_EQ(status & (kStatusOutputEmpty | o4 | o16 | o136 | full), c.bits) << c.board << " with " << c.words;
    EXPECT_EQ((status & kStatusReadBack) != 0, c.words != 0);
  }
}

TEST(BoardFifo, ThrottledReadBackArrivesAFewWordsPerStatusRead) {
  BoardConfig c = Small();
  c.execution = ExecutionMode::Throttled;
  Board board(c);
  Regs r{board.RegisterWindow(0)};
  // Five words in all: two load the register and three are the read-back packet. The first status
  // read stops inside that packet, so no output exists yet.
  for (uint32_t w : {LoadProtRegister(Prot::BufferSelect), 2u, kGetBlk32, Pack(0, 0), Pack(20, 1)}) r.Write(kRegFifo, w);
  EXPECT_TRUE(r.Read(kRegStatus) & kStatusOutputEmpty);  // two words of the packet ran
  uint32_t status = r.Read(kRegStatus);
  EXPECT_EQ(status & (kStatusOutputEmpty | kStatusReadBack), kStatusReadBack);
  int reads = 0;
  while (!(r.Read(kRegStatus) & kStatusOutput16)) ++reads;
  // Three reads still find fewer than 16 words and the fourth ends the loop, which shows that
  // output arrives in portions.
  EXPECT_EQ(reads, 3);
  // Takes no more than the level bit promised, so no underflow is recorded.
  for (int i = 0; i < 16; ++i) r.Read(kRegFifo);
  EXPECT_TRUE(board.Faults().empty());
}

TEST(BoardFifo, RetraceBitToggles) {
  BoardConfig c = Small();
  c.retracePeriod = 3;
  Board board(c);
  std::vector<bool> seen;
  // The bit flips on reads 3, 6, 9 and 12. The state depends on the number of reads and not on
  // time, so an extra status read would shift the whole pattern.
  for (int i = 0; i < 12; ++i) seen.push_back((board.ReadStatus(0) & kStatusRetrace) != 0);
  const std::vector<bool> expected = {false, false, true, true, true, false, false, false, true, true, true, false};
  EXPECT_EQ(seen, expected);
}

TEST(BoardFaults, EachFaultIsRecorded) {
  {
    BoardConfig c = Small();
    c.screenInfo[0].inputFifoSize = 40;
    c.execution = ExecutionMode::Throttled;
    Board board(c);
    Regs r{board.RegisterWindow(0)};
    // No status read comes between the stores, so nothing drains: 40 words fill the FIFO and the
    // 41st is the one overflow.
    for (int i = 0; i < 41; ++i) r.Write(kRegFifo, kNoop);
    EXPECT_EQ(board.CountFaults(FaultKind::InputOverflow), 1u);
    board.TakeFaults();
  }
  {
    Board board(Small());
    Regs r{board.RegisterWindow(0)};
    // Reading the empty output FIFO returns 0 and records a fault instead of blocking.
    EXPECT_EQ(r.Read(kRegFifo), 0u);
    EXPECT_EQ(board.CountFaults(FaultKind::OutputUnderflow), 1u);
    board.Execute(0, {0x08000000, kNoop});
    EXPECT_EQ(board.CountFaults(FaultKind::UnknownCommand), 1u);
    board.Execute(0, {kInterlock});
    EXPECT_EQ(board.CountFaults(FaultKind::UnknownCommand), 2u);
    // Both offsets are aligned and lie inside the window, so they reach the default branch of the
    // register switches. An address outside any window would abort the process instead.
    r.Read(0x100);
    r.Write(0x2000, 1);
    EXPECT_EQ(board.CountFaults(FaultKind::BadRegister), 2u);
    // One underflow, two unknown commands and two bad registers make five. Taking the faults also
    // empties the list, as the next line checks.
    EXPECT_EQ(board.TakeFaults().size(), 5u);
    EXPECT_TRUE(board.Faults().empty());
  }
}

// Without the limit the polling loop below would never end, because no command was sent that could
// produce output.
TEST(BoardFaults, HangIsDetectedAndTheWaiterLetGo) {
  BoardConfig c = Small();
  c.hangPolls = 50;
  c.abortOnFaults = false;
  Board board(c);
  Regs r{board.RegisterWindow(0)};
  // A reader waiting for output that never comes.
  int polls = 0;
  while (r.Read(kRegStatus) & kStatusOutputEmpty) ++polls;
  // The limit is 50 polls. The fiftieth read records the hang and reports the output as no longer
  // empty, so the loop body ran 49 times.
  EXPECT_EQ(polls, 49);
  EXPECT_EQ(board.CountFaults(FaultKind::Hang), 1u);
  // The waiter was released without real data, so the load it was waiting to make gives 0.
  EXPECT_EQ(r.Read(kRegFifo), 0u);
}

TEST(BoardFaults, DirectAccessToTheWindowFaults) {
  Board board(Small());
  volatile ULONG* status = board.RegisterWindow(0) + kRegStatus / 4;
  // The window is mapped without access rights, so a plain dereference traps. EXPECT_DEATH runs
  // the statement in a child process, which leaves the board of this test intact.
  EXPECT_DEATH((void)*status, "");
  EXPECT_DEATH(*status = 0, "");
}

TEST(BoardEngine, InstantModeStallsBehindUnreadOutput) {
  Board board(Small());
  Regs r{board.RegisterWindow(0)};
  board.Execute(0, {LoadProtRegister(Prot::BufferSelect), 2});
  // 300 words of read-back against a 256-word output FIFO.
  for (uint32_t w : {kGetBlk32, Pack(0, 0), Pack(30, 10)}) r.Write(kRegFifo, w);
  r.Write(kRegFifo, LoadRegister(Reg::Color));
  r.Write(kRegFifo, 0x1234);
  // The register load and its value wait in the input FIFO: the engine cannot finish the read-back
  // while 300-256 = 44 words have no room.
  EXPECT_EQ(board.InputUsed(0), 2u);
  EXPECT_TRUE(r.Read(kRegStatus) & kStatusOutputFull);
  // Draining the output frees room for the rest of the read-back, after which the stalled register
  // load runs with no further store.
  for (int i = 0; i < 300; ++i) r.Read(kRegFifo);
  EXPECT_EQ(board.InputUsed(0), 0u);
  EXPECT_EQ(board.PlainRegister(0, 0), 0x1234u);
  EXPECT_TRUE(board.Faults().empty());
}

// Sizes come from client-written streams: the largest cost neither time nor memory.
TEST(BoardEngine, LargestRectanglesAreCutToTheScreen) {
  Board board(Small());
  // The size word 0xFFFFFFFF is 65535 by 65535. From (-100, -100) that covers the whole screen, so
  // the last pixel (31, 23) is painted.
  board.Execute(0, {LoadRegister(Reg::Color), 0x42, kRecFill, Pack(-100, -100), 0xFFFFFFFF});
  EXPECT_EQ(board.Color(0, Buffer::A, 31, 23), 0x42u);
  // Copies to (1, 1), so (0, 0) keeps its colour. Pixel (31, 23) would come from (-29970, -29978),
  // which is off the screen and reads as 0.
  board.Execute(0, {kBitBlt, Pack(-30000, -30000), 0xFFFFFFFF, Pack(1, 1)});
  EXPECT_EQ(board.Color(0, Buffer::A, 0, 0), 0x42u);
  EXPECT_EQ(board.Color(0, Buffer::A, 31, 23), 0u);
  board.Execute(0, {kGetBlk32x, Pack(0, 0), 0xFFFFFFFF});
  // This packet yields two words a pixel, 8589672450 in total. That does not fit 32 bits, hence
  // the ull factor, and the words cannot all have been stored.
  EXPECT_EQ(board.OutputAvailable(0), 2ull * 65535 * 65535);
  EXPECT_EQ(board.Load(0), 0x42u);
}

TEST(BoardEngine, WordLogDecodesEveryPacket) {
  Board board(Small());
  // One register header carries two values here, in the order of the registers it names. The
  // palette word 0x100 is palette 1 from entry 0.
  board.Execute(0, {LoadRegister(Reg::Color, Reg::RasterFunction), 0xFF, 0x63, kRecFill | kHostDrawing, Pack(1, 2), Pack(3, 4), kLoadPalette, 0x100, 1,
                    0x00FFFFFF});
  EXPECT_EQ(board.DescribeWordLog(0),
            "LoadRegister r0=0x000000FF r8=0x00000063\n"
            "RecFill (1,2) 3x4 [host]\n"
            "LoadVSM palette 1 from entry 0 count 1\n");
}

// The gamma load and read-back sequences of the display driver.
TEST(BoardRamdac, GammaRampsTakeTwoAccessesAComponent) {
  Board board(Small());
  Regs r{board.RegisterWindow(0)};
  // Entry and component both enter the ten-bit value, so swapped components or a slipped index
  // show up. It wraps at 1024: entry 255, component 2 gives 1020+6+1 = 1027, which becomes 3.
  auto value = [](int entry, int c) { return static_cast<uint32_t>((entry * 4 + c * 3 + 1) & 1023); };
  // Two stores set one index, low byte first; the second also puts the component step back to red.
  r.Write(kRegRamdacAddress, 0);
  r.Write(kRegRamdacAddress, 0);
  r.Read(kRegDisplayControl);
  for (int e = 0; e < 256; ++e)
    for (int c = 0; c < 3; ++c) {
      r.Write(kRegRamdacPalette, value(e, c) >> 2);
      r.Write(kRegRamdacPalette, value(e, c) & 3);
      r.Read(kRegDisplayControl);
    }
  EXPECT_EQ(board.Gamma(0, 0, 0), value(0, 0));
  EXPECT_EQ(board.Gamma(0, 2, 255), value(255, 2));
  r.Write(kRegRamdacAddress, 0);
  r.Write(kRegRamdacAddress, 0);
  for (int e = 0; e < 256; ++e)
    for (int c = 0; c < 3; ++c) {
      const uint32_t first = r.Read(kRegRamdacPalette), second = r.Read(kRegRamdacPalette);
      // Upper eight bits first, then the lower two: entry 1, red is 5, read back as 1 and 1, and
      // (1<<2)|1 = 5.
      ASSERT_EQ(((first & 0xFF) << 2) | (second & 3), value(e, c)) << e << "," << c;
    }
  EXPECT_TRUE(board.Faults().empty());
}

// Cursor sequences as the pointer code writes them: position p = -5, q = 300.
TEST(BoardRamdac, CursorSequencesOfBothBoardKinds) {
  enum Op { A, D, I, C, R };  // address, palette data, indexed data, command, read display control
  using Seq = std::vector<std::pair<Op, uint32_t>>;
  // As 16-bit two's complement -5 is 0xFFFB, sent as 0xFB and 0xFF; 300 is 0x012C, sent as 0x2C
  // and 0x01.
  const uint32_t p = static_cast<uint16_t>(-5), q = 300;
  const Seq enable = {{A, 4}, {A, 2}, {R, 0}, {D, 0x06}, {R, 0}};
  // Six data stores fill one colour entry. The first group sets entry 0x0303 to zero and the
  // second sets entry 0x0304 to full intensity.
  const Seq colours = {{A, 3}, {A, 3}, {R, 0}, {D, 0}, {D, 0}, {R, 0}, {D, 0}, {D, 0}, {R, 0}, {D, 0}, {D, 0}, {R, 0},
                       {A, 4}, {A, 3}, {R, 0}, {D, 0xFF}, {D, 0xFF}, {R, 0}, {D, 0xFF}, {D, 0xFF}, {R, 0},
                       {D, 0xFF}, {D, 0xFF}, {R, 0}};
  // The lone data store at index 0x0008 is the first half of a gamma component. Setting the next
  // address drops it, so the ramp stays as it was.
  const Seq move204 = {{A, 8}, {A, 0}, {D, 0}, {A, 0}, {A, 2}, {D, p & 0xFF}, {D, p >> 8}, {D, q & 0xFF}, {D, q >> 8}};
  // The high byte of y is stored twice. The index stays at 0x0203, so the repeat rewrites the same
  // byte and does not put 1 into the control register at 0x0204.
  const Seq moveOther = {{C, 0x27}, {C, 0x07}, {R, 0}, {C, 0x27}, {A, 8}, {R, 0}, {A, 0}, {D, 0}, {R, 0}, {A, 4},
                         {A, 2},    {R, 0},    {D, 0x06}, {A, 0}, {R, 0}, {A, 2}, {D, p & 0xFF}, {R, 0},
                         {I, p >> 8}, {I, q & 0xFF}, {R, 0}, {I, q >> 8}, {I, q >> 8}, {R, 0}, {C, 0x23}, {R, 0}};
  struct Case {
    const char* name;
    uint32_t board;
    Seq move;
  };
  // The two move sequences differ in ports and order but must leave the same cursor state, so one
  // set of checks serves both.
  for (const Case& c : {Case{"204", 204, move204}, Case{"other", 201, moveOther}}) {
    Board board(Small(c.board));
    Regs r{board.RegisterWindow(0)};
    auto run = [&](const Seq& s) {
      for (auto [op, v] : s) {
        switch (op) {
          case A: r.Write(kRegRamdacAddress, v); break;
          case D: r.Write(kRegRamdacPalette, v); break;
          case I: r.Write(kRegRamdacIndexed, v); break;
          case C: r.Write(kRegRamdacCommand, v); break;
          case R: r.Read(kRegDisplayControl); break;
        }
      }
    };
    run(enable);
    run(colours);
    // One image byte pair as the shape load writes it.
    run({{A, 0x00}, {A, 0x04}, {R, 0}, {D, 0x1B}, {A, 0x01}, {A, 0x04}, {R, 0}, {D, 0xE4}, {R, 0}});
    run(c.move);
    const CursorState cur = board.Cursor(0);
    EXPECT_EQ(cur.x, -5) << c.name;
    EXPECT_EQ(cur.y, 300) << c.name;
    EXPECT_TRUE(cur.Visible()) << c.name;
    EXPECT_EQ(cur.control, 0x06u) << c.name;
    EXPECT_EQ(cur.color[0], 0u) << c.name;
    EXPECT_EQ(cur.color[1], 0xFFFFFFu) << c.name;
    EXPECT_EQ(cur.image[0], 0x1B) << c.name;
    EXPECT_EQ(cur.image[1], 0xE4) << c.name;
  }
}

// A test pattern on two side-by-side screens through palette, gamma, cursor,
// contrast and power saving.
TEST(BoardDisplay, TwoScreensSideBySide) {
  BoardConfig c = Small();
  c.screens = 2;
  Board board(c);
  // Red is the lowest byte of a colour. Screen s starts at bar s, so the two screens differ at the
  // same local x.
  const uint32_t bars[4] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF};
  for (int s = 0; s < 2; ++s) {
    board.Execute(s, {kLoadProtectedState, 0, 0, 0x7FFF, 0x10C0, 0xFFFFFFFF, 0, 0, 0, 0x12, LoadRegister(Reg::RasterFunction), 0x63});
    for (int i = 0; i < 4; ++i)
      board.Execute(s, {LoadRegister(Reg::Color), bars[(i + s) % 4], kRecFill, Pack(8 * i, 0), Pack(8, 24)});
  }
  // Screen 1: a cursor whose first row is colour 0x0304 over 4 pixels, then transparent.
  Regs r{board.RegisterWindow(1)};
  // Sets the full 16-bit index. It must send both bytes, because a lone one would turn the next
  // address store into a high byte.
  auto index = [&](uint32_t i) {
    r.Write(kRegRamdacAddress, i & 0xFF);
    r.Write(kRegRamdacAddress, i >> 8);
  };
  index(0x0304);
  for (uint32_t v : {0x80u, 0u, 0x40u, 0u, 0x20u, 0u}) r.Write(kRegRamdacPalette, v);
  // 1024 bytes hold 4096 pixels at two bits each. The value 0x55 is four pixels of code 1, and
  // 0xAA is four of code 2, which show the screen beneath.
  for (uint32_t i = 0; i < 1024; ++i) {
    index(0x400 + i);
    r.Write(kRegRamdacIndexed, i == 0 ? 0x55 : 0xAA);
  }
  index(0x0200);
  for (uint32_t v : {2u, 0u, 3u, 0u}) r.Write(kRegRamdacIndexed, v);
  // Needed although the y high byte was just written: the index does not move past 0x0203 by
  // itself.
  index(0x0204);
  r.Write(kRegRamdacIndexed, 0x06);

  uint32_t w = 0, h = 0;
  std::vector<uint8_t> img = board.RenderDesktop(&w, &h);
  ASSERT_EQ(w, 64u);
  ASSERT_EQ(h, 24u);
  // Captures the image and its width by reference, so it reads the new picture after each later
  // render.
  auto px = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &img[(y * w + x) * 4];
    return static_cast<uint32_t>(p[0]) | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  };
  EXPECT_EQ(px(0, 0), 0xFF0000FFu);   // red bar, screen 0
  EXPECT_EQ(px(31, 23), 0xFFFFFFFFu);
  EXPECT_EQ(px(32, 0), 0xFF00FF00u);  // screen 1 starts with green
  EXPECT_EQ(px(32 + 2, 3), 0xFF204080u);  // cursor colour 0x0304 at (2, 3)
  EXPECT_EQ(px(32 + 6, 3), 0xFF00FF00u);  // beyond its four opaque pixels
  // Control bit 3 (the one-line y offset) moves the cursor down a line.
  index(0x0204);
  r.Write(kRegRamdacIndexed, 0x0E);
  img = board.RenderDesktop(&w, &h);
  EXPECT_EQ(px(32 + 2, 3), 0xFF00FF00u);
  EXPECT_EQ(px(32 + 2, 4), 0xFF204080u);
  ASSERT_TRUE(board.WritePng("board_two_screens.png"));
  std::ifstream png("board_two_screens.png", std::ios::binary);
  char sig[8] = {};
  png.read(sig, 8);
  EXPECT_EQ(std::string(sig + 1, 3), "PNG");

  // Contrast 50 percent on screen 0, power saving on screen 1.
  Regs{board.RegisterWindow(0)}.Write(kRegContrast, 127);
  r.Write(kRegDisplayControl, 0x06);
  img = board.RenderDesktop(&w, &h);
  EXPECT_EQ(px(0, 0), 0xFF00007Fu);
  EXPECT_EQ(px(40, 10), 0xFF000000u);
}

// Palette k serves pixels with palette index k: at 8 bits their index, at 32
// bits each component; then the gamma ramps.
TEST(BoardDisplay, PixelsGoThroughTheirPaletteAndTheGammaRamps) {
  struct Case {
    uint32_t bpp;
    uint32_t color;  // of both pixels
    uint8_t expect[2][3];
  };
  const Case cases[] = {
      {8, 7, {{0x4C, 0x66, 0x33}, {0x03, 0x02, 0x01}}},
      {32, 0x00070605, {{0x05, 0x06, 0x33}, {0x05, 0x06, 0x01}}},  // only blue 7 is a loaded entry
  };
  // At 8 bits colour 7 is looked up whole: palette 0 gives red 0x99, green 0x66 and blue 0x33. At
  // 32 bits 0x00070605 looks up red 5, green 6 and blue 7 separately, so only blue meets a loaded
  // entry.
  for (const Case& c : cases) {
    BoardConfig cfg = Small();
    cfg.bootBitsPerPixel = c.bpp;
    Board board(cfg);
    board.Execute(0, {kLoadPalette, 0x000 | 7, 1, 0x00336699, kLoadPalette, 0x300 | 7, 1, 0x00010203});
    BoardPixel p;
    p.a = c.color;
    board.SetPixel(0, 0, 0, p);
    p.palette = 3;
    board.SetPixel(0, 1, 0, p);
    // A gamma ramp that halves red 0x99.
    Regs r{board.RegisterWindow(0)};
    // Index 0x0099 is in the gamma range, and the first two data stores change its red component
    // only: 0x4C then 0. Green and blue keep their boot ramps.
    r.Write(kRegRamdacAddress, 0x99);
    r.Write(kRegRamdacAddress, 0);
    r.Write(kRegRamdacPalette, 0x4C);
    r.Write(kRegRamdacPalette, 0);
    uint32_t w, h;
    const std::vector<uint8_t> img = board.RenderDesktop(&w, &h);
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(img[4 * i + k], c.expect[i][k]) << c.bpp << " bpp, pixel " << i;
  }
}

}  // namespace
}  // namespace kmx
