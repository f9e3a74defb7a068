#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/lib/Commands.h"
#include "serial/PortInfo.h"

// The record of one device flashed: what the station (and `download
// --record`) appends to the record file and puts into the database.

// The package as a record names it.
struct RecordedPackage {
    std::string file;   // the file's name, without its folder
    uint64_t size = 0;  // bytes
    std::string sha256; // of the whole file, 64 lower-case hex digits
    InspectedPackage inspected;
};
// The package file at path as inspected; the size and hash are of the bytes
// the devices get (the private copy's). Empty sha256 when it cannot be read.
RecordedPackage DescribePackage(const std::string& path, const InspectedPackage& inspected);

struct DeviceRecordFacts {
    std::string id;      // NewRecordId()
    std::string station; // --name, by default the host's name
    SerialPortInfo port; // as the ports listing knew the port when the device was seen
    const RecordedPackage* package = nullptr;
    DeviceVersions before; // the version query before the download
    DeviceDownload download;
    std::chrono::system_clock::time_point started, ended;
};
// The record, one JSON object with its fields in a fixed order (see the man
// page's RECORDS section).
nlohmann::ordered_json DeviceRecordJson(const DeviceRecordFacts& facts);

// The time in UTC as ISO 8601 with milliseconds: "2027-01-02T13:45:00.123Z".
std::string IsoUtcTime(std::chrono::system_clock::time_point time);
