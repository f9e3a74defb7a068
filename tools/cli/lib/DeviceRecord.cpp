/*
 * Builds the JSON record of one flashed device. DescribePackage takes the package file's name,
 * size and hash, and DeviceRecordJson later joins them with the port, the versions before and
 * after, and the outcome of the download. Where the run itself reported the package's size and
 * hash, those replace the ones taken beforehand. The helpers keep no state, so a record depends on
 * the facts passed in and the tool's version.
 */
#include "cli/lib/DeviceRecord.h"

#include <cstdio>
#include <filesystem>

#include "FlashwrightVersion.h"
#include "platform/Sha256.h"
#include "platform/Utf8Path.h"

namespace {

nlohmann::ordered_json UsbJson(const SerialPortInfo& port)
{
    // Joined only when both halves are known, so a record never holds half an ID such as "1234:".
    const std::string vidPid = port.vid.empty() || port.pid.empty() ? "" : port.vid + ":" + port.pid;
    return {{"vid_pid", TextOrNull(vidPid)},
            {"serial", TextOrNull(port.serial)},
            {"by_id", TextOrNull(port.byId)},
            {"manufacturer", TextOrNull(port.manufacturer)},
            {"product", TextOrNull(port.product)}};
}

// The package; its size and hash those of the bytes the run read and sent,
// when it read them.
nlohmann::ordered_json PackageJson(const RecordedPackage* package, const std::optional<DownloadResult>& run)
{
    if (!package)
        return nullptr;
    // The hash tells whether the run read the package. Size and hash switch together, so both
    // describe the same bytes.
    const bool read = run && !run->packageSha256.empty();
    return {{"file", package->file},
            {"size", read ? run->packageSize : package->size},
            {"sha256", TextOrNull(read ? run->packageSha256 : package->sha256)},
            {"versions", PackageVersionsJson(package->inspected.fields)}};
}

// Why the device got no complete download, as plainly as the report can say.
std::string ReasonOf(const DeviceDownload& download)
{
    const DownloadReport& report = download.report;
    // A problem noted for the device outranks whatever the report says.
    if (!download.problem.empty())
        return download.problem;
    // A completed run leaves here, even with an empty reason, so the text of a message box is
    // never taken for a failure.
    if (report.result == DownloadVerdict::Completed || !report.reason.empty())
        return report.reason;
    if (report.result == DownloadVerdict::Refused && !report.plainMessages.empty())
        return "the package was refused: " + report.plainMessages.back();
    return {};
}

// The seconds between two times to the millisecond, as a number with at most
// three decimals.
double SecondsBetween(std::chrono::system_clock::time_point started, std::chrono::system_clock::time_point ended)
{
    // Whole milliseconds are divided last: 34,567 ms become 34.567.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ended - started).count();
    return static_cast<double>(ms) / 1000.0;
}

} // namespace

RecordedPackage DescribePackage(const std::string& path, const InspectedPackage& inspected)
{
    const std::filesystem::path file = PathFromUtf8(path);
    std::error_code error;
    // The error_code form does not throw; a file whose size cannot be read is recorded with size
    // 0.
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    return {Utf8FromPath(file.filename()), error ? 0 : static_cast<uint64_t>(size), Sha256OfFile(path), inspected};
}

nlohmann::ordered_json DeviceRecordJson(const DeviceRecordFacts& facts)
{
    const DownloadReport& report = facts.download.report;
    // Versions count as read after the download only if it completed and the device answered;
    // otherwise "after" is null.
    const bool readAfter = report.result == DownloadVerdict::Completed && report.versions.connected;
    // Each inner pair becomes a key and its value, and ordered_json keeps them in the order
    // written here. Without a run "parts" is an empty array, not null.
    return {{"id", facts.id},
            {"station", facts.station},
            {"tool_version", kFlashwrightVersion},
            {"port", TextOrNull(facts.port.path.empty() ? facts.download.port : facts.port.path)},
            {"usb", UsbJson(facts.port)},
            {"package", PackageJson(facts.package, report.run)},
            {"before", DeviceVersionsJson(facts.before)},
            {"after", readAfter ? DeviceVersionsJson(report.versions) : nlohmann::ordered_json()},
            {"parts", report.run ? PartsJson(*report.run) : nlohmann::ordered_json::array()},
            {"result", DownloadVerdictName(report.result)},
            {"reason", TextOrNull(ReasonOf(facts.download))},
            {"started", IsoUtcTime(facts.started)},
            {"ended", IsoUtcTime(facts.ended)},
            {"seconds", SecondsBetween(facts.started, facts.ended)}};
}

std::string IsoUtcTime(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    // Floor, unlike a cast, also holds before 1970: 1 ms before the epoch gives 1969-12-31 and
    // 23:59:59.999, not a negative time of day.
    const auto ms = floor<milliseconds>(time);
    const auto day = floor<days>(ms);
    const year_month_day date{day};
    const hh_mm_ss clock{ms - day};
    char text[32];
    // The casts match the argument types to the format, as the chrono counts may be wider than
    // int.
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}
