#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ProgramRun.h"

// One run of the built flashwright-cli: exit code, stdout and stderr apart.
using CliRun = ProgramRun;

std::string CliPath();
// Runs flashwright-cli with args and this process's environment, stdout and
// stderr redirected to files (so neither is a terminal), in workingDir when
// one is given, else in the current folder.
CliRun RunCli(const std::vector<std::string>& args, const std::string& workingDir = {});

// A file in a fresh temporary folder, removed with the object.
class TempFile {
public:
    explicit TempFile(const std::vector<uint8_t>& bytes, const std::string& name = "package.bin");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_dir, m_path;
};

// Checks that json is an object holding exactly the expected keys in the same
// order, and compares the values one field at a time.
void ExpectFields(const nlohmann::ordered_json& json, const nlohmann::ordered_json& expected);
