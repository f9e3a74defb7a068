#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CPackageFile;

// The package layout: block sizes, tags, and the one reader of the header and
// the database header that the inspection and the download share.
//
// Firmware package, in file order (each present block starts where the
// previous present one ends):
//   header (12)  UI size 24-bit | extension flag | RD size 32-bit | GPS size 32-bit
//   sound extension (extension length, normally 12), when the flag is 1 and
//                "SNDD" stands at 12: "SNDD" | length | 3 unused | sound size
//   UI, RD, GPS sections: padded image (PaddedLength) + 9-byte trailer
//                (version word | "MXFW" | tag), present when the size is not 0
//   sound section: sound data (n) + "MXFW" "SDB", present when n is not 0
//   database block: "GPSD" | 4 unused | N | database image (N)
// Database image (also the whole of a database-only file):
//   data (N - 12) | key word group (4) | date word (4) | "LRDB"
// All numbers little-endian. Padded and section lengths are 64-bit; block
// offsets are 32-bit and wrap as the fields do (a seek from a 64-bit sum of H
// and lengths does not wrap).

constexpr uint32_t kHeaderSize = 12;
constexpr uint32_t kImageBlockSize = 512;
constexpr uint32_t kSoundPacketSize = 1024;   // the sound data goes out in packets of this size
constexpr uint32_t kDatabasePacketSize = 128; // and the database data in these
constexpr uint32_t kTrailerSize = 9;        // version word, "MXFW", tag
constexpr uint32_t kSoundTrailerSize = 7;   // "MXFW", "SDB"
constexpr uint32_t kSoundVersionRecordSize = 12;
constexpr uint32_t kSoundExtensionSize = 12; // the extension length every reader agrees on
constexpr uint32_t kDatabaseHeaderSize = 12;  // "GPSD", 4 unused, size
constexpr uint32_t kDatabaseTrailerSize = 12; // key word group, date, "LRDB"
constexpr uint32_t kMinFirmwarePackageSize = 27;
constexpr uint32_t kSoundSizeOffset = 20;     // where the download reads the sound data size

// Block and packet counts travel in 16 bits: a part with more of them can
// never be taken by the device.
constexpr uint32_t kMaxCount = 0xFFFF;
// The longest database image whose packet count travels, and the longest
// package file any device can take: every part at its largest.
constexpr uint64_t kLargestDatabase =
    kDatabaseTrailerSize + (uint64_t{kMaxCount} + 1) * kDatabasePacketSize - 1;
constexpr uint64_t kLargestPackage =
    kHeaderSize + 255 + (0x1000000 + kTrailerSize) + 2 * (uint64_t{kMaxCount} * kImageBlockSize + kTrailerSize) +
    (uint64_t{kMaxCount} + 1) * kSoundPacketSize + kSoundTrailerSize + kDatabaseHeaderSize + kLargestDatabase;

inline constexpr char kMarker[] = "MXFW";
inline constexpr char kUiTag[] = "MAI";
inline constexpr char kRdTag[] = "RDM";
inline constexpr char kGpsTag[] = "SUB";
inline constexpr char kSoundTag[] = "SDB";
inline constexpr char kSoundExtensionTag[] = "SNDD";
inline constexpr char kDatabaseHeaderTag[] = "GPSD";
inline constexpr char kDatabaseEndTag[] = "LRDB";

// s - (s mod 512) + 512: always more than s, also for sizes near 2^32.
constexpr uint64_t PaddedLength(uint32_t size) { return uint64_t{size} - size % kImageBlockSize + kImageBlockSize; }
// Padded image plus its 9-byte trailer.
constexpr uint64_t SectionLength(uint32_t size) { return PaddedLength(size) + kTrailerSize; }

struct VersionWord {
    uint16_t version; // bits 0-9
    uint8_t model;    // bits 10-15
};
constexpr VersionWord DecodeVersionWord(uint8_t b0, uint8_t b1)
{
    return {static_cast<uint16_t>(b0 + 256 * (b1 % 4)), static_cast<uint8_t>(b1 / 4)};
}

// Pads a decimal version text to at least three digits ("7" -> "007").
std::string PadVersionText(const std::string& text);
// The date word's "%d" text as yyyymmdd; true when it has 8 characters and
// 2014 <= year <= 2114, 1 <= month <= 12, 1 <= day <= 31.
bool IsValidDateText(const std::string& text);
// ",yyyy/mm/dd" for a valid 8-character date text.
std::string FormatDateText(const std::string& text);
// "%d" of a 32-bit little-endian value read as signed.
std::string DateWordText(const uint8_t bytes[4]);

uint32_t ReadLe16(const uint8_t* p);
uint32_t ReadLe24(const uint8_t* p);
uint32_t ReadLe32(const uint8_t* p);
bool HasTag(const uint8_t* p, const char* tag); // compares strlen(tag) bytes

// The key word of a database trailer's key word group (stored form): bytes
// 0-1 of the group after TransformDatabase. The group itself is not changed.
uint16_t DecodeKeyWord(const uint8_t group[4]);

// ---------------------------------------------------------------------------
// Reading the layout from an open package file.
//
// The readers differ in two places only, and the rules name them:
//   GPS size: the Open command reads header bytes 8-10 (24-bit), the parse
//             of the file-name box and the download bytes 8-11 (32-bit);
//   sound data size: the inspection reads it at H - 4 (the end of the
//             extension), the download at offset 20.
// They agree when header byte 11 is 0 and the extension length is 12.
// ---------------------------------------------------------------------------

enum class GpsSizeWidth : uint8_t { Bits24, Bits32 };
enum class SoundSizeAt : uint8_t { ExtensionEnd, Offset20 };

struct HeaderRules {
    GpsSizeWidth gpsSizeWidth;
    SoundSizeAt soundSizeAt;
};
inline constexpr HeaderRules kOpenCommandRules{GpsSizeWidth::Bits24, SoundSizeAt::ExtensionEnd};
inline constexpr HeaderRules kParsePackageRules{GpsSizeWidth::Bits32, SoundSizeAt::ExtensionEnd};
inline constexpr HeaderRules kDownloadRules{GpsSizeWidth::Bits32, SoundSizeAt::Offset20};

struct PackageHeader {
    uint32_t uiSize = 0;  // image sizes as stored (not rounded); 0 = absent
    uint32_t rdSize = 0;
    uint32_t gpsSize = 0;
    uint8_t extensionFlag = 0;
    uint8_t headerLen = kHeaderSize; // H: 12, or (12 + extension length) mod 256
    uint32_t soundSize = 0;          // sound data size n; 0 = no sound section
};

// Reads the three header words from offset 0, each through the caller's
// 4-byte buffer `word`: a read that comes back short leaves the buffer's
// earlier bytes in place, and the sizes are taken from what it holds. Sets
// uiSize, extensionFlag, rdSize, gpsSize and headerLen = 12. Position after: 12
// (or less for a file shorter than 12 bytes).
void ReadHeaderWords(CPackageFile& file, uint8_t word[4], GpsSizeWidth width, PackageHeader& header);

// The sound extension, read from the current position (12, right after the
// header words). Sets headerLen and soundSize. Position after:
//   flag not 1:                        unchanged (12), soundSize 0;
//   flag 1 without "SNDD":             17, soundSize 0, headerLen 12;
//   "SNDD", ExtensionEnd:              H (the size is read at H - 4; when
//                                      H < 4 that seek fails, soundSize is 0
//                                      and the position stays 17);
//   "SNDD", Offset20:                  24 (the size is read at 20).
void ReadSoundExtension(CPackageFile& file, SoundSizeAt where, PackageHeader& header);

// ReadHeaderWords with a fresh buffer, then ReadSoundExtension.
PackageHeader ReadPackageHeader(CPackageFile& file, HeaderRules rules);

// A header field that the Open command's rules and the download's read two
// ways: field names it ("GPS size", "sound size"), text says how. Every part's
// offset and size follows from the fields, so a header without any of them
// places every block alike for both. The file position is left wherever the
// reads put it.
struct HeaderDisagreement {
    const char* field;
    std::string text;
};
std::vector<HeaderDisagreement> HeaderReadingsDisagree(CPackageFile& file);

// Where the blocks of a well-formed firmware package stand, for a header as
// read. An offset of an absent section is where it would have started.
struct BlockOffsets {
    uint32_t uiImage = 0, uiTrailer = 0;
    uint32_t rdImage = 0, rdTrailer = 0;
    uint32_t gpsImage = 0, gpsTrailer = 0;
    uint32_t sound = 0, soundVersionRecord = 0, soundTrailer = 0;
    uint32_t databaseHeader = 0; // where the database header is looked for
};
BlockOffsets LocateBlocks(const PackageHeader& header);

// Every declared section or block of a firmware package that ends beyond
// the file's length, as a sentence naming it; empty when the file holds them
// all. databaseSize is N of the database header, 0 when there is none.
std::vector<std::string> BlocksPastTheEnd(const PackageHeader& header, uint32_t databaseSize, uint64_t length);

// Looks for the database header at an absolute offset: the size N from bytes
// 8-11 when a seek lands there, 12 bytes can be read and they begin with
// "GPSD"; otherwise 0. The file position is left where the seek and the read
// put it.
uint32_t FindDatabaseSize(CPackageFile& file, uint32_t offset);

// Kind test: the last 4 bytes, read into `word`. TooShort when the file has
// fewer than 4 bytes (the seek before the start fails; `word` is untouched).
// A file that does not end in "LRDB" is a firmware package. One that does is
// a database-only file, unless its start reads as a firmware package whose
// database block ends the file (EndsWithDatabaseBlock). The position after
// is the end of the file, as the read of the last 4 bytes leaves it.
enum class PackageKind : uint8_t { Firmware, DatabaseOnly, TooShort };
PackageKind ReadPackageKind(CPackageFile& file, uint8_t word[4]);

// True when the file, its header read by the download's rules, has a first
// present image section whose trailer holds "MXFW" and that section's tag,
// and a database block that ends exactly at the end of the file. Such a
// package ends in "LRDB" like a database-only file. The position is left
// wherever the reads put it.
bool EndsWithDatabaseBlock(CPackageFile& file);
