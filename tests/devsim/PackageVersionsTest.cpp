// --versions-from: the device reads the firmware versions out of a package
// file's trailers and installs them when a download of that part completes.
#include <unistd.h>

#include <filesystem>

#include "SimDeviceFixture.h"
#include "devsim/lib/CommandLine.h"
#include "devsim/lib/PackageVersions.h"
#include "pack/lib/PackageBuilder.h"

using Bytes = RawHost::Bytes;

namespace {

// A package file written for the test, removed with the object.
class PackageFile {
public:
    explicit PackageFile(const Bytes& bytes)
        : m_path(testing::TempDir() + "devsim-versions-" + std::to_string(getpid()) + ".bin")
    {
        std::string error;
        EXPECT_TRUE(pack::WritePackageFile(m_path, bytes, &error)) << error;
    }
    ~PackageFile() { std::filesystem::remove(m_path); }
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

pack::Image ImageOf(size_t size, uint32_t version)
{
    return {pack::RandomBytes(size, version), version};
}

// UI, RD and GPS images at versions 8, 9 and 10, sound data and a database.
pack::PackageSpec FullSpec()
{
    pack::PackageSpec spec;
    spec.ui = ImageOf(700, 8);
    spec.rd = ImageOf(1024, 9); // whole blocks: a block of padding follows
    spec.gps = ImageOf(3, 10);
    spec.sound = pack::Sound{pack::RandomBytes(1012, 4), 4};
    spec.db = pack::Database{pack::RandomBytes(256, 5)};
    return spec;
}

Bytes Built(const pack::PackageSpec& spec)
{
    const pack::Built built = pack::BuildFirmwarePackage(spec);
    EXPECT_TRUE(built) << built.error;
    return built.bytes;
}

// An empty reason marks a file that must be read; any other text marks one that must be refused,
// and then the versions are not looked at.
struct ReadCase {
    const char* name;
    Bytes file;
    devsim::PackageVersions versions; // when read
    std::string reason;               // a part of it, when refused
};

std::vector<ReadCase> ReadCases()
{
    pack::PackageSpec longExtension = FullSpec();
    longExtension.extensionLength = 40;
    pack::PackageSpec noSound = FullSpec();
    noSound.sound.reset();
    pack::PackageSpec gpsOnly;
    gpsOnly.gps = ImageOf(600, 1023);
    pack::PackageSpec soundOnly;
    soundOnly.sound = pack::Sound{pack::RandomBytes(1012, 4), 4};
    Bytes cutShort = Built(noSound);
    cutShort.resize(cutShort.size() - 300);
    return {
        {"Full", Built(FullSpec()), {8, 9, 10}, ""},
        {"LongerSoundExtension", Built(longExtension), {8, 9, 10}, ""},
        {"NoSoundExtension", Built(noSound), {8, 9, 10}, ""},
        {"GpsOnly", Built(gpsOnly), {0, 0, 1023}, ""},
        {"CutShort", cutShort, {}, "no GPS trailer"},
        {"SoundOnly", Built(soundOnly), {}, "holds no UI, RD or GPS image"},
        {"DatabaseOnly",
         pack::BuildDatabaseOnly(pack::Database{pack::RandomBytes(256, 6)}).bytes,
         {},
         "trailer where its header puts one"},
        {"TooShortForAHeader", Bytes(11, 0), {}, "cannot read a package header"},
    };
}

TEST(DevsimPackageVersions, TheTrailersGiveEachPartsVersion)
{
    for (const ReadCase& c : ReadCases()) {
        SCOPED_TRACE(c.name);
        const PackageFile file(c.file);
        std::string reason;
        const std::optional<devsim::PackageVersions> versions = devsim::ReadPackageVersions(file.Path(), &reason);
        if (!c.reason.empty()) {
            EXPECT_FALSE(versions);
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
            continue;
        }
        ASSERT_TRUE(versions) << reason;
        EXPECT_EQ(versions->ui, c.versions.ui);
        EXPECT_EQ(versions->rd, c.versions.rd);
        EXPECT_EQ(versions->gps, c.versions.gps);
    }
}

class VersionsFromTest : public SimDeviceFixture {
protected:
    void SetUp() override {}
    // A firmware phase of one block, closed by "END"; the device's reply to it.
    Bytes Download(const char* command, const char* answer)
    {
        if (!host->Connect() || !host->Command(command, answer) || host->Read(3) != Word("RDY"))
            return {};
        const Bytes announcement{0x00, 0x00, 0x01, 0x00};
        host->Write(announcement);
        host->Read(4);
        host->Write(Bytes{RawHost::kAck});
        host->Read(1);
        host->Write(Bytes{0x00, 0x00});
        host->Read(1);
        Bytes block(512, 0x33);
        block.push_back(Xor(block));
        host->Write(block);
        host->Read(1);
        return host->End();
    }
};

// The package lacks RD, and --gps-after names the GPS version.
TEST_F(VersionsFromTest, ACompletedDownloadInstallsThePackagesVersionUnlessAnOptionNamesOne)
{
    pack::PackageSpec spec = FullSpec();
    spec.rd.reset();
    const PackageFile file(Built(spec));
    devsim::Options options;
    std::string error;
    ASSERT_EQ(devsim::ParseCommandLine({"--gps-after", "300", "--versions-from", file.Path()}, &options, &error),
              devsim::Parsed::Run)
        << error;
    StartDevice(options.config);
    struct Part {
        const char* command;
        const char* answer;
        const char* query;
        Bytes versionWord; // model 3 in the high bits
    };
    const Part parts[] = {
        {"DUI", "N3D", "UIV", {8, 0x0C}},
        {"RMU", "MZD", "RDV", {6, 0x0C}},    // kept
        {"FSW", "M0@", "VSF", {0x2C, 0x0D}}, // 300
    };
    for (const Part& part : parts) {
        SCOPED_TRACE(part.command);
        ASSERT_EQ(Download(part.command, part.answer), Bytes{RawHost::kAck});
        ASSERT_TRUE(host->Connect());
        EXPECT_EQ(host->Query(part.query, 2), part.versionWord);
    }
}

} // namespace
