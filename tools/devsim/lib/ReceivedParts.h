#pragma once
#include <string>

#include "devsim/lib/SimDevice.h"

namespace devsim {

// Writes what the device received into folder, one file a part: ui.bin,
// rd.bin, gps.bin, sound.bin and database.bin, each as the device took it
// (images padded to whole blocks, sound data and database in the device's
// form, without the database's announced words). A part the device did not
// receive gives an empty file. False with the reason when a file cannot be
// written.
bool WriteReceivedParts(const Received& received, const std::string& folder, std::string* error);

// Writes when the host's first byte came (Received::firstByteNanos) into
// file, as one line of nanoseconds of the monotonic clock; 0 when none came.
bool WriteFirstByteMoment(const Received& received, const std::string& file, std::string* error);

} // namespace devsim
