/*
 * Builds a package holding just the scenario's part and pairs it with the command and first
 * payload expected at the device. The payload comes from the same spec as the file, so the two
 * describe the same data.
 */
#include "support/HostileScenario.h"

#include "pack/lib/PackageBuilder.h"

namespace {

constexpr std::size_t kImageSize = 100; // one 512-byte block once padded

pack::Image SmallImage(uint32_t seed)
{
    return pack::Image{pack::RandomBytes(kImageSize, seed), 5};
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
    case Scenario::VersionQuery: return result;
    case Scenario::Ui:
        spec.ui = SmallImage(1);
        result = {{}, "DUI", pack::PaddedImage(*spec.ui)};
        break;
    case Scenario::Rd:
        spec.rd = SmallImage(2);
        result = {{}, "RMU", pack::PaddedImage(*spec.rd)};
        break;
    case Scenario::Gps:
        spec.gps = SmallImage(3);
        result = {{}, "FSW", pack::PaddedImage(*spec.gps)};
        break;
    case Scenario::Sound:
        // The random data is shortened by the record size, leaving room for the version record
        // within 1024 bytes.
        spec.sound = pack::Sound{pack::RandomBytes(1024 - kSoundVersionRecordSize, 4), 9};
        result = {{}, "UMV", pack::SoundDeviceForm(*spec.sound)};
        break;
    case Scenario::Database:
        spec.db = SmallDatabase();
        result = {{}, "DBW", spec.db->data};
        break;
    case Scenario::DatabaseOnly:
        // SmallDatabase runs twice here, so file and payload match only while equal seeds give
        // equal bytes.
        result = {pack::BuildDatabaseOnly(SmallDatabase()).bytes, "DBW", SmallDatabase().data};
        return result;
    }
    // Set last, because each case above assigns the whole result with an empty file.
    result.file = pack::BuildFirmwarePackage(spec).bytes;
    return result;
}
