#pragma once
#include <string>
#include <vector>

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

// A message box: the window's text, the same words without the window's
// letter spacing and line breaks, and whether it has the error icon.
struct EndingBox {
    std::string text;
    std::string plainText;
    bool errorIcon = false;
};

// A run's end as a face shows it.
struct DownloadEnding {
    RunEnding kind = RunEnding::Completed;
    // The boxes of the ending, in order. For a changed package, the boxes its
    // inspection brings come with the package shown again (changedPackage);
    // these are the ones the ending adds.
    std::vector<EndingBox> boxes;
    // The boxes come before the controls are given back (else just after).
    bool beforeControls = false;
    const PackageReport* changedPackage = nullptr;
    const DownloadResult* run = nullptr; // the report of the run that ended
    // The run's port went away: no device is known to be there any more.
    bool deviceLost = false;
};
DownloadEnding EndingOf(const DownloadResult& result);
