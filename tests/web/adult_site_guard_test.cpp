#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "web/AdultSiteGuard.h"
#include "web/AdultSiteRedirectGuard.h"

namespace velra {
namespace {

TEST(AdultHostSetParse, TakesHostsOfTheTwoBlockingAddressesOnly) {
    const auto set = AdultHostSet::parse(
        "# a comment line 0.0.0.0 commented.example\n"
        "0.0.0.0 one.example two.example\n"
        "0.0.0.0 localhostname\n"
        "   127.0.0.1\t\tCAPS.Example   # trailing words here\n"
        "127.0.0.1 noted.example # see also.this\n"
        "10.0.0.1 other-address.example\n"
        "0.0.0.0\n"
        "::1 ipv6.example\n"
        "0.0.0.0 #hash.example kept.example");
    EXPECT_TRUE(set.contains("one.example"));
    EXPECT_TRUE(set.contains("two.example"));
    EXPECT_TRUE(set.contains("caps.example"));
    EXPECT_FALSE(set.contains("CAPS.Example"));
    EXPECT_TRUE(set.contains("noted.example"));
    // A word of a trailing comment counts when it holds a "." and does not start with "#".
    EXPECT_TRUE(set.contains("also.this"));
    EXPECT_TRUE(set.contains("kept.example"));
    EXPECT_FALSE(set.contains("#hash.example"));
    EXPECT_FALSE(set.contains("localhostname"));
    EXPECT_FALSE(set.contains("commented.example"));
    EXPECT_FALSE(set.contains("other-address.example"));
    EXPECT_FALSE(set.contains("ipv6.example"));
    EXPECT_EQ(set.size(), 6u);
}

TEST(AdultHostSetParse, SplitsAtEveryKindOfLineBreakAndUnicodeSpace) {
    const auto set = AdultHostSet::parse(
        "0.0.0.0 a.example\r\n"
        "0.0.0.0 b.example\r"
        "0.0.0.0 c.example\v"
        "0.0.0.0 d.example\f"
        "0.0.0.0 e.example\xC2\x85"       // next line
        "0.0.0.0 f.example\xE2\x80\xA8"   // line separator
        "0.0.0.0 g.example\xE2\x80\xA9"   // paragraph separator
        "0.0.0.0\xC2\xA0h.example\xE3\x80\x80i.example\n"  // no-break and ideographic spaces
        "0.0.0.0 last.example");
    for (const char* host : {"a.example", "b.example", "c.example", "d.example", "e.example", "f.example",
                             "g.example", "h.example", "i.example", "last.example"})
        EXPECT_TRUE(set.contains(host)) << host;
    EXPECT_EQ(set.size(), 10u);
}

TEST(AdultHostSetParse, TextThatIsNotUtf8GivesAnEmptySet) {
    EXPECT_TRUE(AdultHostSet::parse("0.0.0.0 a.example\n0.0.0.0 b\xFF.example\n").empty());
    EXPECT_TRUE(AdultHostSet::parse("").empty());
}

TEST(AdultHostSetParse, GrowsPastItsReservedRoomKeepingEveryNameOnce) {
    AdultHostSet set;
    for (int round = 0; round < 2; ++round)  // the second round only repeats names
        for (int i = 0; i < 3000; ++i) set.insert("host" + std::to_string(i) + ".example");
    EXPECT_EQ(set.size(), 3000u);
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(set.contains("host" + std::to_string(i) + ".example")) << i;
    for (const char* other : {"host3000.example", "host1.example.", "ost1.example", "", "host1"})
        EXPECT_FALSE(set.contains(other)) << other;
}

TEST(AdultHostSetParse, LowerCasesNonAsciiNames) {
    const auto set = AdultHostSet::parse("0.0.0.0 \xC3\x89TOILE.example\n");  // "ÉTOILE.example"
    EXPECT_TRUE(set.contains("\xC3\xA9toile.example"));
}

struct UrlCase {
    const char* url;
    bool adult;
};

TEST(IsAdultURL, MatchesListedHostsAndTheirSubdomainsOverHttpOnly) {
    const auto set = AdultHostSet::parse("0.0.0.0 b.c\n0.0.0.0 listed.example\n");
    const UrlCase cases[] = {
        {"https://b.c/", true},
        {"https://A.B.C./page", true},          // capitals and a trailing dot: a.b.c, b.c
        {"http://deep.sub.listed.example/x", true},
        {"HTTP://LISTED.EXAMPLE", true},
        {"https://user:pw@listed.example:8443/", true},
        {"https://listed%2Eexample/", true},    // an escaped dot does not hide the host
        // Found by fuzzing: escapes elsewhere that decode to NUL no longer make the check fail open.
        {"https://listed.example/page%00", true},
        {"https://listed.example/?q=%00#%00", true},
        {"https://user%00@listed.example/", true},
        // Found by fuzzing: a host whose escapes decode to no UTF-8 crashed the name conversion.
        {"http://zp%25%443", false},
        {"https://%FF.listed.example/", false},  // no address: no parser (nor the web view) takes it
        {"https://example/", false},            // a parent of a listed host is not blocked
        {"https://c/", false},
        {"https://notlisted.example/", false},
        {"https://listed.example.evil/", false},
        {"ftp://listed.example/", false},
        {"file:///listed.example", false},
        {"mailto:someone@listed.example", false},
        {"listed.example", false},              // no scheme
        {"http:///path", false},                // no host
        {"https://./", false},                  // empty after trimming dots
        {"", false},
        {"not a url", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isAdultURL(c.url, set), c.adult) << c.url;
}

TEST(IsAdultURL, TestsEveryLabelSuffixOfTheHost) {
    const auto onlyTld = AdultHostSet::parse("0.0.0.0 x.y\n");
    EXPECT_TRUE(isAdultHost("a.b.x.y", onlyTld));
    EXPECT_FALSE(isAdultHost("a.b.y", onlyTld));
    AdultHostSet single;
    single.insert("d");  // not loadable from a list (no "."), but the lookup itself tests "d" too
    EXPECT_TRUE(isAdultHost("a.b.c.d", single));
}

// The names of the shipped list, read from the tree with a plain split (one host a line here),
// lower-cased as the guard reads them.
std::vector<std::string> shippedListNames() {
    const char* source = std::getenv("VELRA_SOURCE_DIR");
    std::ifstream file(std::string(source ? source : ".") + "/src/resources/data/adult-domains.hosts");
    std::vector<std::string> names;
    std::string address, host;
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        if (!(fields >> address >> host) || address != "0.0.0.0") continue;
        for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        names.push_back(host);
    }
    return names;
}

TEST(IsAdultURL, ShippedListRefusesEveryHostItNamesAndTheirSubdomainsButNothingElse) {
    const std::vector<std::string> names = shippedListNames();
    ASSERT_GT(names.size(), 60000u);
    const std::set<std::string> listed(names.begin(), names.end());
    // Every name of the file reached the bundled set, and nothing else did.
    EXPECT_EQ(adultHostSet().size(), listed.size());

    // As an address's host is read: without dots at either end.
    const auto listedOrUnder = [&](std::string host) {
        while (!host.empty() && host.back() == '.') host.pop_back();
        for (;;) {
            if (listed.contains(host)) return true;
            const auto dot = host.find('.');
            if (dot == std::string::npos) return false;
            host.erase(0, dot + 1);
        }
    };
    int refused = 0, wronglyPassed = 0, wronglyRefused = 0, unlistedChecked = 0;
    for (const std::string& name : listed) {
        for (const std::string& url : {"https://" + name + "/", "http://media.cdn." + name + ":8080/v/1?t=2"}) {
            if (isAdultURL(url)) {
                ++refused;
            } else if (++wronglyPassed <= 5) {
                ADD_FAILURE() << "passed: " << url;
            }
        }
        // Look-alikes the list does not name: another first label, and the parent domain.
        const std::string lookAlike = "x" + name;
        const auto dot = name.find('.');
        for (const std::string& other : {lookAlike, dot == std::string::npos ? lookAlike : name.substr(dot + 1)}) {
            if (listedOrUnder(other)) continue;
            ++unlistedChecked;
            if (isAdultURL("https://" + other + "/") && ++wronglyRefused <= 5) ADD_FAILURE() << "refused: " << other;
        }
    }
    EXPECT_EQ(refused, static_cast<int>(listed.size() * 2));
    EXPECT_EQ(wronglyPassed, 0);
    EXPECT_EQ(wronglyRefused, 0);
    EXPECT_GT(unlistedChecked, 60000);

    for (const char* url : {"https://www.figma.com/proto/abc", "https://github.com/", "https://en.wikipedia.org/wiki/X",
                            "https://www.bbc.co.uk/news", "http://127.0.0.1:8080/", "http://localhost/"})
        EXPECT_FALSE(isAdultURL(url)) << url;
}

TEST(IsAdultURL, TestingOverrideReplacesAndRestoresTheBundledList) {
    const auto set = AdultHostSet::parse("0.0.0.0 127.0.0.2\n");
    setAdultHostSetForTesting(&set);
    EXPECT_TRUE(isAdultURL("http://127.0.0.2:8080/"));
    EXPECT_FALSE(isAdultURL("https://www.pornhub.com/"));
    setAdultHostSetForTesting(nullptr);
    EXPECT_FALSE(isAdultURL("http://127.0.0.2:8080/"));
    EXPECT_TRUE(isAdultURL("https://www.pornhub.com/"));
}

TEST(AdultSiteRedirectGuard, RefusesOnlyRedirectsToAdultAddresses) {
    const auto set = AdultHostSet::parse("0.0.0.0 listed.example\n");
    setAdultHostSetForTesting(&set);
    EXPECT_FALSE(AdultSiteRedirectGuard::allowsRedirect("https://www.listed.example/"));
    EXPECT_TRUE(AdultSiteRedirectGuard::allowsRedirect("https://fine.example/"));
    EXPECT_TRUE(AdultSiteRedirectGuard::allowsRedirect(std::nullopt));
    // A relative Location resolves against the request before it is judged.
    EXPECT_EQ(AdultSiteRedirectGuard::redirectTarget("https://fine.example/a/b", "../c?d=1"),
              std::optional<std::string>("https://fine.example/c?d=1"));
    EXPECT_FALSE(AdultSiteRedirectGuard::allowsRedirect(
        AdultSiteRedirectGuard::redirectTarget("https://fine.example/a", "//LISTED.example/x")));
    setAdultHostSetForTesting(nullptr);
}

}  // namespace
}  // namespace velra
