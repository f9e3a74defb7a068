#pragma once
#include <string>

// Texts cross to the Windows functions as UTF-16; the logic keeps them in
// UTF-8.
std::wstring Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const std::wstring& text);
