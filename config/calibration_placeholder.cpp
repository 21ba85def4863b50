// Until the calibration dialog exists, its button opens a dialog that closes
// on any command; nothing is sent to the driver.
#include "model.h"

namespace vcfg {

INT_PTR CalibrationDlgProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_COMMAND) EndDialog(dialog, 0);
  return message == WM_INITDIALOG;
}

}  // namespace vcfg
