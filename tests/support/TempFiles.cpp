/*
 * Gives tests temporary folders that are removed with the object that owns them, a temporary
 * current directory, and whole-file reading. Names go in and out as UTF-8 and are converted at the
 * filesystem calls.
 */
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "pack/lib/PackageBuilder.h"
#include "platform/Utf8Path.h"

namespace fs = std::filesystem;

namespace {

// A new folder of that prefix and a random part; a name taken is tried again.
fs::path MakeFolder(const std::string& prefix)
{
    std::random_device random;
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path folder = fs::temp_directory_path(error) / (prefix + std::to_string(random()));
        // create_directory returns false without an error when the folder exists, so a name
        // already taken leads to another random number, not to a shared folder.
        if (fs::create_directory(folder, error))
            return folder;
    }
    ADD_FAILURE() << "cannot make a temporary folder: " << error.message();
    return {};
}

} // namespace

TempFolder::TempFolder(const std::string& prefix) : m_path(MakeFolder(prefix))
{
}

TempFolder::~TempFolder()
{
    std::error_code error;
    // The error code keeps a failed removal from throwing out of the destructor.
    fs::remove_all(m_path, error);
}

std::string TempFolder::Path(const std::string& name) const
{
    return Utf8FromPath(m_path / PathFromUtf8(name));
}

std::string TempFolder::Write(const std::string& name, const std::vector<uint8_t>& bytes) const
{
    std::string error;
    EXPECT_TRUE(pack::WritePackageFile(Path(name), bytes, &error)) << error;
    return Path(name);
}

ScopedTempCwd::ScopedTempCwd() : m_previous(fs::current_path()), m_folder("fw-download-")
{
    fs::current_path(m_folder.Folder());
}

ScopedTempCwd::~ScopedTempCwd()
{
    std::error_code error;
    // Runs before the members are destroyed, so the process has left the folder by the time it is
    // removed.
    fs::current_path(m_previous, error);
}

std::string ScopedTempCwd::Path() const
{
    return Utf8FromPath(m_folder.Folder());
}

std::optional<std::string> ScopedTempCwd::ReadFile(const std::string& name) const
{
    return ReadWholeFile(m_folder.Path(name));
}

std::optional<std::string> ReadWholeFile(const std::string& path)
{
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    // A file that cannot be opened gives nullopt, an empty one an empty string.
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
