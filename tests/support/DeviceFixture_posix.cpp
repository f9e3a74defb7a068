/*
 * Gives tests a device search limited to chosen ports, a small package, a device configuration,
 * and checks on what a simulated device received. ExpectDeviceHolds works out the expected bytes
 * from the same spec the package was built from, so a test passes one PackageSpec to both ends.
 */
#include "support/DeviceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

std::shared_ptr<std::atomic<int>> SearchOnly(DeviceSearch& search, const std::vector<std::string>& paths)
{
    auto searches = std::make_shared<std::atomic<int>>(0);
    // The source keeps its own copy of the paths and shares the counter, so both last after this
    // call returns and the caller's list is gone.
    search.SetPortListSource([paths, searches] {
        ++*searches;
        return paths;
    });
    return searches;
}

pack::PackageSpec SmallPackage(uint32_t seed)
{
    // Consecutive seeds give each part its own bytes: seed 1 uses 1, 2 and 3. GPS and sound stay
    // unset, so ExpectDeviceHolds wants them empty.
    pack::PackageSpec spec;
    spec.ui = pack::Image{pack::RandomBytes(700, seed), 11};
    spec.rd = pack::Image{pack::RandomBytes(600, seed + 1), 12};
    spec.db = pack::Database{pack::RandomBytes(2 * 128, seed + 2), 0x1234, 20200102};
    return spec;
}

devsim::Config DeviceConfig(uint8_t model, uint16_t ui, uint16_t rd, uint16_t gps, uint32_t date)
{
    devsim::Config config;
    config.model = model;
    config.uiVersion = ui;
    config.rdVersion = rd;
    config.gpsVersion = gps;
    config.dbDate = date;
    return config;
}

void PrintTo(const DeviceGroup& group, std::ostream* os)
{
    *os << "{status \"" << group.status << "\", model \"" << group.model << "\", ui \"" << group.ui << "\", rd \""
        << group.rd << "\", gps \"" << group.gps << "\", db \"" << group.db << "\"}";
}

std::vector<std::string> CommandsAmong(const devsim::Received& received, const std::vector<std::string>& of)
{
    std::vector<std::string> commands;
    std::copy_if(received.commands.begin(), received.commands.end(), std::back_inserter(commands),
                 [&](const std::string& word) { return std::find(of.begin(), of.end(), word) != of.end(); });
    return commands;
}

void ExpectDeviceHolds(const devsim::Received& got, const pack::PackageSpec& spec)
{
    using Bytes = std::vector<uint8_t>;
    // Images are compared in padded form, not at their raw length.
    EXPECT_EQ(got.ui, spec.ui ? pack::PaddedImage(*spec.ui) : Bytes{});
    EXPECT_EQ(got.rd, spec.rd ? pack::PaddedImage(*spec.rd) : Bytes{});
    EXPECT_EQ(got.gps, spec.gps ? pack::PaddedImage(*spec.gps) : Bytes{});
    EXPECT_EQ(got.sound, spec.sound ? pack::SentSound(*spec.sound) : Bytes{});
    EXPECT_EQ(got.database, spec.db ? pack::SentDatabase(*spec.db) : Bytes{});
}
