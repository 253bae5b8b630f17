// The browsing data selection over a store whose answers the test releases, and the checklist's
// and the confirmation sheet's numbers.

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "account/ProfileDangerConfirmationModel.h"
#include "account/VelraBrowsingDataChecklistModel.h"
#include "account/VelraBrowsingDataSelection.h"
#include "core/UserDefaults.h"
#include "presentation/WebsiteVisitRecord.h"
#include "support/TestEnvironment.h"

namespace velra {
namespace {

// Answers only when the test says so, so overlapping calls can be ordered.
class FakeWebsiteDataStore : public WebsiteDataStore {
public:
    // Keeps the callbacks in the order of the calls, so a fetch is known by its index until the
    // test answers it.
    void fetchRecords(std::function<void(std::vector<WebsiteDataRecord>)> completion) override {
        pendingFetches.push_back(std::move(completion));
    }
    // Notes the names asked for, one list per call, then holds the callback. The list grows at the
    // call and not at the answer, so a test can check the request while its outcome is still open.
    void removeData(const std::vector<WebsiteDataRecord>& records, std::function<void(bool)> completion) override {
        std::vector<std::string> names;
        for (const auto& r : records) names.push_back(r.displayName);
        removals.push_back(names);
        pendingRemovals.push_back(std::move(completion));
    }
    void answerFetch(std::size_t index, const std::vector<std::string>& names) {
        std::vector<WebsiteDataRecord> records;
        for (const auto& n : names) records.push_back({n, nullptr});
        // The callback is moved out but its slot stays, so the indices of later fetches don't
        // shift. at() throws when no such fetch was made.
        auto call = std::move(pendingFetches.at(index));
        call(records);
    }
    std::deque<std::function<void(std::vector<WebsiteDataRecord>)>> pendingFetches;
    std::deque<std::function<void(bool)>> pendingRemovals;
    std::vector<std::vector<std::string>> removals;
};

class BrowsingDataTest : public ::testing::Test {
protected:
    // The defaults sit in a file whose path the fixture's tests share, so each test starts by
    // emptying the visits. The selection is already built by then, which is fine because it picks
    // visits up on reload.
    BrowsingDataTest() { defaults.set(kWebsiteDataLastVisitsKey, nlohmann::json::object()); }

    void setVisits(nlohmann::json visits) { defaults.set(kWebsiteDataLastVisitsKey, std::move(visits)); }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& e : selection.entries.get()) out.push_back(e.id);
        return out;
    }
    // Reload asks the store before it returns, so the newest pending fetch is the one to answer.
    // The answer is handled within the call, and tests can check the entries straight afterwards.
    void load(const std::vector<std::string>& names) {
        selection.reload();
        store->answerFetch(store->pendingFetches.size() - 1, names);
    }

    UserDefaults defaults{testing::testHome() / "browsing-defaults.json"};
    std::shared_ptr<FakeWebsiteDataStore> store = std::make_shared<FakeWebsiteDataStore>();
    // Declared last because it is built from the store and the defaults above.
    VelraBrowsingDataSelection selection{store, defaults};
};

// A suffix counts only when it starts after a dot: notexample.com ends with example.com, but a
// letter comes before it. A host shorter than the domain, such as ample.com, doesn't match even
// though the domain ends with it.
TEST(HostMatchesDomain, MatchesTheDomainAndItsSubdomainsOnly) {
    struct Case {
        const char* host;
        const char* domain;
        bool matches;
    };
    const Case cases[] = {{"example.com", "example.com", true},    {"shop.example.com", "example.com", true},
                          {"a.b.example.com", "example.com", true}, {"notexample.com", "example.com", false},
                          {"ample.com", "example.com", false},      {"example.org", "example.com", false},
                          {"com", "example.com", false}};
    for (const auto& c : cases) EXPECT_EQ(hostMatchesDomain(c.host, c.domain), c.matches) << c.host << " " << c.domain;
}

// The entry takes the largest of 100, 50 and 300, from the domain and its subdomains; the 900
// belongs to a host that merely ends alike. Both spellings share the one entry.
TEST_F(BrowsingDataTest, GroupsRecordsByLowerCaseNameWithTheLatestVisitOfAnyMatchingHost) {
    setVisits({{"shop.example.com", 100}, {"example.com", 50}, {"cdn.example.com", 300}, {"notexample.com", 900}});
    load({"Example.com", "other.org", "example.COM"});
    ASSERT_EQ(ids(), (std::vector<std::string>{"example.com", "other.org"}));
    const auto& example = selection.entries.get()[0];
    EXPECT_EQ(example.records.size(), 2u);
    // Only the entry's id is lower-cased; its records keep the store's spelling.
    EXPECT_EQ(example.records[0].displayName, "Example.com");
    EXPECT_EQ(example.lastVisited, 300);
    EXPECT_FALSE(selection.entries.get()[1].lastVisited);
    // A finished reload leaves everything it lists selected.
    EXPECT_EQ(selection.selectedDomains.get(), (std::set<std::string>{"example.com", "other.org"}));
    EXPECT_FALSE(selection.isLoading.get());
}

// One bad value voids the whole dictionary, so the valid 50 for example.com is lost too.
TEST_F(BrowsingDataTest, AVisitDictionaryWithANonNumberCountsAsEmpty) {
    setVisits({{"example.com", 50}, {"broken.com", "yesterday"}});
    load({"example.com"});
    EXPECT_FALSE(selection.entries.get()[0].lastVisited);
}

// Equal visits and missing ones fall back to the name, with digits compared as numbers: site2
// comes before site10, where plain text order would reverse them.
TEST_F(BrowsingDataTest, OrdersByLatestVisitThenByFileNameOrderWithUnvisitedLast) {
    setVisits({{"b.com", 200}, {"a.com", 200}, {"z.com", 900}});
    load({"site10.com", "b.com", "site2.com", "a.com", "Site1.com", "z.com"});
    EXPECT_EQ(ids(), (std::vector<std::string>{"z.com", "a.com", "b.com", "site1.com", "site2.com", "site10.com"}));
}

TEST_F(BrowsingDataTest, OnlyTheLatestOfOverlappingReloadsPublishes) {
    selection.reload();
    selection.reload();
    ASSERT_EQ(store->pendingFetches.size(), 2u);
    // The older answer is dropped and leaves isLoading set, since the second fetch is still out.
    store->answerFetch(0, {"first.com"});
    EXPECT_TRUE(ids().empty());
    EXPECT_TRUE(selection.isLoading.get());
    store->answerFetch(1, {"second.com"});
    EXPECT_EQ(ids(), std::vector<std::string>{"second.com"});
    EXPECT_FALSE(selection.isLoading.get());
}

TEST_F(BrowsingDataTest, AnEmptyStoreGivesNoEntries) {
    load({});
    EXPECT_TRUE(ids().empty());
    EXPECT_TRUE(selection.selectedDomains.get().empty());
    EXPECT_FALSE(selection.isLoading.get());
}

TEST_F(BrowsingDataTest, ClearingNothingSelectedTouchesNothing) {
    setVisits({{"example.com", 50}});
    load({"example.com"});
    selection.setSelected("example.com", false);
    std::optional<VelraBrowsingDataSelection::ClearResult> result;
    selection.clearSelectedData([&](auto r) { result = r; });
    // The result arrives within the call, as there is no store answer to wait for.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->clearedCount, 0);
    EXPECT_FALSE(result->failed);
    EXPECT_TRUE(store->removals.empty());
    EXPECT_EQ(ids(), std::vector<std::string>{"example.com"});
    EXPECT_EQ(defaults.object(kWebsiteDataLastVisitsKey)->size(), 1u);
}

TEST_F(BrowsingDataTest, ClearingRemovesExactlyTheSelectedDomainsAndForgetsTheirVisits) {
    setVisits({{"example.com", 50}, {"a.b.example.com", 60}, {"example.org", 70}, {"ample.com", 80}});
    load({"example.com", "example.org", "ample.com", "Example.com"});
    selection.setSelected("ample.com", false);
    std::optional<VelraBrowsingDataSelection::ClearResult> result;
    selection.clearSelectedData([&](auto r) { result = r; });
    ASSERT_EQ(store->removals.size(), 1u);
    // Records follow the order of the entries, latest visit first: example.org at 70, then
    // example.com at 60, the later of its own 50 and its subdomain's 60. ample.com would lead with
    // 80 but is deselected.
    EXPECT_EQ(store->removals[0], (std::vector<std::string>{"example.org", "example.com", "Example.com"}));
    EXPECT_FALSE(result);  // nothing changes before the store answers
    store->pendingRemovals.front()(true);
    ASSERT_TRUE(result);
    // This counts domains, not records: three records went, under two names.
    EXPECT_EQ(result->clearedCount, 2);
    EXPECT_EQ(ids(), std::vector<std::string>{"ample.com"});
    EXPECT_TRUE(selection.selectedDomains.get().empty());
    // The subdomain's visit goes with its domain, while ample.com keeps its own because it isn't a
    // subdomain of either cleared name.
    EXPECT_EQ(*defaults.object(kWebsiteDataLastVisitsKey), (nlohmann::json{{"ample.com", 80}}));
}

TEST_F(BrowsingDataTest, AFailedRemovalKeepsEntriesAndVisitsAndReportsIt) {
    setVisits({{"example.com", 50}});
    load({"example.com"});
    std::optional<VelraBrowsingDataSelection::ClearResult> result;
    selection.clearSelectedData([&](auto r) { result = r; });
    store->pendingRemovals.front()(false);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->failed);
    EXPECT_EQ(result->clearedCount, 0);
    EXPECT_EQ(ids(), std::vector<std::string>{"example.com"});
    // The selection survives as well, so the same clearing can be asked for again.
    EXPECT_EQ(selection.selectedDomains.get(), std::set<std::string>{"example.com"});
    EXPECT_EQ(*defaults.object(kWebsiteDataLastVisitsKey), (nlohmann::json{{"example.com", 50}}));
}

// An id that no entry has is ignored, which keeps the selection a subset of the list.
TEST_F(BrowsingDataTest, TogglesOnlySelectExistingEntries) {
    load({"example.com"});
    selection.setSelected("unknown.com", true);
    EXPECT_EQ(selection.selectedDomains.get(), std::set<std::string>{"example.com"});
    selection.setSelected("example.com", false);
    EXPECT_TRUE(selection.selectedRecords().empty());
}

TEST(BrowsingDataChecklist, ScrollRangeFadesAndBadge) {
    using M = VelraBrowsingDataChecklistModel;
    // The content is n rows of 52, a gap of 1 between rows and one further 52: three rows come to
    // 210 and ten to 581. The range is what exceeds the view, 581 - 236 = 345, and stops at zero.
    EXPECT_EQ(M::maxScrollOffset(3, 52, 210), 0);
    EXPECT_EQ(M::maxScrollOffset(3, 52, 236), 0);
    EXPECT_EQ(M::maxScrollOffset(10, 52, 236), 345);
    EXPECT_EQ(M::maxScrollOffset(0, 52, 104), 0);
    EXPECT_EQ(M::topFade(0), 0);
    // A fade grows with the distance from its own end and is full at 12, so 6 gives 0.5. The
    // bottom one measures what is left to scroll: 345 - 339 = 6.
    EXPECT_EQ(M::topFade(6), 0.5);
    EXPECT_EQ(M::topFade(40), 1);
    EXPECT_EQ(M::bottomFade(0, 345), 1);
    EXPECT_EQ(M::bottomFade(339, 345), 0.5);
    EXPECT_EQ(M::bottomFade(345, 345), 0);
    EXPECT_EQ(M::bottomFade(0, 0), 0);
    EXPECT_EQ(M::selectionSummary(4, 4), "All 4 selected");
    EXPECT_EQ(M::selectionSummary(3, 4), "3 of 4 selected");
    EXPECT_EQ(M::selectionSummary(0, 4), "0 of 4 selected");
}

TEST(BrowsingDataChecklist, HomeListAndSheetHeights) {
    using M = VelraBrowsingDataChecklistModel;
    using S = ProfileDangerConfirmationModel;
    // One row needs 104 and each further one 53 more. Four would need 263, so the list stops at
    // 236 and scrolls; an empty list still takes the height of one row.
    const std::pair<int, double> lists[] = {{0, 104}, {1, 104}, {2, 157}, {3, 210}, {4, 236}, {12, 236}};
    for (auto [n, height] : lists) EXPECT_EQ(M::homeListHeight(n), height) << n;
    // This sheet is its list's height plus 204: 104 gives 308, and the list's limit of 236 gives
    // 440.
    EXPECT_EQ(S::heightFor(ProfileDangerAction::clearBrowsingData, M::homeListHeight(1)), 308);
    EXPECT_EQ(S::heightFor(ProfileDangerAction::clearBrowsingData, M::homeListHeight(2)), 361);
    EXPECT_EQ(S::heightFor(ProfileDangerAction::clearBrowsingData, M::homeListHeight(3)), 414);
    EXPECT_EQ(S::heightFor(ProfileDangerAction::clearBrowsingData, M::homeListHeight(9)), 440);
    // The other actions, and no action, ignore the list height passed in.
    EXPECT_EQ(S::heightFor(ProfileDangerAction::logOut, 104), 322);
    EXPECT_EQ(S::heightFor(ProfileDangerAction::deleteAccount, 236), 322);
    EXPECT_EQ(S::heightFor(std::nullopt, 236), 322);
}

}  // namespace
}  // namespace velra
