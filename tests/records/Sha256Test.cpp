#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Sha256.h"
#include "support/TempFiles.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text)
{
    return {text.begin(), text.end()};
}

// A file of bytes that repeat only every 256 pieces of the hash's reading,
// and whose size is no whole number of pieces.
std::vector<uint8_t> PatternBytes()
{
    std::vector<uint8_t> bytes(5 * (1u << 20) + 13);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 16));
    return bytes;
}

// Known hashes: FIPS 180-2's "abc" and a million 'a's, the empty message,
// and a pattern of five megabytes hashed by another implementation.
TEST(Sha256, HashesWholeFilesToKnownValues)
{
    const TempFolder folder;
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* hash;
    };
    const Row rows[] = {
        {"empty", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", Bytes("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"million", std::vector<uint8_t>(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"pattern", PatternBytes(), "701cf6ccf41f1fd557cc0987b13f922bd95a378f63b2ece7d8a4eaa850ca3ba3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Sha256OfFile(folder.Write(row.name, row.bytes)), row.hash);
    }
}

TEST(Sha256, AFileThatCannotBeReadHasNoHash)
{
    const TempFolder folder;
    EXPECT_EQ(Sha256OfFile(folder.Path("absent")), "");
}

} // namespace
