#pragma once
#include <ostream>
#include <string>
#include <vector>

// Exit codes of flashwright-cli.
enum CliExit : int {
    kExitSuccess = 0, // the command did what was asked (read-version: "Connected!")
    kExitFailure = 1, // it ran but the device or package said no
    kExitUsage = 2,   // the command line was wrong; one line on the error stream says why
};

// Parses args (without the program name), runs the command and prints its
// results to out, reasons for usage errors to err. Returns the exit code.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
