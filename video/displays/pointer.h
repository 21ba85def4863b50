// The hardware pointer: the RAMDAC cursor of every screen.
#pragma once

#include "driver.h"

constexpr LONG kCursorSize = 64;           // pixels either way
constexpr ULONG kCursorPlaneBytes = 512;   // 64 rows of 8 bytes

// Switch one screen's cursor on or off (waits while the gamma code holds the RAMDAC).
void vEnableADV7160Pointer(PDEV* ppdev, ULONG screen);
void vDisableADV7160Pointer(PDEV* ppdev, ULONG screen);
// Move routines for board 204 and for the others; x = -1 hides the pointer.
void vMoveADV7160KMR(PDEV* ppdev, LONG x, LONG y, RECTL* out);
void vMoveADV7160KMXI(PDEV* ppdev, LONG x, LONG y, RECTL* out);
// Loads the mask into every screen's cursor and shows it at (x, y).
void vSetADV7160PointerShape(SURFOBJ* pso, SURFOBJ* mask, LONG x, LONG y);
// The AND and XOR planes of a 1-bpp mask (AND rows above XOR rows); outside
// the shape both planes are transparent. False when the mask cannot be read.
bool ZqBuildCursorPlanes(SURFOBJ* mask, LONG width, LONG height, BYTE* andPlane, BYTE* xorPlane);
// The colour pointer, drawn into the frame buffer over a saved background
// (PDEV flags bit 0 while drawn). The shape is read from the colour surface
// and the AND half of the mask; false when its buffers cannot be had.
bool vSetSWPointerShape(SURFOBJ* pso, SURFOBJ* colour, XLATEOBJ* pxlo, SURFOBJ* mask, LONG x, LONG y);
// Move routine of the colour pointer; x = -1 removes it. Takes critSec.
void vMoveSWPointer(PDEV* ppdev, LONG x, LONG y, RECTL* out);
// Puts back the background under a drawn colour pointer. Caller holds critSec.
void vDisableSWPointer(PDEV* ppdev);
// Frees the colour pointer's buffers (nothing is put back). Caller holds critSec.
void ZqFreeColorPointer(PDEV* ppdev);
// Name of the installed move routine, for tests.
const char* ZqMovePointerName(const PDEV* ppdev);
