// The colour calibration dialogs (one screen, two side by side, two stacked)
// and the gamma test picture. Every change is sent to the display driver at
// once; OK commits the edit pair into the working pair, Cancel sends the
// working values back.
#include <cstdio>
#include <cstring>

#include "model.h"
#include "ui.h"
#include "vcfg_ids.h"

namespace vcfg {

namespace {

// Lets the user adjust contrast and gamma for one or two screens and see the effect at once.
// Opening copies the working pair into the edit pair; each control then tries its change on a
// copy, which replaces the edited values only after the driver has accepted it.
// ShowCalibrationRecord brings the controls in line with a record and may also change that
// record's source and table. Clicking a screen picture selects which record the controls edit. The
// gamma test is a second modal dialog that uses the same selected record. Both dialogs share
// gConfig and gView, so only one calibration dialog can be open at a time.
constexpr UINT_PTR kTestTimer = 2;
// In milliseconds, so the test picture stays for five seconds.
constexpr UINT kTestDuration = 5000;
constexpr UINT kShowTestPicture = WM_USER;

constexpr int kGammaControls[] = {IDC_GAMMA_GROUP,     IDC_DEFAULT_GAMMA, IDC_GAMMA_VALUE_RADIO, IDC_GAMMA_FILE_RADIO,
                                  IDC_GAMMA_BAR,       IDC_GAMMA_LOW,     IDC_GAMMA_HIGH,        IDC_GAMMA_VALUE,
                                  IDC_GAMMA_FILE_NAME, IDC_BROWSE,        IDC_TEST};
// This list and the next have no control in common, so a handler can enable one and disable the
// other in either order. The test button belongs to the file list and is usable only with a gamma
// file as source.
constexpr int kGammaValueControls[] = {IDC_GAMMA_BAR, IDC_GAMMA_VALUE, IDC_GAMMA_LOW, IDC_GAMMA_HIGH};
constexpr int kGammaFileControls[] = {IDC_GAMMA_FILE_NAME, IDC_BROWSE, IDC_TEST};

constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr int kFrameGap = 3;    // between a screen picture and its frame
constexpr int kFrameWidth = 2;

// What the open calibration dialog shows beside the edit pair.
struct CalibrationView {
  // While this is false, screen0Picture and monitor hold nothing usable, and the drawing and mouse
  // code returns at once.
  bool twoScreens;    // screen pictures shown (dialogs 105 and 106)
  int screen0Picture;  // IDC_SCREEN0_SIDE or IDC_SCREEN0_STACKED
  HBITMAP monitor[2];
  HCURSOR testCursor;  // the cursor the gamma test replaced
  F1Watch f1;
};
CalibrationView gView;

// Gives a reference into the edit pair, looked up anew on each call, so it follows selectedRecord
// as soon as that changes. The index must be 0 or 1.
CalibrationRecord& Selected() { return gConfig.editPair.screen[gConfig.selectedRecord]; }

void Enable(HWND dialog, int id, bool enable) { EnableWindow(GetDlgItem(dialog, id), enable ? TRUE : FALSE); }
template <size_t N>
void EnableAll(HWND dialog, const int (&ids)[N], bool enable) {
  for (int id : ids) Enable(dialog, id, enable);
}

// The gamma and contrast controls answer only boards that have them.
bool BoardHasGamma() { return !IsMakerBoard(gConfig.board.boardCode); }
bool BoardHasContrast() { return gConfig.board.boardCode != kBoardKmx204; }

// The running desktop shows two screens: a table for screen 1 would
// otherwise land on screen 0.
bool TwoScreensRun() {
  // Looks at the registry settings, while the screen pictures follow the working settings. Two
  // pictures can thus be shown while the desktop runs on one screen.
  return gConfig.board.dualCapable != 0 && gConfig.registrySettings.dualScreen != kOrientationSingle;
}

// A refused change is reported once; the caller keeps the previous values.
void ReportRefused() {
  // Dragging a bar can have one change after another refused; the flag keeps that from bringing up
  // a message for each. Nothing in these dialogs clears it.
  if (gConfig.vendorFailureReported) return;
  gConfig.vendorFailureReported = true;
  ShowMessage(IDS_DRIVER_REFUSED, MB_ICONEXCLAMATION);
}

bool SendTable(int screen, const kmx::GammaTable& table) {
  // Counts as success although nothing is sent, so edits for a screen that is not running yet are
  // still kept and can be committed with OK.
  if (screen == 1 && !TwoScreensRun()) return true;
  return SendGammaTable(screen, table);
}

void ShowGammaValue(HWND dialog, double gamma) {
  char text[16];
  std::snprintf(text, sizeof text, "%01.2f", gamma);
  SetDlgItemTextA(dialog, IDC_GAMMA_VALUE, text);
}

void ShowContrast(HWND dialog, int32_t contrast) {
  char text[16];
  std::snprintf(text, sizeof text, "%d%%", int(contrast));
  SetDlgItemTextA(dialog, IDC_CONTRAST_VALUE, text);
}

void SetGammaBar(HWND dialog, const CalibrationRecord& r) {
  HWND bar = GetDlgItem(dialog, IDC_GAMMA_BAR);
  // The range is set without redrawing; the position call that follows redraws the bar once for
  // both. The bar counts in hundredths, so a gamma of 1.5 stands at 150.
  SetScrollRange(bar, SB_CTL, kGammaHundredthsMin, kGammaHundredthsMax, FALSE);
  SetScrollPos(bar, SB_CTL, int(r.gamma * 100.0), TRUE);
}

// An id that matches none of the three, such as 0, clears them all.
void CheckSource(HWND dialog, int checkedId) {
  for (int id : {IDC_DEFAULT_GAMMA, IDC_GAMMA_VALUE_RADIO, IDC_GAMMA_FILE_RADIO})
    CheckDlgButton(dialog, id, id == checkedId ? BST_CHECKED : BST_UNCHECKED);
}

// Applies a gamma change to the selected record: sent first, kept only when
// the driver took it.
bool ApplyGamma(HWND dialog, const CalibrationRecord& changed) {
  if (!SendTable(gConfig.selectedRecord, changed.table)) {
    ReportRefused();
    // The radio handlers have already switched controls on and off by now, so a refusal has to
    // rebuild the whole dialog from the record that was kept.
    ShowCalibrationRecord(dialog, Selected());
    return false;
  }
  Selected() = changed;
  // Tells Cancel that the driver holds tables other than the working ones.
  gConfig.calibrationChanged = true;
  return true;
}

// The result is not limited: position 3 with a page of 5 to the left gives -2, and the callers
// clamp it. Codes without a movement, such as the end of a scroll, return the position unchanged.
int ScrollTarget(WORD code, int position, int thumb, int line, int page) {
  switch (code) {
    case SB_LINELEFT:
      return position - line;
    case SB_LINERIGHT:
      return position + line;
    case SB_PAGELEFT:
      return position - page;
    case SB_PAGERIGHT:
      return position + page;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
      return thumb;
    default:
      return position;
  }
}

int Clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

void OnGammaScroll(HWND dialog, WORD code, int thumb) {
  CalibrationRecord changed = Selected();
  const int target = ScrollTarget(code, changed.gammaHundredths, thumb, 1, 5);
  // The end-of-scroll message leaves the position as it was, and returning here avoids building
  // and sending the same table again. Thumb messages go on even when the position is equal.
  if (target == changed.gammaHundredths && code != SB_THUMBPOSITION && code != SB_THUMBTRACK) return;
  changed.gammaHundredths = Clamp(target, kGammaHundredthsMin, kGammaHundredthsMax);
  // The whole hundredths are the leading value and the gamma is derived from them, so 150 gives
  // 1.5 and repeated steps do not add up rounding errors.
  changed.gamma = double(changed.gammaHundredths) / 100.0;
  BuildGammaTable(changed.gamma, changed.table);
  changed.gammaDataSource = kGammaSourceValue;
  if (!ApplyGamma(dialog, changed)) return;
  SetScrollPos(GetDlgItem(dialog, IDC_GAMMA_BAR), SB_CTL, changed.gammaHundredths, TRUE);
  ShowGammaValue(dialog, changed.gamma);
}

void OnContrastScroll(HWND dialog, WORD code, int thumb) {
  // SendContrasts takes the contrasts of both screens together, so the whole pair is copied. The
  // reference below points into this copy, which leaves the edit pair untouched if the driver
  // refuses.
  CalibrationPair changed = gConfig.editPair;
  CalibrationRecord& r = changed.screen[gConfig.selectedRecord];
  const int target = ScrollTarget(code, r.contrast, thumb, 1, 5);
  r.contrast = Clamp(target, kContrastMin, kContrastMax);
  if (!SendContrasts(changed)) {
    ReportRefused();
    ShowCalibrationRecord(dialog, Selected());
    return;
  }
  gConfig.editPair = changed;
  SetScrollPos(GetDlgItem(dialog, IDC_CONTRAST_BAR), SB_CTL, r.contrast, TRUE);
  ShowContrast(dialog, r.contrast);
}

void OnGammaValueRadio(HWND dialog) {
  EnableAll(dialog, kGammaFileControls, false);
  SetDlgItemTextA(dialog, IDC_GAMMA_FILE_NAME, "");
  EnableAll(dialog, kGammaValueControls, true);
  CalibrationRecord changed = Selected();
  SetGammaBar(dialog, changed);
  // A gamma of 0.0 gives no table to build. The bar is ready for use, but source and table stay as
  // they were until it is moved.
  if (changed.gamma == 0.0) return;
  ShowGammaValue(dialog, changed.gamma);
  BuildGammaTable(changed.gamma, changed.table);
  changed.gammaDataSource = kGammaSourceValue;
  ApplyGamma(dialog, changed);
}

void OnGammaFileRadio(HWND dialog) {
  EnableAll(dialog, kGammaValueControls, false);
  SetDlgItemTextA(dialog, IDC_GAMMA_VALUE, "");
  EnableAll(dialog, kGammaFileControls, true);
  CalibrationRecord changed = Selected();
  // Without a readable file the copy is dropped and the previous source stays in force, even
  // though the file button is checked. Browse is enabled by now, and OnOk checks for this state.
  if (changed.gammaFile[0] == 0 || !ReadGammaFile(changed.gammaFile, changed.table)) return;
  changed.gammaDataSource = kGammaSourceFile;
  if (ApplyGamma(dialog, changed)) SetDlgItemTextA(dialog, IDC_GAMMA_FILE_NAME, changed.gammaFile);
}

void OnDefaultGammaRadio(HWND dialog) {
  EnableAll(dialog, kGammaValueControls, false);
  EnableAll(dialog, kGammaFileControls, false);
  SetDlgItemTextA(dialog, IDC_GAMMA_VALUE, "");
  SetDlgItemTextA(dialog, IDC_GAMMA_FILE_NAME, "");
  // Only table and source change; the record keeps its gamma and its file name, so going back to
  // either of the other buttons finds them again.
  CalibrationRecord changed = Selected();
  BuildDefaultGammaTable(changed.table);
  changed.gammaDataSource = kGammaSourceDefault;
  ApplyGamma(dialog, changed);
}

void OnBrowse(HWND dialog) {
  CalibrationRecord changed = Selected();
  char title[100] = {};
  char caption[64] = {};
  LoadStringA(gConfig.resourceModule, IDS_GAMMA_FILE_TITLE, caption, sizeof caption);
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = dialog;
  // Pairs of text and pattern, each ended by a zero. The list must end with one more zero, which
  // the literal's own terminator supplies.
  ofn.lpstrFilter = "Gamma Correction Files\0*.gc\0All Files\0*.*\0";
  // The file dialog starts from the current name and writes into the copy, so a cancelled choice
  // leaves the record alone.
  ofn.lpstrFile = changed.gammaFile;
  ofn.nMaxFile = sizeof changed.gammaFile;
  ofn.lpstrFileTitle = title;
  ofn.nMaxFileTitle = sizeof title;
  ofn.lpstrTitle = caption;
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetOpenFileNameA(&ofn)) return;
  changed.gammaFile[kGammaFileNameSize - 1] = 0;
  if (!ReadGammaFile(changed.gammaFile, changed.table)) {
    // The record keeps its previous file, so the name shown and stored stay valid.
    ShowMessage(IDS_GAMMA_FILE_INVALID, MB_ICONEXCLAMATION);
    return;
  }
  changed.gammaDataSource = kGammaSourceFile;
  if (ApplyGamma(dialog, changed)) SetDlgItemTextA(dialog, IDC_GAMMA_FILE_NAME, changed.gammaFile);
}

void OnTest(HWND dialog) {
  EnableWindow(dialog, FALSE);
  // The test dialog puts itself into activeDialog, so the earlier value is kept here and set back
  // afterwards.
  const HWND previous = gConfig.activeDialog;
  DialogBoxParamA(gConfig.ownModule, MAKEINTRESOURCEA(IDD_GAMMA_TEST), dialog, GammaTestDlgProc, 0);
  gConfig.activeDialog = previous;
  // Enabled before the focus is set, since a disabled window cannot take it.
  EnableWindow(dialog, TRUE);
  SetFocus(dialog);
  // The test showed the table for a moment; the edited one is in force again.
  if (!SendTable(gConfig.selectedRecord, Selected().table)) ReportRefused();
}

// ---- Screen pictures ----------------------------------------------------------------
// The picture's client area in dialog coordinates.
bool PictureRect(HWND dialog, int pictureId, RECT& rect) {
  HWND picture = GetDlgItem(dialog, pictureId);
  if (picture == 0 || !GetClientRect(picture, &rect)) return false;
  // A RECT is laid out as two points, its upper left and lower right corner, so both are converted
  // in one call.
  MapWindowPoints(picture, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return true;
}

int PictureOfScreen(int screen) { return screen == 0 ? gView.screen0Picture : IDC_SCREEN1; }

void DrawScreenPictures(HWND dialog) {
  if (!gView.twoScreens) return;
  for (int screen = 0; screen < 2; ++screen) {
    HWND picture = GetDlgItem(dialog, PictureOfScreen(screen));
    if (picture == 0 || gView.monitor[screen] == 0) continue;
    HDC dc = GetDC(picture);
    HDC memory = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(memory, gView.monitor[screen]);
    BITMAP bm{};
    GetObjectA(gView.monitor[screen], sizeof bm, &bm);
    BitBlt(dc, 0, 0, bm.bmWidth, bm.bmHeight, memory, 0, 0, SRCCOPY);
    // The old bitmap goes back in first, so that the picture is no longer selected into a context
    // when ReleasePictures deletes it.
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(picture, dc);
  }
  DrawScreenFrame(dialog, PictureOfScreen(gConfig.selectedRecord), true);
}

void ReleasePictures() {
  for (HBITMAP& b : gView.monitor) {
    if (b != 0) DeleteObject(b);
    b = 0;
  }
}

void OnMouseUp(HWND dialog, LPARAM lParam) {
  if (!gView.twoScreens) return;
  // The coordinates are signed 16-bit values. Without the cast, 0xFFFB would read as 65531 instead
  // of -5.
  const POINT at{short(LOWORD(lParam)), short(HIWORD(lParam))};
  for (int screen = 0; screen < 2; ++screen) {
    RECT r;
    if (!PictureRect(dialog, PictureOfScreen(screen), r)) continue;
    if (at.x < r.left || at.x >= r.right || at.y < r.top || at.y >= r.bottom) continue;
    // The old frame must be painted over while selectedRecord still names it. With screen 0
    // selected and a click on screen 1, picture 0 gets a white frame, the controls change to
    // record 1, and picture 1 gets the black frame.
    DrawScreenFrame(dialog, PictureOfScreen(gConfig.selectedRecord), false);
    gConfig.selectedRecord = screen;
    ShowCalibrationRecord(dialog, Selected());
    DrawScreenFrame(dialog, PictureOfScreen(screen), true);
    return;
  }
}

void OpenPictures(HWND dialog) {
  const uint32_t dual = gConfig.workingSettings.dualScreen;
  gView.twoScreens = false;
  if (dual == kOrientationSingle || IsKmgBoard(gConfig.board.boardCode)) return;
  const int screen0 = dual == kOrientationSideBySide ? IDC_SCREEN0_SIDE : IDC_SCREEN0_STACKED;
  // The picture for the other arrangement may or may not be in the template; it is hidden if
  // found. The two that are needed are checked before anything is loaded.
  const int other = dual == kOrientationSideBySide ? IDC_SCREEN0_STACKED : IDC_SCREEN0_SIDE;
  if (GetDlgItem(dialog, screen0) == 0 || GetDlgItem(dialog, IDC_SCREEN1) == 0) return;  // not this template
  // Set before the drawing call below, which does nothing while this is false.
  gView.twoScreens = true;
  gView.screen0Picture = screen0;
  if (HWND hidden = GetDlgItem(dialog, other)) ShowWindow(hidden, SW_HIDE);
  for (HBITMAP& b : gView.monitor) b = LoadBitmapA(gConfig.ownModule, MAKEINTRESOURCEA(IDB_MONITOR));
  DrawScreenPictures(dialog);
}

// Without a focus window the control id is 0, which leads to the general calibration topic.
UINT HelpTopicOf(HWND focus) {
  switch (GetDlgCtrlID(focus)) {
    case IDC_CONTRAST_BAR:
      return IDH_CONTRAST;
    case IDC_DEFAULT_GAMMA:
      return IDH_DEFAULT_GAMMA;
    case IDC_GAMMA_VALUE_RADIO:
    case IDC_GAMMA_BAR:
      return IDH_GAMMA_VALUE;
    case IDC_GAMMA_FILE_RADIO:
    case IDC_BROWSE:
    case IDC_TEST:
      return IDH_GAMMA_FILE;
    default:
      return IDH_CALIBRATION;
  }
}

void CloseCalibration(HWND dialog) {
  KillTimer(dialog, kHelpTimer);
  if (gView.twoScreens) ReleasePictures();
  gView.twoScreens = false;
  // The main dialog is enabled before this one ends, so that it can become active again.
  if (gConfig.mainDialog != 0) EnableWindow(gConfig.mainDialog, TRUE);
  if (gConfig.calibrationDialog == dialog) gConfig.calibrationDialog = 0;
  EndDialog(dialog, 0);
}

void OnOk(HWND dialog) {
  // Stopped before a message may appear, because the message box runs its own loop and would go on
  // delivering the help timer.
  KillTimer(dialog, kHelpTimer);
  // True when the file button was chosen but no valid file was ever loaded. The user is told, and
  // the pair is still committed with the source it had before.
  if (IsDlgButtonChecked(dialog, IDC_GAMMA_FILE_RADIO) == BST_CHECKED && Selected().gammaDataSource != kGammaSourceFile)
    ShowMessage(IDS_GAMMA_FILE_INVALID, MB_ICONEXCLAMATION);
  gConfig.workingPair = gConfig.editPair;
  CloseCalibration(dialog);
}

void OnCancel(HWND dialog) {
  KillTimer(dialog, kHelpTimer);
  const CalibrationPair& working = gConfig.workingPair;
  const CalibrationPair& edit = gConfig.editPair;
  // Contrasts are compared with the working values, so nothing is sent if they ended where they
  // began. The tables rely on the changed flag instead.
  if (edit.screen[0].contrast != working.screen[0].contrast || edit.screen[1].contrast != working.screen[1].contrast)
    SendContrasts(working);
  if (gConfig.calibrationChanged) {
    // Both tables are sent whichever screen was edited. The results are not looked at, as the
    // dialog closes either way.
    SendTable(0, working.screen[0].table);
    SendTable(1, working.screen[1].table);
  }
  CloseCalibration(dialog);
}

void OnInit(HWND dialog) {
  gConfig.calibrationDialog = dialog;
  gConfig.activeDialog = dialog;
  // Copied before the first record is shown, because showing it can fall back to the default
  // source. That change then stays in the edit pair and reaches the working pair only through OK.
  gConfig.editPair = gConfig.workingPair;
  gConfig.selectedRecord = 0;
  gView = CalibrationView{};
  if (!BoardHasGamma()) {
    // This lasts because ShowCalibrationRecord returns early on such boards and enables none of
    // these controls again.
    EnableAll(dialog, kGammaControls, false);
    SetDlgItemTextA(dialog, IDC_GAMMA_VALUE, "");
  }
  if (!BoardHasContrast()) Enable(dialog, IDC_CONTRAST_BAR, false);
  ShowCalibrationRecord(dialog, Selected());
  CenterOverMainDialog(dialog, 30);
  ShowWindow(dialog, SW_SHOW);
  SetFocus(dialog);
  // Comes after the dialog is made visible, since the pictures are drawn straight into its windows
  // and drawing on a hidden window would be lost.
  OpenPictures(dialog);
  SetTimer(dialog, kHelpTimer, kHelpTimerPeriod, nullptr);
}

}  // namespace

// Changes the record as well as the controls: a value out of range or an unreadable file turns the
// source into the default and rebuilds the table. It sends nothing to the driver; that is left to
// the callers.
void ShowCalibrationRecord(HWND dialog, CalibrationRecord& record) {
  HWND contrast = GetDlgItem(dialog, IDC_CONTRAST_BAR);
  SetScrollRange(contrast, SB_CTL, kContrastMin, kContrastMax, FALSE);
  SetScrollPos(contrast, SB_CTL, record.contrast, TRUE);
  ShowContrast(dialog, record.contrast);
  if (!BoardHasGamma()) {
    BuildDefaultGammaTable(record.table);
    record.gammaDataSource = kGammaSourceDefault;
    CheckSource(dialog, 0);
    return;
  }

  // Both limits themselves are accepted. A record that names a value as its source but holds a
  // gamma of 0.0 ends up here and becomes default.
  if (record.gammaDataSource == kGammaSourceValue && (record.gamma < 0.01 || record.gamma > 5.00))
    record.gammaDataSource = kGammaSourceDefault;
  if (record.gammaDataSource == kGammaSourceValue) {
    CheckSource(dialog, IDC_GAMMA_VALUE_RADIO);
    EnableAll(dialog, kGammaValueControls, true);
    SetGammaBar(dialog, record);
    ShowGammaValue(dialog, record.gamma);
    EnableAll(dialog, kGammaFileControls, false);
    SetDlgItemTextA(dialog, IDC_GAMMA_FILE_NAME, "");
    return;
  }
  if (record.gammaDataSource == kGammaSourceFile) {
    // The file is read again each time the record is shown, so one that has been removed since
    // then drops the record to the default table.
    if (ReadGammaFile(record.gammaFile, record.table)) {
      CheckSource(dialog, IDC_GAMMA_FILE_RADIO);
      SetDlgItemTextA(dialog, IDC_GAMMA_FILE_NAME, record.gammaFile);
      EnableAll(dialog, kGammaValueControls, false);
      SetDlgItemTextA(dialog, IDC_GAMMA_VALUE, "");
      EnableAll(dialog, kGammaFileControls, true);
      return;
    }
    record.gammaDataSource = kGammaSourceDefault;
  }
  // Reached by records with the default source and by both fallbacks above.
  CheckSource(dialog, IDC_DEFAULT_GAMMA);
  BuildDefaultGammaTable(record.table);
  EnableAll(dialog, kGammaValueControls, false);
  SetDlgItemTextA(dialog, IDC_GAMMA_VALUE, "");
  EnableAll(dialog, kGammaFileControls, false);
  SetDlgItemTextA(dialog, IDC_GAMMA_FILE_NAME, "");
}

void DrawScreenFrame(HWND dialog, int pictureId, bool selected) {
  RECT r;
  if (!PictureRect(dialog, pictureId, r)) return;
  HDC dc = GetDC(dialog);
  HBRUSH brush = CreateSolidBrush(selected ? kBlack : kWhite);
  // The frame lies outside the picture and so is drawn on the dialog itself. For a picture of 10,
  // 10, 50, 40 the distances are 3 and 1: the top band is 7, 7, 53, 9 and the left band 7, 9, 9,
  // 41. That is two pixels of frame with one free pixel inside it, and the side bands meet the
  // others without overlapping.
  const int outer = kFrameGap, inner = kFrameGap - kFrameWidth;
  const RECT bands[4] = {
      {r.left - outer, r.top - outer, r.right + outer, r.top - inner},        // top
      {r.left - outer, r.bottom + inner, r.right + outer, r.bottom + outer},  // bottom
      {r.left - outer, r.top - inner, r.left - inner, r.bottom + inner},      // left
      {r.right + inner, r.top - inner, r.right + outer, r.bottom + inner},    // right
  };
  for (const RECT& band : bands) FillRect(dc, &band, brush);
  DeleteObject(brush);
  ReleaseDC(dialog, dc);
}

INT_PTR CalibrationDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OnInit(dialog);
      return FALSE;  // the focus is set
    case WM_PAINT:
      if (gView.twoScreens) {
        PAINTSTRUCT ps;
        // Nothing is drawn between the two calls; they mark the window as painted, without which
        // the message would keep coming. The pictures are then drawn through their own contexts.
        BeginPaint(dialog, &ps);
        EndPaint(dialog, &ps);
        DrawScreenPictures(dialog);
        return TRUE;
      }
      return FALSE;
    case WM_LBUTTONUP:  // the only button the pointer has here
      OnMouseUp(dialog, lParam);
      return TRUE;
    case WM_HSCROLL: {
      // Both bars report through this message, and lParam carries the handle of the one that
      // moved.
      const int id = GetDlgCtrlID(HWND(lParam));
      if (id == IDC_GAMMA_BAR) OnGammaScroll(dialog, LOWORD(wParam), short(HIWORD(wParam)));
      if (id == IDC_CONTRAST_BAR) OnContrastScroll(dialog, LOWORD(wParam), short(HIWORD(wParam)));
      return TRUE;
    }
    case WM_TIMER:
      // F1 is polled by the timer, and the topic follows the control that has the focus at that
      // moment.
      if (wParam == kHelpTimer && gView.f1.Pressed()) ShowHelp(dialog, HelpTopicOf(GetFocus()));
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          OnOk(dialog);
          return TRUE;
        case IDCANCEL:
          OnCancel(dialog);
          return TRUE;
        case IDC_HELP_BUTTON:
          ShowHelp(dialog, IDH_CALIBRATION);
          return TRUE;
        case IDC_GAMMA_VALUE_RADIO:
          OnGammaValueRadio(dialog);
          return TRUE;
        case IDC_GAMMA_FILE_RADIO:
          OnGammaFileRadio(dialog);
          return TRUE;
        case IDC_DEFAULT_GAMMA:
          OnDefaultGammaRadio(dialog);
          return TRUE;
        case IDC_BROWSE:
          OnBrowse(dialog);
          return TRUE;
        case IDC_TEST:
          OnTest(dialog);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return AnswerColorMessage(message, wParam);
  }
}

INT_PTR GammaTestDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      gConfig.activeDialog = dialog;
      CenterOver(gConfig.calibrationDialog, dialog, 40);
      // The cursor shown before is kept in gView, as the end of the test arrives in a later
      // message and has to set it back.
      gView.testCursor = SetCursor(LoadCursorA(0, MAKEINTRESOURCEA(IDC_WAIT)));
      ShowWindow(dialog, SW_SHOW);
      UpdateWindow(dialog);
      SetTimer(dialog, kTestTimer, kTestDuration, nullptr);
      PostMessageA(dialog, kShowTestPicture, 0, 0);
      return TRUE;
    }
    case WM_SETCURSOR:
      SetCursor(LoadCursorA(0, MAKEINTRESOURCEA(IDC_WAIT)));
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(dialog, &ps);
      EndPaint(dialog, &ps);
      // Posted and not drawn here, so the picture comes after the current painting is finished and
      // lands on top of it.
      PostMessageA(dialog, kShowTestPicture, 0, 0);
      return TRUE;
    }
    // Can arrive more than once, from opening and from each repaint. Every time the bitmap is
    // loaded afresh and released again and the same table is sent, so repeats change nothing.
    case kShowTestPicture: {
      RECT r;
      HWND frame = GetDlgItem(dialog, IDC_TEST_PICTURE);
      HBITMAP picture = LoadBitmapA(gConfig.resourceModule, MAKEINTRESOURCEA(IDB_TEST_PICTURE));
      if (frame != 0 && picture != 0 && GetClientRect(frame, &r)) {
        HDC dc = GetDC(frame);
        HDC memory = CreateCompatibleDC(dc);
        const HGDIOBJ old = SelectObject(memory, picture);
        BITMAP bm{};
        GetObjectA(picture, sizeof bm, &bm);
        // Stretched to the client area of the frame control, whatever size the bitmap has.
        StretchBlt(dc, 0, 0, r.right - r.left, r.bottom - r.top, memory, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
        ReleaseDC(frame, dc);
      }
      // Stands outside the block above, so the bitmap is also freed when the frame control is not
      // found.
      if (picture != 0) DeleteObject(picture);
      if (!SendTable(gConfig.selectedRecord, Selected().table)) ReportRefused();
      return TRUE;
    }
    case WM_TIMER:
      // This timer is the one way the procedure ends the dialog; it handles no button or key of
      // its own.
      if (wParam != kTestTimer) return FALSE;
      KillTimer(dialog, kTestTimer);
      SetCursor(gView.testCursor);
      // Enabled before the test dialog ends, so that the calibration dialog can take over the
      // activation.
      if (gConfig.calibrationDialog != 0) EnableWindow(gConfig.calibrationDialog, TRUE);
      EndDialog(dialog, 1);
      return TRUE;
    default:
      return AnswerColorMessage(message, wParam);
  }
}

}  // namespace vcfg
