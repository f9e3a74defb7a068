#include "engine/DownloadSteps.h"

const char kDownloadFailedText[] =
    " D O W N L O A D  F A I L E D ! ! ! \r\n\r\n P l e a s e   r e t r y   a g a i n ,\r\n"
    " a f t e r   r e c o n n e c t   t h e   U S B   c a b l e .";
static_assert(sizeof kDownloadFailedText - 1 == 140);
const char kDownloadCompletedText[] = "Download completed!";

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
    request.devicePort = lastQuery.connected ? lastQuery.port : std::string();
    request.logEnabled = logEnabled;
    return request;
}

RunEnding EndingOf(const DownloadResult& result)
{
    if (result.changedPackage)
        return RunEnding::PackageChanged;
    if (!result.exitMessage.empty())
        return RunEnding::EarlyExit;
    return result.Completed() ? RunEnding::Completed : RunEnding::Failed;
}

std::vector<std::string> EndingMessages(const DownloadResult& result)
{
    switch (EndingOf(result)) {
    case RunEnding::PackageChanged: {
        PackageGroup group;
        group.Show(PackageViewSteps(*result.changedPackage, InspectionEntry::FileNameBox));
        if (group.messages.empty())
            group.messages.emplace_back(kNotCorrectFileText);
        return group.messages;
    }
    case RunEnding::EarlyExit: return {result.exitMessage};
    case RunEnding::Failed: return {kDownloadFailedText};
    case RunEnding::Completed: break;
    }
    return {kDownloadCompletedText};
}
