// The Figma thumbnail loader's rules, headless: a fake render page, a fake HTTP client and the
// virtual clock. The requests' scans and decodes still run on a worker, so tests pump the main
// context while the clock stands still.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FakeHttpClient.h"
#include "core/Scheduler.h"
#include "support/MainLoop.h"
#include "web/AdultSiteGuard.h"
#include "web/FigmaPrototypeThumbnailLoader.h"
#include "web/SharedFallbackPresentationImage.h"

namespace velra {
namespace {

using testing::FakeHttpClient;

class FakeThumbnailPage final : public FigmaThumbnailPage {
public:
    bool active = false;
    std::vector<Size> services;
    std::vector<std::pair<std::string, double>> loads;
    std::vector<std::function<void(std::optional<std::string>)>> lookups;
    int blankPages = 0;

    void putIntoService(Size size) override {
        services.push_back(size);
        active = true;
    }
    void load(const Url& url, double timeout) override { loads.emplace_back(url.string(), timeout); }
    void runThumbnailLookup(std::function<void(std::optional<std::string>)> done) override {
        lookups.push_back(std::move(done));
    }
    bool isRendererActive() const override { return active; }
    void retire() override {
        if (active) ++blankPages;
        active = false;
    }
};

const Url kThumbnailLink = *Url::parse("https://www.figma.com/proto/AbC/Shop?node-id=1-2");
const Url kOtherThumbnailLink = *Url::parse("https://www.figma.com/proto/XyZ/Bank");

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A PNG whose width tells the tests which source it came from.
std::vector<std::uint8_t> png(int width) { return *codec::encodePNG(*Image::filled(width, 9, 0xFF3366CC)); }

struct Delivery {
    int calls = 0;
    std::vector<int> widths;  // of each image handed over
    FigmaPrototypeThumbnailLoader::ThumbnailCallback callback() {
        return [this](ImageRef image) {
            ++calls;
            widths.push_back(image ? image->pixelWidth() : 0);
        };
    }
};

class ThumbnailLoaderTest : public ::testing::Test {
protected:
    VirtualScheduler clock;
    ScopedMainScheduler scoped{clock};
    FakeHttpClient client;
    FakeThumbnailPage* page = nullptr;
    std::unique_ptr<FigmaPrototypeThumbnailLoader> loader;
    Delivery delivery;

    void SetUp() override {
        resetSharedFallbackPresentationImageForTesting(&client);
        loader = std::make_unique<FigmaPrototypeThumbnailLoader>(client, [this](FigmaPrototypeThumbnailLoader&) {
            auto fake = std::make_unique<FakeThumbnailPage>();
            page = fake.get();
            return fake;
        });
    }
    void TearDown() override {
        loader.reset();
        resetSharedFallbackPresentationImageForTesting(nullptr);
    }

    // Pumps the main context (workers' results) with the clock standing still.
    bool pumpUntil(const std::function<bool()>& done) { return testing::pumpUntil(done, &clock, 10); }
    // The same, with the clock moving on 0.04 s a turn (for the fallback task's checks). Scans and
    // decodes already handed to workers answer first: virtual time must not run past them.
    bool pumpAdvancing(const std::function<bool()>& done) {
        for (int turns = 0; turns < 2000; ++turns) {
            if (testing::drainBackgroundWork(&clock) && done()) return true;
            clock.advance(0.04);
            g_main_context_iteration(nullptr, FALSE);
        }
        return done();
    }

    // The requests so far for `url`, in the order sent.
    std::vector<std::size_t> requestsFor(const std::string& url) const {
        std::vector<std::size_t> found;
        for (std::size_t i = 0; i < client.requests.size(); ++i)
            if (client.requests[i].url == url) found.push_back(i);
        return found;
    }
    std::size_t count(const std::string& url) const { return requestsFor(url).size(); }
    // The page request of the HTML lookup is sent first, the link preview lookup's second.
    std::size_t htmlRequest(const Url& link = kThumbnailLink) const { return requestsFor(link.string()).at(0); }
    std::size_t linkRequest(const Url& link = kThumbnailLink) const { return requestsFor(link.string()).at(1); }

    void answerPage(std::size_t i, const std::string& html) { client.completions.at(i)(FakeHttpClient::answer(200, bytes(html))); }
    void answerImage(std::size_t i, int width) { client.completions.at(i)(FakeHttpClient::answer(200, png(width))); }
    void fail(std::size_t i) {
        HttpResponse failed;
        failed.outcome = HttpResponse::Outcome::failed;
        client.completions.at(i)(failed);
    }
    // Waits for a request for `url` to be sent and answers it with an image.
    void serveImage(const std::string& url, int width, std::size_t nth = 0) {
        ASSERT_TRUE(pumpUntil([&] { return count(url) > nth; })) << url;
        answerImage(requestsFor(url)[nth], width);
    }
    // Waits for the fallback photo's request (the fallback task checks every 0.12 s) and answers it.
    void serveFallback(int width = 240, std::size_t nth = 0) {
        const std::string url = fallbackPresentationImageURL();
        ASSERT_TRUE(pumpAdvancing([&] { return count(url) > nth; }));
        answerImage(requestsFor(url)[nth], width);
    }
    void failFallback() {
        const std::string url = fallbackPresentationImageURL();
        ASSERT_TRUE(pumpAdvancing([&] { return count(url) > 0; }));
        fail(requestsFor(url).back());
    }

    // The render started: its page commits and finishes loading.
    void commitAndFinish() {
        loader->didCommitNavigation();
        loader->didFinishNavigation();
    }
    // Answers every page script lookup asked so far (each answer arrives on a later turn).
    void answerLookups(std::optional<std::string> answer) {
        auto lookups = std::move(page->lookups);
        page->lookups.clear();
        for (auto& done : lookups) done(answer);
        clock.runDue();
    }
    // The HTML and link preview lookups answer with pages that name nothing (scanned by now).
    void answerBothPagesWithNothing(const Url& link = kThumbnailLink) {
        answerPage(htmlRequest(link), "<title>Prototype</title>");
        answerPage(linkRequest(link), "<title>Prototype</title>");
        testing::pumpFor(0.2);
    }
    // A load whose page transition has ended and whose two page lookups found nothing: its render
    // has just started.
    void renderAPageWhoseHtmlNamesNothing(const Url& link, Delivery& to) {
        loader->load(link, to.callback());
        loader->pageTransitionDidComplete();
        answerBothPagesWithNothing(link);
        clock.advance(FigmaPrototypeThumbnailLoader::kRenderStartDelay);
        ASSERT_TRUE(page->active);
    }
    bool loading() const { return loader->isThumbnailLoading.get(); }
};

TEST_F(ThumbnailLoaderTest, AMetaTagThumbnailIsHeldUntilTheTransitionEndsThenCachedAndTheOtherSourcesStop) {
    loader->load(kThumbnailLink, delivery.callback());
    EXPECT_TRUE(loading());
    ASSERT_EQ(client.requests.size(), 2u);
    EXPECT_EQ(client.requests[htmlRequest()].headers[1].second, "text/html,application/xhtml+xml");

    answerPage(htmlRequest(), R"(<meta property="og:image" content="/thumb.png?a=1&amp;b=2">)");
    const std::string imageURL = "https://www.figma.com/thumb.png?a=1&b=2";
    ASSERT_TRUE(pumpUntil([&] { return count(imageURL) == 1; }));
    EXPECT_EQ(client.requests[requestsFor(imageURL)[0]].headers[0].second, kThumbnailLink.string());  // Referer
    serveImage(imageURL, 41);
    ASSERT_TRUE(pumpUntil([&] { return !loading(); }));

    // Won before the render was due: the link lookup is cancelled and nothing is rendered.
    EXPECT_TRUE(client.handles[linkRequest()].isCancelled());
    clock.advance(5);
    EXPECT_TRUE(page->services.empty());
    ASSERT_TRUE(loader->cachedThumbnail(kThumbnailLink));
    EXPECT_EQ(loader->cachedThumbnail(kThumbnailLink)->pixelWidth(), 41);
    EXPECT_EQ(delivery.calls, 0);

    // A late answer of the cancelled lookup changes nothing.
    answerPage(linkRequest(), R"(<link rel="image_src" href="/late.png">)");
    testing::pumpFor(0.2);
    EXPECT_EQ(count("https://www.figma.com/late.png"), 0u);

    loader->pageTransitionDidComplete();
    loader->pageTransitionDidComplete();
    EXPECT_EQ(delivery.widths, std::vector<int>{41});
    EXPECT_FALSE(loading());
    // The fallback photo was never asked for.
    clock.advance(30);
    EXPECT_EQ(count(fallbackPresentationImageURL()), 0u);
    EXPECT_EQ(delivery.calls, 1);
}

TEST_F(ThumbnailLoaderTest, ThePageHtmlFallsBackToEmbeddedDataAndTheLinkLookupToImageSource) {
    struct Case {
        const char* name;
        const char* html;  // served to both page requests
        std::string imageURL;
    } cases[] = {
        {"embedded data", R"(<script>{"thumbnail_url":"https:\/\/s3.example.com\/t.png"}</script>)",
         "https://s3.example.com/t.png"},
        {"link rel image_src, asked by the link lookup alone", R"(<link rel="image_src" href="/src.png">)",
         "https://www.figma.com/src.png"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Url link = *Url::parse("https://www.figma.com/proto/Case" + std::to_string(n++));
        Delivery got;
        loader->load(link, got.callback());
        loader->pageTransitionDidComplete();
        answerPage(htmlRequest(link), c.html);
        answerPage(linkRequest(link), c.html);
        serveImage(c.imageURL, 57);
        ASSERT_TRUE(pumpUntil([&] { return got.calls == 1; }));
        EXPECT_EQ(count(c.imageURL), 1u);  // one source names it
        EXPECT_EQ(got.widths, std::vector<int>{57});
    }
}

TEST_F(ThumbnailLoaderTest, APreloadIsTakenOverByTheLoadOfTheSameLink) {
    loader->preloadIfNeeded(kThumbnailLink);
    loader->preloadIfNeeded(kThumbnailLink);  // loading: nothing happens
    ASSERT_EQ(client.requests.size(), 2u);
    loader->load(kThumbnailLink, delivery.callback());
    EXPECT_EQ(client.requests.size(), 2u);

    answerPage(htmlRequest(), R"(<meta name="twitter:image" content="https://cdn.example.com/t.png">)");
    serveImage("https://cdn.example.com/t.png", 33);
    ASSERT_TRUE(pumpUntil([&] { return !loading(); }));
    EXPECT_EQ(delivery.calls, 0);
    loader->pageTransitionDidComplete();
    EXPECT_EQ(delivery.widths, std::vector<int>{33});

    // Cached: a preload sends nothing, even once the loader has moved on.
    loader->cancel();
    loader->preloadIfNeeded(kThumbnailLink);
    EXPECT_TRUE(loader->isCancelled());
    EXPECT_EQ(client.requests.size(), 3u);
}

TEST_F(ThumbnailLoaderTest, ALoadOfACachedLinkHoldsTheCachedImageWithoutRequestOrRender) {
    loader->load(kThumbnailLink, [](ImageRef) {});
    answerPage(htmlRequest(), R"(<meta property="og:image" content="/t.png">)");
    serveImage("https://www.figma.com/t.png", 20);
    ASSERT_TRUE(pumpUntil([&] { return loader->cachedThumbnail(kThumbnailLink) != nullptr; }));
    loader->load(kOtherThumbnailLink, [](ImageRef) {});
    const std::size_t sent = client.requests.size();

    std::vector<bool> published;
    loader->isThumbnailLoading.observe([&](bool value) { published.push_back(value); });
    loader->load(kThumbnailLink, delivery.callback());
    EXPECT_FALSE(loading());
    EXPECT_EQ(published.back(), false);
    clock.advance(30);
    EXPECT_EQ(client.requests.size(), sent);
    EXPECT_EQ(page->services.size(), 0u);
    EXPECT_EQ(delivery.calls, 0);
    loader->pageTransitionDidComplete();
    EXPECT_EQ(delivery.widths, std::vector<int>{20});

    // A transition end with nothing held does not touch the flag.
    loader->load(kOtherThumbnailLink, [](ImageRef) {});
    published.clear();
    loader->pageTransitionDidComplete();
    EXPECT_TRUE(published.empty());
    EXPECT_TRUE(loading());
}

TEST_F(ThumbnailLoaderTest, ANinthThumbnailEmptiesAFullCacheFirst) {
    std::vector<Url> links;
    for (int i = 0; i < 9; ++i) links.push_back(*Url::parse("https://www.figma.com/proto/P" + std::to_string(i)));
    for (int i = 0; i < 9; ++i) {
        loader->load(links[i], [](ImageRef) {});
        const std::string imageURL = "https://www.figma.com/i" + std::to_string(i) + ".png";
        answerPage(htmlRequest(links[i]), "<meta property='og:image' content='" + imageURL + "'>");
        serveImage(imageURL, 10 + i);
        ASSERT_TRUE(pumpUntil([&] { return loader->cachedThumbnail(links[i]) != nullptr; }));
        if (i == 7) {
            for (int j = 0; j < 8; ++j) EXPECT_TRUE(loader->cachedThumbnail(links[j])) << j;
        }
    }
    for (int j = 0; j < 8; ++j) EXPECT_FALSE(loader->cachedThumbnail(links[j])) << j;
    EXPECT_EQ(loader->cachedThumbnail(links[8])->pixelWidth(), 18);
}

TEST_F(ThumbnailLoaderTest, TheLinkLookupWinningFirstStopsTheRestAndLateAnswersChangeNothing) {
    loader->load(kThumbnailLink, delivery.callback());
    loader->pageTransitionDidComplete();
    clock.advance(1.0);  // the render starts
    ASSERT_TRUE(page->active);
    answerPage(htmlRequest(), R"(<meta property="og:image" content="/slow.png">)");
    ASSERT_TRUE(pumpUntil([&] { return count("https://www.figma.com/slow.png") == 1; }));
    const std::size_t slowImage = requestsFor("https://www.figma.com/slow.png")[0];

    answerPage(linkRequest(), R"(<link rel="image_src" href="/linked.png">)");
    serveImage("https://www.figma.com/linked.png", 64);
    ASSERT_TRUE(pumpUntil([&] { return delivery.calls == 1; }));
    EXPECT_EQ(delivery.widths, std::vector<int>{64});
    EXPECT_FALSE(loading());
    EXPECT_TRUE(client.handles[slowImage].isCancelled());
    EXPECT_FALSE(page->active);
    EXPECT_EQ(page->blankPages, 1);

    // The image that was on its way, the page and its script all answer late: nothing changes.
    answerImage(slowImage, 99);
    commitAndFinish();
    answerLookups("https://www.figma.com/script.png");
    testing::pumpFor(0.2);
    clock.advance(30);
    EXPECT_EQ(delivery.calls, 1);
    EXPECT_EQ(loader->cachedThumbnail(kThumbnailLink)->pixelWidth(), 64);
    EXPECT_EQ(count("https://www.figma.com/script.png"), 0u);
    EXPECT_EQ(count(fallbackPresentationImageURL()), 0u);
}

TEST_F(ThumbnailLoaderTest, TheRenderStartsAfterOneSecondAndItsScriptFindsTheThumbnail) {
    loader->load(kThumbnailLink, delivery.callback());
    loader->pageTransitionDidComplete();
    clock.advance(0.5);
    loader->didCommitNavigation();  // the blank page the retired renderer loads: not ours
    clock.advance(0.499);
    EXPECT_TRUE(page->services.empty());
    clock.advance(0.001);
    ASSERT_EQ(page->services.size(), 1u);
    EXPECT_EQ(page->services[0], (Size{1200, 675}));
    ASSERT_EQ(page->loads.size(), 1u);
    EXPECT_EQ(page->loads[0], (std::pair<std::string, double>{kThumbnailLink.string(), 25}));

    // Not committed at 1.25 s: no lookup yet.
    clock.advance(1.25);
    EXPECT_TRUE(page->lookups.empty());
    commitAndFinish();
    ASSERT_EQ(page->lookups.size(), 1u);
    answerLookups(std::nullopt);
    clock.advance(0.8);
    ASSERT_EQ(page->lookups.size(), 1u);  // the final lookup
    answerLookups("https://s3.example.com/rendered.png");
    serveImage("https://s3.example.com/rendered.png", 75);
    EXPECT_EQ(client.requests[requestsFor("https://s3.example.com/rendered.png")[0]].headers[0].second,
              kThumbnailLink.string());
    ASSERT_TRUE(pumpUntil([&] { return delivery.calls == 1; }));
    EXPECT_EQ(delivery.widths, std::vector<int>{75});
    EXPECT_FALSE(page->active);
    EXPECT_TRUE(client.handles[htmlRequest()].isCancelled());
    EXPECT_TRUE(client.handles[linkRequest()].isCancelled());
}

TEST_F(ThumbnailLoaderTest, APageWhoseScriptFindsNothingGetsTheFallbackPhotoUncachedAndTheRendererRetires) {
    renderAPageWhoseHtmlNamesNothing(kThumbnailLink, delivery);
    commitAndFinish();
    answerLookups(std::nullopt);
    testing::pumpFor(0.1);
    clock.advance(0.79);
    EXPECT_EQ(count(fallbackPresentationImageURL()), 0u);  // the page's answer is not final yet
    EXPECT_TRUE(page->active);

    clock.advance(0.01);
    answerLookups(std::nullopt);  // final
    EXPECT_FALSE(page->active);   // every source has answered: the renderer is done
    EXPECT_EQ(page->blankPages, 1);
    EXPECT_TRUE(loading());
    serveFallback(240);
    ASSERT_TRUE(pumpUntil([&] { return delivery.calls == 1; }));
    EXPECT_EQ(delivery.widths, std::vector<int>{240});
    EXPECT_FALSE(loading());
    EXPECT_FALSE(loader->cachedThumbnail(kThumbnailLink));
    clock.advance(5);
    EXPECT_EQ(delivery.calls, 1);
}

TEST_F(ThumbnailLoaderTest, WithoutAFallbackPhotoTheLoadStillEndsAndLaterLoadsFetchItAgain) {
    renderAPageWhoseHtmlNamesNothing(kThumbnailLink, delivery);
    loader->didFailNavigation();  // the page does not load: its lookup is over too
    EXPECT_FALSE(page->active);
    failFallback();
    ASSERT_TRUE(pumpUntil([&] { return !loading(); }));
    EXPECT_EQ(delivery.calls, 0);

    renderAPageWhoseHtmlNamesNothing(kOtherThumbnailLink, delivery);
    loader->didFailNavigation();
    serveFallback(120, 1);
    ASSERT_TRUE(pumpUntil([&] { return delivery.calls == 1; }));
    EXPECT_FALSE(loading());
}

TEST_F(ThumbnailLoaderTest, APageThatNeverStopsLoadingCountsAsLookedUp25SecondsAfterTheRenderBegan) {
    renderAPageWhoseHtmlNamesNothing(kThumbnailLink, delivery);
    loader->didCommitNavigation();  // ...and never finishes
    clock.advance(1.25);
    answerLookups(std::nullopt);  // the early lookup's answer is not final
    testing::pumpFor(0.1);
    clock.advance(23.7);
    EXPECT_TRUE(page->active);
    EXPECT_EQ(count(fallbackPresentationImageURL()), 0u);

    clock.advance(0.05);
    EXPECT_FALSE(page->active);
    serveFallback(240);
    ASSERT_TRUE(pumpUntil([&] { return delivery.calls == 1; }));
    EXPECT_FALSE(loading());
}

// The render ends at its deadline even while another source is still out: a page nobody looks at
// must not run (and grow) until that source answers.
TEST_F(ThumbnailLoaderTest, TheRenderEndsAtItsDeadlineWhileAnotherSourceIsStillOut) {
    loader->load(kThumbnailLink, delivery.callback());
    answerPage(htmlRequest(), "<html><body>nothing</body></html>");  // the link lookup never answers
    clock.advance(FigmaPrototypeThumbnailLoader::kRenderStartDelay);
    ASSERT_TRUE(page->active);
    loader->didCommitNavigation();  // ...and never finishes
    clock.advance(FigmaPrototypeThumbnailLoader::kRenderTimeout - 0.05);
    EXPECT_TRUE(page->active);
    clock.advance(0.1);
    EXPECT_FALSE(page->active);
    EXPECT_TRUE(loading()) << "the link lookup may still bring a thumbnail";
}

// A render page whose process ended is read no more: retired at once, its lookup counted.
TEST_F(ThumbnailLoaderTest, ARenderPageWhoseProcessEndedIsRetiredAndCountsAsLookedUp) {
    renderAPageWhoseHtmlNamesNothing(kThumbnailLink, delivery);
    loader->didCommitNavigation();
    loader->didTerminateWebContent();
    EXPECT_FALSE(page->active);
    EXPECT_EQ(page->blankPages, 1);
    serveFallback(240);
    ASSERT_TRUE(pumpUntil([&] { return delivery.calls == 1; }));
    EXPECT_EQ(delivery.widths, std::vector<int>{240});
    EXPECT_FALSE(loading());
}

TEST_F(ThumbnailLoaderTest, AThumbnailAfterTheFallbackPhotoIsHandedOverTooAndASecondLoadOfTheLinkGetsWhatTheFirstGot) {
    renderAPageWhoseHtmlNamesNothing(kThumbnailLink, delivery);
    commitAndFinish();
    // The first lookup's answer comes only after the final one is due: it counts as final, and
    // the final lookup is still out when the fallback photo is handed over.
    clock.advance(0.8);
    ASSERT_EQ(page->lookups.size(), 2u);
    auto finalLookup = std::move(page->lookups[1]);
    page->lookups.resize(1);
    answerLookups(std::nullopt);
    serveFallback(240);
    ASSERT_TRUE(pumpUntil([&] { return delivery.calls == 1; }));

    // The same link submitted again while this load runs: the new callback gets the photo at the
    // end of its transition, the old one nothing more.
    Delivery second;
    loader->load(kThumbnailLink, second.callback());
    EXPECT_EQ(second.calls, 0);
    loader->pageTransitionDidComplete();
    EXPECT_EQ(second.widths, std::vector<int>{240});

    finalLookup("https://www.figma.com/late.png");
    clock.runDue();
    serveImage("https://www.figma.com/late.png", 88);
    ASSERT_TRUE(pumpUntil([&] { return second.calls == 2; }));
    EXPECT_EQ(second.widths, (std::vector<int>{240, 88}));
    EXPECT_EQ(delivery.calls, 1);
    EXPECT_EQ(loader->cachedThumbnail(kThumbnailLink)->pixelWidth(), 88);
}

TEST_F(ThumbnailLoaderTest, NothingOfAnEarlierLoadActsAfterANewLoadOrACancel) {
    loader->load(kThumbnailLink, delivery.callback());
    loader->pageTransitionDidComplete();
    clock.advance(1.0);
    loader->didCommitNavigation();
    const auto firstHtml = htmlRequest(), firstLink = linkRequest();

    Delivery other;
    loader->load(kOtherThumbnailLink, other.callback());
    EXPECT_TRUE(client.handles[firstHtml].isCancelled());
    EXPECT_TRUE(client.handles[firstLink].isCancelled());
    EXPECT_FALSE(page->active);
    // The first load's answers arrive all the same; its navigation finishes.
    answerPage(firstHtml, R"(<meta property="og:image" content="/a.png">)");
    answerPage(firstLink, R"(<meta property="og:image" content="/a.png">)");
    loader->didFinishNavigation();
    answerLookups("https://www.figma.com/a-script.png");
    testing::pumpFor(0.2);
    EXPECT_EQ(count("https://www.figma.com/a.png"), 0u);
    EXPECT_EQ(count("https://www.figma.com/a-script.png"), 0u);
    EXPECT_TRUE(page->lookups.empty());

    loader->cancel();
    EXPECT_FALSE(loading());
    EXPECT_FALSE(loader->currentSourceURL());
    answerBothPagesWithNothing(kOtherThumbnailLink);
    clock.advance(30);
    testing::pumpFor(0.2);
    loader->pageTransitionDidComplete();
    EXPECT_EQ(page->services.size(), 1u);  // the first load's render only
    EXPECT_EQ(count(fallbackPresentationImageURL()), 0u);
    EXPECT_EQ(delivery.calls + other.calls, 0);
    EXPECT_FALSE(loader->cachedThumbnail(kThumbnailLink));
    EXPECT_FALSE(loader->cachedThumbnail(kOtherThumbnailLink));
}

TEST_F(ThumbnailLoaderTest, ACallbackThatStartsAnotherLoadLeavesTheNewLoadToItsOwnSources) {
    Delivery other;
    loader->load(kThumbnailLink, [&](ImageRef) { loader->load(kOtherThumbnailLink, other.callback()); });
    loader->pageTransitionDidComplete();
    answerPage(linkRequest(), R"(<link rel="image_src" href="/linked.png">)");
    serveImage("https://www.figma.com/linked.png", 64);
    ASSERT_TRUE(pumpUntil([&] { return loader->currentSourceURL() == kOtherThumbnailLink; }));

    // The other link's page names nothing and its render finds nothing; its link lookup has not
    // answered, so the fallback photo waits for it.
    loader->pageTransitionDidComplete();
    answerPage(htmlRequest(kOtherThumbnailLink), "<title>Bank</title>");
    clock.advance(1.0);
    commitAndFinish();
    answerLookups(std::nullopt);
    clock.advance(0.8);
    answerLookups(std::nullopt);
    testing::pumpFor(0.2);
    clock.advance(2);
    EXPECT_EQ(count(fallbackPresentationImageURL()), 0u);
    EXPECT_TRUE(loading());
    answerPage(linkRequest(kOtherThumbnailLink), "<title>Bank</title>");
    serveFallback(240);
    ASSERT_TRUE(pumpUntil([&] { return other.calls == 1; }));
}

TEST_F(ThumbnailLoaderTest, ALinkThatIsNoPrototypeIsNeitherFetchedNorRendered) {
    loader->load(*Url::parse("https://example.com/proto/AbC"), delivery.callback());
    loader->pageTransitionDidComplete();
    serveFallback(240);
    ASSERT_TRUE(pumpUntil([&] { return delivery.calls == 1; }));
    EXPECT_EQ(client.requests.size(), 1u);  // the photo's
    clock.advance(30);
    EXPECT_TRUE(page->services.empty());
    EXPECT_FALSE(loading());
}

TEST_F(ThumbnailLoaderTest, TheRenderPageRefusesAdultSitesAndTheDesktop) {
    AdultHostSet hosts = AdultHostSet::parse("0.0.0.0 adult.example\n");
    setAdultHostSetForTesting(&hosts);
    EXPECT_EQ(loader->decidePolicy({.url = "https://www.adult.example/x"}), NavigationDecision::cancel);
    EXPECT_EQ(loader->decidePolicy({.url = "mailto:a@b.c", .isUserGesture = true}), NavigationDecision::cancel);
    EXPECT_EQ(loader->decidePolicy({.url = kThumbnailLink.string()}), NavigationDecision::allow);
    setAdultHostSetForTesting(nullptr);
}

}  // namespace
}  // namespace velra
