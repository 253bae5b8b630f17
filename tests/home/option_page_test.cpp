// The option page's decisions on the virtual clock: the size fields' digits,
// the design size tooltip and guidance, the switches, the card's close action,
// the reveal and the Figma corner chain.

#include "home_harness.h"

namespace velra::testing {
namespace {

using Field = HomeInputField;

// The cancel hooks write into calls, the same list that receives endTracking and saveRecents, so
// one comparison can check the order of a close across trackers, store and loaders.
class OptionPageTest : public HomeTest {
public:
    OptionPageTest() { installCancelRecorders(); }
    // The hooks are set on the home that exists at the time of the call. They capture the fixture
    // by pointer, so they must not run after it is destroyed.
    void installCancelRecorders() {
        home->webLoaders.cancelURLPreview = [this] { calls.push_back("cancelURLPreview"); };
        home->webLoaders.cancelFigmaThumbnail = [this] { calls.push_back("cancelFigmaThumbnail"); };
    }
};

TEST(SizeFieldDigits, KeepsTheFirstFiveNumbersOfAnyScript) {
    struct Case {
        const char* typed;
        const char* kept;
    };
    const Case cases[] = {
        {"12a34567", "12345"},
        {"1 440", "1440"},    // a pasted number loses its space
        {"123456", "12345"},  // a sixth digit goes
        {"1440", "1440"},
        {"", ""},
        {"abc", ""},
        {"\u0663\u0663\u0663", "\u0663\u0663\u0663"},  // Arabic-Indic digits
        {"\u00BD", "\u00BD"},                          // one half: a numeric sign passes the filter
        {"\u216B7", "\u216B7"},                        // a Roman numeral (a letter number)
        {"1\u03012", "2"},                             // a digit carrying a mark is no digit
        {"\u0967\u0968\u0969\u096A\u096B\u096C", "\u0967\u0968\u0969\u096A\u096B"},
    };
    for (const auto& c : cases) EXPECT_EQ(HomeSourceOptionsModel::sizeFieldDigits(c.typed), c.kept) << c.typed;
}

// The observer counts notifications, so the count shows whether the filter wrote and not just what
// the field holds. "1 2a3" loses its space and its letter in a single write.
TEST(SizeFieldDigits, TheFilterWritesOnlyWhenSomethingGoes) {
    Observable<std::string> field{std::string("1 2a3")};
    int writes = 0;
    field.observe([&](const std::string&) { ++writes; });
    HomeSourceOptionsModel::sizeFieldDigitsFilter(field);
    EXPECT_EQ(field.get(), "123");
    EXPECT_EQ(writes, 1);
    // The text is already "123", so this pass must not write it back. A write here would notify
    // the field's observers again with nothing changed.
    HomeSourceOptionsModel::sizeFieldDigitsFilter(field);
    EXPECT_EQ(writes, 1);
}

// Decimal digits of every script read as their number; other numeric signs are
// no number.
TEST(ReadDecimalNumber, DecimalDigitsOfAnyScript) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"1440", 1440},
        {"\u0663\u0663\u0663", 333},         // Arabic-Indic
        {"\u06F1\u06F4\u06F4\u06F0", 1440},  // Extended Arabic-Indic
        {"\u0967\u0968", 12},                // Devanagari
        {"\uFF19\uFF10\uFF10", 900},         // full-width
        {"\u00BD", std::nullopt},            // one half
        {"\u216B", std::nullopt},            // a Roman numeral
        {"1\u00BD", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(HomeSourceOptionsModel::readDecimalNumber(c.text), c.value) << c.text;
}

// The field texts here are the digits 3, 9, 0 and 8, 4, 4 in Arabic-Indic form, so the pair must
// come out as 390 by 844.
TEST_F(OptionPageTest, ADesignSizeInAnotherScriptIsUsable) {
    chooseFigma();
    home->options().designWidthText = std::string("\u0663\u0669\u0660");
    home->options().designHeightText = std::string("\u0668\u0664\u0664");
    EXPECT_EQ(home->options().figmaDesignSize(), (std::pair<double, double>{390, 844}));
    EXPECT_TRUE(home->options().isDesignSizeUsable());
    // One half gets through the digit filter, so the usability check has to reject it by itself.
    // One unreadable side is enough to make the size unusable, although the width still reads as
    // 390.
    home->options().designHeightText = std::string("\u00BD");
    EXPECT_FALSE(home->options().isDesignSizeUsable());
}

TEST_F(OptionPageTest, TheTooltipOpensOnceAcrossRelaunches) {
    // The stored flag outlives a single home, so a value left from an earlier run would keep the
    // tooltip shut. It has to go before makeHome(), because a new home takes the flag from the
    // store.
    UserDefaults::standard().remove("velra.options().didShowFigmaDesignSizeTooltip");
    makeHome();
    home->options().showDesignSizeTooltipOnce();
    EXPECT_TRUE(home->options().isShowingDesignSizeTooltip);
    // Closes the tooltip by hand. Without this the flag would still be true from the first call,
    // and the second call could not be told from one that does nothing.
    home->options().isShowingDesignSizeTooltip = false;
    home->options().showDesignSizeTooltipOnce();
    EXPECT_FALSE(home->options().isShowingDesignSizeTooltip);

    makeHome();  // the next launch reads the stored flag
    EXPECT_TRUE(home->options().didShowFigmaDesignSizeTooltip);
    home->options().showDesignSizeTooltipOnce();
    EXPECT_FALSE(home->options().isShowingDesignSizeTooltip);
}

// Ending the edit and asking for the scroll happen within the call; the sweep follows on the
// clock. The times come in pairs around each change: the sweep starts after 0.42 and by 0.431, and
// ends after 1.59 and by 1.621.
TEST_F(OptionPageTest, GuidanceScrollsThenSweepsFromAfterAPauseAndEnds) {
    home->options().focusedInput = Field::designWidth;
    home->options().showDesignSizeGuidance();
    EXPECT_EQ(home->options().focusedInput.get(), std::nullopt);
    // The request is a counter and not a flag, so a repeated guidance gives a new value (2 in the
    // next test) and can be noticed as a new request.
    EXPECT_EQ(home->options().designSizeScrollRequest, 1);
    EXPECT_FALSE(home->options().isDesignSizeShimmerActive);

    at(0.42);
    EXPECT_FALSE(home->options().isDesignSizeShimmerActive);
    at(0.431);
    EXPECT_TRUE(home->options().isDesignSizeShimmerActive);
    // The progress already holds its end value just after the start, so it does not tell how far
    // the sweep has come at a given moment.
    EXPECT_DOUBLE_EQ(home->options().designSizeShimmerProgress, 1.115);
    at(1.59);
    EXPECT_TRUE(home->options().isDesignSizeShimmerActive);
    at(1.621);
    EXPECT_FALSE(home->options().isDesignSizeShimmerActive);
    // A guidance that runs to its end leaves its task handle empty.
    EXPECT_FALSE(home->options().designSizeGuidanceTask);
}

// The times passed to at() count from the start of the test, not from the last call. The restart
// at 1.0 therefore moves the start of the sweep to between 1.42 and 1.431.
TEST_F(OptionPageTest, ASecondGuidanceRestartsAndACancelledOneKeepsItsSweep) {
    home->options().showDesignSizeGuidance();
    at(1.0);
    // The first sweep is active at this point. The new call has to switch it off and set the
    // progress back to 0 at once, before its own pause begins.
    home->options().showDesignSizeGuidance();
    EXPECT_EQ(home->options().designSizeScrollRequest, 2);
    EXPECT_FALSE(home->options().isDesignSizeShimmerActive);
    EXPECT_EQ(home->options().designSizeShimmerProgress, 0);
    at(1.42);
    EXPECT_FALSE(home->options().isDesignSizeShimmerActive);
    at(1.431);
    EXPECT_TRUE(home->options().isDesignSizeShimmerActive);

    // Cancelled during its last wait: the sweep stays as it was.
    at(2.0);
    // The first run would have ended near 1.6 and the second would end near 2.6. That the sweep is
    // still active at 4.0 shows both that the restart dropped the first run and that a cancelled
    // run skips its closing step. Whoever cancels the task must clear the shimmer too, as closing
    // the card does.
    home->options().designSizeGuidanceTask.cancel();
    at(4.0);
    EXPECT_TRUE(home->options().isDesignSizeShimmerActive);
    EXPECT_DOUBLE_EQ(home->options().designSizeShimmerProgress, 1.115);
}

TEST_F(OptionPageTest, PresentationModeOffTakesTheDockWithItAndEndsEditing) {
    // Both Dock variants say what the desktop does: it keeps the window above, it hides nothing.
    const std::string linuxHelp =
        "Keeps the presentation above other windows and out of the taskbar while presenting. Return to Velra and "
        "press Stop playing, or press Ctrl+Q.";
    // The Dock flag is set first so that its later fall to false is a real change. The help text
    // is compared with the flag on and again with it off.
    home->options().isPresentationDockVisible = true;
    EXPECT_EQ(home->options().presentationHelpText(), linuxHelp);
    home->options().focusedInput = Field::windowWidth;
    home->options().toggleOption(home->options().isPresentationModeEnabled);
    EXPECT_FALSE(home->options().isPresentationModeEnabled);
    EXPECT_FALSE(home->options().isPresentationDockVisible);
    EXPECT_EQ(home->options().focusedInput.get(), std::nullopt);
    EXPECT_EQ(home->options().presentationHelpText(), linuxHelp);
    // Turning the mode back on does not bring the Dock flag back; its earlier value is not
    // remembered.
    home->options().toggleOption(home->options().isPresentationModeEnabled);
    EXPECT_TRUE(home->options().isPresentationModeEnabled);
    EXPECT_FALSE(home->options().isPresentationDockVisible);

    // Other switches touch only their own flag.
    home->options().toggleOption(home->options().isPresentationDockVisible);
    home->options().toggleOption(home->options().isChromeShadowEnabled);
    EXPECT_TRUE(home->options().isPresentationDockVisible);
    EXPECT_TRUE(home->options().isPresentationModeEnabled);
    EXPECT_FALSE(home->options().isChromeShadowEnabled);

    home->options().toggleOptionHelp(home->options().isShowingCursorHelp);
    EXPECT_TRUE(home->options().isShowingCursorHelp);
    home->options().toggleOptionHelp(home->options().isShowingCursorHelp);
    EXPECT_FALSE(home->options().isShowingCursorHelp);
}

// The sources are chosen one after another on the same home, so each height also shows that
// nothing remains of the one before. With no source the height equals that of an image.
TEST_F(OptionPageTest, SourceSectionHeights) {
    EXPECT_EQ(home->options().sourceSectionHeight(), 136);
    chooseImage();
    EXPECT_EQ(home->options().sourceSectionHeight(), 136);
    chooseWebsite();
    EXPECT_EQ(home->options().sourceSectionHeight(), 235);
    chooseFigma();
    EXPECT_EQ(home->options().sourceSectionHeight(), 309);
}

// The reveal needs three things together: a chosen source, the page being shown, and a card not
// yet revealed. The test adds them one at a time, so each early call fails for one more reason
// removed.
TEST_F(OptionPageTest, TheScrollResetRevealsTheCardOnlyWhileThePageShowsUnrevealed) {
    home->handleOptionPageScrollReset();  // no source
    EXPECT_FALSE(home->options().showImageCard);
    chooseImage();
    home->handleOptionPageScrollReset();  // the page is not being shown
    EXPECT_FALSE(home->options().showImageCard);

    home->options().isShowingImageSelection = true;
    home->handleOptionPageScrollReset();
    EXPECT_TRUE(home->options().showImageCard);
    EXPECT_TRUE(home->options().imagePageOptionsVisible);
    EXPECT_TRUE(sizer.requests.empty());  // the resize waits for the next turn
    runFor(0.01);
    ASSERT_EQ(sizer.heights(), std::vector<double>{FreeHomeView::pageWindowHeight});

    // The card is already shown, so a repeated scroll reset must not queue a second resize. The
    // total stays at one request.
    home->handleOptionPageScrollReset();  // already revealed
    runFor(0.01);
    EXPECT_EQ(sizer.requests.size(), 1u);
}

TEST_F(OptionPageTest, ClosingTheCardLeavesThePageOnceAndDropsTheEmptyDraft) {
    signIn();
    chooseWebsite();
    home->options().isShowingImageSelection = true;
    home->options().showImageCard = true;
    const Uuid draft = Uuid::generate();
    Session empty;
    // This session has an ID and no screenshots, which is what makes the draft empty and lets the
    // close remove it from the list.
    empty.id = draft;
    home->recents().recentSessions = std::vector<Session>{empty};
    home->recents().activeOptionRecentSessionID = draft;
    home->options().isShowingPresentationHelp = true;
    home->options().isDesignSizeShimmerActive = true;
    home->options().designSizeShimmerProgress = 1.115;
    // Leaves a guidance waiting in its pause, so the close has a pending task to cancel. Otherwise
    // that task could start a sweep after the page has gone.
    home->options().showDesignSizeGuidance();
    // Drops whatever the set-up recorded, since the comparison below covers the whole list in
    // order.
    calls.clear();

    home->removeSelectedSource();
    // Dropping the empty draft changes the list, which the store saves.
    EXPECT_EQ(calls, (std::vector<std::string>{"endTracking", "saveRecents", "cancelURLPreview", "cancelFigmaThumbnail"}));
    // The tracking must end with the draft's own ID, although the active ID is empty once the
    // close returns. The ID therefore has to be read before it is cleared.
    EXPECT_EQ(endedTracking, std::vector<std::optional<Uuid>>{draft});
    EXPECT_TRUE(home->recents().recentSessions.get().empty());
    EXPECT_EQ(home->recents().activeOptionRecentSessionID.get(), std::nullopt);
    EXPECT_TRUE(home->isReturningFromPresentation);
    EXPECT_TRUE(home->options().isImagePageTransitioning);
    EXPECT_FALSE(home->options().showImageCard);
    EXPECT_FALSE(home->options().isShowingPresentationHelp);
    EXPECT_FALSE(home->options().isDesignSizeShimmerActive);
    EXPECT_EQ(home->options().designSizeShimmerProgress, 0);
    EXPECT_TRUE(home->options().designSizeGuidanceTask.isCancelled());
    EXPECT_TRUE(home->options().imagePageTransitionTask);
    // The source itself goes with the staged return, not at once.
    EXPECT_TRUE(home->options().selectedURL.get());

    calls.clear();
    // No time has passed on the virtual clock, so the first close is still in transition. The
    // empty list shows that tracking, saving and both cancellations are not repeated.
    home->removeSelectedSource();  // a second click while the page leaves
    EXPECT_TRUE(calls.empty());

    // Lets the staged return run out. After it both the source and the page flag are gone.
    runFor(3);
    EXPECT_FALSE(home->options().selectedURL.get());
    EXPECT_FALSE(home->options().isShowingImageSelection);
}

TEST_F(OptionPageTest, ADraftWithAScreenshotStaysWhenTheCardCloses) {
    signIn();
    chooseImage();
    const Uuid draft = Uuid::generate();
    Session kept;
    kept.id = draft;
    // One screenshot entry is what sets this draft apart from the empty one in the test above; its
    // own values are blank.
    kept.fullScreenScreenshots.push_back({Uuid::generate(), {}, std::nullopt, 0});
    home->recents().recentSessions = std::vector<Session>{kept};
    home->recents().activeOptionRecentSessionID = draft;
    // The close lets go of the draft as the active one in either case; the screenshot decides just
    // whether the session stays in the list.
    home->removeSelectedSource();
    EXPECT_EQ(home->recents().recentSessions.get().size(), 1u);
    EXPECT_EQ(home->recents().activeOptionRecentSessionID.get(), std::nullopt);
}

// Ready asks for the inset, the inset's answer moves the stage origin and asks for the snapshot,
// and the snapshot's answer becomes the return frame. The harness stores each request with its
// completion, so the test decides when an answer arrives and can replay it after the link has
// changed.
TEST_F(OptionPageTest, TheFigmaCornerChainRunsInOrderForItsOwnLinkOnly) {
    chooseFigma("https://www.figma.com/proto/old/Old");
    // Held by value, because the selected prototype is replaced further down while the old link is
    // still needed.
    const Url old = home->options().selectedFigmaPrototype.get()->url;
    home->handleFigmaCornerPreviewProgress(old, 0.4);
    EXPECT_EQ(home->options().figmaPrototypeLoadProgress, 0.4);
    home->handleFigmaCornerPreviewReady(old);
    EXPECT_TRUE(home->options().isFigmaPrototypePreviewLoaded);
    ASSERT_EQ(insetRequests.size(), 1u);
    EXPECT_TRUE(insetRequests[0].forceRefresh);
    insetRequests[0].completion(36);
    EXPECT_EQ(home->options().figmaPrototypeStageOrigin.get().y, 36);
    ASSERT_EQ(snapshotRequests.size(), 1u);
    EXPECT_TRUE(snapshotRequests[0].forceRefresh);
    // The inset just reported, 36, is carried into the snapshot request, so the snapshot cannot be
    // asked for before the inset is known.
    EXPECT_EQ(snapshotRequests[0].inset, 36);
    auto corner = Image::filled(780, 120, 0xFF00FF00);
    snapshotRequests[0].completion(corner);
    EXPECT_EQ(home->options().figmaCornerReturnFrame.get(), corner);
    snapshotRequests[0].completion(nullptr);  // no image changes nothing
    EXPECT_EQ(home->options().figmaCornerReturnFrame.get(), corner);

    // Another link before the old preview reported: its late callbacks touch
    // nothing.
    home->options().isFigmaPrototypePreviewLoaded = false;
    home->options().figmaCornerReturnFrame = nullptr;
    chooseFigma("https://www.figma.com/proto/new/New");
    // Puts the progress and the origin back to zero, so that any write from an old callback would
    // show in the checks below.
    home->options().figmaPrototypeLoadProgress = 0;
    home->options().figmaPrototypeStageOrigin = Point{0, 0};
    home->handleFigmaCornerPreviewProgress(old, 0.9);
    home->handleFigmaCornerPreviewReady(old);
    // Replays the old completion with 50 instead of 36. The origin staying at 0 shows that the
    // link is checked again when the answer arrives, not just when the request is made.
    insetRequests[0].completion(50);
    snapshotRequests[0].completion(corner);
    EXPECT_EQ(home->options().figmaPrototypeLoadProgress, 0);
    EXPECT_FALSE(home->options().isFigmaPrototypePreviewLoaded);
    EXPECT_EQ(home->options().figmaPrototypeStageOrigin.get().y, 0);
    EXPECT_EQ(home->options().figmaCornerReturnFrame.get(), nullptr);
    // The old link's ready call must not start another chain either, so the count is still the one
    // request from the first half.
    EXPECT_EQ(insetRequests.size(), 1u);
}

// An empty focusedInput means that no field is being edited. The picker clears it along with
// setting the mode.
TEST_F(OptionPageTest, TheModePickerEndsEditingAndSwitchesMode) {
    home->options().focusedInput = Field::designHeight;
    home->options().selectFigmaPrototypeMode(FigmaPrototypeMode::website);
    EXPECT_EQ(home->options().figmaPrototypeMode.get(), FigmaPrototypeMode::website);
    EXPECT_EQ(home->options().focusedInput.get(), std::nullopt);
}

}  // namespace
}  // namespace velra::testing
