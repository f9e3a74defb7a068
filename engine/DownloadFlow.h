#pragma once
#include <optional>
#include <string>

#include "engine/DownloadSteps.h"

// The whole download as every face runs it, from the version query at the
// click to the versions read after a completed run. The face shows; the
// flow decides what comes when.

class IDownloadView {
public:
    virtual ~IDownloadView() = default;
    // A version query's result: the one at the click, and the one after a
    // completed run.
    virtual void ShowVersions(const DeviceVersions& versions) = 0;
    // The ending's boxes (and for a changed package, the package shown again).
    virtual void ShowEnding(const DownloadEnding& ending) = 0;
    // Whether the versions are read again at once after a completed run,
    // while the run still holds the port; when not, the face reads them
    // itself after the controls are back.
    virtual bool ReadsVersionsAfterRun() = 0;
    // The run is over: the controls go back, then what the ending shows after
    // them (ShowEnding when !ending.beforeControls, and versionsAfter).
    virtual void GiveControlsBack(const DownloadEnding& ending, const std::optional<DeviceVersions>& versionsAfter) = 0;
};

// At the click: the device's values lose their UI version when the device
// lacks a firmware part, and the request is made from them.
DownloadRequest RequestAtClick(const std::string& path, const InspectedPackage& package, DeviceValues& device,
                               const DeviceVersions& lastQuery, bool logEnabled);

// The run of request and its ending shown through the view, up to the
// controls given back.
DownloadResult RunAndShowDownload(ISerialLine& line, IDeviceSearch& search, const DownloadRequest& request,
                                  IDownloadSink& sink, IDownloadView& view);

// The version query at the click, shown, then the run of the package at path
// with the versions it found.
DownloadResult QueryRunAndShowDownload(ISerialLine& line, IDeviceSearch& search, const std::string& path,
                                       const InspectedPackage& package, bool logEnabled, IDownloadSink& sink,
                                       IDownloadView& view);
