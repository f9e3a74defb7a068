#pragma once
#include <string>
#include <vector>

#include "devsim/lib/SimDevice.h"

namespace devsim {

// What the program's command line asks of the device.
struct Options {
    Config config;
    std::vector<Fault> faults;
    std::string link;
    std::string receivedFolder; // where the parts received are written at the end; empty: nowhere
    std::string firstByteFile;  // where the moment of the host's first byte is written at the end; empty: nowhere
    bool stdinExit = false;
};

enum class Parsed { Run, Help, Version, Bad };

// Parses the arguments that follow the program's name (the options are
// described in main.cpp's usage text). A fault option takes
// CMD:STEP[:INDEX][:xN|:always]: the exchange's command word (or * for any),
// a step name, the block or packet index, and how often it fires (once
// unless told; --too-late: always). --versions-from reads its package here.
// Bad comes with a one-line reason in *error.
Parsed ParseCommandLine(const std::vector<std::string>& args, Options* options, std::string* error);

} // namespace devsim
