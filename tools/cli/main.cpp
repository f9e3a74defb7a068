#include <csignal>
#include <iostream>

#include <unistd.h>

#include "cli/lib/CommandLine.h"
#include "cli/lib/StandardOutput.h"

int main(int argc, char** argv)
{
    // A closed output pipe ends no command: see StandardOutputBuffer, which
    // writes out what it keeps when it goes.
    std::signal(SIGPIPE, SIG_IGN);
    StandardOutputBuffer buffer(STDOUT_FILENO);
    std::ostream out(&buffer);
    return RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), out, std::cerr);
}
