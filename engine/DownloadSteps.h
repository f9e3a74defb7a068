#pragma once
#include <string>

#include "engine/DeviceView.h"
#include "engine/PackageView.h"
#include "protocol/Download.h"

// The download as every face runs it: the request made at the click from
// what the inspection and the version query found, and how the run ends for
// the person who started it.

// The exact text of the failed-download message box.
extern const char kDownloadFailedText[];
extern const char kDownloadCompletedText[];

// The request for a run of the package at path. device: as kept after the
// version query made at the click (see DeviceValues::ForgetUiWhenIncomplete);
// lastQuery: that query's result, whose port the run checks a device against.
DownloadRequest MakeDownloadRequest(const std::string& path, const InspectedPackage& package,
                                    const DeviceValues& device, const DeviceVersions& lastQuery, bool logEnabled);

// How a run ends in the window, each with its own message box.
enum class RunEnding {
    PackageChanged, // nothing sent: the window shows the package as the run read it
    EarlyExit,      // the run's own exit message ("File incorrect!", a refusal, ...)
    Failed,         // kDownloadFailedText with the error icon
    Completed,      // kDownloadCompletedText
};
RunEnding EndingOf(const DownloadResult& result);

// The message boxes the run's end brings, in order (for a changed package,
// those of the inspection the run made).
std::vector<std::string> EndingMessages(const DownloadResult& result);
