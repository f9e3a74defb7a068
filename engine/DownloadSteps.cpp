/*
 * Holds the two ends of a run as plain data conversions: MakeDownloadRequest gathers the inspected
 * package and the device's values into one request, and EndingOf sorts the result into one of four
 * endings with its message boxes. Neither talks to the device or the view; the caller shows the
 * boxes, before or after the controls go back as beforeControls says.
 */
#include "engine/DownloadSteps.h"

const char kDownloadFailedText[] =
    " D O W N L O A D  F A I L E D ! ! ! \r\n\r\n P l e a s e   r e t r y   a g a i n ,\r\n"
    " a f t e r   r e c o n n e c t   t h e   U S B   c a b l e .";
// The size counts the closing null, hence the minus 1; a changed space or line break that alters
// the length stops the build.
static_assert(sizeof kDownloadFailedText - 1 == 140);
const char kDownloadCompletedText[] = "Download completed!";

namespace {

const char kDownloadFailedPlainText[] = "DOWNLOAD FAILED!!! Please retry again, after reconnect the USB cable.";

EndingBox PlainBox(const char* text)
{
    return {text, text, false};
}

// The box of a run that stopped at once, and whether it comes before the
// controls are given back.
std::pair<EndingBox, bool> ExitBox(RunExit exit)
{
    // EndingOf handles None, and any result that carries a changed package, before it gets here;
    // they are listed so that the switch names each case and share the "File incorrect!" box.
    switch (exit) {
    case RunExit::WrongModel: return {PlainBox("Not correct model! Download failed."), true};
    case RunExit::FileOpenFailed: return {PlainBox("File open failed!"), false};
    case RunExit::NoGps: return {PlainBox("KZT3 is No GPS, can't download."), false};
    case RunExit::FileIncorrect:
    case RunExit::PackageChanged:
    case RunExit::None: break;
    }
    return {PlainBox("File incorrect!"), false};
}

} // namespace

DownloadRequest MakeDownloadRequest(const std::string& path, const InspectedPackage& package,
                                    const DeviceValues& device, const DeviceVersions& lastQuery, bool logEnabled)
{
    DownloadRequest request;
    request.packagePath = path;
    request.package = package.fields;
    request.inspection = package.rules;
    request.packageDigest = package.report.digest;
    request.deviceModel = device.model;
    request.deviceUi = device.ui;
    request.deviceRd = device.rd;
    request.deviceGps = device.gps;
    // A query that did not connect passes an empty port, even if it holds a name.
    request.devicePort = lastQuery.connected ? lastQuery.port : std::string();
    request.logEnabled = logEnabled;
    return request;
}

DownloadEnding EndingOf(const DownloadResult& result)
{
    DownloadEnding ending;
    // Only the address is kept, here and in changedPackage below, so result must outlive the
    // ending.
    ending.run = &result;
    ending.deviceLost = result.cause == FailureCause::PortLost;
    // Tested first, so a changed package decides the ending whatever exit says; beforeControls
    // stays false.
    if (result.changedPackage) {
        // One the inspection takes without a word still gets the box that
        // says the file is not the one shown.
        ending.kind = RunEnding::PackageChanged;
        ending.changedPackage = &*result.changedPackage;
        if (result.changedPackage->messages.empty())
            ending.boxes.push_back(PlainBox(kNotCorrectFileText));
    } else if (result.exit != RunExit::None) {
        ending.kind = RunEnding::EarlyExit;
        const auto [box, beforeControls] = ExitBox(result.exit);
        ending.boxes.push_back(box);
        ending.beforeControls = beforeControls;
    } else if (result.Completed()) {
        ending.kind = RunEnding::Completed;
        ending.boxes.push_back(PlainBox(kDownloadCompletedText));
        ending.beforeControls = true;
    } else {
        ending.kind = RunEnding::Failed;
        ending.boxes.push_back({kDownloadFailedText, kDownloadFailedPlainText, true});
        ending.beforeControls = true;
    }
    return ending;
}
