// Register and FIFO access of the board. Every load and store the drivers make
// to a screen's register window goes through these two calls, which route the
// address to the board that handed the window out. The window itself has no
// access rights, so a direct load or store faults at once.
#pragma once

#include "kmx/win32.h"

extern "C" {
ULONG READ_REGISTER_ULONG(volatile ULONG* address);
void WRITE_REGISTER_ULONG(volatile ULONG* address, ULONG value);
}
