#include "CliRun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string Quoted(const std::string& arg)
{
    std::string quoted = "'";
    for (char c : arg)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string Slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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
    const std::string dir = MakeTempDir();
    if (dir.empty())
        return {};
    const std::string outPath = dir + "/out", errPath = dir + "/err";
    std::string command = (workingDir.empty() ? "" : "cd " + Quoted(workingDir) + " && ") + Quoted(CliPath());
    for (const auto& arg : args)
        command += " " + Quoted(arg);
    command += " >" + outPath + " 2>" + errPath;
    const int status = std::system(command.c_str());
    CliRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(outPath), Slurp(errPath)};
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    return run;
}

TempFile::TempFile(const std::vector<uint8_t>& bytes, const std::string& name) : m_dir(MakeTempDir())
{
    m_path = m_dir + "/" + name;
    std::ofstream out(m_path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TempFile::~TempFile()
{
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
        if (json.contains(item.key())) {
            EXPECT_EQ(json[item.key()], item.value()) << item.key();
        }
    }
}
