// Window system and device contexts: what applications, the client driver and
// the tools call. One desktop per process; windows are top-level rectangles in
// desktop coordinates with a stacking order. Device contexts reach the display
// driver through escapes, pixel formats and buffer swaps, and draw through the
// driver's entry points or, where it does not hook a call, the engine's own
// renderer. Windows with a registered class get messages (kmx/winuser.h); a
// window of a class name never registered is a plain rectangle without a
// procedure, which the window system neither paints nor sends anything to.
#pragma once

#include "kmx/win32.h"
#include "kmx/wingdi.h"

using HMENU = uint32_t;
using HCURSOR = uint32_t;

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_INVALID_PIXEL_FORMAT = 2000;

// ---- Windows ---------------------------------------------------------------
// Styles understood here: the frame decides how the client area sits inside
// the window rectangle.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_BORDER = 0x00800000;    // 1-pixel frame
constexpr DWORD WS_CAPTION = 0x00C00000;   // border + caption bar
constexpr DWORD WS_THICKFRAME = 0x00040000;  // sizing frame
constexpr DWORD WS_OVERLAPPEDWINDOW = WS_CAPTION | WS_THICKFRAME;

// Frame metrics of the styles above, in pixels.
constexpr int KMX_BORDER_WIDTH = 1;
constexpr int KMX_THICKFRAME_WIDTH = 4;
constexpr int KMX_CAPTION_HEIGHT = 18;

// What the window system paints: the desktop behind the windows, and the
// frames (caption bar and borders) around client areas. Client areas are the
// application's to paint.
constexpr COLORREF KMX_DESKTOP_COLOR = 0x00808000;  // RGB(0, 128, 128)
constexpr COLORREF KMX_CAPTION_COLOR = 0x00800000;  // RGB(0, 0, 128)
constexpr COLORREF KMX_FRAME_COLOR = 0x00C0C0C0;    // RGB(192, 192, 192)

constexpr int CW_USEDEFAULT = int(0x80000000u);

constexpr HWND HWND_TOP = 0;
constexpr HWND HWND_BOTTOM = 1;

constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

extern "C" {
HWND GetDesktopWindow();
// A registered class gives the window its procedure; a class name never
// registered gives a plain top-level window (see above). WS_CHILD windows sit
// in their parent's client area (`menu` is their id); other windows with a
// parent are owned by it and stay above it. A window without WS_VISIBLE is
// created hidden.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND window);
// The title shows in the caption bar.
BOOL SetWindowTextA(HWND window, LPCSTR text);
int GetWindowTextA(HWND window, LPSTR text, int size);  // characters copied
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL ShowWindow(HWND window, int command);  // the previous visibility
BOOL BringWindowToTop(HWND window);
// Client rectangle: (0, 0, width, height) of the client area.
BOOL GetClientRect(HWND window, RECT* rect);
// Window rectangle in desktop coordinates.
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
HWND WindowFromPoint(POINT point);
// Topmost first; 0 after the last.
HWND GetTopWindow(HWND parent);
HWND GetNextWindow(HWND window, UINT direction);
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;

BOOL SetCursorPos(int x, int y);
BOOL GetCursorPos(POINT* point);
int ShowCursor(BOOL show);
}

// ---- Device contexts -------------------------------------------------------
// GetDC draws in the client area, GetWindowDC in the whole window; both clip
// to what of the window is visible. A context of the desktop window covers
// every screen. Contexts stay valid until released; one whose window is
// destroyed fails every call with ERROR_INVALID_HANDLE.
extern "C" {
HDC GetDC(HWND window);  // 0 = the desktop
HDC GetWindowDC(HWND window);
int ReleaseDC(HWND window, HDC dc);  // 1 released, 0 no such context
HWND WindowFromDC(HDC dc);

// A memory context draws into the bitmap selected into it (at first a 1x1
// bitmap); bitmaps have the display's format. BitBlt copies between any two
// contexts.
HDC CreateCompatibleDC(HDC dc);  // dc 0: the screen
BOOL DeleteDC(HDC dc);           // memory contexts only
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// bitsPerPixel must be the display's; `bits` (or null: zero) in rows of whole
// 16-bit words, top row first.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
LONG GetBitmapBits(HBITMAP bitmap, LONG bytes, LPVOID bits);  // bytes copied
LONG SetBitmapBits(HBITMAP bitmap, DWORD bytes, const void* bits);

constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
int GetDeviceCaps(HDC dc, int index);
}

// ---- Escapes, pixel formats, swaps -----------------------------------------
constexpr int QUERYESCSUPPORT = 8;

extern "C" {
// Forwarded to the display driver on the calling thread. Sizes go to the
// driver as given; it checks them. A device context that does not exist
// answers 0 with ERROR_INVALID_HANDLE.
int ExtEscape(HDC dc, int escape, int inSize, LPCSTR in, int outSize, LPSTR out);
int DrawEscape(HDC dc, int escape, int inSize, LPCSTR in);

// Number of pixel formats the driver offers (0 on failure); fills `pfd` with
// format `format` (1-based) when pfd is not null.
int DescribePixelFormat(HDC dc, int format, UINT bytes, PIXELFORMATDESCRIPTOR* pfd);
// The closest offered format, 0 when none fits.
int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* pfd);
// Once per window: a second call with another format fails.
BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* pfd);
int GetPixelFormat(HDC dc);  // 0 when the window has none
// Flushes the calling thread's current rendering context, then has the
// driver exchange the window's buffers.
BOOL SwapBuffers(HDC dc);

// The system OpenGL library registers how SwapBuffers flushes the calling
// thread's current rendering context first (null: nothing to flush).
using KmxSwapFlushProc = void (*)(HDC dc);
void KmxSetSwapFlush(KmxSwapFlushProc proc);
}

// ---- Drawing -----------------------------------------------------------------
// Raster operations and mixes are those of kmx/wingdi.h.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int SYSTEM_FONT = 13;

constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_DASHDOT = 3;
constexpr int PS_DASHDOTDOT = 4;
constexpr int PS_NULL = 5;

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

extern "C" {
HBRUSH CreateSolidBrush(COLORREF color);
// An 8x8 pattern brush from 8 rows of 8 bits (bit 7 leftmost; 1 = foreground
// text colour, 0 = background colour at draw time).
HBRUSH KmxCreatePatternBrush(const BYTE rows[8]);
HPEN CreatePen(int style, int width, COLORREF color);
HGDIOBJ GetStockObject(int object);
// Previous object, 0 on failure. A bitmap goes into one memory context at a time.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);  // stock and selected objects are kept

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);
int SetROP2(HDC dc, int mix);  // R2_* of kmx/wingdi.h

// Coordinates are relative to the context's origin (client or window area).
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL LineTo(HDC dc, int x, int y);
BOOL Polyline(HDC dc, const POINT* points, int count);
COLORREF GetPixel(HDC dc, int x, int y);
}

#include "kmx/winuser.h"
