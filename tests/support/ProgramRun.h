#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/TempFiles.h"

// One run of a built program: how it ended and what it printed.
struct ProgramRun {
    int exitCode = -1; // 128 + the signal's number when a signal ended it, as a shell reports it
    std::string out, err;
};

// Runs program with args in the folder dir, with exactly the environment
// given ("NAME=value" entries); stdout and stderr go to files, so neither is
// a terminal.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment, const std::string& dir = "/");

// The same in two halves, for a test that acts on the program while it runs:
// StartProgram returns at once, FinishProgram waits for the program's end.
struct StartedProgram {
    int pid = -1;                      // -1: it could not be started
    std::filesystem::path outputDir;   // where its stdout and stderr go
};
StartedProgram StartProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<std::string>& environment, const std::string& dir = "/");
ProgramRun FinishProgram(const StartedProgram& started);


// This process's environment, in the form RunProgram takes.
std::vector<std::string> CurrentEnvironment();
