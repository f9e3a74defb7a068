#pragma once
#include <cstdint>

// How the download-file fuzz program sets up a download, taken from the
// first byte of its input (the rest is the package file).
struct DownloadOptions {
    // The device already has this firmware part (its version text equals the
    // package's), so the Recovery Mode rule skips the phase: UI, RD, GPS.
    bool deviceHas[3] = {};
    bool recoveryMode = false;
    uint8_t deviceModel = 3;      // 0 (query failed), 1, 2 or 3
    bool inspectedByOpen = false; // the Open command inspected the file, not the file-name box

    static DownloadOptions Decode(uint8_t byte)
    {
        DownloadOptions o;
        for (int i = 0; i < 3; ++i)
            o.deviceHas[i] = byte & (1 << i);
        o.recoveryMode = byte & 0x08;
        o.deviceModel = (byte >> 4) & 3;
        o.inspectedByOpen = byte & 0x40;
        return o;
    }

    uint8_t Encode() const
    {
        uint8_t byte = 0;
        for (int i = 0; i < 3; ++i)
            byte |= deviceHas[i] ? 1 << i : 0;
        byte |= recoveryMode ? 0x08 : 0;
        byte |= static_cast<uint8_t>((deviceModel & 3) << 4);
        byte |= inspectedByOpen ? 0x40 : 0;
        return byte;
    }
};
