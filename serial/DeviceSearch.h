#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "serial/PortClaim.h"
#include "serial/PortList.h"
#include "serial/SerialLine.h"

// Why a search did not find the device.
enum class SearchError {
    None,
    NotFound, // no listed port gave the beacon
    NoPorts,  // the port list is empty
};

// Where the device was found, or why it was not.
struct SearchResult {
    SearchError error = SearchError::None;
    std::string port; // empty unless found

    bool Found() const { return error == SearchError::None; }
};

// The search for the device's port: the seam the protocol finds the device
// through, apart from the line it then talks over. DeviceSearch implements it
// over a line; a tracing line may wrap another search to record it.
class IDeviceSearch {
public:
    virtual ~IDeviceSearch() = default;

    // Listens on the ports for the beacon at the baud rate, tries times on
    // each; the port where it came is answered and closed again.
    virtual SearchResult Find(uint8_t beacon, uint32_t baudRate, int tries) = 0;
    // The port on which the device was last found; empty before that.
    virtual std::string LastPort() const = 0;
    // The ports a search would walk now, in its order.
    virtual std::vector<std::string> ListPorts() const = 0;
    // Whether the port is there at all: a pulled USB adapter's port is gone.
    virtual bool PortPresent(const std::string& port) const = 0;
    // Ends the claim on the port where the device was found (PortClaim):
    // from a search that finds the device until then, no other program may
    // open that port.
    virtual void ReleaseClaim() = 0;
};

// Whether a port that was there (a non-empty name) has gone.
inline bool PortVanished(const IDeviceSearch& search, const std::string& port)
{
    return !port.empty() && !search.PortPresent(port);
}

// The search on a line: listens on the last port first, then on every listed
// port, without sending anything until the beacon came. The port where it
// came is claimed for this process (PortClaim; a port another program claims
// is in use, as one it holds open), gets the found reply (three 0xFE) and is
// closed; the claim lasts until ReleaseClaim, the next find on another port
// or the search's end; after a failed search
// the last port that opened stays open until the line's next Open or Close.
// The port list is asked for afresh at every search; an empty one gives
// NoPorts at once, else the search first pauses 100 ms.
class DeviceSearch : public IDeviceSearch {
public:
    explicit DeviceSearch(ISerialLine& line) : m_line(line) {}

    SearchResult Find(uint8_t beacon, uint32_t baudRate, int tries) override;
    std::string LastPort() const override { return m_lastPort; }
    std::vector<std::string> ListPorts() const override;
    // The system's word (PortExists).
    bool PortPresent(const std::string& port) const override { return PortExists(port); }
    void ReleaseClaim() override { m_claim.Release(); }

    // Replaces the list the search walks (tests, the simulated device, --port);
    // without one it walks the host's serial ports.
    void SetPortListSource(PortListSource ports);
    // The port to try first at the next search, as if the device had been
    // found there.
    void SetLastPort(std::string port) { m_lastPort = std::move(port); }
    // The list the last search walked.
    const std::vector<std::string>& PortList() const { return m_portList; }
    // The ports the last search could not open because another program
    // holds them.
    const std::vector<std::string>& PortsInUse() const { return m_portsInUse; }

private:
    // Opens a port to listen on; notes a port another program holds.
    bool OpenToListen(const std::string& portName, uint32_t baudRate);
    void NoteInUse(const std::string& portName);
    // The beacon came on the port just opened, and the port is now claimed.
    bool FoundOn(const std::string& portName, uint8_t beacon, int tries);

    ISerialLine& m_line;
    PortListSource m_ports;
    std::vector<std::string> m_portList;
    std::vector<std::string> m_portsInUse;
    std::string m_lastPort;
    PortClaim m_claim;
};

// The search's probe on one port: opens it at baudRate, listens for the
// beacon byte with the search's tries, and closes it. Sends nothing, so the
// device goes on beaconing. True when the beacon came.
bool HearsBeacon(ISerialLine& line, const std::string& portName, uint8_t beacon, uint32_t baudRate, int tries);
