#include "pack/lib/PackageBuilder.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

#include "package/Transforms.h"
#include "platform/Utf8Path.h"

namespace pack {
namespace {

constexpr uint32_t kMaxUiSize = 0xFFFFFF; // the header holds it in 24 bits
constexpr uint32_t kMaxVersion = 1023;
constexpr uint32_t kMaxModel = 63;
constexpr uint32_t kMax16 = 0xFFFF;
constexpr uint8_t kMinExtensionLength = 9;   // room for the size behind the length byte
constexpr uint8_t kMaxExtensionLength = 243; // 12 + length must fit in one byte

// Writes the low 16 bits and drops the rest, which PutLe32 relies on for its lower half.
void PutLe16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutLe32(std::vector<uint8_t>& out, uint32_t value)
{
    PutLe16(out, value);
    PutLe16(out, value >> 16);
}

// Overwrites bytes that are already there, so the vector must reach at least at + 4 before the
// call.
void PutLe32At(std::vector<uint8_t>& out, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutTag(std::vector<uint8_t>& out, const std::string& tag)
{
    out.insert(out.end(), tag.begin(), tag.end());
}

bool FitsIn32(std::size_t size, std::size_t extra)
{
    // Subtracting from the limit avoids a sum that could wrap where size_t has 32 bits. With 12
    // extra bytes the largest size accepted is 4294967283.
    return size <= UINT32_MAX - extra;
}

// Checks one image; empty when it can be stored.
std::string CheckImage(const char* name, const Image& image, std::size_t maxSize)
{
    if (image.bytes.empty())
        return std::string(name) + " image is empty (a size of 0 means no " + name + " section)";
    // The room for one block and a trailer keeps the padded section within 32 bits. For RD and GPS
    // maxSize is the 32-bit limit itself, so this second test is the one that decides.
    if (image.bytes.size() > maxSize || !FitsIn32(image.bytes.size(), kImageBlockSize + kTrailerSize))
        return std::string(name) + " image of " + std::to_string(image.bytes.size()) +
               " bytes is too large for the package header";
    if (image.version < 1 || image.version > kMaxVersion)
        return std::string(name) + " version " + std::to_string(image.version) + " is outside 1-1023";
    if (!image.tag.empty() && image.tag.size() != 3)
        return std::string(name) + " trailer tag \"" + image.tag + "\" is not 3 characters";
    return {};
}

// Checks a database; `around` is what the package puts around its image.
std::string CheckDatabase(const Database& db, std::size_t around)
{
    if (db.keyWord > kMax16)
        return "database key word " + std::to_string(db.keyWord) + " is outside 0-65535";
    if (!FitsIn32(db.data.size(), kDatabaseTrailerSize + around))
        return "database is too large for a 32-bit size";
    return {};
}

// Returns the first problem found, or an empty text. The casts and bit fields in
// BuildFirmwarePackage depend on these limits, so a new field needs its check here.
std::string CheckSpec(const PackageSpec& spec)
{
    if (spec.model > kMaxModel)
        return "model code " + std::to_string(spec.model) + " is outside 0-63";
    // The table holds references, so the image bytes are not copied for the check.
    const struct {
        const char* name;
        const std::optional<Image>& image;
        std::size_t maxSize;
    } images[] = {{"UI", spec.ui, kMaxUiSize}, {"RD", spec.rd, UINT32_MAX}, {"GPS", spec.gps, UINT32_MAX}};
    for (const auto& entry : images)
        if (entry.image)
            if (std::string error = CheckImage(entry.name, *entry.image, entry.maxSize); !error.empty())
                return error;
    if (spec.sound && spec.sound->version > kMax16)
        return "sound version " + std::to_string(spec.sound->version) + " is outside 0-65535";
    if (spec.sound && !FitsIn32(spec.sound->data.size(), kSoundVersionRecordSize + kSoundTrailerSize))
        return "sound data is too large for a 32-bit size";
    if (spec.db)
        if (std::string error = CheckDatabase(*spec.db, kDatabaseHeaderSize); !error.empty())
            return error;
    // Checked even when there is no sound and the length goes unused.
    if (spec.extensionLength < kMinExtensionLength || spec.extensionLength > kMaxExtensionLength)
        return "extension length " + std::to_string(spec.extensionLength) + " is outside 9-243";
    return {};
}

// Device form -> stored form over the whole 4-byte groups from offset 0, as
// the download transforms its packets; a trailing partial group is never part
// of a whole packet and stays as given.
void InvertWholeGroups(std::vector<uint8_t>& bytes, std::size_t from, void (*inverse)(uint8_t*, uint32_t))
{
    // Integer division rounds down to whole groups: for 10 bytes from offset 0, 8 are inverted and
    // the last 2 stay. `from` must not lie beyond the end.
    inverse(bytes.data() + from, static_cast<uint32_t>((bytes.size() - from) / 4 * 4));
}

void AppendSection(std::vector<uint8_t>& out, const Image& image, const char* ownTag, uint32_t model)
{
    const auto size = static_cast<uint32_t>(image.bytes.size());
    out.insert(out.end(), image.bytes.begin(), image.bytes.end());
    out.insert(out.end(), PaddedLength(size) - size, image.filler);
    // The ranges checked earlier keep the two fields apart. Version 8 with model 3 gives 8 + 3072
    // = 3080, or 0x0C08, stored as 08 0C.
    PutLe16(out, image.version | model << 10);
    PutTag(out, kMarker);
    PutTag(out, image.tag.empty() ? ownTag : image.tag);
}

// The sound version record in device form: the version, then 10 zero bytes.
void AppendSoundVersionRecord(std::vector<uint8_t>& out, uint32_t version)
{
    PutLe16(out, version);
    out.insert(out.end(), kSoundVersionRecordSize - 2, 0);
}

} // namespace

std::vector<uint8_t> SoundDeviceForm(const Sound& sound)
{
    std::vector<uint8_t> bytes = sound.data;
    AppendSoundVersionRecord(bytes, sound.version);
    return bytes;
}

std::vector<uint8_t> PaddedImage(const Image& image)
{
    std::vector<uint8_t> padded = image.bytes;
    padded.resize(PaddedLength(static_cast<uint32_t>(image.bytes.size())), image.filler);
    return padded;
}

std::vector<uint8_t> SentSound(const Sound& sound)
{
    std::vector<uint8_t> form = SoundDeviceForm(sound);
    // Cuts the incomplete last packet, version record included: 2000 bytes of data become 2012
    // with the record, and 1024 remain. With 8180 bytes the form is 8192 long and stays whole.
    form.resize(form.size() / kSoundPacketSize * kSoundPacketSize);
    return form;
}

std::vector<uint8_t> SentDatabase(const Database& db)
{
    return {db.data.begin(),
            db.data.begin() + static_cast<std::ptrdiff_t>(db.data.size() / kDatabasePacketSize * kDatabasePacketSize)};
}

std::vector<uint8_t> StoredDatabaseImage(const Database& db)
{
    std::vector<uint8_t> image = db.data;
    InvertWholeGroups(image, 0, InverseTransformDatabase);
    // The key group starts wherever the data ends, which need not be a multiple of 4. After 10
    // bytes of data it takes bytes 10-13, and inverting it from there keeps it out of the data's
    // leftover 2 bytes.
    const std::size_t keyGroup = image.size();
    PutLe16(image, db.keyWord);
    PutLe16(image, 0);
    InvertWholeGroups(image, keyGroup, InverseTransformDatabase); // read and transformed on its own
    PutLe32(image, db.dateWord);
    PutTag(image, kDatabaseEndTag);
    return image;
}

Built BuildFirmwarePackage(const PackageSpec& spec)
{
    Built built;
    built.error = CheckSpec(spec);
    if (!built.error.empty())
        return built;

    PackageHeader& h = built.header;
    // The sizes are those of the images before padding; an absent part has size 0.
    h.uiSize = spec.ui ? static_cast<uint32_t>(spec.ui->bytes.size()) : 0;
    h.rdSize = spec.rd ? static_cast<uint32_t>(spec.rd->bytes.size()) : 0;
    h.gpsSize = spec.gps ? static_cast<uint32_t>(spec.gps->bytes.size()) : 0;
    h.extensionFlag = spec.sound ? 1 : 0;
    h.soundSize = spec.sound ? static_cast<uint32_t>(spec.sound->data.size() + kSoundVersionRecordSize) : 0;
    h.headerLen = static_cast<uint8_t>(spec.sound ? kHeaderSize + spec.extensionLength : kHeaderSize);
    // The offsets are derived from the header, not from what is appended below. The order and
    // padding of the blocks must therefore keep matching what LocateBlocks computes.
    built.offsets = LocateBlocks(h);

    std::vector<uint8_t>& out = built.bytes;
    // The UI size takes the low 24 bits and the flag the top byte. 200000 bytes with sound give
    // 0x01030D40, stored as 40 0D 03 01.
    PutLe32(out, h.uiSize | static_cast<uint32_t>(h.extensionFlag) << 24);
    PutLe32(out, h.rdSize);
    PutLe32(out, h.gpsSize);
    if (spec.sound) {
        PutTag(out, kSoundExtensionTag);
        out.push_back(spec.extensionLength);
        // Fills the header with zeros to its full length first, since PutLe32At needs the bytes to
        // exist.
        out.resize(h.headerLen, 0);
        PutLe32At(out, h.headerLen - 4, h.soundSize); // where the inspection reads it
        // With length 12 the header is 24 bytes long and both writes hit offset 20. With 16 it is
        // 28, and the size stands at 24 and at 20. With 9 it is 21, too short for four bytes at
        // offset 20, so only the one at 17 is written.
        if (spec.extensionLength >= kSoundExtensionSize)
            PutLe32At(out, kSoundSizeOffset, h.soundSize); // where the download reads it
    }
    if (spec.ui)
        AppendSection(out, *spec.ui, kUiTag, spec.model);
    if (spec.rd)
        AppendSection(out, *spec.rd, kRdTag, spec.model);
    if (spec.gps)
        AppendSection(out, *spec.gps, kGpsTag, spec.model);
    if (spec.sound) {
        // The data in packet groups from offset 0; the version record in its
        // own groups, as the inspection reads and transforms it.
        std::vector<uint8_t> stored = spec.sound->data;
        InvertWholeGroups(stored, 0, InverseTransformSound);
        const std::size_t record = stored.size();
        AppendSoundVersionRecord(stored, spec.sound->version);
        InvertWholeGroups(stored, record, InverseTransformSound);
        out.insert(out.end(), stored.begin(), stored.end());
        PutTag(out, kMarker);
        PutTag(out, kSoundTag);
    }
    if (spec.db) {
        std::vector<uint8_t> image = StoredDatabaseImage(*spec.db);
        PutTag(out, kDatabaseHeaderTag);
        PutLe32(out, 0);
        // The size covers the whole image, with the key group, date word and end tag: 4096 bytes
        // of data give 4108.
        PutLe32(out, static_cast<uint32_t>(image.size()));
        out.insert(out.end(), image.begin(), image.end());
    }
    // A file that ends in the database's end tag would look like one from BuildDatabaseOnly; the
    // four zeros prevent that.
    const std::vector<uint8_t> defaultTail = spec.db ? std::vector<uint8_t>(4, 0) : std::vector<uint8_t>();
    const std::vector<uint8_t>& tail = spec.tail ? *spec.tail : defaultTail;
    out.insert(out.end(), tail.begin(), tail.end());
    return built;
}

// The result is the bare database image, without header or tail, so offsets and header keep their
// default values.
Built BuildDatabaseOnly(const Database& db)
{
    Built built;
    built.error = CheckDatabase(db, 0);
    if (built.error.empty())
        built.bytes = StoredDatabaseImage(db);
    return built;
}

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on each
// platform. One draw is used per byte, so a shorter result is the start of a longer one with the
// same seed.
std::vector<uint8_t> RandomBytes(std::size_t size, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(generator());
    return bytes;
}

bool WritePackageFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error)
{
    std::ofstream file(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
    if (file)
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing brings out write errors, such as a full disk, while they can still be reported; the
    // destructor would swallow them. A failed open also ends up here, as the stream stays in its
    // failed state. After a failure the old contents may already be gone, because opening
    // truncates the file.
    if (file.flush())
        return true;
    if (error)
        *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
}

} // namespace pack
