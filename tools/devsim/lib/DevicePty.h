#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace devsim {

// The device's end of a pseudo-terminal. The device reads and writes the
// master. It also holds a descriptor of the slave, so that the terminal and
// the line settings a host gave it live on while no host has the port open;
// that descriptor is never read, since the bytes on the slave side belong to
// the host. A symbolic link names the slave for the host.
class DevicePty {
public:
    DevicePty() = default;
    ~DevicePty();
    DevicePty(const DevicePty&) = delete;
    DevicePty& operator=(const DevicePty&) = delete;

    // Creates a terminal in raw mode and points linkPath at its slave
    // (replacing what linkPath named). False when either fails.
    bool Open(const std::string& linkPath);
    // Closes both ends and removes the link: a host holding the port sees a
    // hang-up, a new open finds no port.
    void Close();
    bool IsOpen() const { return m_master >= 0; }
    int MasterFd() const { return m_master; }

    // The baud rate the host set on the port (the master sees the slave's
    // settings); 0 when it cannot be read.
    uint32_t BaudRate() const;
    // What the host wrote, without waiting; 0 when nothing is there.
    size_t Read(uint8_t* buffer, size_t size);
    // Writes without waiting; what finds the host's input full is dropped.
    void Write(const uint8_t* data, size_t size);
    // Bytes the device wrote that the host has not read yet.
    int Unread() const;
    // Drops those bytes.
    void DropUnread();

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_link;
};

} // namespace devsim
