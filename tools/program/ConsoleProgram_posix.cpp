#include "program/ConsoleProgram.h"

#include <cstdlib>

// The arguments and the environment are the bytes as given.
ConsoleProgram::ConsoleProgram(int argc, char** argv) : m_arguments(argv + 1, argv + argc)
{
}

std::string EnvironmentVariable(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}
