#include <gtest/gtest.h>

#include "core/UserDefaults.h"
#include "presentation/WebsiteVisitRecord.h"

namespace velra {
namespace {

TEST(WebsiteVisitRecord, RecordsLowerCaseHostsOfWebAddressesOnly) {
    auto& defaults = UserDefaults::standard();
    recordWebsiteVisit("HTTPS://WWW.Example.COM/Path?q=1", defaults, 1000.5);
    recordWebsiteVisit("http://other.example:8080/", defaults, 2000);
    recordWebsiteVisit("file:///home/user/page.html", defaults, 3000);
    recordWebsiteVisit("about:blank", defaults, 3000);
    recordWebsiteVisit("mailto:a@example.com", defaults, 3000);
    recordWebsiteVisit(std::nullopt, defaults, 3000);
    recordWebsiteVisit("https://www.example.com/again", defaults, 4000.25);

    const auto stored = defaults.object(kWebsiteDataLastVisitsKey);
    ASSERT_TRUE(stored);
    const nlohmann::json expected = {{"www.example.com", 4000.25}, {"other.example", 2000.0}};
    EXPECT_EQ(*stored, expected);
    EXPECT_TRUE((*stored)["www.example.com"].is_number_float());
}

TEST(WebsiteVisitRecord, AMalformedRecordIsReplacedByTheNewEntry) {
    auto& defaults = UserDefaults::standard();
    defaults.set(kWebsiteDataLastVisitsKey, {{"a.example", 1.0}, {"b.example", "yesterday"}});
    recordWebsiteVisit("https://c.example/", defaults, 5.0);
    EXPECT_EQ(*defaults.object(kWebsiteDataLastVisitsKey), (nlohmann::json{{"c.example", 5.0}}));

    defaults.set(kWebsiteDataLastVisitsKey, nlohmann::json::array({1, 2}));
    recordWebsiteVisit("https://d.example/", defaults, 6.0);
    EXPECT_EQ(*defaults.object(kWebsiteDataLastVisitsKey), (nlohmann::json{{"d.example", 6.0}}));
}

TEST(WebsiteVisitRecord, UsesTheCurrentTimeBySeconds) {
    auto& defaults = UserDefaults::standard();
    recordWebsiteVisit("https://now.example/", defaults);
    const double stored = (*defaults.object(kWebsiteDataLastVisitsKey))["now.example"].get<double>();
    EXPECT_GT(stored, 1.7e9);  // seconds since 1970, not since 2001
}

}  // namespace
}  // namespace velra
