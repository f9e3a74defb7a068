#include "serial/DeviceSearch.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr uint32_t kProbeLimitMs = 50;                 // one listening try
constexpr std::chrono::milliseconds kSearchPause{100}; // between listing and probing
constexpr uint8_t kFoundReply = 0xFE;
constexpr int kFoundReplyLength = 3;

bool ListenForBeacon(ISerialLine& line, uint8_t beacon, int tries)
{
    // A wrong byte uses up a try just as silence does; 3 tries on a silent port take about 150 ms.
    for (int i = 0; i < tries; ++i) {
        uint8_t byte = 0;
        if (line.ReadByte(kProbeLimitMs, &byte) && byte == beacon)
            return true;
    }
    return false;
}

} // namespace

void DeviceSearch::SetPortListSource(PortListSource ports)
{
    m_ports = std::move(ports);
}

void DeviceSearch::NoteInUse(const std::string& portName)
{
    if (std::find(m_portsInUse.begin(), m_portsInUse.end(), portName) == m_portsInUse.end())
        m_portsInUse.push_back(portName);
}

bool DeviceSearch::OpenToListen(const std::string& portName, uint32_t baudRate)
{
    const LineError error = m_line.Open(portName, baudRate);
    if (error == LineError::InUse)
        NoteInUse(portName);
    return error == LineError::None;
}

// Another program may have claimed the port since it was opened: it is then
// in use, and passed over.
bool DeviceSearch::FoundOn(const std::string& portName, uint8_t beacon, int tries)
{
    if (!ListenForBeacon(m_line, beacon, tries))
        return false;
    if (m_claim.Take(portName))
        return true;
    NoteInUse(portName);
    return false;
}

std::vector<std::string> DeviceSearch::ListPorts() const
{
    return m_ports ? m_ports() : ListSystemSerialPorts();
}

SearchResult DeviceSearch::Find(uint8_t beacon, uint32_t baudRate, int tries)
{
    m_portList = ListPorts();
    m_portsInUse.clear();
    if (m_portList.empty())
        return {SearchError::NoPorts, {}};
    std::this_thread::sleep_for(kSearchPause);

    bool found = !m_lastPort.empty() && OpenToListen(m_lastPort, baudRate) && FoundOn(m_lastPort, beacon, tries);
    for (size_t i = 0; !found && i < m_portList.size(); ++i) {
        if (OpenToListen(m_portList[i], baudRate) && FoundOn(m_portList[i], beacon, tries)) {
            m_lastPort = m_portList[i];
            found = true;
        }
    }
    if (!found)
        return {SearchError::NotFound, {}};
    for (int i = 0; i < kFoundReplyLength; ++i)
        m_line.WriteByte(kFoundReply);
    m_line.Close();
    return {SearchError::None, m_lastPort};
}

bool HearsBeacon(ISerialLine& line, const std::string& portName, uint8_t beacon, uint32_t baudRate, int tries)
{
    const bool heard = line.Open(portName, baudRate) == LineError::None && ListenForBeacon(line, beacon, tries);
    // Reached even when the open failed.
    line.Close();
    return heard;
}
