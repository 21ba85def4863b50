// The screen-saver library: a saver program links kmx_scrnsave, which gives
// it WinMain (switch parsing, the saver window, the message loop), the
// window class "WindowsScreenSaverClass" and DefScreenSaverProc. The program
// defines the three routines below.
#pragma once

#include "kmx/user.h"
#include "kmx/winuser.h"

extern "C" {
// Defined by the program. ScreenSaverProc is the saver window's procedure.
LRESULT ScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Called before the configure dialog; FALSE skips the dialog.
BOOL RegisterDialogClasses(HINSTANCE instance);
// The procedure of the configure dialog, run when the program carries a
// dialog with id DLG_SCRNSAVECONFIGURE.
BOOL ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Ends a full-screen run on a key, a click or a mouse move of more than
// SCRNSAVE_MOVE_THRESHOLD pixels on either axis from where the pointer was
// when the window was made (never in preview); the quit message carries 0.
LRESULT DefScreenSaverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

constexpr WORD DLG_SCRNSAVECONFIGURE = 2003;
constexpr int SCRNSAVE_MOVE_THRESHOLD = 4;
constexpr int TITLEBARNAMELEN = 40;
constexpr int APPNAMEBUFFERLEN = 40;
constexpr int SCREENSAVERNAMELEN = 22;

// Name buffers the program may fill (its strings); the title is the window's.
extern CHAR szName[TITLEBARNAMELEN];
extern CHAR szAppName[APPNAMEBUFFERLEN];
extern CHAR szScreenSaver[SCREENSAVERNAMELEN];

extern HINSTANCE hMainInstance;
extern HWND hMainWindow;   // the saver window, once made
extern BOOL fChildPreview;  // the run is a preview in another window
}
