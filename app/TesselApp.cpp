/*
 * Runs the main dialog on the given window, its line wrapped for tracing on request, and handles
 * an outside request to end.
 */
#include "app/TesselApp.h"

#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/EndRequest.h"
#include "serial/HeldPorts.h"
#include "serial/TracingLine.h"
#include "ui/TesselDlg.h"

void CTesselApp::PutPortsBackOnEndRequest()
{
    OnEndRequest([] {
        ReleaseAllPortsForExit();
        // Runs no destructors or atexit handlers, so the ports must be released before it.
        std::_Exit(130);
    });
}

bool CTesselApp::InitInstance(IWindowServices& window, const ModalRun& runModal)
{
    const char* tracePath = std::getenv("FLASHWRIGHT_TRACE");
    // Declared before the tracer that uses it, so destroyed after it.
    std::unique_ptr<TraceSink> trace;
    std::optional<TracingLine> tracer; // outlives the dialog's last use of the line
    CTesselDlg dlg(window);
    if (tracePath && *tracePath) {
        trace = std::make_unique<TraceSink>(std::string(tracePath));
        tracer.emplace(dlg.Port(), dlg.Search(), *trace);
        dlg.Ports().SetLine(*tracer, *tracer);
    }
    runModal([&dlg] { return dlg.OnInitDialog(); });
    return false;
}
