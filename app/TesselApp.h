#pragma once

// The application object: starts the tool by running the main dialog
// modally; when the dialog's run ends, so does the process.
class CTesselApp {
public:
    // Builds the window (icon and fonts), constructs the dialog, runs it
    // modally (its start-up runs before the window first shows). Always false:
    // no message loop follows the dialog.
    bool InitInstance();
};
