// The website preview loader's rules, headless: a fake render page, fake HTTP clients for the
// page, its images and the fallback photo service, and the virtual scheduler.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FakeHttpClient.h"
#include "core/Scheduler.h"
#include "support/MainLoop.h"
#include "web/AdultSiteGuard.h"
#include "web/SharedFallbackPresentationImage.h"
#include "web/URLPresentationPreviewLoader.h"

namespace velra {
namespace {

using testing::FakeHttpClient;
using Loader = URLPresentationPreviewLoader;

// A picture that passes the visible-content test: blocks of two colours.
ImageRef pageLike(std::uint32_t tint = 0xFF2050C0) {
    std::vector<std::uint32_t> pixels(96 * 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 96; ++x) pixels[y * 96 + x] = ((x / 8 + y / 8) % 2) ? tint : 0xFFF0F0F0;
    return Image::fromPixels(96, 60, std::move(pixels));
}
ImageRef blankWhite() { return Image::filled(96, 60, 0xFFFFFFFF); }

std::vector<std::uint8_t> pngOf(std::uint32_t argb) { return *codec::encodePNG(*Image::filled(12, 8, argb)); }
std::vector<std::uint8_t> textBytes(const std::string& text) { return {text.begin(), text.end()}; }
std::string pageWithImage(const std::string& image) {
    return "<html><head><meta property=\"og:image\" content=\"" + image + "\"></head><body>hi</body></html>";
}
const std::string kPageWithoutImage = "<html><head><title>plain</title></head><body>hi</body></html>";

std::uint32_t colourOf(const ImageRef& image) { return image ? image->pixelAt(0, 0) : 0; }

// The render page: records what the loader asks of it. Scripts and snapshots answer on a later
// turn by themselves (`autoAnswer`), or wait in their queues for the test.
class FakeWebsitePage final : public WebsitePreviewPage {
public:
    Events* events = nullptr;
    bool active = false;
    bool loading = false;
    NavigationID navigation = 0;
    std::vector<std::string> loads;
    int puts = 0, retires = 0, stops = 0;

    bool autoAnswer = true;
    bool answerTwice = false;
    bool readinessAnswers = true;  // false: the readiness script never answers
    std::optional<std::string> lookupAnswer;  // none: the script answers nothing usable
    std::optional<bool> readinessAnswer = true;
    std::function<ImageRef(int)> snapshotAnswer = [](int) { return pageLike(); };

    int lookupRequests = 0, readinessRequests = 0, snapshotRequests = 0;
    std::vector<std::function<void(std::optional<std::string>)>> lookups;
    std::vector<std::function<void(std::optional<bool>)>> readinessChecks;
    std::vector<std::function<void(ImageRef)>> snapshots;
    bool unresolvedHost = false;  // what a failure reports of the host's name

    void setEvents(Events* e) override { events = e; }
    void putIntoService() override {
        active = true;
        ++puts;
    }
    void retire() override {
        active = false;
        loading = false;
        ++retires;
        ++navigation;
    }
    bool isRendererActive() const override { return active; }
    NavigationID loadRequest(const Url& url) override {
        loads.push_back(url.string());
        loading = true;
        return ++navigation;
    }
    bool isLoading() const override { return loading; }
    bool lastFailureWasUnresolvedHost() const override { return unresolvedHost; }
    void stopLoading() override {
        loading = false;
        ++stops;
    }
    void lookUpSocialImage(std::function<void(std::optional<std::string>)> done) override {
        ++lookupRequests;
        answer(std::move(done), lookupAnswer, lookups);
    }
    void checkPaintReadiness(std::function<void(std::optional<bool>)> done) override {
        ++readinessRequests;
        if (!readinessAnswers) return readinessChecks.push_back(std::move(done));
        answer(std::move(done), readinessAnswer, readinessChecks);
    }
    void takeSnapshot(std::function<void(ImageRef)> done) override {
        ++snapshotRequests;
        answer(std::move(done), snapshotAnswer(snapshotRequests), snapshots);
    }

    void commit() { events->pageDidCommitNavigation(navigation); }
    void finish() {
        loading = false;
        events->pageDidFinishNavigation(navigation);
    }
    void fail() {
        loading = false;
        events->pageDidFailNavigation(navigation);
    }

private:
    template <class T>
    void answer(std::function<void(T)> done, T value, std::vector<std::function<void(T)>>& queue) {
        if (!autoAnswer) {
            queue.push_back(std::move(done));
            return;
        }
        const int times = answerTwice ? 2 : 1;
        Scheduler::main().post(0, [done, value, times] {
            for (int i = 0; i < times; ++i) done(value);
        });
    }
};

struct Delivery {
    ImageRef image;
    std::string url;
};

class PreviewLoaderTest : public ::testing::Test {
protected:
    const Url kSite = *Url::parse("https://site.example/");
    const Url kOther = *Url::parse("https://other.example/");

    VirtualScheduler clock;
    ScopedMainScheduler scoped{clock};
    std::shared_ptr<FakeWebsitePage> page = std::make_shared<FakeWebsitePage>();
    FakeHttpClient http;
    FakeHttpClient photoService;
    std::optional<Loader> loader;
    std::vector<Delivery> socialImages, snapshots;
    std::size_t photosAnswered = 0;

    static constexpr std::uint32_t kPhoto = 0xFF30A050;  // the fallback photo
    static constexpr std::uint32_t kOwn = 0xFFE08020;    // a page's own social image

    void SetUp() override {
        // A ready list, as the application's is long before a preview loads: the bundled one is
        // parsed on a worker these tests do not wait for.
        setAdultHostSetForTesting(&noHosts);
        resetSharedFallbackPresentationImageForTesting(&photoService);
        loader.emplace(page, http);
    }
    void TearDown() override {
        loader.reset();
        settle();
        resetSharedFallbackPresentationImageForTesting();
        holdAdultHostSetForTesting(false);
        setAdultHostSetForTesting(nullptr);
    }
    const AdultHostSet noHosts = AdultHostSet::parse("");

    // Runs what is due now, on the virtual clock and the main context.
    void settle() {
        do clock.runDue();
        while (g_main_context_iteration(nullptr, FALSE));
        clock.runDue();
    }
    // Lets page scans and image decodes on the workers answer.
    void awaitWorkers() {
        ASSERT_TRUE(testing::drainBackgroundWork(&clock));
        settle();
    }
    void advance(double seconds) {
        settle();
        clock.advance(seconds);
        settle();
    }

    void load(const Url& url) {
        loader->load(
            url, std::nullopt, [this](ImageRef i, const Url& u) { socialImages.push_back({i, u.string()}); },
            [this](ImageRef i, const Url& u) { snapshots.push_back({i, u.string()}); });
    }
    // Answers request `index` of `client` and waits for what it leads to.
    void answer(FakeHttpClient& client, std::size_t index, std::vector<std::uint8_t> body, std::string finalURL = "") {
        ASSERT_LT(index, client.completions.size());
        auto response = FakeHttpClient::answer(200, std::move(body));
        response.url = std::move(finalURL);
        client.completions[index](std::move(response));
        awaitWorkers();
    }
    // Answers the photo service's latest request, which is its first since the fallback was reset.
    void answerPhoto() {
        ASSERT_EQ(photoService.requests.size(), 1u);
        answer(photoService, photosAnswered++, pngOf(kPhoto));
    }
    std::pair<bool, bool> flags() const { return {loader->isWebsiteLoading.get(), loader->hasWebsiteContent.get()}; }

    // The address loads, paints at once and names `image` (none: no social image), which loads;
    // the page transition ends 0.1 s in. Ends when the renderer has retired.
    void renderToTheEnd(const Url& url, std::optional<std::string> image) {
        load(url);
        page->commit();
        page->finish();
        answer(http, http.requests.size() - 1, textBytes(image ? pageWithImage(*image) : kPageWithoutImage));
        if (image) answer(http, http.requests.size() - 1, pngOf(kOwn));
        advance(0.1);
        loader->pageTransitionDidComplete();
        for (int i = 0; i < 100 && page->active; ++i) advance(0.1);
        ASSERT_FALSE(page->active);
        // The photo is fetched once for the process (here: since the test's reset).
        if (!image && photoService.completions.size() > photosAnswered) {
            answer(photoService, photosAnswered++, pngOf(kPhoto));
            advance(0.2);
        }
    }
};

TEST_F(PreviewLoaderTest, APageThatPaintsAtOnceDeliversItsSnapshotsAndCachesTheSettledThird) {
    load(kSite);
    EXPECT_EQ(page->loads, std::vector<std::string>{kSite.string()});
    EXPECT_TRUE(page->active);
    EXPECT_EQ(flags(), std::make_pair(true, false));
    ASSERT_EQ(http.requests.size(), 1u);
    EXPECT_EQ(http.requests[0].url, kSite.string());

    page->snapshotAnswer = [](int n) { return pageLike(0xFF000000 + n); };
    page->commit();
    page->finish();
    answer(http, 0, textBytes(pageWithImage("/og.png")));
    ASSERT_EQ(http.requests.size(), 2u);
    EXPECT_EQ(http.requests[1].url, "https://site.example/og.png");
    answer(http, 1, pngOf(kOwn));
    advance(2);
    EXPECT_TRUE(socialImages.empty()) << "held back until the page transition ends";
    EXPECT_TRUE(snapshots.empty());
    EXPECT_EQ(page->snapshotRequests, 0);

    loader->pageTransitionDidComplete();
    ASSERT_EQ(socialImages.size(), 1u);
    EXPECT_EQ(colourOf(socialImages[0].image), kOwn);
    EXPECT_EQ(socialImages[0].url, kSite.string());
    for (int i = 0; i < 40 && page->active; ++i) advance(0.05);

    EXPECT_FALSE(page->active) << "the render ends with the third snapshot after a settled check";
    ASSERT_EQ(snapshots.size(), 3u);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(snapshots[n].image->pixelAt(8, 0), 0xFF000001u + n) << "in the order taken";
    EXPECT_EQ(page->snapshotRequests, 3);
    EXPECT_EQ(flags(), std::make_pair(false, true));
    auto cached = loader->cachedPreview(kSite);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->websiteSnapshot, snapshots[2].image);
    EXPECT_EQ(colourOf(cached->socialImage), kOwn);
    EXPECT_FALSE(loader->cachedPreview(kOther));
    EXPECT_EQ(photoService.requests.size(), 0u) << "the page's own image came: no fallback photo";
    advance(30);
    EXPECT_EQ(socialImages.size(), 1u);
    EXPECT_EQ(snapshots.size(), 3u);
}

TEST_F(PreviewLoaderTest, ChoosingTheCachedAddressAgainSendsNothingAndDeliversTheSnapshotOnce) {
    renderToTheEnd(kSite, "/og.png");
    const auto cached = loader->cachedPreview(kSite);
    ASSERT_TRUE(cached);
    const auto requests = http.requests.size();
    const int puts = page->puts;
    socialImages.clear();
    snapshots.clear();

    loader->cancel();
    load(kSite);
    EXPECT_EQ(flags(), std::make_pair(false, true));
    advance(30);
    EXPECT_EQ(http.requests.size(), requests);
    EXPECT_EQ(page->puts, puts) << "nothing rendered";
    EXPECT_TRUE(snapshots.empty());

    loader->pageTransitionDidComplete();
    loader->pageTransitionDidComplete();
    advance(30);
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].image, cached->websiteSnapshot);
    EXPECT_TRUE(socialImages.empty()) << "the home took it from cachedPreview";
    EXPECT_EQ(flags(), std::make_pair(false, true));
    EXPECT_EQ(photoService.requests.size(), 0u);
}

// The page names no social image: the fallback photo comes once both lookups have answered, the
// snapshot is cached without a social image, and choosing the address again renders once more
// and delivers the cached snapshot first. A page script that fails or answers no address counts
// as nothing found.
TEST_F(PreviewLoaderTest, APageWithoutASocialImageGetsTheFallbackPhotoOnceBothLookupsHaveAnswered) {
    const std::optional<std::string> answers[] = {std::nullopt, std::string(""), std::string("not an address")};
    for (const auto& lookupAnswer : answers) {
        SCOPED_TRACE(lookupAnswer.value_or("<failure>"));
        resetSharedFallbackPresentationImageForTesting(&photoService);
        photoService.requests.clear();
        photoService.completions.clear();
        photosAnswered = 0;
        socialImages.clear();
        loader.emplace(page, http);
        page->lookupAnswer = lookupAnswer;
        page->autoAnswer = false;

        load(kSite);
        page->commit();
        answer(http, http.requests.size() - 1, textBytes(kPageWithoutImage));
        loader->pageTransitionDidComplete();
        advance(0.05);
        ASSERT_EQ(page->lookups.size(), 1u);
        advance(5);
        EXPECT_EQ(photoService.requests.size(), 0u) << "the page lookup has not answered";

        page->loading = false;
        page->lookups[0](lookupAnswer);
        page->lookups.clear();
        advance(0.12);
        ASSERT_EQ(photoService.requests.size(), 1u) << "asked at most 0.12 s after both answered";
        EXPECT_TRUE(socialImages.empty());
        answerPhoto();
        advance(0.01);
        ASSERT_EQ(socialImages.size(), 1u);
        EXPECT_EQ(colourOf(socialImages[0].image), kPhoto);
        page->autoAnswer = true;
        page->readinessChecks.clear();
        loader->cancel();
    }
}

TEST_F(PreviewLoaderTest, ASnapshotCachedWithoutSocialImageIsShownAtOnceWhileTheAddressLoadsAgain) {
    renderToTheEnd(kSite, std::nullopt);
    ASSERT_EQ(socialImages.size(), 1u);
    EXPECT_EQ(colourOf(socialImages[0].image), kPhoto);
    ASSERT_FALSE(snapshots.empty());
    const ImageRef cachedSnapshot = snapshots.back().image;
    EXPECT_FALSE(loader->cachedPreview(kSite)) << "a fallback photo is not cached";
    socialImages.clear();
    snapshots.clear();

    // Again: this time the page's script finds an image, after the fallback photo went out.
    const auto requests = http.requests.size();
    page->lookupAnswer = std::nullopt;
    page->snapshotAnswer = [](int) { return blankWhite(); };
    load(kSite);
    EXPECT_EQ(flags(), std::make_pair(false, true));
    EXPECT_EQ(http.requests.size(), requests + 1) << "the lookup runs again";
    EXPECT_EQ(page->loads.size(), 2u) << "and so does the render";
    page->commit();
    page->finish();
    answer(http, http.requests.size() - 1, textBytes(kPageWithoutImage));
    loader->pageTransitionDidComplete();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(snapshots[0].image, cachedSnapshot);
    advance(0.3);
    ASSERT_EQ(socialImages.size(), 1u) << "the photo is kept after its first fetch";
    EXPECT_EQ(colourOf(socialImages[0].image), kPhoto);

    page->lookupAnswer = "https://cdn.example/late.png";
    advance(1);  // the lookup 0.9 s after the load asks again
    ASSERT_EQ(http.requests.back().url, "https://cdn.example/late.png");
    EXPECT_EQ(http.requests.back().headers[0], (std::pair<std::string, std::string>{"Referer", kSite.string()}));
    answer(http, http.requests.size() - 1, pngOf(kOwn));
    ASSERT_EQ(socialImages.size(), 2u);
    EXPECT_EQ(colourOf(socialImages[1].image), kOwn);
    auto cached = loader->cachedPreview(kSite);
    ASSERT_TRUE(cached) << "the cached snapshot of this address gets the page's own image";
    EXPECT_EQ(cached->websiteSnapshot, cachedSnapshot);
    EXPECT_EQ(colourOf(cached->socialImage), kOwn);

    for (int i = 0; i < 100 && page->active; ++i) advance(0.1);
    EXPECT_EQ(page->snapshotRequests, 8 + 3);
    EXPECT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(flags(), std::make_pair(false, true)) << "a blank render takes nothing from the snapshot shown";
}

TEST_F(PreviewLoaderTest, ImagesFoundDuringThePageTransitionGoOutOnceAtItsEnd) {
    // The page's own image.
    load(kSite);
    answer(http, 0, textBytes(pageWithImage("https://cdn.example/og.png")));
    answer(http, 1, pngOf(kOwn));
    advance(3);
    EXPECT_TRUE(socialImages.empty());
    loader->pageTransitionDidComplete();
    ASSERT_EQ(socialImages.size(), 1u);
    EXPECT_EQ(colourOf(socialImages[0].image), kOwn);
    loader->pageTransitionDidComplete();
    advance(3);
    EXPECT_EQ(socialImages.size(), 1u);

    // The fallback photo, held after the render failed and the page named no image that loads.
    socialImages.clear();
    load(kOther);
    page->fail();
    answer(http, 2, textBytes(pageWithImage("/missing.png")));
    answer(http, 3, textBytes("not an image"));
    advance(0.2);
    answerPhoto();
    advance(3);
    EXPECT_TRUE(socialImages.empty());
    loader->pageTransitionDidComplete();
    ASSERT_EQ(socialImages.size(), 1u);
    EXPECT_EQ(colourOf(socialImages[0].image), kPhoto);
    EXPECT_EQ(socialImages[0].url, kOther.string());
    advance(3);
    EXPECT_EQ(socialImages.size(), 1u);
}

TEST_F(PreviewLoaderTest, ThePageTransitionCountsOnlyOnceAndOnlyForARunningLoad) {
    loader->pageTransitionDidComplete();  // before any load
    load(kSite);
    EXPECT_EQ(page->readinessRequests, 0);
    page->commit();
    advance(1);
    EXPECT_EQ(page->snapshotRequests, 0) << "the transition before the load did not count";

    loader->cancel();
    loader->pageTransitionDidComplete();  // after cancel
    load(kSite);
    page->commit();
    page->finish();
    advance(1);
    EXPECT_EQ(page->snapshotRequests, 0);
    EXPECT_EQ(page->lookupRequests, 0);
}

// A load that replaces another, and everything of the first that comes back afterwards: its
// requests, scripts, snapshot, navigation reports and the fallback task are all stale.
TEST_F(PreviewLoaderTest, NothingOfAReplacedLoadActsAfterTheNextOneStarts) {
    page->autoAnswer = false;
    load(kSite);
    const auto first = page->navigation;
    page->commit();
    loader->pageTransitionDidComplete();
    advance(0.5);
    ASSERT_EQ(page->lookups.size(), 1u);
    ASSERT_EQ(page->readinessChecks.size(), 1u);
    page->readinessChecks[0](true);
    advance(0.05);
    ASSERT_EQ(page->snapshots.size(), 1u);
    auto firstLookup = std::move(page->lookups[0]);
    auto firstSnapshot = std::move(page->snapshots[0]);
    page->lookups.clear();
    page->readinessChecks.clear();
    page->snapshots.clear();

    load(kOther);
    const auto retires = page->retires;
    EXPECT_EQ(flags(), std::make_pair(true, false));
    // The first load's answers arrive now.
    answer(http, 0, textBytes(pageWithImage("/og.png")));
    firstLookup(std::string("https://site.example/script.png"));
    firstSnapshot(pageLike());
    page->events->pageDidCommitNavigation(first);
    page->events->pageDidFinishNavigation(first);
    page->events->pageDidFailNavigation(first);
    advance(20);  // well within the second render's deadline

    EXPECT_EQ(http.requests.size(), 2u) << "no image request for the first page";
    EXPECT_TRUE(socialImages.empty());
    EXPECT_TRUE(snapshots.empty());
    EXPECT_EQ(photoService.requests.size(), 0u);
    EXPECT_EQ(page->retires, retires) << "the second render goes on";
    EXPECT_TRUE(page->active);
    EXPECT_EQ(flags(), std::make_pair(true, false));
    EXPECT_TRUE(page->snapshots.empty()) << "no snapshot: the second page has not committed";
    EXPECT_EQ(loader->snapshotAttempt(), 0);

    // The second one is untouched by all that.
    page->autoAnswer = true;
    page->commit();
    page->finish();
    loader->pageTransitionDidComplete();
    for (int i = 0; i < 40 && page->active; ++i) advance(0.05);
    EXPECT_EQ(snapshots.size(), 3u);
    for (const auto& s : snapshots) EXPECT_EQ(s.url, kOther.string());
}

TEST_F(PreviewLoaderTest, APageThatStaysBlankEndsWithBothFlagsDownAfterEightSnapshots) {
    page->snapshotAnswer = [](int) { return blankWhite(); };
    load(kSite);
    page->commit();
    page->finish();
    loader->pageTransitionDidComplete();
    for (int i = 0; i < 200 && page->active; ++i) advance(0.05);
    EXPECT_FALSE(page->active);
    EXPECT_EQ(page->snapshotRequests, 8);
    EXPECT_EQ(loader->snapshotAttempt(), 8);
    EXPECT_TRUE(snapshots.empty());
    EXPECT_EQ(flags(), std::make_pair(false, false));
    EXPECT_FALSE(loader->cachedPreview(kSite));
}

// The flags come down as soon as nothing more can come: a failed render before the page
// transition too, and a snapshot the home already shows keeps the content flag up.
TEST_F(PreviewLoaderTest, AFailedRenderEndsTheLoadingFlagWhenItFailsWhateverTheTransition) {
    struct Case {
        const char* name;
        bool snapshotCached;
        bool failAfterTransition;
        std::pair<bool, bool> afterFailure;
    } cases[] = {
        {"nothing cached, before the transition", false, false, {false, false}},
        {"nothing cached, after the transition", false, true, {false, false}},
        {"snapshot cached, before the transition", true, false, {false, true}},
        {"snapshot cached, after the transition", true, true, {false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        loader.emplace(page, http);
        socialImages.clear();
        snapshots.clear();
        if (c.snapshotCached) renderToTheEnd(kSite, std::nullopt);
        snapshots.clear();

        load(kSite);
        page->commit();
        if (c.failAfterTransition) loader->pageTransitionDidComplete();
        page->snapshotAnswer = [](int) { return blankWhite(); };
        page->fail();
        EXPECT_EQ(flags(), c.afterFailure);
        EXPECT_FALSE(page->active);
        loader->pageTransitionDidComplete();
        advance(30);
        EXPECT_EQ(flags(), c.afterFailure);
        EXPECT_EQ(snapshots.size(), c.snapshotCached ? 1u : 0u);
        page->snapshotAnswer = [](int) { return pageLike(); };
        loader->cancel();
    }
}

// A lookup still out when the render failed answers while the web view loads the blank page: the
// failure already settled the lookup, so the fallback photo still comes.
TEST_F(PreviewLoaderTest, ALookupAnsweringAfterTheRenderFailedDoesNotHoldTheFallbackBack) {
    page->autoAnswer = false;
    load(kSite);
    answer(http, 0, textBytes(kPageWithoutImage));
    page->commit();
    loader->pageTransitionDidComplete();
    ASSERT_EQ(page->lookups.size(), 1u);
    page->fail();
    page->loading = true;  // the blank page
    page->lookups[0](std::nullopt);
    advance(1);
    ASSERT_EQ(photoService.requests.size(), 1u);
    answerPhoto();
    advance(0.2);
    ASSERT_EQ(socialImages.size(), 1u);
    EXPECT_EQ(colourOf(socialImages[0].image), kPhoto);
}

// A page that commits after the first snapshot checks gave up and then never stops loading: at
// 25 s it is taken as it is, so it is snapshotted, its lookup counts, the fallback photo comes and
// the renderer retires.
TEST_F(PreviewLoaderTest, APageThatNeverStopsLoadingCountsAsLookedUpWhenTheRenderTimesOut) {
    load(kSite);
    answer(http, 0, textBytes(kPageWithoutImage));
    advance(0.2);
    loader->pageTransitionDidComplete();
    advance(4.8);
    page->commit();  // at 5 s, and it never finishes
    advance(19.9);
    EXPECT_EQ(page->snapshotRequests, 0);
    EXPECT_TRUE(loader->isWebsiteLoading.get());
    EXPECT_EQ(photoService.requests.size(), 0u);

    advance(0.2);
    EXPECT_GE(page->lookupRequests, 1);
    for (int i = 0; i < 40 && page->active; ++i) advance(0.05);
    EXPECT_EQ(snapshots.size(), 3u);
    EXPECT_FALSE(page->active);
    ASSERT_EQ(photoService.requests.size(), 1u);
    answerPhoto();
    advance(0.2);
    ASSERT_EQ(socialImages.size(), 1u);
    EXPECT_EQ(colourOf(socialImages[0].image), kPhoto);
    EXPECT_EQ(flags(), std::make_pair(false, true));
}

// Without the time-out a settled render whose page still loads stays in service, waiting for a
// lookup that counts; the deadline ends that wait too.
TEST_F(PreviewLoaderTest, ARenderWaitingForThePagesOwnLookupRetiresAtTheRenderTimeOut) {
    load(kSite);
    answer(http, 0, textBytes(kPageWithoutImage));
    page->commit();
    loader->pageTransitionDidComplete();
    advance(3);
    EXPECT_GE(snapshots.size(), 3u);
    EXPECT_TRUE(page->active) << "kept for the page's own lookup";
    EXPECT_EQ(photoService.requests.size(), 0u);
    advance(22.1);
    EXPECT_FALSE(page->active);
    EXPECT_EQ(photoService.requests.size(), 1u);
}

// HTML that never stops coming keeps the page's process too busy to answer a script or a
// snapshot: at the deadline the load is stopped, and a little later the render ends without
// waiting for answers that never come.
TEST_F(PreviewLoaderTest, APageTooBusyToAnswerIsStoppedAtTheDeadlineAndRetiredAfterTheGrace) {
    page->autoAnswer = false;
    load(kSite);
    answer(http, 0, textBytes(kPageWithoutImage));
    page->commit();  // ...and never finishes
    loader->pageTransitionDidComplete();
    advance(Loader::kRenderRequestTimeout - 0.1);
    EXPECT_EQ(page->stops, 0);
    EXPECT_TRUE(page->active);
    ASSERT_EQ(page->snapshots.size(), 1u) << "the early snapshot, still unanswered";

    advance(0.2);
    EXPECT_EQ(page->stops, 1) << "the load stops where it got to";
    EXPECT_TRUE(page->active) << "the page still gets its chance to answer";
    advance(Loader::kRenderGrace);
    EXPECT_FALSE(page->active);
    EXPECT_EQ(flags(), std::make_pair(false, false));
    // Both lookups count as answered: the fallback photo comes.
    ASSERT_EQ(photoService.requests.size(), 1u);
    answerPhoto();
    advance(0.2);
    ASSERT_EQ(socialImages.size(), 1u);
    EXPECT_EQ(colourOf(socialImages[0].image), kPhoto);

    // A snapshot that answers after the render ended is not taken.
    for (auto& done : page->snapshots) done(pageLike());
    advance(1);
    EXPECT_TRUE(snapshots.empty());
    EXPECT_EQ(flags(), std::make_pair(false, false));
}

// A slow page (a busy machine) that still answers past the deadline is not cut short: it gets
// all its snapshots and ends as usual.
TEST_F(PreviewLoaderTest, ASlowPageThatStillAnswersFinishesItsSnapshotsAfterTheDeadline) {
    page->autoAnswer = false;
    page->lookupAnswer = std::nullopt;
    load(kSite);
    answer(http, 0, textBytes(kPageWithoutImage));
    loader->pageTransitionDidComplete();
    advance(24);
    page->commit();
    page->finish();
    // Every answer takes 1.5 s; a settled check only from the third attempt on, so all 8 run.
    for (int i = 0; i < 80 && page->active; ++i) {
        advance(1.5);
        auto lookups = std::move(page->lookups);
        auto checks = std::move(page->readinessChecks);
        auto shots = std::move(page->snapshots);
        for (auto& done : lookups) done(std::nullopt);
        for (auto& done : checks) done(false);
        for (auto& done : shots) done(pageLike());
    }
    EXPECT_FALSE(page->active);
    EXPECT_EQ(loader->snapshotAttempt(), Loader::kMaxSnapshotAttempts);
    EXPECT_EQ(snapshots.size(), std::size_t(Loader::kMaxSnapshotAttempts) + 1) << "each, and the last once more";
    EXPECT_EQ(flags(), std::make_pair(false, true));
}

// A snapshot already shown stays when the deadline ends the render.
TEST_F(PreviewLoaderTest, TheDeadlineKeepsASnapshotAlreadyDelivered) {
    load(kSite);
    answer(http, 0, textBytes(kPageWithoutImage));
    page->commit();
    page->readinessAnswer = false;  // never settles
    loader->pageTransitionDidComplete();
    advance(1);
    ASSERT_FALSE(snapshots.empty());
    page->autoAnswer = false;  // from now on the page answers nothing
    advance(Loader::kRenderRequestTimeout + Loader::kRenderGrace);
    EXPECT_FALSE(page->active);
    EXPECT_EQ(flags(), std::make_pair(false, true));
}

// WebKit never answers a script whose document went away: the snapshots still go on.
TEST_F(PreviewLoaderTest, AReadinessCheckThatNeverAnswersCountsAsFailedAndTheSnapshotsGoOn) {
    page->readinessAnswers = false;
    load(kSite);
    page->commit();
    page->finish();
    loader->pageTransitionDidComplete();
    advance(2.9);
    EXPECT_EQ(page->readinessRequests, 1);
    EXPECT_EQ(page->snapshotRequests, 1) << "only the early snapshot, which needs no check";
    for (int i = 0; i < 600 && page->active; ++i) advance(0.1);
    EXPECT_FALSE(page->active);
    EXPECT_EQ(page->snapshotRequests, 8);
    EXPECT_EQ(flags(), std::make_pair(false, true));
    EXPECT_FALSE(loader->cachedPreview(kSite)) << "never settled";
}

TEST_F(PreviewLoaderTest, EveryAnswerActsOnceEvenWhenItComesTwice) {
    page->answerTwice = true;
    page->lookupAnswer = "https://cdn.example/script.png";
    load(kSite);
    page->commit();
    page->finish();
    answer(http, 0, textBytes(kPageWithoutImage));
    http.completions[0](FakeHttpClient::answer(200, textBytes(pageWithImage("/html.png"))));
    awaitWorkers();
    EXPECT_EQ(http.requests.size(), 1u) << "the page lookup answered once";
    loader->pageTransitionDidComplete();
    advance(0.05);
    ASSERT_EQ(http.requests.size(), 2u);
    answer(http, 1, pngOf(kOwn));
    http.completions[1](FakeHttpClient::answer(200, pngOf(kPhoto)));
    awaitWorkers();
    for (int i = 0; i < 40 && page->active; ++i) advance(0.05);

    ASSERT_EQ(socialImages.size(), 1u);
    EXPECT_EQ(colourOf(socialImages[0].image), kOwn);
    EXPECT_EQ(page->snapshotRequests, loader->snapshotAttempt());
    EXPECT_EQ(snapshots.size(), 3u) << "one delivery per snapshot taken";
    EXPECT_FALSE(page->active);
}

TEST_F(PreviewLoaderTest, ImagesOfListedAddressesAreNotFetched) {
    const AdultHostSet hosts = AdultHostSet::parse("0.0.0.0 listed.example\n");
    struct Listed {
        explicit Listed(const AdultHostSet& h) { setAdultHostSetForTesting(&h); }
        ~Listed() { setAdultHostSetForTesting(nullptr); }  // TearDown restores the fixture's
    } listed(hosts);
    struct Case {
        const char* name;
        std::string html;
        std::string finalURL;
        bool fetched;
    } cases[] = {
        {"the page's final address is listed", pageWithImage("https://cdn.example/og.png"),
         "https://www.listed.example/landing", false},
        {"the image address is listed", pageWithImage("https://img.listed.example/og.png"), "", false},
        {"nothing is listed", pageWithImage("https://cdn.example/og.png"), "", true},
    };
    // Answered while the list is ready, and while it is still being parsed: then nothing is
    // fetched (and nothing waits for the parse) until it is ready, and the same rules apply.
    for (const bool parsing : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (parsing ? ", list being parsed" : ""));
            holdAdultHostSetForTesting(parsing);
            const auto before = http.requests.size();
            load(kSite);
            answer(http, before, textBytes(c.html), c.finalURL);
            advance(1);
            if (parsing) {
                EXPECT_EQ(http.requests.size(), before + 1) << "fetched before the list was ready";
                holdAdultHostSetForTesting(false);
                advance(1);
            }
            EXPECT_EQ(http.requests.size(), before + (c.fetched ? 2 : 1));
            if (c.fetched) { EXPECT_EQ(http.requests.back().url, "https://cdn.example/og.png"); }
        }
    }
}

TEST_F(PreviewLoaderTest, CancelEndsTheLoadButKeepsTheCache) {
    renderToTheEnd(kSite, "/og.png");
    load(kOther);
    page->commit();
    loader->pageTransitionDidComplete();
    loader->cancel();
    EXPECT_TRUE(loader->isCancelled());
    EXPECT_FALSE(page->active);
    EXPECT_EQ(flags(), std::make_pair(false, false));
    const auto before = snapshots.size();
    advance(30);
    EXPECT_EQ(snapshots.size(), before);
    EXPECT_TRUE(loader->cachedPreview(kSite));
}

}  // namespace
}  // namespace velra

namespace velra {
namespace {

// Without a network the placeholder photo cannot be had: the page's snapshot stands in as the social
// image (never cached as one), and the loading sign ends whichever comes first.
TEST_F(PreviewLoaderTest, WithoutThePhotoThePagesSnapshotStandsInForTheSocialImage) {
    for (const bool photoFailsFirst : {true, false}) {
        SCOPED_TRACE(photoFailsFirst ? "the photo fails before any snapshot" : "the photo fails after the render");
        resetSharedFallbackPresentationImageForTesting(&photoService);
        photoService.requests.clear();
        photoService.completions.clear();
        socialImages.clear();
        snapshots.clear();
        loader.emplace(page, http);
        page->snapshotRequests = 0;
        // Blank at first: the lookups answer before any snapshot is accepted.
        page->snapshotAnswer = [](int n) { return n <= 2 ? blankWhite() : pageLike(); };

        load(kSite);
        EXPECT_TRUE(loader->isSocialImageLoading.get());
        page->commit();
        page->finish();
        answer(http, http.requests.size() - 1, textBytes(kPageWithoutImage));
        loader->pageTransitionDidComplete();
        if (photoFailsFirst) {
            advance(0.2);
            ASSERT_EQ(photoService.completions.size(), 1u);
            photoService.completions[0](FakeHttpClient::answer(404, {}));
            awaitWorkers();
            EXPECT_TRUE(socialImages.empty());
            EXPECT_TRUE(loader->isSocialImageLoading.get()) << "a snapshot is still to come";
        }
        for (int i = 0; i < 100 && page->active; ++i) advance(0.1);
        ASSERT_FALSE(page->active);
        if (!photoFailsFirst) {
            ASSERT_EQ(photoService.completions.size(), 1u);
            photoService.completions[0](FakeHttpClient::answer(404, {}));
            awaitWorkers();
            advance(0.2);
        }
        ASSERT_FALSE(snapshots.empty());
        ASSERT_FALSE(socialImages.empty()) << "the card would show nothing of the website";
        EXPECT_EQ(socialImages.back().image, snapshots.back().image);
        EXPECT_EQ(socialImages.back().url, kSite.string());
        EXPECT_FALSE(loader->isSocialImageLoading.get());
        EXPECT_FALSE(loader->cachedPreview(kSite)) << "a stand-in is not the page's social image";
        loader->cancel();
    }
}

TEST_F(PreviewLoaderTest, APageThatStaysBlankWithoutThePhotoEndsItsLoadingSignWithNoPicture) {
    page->snapshotAnswer = [](int) { return blankWhite(); };
    load(kSite);
    page->commit();
    page->finish();
    answer(http, http.requests.size() - 1, textBytes(kPageWithoutImage));
    loader->pageTransitionDidComplete();
    advance(0.3);
    ASSERT_EQ(photoService.completions.size(), 1u);
    photoService.completions[0](FakeHttpClient::answer(404, {}));
    awaitWorkers();
    for (int i = 0; i < 100 && page->active; ++i) advance(0.1);
    ASSERT_FALSE(page->active);
    EXPECT_TRUE(socialImages.empty());
    EXPECT_FALSE(loader->isSocialImageLoading.get()) << "nothing more can come";
}

TEST_F(PreviewLoaderTest, OnlyAnUnresolvedHostIsToldAsAnAddressNotFound) {
    for (const bool unresolved : {true, false}) {
        SCOPED_TRACE(unresolved ? "the name did not resolve" : "the server refused");
        page->unresolvedHost = unresolved;
        load(kSite);
        EXPECT_FALSE(loader->addressNotFound.get());
        page->fail();
        EXPECT_EQ(loader->addressNotFound.get(), unresolved);
        load(kOther);
        EXPECT_FALSE(loader->addressNotFound.get()) << "another address starts afresh";
        loader->cancel();
    }
}

TEST_F(PreviewLoaderTest, EndingTheRenderRetiresItWithTheSnapshotItHas) {
    load(kSite);
    page->commit();
    page->finish();
    answer(http, http.requests.size() - 1, textBytes(kPageWithoutImage));
    loader->pageTransitionDidComplete();
    advance(0.05);
    ASSERT_EQ(snapshots.size(), 1u);
    ASSERT_TRUE(page->active) << "three snapshots end a render that paints at once";
    loader->endRender();
    EXPECT_FALSE(page->active);
    EXPECT_EQ(flags(), std::make_pair(false, true));
    const auto requests = page->snapshotRequests;
    advance(3);
    EXPECT_EQ(page->snapshotRequests, requests) << "no snapshot after the render ended";
    loader->cancel();
    loader->endRender();  // nothing runs: no effect
    EXPECT_FALSE(page->active);
}

}  // namespace
}  // namespace velra
