#pragma once
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "cli/lib/Commands.h"
#include "cli/lib/DeviceRecord.h"

// What `download --record FILE` appends to the record file: one record per
// device, timed and with its port's USB identity taken while its download
// runs (a port lost at the end has none left to tell).
class DownloadRecorder {
public:
    // Describes the package at path (its hash, as read now) for every record.
    DownloadRecorder(std::string recordFile, const std::string& package);
    DownloadRecorder(const DownloadRecorder&) = delete;
    DownloadRecorder& operator=(const DownloadRecorder&) = delete;

    // The observer of the download of the device on port (empty for the one
    // device of a download that searches): it keeps the times and, once the
    // device's port is known, what the system knows of it, then calls next.
    // Any thread; each download's observer on the download's own thread.
    DownloadObserver Observer(const std::string& port, DownloadObserver next);
    // Appends the device's record, once every download is over; why it could
    // not be written, empty when it was.
    std::string Append(const std::string& port, const DeviceDownload& download);

private:
    struct Seen {
        std::chrono::system_clock::time_point started, ended;
        SerialPortInfo port;
        bool described = false;
    };

    const std::string m_recordFile;
    const std::string m_station;
    const std::chrono::system_clock::time_point m_created;
    RecordedPackage m_package;
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<Seen>> m_seen;
};
