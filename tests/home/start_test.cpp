// Start and Stop on a fake desktop: the permission gate, the window size for every source and
// screen, the draft session, readiness, the strip inset and capture tracking.
#include <optional>
#include <cmath>

#include "home/home_harness.h"

namespace velra::testing {

namespace {

// Pressing Start here runs the home's real action against two replaced hooks: one records the
// surface request and hands back a headless surface, the other records a folder title and returns
// a made-up path. Tests can then compare what was asked for, in `requests`, with what the fake
// desktop's window became.
class StartTest : public HomeTest {
public:
    StartTest() {
        completeSetUp();
        home->makePresentationSurface = [this](const PresentationSurfaceRequest& request) {
            // The request is copied whole, its `onReady` callback included, so a test can still
            // call it after that presentation has stopped.
            requests.push_back(request);
            return std::make_shared<HeadlessSurface>();
        };
        home->sourceCalls.createSessionFolder = [this](const std::string& title) {
            folders.push_back(title);
            return std::optional<std::filesystem::path>("/shots/" + title);
        };
        // Removal does nothing, because the paths under /shots are invented and have no folder
        // behind them.
        home->sourceCalls.removeFolderIfEmpty = [](const auto&) {};
    }
    // The size of the desktop's last window after any fitting to the visible frame, or zero when
    // there is none. `requests` holds the size before that fitting.
    Size windowSize() const {
        auto window = desktop->lastWindow();
        return window ? window->configuration.size : Size{};
    }
    // Only `w` and `h` describe the source size; the pixels are a 4 × 4 fill whatever they say. A
    // case can therefore claim a zero width or a height of 3000 without building such an image.
    void chooseImageOf(int w, int h) {
        home->options().selectedImage = SelectedImage{Image::filled(4, 4, 0xFF000000), "Tall", w, h, "/tmp/tall.png"};
    }

    std::vector<PresentationSurfaceRequest> requests;
    // One title for each folder made, so its length shows whether a second start made another.
    std::vector<std::string> folders;
};

// One table drives the whole path from typed width and source to window. Each case states only
// what differs from the state the loop restores first.
TEST_F(StartTest, TheWindowSizeFollowsTheWidthTheSourceAndTheScreen) {
    struct Case {
        const char* name;
        std::function<void(StartTest&)> setUp;
        double scale;
        // Height of the visible frame on a screen 1080 high; the loop puts the remainder into the
        // frame's y, so 1048 gives y = 32.
        double visibleHeight;
        Size expected;  // the size asked for
        std::optional<Size> shown{};  // the window's, fitted to the visible frame; none: as asked
    };
    const Case cases[] = {
        {"empty width: 1440",
         [](StartTest& t) {
             // An empty width counts as 1440, and the height follows the image's proportions: 1440
             // × 1000 / 1600 = 900.
             t.chooseImageOf(1600, 1000);
             t.home->options().windowWidthText = std::string();
         },
         1,
         1048,
         {1440, 900}},
        {"width 1200",
         [](StartTest& t) {
             t.chooseImageOf(1600, 1000);
             t.home->options().windowWidthText = std::string("1200");
         },
         1,
         1048,
         {1200, 750}},
        {"width 0: one point",
         [](StartTest& t) {
             // The height would be 1000 / 1600 = 0.625 of a point, yet 1 is expected: neither side
             // may fall below one point.
             t.chooseImageOf(1600, 1000);
             t.home->options().windowWidthText = std::string("0");
         },
         1,
         1048,
         {1, 1}},
        {"Arabic-Indic digits read as their number",
         [](StartTest& t) {
             // A square image makes the height repeat the parsed width, so 333 on both sides
             // proves the digits were read.
             t.chooseImageOf(100, 100);
             t.home->options().windowWidthText = std::string("\u0663\u0663\u0663");
         },
         1,
         1048,
         {333, 333}},
        {"a vulgar fraction is no number",
         [](StartTest& t) {
             // The character has a numeric value but is not a digit, so the width falls back to
             // 1440 as for empty text. The 1440 square is then too tall for 1048 and shrinks on
             // both sides.
             t.chooseImageOf(100, 100);
             t.home->options().windowWidthText = std::string("\u00bd");
         },
         1,
         1048,
         {1440, 1440},
         Size{1048, 1048}},
        {"tall image on a 2x screen, taller than the screen",
         [](StartTest& t) { t.chooseImageOf(1000, 3000); },
         2,
         1048,
         {1440, 4320},
         Size{349, 1048}},
        {"one pixel image", [](StartTest& t) { t.chooseImageOf(1, 1); }, 1, 1048, {1440, 1440}, Size{1048, 1048}},
        {"zero-wide image counts as one",
         [](StartTest& t) {
             // Taken as 1 × 2, the image gives 10 × 2 / 1 = 20; a width of zero would leave no
             // proportion to divide by.
             t.chooseImageOf(0, 2);
             t.home->options().windowWidthText = std::string("10");
         },
         1,
         1048,
         {10, 20}},
        {"aligned down to device pixels",
         [](StartTest& t) {
             // At 2x the sizes move in half points. 100.3 goes down to 100 and a third of it,
             // about 33.4, to 33; rounding to the nearest would give 100.5 and 33.5.
             t.chooseImageOf(3, 1);
             t.home->options().windowWidthText = std::string("100.3");
         },
         2,
         1048,
         {100, 33}},
        {"website: visible frame less 32", [](StartTest& t) { t.chooseWebsite(); }, 1, 875, {1440, 843}},
        {"Figma product mode",
         [](StartTest& t) {
             // The window is as wide as the design, so the scale is 1 and the height shows the
             // rounding alone: 843.6 becomes 844.
             t.chooseFigma();
             t.home->options().designWidthText = std::string("390");
             t.home->options().designHeightText = std::string("843.6");
             t.home->options().windowWidthText = std::string("390");
         },
         1,
         1048,
         {390, 844}},
        {"Figma website mode",
         [](StartTest& t) {
             // Website mode sizes the window as for a website, 875 − 32 = 843 high. The design
             // height text left by the previous case plays no part, since that height is derived
             // from the window.
             t.chooseFigma();
             t.home->options().figmaPrototypeMode = FigmaPrototypeMode::website;
             t.home->options().designWidthText = std::string("375");
         },
         1,
         875,
         {1440, 843}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The start action is a toggle: without this stop, the next press would end the previous
        // case's presentation instead of starting this one.
        presentation.stopPresentation(false);
        // All three sources are cleared so that an earlier case's choice cannot compete with the
        // one `setUp` makes. The design size texts are not reset, so a case that depends on them
        // must set them.
        home->options().selectedImage = std::nullopt;
        home->options().selectedURL = std::nullopt;
        home->options().selectedFigmaPrototype = std::nullopt;
        home->options().windowWidthText = std::string("1440");
        home->options().figmaPrototypeMode = FigmaPrototypeMode::product;
        desktop->screen = PresentationScreen{{0, 0, 1920, 1080}, {0, 1080 - c.visibleHeight, 1920, c.visibleHeight}, c.scale};
        c.setUp(*this);
        home->startButtonAction();
        ASSERT_TRUE(presentation.isPresenting.get());
        EXPECT_EQ(requests.back().windowSize, c.expected);
        // Fitting keeps the proportions: 1440 × 4320 in a height of 1048 gives 1440 × 1048 / 4320
        // = 349.3, aligned down to 349.
        const Size shown = c.shown.value_or(c.expected);
        EXPECT_DOUBLE_EQ(windowSize().width, shown.width);
        EXPECT_DOUBLE_EQ(windowSize().height, shown.height);
    }
    // The design size given to the Figma surface in website mode: 375 × (375 × 843 / 1440).
    EXPECT_DOUBLE_EQ(requests.back().designSize.width, 375);
    // About 219.5. These last checks read the newest request, so the Figma website case must stay
    // at the end of the table.
    EXPECT_DOUBLE_EQ(requests.back().designSize.height, 375.0 * 843 / 1440);
    EXPECT_EQ(requests.back().kind, PresentationLoadingKind::figma);
}

TEST_F(StartTest, WithoutAScreenTheSizesFallBackAndNoTrackingStarts) {
    signIn();
    desktop->screen = std::nullopt;
    chooseWebsite();
    home->options().windowWidthText = std::string("1000");
    // Cleared after signing in and choosing, so that the count below covers the start alone.
    calls.clear();
    home->startButtonAction();
    EXPECT_FALSE(presentation.isPresenting.get());
    ASSERT_EQ(requests.size(), 1u);
    // The typed width is kept, and 720 stands in for the height that would have come from the
    // visible frame.
    EXPECT_EQ(requests[0].windowSize, (Size{1000, 720}));
    EXPECT_TRUE(home->recents().activeDraftRecentSession.get()) << "the draft is still made";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "beginTracking"), 0) << "no key listener for a window never shown";
}

TEST_F(StartTest, StartPassesTheOptionsAndTracksCaptureOnce) {
    signIn();
    chooseWebsite();
    // A negative radius must reach the window as 0.
    home->options().cornerRadiusValue = -4;
    home->options().isChromeShadowEnabled = false;
    home->options().isPresentationModeEnabled = false;
    home->options().focusedInput = HomeInputField::windowWidth;
    calls.clear();
    home->startButtonAction();
    ASSERT_TRUE(presentation.isPresenting.get());
    EXPECT_FALSE(home->options().focusedInput.get());
    EXPECT_EQ(desktop->lastWindow()->configuration.cornerRadius, 0);
    EXPECT_FALSE(desktop->lastWindow()->configuration.hasShadow);
    EXPECT_TRUE(presentation.presentationWindowCanZoom()) << "websites may zoom";
    EXPECT_GE(std::count(calls.begin(), calls.end(), "beginTracking"), 1);
    EXPECT_EQ(home->startButtonTitle(), "Stop playing");
    EXPECT_EQ(home->startButtonIconAsset(), "stop-playing-icon");

    // Pressed again: stops, brings the main window forward, and the label goes back.
    desktop->log->clear();
    home->startButtonAction();
    EXPECT_FALSE(presentation.isPresenting.get());
    // The log was emptied just before the press, so this entry can only come from stopping.
    EXPECT_NE(std::find(desktop->log->begin(), desktop->log->end(), "main.orderFront"), desktop->log->end());
    EXPECT_EQ(home->startButtonTitle(), "Start playing");
    EXPECT_EQ(home->startButtonIconFallbackSymbol(), "play.fill");
}

TEST_F(StartTest, TwoStartsOfOneSourceKeepOneDraftAndOneFolder) {
    signIn();
    chooseImageOf(1600, 1000);
    home->startButtonAction();
    const auto draft = home->recents().activeDraftRecentSession.get();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->title, "Tall");
    EXPECT_EQ(draft->kind, RecentSessionKind::image);
    EXPECT_EQ(draft->ownerAccountID, kHomeAccount);
    EXPECT_EQ(draft->sourceFileURL, std::filesystem::path("/tmp/tall.png"));
    EXPECT_EQ(draft->shotsFolderURL, std::filesystem::path("/shots/Tall"));
    EXPECT_EQ(home->recents().activeOptionRecentSessionID.get(), draft->id);
    EXPECT_TRUE(home->isReturningFromPresentation.get());

    home->startButtonAction();  // stop
    home->startButtonAction();  // start again
    // The same id after a stop and a second start means the draft was reused, and the single
    // folder title below agrees.
    EXPECT_EQ(home->recents().activeDraftRecentSession.get()->id, draft->id);
    EXPECT_EQ(home->recents().activeOptionRecentSessionID.get(), draft->id);
    EXPECT_EQ(folders.size(), 1u);
}

TEST_F(StartTest, SignedOutOrAnotherAccountsRecentsThePresentationStartsWithoutADraft) {
    chooseWebsite();
    home->startButtonAction();
    EXPECT_TRUE(presentation.isPresenting.get());
    EXPECT_FALSE(home->recents().activeDraftRecentSession.get());
    EXPECT_FALSE(home->recents().activeOptionRecentSessionID.get());

    presentation.stopPresentation(false);
    signIn();
    // Someone is signed in now, but the loaded recents belong to a different account, so a draft
    // would land in the wrong list.
    home->recents().loadedRecentAccountID = std::string("another");
    home->startButtonAction();
    EXPECT_TRUE(presentation.isPresenting.get());
    EXPECT_FALSE(home->recents().activeDraftRecentSession.get());
}

TEST_F(StartTest, TheGateOpensThePermissionSetUpInsteadOfStarting) {
    signIn();
    chooseWebsite();
    // One of the two permissions missing is enough to close the gate.
    setPermissions(true, false);
    home->startButtonAction();
    EXPECT_FALSE(presentation.isPresenting.get());
    EXPECT_FALSE(home->recents().activeDraftRecentSession.get());
    EXPECT_TRUE(activePermissionSheet.get());
}

TEST_F(StartTest, NoSourceOrAnUnusableDesignSizeStartsNothing) {
    home->startButtonAction();
    EXPECT_FALSE(presentation.isPresenting.get());

    chooseFigma();
    home->options().designWidthText = std::string("abc");
    // Read beforehand because the request is a counter: the test checks that it rises by one,
    // whatever it started from.
    const int scrolls = home->options().designSizeScrollRequest.get();
    home->startButtonAction();
    EXPECT_FALSE(presentation.isPresenting.get());
    EXPECT_EQ(home->options().designSizeScrollRequest.get(), scrolls + 1) << "the guidance scrolls to the design size";
    EXPECT_TRUE(requests.empty());
}

TEST_F(StartTest, OnlyTheNewestPresentationCanBeMarkedReady) {
    chooseWebsite();
    home->startButtonAction();
    // Kept now, since after the restart `requests.back()` is the second presentation's request.
    auto firstReady = requests.back().onReady;
    home->startButtonAction();  // stop
    home->startButtonAction();  // start again
    firstReady();
    // The same wait follows the genuine report below, so the false here does not come from looking
    // too early.
    runFor(2);
    EXPECT_FALSE(presentation.isPresentationContentReady.get()) << "a late report of the first presentation";
    requests.back().onReady();
    runFor(2);
    EXPECT_TRUE(presentation.isPresentationContentReady.get());
}

TEST_F(StartTest, TheStripInsetLandsOnlyForThePrototypeStillChosen) {
    chooseFigma("https://www.figma.com/proto/one/One");
    home->options().designWidthText = std::string("390");
    home->options().designHeightText = std::string("844");
    home->options().figmaPrototypeStageOrigin = Point{5, 10};
    home->startButtonAction();
    ASSERT_EQ(insetRequests.size(), 1u);
    EXPECT_TRUE(insetRequests[0].forceRefresh);
    // The test answers the inset request by hand and so decides when it lands. Only y changes,
    // from 10 to 42; x stays 5.
    insetRequests[0].completion(42);
    EXPECT_EQ(home->options().figmaPrototypeStageOrigin.get(), (Point{5, 42}));

    home->startButtonAction();  // stop
    home->startButtonAction();
    // Another prototype is chosen while the request is still open, so its late answer of 77 is
    // dropped and y remains 42.
    chooseFigma("https://www.figma.com/proto/two/Two");
    insetRequests.back().completion(77);
    EXPECT_EQ(home->options().figmaPrototypeStageOrigin.get(), (Point{5, 42}));
}

}  // namespace

}  // namespace velra::testing
