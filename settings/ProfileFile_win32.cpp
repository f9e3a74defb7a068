#include "settings/ProfileFile.h"

#include "settings/PrivateProfile.h" // <windows.h> without the macros that share its names

#include <cwctype>
#include <filesystem>
#include <functional>
#include <utility>

#include "platform/Utf8Path.h"

namespace {

// A handle that closes itself.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle = INVALID_HANDLE_VALUE) noexcept : m_handle(handle) {}
    FileHandle(FileHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, INVALID_HANDLE_VALUE)) {}
    FileHandle& operator=(FileHandle&& other) noexcept
    {
        std::swap(m_handle, other.m_handle);
        return *this;
    }
    ~FileHandle()
    {
        if (*this)
            CloseHandle(m_handle);
    }

    explicit operator bool() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }
    // Closes now; false when closing reports an error.
    bool Close() { return CloseHandle(std::exchange(m_handle, INVALID_HANDLE_VALUE)) != 0; }

private:
    HANDLE m_handle;
};

// Whoever opens the file takes a turn first (Turn): a file that is open
// elsewhere cannot be replaced, so the file is held open only during a turn.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The turn at one settings file among the programs of this user's session:
// a named mutex, named for the file's folder as the file system knows it
// (its volume's serial number and its file id, which every spelling of the
// folder shares: a short 8.3 name, a mapped drive and its UNC path, a
// junction) and the file's name in lower case (the file system ignores case),
// through a hash, as a mutex's name is short. A folder that cannot be opened
// is named by its full path. A holder that ended without giving its turn back
// (WAIT_ABANDONED) left the file replaced whole or not at all.
class Turn {
public:
    explicit Turn(const std::wstring& path) : m_mutex(CreateMutexW(nullptr, FALSE, MutexName(path).c_str()))
    {
        m_held = m_mutex && WaitForSingleObject(m_mutex, INFINITE) != WAIT_FAILED;
    }
    ~Turn()
    {
        if (m_held)
            ReleaseMutex(m_mutex);
        if (m_mutex)
            CloseHandle(m_mutex);
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    bool Held() const { return m_held; }

private:
    static std::wstring MutexName(const std::wstring& path)
    {
        std::error_code error;
        const std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(path), error);
        std::wstring name = FolderIdentity(full.parent_path()) + L"\\" + full.filename().native();
        for (wchar_t& c : name)
            c = static_cast<wchar_t>(std::towlower(c));
        return L"Local\\Flashwright settings " + std::to_wstring(std::hash<std::wstring>{}(name));
    }

    static std::wstring FolderIdentity(const std::filesystem::path& folder)
    {
        const FileHandle opened(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!opened || !GetFileInformationByHandle(opened.get(), &info))
            return folder.native();
        return std::to_wstring(info.dwVolumeSerialNumber) + L":" +
               std::to_wstring((static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
    }

    HANDLE m_mutex;
    bool m_held = false;
};

// A link (a reparse point) is not followed: it opens as itself.
FileHandle OpenAt(const std::wstring& path, DWORD access, DWORD disposition)
{
    return FileHandle(CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// An ordinary file: not a folder, a link or a device.
bool IsRegularFile(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info)
{
    return GetFileType(file) == FILE_TYPE_DISK &&
           !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

bool WriteAll(HANDLE file, const std::string& bytes)
{
    for (std::size_t done = 0; done < bytes.size();) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(bytes.size() - done);
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

bool Rewind(HANDLE file)
{
    return SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN) != 0;
}

} // namespace

// The file's turn, the file open during it and its path. A missing file has
// no handle.
struct ProfileFile::Handles {
    explicit Handles(const std::wstring& filePath) : path(filePath), turn(filePath) {}

    std::wstring path;
    Turn turn;
    FileHandle file;
    BY_HANDLE_FILE_INFORMATION info{};

    std::wstring TemporaryPath() const { return path + L".tmp"; }
    bool ReplaceWith(const std::string& bytes);
    bool WriteOver(const std::string& bytes) const;
};

ProfileFile::ProfileFile(std::unique_ptr<Handles> handles) : m_handles(std::move(handles)) {}
ProfileFile::ProfileFile(ProfileFile&& other) noexcept = default;
ProfileFile& ProfileFile::operator=(ProfileFile&& other) noexcept = default;
ProfileFile::~ProfileFile() = default;

std::optional<ProfileFile> ProfileFile::Open(const std::string& path, Access access)
{
    auto handles = std::make_unique<Handles>(PathFromUtf8(path).native());
    if (!handles->turn.Held())
        return std::nullopt;
    handles->file = OpenAt(handles->path, access == Access::kEdit ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                           OPEN_EXISTING);
    if (!handles->file)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? std::optional(ProfileFile(std::move(handles))) : std::nullopt;
    if (!GetFileInformationByHandle(handles->file.get(), &handles->info))
        return std::nullopt;
    return ProfileFile(std::move(handles));
}

std::optional<std::string> ProfileFile::Read() const
{
    const Handles& h = *m_handles;
    if (!h.file)
        return std::string();
    LARGE_INTEGER size{};
    if (!IsRegularFile(h.file.get(), h.info) || !GetFileSizeEx(h.file.get(), &size) ||
        static_cast<unsigned long long>(size.QuadPart) > kMaxProfileFileSize || !Rewind(h.file.get()))
        return std::nullopt;
    std::string bytes;
    char chunk[16384];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h.file.get(), chunk, sizeof chunk, &got, nullptr))
            return std::nullopt;
        if (got == 0)
            return bytes;
        bytes.append(chunk, got);
        if (bytes.size() > kMaxProfileFileSize) // it grew while being read
            return std::nullopt;
    }
}

bool ProfileFile::Write(const std::string& bytes) const
{
    Handles& h = *m_handles;
    if (bytes.size() > kMaxProfileFileSize || (h.file && !IsRegularFile(h.file.get(), h.info)))
        return false;
    return h.file && h.info.nNumberOfLinks > 1 ? h.WriteOver(bytes) : h.ReplaceWith(bytes);
}

// Writes bytes to a temporary file beside the file (after removing one that a
// killed save left behind), which then takes the file's place in one step:
// the file's own handle is closed first, and the new file gets the old
// one's attributes and access rights.
bool ProfileFile::Handles::ReplaceWith(const std::string& bytes)
{
    const std::wstring temporary = TemporaryPath();
    DeleteFileW(temporary.c_str());
    FileHandle written(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                   nullptr));
    const bool whole = written && WriteAll(written.get(), bytes) && FlushFileBuffers(written.get());
    const bool replacing = static_cast<bool>(file);
    file.Close();
    if (written.Close() && whole &&
        (replacing ? ReplaceFileW(path.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                                  nullptr)
                   : MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)))
        return true;
    DeleteFileW(temporary.c_str());
    return false;
}

// Writes bytes over the file's own, which keeps its other names (hard links)
// but can leave it half written if the machine stops on the way.
bool ProfileFile::Handles::WriteOver(const std::string& bytes) const
{
    return Rewind(file.get()) && WriteAll(file.get(), bytes) && SetEndOfFile(file.get()) &&
           FlushFileBuffers(file.get());
}

void CreateProfileFileIfAbsent(const std::string& path)
{
    const FileHandle created(CreateFileW(PathFromUtf8(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
}
