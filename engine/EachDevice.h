#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "serial/PortGroups.h"

// Downloads to several devices at once: the ports put together by device
// (GroupByDevice), the one reading of the package that every device gets,
// and a flow for each device on a thread of its own.

// A copy of a file in a fresh private folder of the temporary files
// (MakePrivateFolder), removed with the object. A package file is opened
// without sharing: each device reads a copy of its own.
class PackageSnapshot {
public:
    explicit PackageSnapshot(const std::string& source);
    ~PackageSnapshot();
    PackageSnapshot(const PackageSnapshot&) = delete;
    PackageSnapshot& operator=(const PackageSnapshot&) = delete;
    // Empty when the copy could not be made.
    const std::string& Path() const { return m_path; }
    const std::string& Folder() const { return m_dir; }

private:
    const std::string m_dir;
    std::string m_path;
};
// Removes the folder and all in it; nothing for an empty name.
void RemoveSnapshotFolder(const std::string& dir);

// The devices of the ports given, or of the system's serial ports when none
// are, with why each cannot be used (PortPathProblem; empty when it can).
struct EachDevice {
    explicit EachDevice(const std::vector<std::string>& ports);

    bool named = false; // the ports were given
    std::vector<PortNames> devices;
    std::vector<std::string> problems;

    // flow(i) for every device i that can be used, each on a thread of its
    // own, all at once; returns when all have ended.
    void Run(const std::function<void(std::size_t device)>& flow) const;
};
