#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "records/RecordId.h"

namespace {

// Each id is a random (version 4, RFC 4122 variant) UUID in lower case, and
// none repeats.
TEST(RecordId, IdsAreRandomUuidsThatDoNotRepeat)
{
    const std::regex uuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    const int count = 4000;
    for (int i = 0; i < count; ++i) {
        const std::string id = NewRecordId();
        ASSERT_TRUE(std::regex_match(id, uuidV4)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(count));
}

} // namespace
