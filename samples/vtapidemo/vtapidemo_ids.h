// Controls of the window-position dialog.
#define IDC_OUTER_WIDTH 1001
#define IDC_OUTER_HEIGHT 1002
#define IDC_SET 1004
#define IDC_VIEW_LIST 1005
#define IDC_VIEW_X 1006
#define IDC_VIEW_Y 1007
#define IDC_NEW_X 1008
#define IDC_NEW_Y 1009
#define IDC_VERSION 1010
