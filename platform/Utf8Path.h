#pragma once
#include <filesystem>
#include <string>
#include <string_view>

// Paths and other texts are kept in UTF-8 throughout the program. On Linux a
// path is its bytes as they are; on Windows, whose file names are UTF-16,
// these are the conversions at the edge, so that a name outside the ANSI code
// page survives. Bytes that are not UTF-8 become U+FFFD; nothing throws.

// The path a UTF-8 text names.
std::filesystem::path PathFromUtf8(const std::string& text);
// The path's name in UTF-8.
std::string Utf8FromPath(const std::filesystem::path& path);

#ifdef _WIN32
// UTF-8 to Windows' UTF-16, and back.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);
// The system's own sentence for a Windows error code (GetLastError), in
// UTF-8, without its closing full stop.
std::string SystemErrorText(unsigned long error);
#endif
