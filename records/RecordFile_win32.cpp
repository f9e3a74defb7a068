#include <windows.h>

#include "platform/Utf8Path.h"
#include "records/RecordFileSystem.h"

namespace {

std::string Problem(const std::string& path)
{
    return "cannot write the record file " + path + ": " + SystemErrorText(GetLastError());
}

// Whether the file's last byte is a line end; an empty file counts as one.
bool EndsWithLineEnd(HANDLE file)
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size) || size.QuadPart == 0)
        return true;
    OVERLAPPED at{};
    const ULONGLONG last = static_cast<ULONGLONG>(size.QuadPart - 1);
    at.Offset = static_cast<DWORD>(last);
    at.OffsetHigh = static_cast<DWORD>(last >> 32);
    char byte = '\n';
    DWORD read = 0;
    return !ReadFile(file, &byte, 1, &read, &at) || read != 1 || byte == '\n';
}

} // namespace

std::string AppendToRecordFile(const std::string& path, const std::string& bytes)
{
    const HANDLE file =
        CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Problem(path);
    std::string problem;
    OVERLAPPED whole{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
        problem = Problem(path);
    } else {
        if (!bytes.empty()) {
            const std::string line = EndsWithLineEnd(file) ? bytes : "\n" + bytes;
            DWORD written = 0;
            if (!WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
                written != line.size() || !FlushFileBuffers(file))
                problem = Problem(path);
        }
        UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    }
    CloseHandle(file);
    return problem;
}
