#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "PackageTestFiles.h"
#include "pack/lib/PackCommand.h"
#include "package/PackageFile.h"
#include "package/DeviceModels.h"
#include "package/PackageLayout.h"

namespace {

// Binary mode keeps line-end bytes unchanged on Windows. A file that cannot be opened gives an
// empty vector, so the caller first asserts that the command writing it succeeded.
std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Padding goes up to the next multiple of 512 and adds a whole block to a size that is already
// one: 1000 gives 1024, but 1024 gives 1536. A section is the padded data and a 9-byte trailer:
// two version bytes, the four of "MXFW" and a three-letter tag.
TEST(Layout, PaddedAndSectionLengths)
{
    const struct {
        uint32_t size;
        // 64 bits are needed for the results: 0xFFFFFE00 + 512 is 0x100000000, which would be 0 in
        // 32 bits.
        uint64_t padded, section;
    } cases[] = {
        {1000, 1024, 1033}, {1024, 1536, 1545}, {1, 512, 521}, {511, 512, 521}, {512, 1024, 1033},
        // Near 2^32 the padding still comes on top of the size.
        {0xFFFFFE00, 0x100000000, 0x100000009}, {0xFFFFFFFF, 0x100000000, 0x100000009},
        {0xFFFFFDFF, 0xFFFFFE00, 0xFFFFFE09},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PaddedLength(c.size), c.padded) << c.size;
        EXPECT_EQ(SectionLength(c.size), c.section) << c.size;
    }
}

// The version is ten bits, the first byte and the two low bits of the second; the model code is
// the next two bits. From 0xFF and 0x0F come version 255 + 3 * 256 = 1023 and model 3.
TEST(Layout, VersionWordAndTexts)
{
    EXPECT_EQ(DecodeVersionWord(0xFF, 0x0F).version, 1023);
    EXPECT_EQ(DecodeVersionWord(0xFF, 0x0F).model, 3);
    EXPECT_EQ(DecodeVersionWord(0x07, 0x04).version, 7);
    EXPECT_EQ(DecodeVersionWord(0x07, 0x04).model, 1);
    EXPECT_EQ(ModelName(3), "KZT5");
    EXPECT_EQ(ModelName(1), "KZT3");
    // A code without a name gives an empty text, not an error.
    EXPECT_EQ(ModelName(2), "");
    // Three digits are a minimum and not a limit: "7" becomes "007", while "1015" stays whole.
    const std::pair<const char*, const char*> padded[] = {{"7", "007"}, {"12", "012"}, {"123", "123"}, {"1015", "1015"}};
    for (const auto& [in, out] : padded)
        EXPECT_EQ(PadVersionText(in), out);
}

// The word is read as a signed number, so 0xFFFFFFFF becomes "-1". A valid text has eight
// characters with a year from 2014 to 2114, a month from 1 to 12 and a day from 1 to 31, whatever
// the month. "-1234567" also has eight characters, so the length alone does not refuse it.
TEST(Layout, DateTextRules)
{
    const struct {
        uint32_t word;
        const char* text;
        bool valid;
    } cases[] = {
        {20190521, "20190521", true},   {20140101, "20140101", true},   {21141231, "21141231", true},
        {20190431, "20190431", true},   {20131231, "20131231", false},  {21150101, "21150101", false},
        {20190021, "20190021", false},  {20191321, "20191321", false},  {20190500, "20190500", false},
        {20190532, "20190532", false},  {2019052, "2019052", false},    {0xFFFFFFFF, "-1", false},
        {0xFF676980, "-10000000", false}, {0xFFED2979, "-1234567", false},
    };
    for (const auto& c : cases) {
        // Lowest byte first, the order in which the file stores the word.
        uint8_t bytes[4];
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<uint8_t>(c.word >> (8 * i));
        EXPECT_EQ(DateWordText(bytes), c.text);
        EXPECT_EQ(IsValidDateText(c.text), c.valid) << c.text;
    }
    EXPECT_EQ(FormatDateText("20190521"), ",2019/05/21");
}

// A built package with bytes changed by `patch`.
std::vector<uint8_t> Patched(const pack::PackageSpec& spec, const std::function<void(std::vector<uint8_t>&)>& patch)
{
    std::vector<uint8_t> bytes = Build(spec);
    patch(bytes);
    return bytes;
}

// The header reader under the three readers' rules.
TEST(Layout, HeaderReaderRules)
{
    pack::PackageSpec longExtension = FullSpec();
    longExtension.extensionLength = 16; // size at 24 (H - 4) and at 20
    const std::vector<uint8_t> wellFormed = Build(FullSpec());
    const std::vector<uint8_t> gpsByte11 = Patched(FullSpec(), [](auto& b) { b[11] = 1; });
    // Only the copy of the size at 20 changes; the one at 24 stays 2048. The result then tells
    // which place a reader used: 2048 under the parse rules, 999 under the download rules.
    const std::vector<uint8_t> sizesDiffer = Patched(longExtension, [](auto& b) { PatchLe32(b, 20, 999); });
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        HeaderRules rules;
        // Sizes of UI, RD and GPS, extension flag, header length H and sound size, in this order.
        // H is 12 plus the extension length, kept in one byte: 12 + 12 = 24, while 245 + 12 = 257
        // wraps to 1, and then no sound size is read.
        PackageHeader expected;
        // Where the reader stops shows how much it read: 12 after the fixed part, 17 after the
        // extension's tag and length byte, and otherwise 4 behind the place of the sound size.
        uint64_t position;
    } cases[] = {
        {"well formed, open command", wellFormed, kOpenCommandRules, {1000, 1024, 600, 1, 24, 2048}, 24},
        {"well formed, download", wellFormed, kDownloadRules, {1000, 1024, 600, 1, 24, 2048}, 24},
        {"GPS byte 11 set, 24-bit", gpsByte11, kOpenCommandRules, {1000, 1024, 600, 1, 24, 2048}, 24},
        {"GPS byte 11 set, 32-bit", gpsByte11, kParsePackageRules, {1000, 1024, 600 + (1u << 24), 1, 24, 2048}, 24},
        {"extension length 16, size at H - 4", sizesDiffer, kParsePackageRules, {1000, 1024, 600, 1, 28, 2048}, 28},
        {"extension length 16, size at 20", sizesDiffer, kDownloadRules, {1000, 1024, 600, 1, 28, 999}, 24},
        {"flag 1 without SNDD", Patched(FullSpec(), [](auto& b) { PatchText(b, 12, "SNDX"); }), kParsePackageRules,
         {1000, 1024, 600, 1, 12, 0}, 17},
        {"flag other than 1", Patched(FullSpec(), [](auto& b) { b[3] = 2; }), kDownloadRules,
         {1000, 1024, 600, 2, 12, 0}, 12},
        {"H wraps below 4", Patched(FullSpec(), [](auto& b) { b[16] = 245; }), kParsePackageRules,
         {1000, 1024, 600, 1, 1, 0}, 17},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, because the cases write their bytes under the same file
        // name.
        CPackageFile file;
        ASSERT_TRUE(file.Open(folder.Write("p.bin", c.bytes)));
        const PackageHeader h = ReadPackageHeader(file, c.rules);
        EXPECT_EQ(h.uiSize, c.expected.uiSize);
        EXPECT_EQ(h.rdSize, c.expected.rdSize);
        EXPECT_EQ(h.gpsSize, c.expected.gpsSize);
        EXPECT_EQ(h.extensionFlag, c.expected.extensionFlag);
        EXPECT_EQ(h.headerLen, c.expected.headerLen);
        EXPECT_EQ(h.soundSize, c.expected.soundSize);
        // Checked as well as the values, since a reader could return the right sizes and still
        // leave the file at another place.
        EXPECT_EQ(file.GetPosition(), c.position);
    }
}

// LocateBlocks finds every block of built packages, with any set of parts.
TEST(Layout, BlocksAreWhereTheBuilderPutThem)
{
    const struct {
        const char* name;
        std::function<void(pack::PackageSpec&)> change;
        // The sums follow the layout. Without images the block lies behind the header of 24, the
        // sound of 2048 and its 7-byte trailer; with RD alone it lies at 12 + 1545, since 1024
        // bytes are padded to 1536 and followed by 9.
        uint32_t databaseHeader; // 0: not checked
    } cases[] = {
        {"every part", nullptr, 0},
        {"no images, sound", [](auto& s) { s.ui.reset(); s.rd.reset(); s.gps.reset(); }, 24 + 2048 + 7},
        {"no images, no sound", [](auto& s) { s.ui.reset(); s.rd.reset(); s.gps.reset(); s.sound.reset(); }, 12},
        {"RD only", [](auto& s) { s.ui.reset(); s.gps.reset(); s.sound.reset(); }, 12 + 1545},
        {"extension length 20", [](auto& s) { s.extensionLength = 20; }, 0},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pack::PackageSpec spec = FullSpec();
        // The first row has no change, and calling an empty std::function would throw.
        if (c.change)
            c.change(spec);
        const std::vector<uint8_t> bytes = Build(spec);
        CPackageFile file;
        ASSERT_TRUE(file.Open(folder.Write("p.bin", bytes)));
        const PackageHeader h = ReadPackageHeader(file, kParsePackageRules);
        // Works from the header alone and reads nothing from the file, so the tags are looked up
        // in the built bytes below.
        const BlockOffsets at = LocateBlocks(h);
        // The length is compared before the bytes are read, so a tag expected just behind the end
        // fails the check and is not looked up.
        auto tagAt = [&](uint32_t offset, const char* tag) {
            return offset + 4 <= bytes.size() && HasTag(&bytes[offset], tag);
        };
        const struct {
            bool present;
            uint32_t trailer;
            const char* tag;
        } sections[] = {{spec.ui.has_value(), at.uiTrailer, kUiTag},
                        {spec.rd.has_value(), at.rdTrailer, kRdTag},
                        {spec.gps.has_value(), at.gpsTrailer, kGpsTag}};
        for (const auto& s : sections) {
            // An absent part has no trailer of its own, so its offset is not looked at.
            if (s.present) {
                EXPECT_TRUE(tagAt(s.trailer + 2, kMarker)) << s.tag;
                EXPECT_TRUE(tagAt(s.trailer + 6, s.tag)) << s.tag;
            }
        }
        if (spec.sound) {
            EXPECT_TRUE(tagAt(at.soundTrailer, kMarker));
            EXPECT_TRUE(tagAt(at.soundTrailer + 4, kSoundTag));
            // The version record is the last 12 bytes of the sound data, directly before the
            // trailer.
            EXPECT_EQ(at.soundVersionRecord + 12, at.soundTrailer);
        }
        EXPECT_TRUE(tagAt(at.databaseHeader, kDatabaseHeaderTag));
        if (c.databaseHeader) {
            EXPECT_EQ(at.databaseHeader, c.databaseHeader);
        }
        // The lookup returns the size of the block behind its header: 256 bytes of data and 12
        // more.
        EXPECT_EQ(FindDatabaseSize(file, at.databaseHeader), 256u + 12);
    }
}

TEST(Layout, DatabaseHeaderLookup)
{
    TempFolder folder;
    std::vector<uint8_t> bytes = Build(FullSpec());
    // Counted back from the end: 4 bytes of tail, 256 + 12 of database block and 12 of its header.
    const uint32_t db = static_cast<uint32_t>(bytes.size()) - 4 - 256 - 12 - 12;
    const struct {
        const char* name;
        // The header is expected exactly here and not searched for, so one byte off gives 0. All
        // 12 of its bytes must exist, and at UINT32_MAX a 32-bit sum of offset and 12 would wrap
        // to 11 and seem to lie within the file.
        uint32_t offset;
        uint32_t expected;
    } cases[] = {
        {"at the header", db, 268},
        {"one byte off", db + 1, 0},
        {"fewer than 12 bytes left", static_cast<uint32_t>(bytes.size()) - 11, 0},
        {"beyond the end", static_cast<uint32_t>(bytes.size()) + 100, 0},
        {"at the largest offset", UINT32_MAX, 0},
    };
    CPackageFile file;
    ASSERT_TRUE(file.Open(folder.Write("p.bin", bytes)));
    for (const auto& c : cases)
        EXPECT_EQ(FindDatabaseSize(file, c.offset), c.expected) << c.name;
}

// The kind depends on the last four bytes, so a file of three is too short even when they are the
// end of "LRDB".
TEST(Layout, KindTest)
{
    pack::PackageSpec endsInDatabase = FullSpec();
    // An empty tail puts the database block last, where the ending alone cannot tell the two kinds
    // apart.
    endsInDatabase.tail = std::vector<uint8_t>();
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        PackageKind kind;
    } cases[] = {
        {"firmware package", Build(FullSpec()), PackageKind::Firmware},
        {"database last, no tail", Build(endsInDatabase), PackageKind::Firmware},
        {"database-only file", pack::BuildDatabaseOnly({{1, 2, 3, 4}, 7, 20190521}).bytes, PackageKind::DatabaseOnly},
        {"just LRDB", {'L', 'R', 'D', 'B'}, PackageKind::DatabaseOnly},
        {"three bytes", {'R', 'D', 'B'}, PackageKind::TooShort},
        {"empty", {}, PackageKind::TooShort},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        CPackageFile file;
        ASSERT_TRUE(file.Open(folder.Write("p.bin", c.bytes))) << c.name;
        uint8_t word[4] = {};
        EXPECT_EQ(ReadPackageKind(file, word), c.kind) << c.name;
    }
}

// A file ending in "LRDB" is a firmware package only when its start reads as
// one: the first present image trailer holds "MXFW" and its tag, and the
// database block found behind the sections ends exactly at the end.
TEST(Layout, KindOfFilesEndingInLrdb)
{
    TempFolder folder;
    // The demo package ends in 4 zero bytes behind its database block: cut
    // by them, it ends in the database image's "LRDB".
    std::ostringstream out, err;
    ASSERT_EQ(pack::RunPackCommand({"--demo", "-o", folder.Path("demo.bin")}, out, err), 0) << err.str();
    std::vector<uint8_t> demoCut = ReadFileBytes(folder.Path("demo.bin"));
    // Makes sure that the four bytes cut off next are the zero tail and not part of the database.
    ASSERT_EQ(std::vector<uint8_t>(demoCut.end() - 4, demoCut.end()), std::vector<uint8_t>(4, 0));
    demoCut.resize(demoCut.size() - 4);

    // The tail is emptied before the change runs, so a row only has to name what else differs.
    const auto endingInDatabase = [](const std::function<void(pack::PackageSpec&)>& change) {
        pack::PackageSpec spec = FullSpec();
        spec.tail = std::vector<uint8_t>();
        change(spec);
        return Build(spec);
    };
    // A database-only file whose data starts like a package: UI size 100, its
    // trailer with "MXFW" "MAI" at 12 + 512, and behind it a database header
    // whose block ends 1 byte before the end of the file.
    std::vector<uint8_t> lookalike = pack::BuildDatabaseOnly({pack::RandomBytes(2000, 9), 5, 20200115}).bytes;
    // A size of 100 also leaves byte 3, the extension flag, at 0, so the header is 12 bytes long.
    // RD and GPS sizes of 0 mean no such sections, and the database header is expected right
    // behind the UI section.
    PatchLe32(lookalike, 0, 100);
    PatchLe32(lookalike, 4, 0);
    PatchLe32(lookalike, 8, 0);
    // 100 bytes are padded to 512, so the trailer begins at 524 and the section ends at 12 + 521 =
    // 533.
    PatchText(lookalike, 12 + 512, std::string("\x01\x0C") + "MXFWMAI");
    PatchText(lookalike, 12 + 521, "GPSD");
    // The size field is 8 bytes into the database header and the block begins 12 bytes in, at 545.
    // One byte less than what remains makes the block miss the end of the file.
    PatchLe32(lookalike, 12 + 521 + 8, static_cast<uint32_t>(lookalike.size() - (12 + 521 + 12) - 1));
    // The same bytes with the size corrected by one. Its start now meets each condition of a
    // package, so it counts as firmware although it was built as a database.
    std::vector<uint8_t> lookalikeEndingRight = lookalike;
    PatchLe32(lookalikeEndingRight, 12 + 521 + 8, static_cast<uint32_t>(lookalike.size() - (12 + 521 + 12)));

    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        PackageKind kind;
    } cases[] = {
        {"demo cut by its last 4 bytes", demoCut, PackageKind::Firmware},
        {"UI first", endingInDatabase([](auto&) {}), PackageKind::Firmware},
        {"RD first", endingInDatabase([](auto& s) { s.ui.reset(); }), PackageKind::Firmware},
        {"GPS only, no sound", endingInDatabase([](auto& s) { s.ui.reset(), s.rd.reset(), s.sound.reset(); }),
         PackageKind::Firmware},
        {"extension length 16", endingInDatabase([](auto& s) { s.extensionLength = 16; }), PackageKind::Firmware},
        {"first trailer tag wrong", endingInDatabase([](auto& s) { s.ui->tag = "MAX"; }), PackageKind::DatabaseOnly},
        {"no image section", endingInDatabase([](auto& s) { s.ui.reset(), s.rd.reset(), s.gps.reset(); }),
         PackageKind::DatabaseOnly},
        {"lookalike, block 1 byte short", lookalike, PackageKind::DatabaseOnly},
        {"lookalike, block ending at the end", lookalikeEndingRight, PackageKind::Firmware},
        {"database-only, empty data", pack::BuildDatabaseOnly({{}, 1, 20200115}).bytes, PackageKind::DatabaseOnly},
        {"database-only, 4 bytes", pack::BuildDatabaseOnly({{1, 2, 3, 4}, 7, 20190521}).bytes,
         PackageKind::DatabaseOnly},
        {"database-only, 4096 bytes", pack::BuildDatabaseOnly({pack::RandomBytes(4096, 3), 7, 20190521}).bytes,
         PackageKind::DatabaseOnly},
        {"database-only, 100000 bytes", pack::BuildDatabaseOnly({pack::RandomBytes(100000, 4), 9, 20210101}).bytes,
         PackageKind::DatabaseOnly},
        {"LRDB alone", {'L', 'R', 'D', 'B'}, PackageKind::DatabaseOnly},
    };
    for (const auto& c : cases) {
        CPackageFile file;
        ASSERT_TRUE(file.Open(folder.Write("p.bin", c.bytes))) << c.name;
        uint8_t word[4] = {};
        EXPECT_EQ(ReadPackageKind(file, word), c.kind) << c.name;
        // Confirms that each case does end in "LRDB", so the kind was really decided by the start
        // of the file.
        EXPECT_TRUE(HasTag(word, kDatabaseEndTag)) << c.name;
        // The test has to return to the end although it also reads the start, so the position does
        // not depend on the kind found.
        EXPECT_EQ(file.GetPosition(), c.bytes.size()) << c.name << ": the kind test ends at the end";
    }
}

} // namespace
