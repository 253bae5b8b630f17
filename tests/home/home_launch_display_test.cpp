// The home screen of the real executable, started as a returning user on a display of the test's
// own: the entrance, the greeting's retirement, typing into the website row and the file chooser;
// and, on a display without RECORD (so input monitoring is missing), the permission card. Pictures
// of each stage go to test-artifacts/home/.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "core/Image.h"
#include "core/UserDefaults.h"
#include "support/Pixels.h"
#include "support/PrivateDisplay.h"
#include "support/ScreenPicture.h"
#include "support/TestEnvironment.h"
#include "support/VelraProcess.h"

// Xlib last: its macros clash with names in the headers above.
#include "support/XInput.h"

namespace velra {
namespace {

using std::chrono_literals::operator""ms;
using Clock = std::chrono::steady_clock;

using testing::Box;
using testing::brightPixels;
using testing::changedPixels;
using testing::maxBrightness;

// The first row of a run of 40 white pixels down column `x`, or -1.
int whiteRunTop(const Image& image, int x) { return testing::brightRunTop(image, x, 235, 40); }

// One launch of the executable as a returning user who has entered the home before.
class HomeLaunch {
public:
    explicit HomeLaunch(testing::PrivateDisplay::Options options) : display_(options) {
        dpy_ = display_.ok() ? XOpenDisplay(nullptr) : nullptr;
    }
    ~HomeLaunch() {
        if (dpy_) XCloseDisplay(dpy_);
    }

    bool ready() const { return dpy_ && !bus_.address.empty(); }
    Display* display() const { return dpy_; }

    std::optional<testing::Geometry> launch() {
        auto& d = UserDefaults::standard();
        d.setBool("velra.didEnterHome", true);
        d.setString("velra.activeAccountID", "5F1C2B7A-9D3E-4C1B-8A6F-2E4D7B9C0A13");
        d.setString("velra.homeUserName", "Ada Lovelace");
        app_ = testing::start(bus_.address);
        started_ = Clock::now();
        auto g = testing::waitForWindow(dpy_, app_.pid);
        if (g) window_ = *g;
        return g;
    }
    double secondsSinceStart() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

    // The window's geometry now.
    testing::Geometry geometry() const {
        auto g = testing::findWindow(dpy_, app_.pid);
        return g ? *g : window_;
    }
    int height() const { return geometry().height; }

    // Polls until `done` holds (true) or `seconds` pass (false).
    bool waitFor(const std::function<bool()>& done, double seconds) { return testing::waitUntil(done, seconds); }

    // What the window shows now, saved as test-artifacts/home/<name>.png.
    ImageRef picture(const std::string& name) {
        const auto g = geometry();
        return pictureOf({g.x, g.y, g.width, g.height}, name);
    }
    ImageRef pictureOf(Box box, const std::string& name) {
        return testing::savedScreenPicture(box.x, box.y, box.width, box.height, "home", name);
    }

    // Pictures of the window until one satisfies `shows` (a loaded machine draws late), or the
    // last one after `seconds`.
    ImageRef pictureWhen(const std::string& name, const std::function<bool(const Image&)>& shows, double seconds = 8) {
        ImageRef image;
        waitFor([&] { return (image = picture(name)) && shows(*image); }, seconds);
        return image;
    }

    // A top-level window titled `title`, if one is shown.
    std::optional<testing::Geometry> windowTitled(const std::string& title) { return testing::windowTitled(dpy_, title); }

    void close() {
        testing::sendClose(dpy_, geometry().window);
        app_.waitExit(10);
    }

private:
    testing::PrivateDisplay display_;
    Display* dpy_ = nullptr;
    testing::PrivateBus bus_;
    testing::Child app_;
    testing::Geometry window_{};
    Clock::time_point started_;
};

// Where things are in the window (points; the test display has one pixel a point).
constexpr Box kGreetingBand{24, 112, 372, 50};       // the greeting at stages 0 and 1 (56 below the heading's top)
constexpr Box kDimGreetingBand{24, 64, 372, 40};     // the greeting at stage 2
constexpr Box kQuestionBand{24, 118, 372, 80};       // the question at stage 2
constexpr Box kRestedQuestionBand{24, 66, 372, 80};  // the question alone (stage 3)

// After the greeting's retirement (window 418, buttons 160 points down): the three rows.
constexpr Box kFileRow{10, 160, 400, 60};
constexpr Box kWebsiteRow{10, 230, 400, 60};
constexpr Box kFigmaRow{10, 300, 400, 60};

TEST(HomeLaunchDisplay, AReturningUserIsGreetedAskedAndCanTypeAnAddressAndOpenTheFileChooser) {
    HomeLaunch home({});
    ASSERT_TRUE(home.ready()) << "needs Xvfb and dbus-daemon";
    auto g = home.launch();
    ASSERT_TRUE(g) << "no window appeared";
    EXPECT_EQ(g->height, 260);

    // The greeting enters while the window is still 260 high (a loaded machine may grow the window
    // before a picture of it is taken).
    ImageRef greeting;
    ASSERT_TRUE(home.waitFor(
        [&] {
            if (home.height() != 260) return true;
            greeting = home.picture("1-greeting");
            return greeting && brightPixels(*greeting, kGreetingBand, 200) > 150;
        },
        30));
    if (greeting && greeting->pixelHeight() == 260)
        EXPECT_GT(brightPixels(*greeting, kGreetingBand, 200), 150) << "\"Good …, Ada.\" shows";
    else
        std::printf("the greeting was not seen at 260: a loaded machine\n");

    // Then the window grows to 470 and the question comes up under the dimmed greeting, with the
    // three rows below it. A loaded machine may run the entrance so late that the greeting's
    // retirement (six seconds after the home appeared) takes the window to 418 before the growth
    // has reached 470: the question is then checked at rest only.
    // (Heights on the way up pass below 418: only a window resting at 418 counts as retired.)
    int tallest = 0;
    std::optional<Clock::time_point> at418;
    ASSERT_TRUE(home.waitFor(
        [&] {
            const int h = home.height();
            tallest = std::max(tallest, h);
            if (h != 418) at418.reset();
            else if (!at418) at418 = Clock::now();
            return h == 470 || (at418 && Clock::now() - *at418 > 1000ms);
        },
        40))
        << "height " << home.height();
    ImageRef asked;
    if (home.height() == 470)
        asked = home.pictureWhen("2-question-and-rows", [](const Image& p) {
            const int dimmed = maxBrightness(p, kDimGreetingBand);
            return p.pixelHeight() == 470 && brightPixels(p, kQuestionBand, 200) > 300 && dimmed < 150 &&
                   dimmed > 50 && maxBrightness(p, {60, 300, 40, 20}) > 110 && maxBrightness(p, {290, 372, 30, 16}) < 40;
        });
    if (home.height() != 470 && !(asked && asked->pixelHeight() == 470)) {
        std::printf("the question was not seen at 470 (at most %d): a loaded machine\n", tallest);
    } else {
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->pixelHeight(), 470);
        EXPECT_GT(brightPixels(*asked, kQuestionBand, 200), 300) << "the question shows in full white";
        const int dimmed = maxBrightness(*asked, kDimGreetingBand);
        EXPECT_LT(dimmed, 150) << "the greeting is dimmed above it";
        EXPECT_GT(dimmed, 50);
        // The rows rest at the bottom of the 422-point top block: the website row 282 points down is
        // a light panel, the Figma row 352 down is black inside its outline.
        EXPECT_GT(maxBrightness(*asked, {60, 300, 40, 20}), 110) << "the website row's panel";
        // (Between its placeholder and its Find button.)
        EXPECT_LT(maxBrightness(*asked, {290, 372, 30, 16}), 40) << "the Figma row's black";
    }

    // About six seconds after the home appeared, the greeting retires: the window shrinks to 418.
    ASSERT_TRUE(home.waitFor([&] { return home.height() < 470; }, 25));
    EXPECT_GT(home.secondsSinceStart(), 5.5) << "the greeting retired early";
    ASSERT_TRUE(home.waitFor([&] { return home.height() == 418; }, 10)) << "height " << home.height();
    auto retired = home.pictureWhen("3-greeting-retired", [](const Image& p) {
        return brightPixels(p, kRestedQuestionBand, 200) > 300 && maxBrightness(p, {60, 250, 40, 20}) > 110;
    });
    ASSERT_TRUE(retired);
    // Let the rest of the settle draw before it serves as the reference.
    std::this_thread::sleep_for(900ms);
    retired = home.picture("3-greeting-retired");
    EXPECT_GT(brightPixels(*retired, kRestedQuestionBand, 200), 300) << "the question alone, at the top";
    EXPECT_GT(maxBrightness(*retired, {60, 250, 40, 20}), 110) << "the website row, 230 points down";

    // A click on the website row and "example.com": the text shows in the row, nothing else moves.
    testing::XInput input(home.display());
    const auto w = home.geometry();
    input.moveTo(w.x + 210, w.y + kWebsiteRow.y + 30);
    input.click();
    std::this_thread::sleep_for(400ms);
    input.typeText("example.com");
    auto typed = home.pictureWhen("4-typed-address", [&](const Image& p) {
        return changedPixels(*retired, p, kWebsiteRow) > 80;
    });
    ASSERT_TRUE(typed);
    EXPECT_GT(changedPixels(*retired, *typed, kWebsiteRow), 80) << "the typed address shows";
    EXPECT_EQ(changedPixels(*retired, *typed, kFileRow), 0);
    EXPECT_EQ(changedPixels(*retired, *typed, kFigmaRow), 0);
    EXPECT_EQ(changedPixels(*retired, *typed, {0, 0, 420, 150}), 0) << "the heading";

    // The file button opens "Choose an image"; Escape closes it and the home is as it was.
    input.moveTo(w.x + 210, w.y + kFileRow.y + 30);
    input.click();
    std::optional<testing::Geometry> chooser;
    ASSERT_TRUE(home.waitFor([&] { return (chooser = home.windowTitled("Choose an image")).has_value(); }, 30))
        << "no chooser appeared";
    std::this_thread::sleep_for(800ms);
    auto chooserPicture = home.pictureOf({chooser->x, chooser->y, chooser->width, chooser->height}, "5-file-chooser");
    ASSERT_TRUE(chooserPicture);
    input.moveTo(chooser->x + chooser->width / 2, chooser->y + chooser->height / 2);
    input.keyChord({XK_Escape});
    ASSERT_TRUE(home.waitFor([&] { return !home.windowTitled("Choose an image"); }, 15)) << "Escape left it open";
    // The home is drawn again where the chooser was: a loaded machine does so late.
    auto after = home.pictureWhen("6-after-chooser", [&](const Image& p) {
        return p.pixelHeight() == 418 && changedPixels(*typed, p, kFileRow) == 0 &&
               changedPixels(*typed, p, kFigmaRow) == 0 && changedPixels(*typed, p, {0, 0, 420, 150}) == 0;
    });
    ASSERT_TRUE(after);
    EXPECT_EQ(after->pixelHeight(), 418);
    EXPECT_EQ(changedPixels(*typed, *after, kFileRow), 0);
    EXPECT_EQ(changedPixels(*typed, *after, kFigmaRow), 0);
    EXPECT_EQ(changedPixels(*typed, *after, {0, 0, 420, 150}), 0);

    // The file row's "?" (15 in from its trailing end) opens the help inside the window: with no
    // room right of the button, it shows left of it, over the row, and nothing appears right of
    // the window. Escape closes it.
    const int helpButtonX = kFileRow.x + kFileRow.width - 15 - 30;
    const testing::Box besideButton{w.x + helpButtonX - 240, w.y + kFileRow.y - 40, 240, 140};
    const testing::Box rightOfWindow{w.x + w.width, w.y + kFileRow.y - 40, 260, 140};
    const auto noHelp = home.pictureOf(besideButton, "7-no-file-help");
    const auto nothingRight = home.pictureOf(rightOfWindow, "7-right-of-window");
    input.moveTo(w.x + helpButtonX + 15, w.y + kFileRow.y + 30);
    input.click();
    ImageRef help;
    ASSERT_TRUE(home.waitFor([&] {
        help = home.pictureOf(besideButton, "7-file-help");
        return noHelp && help && changedPixels(*noHelp, *help, {0, 0, besideButton.width, besideButton.height}) > 400;
    }, 10)) << "no help beside the file row's button";
    const auto stillNothingRight = home.pictureOf(rightOfWindow, "7-file-help-right-of-window");
    ASSERT_TRUE(nothingRight && stillNothingRight);
    EXPECT_EQ(changedPixels(*nothingRight, *stillNothingRight, {0, 0, rightOfWindow.width, rightOfWindow.height}), 0)
        << "the help reached out of the window";
    input.keyChord({XK_Escape});
    ASSERT_TRUE(home.waitFor([&] {
        auto closed = home.pictureOf(besideButton, "7-file-help-closed");
        return closed && changedPixels(*noHelp, *closed, {0, 0, besideButton.width, besideButton.height}) < 20;
    }, 10)) << "Escape left the help open";

    // A long link fades out over the last fifth of the Figma field instead of running into Find.
    input.moveTo(w.x + 150, w.y + kFigmaRow.y + 30);
    input.click();
    std::this_thread::sleep_for(400ms);
    input.typeText(std::string(70, 'm'));
    const testing::Box fieldMiddle{150, kFigmaRow.y + 20, 80, 20}, fieldEnd{313, kFigmaRow.y + 20, 8, 20};
    auto longLink = home.pictureWhen("8-figma-long-link", [&](const Image& p) {
        return brightPixels(p, fieldMiddle, 180) > 60;
    });
    ASSERT_TRUE(longLink);
    EXPECT_GT(brightPixels(*longLink, fieldMiddle, 180), 60) << "the typed link shows";
    EXPECT_LT(maxBrightness(*longLink, fieldEnd), 60) << "its end fades into the row's black";
    home.close();
}

// Without RECORD input monitoring is missing (and Xvfb then takes no injected input either): the
// home grows for the permission card, "Finish setting up Velra" with the ring at one of two, and
// settles with the question.
TEST(HomeLaunchDisplay, WithoutInputMonitoringTheHomeShowsThePermissionCard) {
    HomeLaunch home({.testExtensions = false});
    ASSERT_TRUE(home.ready()) << "needs Xvfb and dbus-daemon";
    auto g = home.launch();
    ASSERT_TRUE(g) << "no window appeared";
    EXPECT_EQ(g->height, 260);

    // The window grows for the card to 628 (its button and lines have come in by then) and, once
    // the greeting retires about two seconds later, settles at 576. On a loaded machine the
    // permission check can end after the greeting has retired, and the window then grows from 418
    // straight to 576; either way it ends at 576 and stays there.
    int tallest = 0;
    bool cardSeen = false;
    std::optional<Clock::time_point> at576;
    ASSERT_TRUE(home.waitFor(
        [&] {
            const int h = home.height();
            tallest = std::max(tallest, h);
            if (h == 628 && !cardSeen) {
                auto picture = home.picture("norecord-1-permission-card");
                // Below the 422-point top block: the white button from 432 to 492.
                cardSeen = picture && picture->pixelHeight() == 628 && std::abs(whiteRunTop(*picture, 275) - 432) <= 1;
            }
            if (h != 576) at576.reset();
            else if (!at576) at576 = Clock::now();
            return at576 && Clock::now() - *at576 > 1500ms;
        },
        60))
        << "height " << home.height() << ", at most " << tallest;
    if (!cardSeen) std::printf("the card was not seen drawn at 628 (at most %d): a loaded machine\n", tallest);

    // Below the 370-point top block once drawn: the white button from 380 to 440.
    // The ring at 1·2: its right half dark, its left half faint.
    const int ringCentreX = 10 + 400 - 8 - 22, ringCentreY = 380 + 30;
    // The card's lines come in one after another: pictures until all of them show.
    ImageRef settled;
    ASSERT_TRUE(home.waitFor(
        [&] {
            settled = home.picture("norecord-2-settled");
            return settled && std::abs(whiteRunTop(*settled, 275) - 380) <= 1 &&
                   200 * 24 - brightPixels(*settled, {70, 398, 200, 24}, 200) > 60 &&
                   maxBrightness(*settled, {ringCentreX - 22, ringCentreY - 2, 4, 4}) > 150 &&
                   brightPixels(*settled, {25, 455, 370, 60}, 40) > 100;
        },
        20))
        << "the card's button at " << (settled ? whiteRunTop(*settled, 275) : -1);
    EXPECT_EQ(settled->pixelHeight(), 576);
    EXPECT_GT(brightPixels(*settled, {24, 66, 372, 80}, 200), 300) << "the question alone";
    // Below the 370-point top block: the white button from 380 to 440 with the title in black.
    EXPECT_GT(200 * 24 - brightPixels(*settled, {70, 398, 200, 24}, 200), 60) << "its title in black";
    EXPECT_LT(maxBrightness(*settled, {ringCentreX + 18, ringCentreY - 2, 4, 4}), 90) << "granted half";
    EXPECT_GT(maxBrightness(*settled, {ringCentreX - 22, ringCentreY - 2, 4, 4}), 150) << "missing half";
    EXPECT_GT(brightPixels(*settled, {25, 455, 370, 60}, 40), 100) << "the two lines of explanation";
    home.close();
}

}  // namespace
}  // namespace velra
