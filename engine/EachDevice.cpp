/*
 * Gives several devices their own package copies and threads. PackageSnapshot ties a copied file's
 * folder to an object's lifetime, and EachDevice groups the ports, then runs one flow per usable
 * device.
 */
#include "engine/EachDevice.h"

#include <filesystem>
#include <thread>

#include "engine/PrivateFolder.h"
#include "platform/Utf8Path.h"
#include "serial/PortInfo.h"
#include "serial/PortList.h"

namespace fs = std::filesystem;

PackageSnapshot::PackageSnapshot(const std::string& source) : m_dir(MakePrivateFolder())
{
    if (m_dir.empty())
        return;
    const fs::path copy = PathFromUtf8(m_dir) / PathFromUtf8(source).filename();
    std::error_code error;
    if (fs::copy_file(PathFromUtf8(source), copy, error))
        m_path = Utf8FromPath(copy);
}

PackageSnapshot::~PackageSnapshot()
{
    RemoveSnapshotFolder(m_dir);
}

void RemoveSnapshotFolder(const std::string& dir)
{
    std::error_code error;
    if (!dir.empty())
        fs::remove_all(PathFromUtf8(dir), error);
}

// named is declared before devices and so is set first, which the choice of ports relies on.
EachDevice::EachDevice(const std::vector<std::string>& ports)
    : named(!ports.empty()), devices(GroupByDevice(named ? ports : ListSystemSerialPorts()))
{
    for (const PortNames& device : devices)
        problems.push_back(PortPathProblem(device.port));
}

void EachDevice::Run(const std::function<void(std::size_t device)>& flow) const
{
    std::vector<std::thread> threads;
    // Skipped devices keep their index, so i fits both devices and problems. Flows run
    // concurrently and must guard what they share; the joins keep the captured reference valid.
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (problems[i].empty())
            threads.emplace_back([&flow, i] { flow(i); });
    for (auto& thread : threads)
        thread.join();
}
