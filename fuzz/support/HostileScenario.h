#pragma once
#include <cstdint>
#include <string>
#include <vector>

// What the hostile-device fuzz program runs against its scripted device,
// taken from the first byte of its input (the rest is the device's script).
enum class Scenario : uint8_t {
    VersionQuery, // ReadDeviceVersions
    Ui,           // a download of a package holding only this part
    Rd,
    Gps,
    Sound,
    Database,
    DatabaseOnly, // a download of a database-only file
};
constexpr int kScenarioCount = 7;

struct HostileSetup {
    Scenario scenario = Scenario::VersionQuery;
    // Unchecked, the sound and database phases first ask the device for its
    // sound version or database date.
    bool recoveryMode = true;

    static HostileSetup Decode(uint8_t byte)
    {
        return {static_cast<Scenario>((byte & 7) % kScenarioCount), (byte & 0x08) == 0};
    }
    uint8_t Encode() const { return static_cast<uint8_t>(static_cast<uint8_t>(scenario) | (recoveryMode ? 0 : 0x08)); }
};

// The small package of a download scenario: one block, packet or database
// packet of its part. Versions: image 5, sound 9; key word 0x1234, date
// 20200102.
struct ScenarioPackage {
    std::vector<uint8_t> file;
    std::string command;          // the phase command ("DUI", "RMU", "FSW", "UMV", "DBW")
    std::vector<uint8_t> payload; // the first packet's payload as the device must receive it
};
ScenarioPackage BuildScenarioPackage(Scenario scenario);

constexpr uint16_t kScenarioKeyWord = 0x1234;
constexpr uint32_t kScenarioDate = 20200102;
