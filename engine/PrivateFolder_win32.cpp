#include "engine/PrivateFolder.h"

#include <windows.h>

#include <random>

#include "platform/Utf8Path.h"

// The user's own temporary folder is the user's alone. A name already taken
// is tried again with another random part.
std::string MakePrivateFolder()
{
    wchar_t temporary[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
    if (length == 0 || length > MAX_PATH)
        return {};
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring dir = temporary + (L"flashwright-cli-" + std::to_wstring(random()));
        if (CreateDirectoryW(dir.c_str(), nullptr))
            return Utf8FromWide(dir);
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return {};
    }
    return {};
}
