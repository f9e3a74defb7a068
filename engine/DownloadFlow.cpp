/*
 * Runs a download and decides when the view hears of it: query, request, run, ending, controls
 * back. QueryRunAndShowDownload starts with a fresh query and hands over to RunAndShowDownload,
 * which a caller holding a request can also enter directly.
 */
#include "engine/DownloadFlow.h"

DownloadRequest RequestAtClick(const std::string& path, const InspectedPackage& package, DeviceValues& device,
                               const DeviceVersions& lastQuery, bool logEnabled)
{
    // Must come before the request is made, which copies the ui text; the caller's device keeps
    // the change too.
    device.ForgetUiWhenIncomplete();
    return MakeDownloadRequest(path, package, device, lastQuery, logEnabled);
}

DownloadResult RunAndShowDownload(ISerialLine& line, IDeviceSearch& search, const DownloadRequest& request,
                                  IDownloadSink& sink, IDownloadView& view)
{
    DownloadResult result = RunDownload(line, search, request, sink);
    // The ending points into result, so the view may use it only while result lives.
    const DownloadEnding ending = EndingOf(result);
    if (ending.beforeControls)
        view.ShowEnding(ending);
    std::optional<DeviceVersions> versionsAfter;
    if (ending.kind == RunEnding::Completed && view.ReadsVersionsAfterRun())
        versionsAfter = QueryDeviceVersions(line, search);
    view.GiveControlsBack(ending, versionsAfter);
    return result;
}

DownloadResult QueryRunAndShowDownload(ISerialLine& line, IDeviceSearch& search, const std::string& path,
                                       const InspectedPackage& package, bool logEnabled, IDownloadSink& sink,
                                       IDownloadView& view)
{
    const DeviceVersions versions = QueryDeviceVersions(line, search);
    view.ShowVersions(versions);
    DeviceValues device;
    device.Keep(versions);
    return RunAndShowDownload(line, search, RequestAtClick(path, package, device, versions, logEnabled), sink, view);
}
