#pragma once

// Ids by which the logic addresses the window's controls, and the window's
// resources. Plain definitions, so that a resource script can include them
// too.

#define IDD_TESSEL_DIALOG 102
#define IDI_APP_ICON 147

#define IDC_PHASE_TEXT (-1)
#define IDC_OPEN 1000
#define IDC_FILE_NAME 1001
#define IDC_START_DOWNLOAD 1002
#define IDC_PROGRESS 1003
#define IDC_DEV_UI_VER 1006
#define IDC_DEV_GPS_VER 1007
#define IDC_DEV_DB_DATE 1008
#define IDC_PKG_UI_VER 1009
#define IDC_PKG_DB_DATE 1010
#define IDC_DEV_RD_VER 1011
#define IDC_DEV_MODEL 1012
#define IDC_CLOSE 1013
#define IDC_GROUP_DOWNLOAD_FILE 1014
#define IDC_GROUP_CURRENT_VERSION 1015
#define IDC_PKG_MODEL 1016
#define IDC_PKG_GPS_VER 1019
#define IDC_PKG_RD_VER 1020
#define IDC_GROUP_DOWNLOAD 1021
#define IDC_GROUP_CONNECTION 1022
#define IDC_STATUS 1023
#define IDC_LABEL_DEV_MODEL 1024
#define IDC_LABEL_DEV_VERSION 1025
#define IDC_LABEL_PKG_MODEL 1028
#define IDC_LABEL_PKG_VERSION 1029
#define IDC_READ_VERSION 1032
#define IDC_AUTO_CONNECT 1033
#define IDC_RECOVERY_MODE 1034

// Notification codes of a command message, spelt as the Windows headers
// spell them (so that both may be included).
#define BN_CLICKED 0
#define EN_CHANGE 0x0300
