#include "devsim/lib/PackageVersions.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace devsim {
namespace {

// The package's layout, as far as the trailers go: a 12-byte header (UI size
// 24-bit and the extension flag, RD size, GPS size), an optional sound
// extension ("SNDD" and its length, which moves the sections), then for each
// declared image the image padded to whole 512-byte blocks (always at least
// one byte of padding) and a 9-byte trailer: version word, "MXFW", tag.
constexpr size_t kHeaderSize = 12;
constexpr uint8_t kSoundExtensionFlag = 1;
constexpr char kSoundExtensionTag[] = "SNDD";
constexpr uint64_t kBlockSize = 512;
constexpr size_t kTrailerSize = 9;
constexpr char kMarker[] = "MXFW";
constexpr uint16_t kVersionMask = 0x3FF;

struct Section {
    const char* name;
    const char* tag;
    uint16_t PackageVersions::*version;
};

constexpr Section kSections[] = {
    {"UI", "MAI", &PackageVersions::ui},
    {"RD", "RDM", &PackageVersions::rd},
    {"GPS", "SUB", &PackageVersions::gps},
};

uint32_t Le32(const uint8_t* bytes)
{
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

bool ReadAt(std::ifstream& file, uint64_t offset, uint8_t* bytes, size_t count)
{
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count));
    return file.gcount() == static_cast<std::streamsize>(count);
}

// Where the first section starts: after the header and the sound extension.
uint64_t SectionsStart(std::ifstream& file, uint8_t extensionFlag)
{
    uint8_t extension[5] = {}; // "SNDD" and the extension's length
    if (extensionFlag != kSoundExtensionFlag || !ReadAt(file, kHeaderSize, extension, sizeof extension) ||
        std::memcmp(extension, kSoundExtensionTag, 4) != 0) {
        return kHeaderSize;
    }
    return static_cast<uint8_t>(kHeaderSize + extension[4]); // the length byte wraps as the host reads it
}

bool HoldsTrailer(const uint8_t* trailer, const char* tag)
{
    return std::memcmp(trailer + 2, kMarker, 4) == 0 && std::memcmp(trailer + 6, tag, 3) == 0;
}

} // namespace

std::optional<PackageVersions> ReadPackageVersions(const std::string& path, std::string* reason)
{
    std::ifstream file(path, std::ios::binary);
    uint8_t header[kHeaderSize] = {};
    if (!file || !ReadAt(file, 0, header, sizeof header)) {
        *reason = "cannot read a package header from " + path;
        return std::nullopt;
    }
    const uint32_t sizes[] = {Le32(header) & 0xFFFFFF, Le32(header + 4), Le32(header + 8)};
    uint64_t offset = SectionsStart(file, header[3]);
    PackageVersions versions;
    bool anyPart = false;
    for (size_t i = 0; i < std::size(kSections); ++i) {
        if (sizes[i] == 0)
            continue;
        const uint64_t trailerAt = offset + sizes[i] - sizes[i] % kBlockSize + kBlockSize;
        uint8_t trailer[kTrailerSize] = {};
        if (!ReadAt(file, trailerAt, trailer, sizeof trailer) || !HoldsTrailer(trailer, kSections[i].tag)) {
            *reason = path + " has no " + kSections[i].name + " trailer where its header puts one";
            return std::nullopt;
        }
        versions.*kSections[i].version = static_cast<uint16_t>((trailer[0] | trailer[1] << 8) & kVersionMask);
        offset = trailerAt + kTrailerSize;
        anyPart = true;
    }
    if (!anyPart) {
        *reason = path + " holds no UI, RD or GPS image";
        return std::nullopt;
    }
    return versions;
}

} // namespace devsim
