#pragma once
#include <cstddef>
#include <limits>
#include <string>

#ifdef _WIN32
// <windows.h> spells the Windows functions of these names as macros: it is
// included here and the three are taken back, whichever of the two a file
// includes first.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#undef GetPrivateProfileString
#undef GetPrivateProfileInt
#undef WritePrivateProfileString
#endif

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
//
// The file itself, which may be in a folder that others can write to:
// - Only a regular file of at most kMaxProfileFileSize bytes is read or
//   written. Anything else (a FIFO, a device, a folder, a larger file) reads
//   as missing and is not written; a write that would make the file larger
//   fails.
// - The path may be a link to a file in the same folder, which is then read
//   and edited in its place. A link that leads out of the folder, or to
//   another link, counts as no file: reads give the default, writes fail.
// - Every call holds a flock on the file's folder: shared while it reads,
//   exclusive for a write's read, edit and save, so writers on this machine
//   wait for each other instead of losing each other's keys. The folder is
//   locked rather than the file because a save puts a new file in its place
//   (and because a lock file could not be made in a folder that takes no new
//   files); the folder must be readable.
// - A save writes the new contents to "<name>.tmp" beside the file, gives it
//   the file's owner, group and mode, flushes it to disk and renames it over
//   the file. A ".tmp" that a killed save left behind is removed by the next
//   save. Where the new file could not be the same as the old one (the file
//   has more than one hard link, the caller may not give a file the old
//   one's owner or group, or the folder takes no new files) the contents are
//   written over the file's own instead, which keeps its links, owner, group
//   and mode but can leave it half written if the machine stops on the way.
// - On Windows a call takes a turn instead of a flock: a mutex named for the
//   file's full path, held while it reads, edits and saves, as a file that
//   is open elsewhere cannot be replaced. The save replaces the file with
//   ReplaceFileW, which gives the new file the old one's attributes and
//   access rights, or writes over a file with more than one hard link. A
//   link (a reparse point) counts as no file. Paths are UTF-8.

// The largest settings file read or written.
inline constexpr std::size_t kMaxProfileFileSize = std::size_t{1} << 20;

// For the buffer size: the value whole, however long.
inline constexpr std::size_t kWholeValue = std::numeric_limits<std::size_t>::max();

// The key's value cut to bufferSize - 1 characters, or the default (also cut)
// when the file, section or key is missing.
std::string GetPrivateProfileString(const std::string& section, const std::string& key, const std::string& defaultValue,
                                    std::size_t bufferSize, const std::string& path);
// The key's leading decimal value, or the default when the key is missing or
// holds no number.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue, const std::string& path);
// Creates file, section and key as needed; true only once the new contents
// are on disk. False when the file cannot be read or written, would grow
// past kMaxProfileFileSize, or when a name or the value holds a line break;
// the file is then unchanged, unless a write over it in place failed on the
// way.
bool WritePrivateProfileString(const std::string& section, const std::string& key, const std::string& value,
                               const std::string& path);
