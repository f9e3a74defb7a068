#pragma once
#include <memory>
#include <optional>
#include <string>

// The settings file at a path, locked against other writers for as long as
// this object lives (see PrivateProfile.h for the rules). Paths are UTF-8.
class ProfileFile {
public:
    enum class Access { kRead, kEdit };

    // Nothing when the file cannot be found, opened or locked (on Linux also
    // when its folder cannot, or when the path is a link that leads out of
    // its folder).
    static std::optional<ProfileFile> Open(const std::string& path, Access access);

    ProfileFile(ProfileFile&& other) noexcept;
    ProfileFile& operator=(ProfileFile&& other) noexcept;
    ~ProfileFile();

    // The file's bytes, none for a missing file; nothing when the file cannot
    // be read, is not a regular file, or is larger than kMaxProfileFileSize.
    std::optional<std::string> Read() const;
    // Puts bytes in place of the file's, or creates it with them.
    bool Write(const std::string& bytes) const;

private:
    // The platform's open file and what it needs to replace it.
    struct Handles;
    explicit ProfileFile(std::unique_ptr<Handles> handles);

    std::unique_ptr<Handles> m_handles;
};

// Creates the file at path, empty, when nothing has that name; whatever has
// it (a file, a link, a FIFO) is left as it is and not opened.
void CreateProfileFileIfAbsent(const std::string& path);
