#include "app/TesselApp.h"

#include "ui/TesselDlg.h"
#include "ui/qt/QtWindow.h"

bool CTesselApp::InitInstance()
{
    // The window outlives the dialog: the dialog's destructor waits for its
    // worker threads, which may still hand requests to the window meanwhile.
    CQtWindow window;
    CTesselDlg dlg(window);
    window.DoModal([&dlg] { return dlg.OnInitDialog(); });
    return false;
}
