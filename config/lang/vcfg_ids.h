// Resource ids of the video configuration tool, shared by the resource
// script (compiled into the language library, the program and the applet)
// and the code. Plain #defines: the resource compiler reads this file too.
#ifndef KMX_VCFG_IDS_H
#define KMX_VCFG_IDS_H

// ---- Dialogs --------------------------------------------------------------------
#define IDD_VIDEO_CONFIG 101
#define IDD_LIST_MODES 102
// OnCalibration picks one of these three: KMG boards get this one whatever the orientation, and
// other boards get 105 or 106 when two screens are set up.
#define IDD_CALIBRATION 104          // one screen
#define IDD_CALIBRATION_SIDE 105     // two screens side by side
#define IDD_CALIBRATION_STACKED 106  // two screens stacked
#define IDD_CONFIRM_SETTINGS 107
#define IDD_PREFERENCES 116
// The number is also that of IDC_REFRESH_LIST. Dialog and control ids are looked up separately, so
// they may overlap.
#define IDD_GAMMA_TEST 1025
#define IDD_GRAPHICS_INFO 1064

// ---- Pictures -------------------------------------------------------------------
#define IDB_COLOR_STRIP 109   // 192 x 21, the 16 standard colours
#define IDB_MONITOR 111       // 32 x 32, a monitor
// The main dialog draws this picture unscaled, so its size in pixels is its size on the screen.
#define IDB_LOGO 113          // 222 x 41
#define IDB_TEST_PICTURE 114  // 206 x 154, hue spectrum fading to grey

// ---- Buttons shared by several dialogs -----------------------------------------
#define IDC_HELP_BUTTON 3

// ---- Dialog 101, main configuration ------------------------------------------------
#define IDC_STATUS_LINE1 1096
// The four status line ids do not run in sequence (1096, then 1037 to 1039), so the code goes
// through an array of them and never adds to the first.
#define IDC_STATUS_LINE2 1037
#define IDC_STATUS_LINE3 1038
#define IDC_STATUS_LINE4 1039
// The logo is painted straight onto this control by DrawPictures.
#define IDC_LOGO 1027
#define IDC_AREA_TEXT 1044
// This is a scroll bar, and its position counts from 1 up to the number of mode rows.
#define IDC_AREA_SLIDER 1013
// Each entry carries the id of its text string as item data, which is how the chosen depth is read
// back.
#define IDC_COLOR_LIST 1024
#define IDC_PALETTE_PICTURE 1033
#define IDC_REFRESH_LIST 1025
#define IDC_GRAPHICS_INFO 5
#define IDC_LIST_ALL_MODES 4
#define IDC_PREFERENCES 1098
#define IDC_CALIBRATION 6
#define IDC_MONITOR_GROUP 1046
// IDC_SCREEN1 has the same number. GetDlgItem searches one dialog only, so the two do not meet as
// long as they stay in different dialogs.
#define IDC_HALCYRA 1035
#define IDC_MULTISYNC 1028
#define IDC_SCREEN_GROUP 1047
#define IDC_DUAL 1018
#define IDC_STEREO 1019
#define IDC_ORIENTATION_GROUP 1048
#define IDC_HORIZONTAL 1029
#define IDC_VERTICAL 1030
#define IDC_STYLE_GROUP 1049
#define IDC_FULL_CANVAS 1031
#define IDC_PRIMARY_LEFT_TOP 1032
// The button does not use IDOK. OnCommand saves on this number, and a command carrying IDOK falls
// through to its default case.
#define IDC_MAIN_OK 1036

// ---- Dialog 102, valid modes -------------------------------------------------------
#define IDC_MODE_LIST 1041
#define IDC_MODES_OK 1043
#define IDC_MODES_CANCEL 1042

// ---- Dialogs 104, 105, 106, calibration ------------------------------------------
#define IDC_CONTRAST_BAR 1084
#define IDC_CONTRAST_LOW 1081
#define IDC_CONTRAST_HIGH 1082
#define IDC_CONTRAST_VALUE 1083
#define IDC_GAMMA_GROUP 1094
#define IDC_DEFAULT_GAMMA 1087
#define IDC_GAMMA_VALUE_RADIO 1088
#define IDC_GAMMA_FILE_RADIO 1089
#define IDC_GAMMA_BAR 1015
#define IDC_GAMMA_LOW 1085
#define IDC_GAMMA_HIGH 1086
#define IDC_GAMMA_VALUE 1090
#define IDC_GAMMA_FILE_NAME 1021
#define IDC_BROWSE 1091
#define IDC_TEST 1092
#define IDC_SCREEN_SELECTION 1053
#define IDC_SCREEN0_SIDE 1034     // screen 0 picture, side by side
#define IDC_SCREEN0_STACKED 1052  // screen 0 picture, stacked
#define IDC_SCREEN1 1035          // screen 1 picture

// ---- Dialog 1025, gamma test ---------------------------------------------------------
#define IDC_TEST_PICTURE 1093

// ---- Dialog 107, confirmation ----------------------------------------------------------
#define IDC_CONFIRM_TEXT1 1068
// The numbers from 1068 to 1070 come back in dialog 1064, which is harmless because the two
// dialogs are separate windows.
#define IDC_CONFIRM_TEXT2 1069
#define IDC_CONFIRM_LIST 1070
#define IDC_CONFIRM_TEXT3 1073
#define IDC_CONFIRM_TEXT4 1074
#define IDC_CONFIRM_TEXT5 1079
#define IDC_CONFIRM_QUESTION 1078

// ---- Dialog 116, preferences --------------------------------------------------------
#define IDC_SYNC_SWAP 1099

// ---- Dialog 1064, graphics information ----------------------------------------------
#define IDC_ADAPTER_GROUP 1063
#define IDC_ADAPTER_TYPE 103
#define IDC_DRIVER_GROUP 1064
#define IDC_MANUFACTURER_LABEL 1065
#define IDC_MANUFACTURER 1055
#define IDC_VERSION_LABEL 1066
#define IDC_DRIVER_VERSION 1056
#define IDC_FILES_LABEL 1067
#define IDC_FILE_LIST 1057
#define IDC_ADAPTER_INFO_GROUP 1068
#define IDC_CHIP_LABEL 1069
#define IDC_CHIP_TYPE 1058
#define IDC_DAC_LABEL 1070
#define IDC_DAC_TYPE 1059
#define IDC_MEMORY_LABEL 1071
#define IDC_MEMORY_SIZE 1060
#define IDC_REVISION_LABEL 1072
#define IDC_ADAPTER_STRING 1061

// ---- Strings -------------------------------------------------------------------------
#define IDS_CAPTION 3
#define IDS_SHORT_NAME 4
#define IDS_LOCALE_FAILED 7
#define IDS_GRAPHICS_TYPE 8
#define IDS_DRIVER_NOT_RUNNING 9
#define IDS_MULTISYNC_MONITOR 12
#define IDS_HALCYRA_20 13
#define IDS_HALCYRA_21 14
#define IDS_HALCYRA_27 15
// OnOk shows this text when the registry key is not available, and the next one for other write
// failures.
#define IDS_REGISTRY_ACCESS 16
#define IDS_REGISTRY_UPDATE 17
#define IDS_MONITOR_UNKNOWN 18
#define IDS_RESTART 20
#define IDS_FORCE_MULTISYNC 22
#define IDS_OPTIONS_UNKNOWN 23
#define IDS_SCREEN_RESOLUTION 24
#define IDS_STEREO 25
#define IDS_REFRESH_RATE 26
#define IDS_DUAL_SCREEN 27
#define IDS_REGISTRY_READ_ONLY 29
// The text goes in front of the model name of a KMX board that can run two screens.
#define IDS_DUAL_PREFIX 30
#define IDS_COLORS 33
#define IDS_GAMMA_FILE_INVALID 37
#define IDS_MONITOR_19 38
#define IDS_MONITOR_21 39
#define IDS_MONITOR_27 40
#define IDS_GAMMA_FILE_TITLE 41
// The three colour texts also serve as item data in the colour list, where ReadColorDepthSelection
// compares them. Zero must stay free, because DepthStringId uses it for a depth without text.
#define IDS_COLORS_256 42
#define IDS_COLORS_65536 43
#define IDS_COLORS_16M 44
#define IDS_KMB 50
#define IDS_DUAL_KMB 51
#define IDS_HALCYRA_20_DUAL 52
#define IDS_HALCYRA_21_DUAL 53
#define IDS_HALCYRA_27_DUAL 54
#define IDS_MULTISYNC_MONITORS 55
#define IDS_CONFIGURE_CAREFULLY 56
#define IDS_DUAL_KMG_LL 59
#define IDS_DUAL_KMG_PLUS 60
// BoardModelStringId in detect.cpp holds the model ids 61 to 67 and 76 as plain numbers, so
// renumbering here means changing its table too.
#define IDS_KMX1 61
#define IDS_KMX2 62
#define IDS_KMX3 63
#define IDS_KMX4 64
#define IDS_KMX5 65
#define IDS_KMX6 66
#define IDS_KMT 67
#define IDS_MONITORS_19 69
#define IDS_MONITORS_21 70
#define IDS_MONITORS_27 71
// ComposeStatusLines joins these words with commas and ampersands, and IDS_ACCELERATION closes the
// line, which is why that text begins with a blank.
#define IDS_GEOMETRY 72
#define IDS_TEXTURE 73
#define IDS_ROAM 74
#define IDS_ACCELERATION 75
#define IDS_KMX1T 76
#define IDS_DRIVER_REFUSED 77  // a gamma or contrast change the driver refused

// ---- Help topics ---------------------------------------------------------------------
#define IDH_APPLET 101
// HelpTopicOf falls back to this topic when the focused control has none of its own.
#define IDH_MAIN 401
#define IDH_AREA 402
#define IDH_COLORS 403
#define IDH_REFRESH 404
// Both monitor type buttons lead to this one topic.
#define IDH_MONITOR_TYPE 405
#define IDH_DUAL 406
#define IDH_ORIENTATION 407
#define IDH_STYLE 408
#define IDH_STEREO 409
#define IDH_CALIBRATION 410
#define IDH_CONTRAST 411
#define IDH_DEFAULT_GAMMA 412
#define IDH_GAMMA_VALUE 413
#define IDH_GAMMA_FILE 414
#define IDH_PREFERENCES 415

#ifdef __cplusplus
// The icon group is named, not numbered.
inline constexpr const char* kMonitorIconName = "MONITR01";
#endif

#endif
