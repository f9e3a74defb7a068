#pragma once
#include "ui/TesselDlg.h"

// States of the dialog that only a device could bring about, set directly.
struct DialogStates {
    static void SetDownloadCompleted(CTesselDlg& dlg) { dlg.m_bDownloadCompleted = 1; }
    static void ClearNeedVersionRead(CTesselDlg& dlg) { dlg.m_bNeedVersionRead = 0; }
    static void SetDeviceValues(CTesselDlg& dlg, const DeviceValues& values) { dlg.m_device = values; }
    static void SetFirmwarePackage(CTesselDlg& dlg, bool firmware) { dlg.m_package.fields.firmwarePackage = firmware; }
};
