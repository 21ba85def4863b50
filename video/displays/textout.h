// Glyph drawing of the TextOut slot, on one screen (caller holds critSec).
#pragma once

#include "driver.h"

// All glyphs of the string, unclipped.
void ZqUnclippedText(PDEV* ppdev, ULONG screen, STROBJ* pstro);
// All glyphs, each cut to each of the rectangles.
void ZqClippedText(PDEV* ppdev, ULONG screen, ULONG count, const RECTL* rects, STROBJ* pstro);
// One glyph whose bitmap's top-left pixel is at `at` (desktop coordinates).
void ZqUnclippedGlyph(PDEV* ppdev, ULONG screen, GLYPHBITS* gb, POINTL at);
// The part `visible` of it; `visible` lies inside the glyph's rectangle.
void ZqClippedGlyph(PDEV* ppdev, ULONG screen, GLYPHBITS* gb, POINTL at, const RECTL* visible);
