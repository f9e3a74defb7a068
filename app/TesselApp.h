#pragma once
#include <functional>

#include "ui/services/WindowServices.h"

// The application object: starts the tool by running the main dialog
// modally on a toolkit's window; when the dialog's run ends, so does the
// process. The same for the window of every toolkit.
class CTesselApp {
public:
    // Makes a request from outside to end the program (OnEndRequest: SIGINT,
    // SIGTERM, SIGHUP; the console's events on Windows) put back every port
    // the program holds as it was found (ReleaseAllPortsForExit) before the
    // program ends with 130, as the command line does. Call first, before
    // any other thread (the toolkit's included) is started.
    static void PutPortsBackOnEndRequest();

    // Runs the toolkit's window modally: onInitDialog first, before the
    // window shows, then until the window's own close command ends the run.
    using ModalRun = std::function<void(const std::function<bool()>& onInitDialog)>;

    // Constructs the dialog on the window (the line to the device traced into
    // the file that FLASHWRIGHT_TRACE names, when it names one) and runs it
    // with runModal. The window must outlive the call: the dialog's
    // destructor waits for its worker threads, which may still hand requests
    // to the window meanwhile. Always false: no message loop follows the
    // dialog.
    bool InitInstance(IWindowServices& window, const ModalRun& runModal);
};
