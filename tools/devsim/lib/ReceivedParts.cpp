/*
 * Saves the received data to disk, one binary file for each part and a text file for the moment of
 * the first byte. Both functions stop at the first failure and name the file in the error.
 */
#include "devsim/lib/ReceivedParts.h"

#include <cstdint>
#include <fstream>
#include <vector>

namespace devsim {

bool WriteReceivedParts(const Received& received, const std::string& folder, std::string* error)
{
    const struct {
        const char* name;
        // A reference, so large images are not copied for the table.
        const std::vector<uint8_t>& bytes;
    } parts[] = {
        {"ui.bin", received.ui},
        {"rd.bin", received.rd},
        {"gps.bin", received.gps},
        {"sound.bin", received.sound},
        {"database.bin", received.database},
    };
    for (const auto& part : parts) {
        const std::string path = folder + "/" + part.name;
        // Truncating makes a part that was not received replace an earlier run's file with an
        // empty one.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(part.bytes.data()), static_cast<std::streamsize>(part.bytes.size()));
        // Flushing brings buffered write errors out here; a failed open shows up in the same test.
        // Files written before the failure stay.
        if (!file.flush()) {
            *error = "cannot write " + path;
            return false;
        }
    }
    return true;
}

bool WriteFirstByteMoment(const Received& received, const std::string& file, std::string* error)
{
    std::ofstream out(file, std::ios::trunc);
    out << received.firstByteNanos << "\n";
    if (!out.flush()) {
        *error = "cannot write " + file;
        return false;
    }
    return true;
}

} // namespace devsim
