#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <termios.h>
#include <vector>

// One pseudo-terminal standing in for a serial line. The host side is the
// slave path given to CSerialPort; the test plays the device on the master.
// The line keeps its own slave descriptor open (as a device stays attached
// while the host closes and reopens the port), through which the test also
// sees the line settings the host gave.
class PtyStandIn {
public:
    PtyStandIn();
    ~PtyStandIn();
    PtyStandIn(const PtyStandIn&) = delete;
    PtyStandIn& operator=(const PtyStandIn&) = delete;

    const std::string& Path() const { return m_path; }
    int Master() const { return m_master; }

    // Device side: write bytes towards the host.
    void Send(const std::vector<uint8_t>& bytes);
    // Device side: everything that arrives within the time span.
    std::vector<uint8_t> ReceiveFor(std::chrono::milliseconds span);
    // Device side: reads until count bytes came or the limit passed.
    std::vector<uint8_t> ReceiveUpTo(size_t count, std::chrono::milliseconds limit);
    // Waits until bytes sent by the device sit in the host's input queue.
    bool WaitHostInput(std::chrono::milliseconds limit) const;
    // The line settings as the host side holds them, and as another program
    // (a terminal program) sets them.
    termios HostSettings() const;
    void SetHostSettings(const termios& settings);
    // Whether the line was opened by path since the last call (or since it
    // was made); the line's own descriptors do not count.
    bool HostOpened();
    // The device goes away: the master side is closed.
    void Vanish();

private:
    int m_master = -1;
    int m_slave = -1;
    int m_openWatch = -1; // inotify on the slave path
    std::string m_path;
};

// The settings as one comparable text: flags, speeds and control characters.
std::string SettingsText(const termios& settings);

// Thread CPU time and wall time of a call, to tell blocking waits from spinning.
struct CallCost {
    std::chrono::milliseconds wall;
    std::chrono::milliseconds cpu;
};
CallCost MeasureCall(const std::function<void()>& call);
