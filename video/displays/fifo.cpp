// Engine input and output FIFOs, and the waits for DMA in flight. Every
// caller holds critSec, so the cached counts need no lock of their own.
#include "driver.h"

namespace {

ULONG gMaxStatusPolls = 0;  // 0: unbounded
DWORD gDmaMilliseconds = INFINITE;
ULONG gTimeouts = 0;

ULONG ReadStatus(ScreenRecord* screen) { return ZqReadRegister(screen, kFifoStatusOffset); }

// Polls the status register until `done` holds; with a bound set, gives up
// after that many polls and counts a time-out.
template <typename Done>
void SpinUntil(ScreenRecord* screen, Done done) {
  ULONG polls = 0;
  while (!done(ReadStatus(screen))) {
    if (gMaxStatusPolls != 0 && ++polls >= gMaxStatusPolls) {
      ++gTimeouts;
      return;
    }
  }
}

}  // namespace

extern "C" void ZqSetWaitBounds(ULONG maxStatusPolls, DWORD dmaMilliseconds) {
  gMaxStatusPolls = maxStatusPolls;
  gDmaMilliseconds = dmaMilliseconds;
  gTimeouts = 0;
}

extern "C" ULONG ZqWaitTimeouts() { return gTimeouts; }

void ZqWaitIFFEmpty(ScreenRecord* screen) {
  SpinUntil(screen, [](ULONG s) { return (s & FIFO_IN_EMPTY) != 0; });
}

void ZqWaitIFFHalf(ScreenRecord* screen) {
  SpinUntil(screen, [](ULONG s) { return (s & FIFO_IN_OVER_HALF) == 0; });
}

void ZqWaitOFFEmpty(ScreenRecord* screen) {
  SpinUntil(screen, [](ULONG s) { return (s & FIFO_OUT_EMPTY) == 0; });
}

void ZqWaitReadBack(ScreenRecord* screen) {
  SpinUntil(screen, [](ULONG s) { return (s & 3) == 3; });
}

ULONG ZqQueryInputFifo(ScreenRecord* screen) {
  ULONG status = ReadStatus(screen);
  if (status & FIFO_IN_ALMOST_EMPTY) return screen->fifoAlmostEmptyFree;
  if (!(status & FIFO_IN_OVER_HALF)) return screen->fifoHalfFree;
  if (!(status & FIFO_IN_ALMOST_FULL)) return screen->fifoMinFree;
  ZqWaitIFFHalf(screen);
  return screen->fifoHalfFree;
}

// Returns a count strictly above n (a request above fifoCapacity is the
// caller's fault and is not split).
ULONG ZqWaitInputFifo(ScreenRecord* screen, ULONG n) {
  ULONG free = ZqQueryInputFifo(screen);
  if (n < free) return free;
  if (n < screen->fifoHalfFree) {
    ZqWaitIFFHalf(screen);
    return screen->fifoHalfFree;
  }
  ZqWaitIFFEmpty(screen);
  return screen->fifoCapacity;
}

ULONG ZqQueryOutputFifo(ScreenRecord* screen) {
  ULONG status = ReadStatus(screen);
  if (status & FIFO_OUT_FULL) return screen->outputFifoCapacity;
  if (screen->boardId == kmx::kBoard204) {
    if (status & FIFO_OUT_136) return 136;
    if (status & (FIFO_OUT_4 | FIFO_OUT_16)) return 15;
  } else {
    if (status & FIFO_OUT_16) return 16;
    if (status & FIFO_OUT_4) return 4;
  }
  ZqWaitOFFEmpty(screen);
  return 1;
}

void ZqWaitEvent(HANDLE event) {
  for (;;) {
    DWORD r = WaitForSingleObject(event, gDmaMilliseconds);
    if (r == WAIT_OBJECT_0) return;
    if (r == WAIT_TIMEOUT || r == WAIT_FAILED) {
      ++gTimeouts;
      return;
    }
  }
}

void ZqWaitDMA(ScreenRecord* screen) {
  if (VexaPresentFlag) {
    if (CurrentVexaDmaEvent) {
      kmx::VexaDmaWaitRequest block{};
      ZqIoControl(VexaDmaDeviceHandle, kmx::IOCTL_VEXADMA_WAIT, &block, sizeof block, nullptr, 0);
      CurrentVexaDmaEvent = 0;
      screen->fifoFree = 0;
    }
    return;
  }
  HANDLE& event = CurrentDmaEvent[screen->screenIndex & 1];
  if (!event) return;
  ZqWaitEvent(event);
  event = 0;
  screen->fifoFree = 0;
}

void ZqWaitDMAOnScreens(PDEV* ppdev) {
  for (ULONG i = 0; i < ppdev->numScreens && i < 2; ++i) {
    ZqWaitDMA(&ppdev->screens[i]);
    if (CurrentContextType[i] == kContextRequestDma) CurrentContextType[i] = kContextUnknown;
  }
}
