#pragma once
#include <cstddef>
#include <string>

// Windows private-profile (.ini) access with the semantics the Windows
// functions have: section and key names match without regard to case, values
// are kept byte for byte, keys and sections with spaces are written as they
// are, other sections and keys survive a write, CRLF line ends are kept.

// The key's value cut to bufferSize - 1 characters, or the default (also cut)
// when the file, section or key is missing.
std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                                    std::size_t bufferSize, const std::string& path);
// The key's leading decimal value, or the default when the key is missing or
// holds no number.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue, const std::string& path);
// Creates file, section and key as needed. False when the file cannot be written.
bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& path);
