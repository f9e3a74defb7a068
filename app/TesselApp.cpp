#include "app/TesselApp.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include "serial/TracingLine.h"

#include "ui/TesselDlg.h"
#include "ui/qt/QtWindow.h"

bool CTesselApp::InitInstance()
{
    // The window outlives the dialog: the dialog's destructor waits for its
    // worker threads, which may still hand requests to the window meanwhile.
    CQtWindow window;
    // FLASHWRIGHT_TRACE names a file for a trace of the line to the device.
    const char* tracePath = std::getenv("FLASHWRIGHT_TRACE");
    std::unique_ptr<TraceSink> trace;
    std::optional<TracingLine> tracer; // outlives the dialog's last use of the line
    CTesselDlg dlg(window);
    if (tracePath && *tracePath) {
        trace = std::make_unique<TraceSink>(std::string(tracePath));
        tracer.emplace(dlg.Port(), dlg.Search(), *trace);
        dlg.Ports().SetLine(*tracer, *tracer);
    }
    window.DoModal([&dlg] { return dlg.OnInitDialog(); });
    return false;
}
