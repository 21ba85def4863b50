// Graphics types shared by applications and drivers: points, rectangles, fixed
// point, palette entries, the pixel-format descriptor, raster operations, mixes
// and the device mode record. Scalar types come from kmx/win32.h.
#pragma once

#include <kmx/win32.h>

using FLONG = ULONG;
using FIX = LONG;  // 28.4 fixed point
using HPALETTE = uint32_t;
using HBITMAP = uint32_t;
using HBRUSH = uint32_t;
using HPEN = uint32_t;
using HFONT = uint32_t;
using HRGN = uint32_t;
using HGDIOBJ = uint32_t;
using COLORREF = DWORD;

// One whole pixel in 28.4. It must stay equal to 1 << FIX_SHIFT: the low four bits hold
// sixteenths, so 2.5 pixels is 40.
constexpr FIX FIX_ONE = 16;
// A right shift by this rounds down while a division by FIX_ONE rounds toward zero: -8, minus half
// a pixel, shifts to -1 but divides to 0.
constexpr int FIX_SHIFT = 4;

struct POINT {
  LONG x;
  LONG y;
};
// Same layout as POINT but a separate type, so neither converts to the other without a cast or a
// copy of the members.
struct POINTL {
  LONG x;
  LONG y;
};
struct POINTFIX {
  FIX x;
  FIX y;
};
struct SIZEL {
  LONG cx;
  LONG cy;
};
using SIZE = SIZEL;
// Right and bottom edges are excluded.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
// Width is right - left with nothing added, since the far edges are excluded: {2, 3, 10, 5} covers
// 8 by 2 pixels. Equal edges make an empty rectangle.
struct RECTL {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
// Edges are in sixteenths of a pixel, so they need a shift by FIX_SHIFT before they can be mixed
// with RECTL values.
struct RECTFX {
  FIX xLeft;
  FIX yTop;
  FIX xRight;
  FIX yBottom;
};
using PRECTL = RECTL*;
using PPOINTL = POINTL*;

// These sizes hold only while LONG is 32 bits wide; a 64-bit LONG would stop the build here.
static_assert(sizeof(RECTL) == 16 && sizeof(POINTL) == 8 && sizeof(SIZEL) == 8);

// Red comes first in memory. Read as a little-endian 32-bit value, an entry therefore has the
// channel order of a COLORREF, with peFlags in the top byte that RGB leaves zero.
struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};
static_assert(sizeof(PALETTEENTRY) == 4);
constexpr BYTE PC_RESERVED = 0x01;
constexpr BYTE PC_EXPLICIT = 0x02;
constexpr BYTE PC_NOCOLLAPSE = 0x04;

// Red goes in the low byte, so RGB(0x12, 0x34, 0x56) is 0x00563412, the reverse of a 0x00RRGGBB
// pixel. Each channel is widened before its shift, which keeps the arithmetic unsigned.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
// The narrowing to BYTE does the masking in these three: for 0x00563412, GetGValue shifts to
// 0x5634 and keeps 0x34. Anything in the top byte is dropped.
constexpr BYTE GetRValue(COLORREF c) { return BYTE(c); }
constexpr BYTE GetGValue(COLORREF c) { return BYTE(c >> 8); }
constexpr BYTE GetBValue(COLORREF c) { return BYTE(c >> 16); }

// ---- Pixel-format descriptor -----------------------------------------------
struct PIXELFORMATDESCRIPTOR {
  WORD nSize;
  WORD nVersion;
  DWORD dwFlags;
  BYTE iPixelType;
  BYTE cColorBits;
  BYTE cRedBits;
  BYTE cRedShift;
  BYTE cGreenBits;
  BYTE cGreenShift;
  BYTE cBlueBits;
  BYTE cBlueShift;
  BYTE cAlphaBits;
  BYTE cAlphaShift;
  BYTE cAccumBits;
  BYTE cAccumRedBits;
  BYTE cAccumGreenBits;
  BYTE cAccumBlueBits;
  BYTE cAccumAlphaBits;
  BYTE cDepthBits;
  BYTE cStencilBits;
  BYTE cAuxBuffers;
  BYTE iLayerType;
  BYTE bReserved;
  DWORD dwLayerMask;
  DWORD dwVisibleMask;
  DWORD dwDamageMask;
};
using PPIXELFORMATDESCRIPTOR = PIXELFORMATDESCRIPTOR*;
using LPPIXELFORMATDESCRIPTOR = PIXELFORMATDESCRIPTOR*;
// The order and widths of the members are fixed by these checks. Twenty single-byte members fill
// offsets 8 to 27, so the three masks start aligned at 28 and no padding is needed.
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);
static_assert(offsetof(PIXELFORMATDESCRIPTOR, iPixelType) == 8);
static_assert(offsetof(PIXELFORMATDESCRIPTOR, cDepthBits) == 23);
static_assert(offsetof(PIXELFORMATDESCRIPTOR, iLayerType) == 26);
static_assert(offsetof(PIXELFORMATDESCRIPTOR, dwLayerMask) == 28);
static_assert(offsetof(PIXELFORMATDESCRIPTOR, dwDamageMask) == 36);

constexpr BYTE PFD_TYPE_RGBA = 0;
constexpr BYTE PFD_TYPE_COLORINDEX = 1;
constexpr BYTE PFD_MAIN_PLANE = 0;
constexpr BYTE PFD_OVERLAY_PLANE = 1;
// iLayerType is an unsigned BYTE, so -1 is stored as 255. Comparing the member with a plain -1 is
// false after promotion; compare it with this constant.
constexpr BYTE PFD_UNDERLAY_PLANE = 0xFF;  // -1

// Bits for dwFlags, one per property, so they combine with OR. The pixel types and planes above
// are plain values and must be compared whole.
constexpr DWORD PFD_DOUBLEBUFFER = 0x00000001;
constexpr DWORD PFD_STEREO = 0x00000002;
constexpr DWORD PFD_DRAW_TO_WINDOW = 0x00000004;
constexpr DWORD PFD_DRAW_TO_BITMAP = 0x00000008;
constexpr DWORD PFD_SUPPORT_GDI = 0x00000010;
constexpr DWORD PFD_SUPPORT_OPENGL = 0x00000020;
constexpr DWORD PFD_GENERIC_FORMAT = 0x00000040;
constexpr DWORD PFD_NEED_PALETTE = 0x00000080;
constexpr DWORD PFD_NEED_SYSTEM_PALETTE = 0x00000100;
constexpr DWORD PFD_SWAP_EXCHANGE = 0x00000200;
constexpr DWORD PFD_SWAP_COPY = 0x00000400;
constexpr DWORD PFD_DOUBLEBUFFER_DONTCARE = 0x40000000;
constexpr DWORD PFD_STEREO_DONTCARE = 0x80000000u;

// ---- Raster operations -----------------------------------------------------
// A rop3 is a truth table over pattern, source and destination bits: bit
// (P << 2 | S << 1 | D) of the code is the result. The published 32-bit codes
// carry it in bits 16-23.
constexpr DWORD SRCCOPY = 0x00CC0020;
// The rop3 byte follows from doing the operation on P = 0xF0, S = 0xCC and D = 0xAA. Here S | D
// gives 0xEE; SRCERASE, S & ~D, gives 0xCC & 0x55 = 0x44.
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD SRCERASE = 0x00440328;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD NOTSRCERASE = 0x001100A6;
constexpr DWORD MERGECOPY = 0x00C000CA;
constexpr DWORD MERGEPAINT = 0x00BB0226;
constexpr DWORD PATCOPY = 0x00F00021;
// Uses all three operands: P | ~S | D is 0xF0 | 0x33 | 0xAA = 0xFB, so it needs a source as well
// as a brush.
constexpr DWORD PATPAINT = 0x00FB0A09;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;

// The rop3 byte of a published code.
constexpr ULONG Rop3Of(DWORD rop) { return (rop >> 16) & 0xFF; }

// ---- Mixes (binary raster operations over pen and destination) --------------
constexpr ULONG R2_BLACK = 1;
// A mix less one is a truth table too, with bit (P << 1 | D) as the result: R2_COPYPEN gives 12,
// binary 1100, which is P, and R2_NOP gives 10, binary 1010, which is D. The codes run from 1 to
// 16 without gaps, and EngPaint's range check relies on that.
constexpr ULONG R2_NOTMERGEPEN = 2;
constexpr ULONG R2_MASKNOTPEN = 3;
constexpr ULONG R2_NOTCOPYPEN = 4;
constexpr ULONG R2_MASKPENNOT = 5;
constexpr ULONG R2_NOT = 6;
constexpr ULONG R2_XORPEN = 7;
constexpr ULONG R2_NOTMASKPEN = 8;
constexpr ULONG R2_MASKPEN = 9;
constexpr ULONG R2_NOTXORPEN = 10;
constexpr ULONG R2_NOP = 11;
constexpr ULONG R2_MERGENOTPEN = 12;
constexpr ULONG R2_COPYPEN = 13;
constexpr ULONG R2_MERGEPENNOT = 14;
constexpr ULONG R2_MERGEPEN = 15;
constexpr ULONG R2_WHITE = 16;

// ---- Device mode -----------------------------------------------------------
constexpr int CCHDEVICENAME = 32;
constexpr int CCHFORMNAME = 32;

struct DEVMODEW {
  WCHAR dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  SHORT dmOrientation;
  SHORT dmPaperSize;
  SHORT dmPaperLength;
  SHORT dmPaperWidth;
  SHORT dmScale;
  SHORT dmCopies;
  SHORT dmDefaultSource;
  SHORT dmPrintQuality;
  SHORT dmColor;
  SHORT dmDuplex;
  SHORT dmYResolution;
  SHORT dmTTOption;
  SHORT dmCollate;
  WCHAR dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  DWORD dmDisplayFrequency;
};
using PDEVMODEW = DEVMODEW*;
using LPDEVMODEW = DEVMODEW*;
// The offsets depend on a two-byte WCHAR: 64 bytes of name and four WORDs put dmFields at 72.
// Thirteen SHORTs after it put dmFormName at 102, and dmLogPixels at 166 brings the next DWORD to
// 168 without padding.
static_assert(sizeof(DEVMODEW) == 188);
static_assert(offsetof(DEVMODEW, dmFields) == 72);
static_assert(offsetof(DEVMODEW, dmFormName) == 102);
static_assert(offsetof(DEVMODEW, dmBitsPerPel) == 168);
static_assert(offsetof(DEVMODEW, dmDisplayFrequency) == 184);

// Bits for dmFields, saying which of the display members hold a value.
constexpr DWORD DM_BITSPERPEL = 0x00040000;
constexpr DWORD DM_PELSWIDTH = 0x00080000;
constexpr DWORD DM_PELSHEIGHT = 0x00100000;
constexpr DWORD DM_DISPLAYFLAGS = 0x00200000;
constexpr DWORD DM_DISPLAYFREQUENCY = 0x00400000;
// A bit of dmDisplayFlags, unlike the five above, so it must not be put in dmFields.
constexpr DWORD DM_INTERLACED = 0x00000002;

// ---- Logical font (the driver's default fonts) ------------------------------
constexpr int LF_FACESIZE = 32;
struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};
// Five LONGs, eight BYTEs and 32 two-byte characters: 20 + 8 + 64.
static_assert(sizeof(LOGFONTW) == 92);

// The zero constants in this group are the defaults, so a zero-filled LOGFONTW already selects
// them.
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE CLIP_STROKE_PRECIS = 2;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE PROOF_QUALITY = 2;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;
// Families use the high four bits and pitches the low ones, so both share lfPitchAndFamily:
// FIXED_PITCH | FF_MODERN is 0x31.
constexpr BYTE FF_DONTCARE = 0x00;
constexpr BYTE FF_ROMAN = 0x10;
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE FF_MODERN = 0x30;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
