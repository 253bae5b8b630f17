// The website card of the option page in the real executable, as a returning user, by XTest; pages
// on a loopback server. Where the page names no picture and the placeholder photo cannot be had (no
// network: its request never answers), the card spins while it waits and then shows the page
// itself, as does the recent session's row; an address whose host does not resolve says so on the
// page, before Start. A heavy page presented leaves no preview web process behind. Pictures go to
// test-artifacts/website-card/.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <set>
#include <string>

#include "WebProcesses.h"
#include "support/PresentationRoad.h"
#include "support/ServedPage.h"

namespace velra {
namespace {

using testing::AppRoad;
using testing::Box;
using testing::PresentationRoad;
using testing::ServedPage;

// The card's picture in the main window (the plate 52 down, the picture 5 inside it).
constexpr Box kCardPicture{15, 57, 390, 205};

bool isPageOrange(std::uint32_t p) {
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return r > 190 && g > 90 && g < 170 && b < 90;
}

int countIn(const Image& image, Box box, const std::function<bool(std::uint32_t)>& holds) {
    int count = 0;
    for (int y = box.y; y < box.y + box.height && y < image.pixelHeight(); ++y)
        for (int x = box.x; x < box.x + box.width && x < image.pixelWidth(); ++x)
            if (holds(image.pixelAt(x, y))) ++count;
    return count;
}
bool isBright(std::uint32_t p) { return testing::brightness(p) > 150; }

// The card shows the page (orange in its upper half, where the card's dark wash is light).
bool cardShowsThePage(const Image& window) {
    const Box upper{kCardPicture.x, kCardPicture.y, kCardPicture.width, 80};
    return countIn(window, upper, isPageOrange) > upper.width * upper.height / 2;
}
// A spinner in the middle of the card: bright pixels within 14 points of its centre.
bool cardSpins(const Image& window) {
    const int cx = kCardPicture.x + kCardPicture.width / 2, cy = kCardPicture.y + kCardPicture.height / 2;
    return countIn(window, {cx - 14, cy - 14, 28, 28}, isBright) > 6;
}
// Lines of text across the card's middle, wider than any spinner.
bool cardHasANote(const Image& window) {
    const int cx = kCardPicture.x + kCardPicture.width / 2, cy = kCardPicture.y + kCardPicture.height / 2;
    return countIn(window, {cx - 110, cy - 40, 80, 50}, isBright) > 10 &&
           countIn(window, {cx + 30, cy - 40, 80, 50}, isBright) > 10;
}

// The presentation window (1440 wide, the width cell's default), once it is shown.
std::optional<testing::Geometry> presentation(AppRoad& road) {
    std::optional<testing::Geometry> presented;
    road.waitFor(
        [&] {
            for (const auto& g : road.stack())
                if (g.width == 1440) presented = g;
            return presented.has_value();
        },
        30);
    return presented;
}

std::string orangePage() {
    return "<!doctype html><html><head><meta charset=utf-8><title>Orange Launch</title>"
           "<meta property='og:title' content='Orange Launch'></head>"
           "<body style='margin:0;background:rgb(240,140,30);font:28px sans-serif'>"
           "<div style='position:absolute;left:100px;top:300px;width:300px;height:200px;background:#222'></div>"
           "<div style='position:absolute;left:600px;top:300px;width:300px;height:200px;background:#fff'></div>"
           "<p style='position:absolute;left:100px;top:600px;margin:0'>A page served on this machine.</p>"
           "</body></html>";
}

TEST(WebsiteOptionCardDisplay, WithoutAPhotoTheCardSpinsThenShowsThePageAndSoDoesItsRecentRow) {
    AppRoad road("website-card");
    ASSERT_TRUE(road.ready()) << "needs Xvfb and dbus-daemon";
    PresentationRoad page(road);
    testing::LoopbackServer::Response never;
    never.hang = true;
    ServedPage site(orangePage(), {{"/photo.jpg", never}});
    testing::setReturningUser();

    ASSERT_TRUE(road.launch({{"VELRA_PLACEHOLDER_PHOTO_URL", site.url() + "photo.jpg"}})) << "no window appeared";
    ASSERT_TRUE(page.waitForHomeRows("1-home")) << "height " << road.main().height;
    ASSERT_TRUE(page.enterWebsiteAddress(site.url())) << "height " << road.main().height;

    // While the photo is asked for, the card spins over its stand-in picture.
    auto waiting = road.pictureWhen("2-card-waiting", cardSpins, 10);
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(cardSpins(*waiting)) << "no loading sign on the card";
    EXPECT_FALSE(cardShowsThePage(*waiting));

    // The photo's request times out: the card shows the page itself, and stops spinning.
    auto shown = road.pictureWhen("3-card-page", [](const Image& w) { return cardShowsThePage(w) && !cardSpins(w); },
                                  45);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(cardShowsThePage(*shown)) << "the card shows no picture of the website";
    EXPECT_FALSE(cardSpins(*shown)) << "still spinning with its picture there";

    // Start, a screenshot, Ctrl+Q and the card's close button: the recent row shows the page too.
    ASSERT_GT(page.scrollToStart("4-option-page-foot"), 0) << "no Start button in view";
    page.pressStartButton();
    const auto presented = presentation(road);
    ASSERT_TRUE(presented) << "no presentation window";
    EXPECT_TRUE(road.waitForPixel(presented->x + presented->width - 100, presented->y + presented->height - 100,
                                  // Dimmed under the first presentation's tutorial card.
                                  [](int r, int g, int b) { return r > 120 && r > g + 40 && g > b + 30; }, 60))
        << "the page was not presented";
    road.screen("4a-presenting");
    const auto shots = testing::testHome() / "Pictures" / "My Velra Shots";
    road.input().keyChord({XK_Shift_L, XK_Super_L, XK_3});
    EXPECT_TRUE(road.waitFor([&] { return !testing::filesUnder(shots, ".png").empty(); }, 20)) << "no screenshot";
    road.input().moveTo(presented->x + 700, presented->y + 450);
    road.input().keyChord({XK_Control_L, XK_q});
    ASSERT_TRUE(road.waitFor([&] { return road.stack().size() == 1; }, 15)) << "the presentation window stayed";
    AppRoad::pause(1.0);
    page.closeCard(testing::kWebsiteCardCloseY);
    road.waitFor([&] { return road.main().height != 660; }, 15);
    road.waitForSettledHeight(15);
    const auto rowShowsThePage = [](const Image& w) {
        return countIn(w, {10, 250, 200, w.pixelHeight() - 250}, isPageOrange) > 2000;
    };
    auto home = road.pictureWhen("5-recents", rowShowsThePage, 15);
    ASSERT_TRUE(home);
    EXPECT_TRUE(rowShowsThePage(*home)) << "the recent session's row shows no picture of the website";
    EXPECT_TRUE(road.quit());
}

TEST(WebsiteOptionCardDisplay, AnAddressWhoseHostDoesNotResolveSaysSoBeforeStart) {
    AppRoad road("website-card");
    ASSERT_TRUE(road.ready()) << "needs Xvfb and dbus-daemon";
    PresentationRoad page(road);
    testing::setReturningUser();

    ASSERT_TRUE(road.launch()) << "no window appeared";
    ASSERT_TRUE(page.waitForHomeRows("n1-home")) << "height " << road.main().height;
    // A reserved name that never resolves.
    ASSERT_TRUE(page.enterWebsiteAddress("velra-no-such-host.invalid")) << "height " << road.main().height;
    auto noted = road.pictureWhen("n2-card-note", cardHasANote, 30);
    ASSERT_TRUE(noted);
    EXPECT_TRUE(cardHasANote(*noted)) << "the option page does not say the address was not found";
    EXPECT_TRUE(road.quit());
}

// A page that keeps 480 MiB in its process, over a picture the preview accepts.
std::string heavyPage() {
    return "<!doctype html><html><head><meta charset=utf-8><title>Heavy</title></head>"
           "<body style='margin:0;background:rgb(240,140,30);font:28px sans-serif'>"
           "<div style='position:absolute;left:100px;top:300px;width:300px;height:200px;background:#222'></div>"
           "<div style='position:absolute;left:600px;top:300px;width:300px;height:200px;background:#fff'></div>"
           "<script>window.kept=[];for(let i=0;i<48;i++){const a=new Uint8Array(10*1024*1024);"
           "for(let j=0;j<a.length;j+=4096)a[j]=i+1;window.kept.push(a);}</script>"
           "<p style='position:absolute;left:100px;top:600px;margin:0'>Heavy page</p></body></html>";
}

struct WebMemory {
    std::uint64_t rss = 0, pss = 0;
    std::size_t processes = 0;
};
WebMemory webMemoryOf(pid_t app) {
    WebMemory m;
    for (pid_t pid : testing::webProcesses(app)) {
        m.rss += testing::residentMiB(pid);
        m.pss += testing::proportionalMiB(pid);
        ++m.processes;
    }
    return m;
}

TEST(WebsiteOptionCardDisplay, APresentedHeavyPageLeavesNoPreviewWebProcessBehind) {
    AppRoad road("website-card");
    ASSERT_TRUE(road.ready()) << "needs Xvfb and dbus-daemon";
    PresentationRoad page(road);
    ServedPage site(heavyPage());
    testing::setReturningUser();

    ASSERT_TRUE(road.launch()) << "no window appeared";
    ASSERT_TRUE(page.waitForHomeRows("m1-home")) << "height " << road.main().height;
    ASSERT_TRUE(page.enterWebsiteAddress(site.url())) << "height " << road.main().height;

    // The preview's process, caught while it holds the page.
    std::set<pid_t> preview;
    WebMemory previewing;
    ASSERT_TRUE(road.waitFor(
        [&] {
            for (pid_t pid : testing::webProcesses(road.pid()))
                if (testing::residentMiB(pid) > 400) preview.insert(pid);
            if (!preview.empty()) previewing = webMemoryOf(road.pid());
            return !preview.empty();
        },
        45))
        << "the preview never held the page";
    AppRoad::pause(1.5);
    road.picture("m2-option-page");

    ASSERT_GT(page.scrollToStart("m3-option-page-foot"), 0) << "no Start button in view";
    page.pressStartButton();
    const auto presented = presentation(road);
    ASSERT_TRUE(presented) << "no presentation window";
    // The presentation's own process holds the page.
    ASSERT_TRUE(road.waitFor(
        [&] {
            for (pid_t pid : testing::webProcesses(road.pid()))
                if (!preview.count(pid) && testing::residentMiB(pid) > 400) return true;
            return false;
        },
        60))
        << "the presentation never held the page";
    const auto previewAlive = [&] {
        const auto now = testing::webProcesses(road.pid());
        return std::any_of(now.begin(), now.end(), [&](pid_t pid) { return preview.count(pid) > 0; });
    };
    EXPECT_TRUE(road.waitFor([&] { return !previewAlive(); }, 20)) << "the preview's web process outlived its use";
    AppRoad::pause(2.0);
    const WebMemory presenting = webMemoryOf(road.pid());
    road.screen("m4-presenting");
    std::cout << "web processes while the preview holds the page: " << previewing.processes << ", RSS "
              << previewing.rss << " MiB, PSS " << previewing.pss << " MiB\n"
              << "web processes while presenting: " << presenting.processes << ", RSS " << presenting.rss
              << " MiB, PSS " << presenting.pss << " MiB" << std::endl;
    EXPECT_EQ(presenting.processes, 1u) << "only the presentation's web process";

    road.input().moveTo(presented->x + 700, presented->y + 450);
    road.input().keyChord({XK_Control_L, XK_q});
    EXPECT_TRUE(road.waitFor([&] { return road.stack().size() == 1; }, 15)) << "the presentation window stayed";
    EXPECT_TRUE(road.quit());
}

}  // namespace
}  // namespace velra
