#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A private temporary folder for the files one fuzz program writes, removed
// when the program ends normally.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string Path(const std::string& name) const;
    // Writes (replaces) the file and returns its path.
    std::string Write(const std::string& name, const uint8_t* data, std::size_t size) const;
    void Remove(const std::string& name) const;

private:
    std::string m_path;
};
