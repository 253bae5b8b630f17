/*
 * Checks the text helpers on UTF-8 strings: splitting into grapheme clusters, trimming, case
 * mapping, validation, conversion to and from UTF-32, and splitting on a separator. The cluster
 * tests join the pieces again and compare them with the input, so a lost or altered byte shows up
 * even where the input is not valid UTF-8. Mostly they are tables or single calls that share no
 * state.
 */
#include <gtest/gtest.h>

#include "core/Text.h"

namespace velra {

TEST(TextTest, GraphemePrefixKeepsUserPerceivedCharactersWhole) {
    struct Case {
        const char* name;
        std::string text;
        // How many clusters to ask for; it may exceed what the text has, in which case the whole
        // text comes back.
        std::size_t count;
        // Clusters in the whole text, not in the prefix.
        std::size_t graphemes;
        std::string prefix;
    } cases[] = {
        {"ascii", "Hello", 3, 5, "Hel"},
        {"empty", "", 2, 0, ""},
        {"shorter than count", "ab", 10, 2, "ab"},
        {"combining acute", "e\u0301te\u0301", 1, 3, "e\u0301"},
        {"two combining marks", "a\u0308\u0301b", 1, 2, "a\u0308\u0301"},
        {"family ZWJ sequence", "\U0001F468\u200D\U0001F469\u200D\U0001F467x", 1, 2,
         "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
        {"skin tone modifier", "\U0001F44D\U0001F3FDok", 1, 3, "\U0001F44D\U0001F3FD"},
        {"flag pairs", "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 1, 2, "\U0001F1E9\U0001F1EA"},
        {"keycap", "1\uFE0F\u20E3!", 1, 2, "1\uFE0F\u20E3"},
        {"CRLF is one", "\r\nx", 1, 2, "\r\n"},
        {"hangul jamo", "\u1100\u1161\u11A8z", 1, 2, "\u1100\u1161\u11A8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::prefixGraphemes(c.text, c.count), c.prefix);
        EXPECT_EQ(text::graphemeCount(c.text), c.graphemes);
        std::string joined;
        for (const auto& g : text::graphemes(c.text)) joined += g;
        EXPECT_EQ(joined, c.text);
    }
}

TEST(TextTest, PrefixFittingBytesNeverCutsACluster) {
    std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 18 bytes
    std::string s = "ab" + family + "c";
    EXPECT_EQ(text::prefixGraphemesFittingBytes(s, 2), "ab");
    // "ab" takes 2 bytes and the family 18, so 20 are needed; with 19 the whole cluster is left
    // out instead of being cut.
    EXPECT_EQ(text::prefixGraphemesFittingBytes(s, 19), "ab");
    EXPECT_EQ(text::prefixGraphemesFittingBytes(s, 20), "ab" + family);
    EXPECT_EQ(text::prefixGraphemesFittingBytes(s, 100), s);
    // The letter alone would fit in 1 byte, but its cluster with the accent takes 3, so nothing is
    // returned.
    EXPECT_EQ(text::prefixGraphemesFittingBytes("e\u0301", 1), "");
}

TEST(TextTest, InvalidUtf8StillSplitsOnByteBoundaries) {
    // The literal is split before "b" because b is a hex digit and would otherwise be read as part
    // of the \xFE escape.
    std::string bad = "a\xFF\xFE" "b";
    std::string joined;
    for (const auto& g : text::graphemes(bad)) joined += g;
    EXPECT_EQ(joined, bad);
    EXPECT_EQ(text::prefixGraphemes(bad, 1), "a");
}

TEST(TextTest, TrimmedRemovesUnicodeWhiteSpaceAndLineBreaksAtBothEnds) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"  hello  ", "hello"},
        {"\t\n\r\v\f x \n", "x"},
        {"\u00A0\u2003name\u3000", "name"},        // no-break, em and ideographic spaces
        {"\u0085\u2028\u2029line\u2029", "line"},  // NEL, line and paragraph separators
        {"  inner  space  ", "inner  space"},
        {" \n\t ", ""},
        {"", ""},
        {"\u200Bzero width\u200B", "\u200Bzero width\u200B"},  // not white space
        {" \xFF ", "\xFF"},                                      // invalid bytes are kept
    };
    for (const auto& c : cases) EXPECT_EQ(text::trimmed(c.in), c.out) << c.in;
    EXPECT_TRUE(text::isWhitespace(U'\u1680'));
    EXPECT_FALSE(text::isWhitespace(U'a'));
}

TEST(TextTest, CaseMappingIgnoresTheUserLocale) {
    EXPECT_EQ(text::lowercased("HTTPS://EXAMPLE.COM"), "https://example.com");
    // One code point becomes two here, and "ß" becomes "SS" below, so a result can have more
    // characters than its input and cannot be mapped in place one by one.
    EXPECT_EQ(text::lowercased("TITLE İ"), "title i\u0307");  // root rules, not Turkish
    EXPECT_EQ(text::uppercased("straße"), "STRASSE");
    EXPECT_EQ(text::uppercased("ﬁ"), "FI");
    EXPECT_EQ(text::lowercased("ΑΒΓ"), "αβγ");
    EXPECT_EQ(text::lowercased(""), "");
}

TEST(TextTest, Utf8Helpers) {
    EXPECT_TRUE(text::isValidUtf8("plain \u00E9 \U0001F600"));
    // A lead byte that announces a two-byte sequence, with the second byte absent.
    EXPECT_FALSE(text::isValidUtf8("\xC3"));
    EXPECT_FALSE(text::isValidUtf8("\xED\xA0\x80"));  // an encoded surrogate
    EXPECT_FALSE(text::isValidUtf8("\xC0\xAF"));      // overlong
    EXPECT_EQ(text::toUtf32("a\u00E9\U0001F600"), U"a\u00E9\U0001F600");
    // The invalid byte turns into one U+FFFD and the characters around it survive.
    EXPECT_EQ(text::toUtf32("a\xFF" "b"), U"a\uFFFD" "b");
    EXPECT_EQ(text::toUtf8(U"a\u00E9\U0001F600"), "a\u00E9\U0001F600");
    // A lone surrogate and a value above U+10FFFF have no UTF-8 form, so each is replaced by
    // U+FFFD.
    EXPECT_EQ(text::toUtf8(std::u32string{0xD800, 0x110000}), "\uFFFD\uFFFD");

    EXPECT_TRUE(text::startsWithIgnoringCase("HTTPS://x", "https://"));
    // The text is shorter than the prefix, so the comparison must not read past its end.
    EXPECT_FALSE(text::startsWithIgnoringCase("http", "https://"));
    EXPECT_TRUE(text::endsWith("shot.png", ".png"));
    EXPECT_FALSE(text::endsWith("png", ".png"));
    EXPECT_TRUE(text::startsWith("abc", ""));

    EXPECT_EQ(text::split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
    // Empty pieces are kept by default, so an empty string gives one empty piece, not an empty
    // list.
    EXPECT_EQ(text::split("", ','), (std::vector<std::string>{""}));
    // With true as the third argument empty pieces are dropped, so leading, trailing and doubled
    // separators leave no trace.
    EXPECT_EQ(text::split("  Ada  Lovelace ", ' ', true), (std::vector<std::string>{"Ada", "Lovelace"}));
    EXPECT_TRUE(text::split("   ", ' ', true).empty());
}

}  // namespace velra
