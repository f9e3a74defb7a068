/*
 * Builds firmware packages and database files from a specification and reads the bytes back the
 * way a download would. The stored sound and database are cut into packets, each packet is
 * transformed, and the result is compared with the data that went in. Positions come from the
 * offsets and sizes the builder reports, so the tests depend on the layout agreeing with them.
 * Further tests cover values the format cannot hold and how a package ends.
 */
#include <gtest/gtest.h>

#include <functional>

#include "PackageTestFiles.h"
#include "package/PackageLayout.h"
#include "package/Transforms.h"

namespace {

TEST(Builder, RefusesWhatTheFormatCannotHold)
{
    // Each change breaks a single field of an otherwise valid specification, so the message must
    // name that field.
    const struct {
        const char* name;
        std::function<void(pack::PackageSpec&)> change;
        const char* message; // a part of the refusal
    } cases[] = {
        {"UI version 0", [](auto& s) { s.ui->version = 0; }, "UI version 0 is outside 1-1023"},
        {"RD version 1024", [](auto& s) { s.rd->version = 1024; }, "RD version 1024"},
        {"GPS version 0", [](auto& s) { s.gps->version = 0; }, "GPS version 0"},
        {"model 64", [](auto& s) { s.model = 64; }, "model code 64 is outside 0-63"},
        {"UI of 16 MiB", [](auto& s) { s.ui->bytes.assign(1u << 24, 0); }, "UI image of 16777216 bytes"},
        {"empty RD image", [](auto& s) { s.rd->bytes.clear(); }, "RD image is empty"},
        {"tag of 2 letters", [](auto& s) { s.gps->tag = "SU"; }, "not 3 characters"},
        {"sound version 65536", [](auto& s) { s.sound->version = 65536; }, "sound version 65536"},
        {"key word 65536", [](auto& s) { s.db->keyWord = 65536; }, "key word 65536"},
        {"extension length 8", [](auto& s) { s.extensionLength = 8; }, "extension length 8"},
    };
    for (const auto& c : cases) {
        // A fresh specification for each case, so that one broken field does not carry over to the
        // next.
        pack::PackageSpec spec = FullSpec();
        c.change(spec);
        const pack::Built built = pack::BuildFirmwarePackage(spec);
        EXPECT_FALSE(built) << c.name;
        EXPECT_NE(built.error.find(c.message), std::string::npos) << c.name << ": " << built.error;
        EXPECT_TRUE(built.bytes.empty()) << c.name;
    }
    // The limits themselves are accepted.
    pack::PackageSpec limits = FullSpec();
    limits.model = 63;
    limits.ui->version = 1023;
    // 16777215 bytes, the largest size that fits in 24 bits and one less than the refused 16 MiB.
    limits.ui->bytes.assign((1u << 24) - 1, 0);
    limits.rd->version = 1;
    EXPECT_TRUE(pack::BuildFirmwarePackage(limits));
}

// The download's view of the stored bytes: whole packets, each transformed.
std::vector<uint8_t> SentPackets(const uint8_t* stored, std::size_t size, std::size_t packet,
                                 void (*transform)(uint8_t*, uint32_t))
{
    // Bytes after the last whole packet are left out: 3012 bytes in packets of 1024 give 2048.
    // Each packet is transformed in a copy, so the stored bytes stay as they are.
    std::vector<uint8_t> sent;
    for (std::size_t at = 0; at + packet <= size; at += packet) {
        std::vector<uint8_t> one(stored + at, stored + at + packet);
        transform(one.data(), static_cast<uint32_t>(packet));
        sent.insert(sent.end(), one.begin(), one.end());
    }
    return sent;
}

TEST(Builder, DeviceReceivesTheGivenSoundAndDatabase)
{
    // With the 12-byte record these become 2048, 1024, 3012 and 1026 bytes: exactly two packets,
    // exactly one, two with a rest, and a size that is not a multiple of 4.
    for (std::size_t soundSize : {2036u, 1012u, 3000u, 1014u}) {
        SCOPED_TRACE(soundSize);
        pack::PackageSpec spec = FullSpec();
        spec.sound->data = pack::RandomBytes(soundSize, 9);
        spec.sound->version = 0x0304;
        spec.db->data = pack::RandomBytes(300, 10);
        const pack::Built built = pack::BuildFirmwarePackage(spec);
        ASSERT_TRUE(built) << built.error;
        const uint8_t* bytes = built.bytes.data();

        // Sound: n = data + 12; the whole packets are the device form.
        const uint32_t n = built.header.soundSize;
        ASSERT_EQ(n, soundSize + 12);
        const std::vector<uint8_t> device = pack::SoundDeviceForm(*spec.sound);
        const std::vector<uint8_t> sent = SentPackets(bytes + built.offsets.sound, n, 1024, TransformSound);
        // For 1014 bytes the comparison stops at 1014 / 4 * 4 = 1012, before the last incomplete
        // group of four data bytes.
        if (soundSize % 4 == 0)
            EXPECT_TRUE(std::equal(sent.begin(), sent.end(), device.begin()));
        else // the data part of the packets is exact in any case
            EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + std::min<std::size_t>(sent.size(), soundSize / 4 * 4),
                                   device.begin()));
        // The version record as the inspection reads it.
        uint8_t record[12];
        std::copy_n(bytes + built.offsets.soundVersionRecord, 12, record);
        // The record is transformed alone, as a piece of 12 bytes, and not as part of its packet.
        TransformSound(record, 12);
        // Low byte first: 4 + 256 * 3 = 772 = 0x0304.
        EXPECT_EQ(record[0] + 256 * record[1], 0x0304);

        // Database: (N - 12) / 128 packets of the data, then the trailer.
        const uint32_t image = built.offsets.databaseHeader + 12;
        // The image size, trailer included, stands in the last four of the header's 12 bytes.
        const uint32_t N = ReadLe32(bytes + built.offsets.databaseHeader + 8);
        ASSERT_EQ(N, 300u + 12);
        // The 300 data bytes hold two whole packets, so the first 256 are compared.
        const std::vector<uint8_t> dbSent = SentPackets(bytes + image, N - 12, 128, TransformDatabase);
        EXPECT_TRUE(std::equal(dbSent.begin(), dbSent.end(), spec.db->data.begin()));
        // The trailer is the last 12 bytes of the image: key word at N - 12, date at N - 8, end
        // tag at N - 4.
        EXPECT_EQ(DecodeKeyWord(bytes + image + N - 12), 0x1234);
        EXPECT_EQ(ReadLe32(bytes + image + N - 8), 20190521u);
        EXPECT_TRUE(HasTag(bytes + image + N - 4, kDatabaseEndTag));
    }
}

TEST(Builder, DatabaseOnlyFileIsOneImage)
{
    const pack::Database db{pack::RandomBytes(256, 3), 0xBEEF, 20200115};
    const pack::Built built = pack::BuildDatabaseOnly(db);
    ASSERT_TRUE(built) << built.error;
    ASSERT_EQ(built.bytes.size(), 256u + 12);
    EXPECT_EQ(built.bytes, pack::StoredDatabaseImage(db));
    EXPECT_EQ(SentPackets(built.bytes.data(), 256, 128, TransformDatabase), db.data);
    // The trailer starts right behind the 256 data bytes, with no header in front of them.
    EXPECT_EQ(DecodeKeyWord(&built.bytes[256]), 0xBEEF);
}

TEST(Builder, TailKeepsAPackageFromEndingInLrdb)
{
    pack::PackageSpec spec = FullSpec();
    const std::vector<uint8_t> withTail = Build(spec);
    EXPECT_FALSE(HasTag(&withTail[withTail.size() - 4], kDatabaseEndTag));
    // An empty tail that is set asks for none at all, while a reset one leaves the choice to the
    // builder.
    spec.tail = std::vector<uint8_t>();
    const std::vector<uint8_t> bare = Build(spec);
    EXPECT_TRUE(HasTag(&bare[bare.size() - 4], kDatabaseEndTag));
    spec.db.reset();
    spec.tail.reset();
    const std::vector<uint8_t> noDatabase = Build(spec);
    EXPECT_TRUE(HasTag(&noDatabase[noDatabase.size() - 3], kSoundTag)) << "no tail without a database";
}

} // namespace
