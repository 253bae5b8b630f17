// Browsing data in the website surface's own store: pages on 127.0.0.1, 127.0.0.2 and localhost
// set a cookie and local storage through the website surface, the selection lists the three sites
// with their visits, and clearing two of them removes exactly those two: listed again, only the
// third remains, and fresh views of the cleared sites read no cookie and no storage.
#include <gtest/gtest.h>

#include <set>

#include "account/VelraBrowsingDataSelection.h"
#include "core/UserDefaults.h"
#include "presentation/WebsitePresentationSurface.h"
#include "support/MainLoop.h"
#include "web/WebTestSupport.h"
#include "web/WebViewProbe.h"

namespace velra {
namespace {

using testing::LoopbackServer;

constexpr const char* kSettingPage =
    "<!doctype html><html><body><script>"
    "document.cookie = 'velra=1; max-age=3600; path=/';"
    "localStorage.setItem('velra', 'kept');"
    "</script>set</body></html>";

constexpr const char* kReadingPage = "<!doctype html><html><body>read</body></html>";

// What a view of `url` reads back once loaded: the cookie and the stored value, joined by "|".
std::string storedIn(const std::string& url) {
    WebsitePresentationSurface surface(url);
    testing::TestWindow window(surface.widget(), 400, 300);
    testing::runUntil([&] { return surface.primaryWebView().isLoading() == false && surface.primaryWebView().url() == url; },
                      testing::kPageTimeout);
    auto value = testing::evaluateIn(surface.primaryWebView(),
                                     "document.cookie + '|' + (localStorage.getItem('velra') || '')",
                                     VelraNoSafeAreaWebView::ScriptWorld::page);
    return value ? value->string : std::string("no answer");
}

std::set<std::string> ids(const VelraBrowsingDataSelection& selection) {
    std::set<std::string> out;
    for (const auto& e : selection.entries.get()) out.insert(e.id);
    return out;
}

void reload(VelraBrowsingDataSelection& selection) {
    bool done = false;
    selection.reload([&] { done = true; });
    ASSERT_TRUE(testing::runUntil([&] { return done && !selection.isLoading.get(); }, 30));
}

TEST(BrowsingDataDisplay, ClearsExactlyTheSelectedSitesOfTheWebsiteSurface) {
    testing::ensureGtk();
    LoopbackServer first("127.0.0.1"), second("127.0.0.2");
    for (auto* server : {&first, &second}) {
        server->page("/", kSettingPage);
        server->page("/read", kReadingPage);
    }
    const std::string localBase = "http://localhost:" + first.url("").substr(first.url("").rfind(':') + 1);
    const std::vector<std::string> pages = {first.url("/"), second.url("/"), localBase + "/"};
    for (const auto& url : pages) EXPECT_EQ(storedIn(url), "velra=1|kept") << url;

    VelraBrowsingDataSelection selection(nullptr, UserDefaults::standard());
    reload(selection);
    ASSERT_EQ(ids(selection), (std::set<std::string>{"127.0.0.1", "127.0.0.2", "localhost"}));
    for (const auto& entry : selection.entries.get()) EXPECT_TRUE(entry.lastVisited) << entry.id;

    selection.setSelected("localhost", false);
    std::optional<VelraBrowsingDataSelection::ClearResult> result;
    selection.clearSelectedData([&](auto r) { result = r; });
    ASSERT_TRUE(testing::runUntil([&] { return result.has_value(); }, 30));
    EXPECT_EQ(result->clearedCount, 2);
    EXPECT_FALSE(result->failed);

    reload(selection);
    EXPECT_EQ(ids(selection), std::set<std::string>{"localhost"});
    // Fresh views of pages that set nothing.
    EXPECT_EQ(storedIn(first.url("/read")), "|");
    EXPECT_EQ(storedIn(second.url("/read")), "|");
    EXPECT_EQ(storedIn(localBase + "/read"), "velra=1|kept");
}

}  // namespace
}  // namespace velra
