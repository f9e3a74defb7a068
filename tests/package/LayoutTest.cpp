#include <gtest/gtest.h>

#include <functional>

#include "PackageTestFiles.h"
#include "package/PackageFile.h"
#include "package/PackageLayout.h"

namespace {

TEST(Layout, PaddedAndSectionLengths)
{
    const struct {
        uint32_t size, padded, section;
    } cases[] = {
        {1000, 1024, 1033}, {1024, 1536, 1545}, {1, 512, 521}, {511, 512, 521}, {512, 1024, 1033},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PaddedLength(c.size), c.padded) << c.size;
        EXPECT_EQ(SectionLength(c.size), c.section) << c.size;
    }
}

TEST(Layout, VersionWordAndTexts)
{
    EXPECT_EQ(DecodeVersionWord(0xFF, 0x0F).version, 1023);
    EXPECT_EQ(DecodeVersionWord(0xFF, 0x0F).model, 3);
    EXPECT_EQ(DecodeVersionWord(0x07, 0x04).version, 7);
    EXPECT_EQ(DecodeVersionWord(0x07, 0x04).model, 1);
    EXPECT_EQ(ModelName(3), "KZT5");
    EXPECT_EQ(ModelName(1), "KZT3");
    EXPECT_EQ(ModelName(2), "");
    const std::pair<const char*, const char*> padded[] = {{"7", "007"}, {"12", "012"}, {"123", "123"}, {"1015", "1015"}};
    for (const auto& [in, out] : padded)
        EXPECT_EQ(PadVersionText(in), out);
}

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
    const std::vector<uint8_t> sizesDiffer = Patched(longExtension, [](auto& b) { PatchLe32(b, 20, 999); });
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        HeaderRules rules;
        PackageHeader expected;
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
        CPackageFile file;
        ASSERT_TRUE(file.Open(folder.Write("p.bin", c.bytes)));
        const PackageHeader h = ReadPackageHeader(file, c.rules);
        EXPECT_EQ(h.uiSize, c.expected.uiSize);
        EXPECT_EQ(h.rdSize, c.expected.rdSize);
        EXPECT_EQ(h.gpsSize, c.expected.gpsSize);
        EXPECT_EQ(h.extensionFlag, c.expected.extensionFlag);
        EXPECT_EQ(h.headerLen, c.expected.headerLen);
        EXPECT_EQ(h.soundSize, c.expected.soundSize);
        EXPECT_EQ(file.GetPosition(), c.position);
    }
}

// LocateBlocks finds every block of built packages, with any set of parts.
TEST(Layout, BlocksAreWhereTheBuilderPutThem)
{
    const struct {
        const char* name;
        std::function<void(pack::PackageSpec&)> change;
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
        if (c.change)
            c.change(spec);
        const std::vector<uint8_t> bytes = Build(spec);
        CPackageFile file;
        ASSERT_TRUE(file.Open(folder.Write("p.bin", bytes)));
        const PackageHeader h = ReadPackageHeader(file, kParsePackageRules);
        const BlockOffsets at = LocateBlocks(h);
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
            if (s.present) {
                EXPECT_TRUE(tagAt(s.trailer + 2, kMarker)) << s.tag;
                EXPECT_TRUE(tagAt(s.trailer + 6, s.tag)) << s.tag;
            }
        }
        if (spec.sound) {
            EXPECT_TRUE(tagAt(at.soundTrailer, kMarker));
            EXPECT_TRUE(tagAt(at.soundTrailer + 4, kSoundTag));
            EXPECT_EQ(at.soundVersionRecord + 12, at.soundTrailer);
        }
        EXPECT_TRUE(tagAt(at.databaseHeader, kDatabaseHeaderTag));
        if (c.databaseHeader) {
            EXPECT_EQ(at.databaseHeader, c.databaseHeader);
        }
        EXPECT_EQ(FindDatabaseSize(file, at.databaseHeader), 256u + 12);
    }
}

TEST(Layout, DatabaseHeaderLookup)
{
    TempFolder folder;
    std::vector<uint8_t> bytes = Build(FullSpec());
    const uint32_t db = static_cast<uint32_t>(bytes.size()) - 4 - 256 - 12 - 12;
    const struct {
        const char* name;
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

TEST(Layout, KindTest)
{
    pack::PackageSpec endsInDatabase = FullSpec();
    endsInDatabase.tail = std::vector<uint8_t>();
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        PackageKind kind;
    } cases[] = {
        {"firmware package", Build(FullSpec()), PackageKind::Firmware},
        {"database last, no tail", Build(endsInDatabase), PackageKind::DatabaseOnly},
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

} // namespace
