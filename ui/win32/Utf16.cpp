/*
 * Converts between UTF-8 and UTF-16 in two passes: the first call measures, the second fills a
 * string of that size.
 */
#include "ui/win32/Utf16.h"

#include <windows.h>

std::wstring Utf8ToUtf16(const std::string& text)
{
    // The Windows function rejects a length of zero, so empty text returns early.
    if (text.empty())
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(length, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string Utf16ToUtf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    // The explicit input length keeps a terminator out of the count: one euro sign gives 3 bytes.
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(length, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr,
                        nullptr);
    return narrow;
}
