// The website preview loader with its real offscreen web view and HTTP client, on pages served
// from loopback; the fallback photo comes from loopback too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "WebViewProbe.h"
#include "core/Scheduler.h"
#include "support/TestEnvironment.h"
#include "web/OffscreenWebsitePreviewPage.h"
#include "web/SharedFallbackPresentationImage.h"
#include "web/URLPresentationPreviewLoader.h"

namespace velra {
namespace {

using testing::LoopbackServer;
using testing::near;
using testing::Rgb;
using testing::rgbAt;
using testing::runUntil;
using testing::spin;

// The colour at a point of the page in a 2-pixels-a-point snapshot.
Rgb pageColourAt(const ImageRef& snapshot, int x, int y) { return rgbAt(*snapshot, 2 * x, 2 * y); }

// The three marks and the three sources have colours far apart, so a sample tells which one it
// hit. Comparisons go through near, because JPEG coding and page rendering can shift a channel
// slightly.
constexpr Rgb kHeaderBlue{31, 79, 216}, kRed{230, 40, 40}, kGreen{40, 180, 90};
constexpr Rgb kOwnImage{240, 140, 30}, kPhoto{60, 170, 90}, kBanner{255, 0, 255};

// A first screen with marks at known places; `head` and `extra` go into its head and body.
std::string contentPage(const std::string& head = "", const std::string& extra = "") {
    // Positions are in CSS pixels, and the tests sample well inside each block: red spans x 100 to
    // 500 and y 200 to 500, so (300, 350) is its centre, and (1150, 350) is the centre of green.
    // The point (700, 10) lies in the header above its 20-pixel padding, clear of the title text.
    // Moving a block means moving those samples too.
    return "<!doctype html><html><head><meta charset=utf-8>" + head +
           "<style>html,body{margin:0;background:#fff;font:28px sans-serif;color:#222}"
           "header{height:120px;background:rgb(31,79,216);color:#fff;padding:20px 60px;box-sizing:border-box}"
           "#red{position:absolute;left:100px;top:200px;width:400px;height:300px;background:rgb(230,40,40)}"
           "#green{position:absolute;left:950px;top:200px;width:400px;height:300px;background:rgb(40,180,90)}"
           "p{position:absolute;left:100px;top:560px;width:1250px;margin:0}"
           "</style></head><body><header><h1 style='margin:0'>Field notes</h1></header>"
           "<div id=red></div><div id=green></div><p>What the option page shows beside the presentation settings.</p>" +
           extra + "</body></html>";
}
// The address may be relative, as "/og.png" is, or absolute, which the redirect test needs because
// its page and its image sit on different servers.
std::string ogImage(const std::string& url) { return "<meta property=\"og:image\" content=\"" + url + "\">"; }

LoopbackServer::Response imageResponse(std::vector<std::uint8_t> bytes, const char* type) {
    LoopbackServer::Response r;
    r.contentType = type;
    r.body.assign(bytes.begin(), bytes.end());
    return r;
}
// Alpha is fixed at 0xFF so that the filled images are opaque. For kPhoto, {60, 170, 90} becomes
// 0xFF3CAA5A.
std::uint32_t argb(Rgb c) { return 0xFF000000u | c.r << 16 | c.g << 8 | c.b; }

// One call of a loader callback, with the address the loader named, so that a test can tell which
// page a late delivery belongs to.
struct Delivery {
    ImageRef image;
    std::string url;
};

class WebsitePreviewLoaderDisplay : public ::testing::Test {
protected:
    // The photo address is set before the shared fallback image is reset and before the loader
    // exists, so a fallback fetched during the test goes to this fixture's server.
    void SetUp() override {
        testing::ensureGtk();
        // The old value is copied at once, since the pointer from getenv may not survive the
        // setenv below. An unset variable leaves previousPhotoURL empty, and TearDown then unsets
        // it again.
        if (const char* old = std::getenv("VELRA_PLACEHOLDER_PHOTO_URL")) previousPhotoURL = old;
        setenv("VELRA_PLACEHOLDER_PHOTO_URL", server.url("/id/10/2400/1500.jpg").c_str(), 1);
        resetSharedFallbackPresentationImageForTesting();
        // The photo is 240 pixels wide and the page's own image 120, so width as well as colour
        // shows which one was delivered.
        server.set("/id/10/2400/1500.jpg",
                   imageResponse(*codec::encodeJPEG(*Image::filled(240, 150, argb(kPhoto))), "image/jpeg"));
        server.set("/og.png", imageResponse(*codec::encodePNG(*Image::filled(120, 63, argb(kOwnImage))), "image/png"));
        // The loader gets the same page object that the fixture keeps, which lets tests look into
        // the web view while the loader drives it.
        page = OffscreenWebsitePreviewPage::make();
        loader = std::make_unique<URLPresentationPreviewLoader>(page, HttpClient::shared());
    }
    // The loader goes before the page it works on, while the vectors its callbacks write to still
    // exist. The shared photo is reset again so that the next test does not inherit this one's.
    void TearDown() override {
        loader.reset();
        page.reset();
        resetSharedFallbackPresentationImageForTesting();
        if (previousPhotoURL)
            setenv("VELRA_PLACEHOLDER_PHOTO_URL", previousPhotoURL->c_str(), 1);
        else
            unsetenv("VELRA_PLACEHOLDER_PHOTO_URL");
    }

    // The address must parse, as the result is dereferenced unchecked. Each delivery is appended,
    // so a vector's size is the number of times that callback has run.
    void load(const std::string& url) {
        loader->load(
            *Url::parse(url), std::nullopt,
            [this](ImageRef i, const Url& u) { socialImages.push_back({i, u.string()}); },
            [this](ImageRef i, const Url& u) { snapshots.push_back({i, u.string()}); });
    }
    // The render has ended and nothing more is loading.
    bool waitForTheEnd(double seconds = testing::kPageTimeout) {
        // Tests report the page transition complete before they wait here, because the loading
        // flag stays up while a delivery is held back. A timeout returns false, which the callers
        // turn into a failure.
        return runUntil([&] { return !page->isRendererActive() && !loader->isWebsiteLoading.get(); }, seconds);
    }
    // The address is compared as well, because a view that has not started navigating is not
    // loading either.
    bool pageLoaded(const std::string& url) { return page->webView().url() == url && !page->isLoading(); }
    // Loading comes first, content second: (true, false) is a load with nothing to show yet,
    // (false, true) an end with content, and (false, false) an end without any.
    std::pair<bool, bool> flags() const { return {loader->isWebsiteLoading.get(), loader->hasWebsiteContent.get()}; }
    // A failed ASSERT here leaves this helper and not the calling test, so callers first check
    // that there is something to save.
    void save(const ImageRef& image, const char* name) {
        ASSERT_TRUE(image);
        codec::writePNG(*image, testing::artifactsDir() / name);
    }
    int photoRequests() const { return server.hits("/id/10/2400/1500.jpg"); }

    // Declared first and so destroyed last: the server outlives the page and loader that may still
    // hold connections to it.
    LoopbackServer server;
    std::shared_ptr<OffscreenWebsitePreviewPage> page;
    std::unique_ptr<URLPresentationPreviewLoader> loader;
    std::vector<Delivery> socialImages, snapshots;
    std::optional<std::string> previousPhotoURL;
};

TEST_F(WebsitePreviewLoaderDisplay, AnOgImagePageIsHeldBackUntilTheTransitionThenDeliveredOnceAndCached) {
    server.page("/site", contentPage(ogImage("/og.png")));
    const std::string url = server.url("/site");
    load(url);
    // The image request shows that the lookup has got as far as the social image, so its absence
    // below means that it is being withheld, not that it has yet to be found.
    ASSERT_TRUE(runUntil([&] { return server.hits("/og.png") == 1 && pageLoaded(url); }, testing::kPageTimeout));
    spin(1.0);
    EXPECT_TRUE(socialImages.empty()) << "held back during the page transition";
    EXPECT_TRUE(snapshots.empty());
    EXPECT_EQ(loader->snapshotAttempt(), 0);
    EXPECT_EQ(flags(), std::make_pair(true, false));

    loader->pageTransitionDidComplete();
    // No event loop turn lies between the call and this check, so the held image must be delivered
    // inside pageTransitionDidComplete itself.
    ASSERT_EQ(socialImages.size(), 1u);
    EXPECT_TRUE(near(rgbAt(*socialImages[0].image, 5, 5), kOwnImage));
    EXPECT_EQ(socialImages[0].url, url);
    ASSERT_TRUE(waitForTheEnd());
    spin(0.5);

    EXPECT_EQ(socialImages.size(), 1u);
    EXPECT_EQ(photoRequests(), 0);
    ASSERT_FALSE(snapshots.empty());
    const ImageRef last = snapshots.back().image;
    save(last, "website-preview-og.png");
    // At 2 pixels a point this is a page of 1450 by 900 points, and the sample at (300, 350) reads
    // pixel (600, 700).
    EXPECT_EQ(last->pixelWidth(), 2900);
    EXPECT_EQ(last->pixelHeight(), 1800);
    EXPECT_TRUE(near(pageColourAt(last, 300, 350), kRed));
    EXPECT_TRUE(near(pageColourAt(last, 1150, 350), kGreen));
    EXPECT_TRUE(near(pageColourAt(last, 700, 10), kHeaderBlue));
    EXPECT_EQ(flags(), std::make_pair(false, true));
    auto cached = loader->cachedPreview(*Url::parse(url));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->websiteSnapshot, last) << "the settled one";
    EXPECT_EQ(cached->socialImage, socialImages[0].image);

    // Choosing it again: both at once, no request, no render.
    const int hits = server.totalHits();
    // Both counts are taken before the second load, so that any new request or extra delivery
    // shows as a difference.
    const auto delivered = snapshots.size();
    loader->cancel();
    load(url);
    // Checked straight after load, before any event can run: a cached page must set its flags
    // inside the call and leave the renderer idle.
    EXPECT_FALSE(page->isRendererActive());
    EXPECT_EQ(flags(), std::make_pair(false, true));
    loader->pageTransitionDidComplete();
    spin(1.5);
    EXPECT_EQ(server.totalHits(), hits);
    ASSERT_EQ(snapshots.size(), delivered + 1);
    EXPECT_EQ(snapshots.back().image, last);
    EXPECT_EQ(socialImages.size(), 1u);
}

TEST_F(WebsitePreviewLoaderDisplay, APageWithoutASocialImageGetsTheFallbackPhoto) {
    server.page("/plain", contentPage());
    const std::string url = server.url("/plain");
    load(url);
    ASSERT_TRUE(runUntil([&] { return pageLoaded(url); }, testing::kPageTimeout));
    loader->pageTransitionDidComplete();
    ASSERT_TRUE(runUntil([&] { return !socialImages.empty(); }, 30));
    ASSERT_TRUE(waitForTheEnd());
    spin(0.5);

    ASSERT_EQ(socialImages.size(), 1u);
    save(socialImages[0].image, "website-preview-fallback-photo.png");
    // The width and the centre pixel (120, 75) identify the photo, and the single request below
    // shows that it was not fetched twice.
    EXPECT_EQ(socialImages[0].image->pixelWidth(), 240);
    EXPECT_TRUE(near(rgbAt(*socialImages[0].image, 120, 75), kPhoto));
    EXPECT_EQ(photoRequests(), 1);
    ASSERT_FALSE(snapshots.empty());
    save(snapshots.back().image, "website-preview-plain.png");
    EXPECT_TRUE(near(pageColourAt(snapshots.back().image, 300, 350), kRed));
    EXPECT_EQ(flags(), std::make_pair(false, true));
    EXPECT_FALSE(loader->cachedPreview(*Url::parse(url))) << "a fallback photo is not cached";
}

TEST_F(WebsitePreviewLoaderDisplay, ACookieBannerAndItsOverlayAreGoneFromTheSnapshots) {
    server.page("/consent",
                contentPage("", "<div class='site-modal-overlay' "
                                "style='position:fixed;inset:0;background:rgba(0,0,0,.6)'></div>"
                                "<div class='CookieBanner' style='position:fixed;left:0;right:0;bottom:0;height:220px;"
                                "background:rgb(255,0,255);color:#000'>We use cookies to improve your visit. "
                                "<button>Accept all</button></div>"));
    const std::string url = server.url("/consent");
    load(url);
    ASSERT_TRUE(runUntil([&] { return pageLoaded(url); }, testing::kPageTimeout));
    // Without this check the test could pass on a page that never had a banner. It runs before the
    // transition is reported, while the page is still untouched.
    ASSERT_EQ(testing::stringOf(testing::evaluateIn(page->webView(),
                                                    "String(!!document.querySelector('.CookieBanner') && "
                                                    "!!document.querySelector('.site-modal-overlay'))")),
              "true")
        << "the page has both until the first readiness check";
    loader->pageTransitionDidComplete();
    ASSERT_TRUE(waitForTheEnd());

    ASSERT_FALSE(snapshots.empty());
    save(snapshots.back().image, "website-preview-cookie-banner.png");
    // Every snapshot is checked, not just the last, as an early one is shown too. The banner
    // covers y 680 to 900 of the 900-point page, so (700, 850) is inside it. The overlay would
    // darken red from (230, 40, 40) to about (92, 16, 16), far outside the tolerance.
    for (const auto& snapshot : snapshots) {
        EXPECT_FALSE(near(pageColourAt(snapshot.image, 700, 850), kBanner, 60)) << "the banner";
        EXPECT_TRUE(near(pageColourAt(snapshot.image, 700, 850), {255, 255, 255})) << "the page under it";
        EXPECT_TRUE(near(pageColourAt(snapshot.image, 300, 350), kRed)) << "not dimmed by the overlay";
    }
    EXPECT_EQ(flags(), std::make_pair(false, true));
}

TEST_F(WebsitePreviewLoaderDisplay, ABlankPageEndsWithBothFlagsDownAfterEightSnapshots) {
    server.page("/blank", "<!doctype html><html><body></body></html>");
    const std::string url = server.url("/blank");
    load(url);
    ASSERT_TRUE(runUntil([&] { return pageLoaded(url); }, testing::kPageTimeout));
    loader->pageTransitionDidComplete();
    ASSERT_TRUE(waitForTheEnd());
    spin(0.5);
    // The attempt count includes snapshots that were rejected, which is how it reaches 8 while
    // nothing was delivered.
    EXPECT_EQ(loader->snapshotAttempt(), 8);
    EXPECT_TRUE(snapshots.empty());
    EXPECT_EQ(flags(), std::make_pair(false, false));
    EXPECT_FALSE(page->isRendererActive());
}

// Ending the page's process answers the calls still waiting on it at once, inside the retirement:
// an answer that retires the page again, or puts it back into service, finds it already out.
TEST_F(WebsitePreviewLoaderDisplay, ACallAnsweredWhileThePageRetiresMayRetireOrReuseIt) {
    server.page("/still", contentPage());
    const std::string url = server.url("/still");
    for (const bool reuse : {false, true}) {
        SCOPED_TRACE(reuse ? "put back into service" : "retired again");
        // Each round starts from a retired page, so it must be put into service before it can
        // load.
        page->putIntoService();
        page->loadRequest(*Url::parse(url));
        ASSERT_TRUE(runUntil([&] { return pageLoaded(url); }, testing::kPageTimeout));
        bool answered = false, retired = false;
        // The promise never settles, so only the end of the page's process can bring an answer.
        page->webView().callAsyncJavaScript("return new Promise(() => {});", {}, [&](std::optional<ScriptValue>) {
            answered = true;
            page->retire();
            if (reuse) {
                page->putIntoService();
                page->loadRequest(*Url::parse(url));
            }
        });
        spin(0.2);  // the script is waiting in the page's process
        ASSERT_FALSE(answered);
        // The retirement runs from the main loop that runUntil turns. The flag is set after retire
        // returns, so it also shows that the nested call did not stop the outer one from
        // finishing.
        Scheduler::main().post(0, [&] {
            page->retire();
            retired = true;
        });
        ASSERT_TRUE(runUntil([&] { return retired; }, 5));
        EXPECT_TRUE(answered) << "the waiting script was not answered as its process ended";
        // With reuse the page must still be active: the outer retirement may not take down the
        // service that the answer began within it.
        EXPECT_EQ(page->isRendererActive(), reuse);
        if (page->isRendererActive()) {
            EXPECT_TRUE(runUntil([&] { return pageLoaded(url); }, testing::kPageTimeout)) << "the new render";
            page->retire();
        }
        spin(0.2);
    }
}

TEST_F(WebsitePreviewLoaderDisplay, APageAskingForTheCameraIsRefused) {
    // The script reaches the paragraph as "out" because browsers expose an element's id as a
    // global name. If the request never settled, the text would stay "asking" and the wait would
    // time out.
    server.page("/camera", contentPage("", "<p id=out style='top:700px'>asking</p><script>"
                                           "navigator.mediaDevices.getUserMedia({ video: true }).then("
                                           "() => { out.textContent = 'granted'; },"
                                           "(e) => { out.textContent = e.constructor.name + ': ' + e.message; });</script>"));
    const std::string url = server.url("/camera");
    load(url);
    ASSERT_TRUE(runUntil([&] { return pageLoaded(url); }, testing::kPageTimeout));
    std::string answer;
    ASSERT_TRUE(runUntil(
        [&] {
            // The page can finish loading before the promise is rejected, so the text is polled
            // until it changes.
            answer = testing::stringOf(testing::evaluateIn(page->webView(), "document.getElementById('out').textContent",
                                                           VelraNoSafeAreaWebView::ScriptWorld::page));
            return answer != "asking";
        },
        10));
    EXPECT_EQ(answer, "DOMException: Disabled in preview");
}

TEST_F(WebsitePreviewLoaderDisplay, ARedirectToAListedHostFetchesNoImageAndEndsTheRender) {
    testing::ListedLoopbackServer listed;
    // The image address is absolute and points to the first server, so reading the landing page's
    // tags would show up there as a request for /og.png.
    listed.page("/landing", contentPage(ogImage(server.url("/og.png"))));
    server.redirect("/go", listed.url("/landing"));
    const std::string url = server.url("/go");
    load(url);
    loader->pageTransitionDidComplete();
    ASSERT_TRUE(runUntil([&] { return !socialImages.empty(); }, 30));
    ASSERT_TRUE(waitForTheEnd());
    spin(0.5);

    EXPECT_EQ(listed.totalHits(), 0) << "neither the lookup nor the render followed the redirect";
    EXPECT_EQ(server.hits("/og.png"), 0);
    ASSERT_EQ(socialImages.size(), 1u);
    EXPECT_TRUE(near(rgbAt(*socialImages[0].image, 120, 75), kPhoto)) << "the fallback photo";
    EXPECT_TRUE(snapshots.empty());
    EXPECT_EQ(flags(), std::make_pair(false, false));
}

// The first page's load is cancelled by the second's; WebKit reports that cancellation only once
// the second load has started, and it must not count against the second.
TEST_F(WebsitePreviewLoaderDisplay, ALoadThatReplacesAnotherStillLoadingRendersTheNewPage) {
    server.hang("/slow");
    server.page("/site", contentPage(ogImage("/og.png")));
    load(server.url("/slow"));
    // Two requests are expected because the HTTP client's lookup and the web view each fetch the
    // page. Waiting for both makes sure the second load interrupts both.
    ASSERT_TRUE(runUntil([&] { return server.hits("/slow") == 2; }, testing::kPageTimeout)) << "lookup and render";
    spin(0.3);
    const std::string url = server.url("/site");
    load(url);
    loader->pageTransitionDidComplete();
    ASSERT_TRUE(waitForTheEnd());
    spin(0.5);

    ASSERT_FALSE(snapshots.empty());
    for (const auto& s : snapshots) EXPECT_EQ(s.url, url);
    EXPECT_TRUE(near(pageColourAt(snapshots.back().image, 300, 350), kRed));
    // Exactly one image, and the new page's own: the abandoned lookup must not add a fallback
    // photo of its own.
    ASSERT_EQ(socialImages.size(), 1u);
    EXPECT_TRUE(near(rgbAt(*socialImages[0].image, 5, 5), kOwnImage));
    EXPECT_EQ(flags(), std::make_pair(false, true));
}

}  // namespace
}  // namespace velra
