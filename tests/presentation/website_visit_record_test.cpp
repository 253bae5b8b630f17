/*
 * Checks how visited addresses turn into a stored record of last visit times, one entry per site.
 * The tests pass URLs and times to recordWebsiteVisit, then read the JSON object back from the
 * user defaults under kWebsiteDataLastVisitsKey, where the key is the site and the value is the
 * time in seconds. They cover which addresses count, how hosts fold into a site, the cap on the
 * number of sites, malformed stored data and the default clock. The record lives in the shared
 * standard defaults, so a test that compares the whole object relies on starting without older
 * entries.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/UserDefaults.h"
#include "presentation/WebsiteVisitRecord.h"

namespace velra {
namespace {

TEST(WebsiteVisitRecord, RecordsLowerCaseSitesOfWebAddressesOnly) {
    auto& defaults = UserDefaults::standard();
    recordWebsiteVisit("HTTPS://WWW.Example.COM/Path?q=1", defaults, 1000.5);
    recordWebsiteVisit("http://shop.other.org:8080/", defaults, 2000);
    recordWebsiteVisit("file:///home/user/page.html", defaults, 3000);
    recordWebsiteVisit("about:blank", defaults, 3000);
    recordWebsiteVisit("mailto:a@example.com", defaults, 3000);
    recordWebsiteVisit(std::nullopt, defaults, 3000);
    recordWebsiteVisit("https://www.example.com/again", defaults, 4000.25);

    const auto stored = defaults.object(kWebsiteDataLastVisitsKey);
    ASSERT_TRUE(stored);
    // The second visit to example.com replaces 1000.5 with 4000.25, and the port and the "shop"
    // label drop out of the other key.
    const nlohmann::json expected = {{"example.com", 4000.25}, {"other.org", 2000.0}};
    EXPECT_EQ(*stored, expected);
    EXPECT_TRUE((*stored)["example.com"].is_number_float());
}

TEST(WebsiteVisitRecord, HostsOfOneSiteShareOneEntryAndOthersKeepTheirHost) {
    const struct {
        const char* url;
        const char* key;
    } cases[] = {
        {"https://a.example.com/", "example.com"},
        {"https://b.c.example.com/", "example.com"},
        {"https://example.com/", "example.com"},
        {"https://news.bbc.co.uk/", "bbc.co.uk"},
        {"https://deep.shop.example.co.uk/", "example.co.uk"},
        {"https://someone.github.io/", "someone.github.io"},  // a suffix open to anyone
        {"http://127.0.0.1:8080/", "127.0.0.1"},
        {"http://[::1]/", "::1"},
        {"http://localhost:3000/", "localhost"},
        {"https://co.uk/", "co.uk"},  // a bare public suffix
        {"http://intranet/", "intranet"},
    };
    for (const auto& c : cases) {
        // The record is emptied for each case, because the comparison below is with an object of
        // exactly one entry and an earlier case's site would break it.
        UserDefaults::resetStandardForTesting();
        auto& defaults = UserDefaults::standard();
        defaults.remove(kWebsiteDataLastVisitsKey);
        recordWebsiteVisit(c.url, defaults, 1.0);
        EXPECT_EQ(defaults.object(kWebsiteDataLastVisitsKey), (nlohmann::json{{c.key, 1.0}})) << c.url;
    }
}

TEST(WebsiteVisitRecord, APageInventingHostsKeepsOnlyTheNewestSites) {
    auto& defaults = UserDefaults::standard();
    // A fixed seed gives the same hosts on every run.
    std::mt19937 random(7);
    const int visits = 10000;
    for (int i = 0; i < visits; ++i) {
        // A fresh site each time, each behind a fresh random subdomain.
        const std::string url = "https://r" + std::to_string(random()) + ".site" + std::to_string(i) + ".com/";
        recordWebsiteVisit(url, defaults, 1000.0 + i);
    }
    const auto stored = defaults.object(kWebsiteDataLastVisitsKey);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), kMaxRecordedWebsites);
    // Times rise by one per visit, so the newest sites are the last kMaxRecordedWebsites numbers.
    // With the size already checked, finding each of them proves that no older site is left.
    for (int i = visits - static_cast<int>(kMaxRecordedWebsites); i < visits; ++i)
        EXPECT_EQ(stored->value("site" + std::to_string(i) + ".com", 0.0), 1000.0 + i) << i;

    // Random subdomains of one site only refresh its entry.
    for (int i = 0; i < 100; ++i)
        recordWebsiteVisit("https://x" + std::to_string(random()) + ".site0.com/", defaults, 50000.0 + i);
    const auto after = defaults.object(kWebsiteDataLastVisitsKey);
    EXPECT_EQ(after->size(), kMaxRecordedWebsites);
    // The hundredth visit is at 50000 + 99, so one entry holds the latest time and the other 99
    // left nothing behind.
    EXPECT_EQ(after->value("site0.com", 0.0), 50099.0);
    EXPECT_FALSE(after->contains("site" + std::to_string(visits - kMaxRecordedWebsites) + ".com"))
        << "the oldest site makes room";
}

TEST(WebsiteVisitRecord, TheSiteJustVisitedStaysEvenWhenTheClockWentBack) {
    auto& defaults = UserDefaults::standard();
    nlohmann::json full = nlohmann::json::object();
    for (std::size_t i = 0; i < kMaxRecordedWebsites; ++i) full["s" + std::to_string(i) + ".com"] = 2000.0 + i;
    defaults.set(kWebsiteDataLastVisitsKey, full);
    // At 1000 this visit is older than all the stored times, which start at 2000. Evicting purely
    // by time would drop the new entry itself; s0.com, the oldest of the others, has to go
    // instead.
    recordWebsiteVisit("https://late.example/", defaults, 1000.0);
    const auto stored = defaults.object(kWebsiteDataLastVisitsKey);
    EXPECT_EQ(stored->size(), kMaxRecordedWebsites);
    EXPECT_TRUE(stored->contains("late.example"));
    EXPECT_FALSE(stored->contains("s0.com"));
}

TEST(WebsiteVisitRecord, AMalformedRecordIsReplacedByTheNewEntry) {
    auto& defaults = UserDefaults::standard();
    // One value that is not a number discards the whole record, the valid a.example entry
    // included.
    defaults.set(kWebsiteDataLastVisitsKey, {{"a.example", 1.0}, {"b.example", "yesterday"}});
    recordWebsiteVisit("https://c.example/", defaults, 5.0);
    EXPECT_EQ(*defaults.object(kWebsiteDataLastVisitsKey), (nlohmann::json{{"c.example", 5.0}}));

    // An array in place of the object is treated the same way.
    defaults.set(kWebsiteDataLastVisitsKey, nlohmann::json::array({1, 2}));
    recordWebsiteVisit("https://d.example/", defaults, 6.0);
    EXPECT_EQ(*defaults.object(kWebsiteDataLastVisitsKey), (nlohmann::json{{"d.example", 6.0}}));
}

TEST(WebsiteVisitRecord, UsesTheCurrentTimeBySeconds) {
    auto& defaults = UserDefaults::standard();
    recordWebsiteVisit("https://now.example/", defaults);
    // A count from 2001 would be 978,307,200 smaller, which puts it well under the bound for
    // present-day dates.
    const double stored = (*defaults.object(kWebsiteDataLastVisitsKey))["now.example"].get<double>();
    EXPECT_GT(stored, 1.7e9);  // seconds since 1970, not since 2001
}

}  // namespace
}  // namespace velra
