// Ids of the test resource script.
#ifndef SAMPLE_IDS_H
#define SAMPLE_IDS_H
// Numbers by which the resource tests find the script's dialog, controls, bitmaps and strings.
#define IDD_SAMPLE 100
#define IDC_CHECK 10
#define IDC_RADIO1 20
#define IDC_RADIO2 21
#define IDC_LABEL 40
#define IDC_GROUP 41
#define IDC_BAR 50
#define IDC_EDIT 60
#define IDC_LIST 70
#define IDC_COMBO 80
#define IDC_CENTRE 42
#define IDC_RIGHT 43
#define IDC_CUSTOM 44
#define IDB_FOUR 109
#define IDB_EIGHT 111
#define IDB_TRUE 113
// Strings are stored sixteen to a block: 16 opens a block and 31 closes it.
#define IDS_FIRST 16
#define IDS_LAST 31
#define IDS_LONG 47
#define IDS_SOLO 200
#endif
