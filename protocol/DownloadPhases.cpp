// What the download phases share: the ends of a part, the search for the
// run's device and the trailers of the package's sections.
#include "protocol/DownloadPhases.h"

#include "protocol/Link.h"
#include "protocol/VersionQuery.h"

namespace {

// The UI version query on the port just found, which the query's own search
// tries first: its model must be the model of the device the run is for.
std::optional<Failure> ConfirmModelOn(PhaseContext& context, const std::string& port)
{
    uint8_t word[2] = {};
    const bool answered = QueryExchange(context.line, context.search, "UIV", word, sizeof word, kQueryLimitMs);
    context.line.Close();
    if (!answered || context.search.LastPort() != port)
        return context.transfer.NoAnswer("model check");
    if (KnownModel(DecodeVersionWord(word[0], word[1]).model) != context.request.deviceModel)
        return Failure{FailureCause::Model, "model check"};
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

std::optional<Failure> FindTheDevice(PhaseContext& context, std::string& port)
{
    const Failure notFound{FailureCause::NoAnswer, "search"};
    if (!SearchForDevice(context.search, kDownloadSearchTries))
        return notFound;
    port = context.search.LastPort();
    if (!context.devicePort.empty() && port != context.devicePort) {
        if (auto failure = ConfirmModelOn(context, port))
            return failure;
        // The query's session is over: the device is found again for the phase.
        if (!SearchForDevice(context.search, kDownloadSearchTries) || context.search.LastPort() != port)
            return notFound;
    }
    context.devicePort = port;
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
