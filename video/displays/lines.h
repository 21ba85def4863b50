// Cosmetic lines: the stroke entry's solid lines (lines.cpp) and the styled
// lines (style.cpp). Every routine is called with critSec held.
#pragma once

#include "driver.h"

// Line kinds handed to the styled-line routines.
constexpr USHORT kLineStyleArray = 1;
constexpr USHORT kLineAlternate = 2;
constexpr USHORT kLineSolid = 3;

// Engine line commands (drawCommandBase is OR-ed in).
constexpr ULONG kCmdVec = eng::Vec(0, eng::kVecGdiMode);
constexpr ULONG kCmdVecStyled = eng::Vec(0, eng::kVecGdiMode | eng::kModeStippled | eng::kModeStippleContinues);
constexpr ULONG kCmdPutPix = eng::PutPix(0, eng::kPutPixGdiMode);
constexpr ULONG kCmdLoadLineStyle = eng::LoadRegister(eng::Reg::StipplePattern, eng::Reg::StippleControl);
constexpr ULONG kCmdLoadOrigin = eng::LoadProtRegister(eng::Prot::Origin);
constexpr ULONG kPointEnd = eng::kPointEnd;

// The pixel of a 28.4 coordinate.
inline LONG ZqFixToPixel(FIX v) { return v >> 4; }
// Point word: y in bits 16-31, x in bits 0-15.
inline ULONG ZqPointWord(LONG x, LONG y) { return ZqPos(x, y); }

// Points the screen's origin register at its top-left corner so that desktop
// coordinates land on it; ZqRestoreOrigin puts the GDI origin back.
void ZqSetDesktopOrigin(PDEV* ppdev, ULONG screen);
void ZqRestoreOrigin(PDEV* ppdev, ULONG screen);

// ---- Solid lines ---------------------------------------------------------------
void ZqSolidLines(PDEV* ppdev, ULONG screen, PATHOBJ* ppo);
// Rectangles in desktop coordinates.
void ZqClippedLines(PDEV* ppdev, ULONG screen, PATHOBJ* ppo, ULONG count, const RECTL* rectangles);
// Screen-relative coordinates and rectangle.
void ZqClippedVec(ULONG moveTo, ScreenRecord* screen, const RECTL& rectangle, LONG x, LONG y);
void ZqDrawClippedVec(ScreenRecord* screen, const RECTL& rectangle, LONG x0, LONG y0, LONG x1, LONG y1);
ULONG Clip2D(const RECTL& rectangle, LONG& x0, LONG& y0, LONG& x1, LONG& y1);
ULONG ClipT(float denominator, float numerator, float& tE, float& tL);

// ---- Styled lines --------------------------------------------------------------
// True when the style array can be walked: entries of 0 to 0xFFFF units,
// not all 0.
bool ZqStyleArrayUsable(const LINEATTRS* pla);
void ZqStyledLines(PDEV* ppdev, ULONG screen, PATHOBJ* ppo, LINEATTRS* pla, USHORT kind);
void ZqClippedStyledLines(PDEV* ppdev, ULONG screen, PATHOBJ* ppo, LINEATTRS* pla, USHORT kind, ULONG count,
                          const RECTL* rectangles);
BOOL ZqOptStyledLines(PDEV* ppdev, ULONG screen, PATHOBJ* ppo, LINEATTRS* pla, USHORT kind);
// The style state the path leaves when drawn from the state pla holds.
FLOAT_LONG ZqStyleStateAfter(PATHOBJ* ppo, const LINEATTRS* pla, USHORT kind);

// The path as engine polylines, one command (kCmdVec or kCmdVecStyled) per
// record, in the coordinates the screen's origin register maps; stops at a
// subpath of fewer than two points or an empty continuation.
void ZqEmitPolylines(PDEV* ppdev, ScreenRecord* s, PATHOBJ* ppo, ULONG command);
