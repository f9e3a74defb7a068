#pragma once
#include <cstdint>
#include <string>

// The package layout rules shared by the inspection and the download.

constexpr uint32_t kHeaderSize = 12;
constexpr uint32_t kImageBlockSize = 512;
constexpr uint32_t kTrailerSize = 9;        // version word, "MXFW", tag
constexpr uint32_t kSoundTrailerSize = 7;   // "MXFW", "SDB"
constexpr uint32_t kSoundVersionRecordSize = 12;
constexpr uint32_t kDatabaseHeaderSize = 12;  // "GPSD", 4 unused, size
constexpr uint32_t kDatabaseTrailerSize = 12; // key word group, date, "LRDB"
constexpr uint32_t kMinFirmwarePackageSize = 27;

inline constexpr char kMarker[] = "MXFW";
inline constexpr char kUiTag[] = "MAI";
inline constexpr char kRdTag[] = "RDM";
inline constexpr char kGpsTag[] = "SUB";
inline constexpr char kSoundTag[] = "SDB";
inline constexpr char kSoundExtensionTag[] = "SNDD";
inline constexpr char kDatabaseHeaderTag[] = "GPSD";
inline constexpr char kDatabaseEndTag[] = "LRDB";

// s - (s mod 512) + 512: always more than s.
constexpr uint32_t PaddedLength(uint32_t size) { return size - size % kImageBlockSize + kImageBlockSize; }
// Padded image plus its 9-byte trailer.
constexpr uint32_t SectionLength(uint32_t size) { return PaddedLength(size) + kTrailerSize; }

struct VersionWord {
    uint16_t version; // bits 0-9
    uint8_t model;    // bits 10-15
};
constexpr VersionWord DecodeVersionWord(uint8_t b0, uint8_t b1)
{
    return {static_cast<uint16_t>(b0 + 256 * (b1 % 4)), static_cast<uint8_t>(b1 / 4)};
}

// "KZT5" for 3, "KZT3" for 1, empty for any other code.
std::string ModelName(uint8_t model);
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
