// The display-driver interface: the objects the graphics engine hands a display
// driver, the driver entry points it calls through the function table, and the
// engine services and object services the driver calls back. Engine handles
// (HSURF, HDEV, HPALETTE, HBITMAP) are 32-bit values; driver handles (DHPDEV,
// DHSURF) are the driver's own pointers.
#pragma once

#include <kmx/wingdi.h>

using HSURF = uint32_t;
using HDEV = uint32_t;
using HGLYPH = ULONG;
using DHPDEV = void*;
using DHSURF = void*;
using ROP4 = ULONG;  // low byte: rop3 where the mask is 1; high byte: where it is 0
using MIX = ULONG;   // low byte: foreground R2_ mix; next byte: background mix
using PFN = void (*)();
using LPWSTR = WCHAR*;
using PWSTR = WCHAR*;

union FLOAT_LONG {
  FLOAT e;
  LONG l;
};
static_assert(sizeof(FLOAT_LONG) == 4);

// ---- Surfaces --------------------------------------------------------------
constexpr ULONG BMF_1BPP = 1;
constexpr ULONG BMF_4BPP = 2;
constexpr ULONG BMF_8BPP = 3;
constexpr ULONG BMF_16BPP = 4;
constexpr ULONG BMF_24BPP = 5;
constexpr ULONG BMF_32BPP = 6;
constexpr ULONG BMF_4RLE = 7;
constexpr ULONG BMF_8RLE = 8;

// EngCreateBitmap flags (fjBitmap).
constexpr FLONG BMF_TOPDOWN = 0x0001;
constexpr FLONG BMF_NOZEROINIT = 0x0002;
constexpr FLONG BMF_DONTCACHE = 0x0004;
constexpr FLONG BMF_USERMEM = 0x0008;

constexpr USHORT STYPE_BITMAP = 0;
constexpr USHORT STYPE_DEVICE = 1;
constexpr USHORT STYPE_DEVBITMAP = 3;

struct SURFOBJ {
  DHSURF dhsurf;  // first: a device surface's driver handle is found at offset 0
  HSURF hsurf;
  DHPDEV dhpdev;
  HDEV hdev;
  SIZEL sizlBitmap;
  ULONG cjBits;
  PVOID pvBits;
  PVOID pvScan0;  // address of row 0
  LONG lDelta;    // signed byte step from one row to the next
  ULONG iUniq;
  ULONG iBitmapFormat;
  USHORT iType;
  USHORT fjBitmap;
};
static_assert(offsetof(SURFOBJ, dhsurf) == 0);

// Hook flags for EngAssociateSurface.
constexpr FLONG HOOK_BITBLT = 0x00000001;
constexpr FLONG HOOK_STRETCHBLT = 0x00000002;
constexpr FLONG HOOK_PLGBLT = 0x00000004;
constexpr FLONG HOOK_TEXTOUT = 0x00000008;
constexpr FLONG HOOK_PAINT = 0x00000010;
constexpr FLONG HOOK_STROKEPATH = 0x00000020;
constexpr FLONG HOOK_FILLPATH = 0x00000040;
constexpr FLONG HOOK_STROKEANDFILLPATH = 0x00000080;
constexpr FLONG HOOK_LINETO = 0x00000100;
constexpr FLONG HOOK_COPYBITS = 0x00000400;
constexpr FLONG HOOK_SYNCHRONIZE = 0x00001000;
constexpr FLONG HOOK_SYNCHRONIZEACCESS = 0x00004000;

// ---- Clip objects ----------------------------------------------------------
constexpr BYTE DC_TRIVIAL = 0;
constexpr BYTE DC_RECT = 1;
constexpr BYTE DC_COMPLEX = 3;
constexpr BYTE FC_RECT = 1;
constexpr BYTE FC_RECT4 = 2;
constexpr BYTE FC_COMPLEX = 3;
constexpr BYTE TC_RECTANGLES = 0;
constexpr BYTE TC_PATHOBJ = 2;
constexpr BYTE OC_BANK_CLIP = 1;

constexpr ULONG CT_RECTANGLES = 0;
constexpr ULONG CD_RIGHTDOWN = 0;
constexpr ULONG CD_LEFTDOWN = 1;
constexpr ULONG CD_RIGHTUP = 2;
constexpr ULONG CD_LEFTUP = 3;
constexpr ULONG CD_ANY = 4;

struct CLIPOBJ {
  ULONG iUniq;
  RECTL rclBounds;
  BYTE iDComplexity;
  BYTE iFComplexity;
  BYTE iMode;
  BYTE fjOptions;
};

struct ENUMRECTS {
  ULONG c;
  RECTL arcl[1];
};
// The batch the drivers enumerate with: a count and up to eight rectangles.
struct ENUMRECTS8 {
  ULONG c;
  RECTL arcl[8];
};
static_assert(sizeof(ENUMRECTS8) == 132 && offsetof(ENUMRECTS8, arcl) == 4);

// ---- Window objects --------------------------------------------------------
struct WNDOBJ {
  CLIPOBJ coClient;  // first: the visible part of the client area
  PVOID pvConsumer;  // the driver's own pointer
  RECTL rclClient;
  SURFOBJ* psoOwner;
};
static_assert(offsetof(WNDOBJ, coClient) == 0);

using WNDOBJCHANGEPROC = void (*)(WNDOBJ* pwo, FLONG fl);

// EngCreateWnd: which notifications the driver asks for.
constexpr FLONG WO_RGN_CLIENT_DELTA = 0x01;
constexpr FLONG WO_RGN_CLIENT = 0x02;
constexpr FLONG WO_RGN_SURFACE_DELTA = 0x04;
constexpr FLONG WO_RGN_SURFACE = 0x08;
constexpr FLONG WO_RGN_UPDATE_ALL = 0x10;
// Notification codes passed to the change procedure.
constexpr FLONG WOC_RGN_CLIENT_DELTA = 0x01;
constexpr FLONG WOC_RGN_CLIENT = 0x02;
constexpr FLONG WOC_RGN_SURFACE_DELTA = 0x04;
constexpr FLONG WOC_RGN_SURFACE = 0x08;
constexpr FLONG WOC_CHANGED = 0x10;
constexpr FLONG WOC_DELETE = 0x20;

// EngCreateWnd's failure value; NULL means the window already has an object of
// this driver.
inline WNDOBJ* const WNDOBJ_FAILED = reinterpret_cast<WNDOBJ*>(static_cast<intptr_t>(-1));

// ---- Brushes ---------------------------------------------------------------
constexpr ULONG BRUSHOBJ_NOT_SOLID = 0xFFFFFFFFu;

struct BRUSHOBJ {
  ULONG iSolidColor;  // BRUSHOBJ_NOT_SOLID for a pattern brush
  PVOID pvRbrush;     // the driver's realization, once made
};

// ---- Colour translation ----------------------------------------------------
constexpr FLONG XO_TRIVIAL = 0x01;
constexpr FLONG XO_TABLE = 0x02;
constexpr FLONG XO_TO_MONO = 0x04;

constexpr ULONG PAL_INDEXED = 0x01;
constexpr ULONG PAL_BITFIELDS = 0x02;
constexpr ULONG PAL_RGB = 0x04;  // red in bits 0-7
constexpr ULONG PAL_BGR = 0x08;  // blue in bits 0-7

struct XLATEOBJ {
  ULONG iUniq;
  FLONG flXlate;
  USHORT iSrcType;
  USHORT iDstType;
  ULONG cEntries;
  ULONG* pulXlate;
};

struct PALOBJ {
  ULONG ulReserved;
};

// ---- Paths and lines -------------------------------------------------------
constexpr FLONG PO_BEZIERS = 0x01;
constexpr FLONG PO_ELLIPSE = 0x02;

constexpr FLONG PD_BEGINSUBPATH = 0x01;
constexpr FLONG PD_ENDSUBPATH = 0x02;
constexpr FLONG PD_RESETSTYLE = 0x04;
constexpr FLONG PD_CLOSEFIGURE = 0x08;
constexpr FLONG PD_BEZIERS = 0x10;

struct PATHOBJ {
  FLONG fl;
  ULONG cCurves;
};
struct PATHDATA {
  FLONG flags;
  ULONG count;
  POINTFIX* pptfx;
};

struct XFORMOBJ {
  ULONG ulReserved;
};

constexpr FLONG LA_GEOMETRIC = 0x01;
constexpr FLONG LA_ALTERNATE = 0x02;
constexpr FLONG LA_STARTGAP = 0x04;
constexpr FLONG LA_STYLED = 0x08;
constexpr ULONG JOIN_ROUND = 0;
constexpr ULONG JOIN_BEVEL = 1;
constexpr ULONG JOIN_MITER = 2;
constexpr ULONG ENDCAP_ROUND = 0;
constexpr ULONG ENDCAP_SQUARE = 1;
constexpr ULONG ENDCAP_BUTT = 2;

struct LINEATTRS {
  FLONG fl;
  ULONG iJoin;
  ULONG iEndCap;
  FLOAT_LONG elWidth;
  FLOAT eMiterLimit;
  ULONG cstyle;
  FLOAT_LONG* pstyle;  // cosmetic: style units in .l, dashes and gaps in turn
  FLOAT_LONG elStyleState;  // cosmetic: style units in the high word, pixels in the low word
};

// ---- Text ------------------------------------------------------------------
struct GLYPHBITS {
  POINTL ptlOrigin;  // of the bitmap, relative to the glyph position
  SIZEL sizlBitmap;
  BYTE aj[1];  // rows of (cx + 7) / 8 bytes, leftmost pixel in bit 7
};
struct GLYPHDEF {
  union {
    GLYPHBITS* pgb;
    PATHOBJ* ppo;
  };
};
struct GLYPHPOS {
  HGLYPH hg;
  GLYPHDEF* pgdf;
  POINTL ptl;
};

constexpr FLONG SO_FLAG_DEFAULT_PLACEMENT = 0x01;
constexpr FLONG SO_HORIZONTAL = 0x02;
constexpr FLONG SO_VERTICAL = 0x04;
constexpr FLONG SO_REVERSED = 0x08;
constexpr FLONG SO_ZERO_BEARINGS = 0x10;
constexpr FLONG SO_CHAR_INC_EQUAL_BM_BASE = 0x20;
constexpr FLONG SO_MAXEXT_EQUAL_BM_SIDE = 0x40;

struct STROBJ {
  ULONG cGlyphs;
  FLONG flAccel;
  ULONG ulCharInc;  // fixed character increment, 0 for proportional text
  RECTL rclBkGround;
  GLYPHPOS* pgp;  // the whole array, or NULL: enumerate in batches
  WCHAR* pwszOrg;
};

struct FONTOBJ {
  ULONG iUniq;
  ULONG iFace;
  ULONG cxMax;
  FLONG flFontType;
  ULONG_PTR iTTUniq;
  ULONG_PTR iFile;
  SIZEL sizLogResPpi;
  ULONG ulStyleSize;
  PVOID pvConsumer;
  PVOID pvProducer;
};

// ---- Device capabilities ---------------------------------------------------
struct CIECHROMA {
  LONG x;
  LONG y;
  LONG Y;
};
struct COLORINFO {
  CIECHROMA Red;
  CIECHROMA Green;
  CIECHROMA Blue;
  CIECHROMA Cyan;
  CIECHROMA Magenta;
  CIECHROMA Yellow;
  CIECHROMA AlignmentWhite;
  LONG RedGamma;
  LONG GreenGamma;
  LONG BlueGamma;
  LONG MagentaInCyanDye;
  LONG YellowInCyanDye;
  LONG CyanInMagentaDye;
  LONG YellowInMagentaDye;
  LONG CyanInYellowDye;
  LONG MagentaInYellowDye;
};
static_assert(sizeof(COLORINFO) == 120);

struct GDIINFO {
  ULONG ulVersion;
  ULONG ulTechnology;
  ULONG ulHorzSize;
  ULONG ulVertSize;
  ULONG ulHorzRes;
  ULONG ulVertRes;
  ULONG cBitsPixel;
  ULONG cPlanes;
  ULONG ulNumColors;
  ULONG flRaster;
  ULONG ulLogPixelsX;
  ULONG ulLogPixelsY;
  ULONG flTextCaps;
  ULONG ulDACRed;
  ULONG ulDACGreen;
  ULONG ulDACBlue;
  ULONG ulAspectX;
  ULONG ulAspectY;
  ULONG ulAspectXY;
  LONG xStyleStep;
  LONG yStyleStep;
  LONG denStyleStep;
  POINTL ptlPhysOffset;
  SIZEL szlPhysSize;
  ULONG ulNumPalReg;
  COLORINFO ciDevice;
  ULONG ulDevicePelsDPI;
  ULONG ulPrimaryOrder;
  ULONG ulHTPatternSize;
  ULONG ulHTOutputFormat;
  ULONG flHTFlags;
  ULONG ulVRefresh;
  ULONG ulDesktopHorzRes;
  ULONG ulDesktopVertRes;
  ULONG ulBltAlignment;
};
static_assert(sizeof(GDIINFO) == 264);
static_assert(offsetof(GDIINFO, ulNumPalReg) == 104);
static_assert(offsetof(GDIINFO, ulDevicePelsDPI) == 228);
static_assert(offsetof(GDIINFO, ulBltAlignment) == 260);

constexpr ULONG GDI_DRIVER_VERSION = 0x3500;
constexpr ULONG DT_RASDISPLAY = 1;
constexpr ULONG TC_RA_ABLE = 0x00002000;
constexpr ULONG HT_FORMAT_8BPP = 4;
constexpr ULONG HT_FORMAT_32BPP = 7;

struct DEVINFO {
  FLONG flGraphicsCaps;
  LOGFONTW lfDefaultFont;
  LOGFONTW lfAnsiVarFont;
  LOGFONTW lfAnsiFixFont;
  ULONG cFonts;
  ULONG iDitherFormat;
  USHORT cxDither;
  USHORT cyDither;
  HPALETTE hpalDefault;
};
static_assert(sizeof(DEVINFO) == 296);
static_assert(offsetof(DEVINFO, cFonts) == 280);
static_assert(offsetof(DEVINFO, hpalDefault) == 292);

constexpr FLONG GCAPS_BEZIERS = 0x00000001;
constexpr FLONG GCAPS_GEOMETRICWIDE = 0x00000002;
constexpr FLONG GCAPS_ALTERNATEFILL = 0x00000004;
constexpr FLONG GCAPS_WINDINGFILL = 0x00000008;
constexpr FLONG GCAPS_HALFTONE = 0x00000010;
constexpr FLONG GCAPS_COLOR_DITHER = 0x00000020;
constexpr FLONG GCAPS_HORIZSTRIKE = 0x00000040;
constexpr FLONG GCAPS_VERTSTRIKE = 0x00000080;
constexpr FLONG GCAPS_OPAQUERECT = 0x00000100;
constexpr FLONG GCAPS_VECTORFONT = 0x00000200;
constexpr FLONG GCAPS_MONO_DITHER = 0x00000400;
constexpr FLONG GCAPS_ASYNCCHANGE = 0x00000800;
constexpr FLONG GCAPS_ASYNCMOVE = 0x00001000;
constexpr FLONG GCAPS_DONTJOURNAL = 0x00002000;
constexpr FLONG GCAPS_PALMANAGED = 0x00080000;

// ---- Driver function table -------------------------------------------------
constexpr ULONG INDEX_DrvEnablePDEV = 0;
constexpr ULONG INDEX_DrvCompletePDEV = 1;
constexpr ULONG INDEX_DrvDisablePDEV = 2;
constexpr ULONG INDEX_DrvEnableSurface = 3;
constexpr ULONG INDEX_DrvDisableSurface = 4;
constexpr ULONG INDEX_DrvAssertMode = 5;
constexpr ULONG INDEX_DrvResetPDEV = 7;
constexpr ULONG INDEX_DrvCreateDeviceBitmap = 10;
constexpr ULONG INDEX_DrvDeleteDeviceBitmap = 11;
constexpr ULONG INDEX_DrvRealizeBrush = 12;
constexpr ULONG INDEX_DrvDitherColor = 13;
constexpr ULONG INDEX_DrvStrokePath = 14;
constexpr ULONG INDEX_DrvFillPath = 15;
constexpr ULONG INDEX_DrvStrokeAndFillPath = 16;
constexpr ULONG INDEX_DrvPaint = 17;
constexpr ULONG INDEX_DrvBitBlt = 18;
constexpr ULONG INDEX_DrvCopyBits = 19;
constexpr ULONG INDEX_DrvStretchBlt = 20;
constexpr ULONG INDEX_DrvSetPalette = 22;
constexpr ULONG INDEX_DrvTextOut = 23;
constexpr ULONG INDEX_DrvEscape = 24;
constexpr ULONG INDEX_DrvDrawEscape = 25;
constexpr ULONG INDEX_DrvSetPointerShape = 29;
constexpr ULONG INDEX_DrvMovePointer = 30;
constexpr ULONG INDEX_DrvLineTo = 31;
constexpr ULONG INDEX_DrvSynchronize = 38;
constexpr ULONG INDEX_DrvSaveScreenBits = 40;
constexpr ULONG INDEX_DrvGetModes = 41;
constexpr ULONG INDEX_DrvSetPixelFormat = 54;
constexpr ULONG INDEX_DrvDescribePixelFormat = 55;
constexpr ULONG INDEX_DrvSwapBuffers = 56;
constexpr ULONG INDEX_LAST = 89;

struct DRVFN {
  ULONG iFunc;
  PFN pfn;
};
struct DRVENABLEDATA {
  ULONG iDriverVersion;
  ULONG c;
  DRVFN* pdrvfn;
};
constexpr ULONG DDI_DRIVER_VERSION = 0x00010000;

// Driver entry points, as the engine calls them through the table.
using PFN_DrvEnableDriver = BOOL (*)(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
using PFN_DrvDisableDriver = void (*)();
using PFN_DrvEnablePDEV = DHPDEV (*)(DEVMODEW* pdm, LPWSTR pwszLogAddress, ULONG cPat,
                                     HSURF* phsurfPatterns, ULONG cjCaps, GDIINFO* pdevcaps,
                                     ULONG cjDevInfo, DEVINFO* pdi, LPWSTR pwszDataFile,
                                     LPWSTR pwszDeviceName, HANDLE hDriver);
using PFN_DrvCompletePDEV = void (*)(DHPDEV dhpdev, HDEV hdev);
using PFN_DrvDisablePDEV = void (*)(DHPDEV dhpdev);
using PFN_DrvEnableSurface = HSURF (*)(DHPDEV dhpdev);
using PFN_DrvDisableSurface = void (*)(DHPDEV dhpdev);
using PFN_DrvAssertMode = void (*)(DHPDEV dhpdev, BOOL bEnable);
using PFN_DrvGetModes = ULONG (*)(HANDLE hDriver, ULONG cjSize, DEVMODEW* pdm);
using PFN_DrvRealizeBrush = BOOL (*)(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern,
                                     SURFOBJ* psoMask, XLATEOBJ* pxlo, ULONG iHatch);
using PFN_DrvDitherColor = ULONG (*)(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul);
using PFN_DrvStrokePath = BOOL (*)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                                   BRUSHOBJ* pbo, POINTL* pptlBrushOrg, LINEATTRS* plineattrs,
                                   MIX mix);
using PFN_DrvPaint = BOOL (*)(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                              MIX mix);
using PFN_DrvBitBlt = BOOL (*)(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                               XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask,
                               BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
using PFN_DrvCopyBits = BOOL (*)(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                 RECTL* prclDst, POINTL* pptlSrc);
using PFN_DrvSetPalette = BOOL (*)(DHPDEV dhpdev, PALOBJ* ppalo, FLONG fl, ULONG iStart,
                                   ULONG cColors);
using PFN_DrvTextOut = BOOL (*)(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco,
                                RECTL* prclExtra, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                                BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);
using PFN_DrvEscape = ULONG (*)(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut,
                                PVOID pvOut);
using PFN_DrvDrawEscape = ULONG (*)(SURFOBJ* pso, ULONG iEsc, CLIPOBJ* pco, RECTL* prcl,
                                    ULONG cjIn, PVOID pvIn);
using PFN_DrvSetPointerShape = ULONG (*)(SURFOBJ* pso, SURFOBJ* psoMask, SURFOBJ* psoColor,
                                         XLATEOBJ* pxlo, LONG xHot, LONG yHot, LONG x, LONG y,
                                         RECTL* prcl, FLONG fl);
using PFN_DrvMovePointer = void (*)(SURFOBJ* pso, LONG x, LONG y, RECTL* prcl);
using PFN_DrvSaveScreenBits = ULONG_PTR (*)(SURFOBJ* pso, ULONG iMode, ULONG_PTR ident,
                                            RECTL* prcl);
using PFN_DrvSetPixelFormat = BOOL (*)(SURFOBJ* pso, LONG iPixelFormat, HWND hwnd);
using PFN_DrvDescribePixelFormat = LONG (*)(DHPDEV dhpdev, LONG iPixelFormat, ULONG cjpfd,
                                            PIXELFORMATDESCRIPTOR* ppfd);
using PFN_DrvSwapBuffers = BOOL (*)(SURFOBJ* pso, WNDOBJ* pwo);

// The entry-point type of each function-table slot.
template <ULONG iFunc>
struct DrvFnSlot;
template <> struct DrvFnSlot<INDEX_DrvEnablePDEV> { using type = PFN_DrvEnablePDEV; };
template <> struct DrvFnSlot<INDEX_DrvCompletePDEV> { using type = PFN_DrvCompletePDEV; };
template <> struct DrvFnSlot<INDEX_DrvDisablePDEV> { using type = PFN_DrvDisablePDEV; };
template <> struct DrvFnSlot<INDEX_DrvEnableSurface> { using type = PFN_DrvEnableSurface; };
template <> struct DrvFnSlot<INDEX_DrvDisableSurface> { using type = PFN_DrvDisableSurface; };
template <> struct DrvFnSlot<INDEX_DrvAssertMode> { using type = PFN_DrvAssertMode; };
template <> struct DrvFnSlot<INDEX_DrvGetModes> { using type = PFN_DrvGetModes; };
template <> struct DrvFnSlot<INDEX_DrvRealizeBrush> { using type = PFN_DrvRealizeBrush; };
template <> struct DrvFnSlot<INDEX_DrvDitherColor> { using type = PFN_DrvDitherColor; };
template <> struct DrvFnSlot<INDEX_DrvStrokePath> { using type = PFN_DrvStrokePath; };
template <> struct DrvFnSlot<INDEX_DrvPaint> { using type = PFN_DrvPaint; };
template <> struct DrvFnSlot<INDEX_DrvBitBlt> { using type = PFN_DrvBitBlt; };
template <> struct DrvFnSlot<INDEX_DrvCopyBits> { using type = PFN_DrvCopyBits; };
template <> struct DrvFnSlot<INDEX_DrvSetPalette> { using type = PFN_DrvSetPalette; };
template <> struct DrvFnSlot<INDEX_DrvTextOut> { using type = PFN_DrvTextOut; };
template <> struct DrvFnSlot<INDEX_DrvEscape> { using type = PFN_DrvEscape; };
template <> struct DrvFnSlot<INDEX_DrvDrawEscape> { using type = PFN_DrvDrawEscape; };
template <> struct DrvFnSlot<INDEX_DrvSetPointerShape> { using type = PFN_DrvSetPointerShape; };
template <> struct DrvFnSlot<INDEX_DrvMovePointer> { using type = PFN_DrvMovePointer; };
template <> struct DrvFnSlot<INDEX_DrvSaveScreenBits> { using type = PFN_DrvSaveScreenBits; };
template <> struct DrvFnSlot<INDEX_DrvSetPixelFormat> { using type = PFN_DrvSetPixelFormat; };
template <> struct DrvFnSlot<INDEX_DrvDescribePixelFormat> { using type = PFN_DrvDescribePixelFormat; };
template <> struct DrvFnSlot<INDEX_DrvSwapBuffers> { using type = PFN_DrvSwapBuffers; };
template <ULONG iFunc>
using DrvFnType = typename DrvFnSlot<iFunc>::type;

// One row of a driver's function table. `fn` must have its slot's exact type,
// so an entry point cannot land in another's slot; the row keeps it as the
// untyped PFN the record holds.
template <ULONG iFunc>
DRVFN DrvFnRow(DrvFnType<iFunc> fn) {
  return DRVFN{iFunc, reinterpret_cast<PFN>(fn)};
}

constexpr ULONG SS_SAVE = 0;
constexpr ULONG SS_RESTORE = 1;
constexpr ULONG SS_FREE = 2;
constexpr ULONG SPS_ERROR = 0;
constexpr ULONG SPS_DECLINE = 1;
constexpr ULONG SPS_ACCEPT_NOEXCLUDE = 2;
constexpr ULONG SPS_ACCEPT_EXCLUDE = 3;
constexpr FLONG SPS_CHANGE = 0x01;
constexpr FLONG SPS_ASYNCCHANGE = 0x02;
constexpr ULONG DCR_SOLID = 0;
constexpr ULONG DCR_DRIVER = 1;
constexpr ULONG DCR_HALFTONE = 2;
constexpr ULONG DM_DEFAULT = 1;
constexpr ULONG DM_MONOCHROME = 2;

// ---- Engine services -------------------------------------------------------
extern "C" {
// A device surface the driver draws; its format tells the engine the layout of
// the bits the driver hands back through DrvCopyBits.
HSURF EngCreateSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
// Ties a surface to a device and records which calls the driver hooks.
BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);
// lWidth is the row stride in bytes; pvBits NULL lets the engine allocate
// zeroed bits. Rows run bottom-up unless fl has BMF_TOPDOWN.
HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits);
SURFOBJ* EngLockSurface(HSURF hsurf);
void EngUnlockSurface(SURFOBJ* pso);
BOOL EngDeleteSurface(HSURF hsurf);
HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed,
                          FLONG flGreen, FLONG flBlue);
BOOL EngDeletePalette(HPALETTE hpal);
void EngSetLastError(ULONG iError);

BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
               RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo,
               POINTL* pptlBrush, ROP4 rop4);
BOOL EngCopyBits(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                 POINTL* pptlSrc);
BOOL EngPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);
BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                   POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);

// Returns the new window object, NULL when the window already has one of this
// driver, WNDOBJ_FAILED on failure.
WNDOBJ* EngCreateWnd(SURFOBJ* pso, HWND hwnd, WNDOBJCHANGEPROC pfn, FLONG fl, int iPixelFormat);

// ---- Object services -------------------------------------------------------
// Starts an enumeration; returns the number of rectangles when it is at most
// cLimit, else (and always when cLimit is 0: no count) 0xFFFFFFFF. A region
// can be enumerated without a start: right-down order, every rectangle.
ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit);
// Fills an ENUMRECTS of cj bytes; the count is always written. TRUE while more
// rectangles remain.
BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul);
ULONG WNDOBJ_cEnumStart(WNDOBJ* pwo, ULONG iType, ULONG iDirection, ULONG cLimit);
BOOL WNDOBJ_bEnum(WNDOBJ* pwo, ULONG cj, ULONG* pul);
void WNDOBJ_vSetConsumer(WNDOBJ* pwo, PVOID pvConsumer);

void PATHOBJ_vEnumStart(PATHOBJ* ppo);
BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd);
void PATHOBJ_vGetBounds(PATHOBJ* ppo, RECTFX* prectfx);

void STROBJ_vEnumStart(STROBJ* pstro);
BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos);

ULONG* XLATEOBJ_piVector(XLATEOBJ* pxlo);
ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor);

PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj);
PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo);

ULONG PALOBJ_cGetColors(PALOBJ* ppalo, ULONG iStart, ULONG cColors, ULONG* pulColors);
}
