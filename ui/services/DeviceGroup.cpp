/*
 * Collects six control texts through the window services into one value that can be compared.
 */
#include "ui/services/DeviceGroup.h"

#include "ui/services/ControlIds.h"

DeviceGroup ReadDeviceGroup(IWindowServices& wnd)
{
    // The order must match the struct's fields; all are strings, so a swap would still compile.
    return {wnd.GetDlgItemText(IDC_STATUS),     wnd.GetDlgItemText(IDC_DEV_MODEL),
            wnd.GetDlgItemText(IDC_DEV_UI_VER), wnd.GetDlgItemText(IDC_DEV_RD_VER),
            wnd.GetDlgItemText(IDC_DEV_GPS_VER), wnd.GetDlgItemText(IDC_DEV_DB_DATE)};
}
