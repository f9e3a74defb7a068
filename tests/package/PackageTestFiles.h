/*
 * Shared helpers of the package tests: a reference package, a builder that reports failure to the
 * running test, and patch functions that damage the finished bytes in place.
 */
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pack/lib/PackageBuilder.h"
#include "support/TempFiles.h"

// A KZT5 package with every part: UI 1000 bytes v12, RD 1024 v7, GPS 600
// v123, sound data v3, database dated 20190521.
inline pack::PackageSpec FullSpec()
{
    pack::PackageSpec spec;
    spec.model = 3;
    spec.ui = pack::Image{pack::RandomBytes(1000, 1), 12};
    spec.rd = pack::Image{pack::RandomBytes(1024, 2), 7};
    spec.gps = pack::Image{pack::RandomBytes(600, 3), 123};
    spec.sound = pack::Sound{pack::RandomBytes(2036, 4), 3};
    spec.db = pack::Database{pack::RandomBytes(256, 5), 0x1234, 20190521};
    return spec;
}

inline std::vector<uint8_t> Build(const pack::PackageSpec& spec)
{
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    pack::Built built = pack::BuildFirmwarePackage(spec);
    EXPECT_TRUE(built) << built.error;
    return built.bytes;
}

inline void PatchLe32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value)
{
    // Low byte first: 273 is written as 11 01 00 00 in hex. at() throws if the patch would leave
    // the buffer.
    for (int i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

inline void PatchText(std::vector<uint8_t>& bytes, std::size_t at, const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        bytes.at(at + i) = static_cast<uint8_t>(text[i]);
}
