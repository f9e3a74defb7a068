#include "support/HostileScenario.h"

#include "pack/lib/PackageBuilder.h"

namespace {

constexpr std::size_t kImageSize = 100; // one 512-byte block

pack::Image SmallImage(uint32_t seed)
{
    return pack::Image{pack::RandomBytes(kImageSize, seed), 5};
}

std::vector<uint8_t> PaddedBlock(const pack::Image& image)
{
    std::vector<uint8_t> block = image.bytes;
    block.resize(kImageBlockSize, image.filler);
    return block;
}

pack::Database SmallDatabase()
{
    return pack::Database{pack::RandomBytes(128, 7), kScenarioKeyWord, kScenarioDate};
}

} // namespace

ScenarioPackage BuildScenarioPackage(Scenario scenario)
{
    pack::PackageSpec spec;
    ScenarioPackage result;
    switch (scenario) {
    case Scenario::VersionQuery:
        return result;
    case Scenario::Ui:
        spec.ui = SmallImage(1);
        result = {{}, "DUI", PaddedBlock(*spec.ui)};
        break;
    case Scenario::Rd:
        spec.rd = SmallImage(2);
        result = {{}, "RMU", PaddedBlock(*spec.rd)};
        break;
    case Scenario::Gps:
        spec.gps = SmallImage(3);
        result = {{}, "FSW", PaddedBlock(*spec.gps)};
        break;
    case Scenario::Sound:
        spec.sound = pack::Sound{pack::RandomBytes(1024 - kSoundVersionRecordSize, 4), 9};
        result = {{}, "UMV", pack::SoundDeviceForm(*spec.sound)};
        break;
    case Scenario::Database:
        spec.db = SmallDatabase();
        result = {{}, "DBW", spec.db->data};
        break;
    case Scenario::DatabaseOnly:
        result = {pack::BuildDatabaseOnly(SmallDatabase()).bytes, "DBW", SmallDatabase().data};
        return result;
    }
    result.file = pack::BuildFirmwarePackage(spec).bytes;
    return result;
}
