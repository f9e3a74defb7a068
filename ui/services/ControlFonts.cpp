#include "ui/services/ControlFonts.h"

#include "ui/services/ControlIds.h"

FontRole FontRoleOf(int id)
{
    switch (id) {
    case IDC_GROUP_CONNECTION:
    case IDC_GROUP_CURRENT_VERSION:
    case IDC_GROUP_DOWNLOAD_FILE:
    case IDC_AUTO_CONNECT:
    case IDC_RECOVERY_MODE:
    case IDC_PHASE_TEXT: return FontRole::Group;
    case IDC_OPEN:
    case IDC_FILE_NAME:
    case IDC_START_DOWNLOAD:
    case IDC_CLOSE:
    case IDC_READ_VERSION:
    case IDC_DEV_DB_DATE:
    case IDC_PKG_DB_DATE: return FontRole::Button;
    case IDC_STATUS: return FontRole::Status;
    case IDC_LABEL_DEV_MODEL:
    case IDC_LABEL_DEV_VERSION:
    case IDC_LABEL_PKG_MODEL:
    case IDC_LABEL_PKG_VERSION:
    case IDC_DEV_MODEL:
    case IDC_PKG_MODEL:
    case IDC_DEV_UI_VER:
    case IDC_DEV_RD_VER:
    case IDC_DEV_GPS_VER:
    case IDC_PKG_UI_VER:
    case IDC_PKG_RD_VER:
    case IDC_PKG_GPS_VER: return FontRole::Info;
    default: return FontRole::Dialog;
    }
}

LogicalFontSize SizeOf(FontRole role)
{
    switch (role) {
    case FontRole::Group: return {14, 6, 300};
    case FontRole::Button: return {14, 7, 300};
    case FontRole::Status: return {23, 10, 900};
    case FontRole::Info: return {16, 8, 300};
    case FontRole::Dialog: break;
    }
    return {}; // the window's own font goes by face and points
}
