// Software interpreter of the engine command stream: walks one half of a
// client's command buffer for one screen and re-issues each packet to that
// screen's input FIFO, cut to the screen. Used for OpenGL windows that
// straddle two screens. Packets are recognised and measured by kmx/engine.h;
// every read stays inside the half. Runs with critSec held and no DMA in
// flight.
#pragma once

#include <array>

#include "driver.h"

// A handler re-issues the packet at `packet` and returns the words it took
// (closing word included), or -1 to end the interpretation of the half.
// available: words from `packet` to the end of the half. streamStart: the
// half's first word (its register prologue). dx, dy: the window's origin
// relative to the screen's top-left corner.
using ReqHandler = LONG (*)(const ULONG* packet, ULONG available, PDEV* ppdev, const ULONG* streamStart,
                            SHORT dx, SHORT dy, ULONG screen);

struct ReqTableEntry {
  const char* name;
  ReqHandler handler;
};

constexpr int kReqTableSize = 33;
// Indexed by kmx::engine::Command.
extern const std::array<ReqTableEntry, kReqTableSize> reqTable;

// The reqTable index of the command word at `word`, or -1.
LONG indexToReqTable(const ULONG* word);

// Interprets the packets that start in the first `count` words at `words`
// for screen `screen`. available: words from `words` to the end of the half;
// a packet that would run past it ends the walk before any of it is sent, as
// do a word that is no command and a command the interpreter does not carry.
void HandleSoftwareClipping(const ULONG* words, LONG count, ULONG available, PDEV* ppdev, const ULONG* streamStart,
                            SHORT dx, SHORT dy, ULONG screen);

// One word to the screen's input FIFO, waiting for a free slot as long as it
// takes. The caller sets fifoFree to 0 whenever DMA may have filled the FIFO.
void ZqStreamWord(ScreenRecord* screen, ULONG word);

// A rectangle of a packet cut to one screen: window-relative position and
// size of the part on the screen, and where that part starts inside the
// packet's rectangle.
struct CutRect {
  LONG x, y;
  LONG width, height;
  LONG column, row;
};
// False when nothing of the rectangle (x, y, width, height: window-relative)
// lies on the screen or the rectangle is empty.
bool ZqCutToScreen(const ScreenRecord* screen, LONG x, LONG y, LONG width, LONG height, SHORT dx, SHORT dy,
                   CutRect* out);

// Handlers of the table.
LONG ZqLoadRegister(const ULONG*, ULONG, PDEV*, const ULONG*, SHORT, SHORT, ULONG);
LONG ZqLoadProtRegister(const ULONG*, ULONG, PDEV*, const ULONG*, SHORT, SHORT, ULONG);
LONG ZqNoop(const ULONG*, ULONG, PDEV*, const ULONG*, SHORT, SHORT, ULONG);
LONG ZqpNoop(const ULONG*, ULONG, PDEV*, const ULONG*, SHORT, SHORT, ULONG);
LONG ZqWait(const ULONG*, ULONG, PDEV*, const ULONG*, SHORT, SHORT, ULONG);
LONG ZqReadRegister(const ULONG*, ULONG, PDEV*, const ULONG*, SHORT, SHORT, ULONG);
LONG ZqReadProtRegister(const ULONG*, ULONG, PDEV*, const ULONG*, SHORT, SHORT, ULONG);
LONG ZqRecFill(const ULONG*, ULONG, PDEV*, const ULONG*, SHORT, SHORT, ULONG);
LONG ZqBitBlt(const ULONG*, ULONG, PDEV*, const ULONG*, SHORT, SHORT, ULONG);
LONG ZqPutPix(const ULONG*, ULONG, PDEV*, const ULONG*, SHORT, SHORT, ULONG);
LONG ZqPutBlk32(const ULONG*, ULONG, PDEV*, const ULONG*, SHORT, SHORT, ULONG);
LONG ZqPutBlk32x(const ULONG*, ULONG, PDEV*, const ULONG*, SHORT, SHORT, ULONG);
LONG ZqPutBitMap(const ULONG*, ULONG, PDEV*, const ULONG*, SHORT, SHORT, ULONG);
// Lines and triangles, in files of their own.
LONG ZqVec(const ULONG*, ULONG, PDEV*, const ULONG*, SHORT, SHORT, ULONG);
LONG ZqTri(const ULONG*, ULONG, PDEV*, const ULONG*, SHORT, SHORT, ULONG);
