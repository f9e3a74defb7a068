#include <csignal>
#include <iostream>

#include "cli/lib/CommandLine.h"
#include "cli/lib/StandardOutput.h"
#include "cli/lib/Terminal.h"
#include "program/ConsoleProgram.h"

int main(int argc, char** argv)
{
    const ConsoleProgram program(argc, argv);
#ifdef SIGPIPE
    // A closed output pipe ends no command: see StandardOutputBuffer, which
    // writes out what it keeps when it goes.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    StandardOutputBuffer buffer(kStandardOutput);
    std::ostream out(&buffer);
    return RunCommandLine(program.Arguments(), out, std::cerr);
}
