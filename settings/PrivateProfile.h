#pragma once
#include <cstddef>
#include <limits>
#include <string>

// Windows private-profile (.ini) access with the semantics the Windows
// functions have:
// - A line "[name]" starts a section; a line with "=" holds a key and its
//   value; lines starting with ";" or "#", blank lines and any other lines are
//   kept but mean nothing. Blanks around names and values do not count.
// - Section and key names match without regard to case. The first line that
//   holds the key, in the first copy of its section that has it, is the key.
// - A value in a pair of double or single quotes reads without them.
// - A write changes only the line that holds the key, and rewrites it as
//   "key=value" with the file's spelling of the key. A new key goes after
//   the last non-blank line of the first copy of its section; a new section
//   goes at the end of the file. Every other byte stays as it was; a new line
//   ends the way the file's first line does (LF in a file without lines).

// For the buffer size: the value whole, however long.
inline constexpr std::size_t kWholeValue = std::numeric_limits<std::size_t>::max();

// The key's value cut to bufferSize - 1 characters, or the default (also cut)
// when the file, section or key is missing.
std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                                    std::size_t bufferSize, const std::string& path);
// The key's leading decimal value, or the default when the key is missing or
// holds no number.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue, const std::string& path);
// Creates file, section and key as needed. False, with the file unchanged,
// when the file cannot be read or written, or when a name or the value holds
// a line break. An existing file is replaced as a whole, never cut short: the
// new contents go to a temporary file beside it (so its folder must be
// writable) that then takes its place with the old file's permissions;
// through a link, the link's target is replaced.
bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& path);
