// A presented website in the real executable, as a returning user, by XTest: a page that prints
// twenty times opens no Print dialog, and when its web process is killed from outside (as the
// out-of-memory killer does) the presentation shows the notice and then the page again. Pictures
// go to test-artifacts/presented-page/.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <optional>

#include "WebProcesses.h"
#include "core/Files.h"
#include "core/Image.h"
#include "support/PresentationRoad.h"
#include "support/ServedPage.h"

namespace velra {
namespace {

using testing::AppRoad;
using testing::PresentationRoad;
using testing::ServedPage;
using testing::LoopbackServer;
namespace fs = std::filesystem;

// The page's blue, as the presentation shows it (dimmed while the tutorial card is up).
bool isPageBlue(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return r < 70 && g > 50 && g < 150 && b > 120; }
bool isBlack(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return r < 20 && g < 20 && b < 20; }

TEST(PresentedPageRoad, APrintingPageOpensNoDialogAndAKilledPageComesBackAfterANotice) {
    AppRoad road("presented-page");
    ASSERT_TRUE(road.ready()) << "needs Xvfb and dbus-daemon";
    PresentationRoad page(road);
    auto& input = road.input();
    ServedPage site(
        "<html><head><title>Loopback Invoice</title></head>"
        "<body style='margin:0;background:rgb(30,111,217);height:100vh'>"
        "<h1 style='margin:0;padding:80px;font:bold 64px sans-serif;color:white'>Invoice</h1><script>"
        "addEventListener('load', () => setTimeout(() => { for (let i = 0; i < 20; ++i) window.print(); }, 300));"
        "</script></body></html>");
    testing::setReturningUser();

    ASSERT_TRUE(road.launch()) << "no window appeared";
    ASSERT_TRUE(page.waitForHomeRows("1-home")) << "height " << road.main().height;
    ASSERT_TRUE(page.enterWebsiteAddress(site.url())) << "height " << road.main().height;
    AppRoad::pause(1.5);
    ASSERT_GT(page.scrollToStart("2-option-page-foot"), 0) << "no Start button in view";
    page.pressStartButton();

    // 1440 wide: the width cell's default.
    std::optional<testing::Geometry> presented;
    ASSERT_TRUE(road.waitFor(
        [&] {
            for (const auto& g : road.stack())
                if (g.width == 1440) presented = g;
            return presented.has_value();
        },
        30))
        << "no presentation window";
    const int x = presented->x + presented->width - 100, y = presented->y + presented->height - 100;
    const bool drawn = road.waitForPixel(x, y, isPageBlue, 60);
    road.screen("3a-presented");
    ASSERT_TRUE(drawn) << "the page was not drawn";
    AppRoad::pause(2.0);  // the page's twenty print() calls
    road.screen("3-presenting");
    EXPECT_FALSE(road.windowTitled("Print")) << "a Print dialog opened";
    EXPECT_EQ(road.stack().size(), 2u) << "the main window and the presentation, nothing more";

    // The app's web processes descend from this test, which started it.
    const auto processes = testing::webProcesses();
    ASSERT_FALSE(processes.empty());
    for (pid_t pid : processes) kill(pid, SIGKILL);
    EXPECT_TRUE(road.waitForPixel(x, y, isBlack, 15)) << "no loading layer over the dead page";
    road.screen("4-notice");
    EXPECT_TRUE(road.waitForPixel(x, y, isPageBlue, 60)) << "the page did not come back";
    road.screen("5-page-again");

    input.moveTo(presented->x + 700, presented->y + 450);
    input.keyChord({XK_Control_L, XK_q});
    EXPECT_TRUE(road.waitFor([&] { return road.stack().size() == 1; }, 15)) << "the presentation window stayed";
    EXPECT_TRUE(road.quit());
}

// Orange, as the social picture and the recent row's thumbnail of it show.
bool isSocialOrange(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return r > 190 && g > 90 && g < 170 && b < 90;
}

int countOf(const Image& image, bool (*colour)(std::uint8_t, std::uint8_t, std::uint8_t)) {
    int n = 0;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x) {
            const std::uint32_t p = image.pixelAt(x, y);
            n += colour((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF) ? 1 : 0;
        }
    return n;
}

// A website whose social picture arrives only after Start and a first screenshot: the session's
// stored picture becomes that picture, not the dark stand-in shown meanwhile, and the home's recent
// row shows it once the presentation stops.
TEST(PresentedPageRoad, ASocialPictureArrivingAfterStartBecomesTheSessionsPicture) {
    AppRoad road("presented-page");
    ASSERT_TRUE(road.ready()) << "needs Xvfb and dbus-daemon";
    PresentationRoad page(road);
    auto& input = road.input();
    const auto socialFile = testing::testHome() / "social.png";
    ASSERT_TRUE(codec::writePNG(*Image::filled(1200, 630, 0xFFE8891Cu), socialFile));
    LoopbackServer::Response social;
    social.contentType = "image/png";
    social.body.assign(reinterpret_cast<const char*>(files::readAll(socialFile)->data()), fs::file_size(socialFile));
    // About fourteen seconds on the way (within the client's twenty): after Start and the first screenshot.
    social.chunkBytes = std::max<std::size_t>(1, social.body.size() / 32);
    social.chunkInterval = 450;
    ServedPage site(
        "<html><head><title>Loopback Studio</title><meta property='og:image' content='/social.png'></head>"
        "<body style='margin:0;background:rgb(30,111,217);height:100vh'>"
        "<h1 style='margin:0;padding:80px;font:bold 64px sans-serif;color:white'>Studio</h1></body></html>",
        {{"/social.png", social}});
    testing::setReturningUser();
    const fs::path store = files::appDataDir() / "Accounts" / testing::kReturningAccountID / "RecentSessions";
    auto storedPicture = [&]() -> ImageRef {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(store, ec))
            if (entry.path().extension() == ".png") return codec::decodeFile(entry.path());
        return nullptr;
    };

    ASSERT_TRUE(road.launch()) << "no window appeared";
    ASSERT_TRUE(page.waitForHomeRows("social-1-home")) << "height " << road.main().height;
    ASSERT_TRUE(page.enterWebsiteAddress(site.url())) << "height " << road.main().height;
    AppRoad::pause(1.5);
    ASSERT_GT(page.scrollToStart("social-2-option-page-foot"), 0) << "no Start button in view";
    page.pressStartButton();

    std::optional<testing::Geometry> presented;
    ASSERT_TRUE(road.waitFor(
        [&] {
            for (const auto& g : road.stack())
                if (g.width == 1440) presented = g;
            return presented.has_value();
        },
        30))
        << "no presentation window";
    const int x = presented->x + presented->width - 100, y = presented->y + presented->height - 100;
    ASSERT_TRUE(road.waitForPixel(x, y, isPageBlue, 60)) << "the page was not drawn";
    input.moveTo(presented->x + 700, presented->y + 450);
    input.keyChord({XK_Shift_L, XK_Super_L, XK_3});
    ASSERT_TRUE(road.waitFor([&] { return !testing::filesUnder(files::picturesDir() / "My Velra Shots", ".png").empty(); },
                             20))
        << "no screenshot was written";
    road.screen("social-3-presenting");

    // The picture arrives while the presentation runs, and the store's picture becomes it.
    ImageRef stored;
    EXPECT_TRUE(road.waitFor(
        [&] {
            stored = storedPicture();
            return stored && countOf(*stored, isSocialOrange) > stored->pixelWidth() * stored->pixelHeight() / 2;
        },
        40))
        << (stored ? "the stored picture is not the social one" : "no stored picture") << " in " << [&] {
               std::string names;
               std::error_code ec;
               for (const auto& entry : fs::recursive_directory_iterator(files::appDataDir(), ec))
                   names += " " + entry.path().lexically_relative(files::appDataDir()).string();
               return names;
           }();

    input.moveTo(presented->x + 700, presented->y + 450);
    input.keyChord({XK_Control_L, XK_q});
    EXPECT_TRUE(road.waitFor([&] { return road.stack().size() == 1; }, 15)) << "the presentation window stayed";
    // The card closed, the home's recent row shows it.
    EXPECT_TRUE(road.waitFor([&] { return road.main().height == 660; }, 15)) << "height " << road.main().height;
    road.waitForSettledHeight(15);
    page.closeCard(testing::kWebsiteCardCloseY);
    auto home = road.pictureWhen("social-4-home-row", [](const Image& image) { return countOf(image, isSocialOrange) > 300; },
                                 20);
    EXPECT_TRUE(home && countOf(*home, isSocialOrange) > 300) << "the recent row does not show the social picture";
    EXPECT_TRUE(road.quit());
}

}  // namespace
}  // namespace velra
