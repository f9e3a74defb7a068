/*
 * Makes a uniquely named folder under the system's temporary directory and handles files in it by
 * name. Failing to create the folder or write a file aborts the run, while failed deletions are
 * ignored.
 */
#include "support/ScratchFolder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder()
{
    std::string pattern = (fs::temp_directory_path() / "fw-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own buffer, and m_path is taken
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("fuzz: cannot make a temporary folder");
        std::abort();
    }
    m_path = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code error;
    fs::remove_all(m_path, error);
}

std::string ScratchFolder::Path(const std::string& name) const
{
    return (fs::path(m_path) / name).string();
}

std::string ScratchFolder::Write(const std::string& name, const uint8_t* data, std::size_t size) const
{
    const std::string path = Path(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
        std::perror("fuzz: cannot write a scratch file");
        std::abort();
    }
    return path;
}

void ScratchFolder::Remove(const std::string& name) const
{
    std::error_code error;
    fs::remove(Path(name), error);
}
