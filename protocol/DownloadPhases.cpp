// What the download phases share: the ends of a part, the search for the
// run's device and the trailers of the package's sections.
#include "protocol/DownloadPhases.h"

#include <algorithm>

#include "protocol/Link.h"
#include "protocol/VersionQuery.h"
#include "serial/PortWatch.h"

namespace {

// How often a phase looks whether a port has appeared when no notice of the
// system's (PortWatch) says so at once: the search's ports need not be files
// the system tells of (a port Wine maps, a list of the user's).
constexpr std::chrono::milliseconds kPortLookInterval{50};

// The run's port is back, or a port is there that was not when the device
// was last found.
bool PortAppeared(const PhaseContext& context)
{
    if (!PortVanished(context.search, context.devicePort))
        return true;
    const std::vector<std::string> present = PresentPorts(context.search);
    const std::vector<std::string>& seen = *context.portsSeen; // taken before the phase's first search
    return std::any_of(present.begin(), present.end(), [&](const std::string& port) {
        return std::find(seen.begin(), seen.end(), port) == seen.end();
    });
}

// The search of a phase. When it does not find the device and the run's port
// has gone, the phase waits within the run's limit for the device to come
// back: each time a port has appeared (the run's own again, or a new one) it
// searches again, for a device whose port is back may take a moment to answer.
// A device that does not come back is a port lost, not a device that does not
// answer. (The search comes first: where the system's word on a port's
// presence is not to be trusted, as for a port Wine maps without listing it, a
// device that answers is never kept waiting.)
std::optional<Failure> SearchForTheRunsDevice(PhaseContext& context)
{
    if (SearchForDevice(context.search, kDownloadSearchTries))
        return std::nullopt;
    if (!PortVanished(context.search, context.devicePort))
        return Failure{FailureCause::NoAnswer, "search"};
    context.bar.WaitForDevice(context.request.deviceReturnLimit);
    const auto deadline = std::chrono::steady_clock::now() + context.request.deviceReturnLimit;
    PortWatch watch({context.devicePort}, {true, kPortLookInterval});
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
        if (PortAppeared(context) && SearchForDevice(context.search, kDownloadSearchTries))
            return std::nullopt;
        watch.WaitForChange(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    }
    return Failure{PortVanished(context.search, context.devicePort) ? FailureCause::PortLost : FailureCause::NoAnswer,
                   "search"};
}

std::string VersionText(const std::optional<VersionWord>& word)
{
    return word ? std::to_string(word->version) : "0";
}

// Whether the versions read are those the run's device may have now: as read
// at the start, or the package's for a part whose phase is over.
bool ReadsAsTheRunsDevice(const PhaseContext& context, const DeviceVersions& versions)
{
    const DownloadRequest& request = context.request;
    const std::string before[3] = {request.deviceUi, request.deviceRd, request.deviceGps};
    const std::string package[3] = {request.package.ui, request.package.rd, request.package.gps};
    const std::string now[3] = {VersionText(versions.ui), VersionText(versions.rd),
                                versions.gpsQueried ? VersionText(versions.gps) : request.deviceGps};
    for (int part = 0; part < 3; ++part) {
        const bool sent = part < context.firmwarePartsBehind;
        if (now[part] != before[part] && !(sent && now[part] == package[part]))
            return false;
    }
    return true;
}

// The version query on the port just found, which the query's own search
// tries first: the device must read as the device the run is for, as far as
// its model and versions tell (two devices alike in both are one here).
std::optional<Failure> ConfirmTheDeviceOn(PhaseContext& context, const std::string& port)
{
    const DeviceVersions versions = QueryDeviceVersions(context.line, context.search);
    context.line.Close();
    if (!versions.connected || versions.port != port || context.search.LastPort() != port)
        return context.transfer.NoAnswer("model check");
    if (versions.Model() != context.request.deviceModel)
        return Failure{FailureCause::Model, "model check"};
    if (!ReadsAsTheRunsDevice(context, versions))
        return Failure{FailureCause::AnotherDevice, "device check"};
    return std::nullopt;
}

} // namespace

PartEnd& PartEnd::Broken(Failure why)
{
    state = PartReport::State::Failed;
    next = Next::EndTheRun;
    failure = std::move(why);
    return *this;
}

PartEnd& PartEnd::Ended(std::optional<Failure> endFailure)
{
    if (endFailure) {
        state = PartReport::State::Failed;
        failure = std::move(endFailure);
    }
    return *this;
}

PartEnd Absent()
{
    return {.state = PartReport::State::Absent};
}

PartEnd Skipped()
{
    return {.state = PartReport::State::Skipped};
}

PartEnd FileIncorrect()
{
    return {.state = PartReport::State::Failed,
            .next = PartEnd::Next::ExitAtOnce,
            .failure = Failure{FailureCause::Trailer, "trailer"}};
}

PartEnd SendPart(PhaseContext& context, const std::function<PartEnd()>& send)
{
    const uint64_t start = context.line.Written();
    PartEnd end = send();
    end.bytesSent = context.line.Written() - start;
    return end;
}

std::vector<std::string> PresentPorts(const IDeviceSearch& search)
{
    std::vector<std::string> ports = search.ListPorts();
    std::erase_if(ports, [&](const std::string& port) { return !search.PortPresent(port); });
    return ports;
}

std::optional<Failure> FindTheDevice(PhaseContext& context, std::string& port)
{
    const Failure notFound{FailureCause::NoAnswer, "search"};
    if (!context.portsSeen)
        context.portsSeen = PresentPorts(context.search);
    if (auto failure = SearchForTheRunsDevice(context))
        return failure;
    port = context.search.LastPort();
    if (!context.devicePort.empty() && port != context.devicePort) {
        if (auto failure = ConfirmTheDeviceOn(context, port))
            return failure;
        // The query's session is over: the device is found again for the phase.
        if (!SearchForDevice(context.search, kDownloadSearchTries) || context.search.LastPort() != port)
            return notFound;
    }
    context.devicePort = port;
    context.portsSeen = PresentPorts(context.search);
    return std::nullopt;
}

std::optional<Failure> FindTheDeviceAndOpen(PhaseContext& context, std::string& port)
{
    if (auto failure = FindTheDevice(context, port))
        return failure;
    context.line.Open(port, kLinkBaud);
    return std::nullopt;
}

bool ReadTrailer(CPackageFile& file, uint32_t markerOffset, uint8_t tag[3])
{
    uint8_t marker[4];
    ResetReply(marker, sizeof marker);
    ResetReply(tag, 3);
    file.Seek(markerOffset, CPackageFile::begin);
    file.Read(marker, sizeof marker);
    file.Read(tag, 3);
    return HasTag(marker, kMarker);
}
