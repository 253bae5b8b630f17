// Title cleaning, short names, screenshot numbers and the session date in folder names.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "capture/VelraShotsStorage.h"
#include "core/Text.h"
#include "support/TimeZone.h"

namespace velra {

using testing::ScopedTimeZone;
using testing::utc;

namespace {

// Joins n copies of s, so n counts copies and not bytes: 70 copies of a three-byte character make
// 210 bytes. Zero or a negative n gives an empty string.
std::string repeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Every name we build from a title must fit a 255-byte file name.
constexpr std::size_t kNameMax = 255;

}  // namespace

// The cases fix the order of the cleaning: separators, control and format characters turn into
// spaces, runs of spaces shrink to one, then spaces and full stops go from both ends. In "Roadmap:
// Q3/Q4" the colon and the space after it become one space. A full stop inside the title stays, as
// in "v1.2", and a title with nothing left gets the fallback name.
TEST(SanitizedSessionTitle, CleansSeparatorsSpacesAndFullStops) {
    struct Case {
        std::string title;
        std::string expected;
    };
    const Case cases[] = {
        {"Roadmap: Q3/Q4", "Roadmap Q3 Q4"},
        {"  ..Launch plan..  ", "Launch plan"},
        {"....", "Untitled session"},
        {"/::/", "Untitled session"},
        {"", "Untitled session"},
        {"a\tb\nc\rd", "a b c d"},
        {"a   b \u00a0\u3000 c", "a b c"},          // any Unicode white space run is one space
        {"a\x01" "b\x7f" "c", "a b c"},              // control characters split
        {"zero\u200bwidth\u00adsoft", "zero width soft"},  // format characters (Cf) split too
        {"v1.2 release.", "v1.2 release"},
        {". . x . .", "x"},
        {"Caf\u00e9 r\u00e9sum\u00e9", "Caf\u00e9 r\u00e9sum\u00e9"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitizedSessionTitle(c.title), c.expected) << c.title;
}

TEST(SanitizedSessionTitle, KeepsSixtyFourCharactersAndFitsFileNames) {
    struct Case {
        const char* what;
        std::string title;
        std::size_t graphemes;  // expected length in characters
    };
    // Two limits apply, one in characters and one in bytes, and the tighter one wins. Sixty-four
    // CJK characters take 192 bytes and all stay. Characters of 8 bytes stop at 25, which is 200
    // bytes, as one more would make 208; those of 21 bytes stop at 9, which is 189, as a tenth
    // would make 210.
    const Case cases[] = {
        {"70 letters", repeated("a", 70), 64},
        {"combining marks count once", repeated("e\u0301", 70), 64},
        {"thumbs with skin tone (8 bytes each)", repeated("\U0001F44D\U0001F3FD", 70), 25},
        {"flags (8 bytes each)", repeated("\U0001F1E9\U0001F1EA", 40), 25},
        {"heavily stacked marks (21 bytes each)", repeated("a" + repeated("\u0301", 10), 30), 9},
        {"CJK (3 bytes each)", repeated("\u6f22", 70), 64},
    };
    for (const auto& c : cases) {
        const std::string s = sanitizedSessionTitle(c.title);
        EXPECT_EQ(text::graphemeCount(s), c.graphemes) << c.what;
        EXPECT_TRUE(text::isValidUtf8(s)) << c.what;
        // Holds because none of these titles needs cleaning: the result can differ from the title
        // by the cut alone.
        EXPECT_TRUE(text::startsWith(c.title, s)) << c.what << ": cut at a character boundary";
        // The longest ending a folder name is expected to get: 5 bytes for the spaced dash, 21 for
        // the date and 8 for the collision number, 34 in all. With a 200-byte title that makes
        // 234.
        const std::string folder = s + " \u2014 " + "30 Sep 2025, 12.59 PM" + " (99999)";
        EXPECT_LE(folder.size(), kNameMax) << c.what;
    }
}

TEST(SanitizedSessionTitle, CutAtSixtyFourLeavesNoSpaceOrFullStopAtTheEnd) {
    struct Case {
        std::string title;
        std::string expected;
    };
    // The ends have to be trimmed again after the cut. With 62 letters and " .b", the first 64
    // characters end in a space and a full stop, and both go. In the long command line, character
    // 64 is the space after "then", which leaves 63.
    const Case cases[] = {
        {repeated("a", 63) + " tail", repeated("a", 63)},
        {repeated("a", 63) + ".tail", repeated("a", 63)},
        {repeated("a", 62) + " .b", repeated("a", 62)},
        // As found by fuzzing: the cut fell on a separator turned space.
        {"break; done; if [ -f \"$3\" ] && ! kill -0 \"$1\" 2>/dev/null; then /usr/bin/setsid -f \"$2\"; fi; ",
         "break; done; if [ -f \"$3\" ] && ! kill -0 \"$1\" 2> dev null; then"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitizedSessionTitle(c.title), c.expected) << c.title;
}

TEST(SanitizedSessionTitle, SplitsJoinedEmojiAtTheirJoiners) {
    // Zero-width joiners are format characters: a family becomes its members, spaced.
    EXPECT_EQ(sanitizedSessionTitle("\U0001F468\u200d\U0001F469\u200d\U0001F467"),
              "\U0001F468 \U0001F469 \U0001F467");
}

TEST(ShortScreenshotBaseName, KeepsWholeWordsWithinTwentyTwoCharacters) {
    struct Case {
        std::string title;
        std::string expected;
    };
    // Words are dropped whole from the end: "Quarterly review of" has 19 characters, and " the"
    // would make 23. A single word that is too long has no boundary to fall back to, so it is cut
    // at 22.
    const Case cases[] = {
        {"Quarterly review of the onboarding flow", "Quarterly review of"},
        {"Demo", "Demo"},
        {"Exactly twenty-two ch.", "Exactly twenty-two ch"},  // trailing full stop trimmed first
        {repeated("x", 30), repeated("x", 22)},
        {"Roadmap: Q3/Q4 and beyond the horizon", "Roadmap Q3 Q4 and"},
        {"", "Untitled session"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortScreenshotBaseName(c.title), c.expected) << c.title;
}

TEST(ShortScreenshotBaseName, FitsFileNamesForWideCharacters) {
    const std::string cases[] = {
        repeated("\U0001F44D\U0001F3FD", 40),
        repeated("a" + repeated("\u0301", 10), 40),
        repeated("a" + repeated("\u0301", 10), 3) + " " + repeated("b" + repeated("\u0301", 10), 30),
    };
    // Twenty-two characters of 21 bytes would take 462 bytes, so counting characters is not enough
    // here. The ending built below takes 39 bytes, with the 19 digits of the largest number, which
    // leaves 216 for the base name.
    for (const auto& title : cases) {
        const std::string s = shortScreenshotBaseName(title);
        EXPECT_FALSE(s.empty());
        EXPECT_LE(text::graphemeCount(s), 22u);
        EXPECT_TRUE(text::isValidUtf8(s));
        const std::string file = s + " \u2013 Screenshot " + "9223372036854775807" + ".png";
        EXPECT_LE(file.size(), kNameMax) << title;
    }
}

// Case is ignored, the last extension is dropped and ordinary spaces are trimmed; what remains
// after the word must then be one whole signed decimal number. So "2 copy" and "1.2" give nothing,
// a no-break space is not trimmed, and a value one above the 64-bit maximum is refused instead of
// wrapping.
TEST(ScreenshotNumber, ReadsTheNumberAfterTheLastScreenshotWord) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"Demo \u2013 Screenshot 1.png", 1},
        {"demo \u2013 screenshot 7.PNG", 7},
        {"Demo \u2013 SCREENSHOT 12.jpeg", 12},
        {"Demo \u2013 Screenshot 2 copy.png", std::nullopt},
        {"Screenshot.png", std::nullopt},
        {"Demo \u2013 Screenshot -5.png", -5},
        {"Demo \u2013 Screenshot +3.png", 3},
        {"Demo \u2013 Screenshot  12 .png", 12},
        {"Screenshot 3 Screenshot 4.png", 4},
        {"Screenshot 1.2.png", std::nullopt},
        {"Screenshot 5", 5},
        {"Screenshot 9223372036854775807.png", INT64_MAX},
        {"Screenshot -9223372036854775808.png", INT64_MIN},
        {"Screenshot 9223372036854775808.png", std::nullopt},
        {"Screenshot -.png", std::nullopt},
        {"Screenshot 0x1F.png", std::nullopt},
        {"Screenshot\u00a07.png", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(screenshotNumber(c.name), c.expected) << c.name;
}

TEST(HasPathComponentPrefix, ComparesWholeComponents) {
    using V = std::vector<std::string>;
    EXPECT_TRUE(hasPathComponentPrefix(V{"/", "a"}, V{"/", "a"}));
    EXPECT_TRUE(hasPathComponentPrefix(V{"/", "a"}, V{"/", "a", "b"}));
    // An empty prefix matches any path, so a caller that uses this to check containment must not
    // pass an empty root.
    EXPECT_TRUE(hasPathComponentPrefix(V{}, V{"/"}));
    EXPECT_FALSE(hasPathComponentPrefix(V{"/", "a", "b"}, V{"/", "a"}));
    // Joined without separators, both lists would read "/ab"; comparing component by component
    // keeps them apart.
    EXPECT_FALSE(hasPathComponentPrefix(V{"/", "ab"}, V{"/", "a", "b"}));
}


// Minutes are padded to two digits, while day and hour are not. Midnight and noon both show as 12:
// 00:30 gives 12.30 AM and 12:00 gives 12.00 PM. The zone is pinned because the text depends on
// the local one.
TEST(SessionDate, FormatsDayMonthYearAndTwelveHourTime) {
    ScopedTimeZone tz("UTC");
    EXPECT_EQ(VelraShotsStorage::formattedSessionDate(utc(2025, 3, 3, 14, 5)), "3 Mar 2025, 2.05 PM");
    EXPECT_EQ(VelraShotsStorage::formattedSessionDate(utc(2025, 11, 21, 9, 7)), "21 Nov 2025, 9.07 AM");
    EXPECT_EQ(VelraShotsStorage::formattedSessionDate(utc(2025, 1, 1, 0, 30)), "1 Jan 2025, 12.30 AM");
    EXPECT_EQ(VelraShotsStorage::formattedSessionDate(utc(2025, 7, 9, 12, 0)), "9 Jul 2025, 12.00 PM");
}

// Berlin is one hour ahead of UTC on 3 March, before summer time starts, so 14:05 becomes 3.05 PM.
TEST(SessionDate, UsesTheLocalTimeZone) {
    ScopedTimeZone tz("Europe/Berlin");
    EXPECT_EQ(VelraShotsStorage::formattedSessionDate(utc(2025, 3, 3, 14, 5)), "3 Mar 2025, 3.05 PM");
}

}  // namespace velra
