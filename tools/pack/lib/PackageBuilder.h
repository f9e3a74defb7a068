#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "package/PackageLayout.h"

// Writes package files: firmware packages and database-only files.
//
// Sound data and database data are given in the DEVICE's form (what the
// device must receive); the builder stores them through the inverse
// transforms, so that TransformSound / TransformDatabase on the download's
// packets give back exactly the given bytes. Whole 4-byte groups are
// inverted; a trailing partial group (never part of a whole packet, so never
// sent) is stored as given.
//
// Sound version record: the builder APPENDS a 12-byte record to the given
// sound data; in device form it is the sound version (16-bit little-endian)
// followed by 10 zero bytes. The sound data size n is therefore
// data.size() + 12, and the device receives the first n / 1024 * 1024 bytes
// of SoundDeviceForm(sound) (exactly so when data.size() is a multiple of 4:
// the record is stored in its own 4-byte groups, as the inspection reads it).
// To make n a multiple of 1024, give 1024 * k - 12 bytes of data.
//
// Database image: stored data, key word group (device form: key word 16-bit
// little-endian, then 2 zero bytes; stored inverted), date word as given,
// "LRDB". N = data.size() + 12. The device receives the first
// (N - 12) / 128 * 128 bytes of the data.
//
// Refusals (with a message naming the field): an image version outside
// 1-1023, a model code outside 0-63, a sound version or key word above 65535, an empty image (a size of 0 means
// "absent"), a UI image of 16 MiB or more (24-bit size field), a trailer tag that is not 3 characters, sizes that do
// not fit 32 bits, an extension length outside 9-243. Faults for test files are made by the few structural options
// below, or by patching the bytes at the offsets the result reports.
namespace pack {

struct Image {
    std::vector<uint8_t> bytes = {}; // the image as the device takes it (not padded)
    uint32_t version = 1;            // 1-1023 (wider so that a bad value is refused, not cut)
    std::string tag = {};            // trailer tag; empty = the section's own ("MAI", "RDM", "SUB")
    uint8_t filler = 0xFF;           // padding byte up to the padded length
};

struct Sound {
    std::vector<uint8_t> data = {}; // device form, without the version record
    uint32_t version = 1;           // 0-65535, written into the appended version record
};

struct Database {
    std::vector<uint8_t> data = {}; // device form (N - 12 bytes)
    uint32_t keyWord = 1;           // 0-65535; 0 makes the download fail its database phase
    uint32_t dateWord = 20190521;   // yyyymmdd; not checked, so that bad dates can be built
};

struct PackageSpec {
    uint32_t model = 3; // model code in every trailer's version word: 0-63 (3 "KZT5", 1 "KZT3")
    std::optional<Image> ui, rd, gps;
    std::optional<Sound> sound;
    std::optional<Database> db;

    // Structural options for test files.
    // Extension length byte (12 normally). With another length the sound data
    // size is written at H - 4 (where the inspection reads it) and, when the
    // length is 12 or more, also at offset 20 (where the download reads it).
    uint8_t extensionLength = kSoundExtensionSize;
    // Bytes after the last block. nullopt: 4 zero bytes when a database block
    // would otherwise end the file (so that it does not end in "LRDB"), else
    // none. An empty vector: nothing, even after a database block.
    std::optional<std::vector<uint8_t>> tail;
};

struct Built {
    std::vector<uint8_t> bytes; // the file's contents; empty when refused
    std::string error;          // why it was refused; empty on success
    BlockOffsets offsets;       // where the blocks stand (firmware package)
    PackageHeader header;       // the header fields as written
    explicit operator bool() const { return error.empty(); }
};

Built BuildFirmwarePackage(const PackageSpec& spec);
Built BuildDatabaseOnly(const Database& db);

// The given sound data followed by its version record, in device form: what
// the stored sound data turns into under TransformSound.
std::vector<uint8_t> SoundDeviceForm(const Sound& sound);
// The database image (data, key word group, date word, "LRDB") as stored.
std::vector<uint8_t> StoredDatabaseImage(const Database& db);

// What a device holds once it has received a part in full: the image padded
// with its filler to whole blocks, the sound data (device form) and the
// database data as whole packets.
std::vector<uint8_t> PaddedImage(const Image& image);
std::vector<uint8_t> SentSound(const Sound& sound);
std::vector<uint8_t> SentDatabase(const Database& db);

// Deterministic pseudo-random bytes for demo and test images.
std::vector<uint8_t> RandomBytes(std::size_t size, uint32_t seed);

// Writes the bytes to a file (created or replaced). False with a message when
// it cannot be written.
bool WritePackageFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

} // namespace pack
