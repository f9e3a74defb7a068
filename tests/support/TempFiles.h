#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A fresh folder among the system's temporary files, removed afterwards.
// Paths are UTF-8.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "fw-test-");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder itself, and the path of a file in it.
    const std::filesystem::path& Folder() const { return m_path; }
    std::string Path(const std::string& name) const;

    // Writes the bytes to a file of the folder (as a package file is written)
    // and returns its path.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;

private:
    std::filesystem::path m_path;
};

// The current directory moved to a fresh temporary folder while it lives.
class ScopedTempCwd {
public:
    ScopedTempCwd();
    ~ScopedTempCwd();
    ScopedTempCwd(const ScopedTempCwd&) = delete;
    ScopedTempCwd& operator=(const ScopedTempCwd&) = delete;
    std::string Path() const;
    // The file's contents; nullopt when it does not exist.
    std::optional<std::string> ReadFile(const std::string& name) const;

private:
    std::filesystem::path m_previous;
    TempFolder m_folder;
};

// The whole of a file; nullopt when it cannot be opened.
std::optional<std::string> ReadWholeFile(const std::string& path);
