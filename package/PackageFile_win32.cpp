/*
 * Implements the Windows side of CPackageFile. Open stores an exclusive handle in m_file as an
 * integer, and the members below turn it back with AsHandle for each call. They expect an open
 * file, and reads, seeks and queries report failure as 0 or -1.
 */
#include "package/PackageFile.h"

#include <windows.h>

#include "platform/Utf8Path.h"

namespace {

HANDLE AsHandle(std::intptr_t file)
{
    return reinterpret_cast<HANDLE>(file);
}

} // namespace

CPackageFile::CPackageFile() = default;

bool CPackageFile::Open(const std::string& path)
{
    // No sharing: a second open of the file fails while this one holds it.
    const HANDLE file = CreateFileW(PathFromUtf8(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    // Assigned on success too, which clears the flag of an earlier failure; GetLastError is read
    // before another call can replace its value.
    m_heldElsewhere = file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // A regular file only: a folder or a device is no package.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(file);
        return false;
    }
    // The previous file is let go only now, so the failed returns above leave it open and held.
    Close();
    m_file = reinterpret_cast<std::intptr_t>(file);
    return true;
}

void CPackageFile::CloseFile()
{
    CloseHandle(AsHandle(m_file));
}

uint32_t CPackageFile::ReadFromFile(void* buffer, uint32_t count)
{
    DWORD got = 0;
    // An error gives 0, just as the end of the file does.
    return ReadFile(AsHandle(m_file), buffer, count, &got, nullptr) ? got : 0;
}

int64_t CPackageFile::SeekFile(int64_t target)
{
    LARGE_INTEGER to{}, reached{};
    to.QuadPart = target;
    return SetFilePointerEx(AsHandle(m_file), to, &reached, FILE_BEGIN) ? reached.QuadPart : -1;
}

uint64_t CPackageFile::FilePosition() const
{
    LARGE_INTEGER reached{};
    // A move of zero bytes from the current position changes nothing and reports where the file
    // stands.
    return SetFilePointerEx(AsHandle(m_file), LARGE_INTEGER{}, &reached, FILE_CURRENT)
               ? static_cast<uint64_t>(reached.QuadPart)
               : 0;
}

uint64_t CPackageFile::FileLength() const
{
    LARGE_INTEGER size{};
    return GetFileSizeEx(AsHandle(m_file), &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
}
