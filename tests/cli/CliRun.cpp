/*
 * Starts the built flashwright-cli for the tests, writes the input files they need and compares
 * its JSON field by field. RunCli passes the current environment on, so a variable set inside a
 * test reaches the tool. A TempFile owns its whole folder, so other files a test puts there go
 * with it.
 */
#include "CliRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

std::string MakeTempDir()
{
    char dir[] = "/tmp/fwcli-XXXXXX";
    return mkdtemp(dir) ? dir : "";
}

} // namespace

std::string CliPath()
{
    return std::string(FW_BINARY_DIR) + "/tools/flashwright-cli";
}

CliRun RunCli(const std::vector<std::string>& args, const std::string& workingDir)
{
    return RunProgram(CliPath(), args, CurrentEnvironment(),
                      workingDir.empty() ? std::filesystem::current_path().string() : workingDir);
}

TempFile::TempFile(const std::vector<uint8_t>& bytes, const std::string& name) : m_dir(MakeTempDir())
{
    m_path = m_dir + "/" + name;
    std::ofstream out(m_path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TempFile::~TempFile()
{
    // With an error_code a failed removal is ignored instead of throwing out of the destructor.
    std::error_code error;
    if (!m_dir.empty())
        std::filesystem::remove_all(m_dir, error);
}

void ExpectFields(const nlohmann::ordered_json& json, const nlohmann::ordered_json& expected)
{
    ASSERT_TRUE(json.is_object()) << json.dump();
    std::vector<std::string> keys, expectedKeys;
    for (const auto& item : json.items())
        keys.push_back(item.key());
    for (const auto& item : expected.items())
        expectedKeys.push_back(item.key());
    EXPECT_EQ(keys, expectedKeys);
    for (const auto& item : expected.items()) {
        // A missing key has already failed the key comparison, and a const json must not be
        // indexed with it.
        if (json.contains(item.key())) {
            EXPECT_EQ(json[item.key()], item.value()) << item.key();
        }
    }
}
