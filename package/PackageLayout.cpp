#include "package/PackageLayout.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "package/PackageFile.h"
#include "package/Transforms.h"

std::string PadVersionText(const std::string& text)
{
    if (text.size() >= 3)
        return text;
    return std::string(3 - text.size(), '0') + text;
}

bool IsValidDateText(const std::string& text)
{
    if (text.size() != 8)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false; // a "-" of a negative word
    // The loop above let only eight digits through, so stoi cannot throw here.
    const int year = std::stoi(text.substr(0, 4));
    const int month = std::stoi(text.substr(4, 2));
    const int day = std::stoi(text.substr(6, 2));
    return year >= 2014 && year <= 2114 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

std::string FormatDateText(const std::string& text)
{
    return "," + text.substr(0, 4) + "/" + text.substr(4, 2) + "/" + text.substr(6, 2);
}

std::string DateWordText(const uint8_t bytes[4])
{
    // The signed cast turns a word with its top bit set into text with a leading "-", which
    // IsValidDateText rejects.
    return std::to_string(static_cast<int32_t>(ReadLe32(bytes)));
}

uint32_t ReadLe16(const uint8_t* p)
{
    return p[0] | p[1] << 8;
}

uint32_t ReadLe24(const uint8_t* p)
{
    return ReadLe16(p) | static_cast<uint32_t>(p[2]) << 16;
}

uint32_t ReadLe32(const uint8_t* p)
{
    // The cast comes before the shift because a top byte of 0x80 or more, shifted as int, would
    // reach the sign bit.
    return ReadLe24(p) | static_cast<uint32_t>(p[3]) << 24;
}

bool HasTag(const uint8_t* p, const char* tag)
{
    return std::memcmp(p, tag, std::strlen(tag)) == 0;
}

uint16_t DecodeKeyWord(const uint8_t group[4])
{
    // The transform works in place, so it is given a copy and the caller's group stays in stored
    // form.
    uint8_t copy[4] = {group[0], group[1], group[2], group[3]};
    TransformDatabase(copy, sizeof copy);
    return static_cast<uint16_t>(ReadLe16(copy));
}

void ReadHeaderWords(CPackageFile& file, uint8_t word[4], GpsSizeWidth width, PackageHeader& header)
{
    file.Seek(0, CPackageFile::begin);
    file.Read(word, 4);
    header.uiSize = ReadLe24(word);
    // Taken now, because the next read reuses the same buffer.
    header.extensionFlag = word[3];
    file.Read(word, 4);
    header.rdSize = ReadLe32(word);
    file.Read(word, 4);
    header.gpsSize = width == GpsSizeWidth::Bits24 ? ReadLe24(word) : ReadLe32(word);
    header.headerLen = kHeaderSize;
}

void ReadSoundExtension(CPackageFile& file, SoundSizeAt where, PackageHeader& header)
{
    header.soundSize = 0;
    if (header.extensionFlag != 1)
        return;
    // Four tag bytes and the length byte. The zero fill makes a short read fail the tag test
    // instead of comparing leftovers.
    uint8_t extension[5] = {};
    file.Read(extension, sizeof extension);
    if (!HasTag(extension, kSoundExtensionTag))
        return;
    // The sum is cut to 8 bits: length 12 gives 24, but length 250 gives 262 - 256 = 6.
    header.headerLen = static_cast<uint8_t>(header.headerLen + extension[4]);
    // With H = 24 both choices give 20; with H = 6 the extension-end choice gives 2, and with H
    // below 4 it is negative.
    const int64_t sizeAt = where == SoundSizeAt::Offset20 ? kSoundSizeOffset : int64_t{header.headerLen} - 4;
    if (file.Seek(sizeAt, CPackageFile::begin) < 0)
        return; // an extension length that wraps H below 4: no size to read
    uint8_t size[4] = {};
    file.Read(size, sizeof size);
    header.soundSize = ReadLe32(size);
}

PackageHeader ReadPackageHeader(CPackageFile& file, HeaderRules rules)
{
    PackageHeader header;
    uint8_t word[4] = {};
    ReadHeaderWords(file, word, rules.gpsSizeWidth, header);
    ReadSoundExtension(file, rules.soundSizeAt, header);
    return header;
}

std::vector<HeaderDisagreement> HeaderReadingsDisagree(CPackageFile& file)
{
    const PackageHeader open = ReadPackageHeader(file, kOpenCommandRules);
    const PackageHeader download = ReadPackageHeader(file, kDownloadRules);
    std::vector<HeaderDisagreement> found;
    if (open.gpsSize != download.gpsSize)
        found.push_back({"GPS size", "GPS size reads " + std::to_string(open.gpsSize) + " from header bytes 8-10 and " +
                                         std::to_string(download.gpsSize) +
                                         " from bytes 8-11 (header byte 11 is not 0)"});
    if (open.soundSize != download.soundSize)
        found.push_back({"sound size", "sound size reads " + std::to_string(open.soundSize) + " at offset " +
                                           std::to_string(int{open.headerLen} - 4) + " (the end of the sound extension) and " +
                                           std::to_string(download.soundSize) + " at offset " +
                                           std::to_string(kSoundSizeOffset) + " (extension length " +
                                           std::to_string(static_cast<uint8_t>(open.headerLen - kHeaderSize)) +
                                           ", not 12)"});
    return found;
}

namespace {

std::string PastTheEnd(const char* block, uint64_t declared, uint64_t offset, uint64_t length)
{
    // The size shown is the stored one, without padding or trailer, so offset plus size may look
    // as if it fits.
    return std::string(block) + " runs past the end of the file (declares " + std::to_string(declared) +
           " bytes at offset " + std::to_string(offset) + ", file has " + std::to_string(length) + ")";
}

} // namespace

// Walks p through the blocks in file order. With H = 12 and a UI size of 1000, the padded image is
// 1024 bytes, so the UI trailer is at 1036 and the next block at 1045. An absent section leaves p
// alone.
BlockOffsets LocateBlocks(const PackageHeader& header)
{
    BlockOffsets at;
    uint32_t p = header.headerLen;
    auto place = [&p](uint32_t size, uint32_t& image, uint32_t& trailer) {
        image = p;
        trailer = static_cast<uint32_t>(p + PaddedLength(size));
        if (size != 0)
            p = static_cast<uint32_t>(p + SectionLength(size));
    };
    place(header.uiSize, at.uiImage, at.uiTrailer);
    place(header.rdSize, at.rdImage, at.rdTrailer);
    place(header.gpsSize, at.gpsImage, at.gpsTrailer);
    at.sound = p;
    // Meaningful only for a sound size of at least 12; a smaller one puts it before the sound
    // data.
    at.soundVersionRecord = p + header.soundSize - kSoundVersionRecordSize;
    at.soundTrailer = p + header.soundSize;
    if (header.soundSize != 0)
        p += header.soundSize + kSoundTrailerSize;
    at.databaseHeader = p;
    return at;
}

std::vector<std::string> BlocksPastTheEnd(const PackageHeader& header, uint32_t databaseSize, uint64_t length)
{
    const BlockOffsets at = LocateBlocks(header);
    std::vector<std::string> warnings;
    const auto check = [&](const char* block, uint32_t declared, uint64_t offset, uint64_t blockLength) {
        // The sum is 64-bit, so a huge declared size cannot wrap and seem to fit. A block ending
        // exactly at the file's end passes.
        if (declared != 0 && offset + blockLength > length)
            warnings.push_back(PastTheEnd(block, declared, offset, length));
    };
    check("UI section", header.uiSize, at.uiImage, SectionLength(header.uiSize));
    check("RD section", header.rdSize, at.rdImage, SectionLength(header.rdSize));
    check("GPS section", header.gpsSize, at.gpsImage, SectionLength(header.gpsSize));
    check("sound section", header.soundSize, at.sound, uint64_t{header.soundSize} + kSoundTrailerSize);
    check("database block", databaseSize, at.databaseHeader, uint64_t{kDatabaseHeaderSize} + databaseSize);
    return warnings;
}

uint32_t FindDatabaseSize(CPackageFile& file, uint32_t offset)
{
    const int64_t reached = file.Seek(offset, CPackageFile::begin);
    // A position other than the requested one counts as no database.
    if (reached < 0 || static_cast<uint32_t>(reached) != offset)
        return 0;
    uint8_t header[kDatabaseHeaderSize] = {};
    if (file.Read(header, sizeof header) < sizeof header)
        return 0;
    return HasTag(header, kDatabaseHeaderTag) ? ReadLe32(header + 8) : 0;
}

PackageKind ReadPackageKind(CPackageFile& file, uint8_t word[4])
{
    if (file.Seek(-4, CPackageFile::end) < 0)
        return PackageKind::TooShort;
    file.Read(word, 4);
    if (!HasTag(word, kDatabaseEndTag))
        return PackageKind::Firmware;
    // EndsWithDatabaseBlock moves the position, so the end is noted here and restored afterwards.
    const int64_t end = static_cast<int64_t>(file.GetPosition());
    const bool firmware = EndsWithDatabaseBlock(file);
    file.Seek(end, CPackageFile::begin);
    return firmware ? PackageKind::Firmware : PackageKind::DatabaseOnly;
}

bool EndsWithDatabaseBlock(CPackageFile& file)
{
    const PackageHeader header = ReadPackageHeader(file, kDownloadRules);
    const BlockOffsets at = LocateBlocks(header);
    const struct {
        uint32_t size;
        uint32_t trailer;
        const char* tag;
    } images[] = {{header.uiSize, at.uiTrailer, kUiTag},
                  {header.rdSize, at.rdTrailer, kRdTag},
                  {header.gpsSize, at.gpsTrailer, kGpsTag}};
    // One trailer is enough to test; with no image section there is none, and ReadPackageKind then
    // reports DatabaseOnly.
    const auto first = std::find_if(std::begin(images), std::end(images), [](auto& i) { return i.size != 0; });
    if (first == std::end(images))
        return false;
    uint8_t trailer[kTrailerSize] = {};
    if (file.Seek(first->trailer, CPackageFile::begin) < 0 ||
        file.Read(trailer, sizeof trailer) < sizeof trailer)
        return false;
    if (!HasTag(trailer + 2, kMarker) || !HasTag(trailer + 6, first->tag))
        return false;
    const uint32_t databaseSize = FindDatabaseSize(file, at.databaseHeader);
    // In a database-only file the "header" is really image data and its sizes are arbitrary, so
    // the block must end exactly at the file length, summed in 64 bits to avoid a wrapped match.
    return databaseSize != 0 && uint64_t{at.databaseHeader} + kDatabaseHeaderSize + databaseSize == file.GetLength();
}
