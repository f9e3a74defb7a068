/*
 * Collects, while downloads run, the times and port details a device's record needs, and writes
 * the record afterwards. Observer files a Seen under the port string and returns a callback that
 * fills it; Append looks it up by the same string. The mutex guards only the map: the callback
 * writes its Seen without a lock, so Append has to wait until that download is over.
 */
#include "cli/lib/DownloadRecorder.h"

#include "platform/HostName.h"
#include "records/RecordFile.h"
#include "records/RecordId.h"
#include "serial/PortInfo.h"

DownloadRecorder::DownloadRecorder(std::string recordFile, const std::string& package)
    : m_recordFile(std::move(recordFile)), m_station(HostName()), m_created(std::chrono::system_clock::now()),
      m_package(DescribePackage(package, InspectPackageFile(package).package))
{
}

DownloadObserver DownloadRecorder::Observer(const std::string& port, DownloadObserver next)
{
    auto seen = std::make_shared<Seen>();
    seen->started = seen->ended = std::chrono::system_clock::now();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_seen[port] = seen;
    }
    return [seen, next = std::move(next)](const DownloadState& state) {
        // Each state moves the end forward, so the record ends with the last state seen, not when
        // Append runs.
        seen->ended = std::chrono::system_clock::now();
        if (!seen->described && !state.versions.port.empty()) {
            seen->port = DescribeSerialPort(state.versions.port);
            seen->described = true;
        }
        if (next)
            next(state);
    };
}

std::string DownloadRecorder::Append(const std::string& port, const DeviceDownload& download)
{
    DeviceRecordFacts facts;
    facts.id = NewRecordId();
    facts.station = m_station;
    facts.package = &m_package;
    facts.before = download.report.versionsBefore;
    facts.download = download;
    facts.started = m_created;
    facts.ended = std::chrono::system_clock::now();
    std::shared_ptr<Seen> seen;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (auto it = m_seen.find(port); it != m_seen.end())
            seen = it->second;
    }
    if (seen) {
        facts.started = seen->started;
        facts.ended = seen->ended;
        facts.port = seen->port;
    }
    // Reached when no state named a port to the observer; the download's own result may still name
    // it.
    if (facts.port.path.empty() && !download.port.empty())
        facts.port = DescribeSerialPort(download.port);
    return AppendRecord(m_recordFile, DeviceRecordJson(facts));
}
