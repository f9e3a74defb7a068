#pragma once

struct serial_struct; // <linux/serial.h>

// Asks a serial driver to pass received bytes on at once (ASYNC_LOW_LATENCY;
// ftdi_sio then sets its adapter's latency timer from 16 ms to 1 ms) and puts
// back what was there. Terminals without serial settings (pseudo-terminals)
// and drivers that refuse are left alone, silently.
class LowLatencyRequest {
public:
    // ioctl(2) for TIOCGSERIAL and TIOCSSERIAL; tests put in a fake driver.
    using SerialIoctl = int (*)(int fd, unsigned long request, serial_struct* settings);
    static int SystemIoctl(int fd, unsigned long request, serial_struct* settings);

    explicit LowLatencyRequest(SerialIoctl call = SystemIoctl) : m_call(call) {}

    // Sets the flag on the open port fd unless it is set already.
    void Apply(int fd);
    // Clears the flag again if Apply set it; call before closing fd.
    void Restore(int fd);

private:
    SerialIoctl m_call;
    bool m_applied = false;
};
