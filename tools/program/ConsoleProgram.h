#pragma once
#include <string>
#include <vector>

// A command-line program's arguments and environment as the rest of the
// program takes them, in UTF-8, and its standard output and error taking
// UTF-8 and "\n" as they are written.
//
// On Windows the arguments are read as typed (GetCommandLineW, in UTF-16,
// whatever the console's code page), the console shows UTF-8 until the
// program ends, and standard output and error write "\n" without a "\r".
// Create one at the start of main, before any output.
class ConsoleProgram {
public:
    ConsoleProgram(int argc, char** argv);

    // The arguments after the program's name.
    const std::vector<std::string>& Arguments() const { return m_arguments; }

private:
    std::vector<std::string> m_arguments;
};

// The environment variable's value; empty when it is not set.
std::string EnvironmentVariable(const std::string& name);
