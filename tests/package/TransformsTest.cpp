#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "pack/lib/PackageBuilder.h"
#include "package/Transforms.h"

namespace {

using Group = std::array<uint8_t, 4>;
using TransformFn = void (*)(uint8_t*, uint32_t);

struct Variant {
    const char* name;
    TransformFn transform;
    TransformFn inverse;
    uint8_t added;
};

const Variant kVariants[] = {
    {"sound", TransformSound, InverseTransformSound, kSoundAddedByte},
    {"database", TransformDatabase, InverseTransformDatabase, kDatabaseAddedByte},
};

// The transposition alone: the transform with the added byte taken off again.
Group Transpose(const Variant& v, Group g)
{
    v.transform(g.data(), 4);
    for (auto& b : g)
        b = static_cast<uint8_t>(b - v.added);
    return g;
}

TEST(Transforms, AddedBytesDiffer)
{
    EXPECT_NE(kSoundAddedByte, kDatabaseAddedByte);
}

TEST(Transforms, TranspositionMovesBitPairs)
{
    const struct {
        Group in, out;
    } cases[] = {
        {{0x04, 0, 0, 0}, {0, 0x01, 0, 0}},
        {{0, 0x01, 0, 0}, {0x04, 0, 0, 0}},
        {{0xC0, 0, 0, 0}, {0, 0, 0, 0x03}},
        {{0, 0, 0, 0x03}, {0xC0, 0, 0, 0}},
        {{0x1B, 0x1B, 0x1B, 0x1B}, {0xFF, 0xAA, 0x55, 0x00}}, // pairs 3,2,1,0 of every byte
        {{0x12, 0x34, 0x56, 0x78}, {0x22, 0x94, 0xDD, 0x50}},
    };
    for (const Variant& v : kVariants)
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << v.name << " " << testing::PrintToString(c.in));
            EXPECT_EQ(Transpose(v, c.in), c.out);
        }
}

TEST(Transforms, UniformGroupsBecomeTheAddedByte)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        Group zeros{0, 0, 0, 0}, ones{0xFF, 0xFF, 0xFF, 0xFF};
        v.transform(zeros.data(), 4);
        v.transform(ones.data(), 4);
        EXPECT_EQ(zeros, Group({v.added, v.added, v.added, v.added}));
        const auto full = static_cast<uint8_t>(0xFF + v.added);
        EXPECT_EQ(ones, Group({full, full, full, full}));
    }
}

// Every group of the buffer is transformed like a lone group, whatever its
// position, and no byte around the buffer is touched.
TEST(Transforms, ProcessesEveryGroupAndNothingOutside)
{
    for (const Variant& v : kVariants)
        for (uint32_t length : {4u, 12u, 128u, 1024u}) {
            SCOPED_TRACE(testing::Message() << v.name << " length " << length);
            std::vector<uint8_t> area = pack::RandomBytes(length + 8, length);
            const std::vector<uint8_t> before = area;
            v.transform(area.data() + 4, length);
            EXPECT_TRUE(std::equal(area.begin(), area.begin() + 4, before.begin()));
            EXPECT_TRUE(std::equal(area.end() - 4, area.end(), before.end() - 4));
            for (uint32_t g = 0; g < length; g += 4) {
                Group lone{before[4 + g], before[5 + g], before[6 + g], before[7 + g]};
                v.transform(lone.data(), 4);
                ASSERT_EQ(Group({area[4 + g], area[5 + g], area[6 + g], area[7 + g]}), lone) << "group at " << g;
            }
        }
}

TEST(Transforms, InverseGivesBackTheDeviceForm)
{
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const std::vector<uint8_t> device = pack::RandomBytes(1024, 7);
        std::vector<uint8_t> bytes = device;
        v.inverse(bytes.data(), 1024);
        EXPECT_NE(bytes, device);
        v.transform(bytes.data(), 1024);
        EXPECT_EQ(bytes, device);
    }
}

// Twice is not the identity: a packet sent again must be transformed afresh
// from the stored bytes.
TEST(Transforms, TwiceIsNotTheIdentity)
{
    for (const Variant& v : kVariants) {
        Group g{0, 0, 0, 0};
        v.transform(g.data(), 4);
        v.transform(g.data(), 4);
        EXPECT_NE(g, Group({0, 0, 0, 0})) << v.name;
    }
}

// A length that is not a multiple of 4 (never passed by the callers) leaves
// the partial group alone instead of reading past the buffer.
TEST(Transforms, PartialGroupIsLeftAlone)
{
    for (const Variant& v : kVariants) {
        std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6};
        v.transform(bytes.data(), 6);
        EXPECT_EQ(bytes[4], 5) << v.name;
        EXPECT_EQ(bytes[5], 6) << v.name;
    }
}

} // namespace
