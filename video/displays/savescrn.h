// Screen pixels kept in host memory and put back: the engine's saved screen
// bits and the colour pointer's save-under. Saved pixel words hold the colour
// in bits 0-23 and the palette index in bits 24-26. Callers hold critSec.
#pragma once

#include "driver.h"

constexpr ULONG kSavedColourMask = 0xFFFFFF;
constexpr ULONG kSavedIndexShift = 24;

// Reads r from every screen it touches into block (row stride: r's width).
// 1 when a pixel of the last screen read has a non-zero palette index.
ULONG ZqSaveScreenBits(PDEV* ppdev, const RECTL* r, ULONG* block);
// Writes block back to r; withIndex also restores the palette indexes.
void ZqRestoreScreenBits(PDEV* ppdev, const RECTL* r, const ULONG* block, ULONG withIndex);
// The same with an explicit row stride in pixels.
void ZqRestoreScreenBlock(PDEV* ppdev, const RECTL* r, const ULONG* block, ULONG stride, ULONG withIndex);
// Frees every held block (the device is going away).
void ZqFreeSavedBits(PDEV* ppdev);
