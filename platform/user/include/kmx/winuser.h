// The window system's message layer: window classes and procedures, child and
// owned windows, per-thread message queues, painting, timers, the dialog
// manager, the standard controls and message boxes. Included by kmx/user.h;
// the sections follow the platform's own grouping so that resources, the
// registry and the shell pieces can be added beside them. Include kmx/user.h.
#pragma once

#include "kmx/win32.h"
#include "kmx/wingdi.h"
#include "kmx/winres.h"

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using UINT_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using INT_PTR = intptr_t;
using ATOM = WORD;
using HICON = uint32_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);

// Masking comes first, so on a 64-bit target everything above bit 15 is dropped: 0x00050001 gives
// 1.
constexpr WORD LOWORD(uintptr_t v) { return WORD(v & 0xFFFF); }
// Takes bits 16 to 31, not the top of a 64-bit value: 0x00050001 gives 5, and bits 32 and up are
// masked off.
constexpr WORD HIWORD(uintptr_t v) { return WORD((v >> 16) & 0xFFFF); }
// `hi` is widened to DWORD before the shift. As a WORD it would be promoted to int, and a value of
// 0x8000 or more would be shifted into the sign bit. MAKELONG(1, 5) is 0x00050001, which LOWORD
// and HIWORD take apart again.
constexpr DWORD MAKELONG(WORD lo, WORD hi) { return DWORD(lo) | (DWORD(hi) << 16); }
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return MAKELONG(lo, hi); }
// MAKELONG's result is unsigned, so where LPARAM is 64 bits wide the upper half is zero: two words
// of 0xFFFF give 4294967295, not -1. Read signed halves back with GET_X_LPARAM and GET_Y_LPARAM.
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return LPARAM(MAKELONG(lo, hi)); }
// Signed coordinates packed in a mouse message's lParam.
constexpr int GET_X_LPARAM(LPARAM l) { return int(SHORT(LOWORD(uintptr_t(l)))); }
// The cast to SHORT restores the sign that HIWORD loses: for y = -5 the high word is 0xFFFB
// (65531), and as a SHORT it is -5 again. Captured mouse moves left of or above the client area
// need this.
constexpr int GET_Y_LPARAM(LPARAM l) { return int(SHORT(HIWORD(uintptr_t(l)))); }

constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_WINDOW_OF_OTHER_THREAD = 1408;
constexpr DWORD ERROR_INVALID_MENU_HANDLE = 1401;
constexpr DWORD ERROR_TLW_WITH_WSCHILD = 1406;
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
constexpr DWORD ERROR_NOT_ALL_ASSIGNED = 1300;

// ---- Styles ------------------------------------------------------------------
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
// WS_CAPTION is this bit together with WS_BORDER (0x00400000 | 0x00800000 = 0x00C00000). A test
// for a caption must therefore compare both bits with WS_CAPTION; a non-zero AND is also true for
// a plain border or a dialog frame.
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
// The same bits as WS_GROUP and WS_TABSTOP. On a control they steer keyboard movement in a dialog,
// on a captioned window they ask for caption buttons, so code testing them has to know which kind
// of window it has.
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;

constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
constexpr DWORD WS_EX_NOPARENTNOTIFY = 0x00000004;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
// Extended styles are a word of their own and reuse the numbers of ordinary ones: this is also the
// value of WS_TABSTOP. Never mix the two words in one mask.
constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;

// Frame of a dialog frame (WS_DLGFRAME without WS_BORDER, or a modal frame).
constexpr int KMX_DLGFRAME_WIDTH = 3;
// The square system-menu box at the left of a caption with WS_SYSMENU.
constexpr int KMX_SYSMENU_BOX = KMX_CAPTION_HEIGHT;

constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_OWNDC = 0x0020;
constexpr UINT CS_CLASSDC = 0x0040;
constexpr UINT CS_PARENTDC = 0x0080;
constexpr UINT CS_SAVEBITS = 0x0800;
constexpr UINT CS_GLOBALCLASS = 0x4000;

// Window handles are integers here, and these three take the top of the 32-bit range (-1, -2 and
// -3 as unsigned). The first two are insertAfter values for SetWindowPos, beside HWND_TOP (0) and
// HWND_BOTTOM (1); HWND_MESSAGE is given as a parent.
constexpr HWND HWND_TOPMOST = 0xFFFFFFFFu;
constexpr HWND HWND_NOTOPMOST = 0xFFFFFFFEu;
constexpr HWND HWND_MESSAGE = 0xFFFFFFFDu;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_NOOWNERZORDER = 0x0200;

// Show commands are numbers to compare, not bits to combine: 3 is SW_SHOWMAXIMIZED, not
// SW_SHOWNORMAL with SW_SHOWMINIMIZED.
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;

// The system's own slots have negative indices, which keeps them apart from the offsets, counted
// from 0, of the extra bytes a class asks for with cbWndExtra.
constexpr int GWL_WNDPROC = -4;
constexpr int GWL_HINSTANCE = -6;
constexpr int GWL_HWNDPARENT = -8;
constexpr int GWL_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWL_USERDATA = -21;
// Dialog slots of GetWindowLongPtrA: result of the message, dialog procedure, user value.
constexpr int DWL_MSGRESULT = 0;
constexpr int DWL_DLGPROC = 4;
constexpr int DWL_USER = 8;
// Indices for GetClassLongPtrA and SetClassLongPtrA only. The numbers overlap with the GWL_ ones:
// -12 is the cursor of a class here but the id of a window in GetWindowLongPtrA. A change through
// them affects the class, not just the one window.
constexpr int GCL_HCURSOR = -12;
constexpr int GCL_HICON = -14;
constexpr int GCL_HBRBACKGROUND = -10;

constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
// Relations for GetWindow, which share one number range with GW_HWNDNEXT (2) and GW_HWNDPREV (3).
// GW_OWNER gives the owner alone, whereas GetParent answers with a parent or an owner depending on
// the window.
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;

// ---- Messages ----------------------------------------------------------------
constexpr UINT WM_NULL = 0x0000;
// Creation sends WM_NCCREATE before this message, and destruction sends WM_DESTROY before
// WM_NCDESTROY. Per-window data is therefore best attached in WM_NCCREATE and freed in
// WM_NCDESTROY. The refusals differ: -1 from WM_CREATE stops the creation, but for WM_NCCREATE it
// is 0.
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETREDRAW = 0x000B;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
// Arises from a window's invalid area, not from a posted entry. A handler that neither calls
// BeginPaint nor validates the area leaves it invalid, and the message comes again and again.
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
// Belongs to the thread's loop, not to a window: GetMessageA answers 0 for it, so it ends the loop
// and no window procedure gets it by dispatch. Its wParam carries the exit code given to
// PostQuitMessage.
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SYSCOLORCHANGE = 0x0015;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_MOUSEACTIVATE = 0x0021;
constexpr UINT WM_NEXTDLGCTL = 0x0028;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_NCPAINT = 0x0085;
constexpr UINT WM_NCACTIVATE = 0x0086;
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
constexpr UINT WM_NCLBUTTONUP = 0x00A2;
// wParam is a virtual key here and in WM_KEYUP, but a character in WM_CHAR. The numbers overlap
// (0x70 is VK_F1 as a key and 'p' as a character), so handlers must not share a switch over
// wParam.
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
// The system-key messages are the plain ones plus 4 (0x0100 + 4 = 0x0104). They come for keys
// pressed with Alt held, and a procedure that swallows them instead of passing them to
// DefWindowProcA disables Alt+F4 for its window.
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
// Arrives once the controls exist but before the dialog is shown. A TRUE answer lets the dialog
// manager set the first focus; a procedure that has called SetFocus itself answers FALSE to keep
// its choice.
constexpr UINT WM_INITDIALOG = 0x0110;
// From a control, LOWORD(wParam) is its id, HIWORD(wParam) the notification code and lParam its
// window. A double click on button 7 gives MAKEWPARAM(7, BN_DOUBLECLICKED) = 0x00050007.
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
// LOWORD(wParam) is an SB_ code. HIWORD(wParam) is a position only with the two thumb codes, and
// only 16 bits of it; longer ranges have to ask the bar. lParam is the scroll bar control, or 0
// for a window's own bar.
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_INITMENU = 0x0116;
// The parent of a control gets these with the device context in wParam and the control in lParam.
// The answer is the brush for the background, which the handler keeps owning, so a new brush for
// each message would leak.
constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
constexpr UINT WM_CTLCOLOREDIT = 0x0133;
constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
constexpr UINT WM_CTLCOLORBTN = 0x0135;
constexpr UINT WM_CTLCOLORDLG = 0x0136;
constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_PARENTNOTIFY = 0x0210;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
// Numbers from here up are private to a window class. Dialogs already use the first two
// (DM_GETDEFID and DM_SETDEFID), so a program's own messages to a dialog must start higher.
constexpr UINT WM_USER = 0x0400;

constexpr UINT PM_NOREMOVE = 0x0000;
// Without this flag the message stays queued and the next PeekMessageA finds it again.
constexpr UINT PM_REMOVE = 0x0001;

constexpr WPARAM MK_LBUTTON = 0x0001;

constexpr WPARAM SIZE_RESTORED = 0;

// Hit codes are signed because two of them are negative; held in an unsigned type, HTTRANSPARENT
// (-1) would no longer compare equal.
constexpr LRESULT HTERROR = -2;
constexpr LRESULT HTTRANSPARENT = -1;
constexpr LRESULT HTNOWHERE = 0;
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT HTCAPTION = 2;
constexpr LRESULT HTSYSMENU = 3;
constexpr LRESULT HTHSCROLL = 6;
constexpr LRESULT HTVSCROLL = 7;
constexpr LRESULT HTBORDER = 18;

constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;
constexpr WPARAM WA_CLICKACTIVE = 2;
constexpr LRESULT MA_ACTIVATE = 1;

// Bits for the mask of GetQueueStatus. In the answer the high word tells what is queued now and
// the low word what has arrived since the last look.
constexpr DWORD QS_KEY = 0x0001;
constexpr DWORD QS_MOUSEBUTTON = 0x0004;
constexpr DWORD QS_POSTMESSAGE = 0x0008;
constexpr DWORD QS_TIMER = 0x0010;
constexpr DWORD QS_PAINT = 0x0020;
constexpr DWORD QS_SENDMESSAGE = 0x0040;

constexpr UINT SMTO_NORMAL = 0x0000;
constexpr UINT SMTO_BLOCK = 0x0001;
constexpr UINT SMTO_ABORTIFHUNG = 0x0002;

// Zero means no sent message is being handled, so it cannot be tested as a bit. The sender is
// still blocked only while ISMEX_SEND is set and ISMEX_REPLIED is not: an answer of 9 (1 | 8)
// means it was already released by ReplyMessage.
constexpr DWORD ISMEX_NOSEND = 0x00000000;
constexpr DWORD ISMEX_SEND = 0x00000001;
constexpr DWORD ISMEX_REPLIED = 0x00000008;

// One queue entry, filled by GetMessageA or PeekMessageA and handed on to TranslateMessage and
// DispatchMessageA. `time` and `pt` belong to the moment of the message, so they can lag behind
// the present pointer position.
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

// The block of WM_COPYDATA: the receiver gets its own copy, valid while it
// handles the message.
struct COPYDATASTRUCT {
  // Passed on as a plain number. Only the block at lpData is copied, so a pointer put here, or
  // inside that block, means nothing in another process.
  ULONG_PTR dwData;
  DWORD cbData;
  PVOID lpData;
};

// What lParam points to in WM_NCCREATE and WM_CREATE: the arguments of CreateWindowExA, with its
// last one, `param`, in lpCreateParams. That is the usual way to hand a window its object before
// any other data is attached.
struct CREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  // Height comes before width, and y before x, the reverse of CreateWindowExA's arguments. Filling
  // this structure by position with arguments in call order would swap them.
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};

// What lParam points to in WM_WINDOWPOSCHANGED. `flags` holds SWP_ bits and has to be looked at
// first: with SWP_NOSIZE or SWP_NOMOVE the matching pair of numbers describes no change.
struct WINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
};

// RegisterClassA takes the whole record, so start from a zeroed one, as MakeHostWindow does, and
// set what is needed. A field left uninitialised would be taken as a real handle or byte count.
struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;  // a brush, or a COLOR_* index plus 1
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};

// ---- Virtual keys ------------------------------------------------------------
constexpr int VK_LBUTTON = 0x01;
// Backspace, Tab, Return, Escape and Space have their ASCII codes as virtual keys. The keys after
// them do not follow suit: VK_PRIOR is 0x21, which as a character is '!'.
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_F1 = 0x70;
// Function key n is VK_F1 + n - 1, so F4 is 0x70 + 3 = 0x73.
constexpr int VK_F4 = 0x73;

// ---- Colours and metrics -----------------------------------------------------
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_INACTIVECAPTION = 3;
constexpr int COLOR_MENU = 4;
// As a class background this is written COLOR_WINDOW + 1 = 6. The 1 keeps COLOR_SCROLLBAR (0)
// apart from "no brush"; leaving it out gives 5, which selects COLOR_MENU instead.
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_ACTIVEBORDER = 10;
constexpr int COLOR_INACTIVEBORDER = 11;
constexpr int COLOR_APPWORKSPACE = 12;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
constexpr int COLOR_BTNHIGHLIGHT = 20;
// One more than the highest index, COLOR_BTNHIGHLIGHT (20), so valid indices are 0 to 20. It has
// to grow along with any colour added above.
constexpr int KMX_SYSCOLOR_COUNT = 21;

// These are indices to ask GetSystemMetrics with, not sizes in pixels.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CYVTHUMB = 9;
constexpr int SM_CXHTHUMB = 10;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CYMENU = 15;
constexpr int SM_CYVSCROLL = 20;
constexpr int SM_CXHSCROLL = 21;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CXDOUBLECLK = 36;
constexpr int SM_CYDOUBLECLK = 37;
constexpr int SM_CXSIZE = 30;
constexpr int SM_CYSIZE = 31;

constexpr UINT SYSPAL_STATIC = 1;
constexpr UINT SYSPAL_NOSTATIC = 2;
constexpr UINT SYSPAL_ERROR = 0;

// ---- Painting ----------------------------------------------------------------
struct PAINTSTRUCT {
  // The context to paint with between BeginPaint and EndPaint. It is not for keeping: EndPaint
  // gives it back.
  HDC hdc;
  BOOL fErase;  // the background still needs erasing
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

// RDW_ERASE and RDW_FRAME add to an invalidation and do nothing without this flag. RDW_UPDATENOW
// has the painting done before RedrawWindow returns instead of at the next idle moment of the
// loop.
constexpr UINT RDW_INVALIDATE = 0x0001;
constexpr UINT RDW_ERASE = 0x0004;
constexpr UINT RDW_UPDATENOW = 0x0100;
constexpr UINT RDW_ALLCHILDREN = 0x0080;
constexpr UINT RDW_FRAME = 0x0400;

// DrawTextA formats.
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
// Vertical placement works with DT_SINGLELINE only. DT_LEFT is 0 and so cannot be tested as a bit:
// left alignment is the absence of DT_CENTER and DT_RIGHT.
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_EXPANDTABS = 0x0040;
constexpr UINT DT_NOCLIP = 0x0100;
// Measures without drawing: DrawTextA changes the rectangle to fit the text. The usual pair is one
// call with this flag and a second without it, both with otherwise equal flags, or the lines break
// differently.
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;

// The dialog font (small, proportional); SYSTEM_FONT is the fixed font.
constexpr int ANSI_VAR_FONT = 12;
constexpr int DEFAULT_GUI_FONT = 17;

// tmHeight is tmAscent plus tmDescent, and lines are set tmHeight + tmExternalLeading apart: with
// 13 and 3 the height is 16, and an external leading of 1 puts the next baseline 17 pixels lower.
struct TEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
};

// bmWidthBytes is the step from row to row, rounded up to whole 16-bit words: 3 pixels of 24 bits
// take 9 bytes but a row has 10. Computing the step from the width alone skews such bitmaps.
struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};
struct LOGPEN {
  UINT lopnStyle;
  // A POINT although a pen has a single width: x holds it and y is not used.
  POINT lopnWidth;
  COLORREF lopnColor;
};
struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  // Its meaning hangs on lbStyle: for BS_PATTERN it is the pattern's bitmap, for BS_SOLID it is
  // ignored.
  ULONG_PTR lbHatch;
};
// Brush styles for LOGBRUSH, which share the BS_ prefix with the button styles but not their
// meaning: 3 is BS_PATTERN for a brush and BS_AUTOCHECKBOX for a button.
constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
constexpr UINT BS_PATTERN = 3;

// Standard icons and cursors (LoadIconA / LoadCursorA with instance 0).
constexpr WORD IDI_APPLICATION = 32512;
constexpr WORD IDI_HAND = 32513;
constexpr WORD IDI_QUESTION = 32514;
constexpr WORD IDI_EXCLAMATION = 32515;
constexpr WORD IDI_ASTERISK = 32516;
// Cursors and icons reuse the same ids: 32513 is IDC_IBEAM to LoadCursorA and IDI_HAND to
// LoadIconA. The function called decides, so a mixed-up constant still compiles.
constexpr WORD IDC_ARROW = 32512;
constexpr WORD IDC_IBEAM = 32513;
constexpr WORD IDC_WAIT = 32514;

// ---- Controls ----------------------------------------------------------------
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_CHECKBOX = 0x2;
constexpr DWORD BS_AUTOCHECKBOX = 0x3;
constexpr DWORD BS_RADIOBUTTON = 0x4;
constexpr DWORD BS_3STATE = 0x5;
constexpr DWORD BS_AUTO3STATE = 0x6;
constexpr DWORD BS_GROUPBOX = 0x7;
constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
// Button types are numbers, not bits: BS_AUTOCHECKBOX (3) contains the bits of BS_DEFPUSHBUTTON
// and BS_CHECKBOX. Mask the style with this first, then compare for equality.
constexpr DWORD BS_TYPEMASK = 0xF;
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_GETSTATE = 0x00F2;
constexpr UINT BM_SETSTATE = 0x00F3;
constexpr UINT BM_SETSTYLE = 0x00F4;
constexpr UINT BM_CLICK = 0x00F5;
constexpr WORD BN_CLICKED = 0;
constexpr WORD BN_DOUBLECLICKED = 5;
constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;
// A bit that BM_GETSTATE adds to the check state, as BST_FOCUS is: a checked button held down with
// the focus reads 1 | 4 | 8 = 13. Comparing that answer with BST_CHECKED would fail.
constexpr UINT BST_PUSHED = 4;
constexpr UINT BST_FOCUS = 8;

constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_CENTER = 0x1;
constexpr DWORD SS_RIGHT = 0x2;
constexpr DWORD SS_ICON = 0x3;
constexpr DWORD SS_BLACKRECT = 0x4;
constexpr DWORD SS_GRAYRECT = 0x5;
constexpr DWORD SS_WHITERECT = 0x6;
constexpr DWORD SS_BLACKFRAME = 0x7;
constexpr DWORD SS_GRAYFRAME = 0x8;
constexpr DWORD SS_WHITEFRAME = 0x9;
constexpr DWORD SS_SIMPLE = 0xB;
constexpr DWORD SS_LEFTNOWORDWRAP = 0xC;
constexpr DWORD SS_BITMAP = 0xE;
// Separates the type number from flags such as SS_NOPREFIX and SS_NOTIFY: 0x182 & 0x1F = 2, which
// is SS_RIGHT with both flags set.
constexpr DWORD SS_TYPEMASK = 0x1F;
constexpr DWORD SS_NOPREFIX = 0x80;
constexpr DWORD SS_NOTIFY = 0x100;
constexpr UINT STM_SETICON = 0x0170;
constexpr UINT STM_GETICON = 0x0171;
constexpr WORD STN_CLICKED = 0;

constexpr DWORD SBS_HORZ = 0x0;
constexpr DWORD SBS_VERT = 0x1;
// These three choose the bar in calls such as SetScrollPos: a window's own horizontal or vertical
// one, or the window itself when it is a scroll bar control. They are unrelated to the scroll
// codes below, which reuse the numbers.
constexpr int SB_HORZ = 0;
constexpr int SB_VERT = 1;
constexpr int SB_CTL = 2;
constexpr WORD SB_LINELEFT = 0;
constexpr WORD SB_LINERIGHT = 1;
constexpr WORD SB_PAGELEFT = 2;
constexpr WORD SB_PAGERIGHT = 3;
constexpr WORD SB_THUMBPOSITION = 4;
// Sent repeatedly while the thumb is dragged; SB_THUMBPOSITION comes when it is let go. The bar
// does not keep the new place by itself: the handler has to set it with SetScrollPos.
constexpr WORD SB_THUMBTRACK = 5;
constexpr WORD SB_LEFT = 6;
constexpr WORD SB_RIGHT = 7;
constexpr WORD SB_ENDSCROLL = 8;
// The vertical names stand for the same numbers as the horizontal ones, so one handler can serve
// both WM_HSCROLL and WM_VSCROLL.
constexpr WORD SB_LINEUP = 0;
constexpr WORD SB_LINEDOWN = 1;
constexpr WORD SB_PAGEUP = 2;
constexpr WORD SB_PAGEDOWN = 3;
constexpr WORD SB_TOP = 6;
constexpr WORD SB_BOTTOM = 7;
constexpr UINT SBM_SETPOS = 0x00E0;
constexpr UINT SBM_GETPOS = 0x00E1;
constexpr UINT SBM_SETRANGE = 0x00E2;
constexpr UINT SBM_GETRANGE = 0x00E3;
constexpr UINT SBM_SETRANGEREDRAW = 0x00E6;

constexpr DWORD ES_LEFT = 0x0000;
constexpr DWORD ES_CENTER = 0x0001;
constexpr DWORD ES_RIGHT = 0x0002;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD ES_NUMBER = 0x2000;
constexpr UINT EM_GETSEL = 0x00B0;
// The end is exclusive: 2 and 5 select the characters 2, 3 and 4. A start of 0 with an end of -1
// selects everything.
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr WORD EN_SETFOCUS = 0x0100;
constexpr WORD EN_KILLFOCUS = 0x0200;
constexpr WORD EN_CHANGE = 0x0300;
// Sent before the changed text is drawn, whereas EN_CHANGE follows the drawing. Setting the
// control's text from either one triggers them again, so a handler needs a guard against
// recursion.
constexpr WORD EN_UPDATE = 0x0400;
constexpr WORD EN_MAXTEXT = 0x0501;

constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr DWORD LBS_SORT = 0x0002;
constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;
constexpr UINT LB_ADDSTRING = 0x0180;
// Puts the entry where it is told even with LBS_SORT, which orders only what LB_ADDSTRING adds.
// After an add to a sorted list, use the index in the answer, not the count.
constexpr UINT LB_INSERTSTRING = 0x0181;
constexpr UINT LB_DELETESTRING = 0x0182;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETTEXT = 0x0189;
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETCOUNT = 0x018B;
constexpr UINT LB_SELECTSTRING = 0x018C;
constexpr UINT LB_GETTOPINDEX = 0x018E;
constexpr UINT LB_FINDSTRING = 0x018F;
constexpr UINT LB_SETTOPINDEX = 0x0197;
constexpr UINT LB_GETITEMDATA = 0x0199;
constexpr UINT LB_SETITEMDATA = 0x019A;
constexpr UINT LB_GETITEMHEIGHT = 0x01A1;
constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;
constexpr LRESULT LB_OKAY = 0;
// Index 0 is a valid answer, so failure and "nothing selected" are -1. Compare with this constant
// rather than testing for zero.
constexpr LRESULT LB_ERR = -1;
// The cast makes -2 the 16-bit value 0xFFFE, which is what HIWORD(wParam) yields; a plain -2 would
// never compare equal to it.
constexpr WORD LBN_ERRSPACE = WORD(-2);
constexpr WORD LBN_SELCHANGE = 1;
constexpr WORD LBN_DBLCLK = 2;
// Notification codes are numbered per control class: 4 is LBN_SETFOCUS from a list box but
// CBN_KILLFOCUS from a combo box. A WM_COMMAND handler must look at the id before the code.
constexpr WORD LBN_SETFOCUS = 4;
constexpr WORD LBN_KILLFOCUS = 5;

constexpr DWORD CBS_SIMPLE = 0x0001;
constexpr DWORD CBS_DROPDOWN = 0x0002;
// The types are numbers in the low two bits: 3 contains both CBS_SIMPLE and CBS_DROPDOWN, so mask
// with 3 and compare.
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD CBS_SORT = 0x0100;
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_INSERTSTRING = 0x014A;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_FINDSTRING = 0x014C;
constexpr UINT CB_SELECTSTRING = 0x014D;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT CB_SHOWDROPDOWN = 0x014F;
constexpr UINT CB_GETITEMDATA = 0x0150;
constexpr UINT CB_SETITEMDATA = 0x0151;
constexpr UINT CB_GETDROPPEDSTATE = 0x0157;
constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
constexpr LRESULT CB_OKAY = 0;
constexpr LRESULT CB_ERR = -1;
constexpr WORD CBN_SELCHANGE = 1;
constexpr WORD CBN_DBLCLK = 2;
constexpr WORD CBN_SETFOCUS = 3;
constexpr WORD CBN_KILLFOCUS = 4;
constexpr WORD CBN_DROPDOWN = 7;
constexpr WORD CBN_CLOSEUP = 8;
constexpr WORD CBN_SELENDOK = 9;

// ---- Dialogs -----------------------------------------------------------------
constexpr DWORD DS_ABSALIGN = 0x0001;
constexpr DWORD DS_SYSMODAL = 0x0002;
constexpr DWORD DS_3DLOOK = 0x0004;
// Changes the layout of the template, not just the look: when set, the point size and face name
// follow the title. If the bit and the data disagree, all the items after them are read from the
// wrong place.
constexpr DWORD DS_SETFONT = 0x0040;
constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD DS_NOIDLEMSG = 0x0100;
constexpr DWORD DS_SETFOREGROUND = 0x0200;
constexpr DWORD DS_CENTER = 0x0800;

constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DM_SETDEFID = WM_USER + 1;
// High word of the answer to DM_GETDEFID when there is a default button, whose id is in the low
// word: id 1 gives 0x534B0001. Check it first, since an answer of 0 means no default.
constexpr WORD DC_HASDEFID = 0x534B;

constexpr LRESULT DLGC_WANTARROWS = 0x0001;
constexpr LRESULT DLGC_WANTTAB = 0x0002;
constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
// The same bit as DLGC_WANTALLKEYS. The two names reflect how it is used: a control may claim all
// keys, or look at the one message passed along with WM_GETDLGCODE and claim just that.
constexpr LRESULT DLGC_WANTMESSAGE = 0x0004;
constexpr LRESULT DLGC_HASSETSEL = 0x0008;
constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
constexpr LRESULT DLGC_RADIOBUTTON = 0x0040;
constexpr LRESULT DLGC_WANTCHARS = 0x0080;
constexpr LRESULT DLGC_STATIC = 0x0100;
constexpr LRESULT DLGC_BUTTON = 0x2000;

// Enter and Escape in a dialog arrive as WM_COMMAND with IDOK (when no other button is the
// default) and IDCANCEL. No button id is 0, which leaves that value free for "no answer".
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The platform's in-memory dialog template: a DLGTEMPLATE, then (each aligned
// to 16 bits) the menu, class and title as 16-bit strings or 0xFFFF + ordinal,
// with DS_SETFONT the point size and face name, then the items, each a
// DLGITEMTEMPLATE aligned to 32 bits followed by class, title and the size of
// the creation data (and the data). Resources share the layout.
#pragma pack(push, 2)
struct DLGTEMPLATE {
  DWORD style;
  DWORD dwExtendedStyle;
  // Number of items that follow. A reader has to walk them in order, since each has a variable
  // length and no offset to the next is stored.
  WORD cdit;
  // Position and size are in dialog units, which depend on the font: a quarter of its average
  // character width across and an eighth of its height down. MapDialogRect turns them into pixels.
  short x;
  short y;
  short cx;
  short cy;
};
struct DLGITEMTEMPLATE {
  DWORD style;
  DWORD dwExtendedStyle;
  short x;
  short y;
  short cx;
  short cy;
  WORD id;
};
#pragma pack(pop)
// 4 + 4 + 5 * 2 = 18 bytes. Without the packing, the DWORDs would ask for 4-byte alignment and
// round the size to 20, so whatever follows the header would be read 2 bytes too late.
static_assert(sizeof(DLGTEMPLATE) == 18);
static_assert(sizeof(DLGITEMTEMPLATE) == 18);
// 4 + 4 + 4 * 2 = 16, so the id is the last word of the header and the class follows directly at
// byte 18.
static_assert(offsetof(DLGITEMTEMPLATE, id) == 16);
using LPCDLGTEMPLATEA = const DLGTEMPLATE*;

// Predefined item classes as template ordinals.
constexpr WORD KMX_ORDINAL_BUTTON = 0x0080;
constexpr WORD KMX_ORDINAL_EDIT = 0x0081;
constexpr WORD KMX_ORDINAL_STATIC = 0x0082;
constexpr WORD KMX_ORDINAL_LISTBOX = 0x0083;
constexpr WORD KMX_ORDINAL_SCROLLBAR = 0x0084;
constexpr WORD KMX_ORDINAL_COMBOBOX = 0x0085;

// ---- Message boxes -----------------------------------------------------------
constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
constexpr UINT MB_YESNOCANCEL = 0x0003;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_RETRYCANCEL = 0x0005;
// One `type` value carries several fields, each a number under its own mask. MB_YESNO |
// MB_ICONWARNING | MB_DEFBUTTON2 is 0x134: the masks give 4 for the buttons, 0x30 for the icon and
// 0x100 for the default.
constexpr UINT MB_TYPEMASK = 0x000F;
constexpr UINT MB_ICONHAND = 0x0010;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONASTERISK = 0x0040;
// MB_ICONEXCLAMATION (0x30) has the bits of both MB_ICONHAND and MB_ICONQUESTION, so testing
// single bits would take it for either. Mask, then compare.
constexpr UINT MB_ICONMASK = 0x00F0;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_DEFBUTTON1 = 0x0000;
constexpr UINT MB_DEFBUTTON2 = 0x0100;
constexpr UINT MB_DEFBUTTON3 = 0x0200;
constexpr UINT MB_DEFMASK = 0x0F00;
constexpr UINT MB_APPLMODAL = 0x0000;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;
constexpr UINT MB_SETFOREGROUND = 0x10000;
constexpr UINT MB_TOPMOST = 0x40000;

// ---- Menus -------------------------------------------------------------------
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_POPUP = 0x0010;
// Without this flag an item is named by its command id, since MF_BYCOMMAND is 0. A position passed
// without it is taken as an id.
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;
// In WM_SYSCOMMAND the low four bits of wParam are the system's own, so mask with 0xFFF0 before
// comparing: 0xF012 & 0xFFF0 = 0xF010, which is SC_MOVE.
constexpr UINT SC_SIZE = 0xF000;
constexpr UINT SC_MOVE = 0xF010;
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_MAXIMIZE = 0xF030;
constexpr UINT SC_NEXTWINDOW = 0xF040;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_RESTORE = 0xF120;
constexpr UINT SC_TASKLIST = 0xF130;

extern "C" {
// ---- Classes and windows -----------------------------------------------------
// A class name may be a string or an atom (MAKEINTRESOURCEA). The predefined
// classes "Button", "Static", "Edit", "ListBox", "ComboBox", "ScrollBar" and
// the dialog class "#32770" exist from the start of the desktop.
ATOM RegisterClassA(const WNDCLASSA* wc);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, WNDCLASSA* wc);
int GetClassNameA(HWND window, LPSTR name, int size);
ULONG_PTR GetClassLongPtrA(HWND window, int index);
ULONG_PTR SetClassLongPtrA(HWND window, int index, LONG_PTR value);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Used when a window's procedure has been replaced: pass what the replacement does not handle to
// the procedure SetWindowLongPtrA returned. Sending the message to the window again would come
// back to the replacement without end.
LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LONG_PTR GetWindowLongPtrA(HWND window, int index);
// Returns the previous value, which can itself be 0. To tell that from a failure, clear the last
// error before the call and read it afterwards.
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
LONG GetWindowLongA(HWND window, int index);
// LONG has 32 bits, so pointers and procedures go through SetWindowLongPtrA; here a 64-bit address
// would lose its upper half.
LONG SetWindowLongA(HWND window, int index, LONG value);
HWND GetParent(HWND window);  // the parent of a child, the owner of an owned window
HWND GetWindow(HWND window, UINT relation);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
BOOL IsChild(HWND parent, HWND window);
BOOL EnableWindow(HWND window, BOOL enable);  // whether it was disabled
BOOL IsWindowEnabled(HWND window);
HWND SetFocus(HWND window);  // the previous focus window
HWND GetFocus();
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
// Sends mouse input to `window` even when the pointer has left it, as a drag needs. Capture can
// also be taken away, so clean up the drag in WM_CAPTURECHANGED rather than only on button up.
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();
// Top-level windows, topmost first; stops when the callback answers FALSE.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
// The two ids come back by different ways: the thread as the result, the process through the
// pointer.
DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);
int GetWindowTextLengthA(HWND window);
BOOL SetWindowTextW(HWND window, LPCWSTR text);
int GetWindowTextW(HWND window, LPWSTR text, int size);
HWND ChildWindowFromPoint(HWND parent, POINT point);
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);

// ---- Messages ----------------------------------------------------------------
// A send to a window of another thread waits, handling messages sent to the
// calling thread meanwhile; the receiver handles it in its next message call.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Fails (0, ERROR_TIMEOUT) when the receiver has not answered in time.
LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                            DWORD_PTR* result);
// Lets the waiting sender go on with `result` while the receiver is still handling the message;
// what the window procedure returns later no longer reaches it.
BOOL ReplyMessage(LRESULT result);
BOOL InSendMessage();
DWORD InSendMessageEx(LPVOID reserved);
// Returns without waiting for the message to be handled, so it must not carry a pointer to
// something that ends with the caller, such as a local buffer. SendMessageA is the one for that.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The message has no window, so DispatchMessageA has no procedure to give it to. The receiving
// loop must pick it out itself, and a modal loop running at that time would lose it.
BOOL PostThreadMessageA(DWORD thread, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// 1 for a message, 0 for WM_QUIT, -1 on failure.
BOOL GetMessageA(MSG* msg, HWND window, UINT first, UINT last);
// Non-zero means that a message was found, and WM_QUIT counts as one. Unlike a GetMessageA loop, a
// loop around this call must look for WM_QUIT itself.
BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
BOOL WaitMessage();
LRESULT DispatchMessageA(const MSG* msg);
// Adds WM_CHAR for a WM_KEYDOWN of a key that types a character.
BOOL TranslateMessage(const MSG* msg);
DWORD GetMessageTime();
// Screen coordinates packed like a mouse lParam. Unpack them with GET_X_LPARAM and GET_Y_LPARAM,
// since they can be negative.
DWORD GetMessagePos();
DWORD GetQueueStatus(UINT flags);
// A key that is down sets the top bit, which makes the SHORT negative; the lowest bit is the
// toggle state. The answer matches the messages the thread has taken so far, whereas
// GetAsyncKeyState tells the state right now.
SHORT GetKeyState(int key);
SHORT GetAsyncKeyState(int key);

// With `proc` null the timer arrives as WM_TIMER. With no window the id asked for is not used, and
// the returned one must be kept for KillTimer.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND window, UINT_PTR id);

// ---- Painting ----------------------------------------------------------------
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
// Needed after every BeginPaint, with the same PAINTSTRUCT, and belongs in the WM_PAINT handler.
// For drawing at other times use GetDC and ReleaseDC.
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);  // rect null: the whole client area
BOOL ValidateRect(HWND window, const RECT* rect);
// Has an invalid window paint before the call returns, by sending WM_PAINT straight to its
// procedure instead of waiting for the queue to run empty. With nothing invalid there is no
// message.
BOOL UpdateWindow(HWND window);
BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);
// Ask before BeginPaint, which validates the area and leaves nothing to report.
BOOL GetUpdateRect(HWND window, RECT* rect, BOOL erase);
DWORD GetSysColor(int index);
// The brush belongs to the system and is not the caller's to delete.
HBRUSH GetSysColorBrush(int index);
// Sends WM_SYSCOLORCHANGE to every top-level window and repaints.
BOOL SetSysColors(int count, const int* indices, const COLORREF* colors);
int GetSystemMetrics(int index);
UINT SetSystemPaletteUse(HDC dc, UINT use);
UINT GetSystemPaletteUse(HDC dc);
// A module's 4-, 8- or 24-bit DIB in the display's format; 0 when missing or
// malformed. Delete it with DeleteObject.
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
// A module's icon group, or with instance 0 a standard icon (IDI_*).
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
// The system cursors (IDC_*) only.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
BOOL MessageBeep(UINT type);

// ---- Drawing additions ------------------------------------------------------
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
// Draws a frame one unit wide with a brush and leaves the inside alone; Rectangle uses the current
// pen and also fills with the current brush.
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
// Text in the context's font; single lines aligned in `rect`, or word-wrapped
// lines; '&' marks the next character's underline unless DT_NOPREFIX.
int DrawTextA(HDC dc, LPCSTR text, int count, RECT* rect, UINT format);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, SIZE* size);
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                int srcHeight, DWORD rop);
// `buffer` is a BITMAP, LOGPEN or LOGBRUSH according to the kind of object, and `size` is that
// structure's size in bytes.
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer);
HGDIOBJ GetCurrentObject(HDC dc, UINT type);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);

// ---- Dialogs -----------------------------------------------------------------
// Templates in the platform's binary layout. A name is looked up among the
// templates registered for the instance (kmx::RegisterDialogTemplate); a
// resource compiler's output registers there.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param);
// Modal: runs its own message loop and returns only after EndDialog, with the result given there.
// The owner is disabled meanwhile.
INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND owner, DLGPROC proc, LPARAM param);
// Modeless: returns the dialog window at once and leaves the messages to the caller's loop, which
// must pass them through IsDialogMessageA for Tab, Enter and Escape to work. It is closed with
// DestroyWindow, not EndDialog.
HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND owner, DLGPROC proc, LPARAM param);
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param);
// Only marks the dialog as finished; the dialog procedure runs on to its return, and the window
// goes away afterwards. Code after this call must still be prepared for a live dialog.
BOOL EndDialog(HWND dialog, INT_PTR result);
// For window procedures of private dialog classes. It calls the dialog procedure itself, so a
// DLGPROC that called it would recurse; a DLGPROC answers FALSE instead for what it does not
// handle.
LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Non-zero means the message has been dealt with. The loop must then skip TranslateMessage and
// DispatchMessageA, or the key would act twice.
BOOL IsDialogMessageA(HWND dialog, MSG* msg);
LONG GetDialogBaseUnits();
// Uses the font of this dialog, which GetDialogBaseUnits does not know about. With a base of 8 by
// 16 pixels, 40 units across become 40 * 8 / 4 = 80 pixels and 14 units down become 14 * 16 / 8 =
// 28.
BOOL MapDialogRect(HWND dialog, RECT* rect);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size);
// `isSigned` decides how the same 32 bits are written: 0xFFFFFFFF becomes "-1" or "4294967295".
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// A text that is no number also gives 0, so only `translated` tells it from a real zero. With
// `isSigned` the result has to be cast to int.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Clears every button with an id from `first` to `last` and checks one, so the ids of a group must
// be consecutive and no other control may have an id in between.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// ---- Scroll bars -------------------------------------------------------------
int SetScrollPos(HWND window, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND window, int bar);
BOOL SetScrollRange(HWND window, int bar, int min, int max, BOOL redraw);
BOOL GetScrollRange(HWND window, int bar, int* min, int* max);

// ---- Menus (the system menu) ------------------------------------------------
HMENU GetSystemMenu(HWND window, BOOL revert);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
// With MF_BYPOSITION the items after the removed one move up by one, so delete several from the
// highest position down: after removing 0, the former item 1 is the new 0.
BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);
// Takes a submenu's entry out but leaves the submenu itself alive for further use, whereas
// DeleteMenu destroys it as well.
BOOL RemoveMenu(HMENU menu, UINT item, UINT flags);
int GetMenuStringA(HMENU menu, UINT item, LPSTR text, int size, UINT flags);
}

namespace kmx {
// Makes a dialog template (the platform's binary layout) known under `name`
// (a string or MAKEINTRESOURCEA id) for `instance`; the bytes are copied.
// False for a template that does not parse.
bool RegisterDialogTemplate(HINSTANCE instance, LPCSTR name, const void* bytes, size_t size);
}  // namespace kmx
