/*
 * Checks Url from the outside: parsing into parts, refusing text that is not an absolute URL,
 * reading and rebuilding the query, and turning file paths into file URLs and back. string()
 * carries the percent-encoded text, while path(), filePath() and queryItems() give decoded text,
 * so the tests compare both sides of the same Url. A query item's value is optional, and that
 * keeps a bare name apart from a name with an empty value in both directions.
 */
#include <gtest/gtest.h>

#include "core/Url.h"

namespace velra {

namespace {
using Items = std::vector<QueryItem>;
// Without a value the item stands for a bare "flag"; the overload below with "" stands for
// "flag=". The two compare unequal.
QueryItem item(std::string name) { return {std::move(name), std::nullopt}; }
QueryItem item(std::string name, std::string value) { return {std::move(name), std::move(value)}; }
}  // namespace

TEST(UrlTest, ParsesComponents) {
    auto u = Url::parse("HTTPS://Example.COM:8443/a%20b/c?x=1#top");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->string(), "HTTPS://Example.COM:8443/a%20b/c?x=1#top");
    // The scheme is lower-cased, while the host and string() keep the capitals they were given.
    EXPECT_EQ(u->scheme(), "https");
    EXPECT_EQ(u->host(), "Example.COM");
    EXPECT_EQ(u->port(), 8443);
    EXPECT_EQ(u->path(), "/a b/c");
    EXPECT_EQ(u->query(), "x=1");
    EXPECT_EQ(u->fragment(), "top");
    EXPECT_FALSE(u->isFile());

    auto bare = Url::parse("https://example.com");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->port(), std::nullopt);
    EXPECT_EQ(bare->query(), std::nullopt);
    EXPECT_EQ(bare->fragment(), std::nullopt);
    EXPECT_EQ(bare->path(), "");

    // A "?" with nothing behind it gives an empty query, not an absent one. An IPv6 host loses its
    // brackets, and a URL without an authority has an empty host.
    EXPECT_EQ(Url::parse("https://example.com/?")->query(), "");
    EXPECT_EQ(Url::parse("http://[::1]:8080/")->host(), "::1");
    EXPECT_EQ(Url::parse("mailto:someone@example.com")->host(), "");
}

TEST(UrlTest, RejectsWhatIsNotAnAbsoluteUrl) {
    // Among these, 99999 is above the highest port, 65535, "%zz" is not hexadecimal, and the last
    // one shows that leading space is not trimmed.
    for (const char* bad : {"", "example.com", "/just/a/path", "https://exa mple.com/", "https://a.com/\n",
                            "https://a.com:99999/", "https://a.com/%zz", " https://a.com"})
        EXPECT_FALSE(Url::parse(bad)) << bad;
}

TEST(UrlTest, QueryItemsSplitOnAmpersandAndFirstEquals) {
    struct Case {
        const char* url;
        // nullopt means the query cannot be decoded; an empty list means it has no items.
        std::optional<Items> items;
    } cases[] = {
        {"https://a.com/", Items{}},
        {"https://a.com/?", Items{}},
        {"https://a.com/?flag", Items{item("flag")}},
        {"https://a.com/?flag=", Items{item("flag", "")}},
        {"https://a.com/?a=1&b=2", Items{item("a", "1"), item("b", "2")}},
        {"https://a.com/?a=1=2", Items{item("a", "1=2")}},
        {"https://a.com/?q=a+b", Items{item("q", "a+b")}},
        {"https://a.com/?q=a%2Bb%20c", Items{item("q", "a+b c")}},
        {"https://a.com/?n%61me=%E2%82%AC&x=%26%3D", Items{item("name", "\u20AC"), item("x", "&=")}},
        {"https://a.com/?a&&b", Items{item("a"), item(""), item("b")}},
        {"https://a.com/?=v", Items{item("", "v")}},
        {"https://a.com/?code=abc#frag=x", Items{item("code", "abc")}},
        {"https://a.com/?q=%FF", std::nullopt},       // not UTF-8 once decoded
        {"https://a.com/?q=%C3", std::nullopt},       // a cut sequence
    };
    // Splitting comes before decoding: "x=%26%3D" stays one item with the value "&=", where the
    // other order would split it again. A literal "+" is kept and not read as a space.
    for (const auto& c : cases) {
        auto u = Url::parse(c.url);
        ASSERT_TRUE(u) << c.url;
        EXPECT_EQ(u->queryItems(), c.items) << c.url;
    }
}

TEST(UrlTest, WithQueryItemsEncodesAndReadsBackTheSame) {
    auto base = Url::parse("velra-dev://auth/callback?old=1#keep");
    ASSERT_TRUE(base);
    Items items{item("code", "a&b=c+d e#f%"), item("flag"), item("empty", ""), item("na=me", "\u00E9")};
    Url u = base->withQueryItems(items);
    // The old query is replaced and the fragment kept. Separators inside names and values are
    // escaped, or "a&b=c" would read back as two items.
    EXPECT_EQ(u.string(), "velra-dev://auth/callback?code=a%26b%3Dc%2Bd%20e%23f%25&flag&empty=&na%3Dme=%C3%A9#keep");
    EXPECT_EQ(u.queryItems(), items);
    EXPECT_EQ(u.fragment(), "keep");
    ASSERT_TRUE(Url::parse(u.string()));

    // An empty list takes the "?" away too, rather than leaving an empty query.
    EXPECT_EQ(base->withQueryItems({}).string(), "velra-dev://auth/callback#keep");
    EXPECT_EQ(Url::parse("https://a.com")->withQueryItems({item("x", "1")}).string(), "https://a.com?x=1");
}

TEST(UrlTest, FileUrlsRoundTripPaths) {
    // The "#" and "%" in the name must be escaped: a raw "#" would start a fragment and cut the
    // path short.
    Url u = Url::fromFilePath("/tmp/My Shots/50% #1 é.png");
    EXPECT_TRUE(u.isFile());
    EXPECT_EQ(u.string(), "file:///tmp/My%20Shots/50%25%20%231%20%C3%A9.png");
    EXPECT_EQ(u.filePath(), "/tmp/My Shots/50% #1 é.png");
    EXPECT_EQ(u.path(), "/tmp/My Shots/50% #1 é.png");
    EXPECT_EQ(u.fragment(), std::nullopt);
    EXPECT_EQ(Url::parse("https://a.com/x")->filePath(), "");
}

}  // namespace velra
