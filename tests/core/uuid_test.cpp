/*
 * Checks how UUIDs are generated, printed, parsed, compared and hashed, mostly by feeding
 * toString() output back into parse().
 */
#include <gtest/gtest.h>

#include <set>

#include "core/Uuid.h"

using velra::Uuid;

TEST(UuidTest, GeneratedIdsAreVersion4UpperCaseAndRoundTrip) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        Uuid u = Uuid::generate();
        std::string s = u.toString();
        ASSERT_EQ(s.size(), 36u);
        EXPECT_EQ(s[14], '4');
        // Index 19 opens the fourth group (8+1+4+1+4+1). Its top two bits are 10 for this variant,
        // which leaves 8, 9, A or B.
        EXPECT_NE(std::string("89AB").find(s[19]), std::string::npos) << s;
        for (char c : s) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-') << s;
        EXPECT_EQ(Uuid::parse(s), u);
        EXPECT_FALSE(u.isNil());
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(UuidTest, ParseAcceptsEitherCaseAndRejectsOtherShapes) {
    auto lower = Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->toString(), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    EXPECT_EQ(Uuid::parse("6BA7B810-9DAD-11D1-80b4-00C04FD430C8"), lower);
    EXPECT_EQ(std::hash<Uuid>{}(*lower), std::hash<Uuid>{}(*Uuid::parse(lower->toString())));

    // Four of these are 36 characters long, so a length check alone would pass them: the hyphen
    // moved to the end, the g, the underscores and the leading plus, which parsers such as strtoul
    // accept.
    for (const char* bad : {"", "6ba7b810-9dad-11d1-80b4-00c04fd430c", "6ba7b810-9dad-11d1-80b4-00c04fd430c8a",
                            "6ba7b8109dad-11d1-80b4-00c04fd430c8-", "{6ba7b810-9dad-11d1-80b4-00c04fd430c}",
                            "6ba7b810-9dad-11d1-80b4-00c04fd430cg", "6ba7b810_9dad_11d1_80b4_00c04fd430c8",
                            "+ba7b810-9dad-11d1-80b4-00c04fd430c8"})
        EXPECT_FALSE(Uuid::parse(bad)) << bad;

    EXPECT_TRUE(Uuid().isNil());
    EXPECT_EQ(Uuid().toString(), "00000000-0000-0000-0000-000000000000");
}
