// What the update views show for each controller state (row titles and enabling, sheet heights
// and button titles, progress labels), and the row's button transitions and highlight on the
// home model's virtual clock.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "home/home_harness.h"
#include "updates/UpdatePresentation.h"
#include "updates/VelraUpdater.h"

namespace velra {
namespace {

using Phase = VelraUpdater::Phase;

TEST(UpdateRowTables, TitlesButtonsAndEnabling) {
    struct Case {
        Phase phase;
        const char* title;
        const char* button;
        // The last two columns are the results for a second argument of true and of false. Only
        // idle, upToDate and failed depend on it. Checking and installing are disabled either way,
        // and the other four phases are enabled either way, so a download is busy and yet leaves
        // the button enabled.
        bool busy, downloading, enabledWithCheck, enabledWithoutCheck;
    } cases[] = {
        {Phase::idle, "Software Updates", "Check", false, false, true, false},
        {Phase::checking, "Checking for updates", "Check", true, false, false, false},
        {Phase::available, "Update available", "Update", false, false, true, true},
        {Phase::downloading, "Downloading update", "Check", true, true, true, true},
        {Phase::extracting, "Downloading update", "Check", true, true, true, true},
        {Phase::ready, "Update ready", "Restart", false, false, true, true},
        {Phase::installing, "Software Updates", "Check", false, false, false, false},
        {Phase::upToDate, "Velra is up to date", "Check", false, false, true, false},
        {Phase::failed, "Software Updates", "Check", false, false, true, false},
    };
    for (const auto& c : cases) {
        // Adds the phase's number to a failure message, since every row of the table fails on the
        // same source lines.
        SCOPED_TRACE(static_cast<int>(c.phase));
        EXPECT_EQ(updates::updateRowTitle(c.phase), c.title);
        EXPECT_EQ(updates::updateRowButtonTitle(c.phase), c.button);
        EXPECT_EQ(updates::isUpdateBusy(c.phase), c.busy);
        EXPECT_EQ(updates::isUpdateDownloading(c.phase), c.downloading);
        EXPECT_EQ(updates::isUpdateRowButtonEnabled(c.phase, true), c.enabledWithCheck);
        EXPECT_EQ(updates::isUpdateRowButtonEnabled(c.phase, false), c.enabledWithoutCheck);
    }
    // Compact wins over the title: the width is 38 even for "Restart", which needs 88 when the
    // button is expanded.
    EXPECT_EQ(updates::updateRowButtonLabelWidth(true, "Restart"), 38);
    EXPECT_EQ(updates::updateRowButtonLabelWidth(false, "Restart"), 88);
    EXPECT_EQ(updates::updateRowButtonLabelWidth(false, "Update"), 86);
    EXPECT_EQ(updates::updateRowButtonLabelWidth(false, "Check"), 70);
}

TEST(UpdateSheetTables, Heights) {
    struct Case {
        // The notes get their content's height, held between 18 and a limit of 144, or 114 when
        // there is a link. The sheet adds 178 to that, or 208 with a link, so both limits end at
        // 322: 144 + 178 and 114 + 208.
        bool link;
        double content;
        double notes, sheet;
        // Overflow needs more than one point above the limit: 145 against 144 still counts as
        // fitting, 146 does not. With a link the same step lies between 115 and 116.
        bool overflow;
    } cases[] = {
        {false, 10, 18, 196, false},  {true, 10, 18, 226, false},   // short notes keep 18 points
        {false, 38, 38, 216, false},  {false, 145, 144, 322, false}, // limit + 1: not yet overflowing
        {false, 146, 144, 322, true}, {true, 115, 114, 322, false},
        {true, 116, 114, 322, true},  {false, 5000, 144, 322, true}, // never taller than 322
    };
    for (const auto& c : cases) {
        const auto m = updates::updateSheetMetrics(c.link, c.content);
        EXPECT_EQ(m.notesHeight, c.notes) << c.link << " " << c.content;
        EXPECT_EQ(m.sheetHeight, c.sheet) << c.link << " " << c.content;
        EXPECT_EQ(m.notesOverflow, c.overflow) << c.link << " " << c.content;
    }
    // Empty notes are replaced by a fixed sentence, while other text passes through unchanged.
    EXPECT_EQ(updates::updateSheetNotes(""), "A new version of Velra is ready.");
    EXPECT_EQ(updates::updateSheetNotes("Fixes"), "Fixes");
}

TEST(UpdateSheetTables, ButtonTitlesAndProgressLabels) {
    // Progress that is not a finite number must not reach a percentage, so both kinds are tried in
    // the tables below.
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    struct Case {
        Phase phase;
        bool informationOnly, downloaded;
        // Progress affects the title only while downloading. Extracting at 0.5 and ready at 1.0
        // show no number, and a download without a usable value falls back to the title without a
        // percentage.
        std::optional<double> progress;
        const char* title;
    } cases[] = {
        {Phase::available, true, true, {}, "View update details"},  // information-only wins
        {Phase::available, false, true, {}, "Continue update"},
        {Phase::available, false, false, {}, "Download update"},
        {Phase::extracting, false, false, 0.5, "Preparing update\u2026"},
        {Phase::ready, false, false, 1.0, "Restart Velra"},
        {Phase::installing, false, false, {}, "Installing update\u2026"},
        {Phase::downloading, false, false, {}, "Downloading update\u2026"},
        {Phase::downloading, false, false, 0.999, "Downloading update 99%"},  // cut toward zero
        {Phase::downloading, false, false, 0.0, "Downloading update 0%"},
        {Phase::downloading, false, false, nan, "Downloading update\u2026"},
        {Phase::downloading, false, false, inf, "Downloading update\u2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(updates::updateSheetButtonTitle(c.phase, c.informationOnly, c.downloaded, c.progress), c.title)
            << static_cast<int>(c.phase);

    // The capsule rounds to the nearest percent where the button title cuts, so 0.999 reads 100%
    // here and 99% there. Values outside 0 to 1 are held to that range, NaN counts as 0, and
    // preparing replaces the percentage altogether.
    struct Label {
        double progress;
        bool preparing;
        const char* capsule;
    } labels[] = {{0.999, false, "Downloading Update 100%"}, {0.995, false, "Downloading Update 100%"},
                  {1.3, false, "Downloading Update 100%"},   {-0.2, false, "Downloading Update 0%"},
                  {0.424, false, "Downloading Update 42%"},  {nan, false, "Downloading Update 0%"},
                  {1.0, true, "Preparing Update\u2026"}};
    for (const auto& l : labels) EXPECT_EQ(updates::capsuleLabel(l.progress, l.preparing), l.capsule) << l.progress;

    EXPECT_EQ(updates::rowIndicatorAccessibleLabel(std::nullopt), "Downloading update");
    EXPECT_EQ(updates::rowIndicatorAccessibleLabel(0.995), "Downloading update, 100 percent");
    // The spoken label rounds as the capsule does but does not hold the value to 100, so 1.3 is
    // read as 130. NaN is treated like no progress at all.
    EXPECT_EQ(updates::rowIndicatorAccessibleLabel(1.3), "Downloading update, 130 percent");
    EXPECT_EQ(updates::rowIndicatorAccessibleLabel(nan), "Downloading update");
    // Infinity becomes 0 and not 1, so a meaningless value never looks like a finished download.
    EXPECT_EQ(updates::limitedProgress(inf), 0);
}

class UpdateRowTest : public testing::HomeTest {
protected:
    VelraUpdater& updater = VelraUpdater::shared();
    // The updater is shared by the whole process, so the phase is reset before and after each test
    // to keep one test's state from reaching the next.
    void SetUp() override { updater.phase = Phase::idle; }
    void TearDown() override { updater.phase = Phase::idle; }
    // The phase is assigned first because the transition that is then restarted works from the new
    // phase. Restarting also drops a transition that is still under way.
    void changePhase(Phase phase) {
        updater.phase = phase;
        home->updates().restartUpdateButtonTransition();
    }
    struct Flags {
        bool compact, title, spinner, download;
        std::string displayed;
        // The defaulted comparison covers all five fields, so each check below pins the button's
        // whole state at one moment.
        bool operator==(const Flags&) const = default;
    };
    Flags flags() const {
        return {home->updates().updateButtonIsCompact.get(), home->updates().updateButtonShowsTitle.get(), home->updates().updateButtonShowsSpinner.get(),
                home->updates().updateButtonShowsDownloadProgress.get(), home->updates().displayedUpdateButtonTitle.get()};
    }
};

TEST_F(UpdateRowTest, AppearingWhileDownloadingIsCompactAtOnce) {
    updater.phase = Phase::downloading;
    // Syncing jumps straight to the final state for the phase, whereas changePhase goes through
    // the timed steps. That is why no transition task exists afterwards.
    home->updates().syncUpdateButtonState();
    EXPECT_EQ(flags(), (Flags{true, false, false, true, "Check"}));
    EXPECT_EQ(home->updates().softwareUpdatesRowTitle(), "Downloading update");
    EXPECT_FALSE(home->updates().updateButtonTransitionTask);
}

TEST_F(UpdateRowTest, CheckShrinksToASpinnerThenAQuickResultCancelsTheShrink) {
    home->updates().syncUpdateButtonState();
    changePhase(Phase::checking);
    // The title is hidden at once, but the button keeps its full width until the 0.23 s pause is
    // over.
    runFor(0.01);
    EXPECT_EQ(flags(), (Flags{false, false, false, false, "Check"}));
    runFor(0.1);  // within the 0.23 s pause: up to date
    changePhase(Phase::upToDate);
    // This reaches 0.31 s after the shrink began, past the 0.23 s at which it would have turned
    // compact. The title is not back yet, and the 0.3 s that follow give it time to return.
    runFor(0.2);
    EXPECT_EQ(flags(), (Flags{false, false, false, false, "Check"})) << "the shrink was cancelled before it compacted";
    runFor(0.3);
    EXPECT_EQ(flags(), (Flags{false, true, false, false, "Check"}));
    EXPECT_EQ(home->updates().softwareUpdatesRowTitle(), "Velra is up to date");
    EXPECT_FALSE(home->updates().updateButtonTransitionTask);
}

TEST_F(UpdateRowTest, FullShrinkThenSwapToTheDownloadIndicatorThenBackToATitle) {
    home->updates().syncUpdateButtonState();
    changePhase(Phase::checking);
    // The pause of 0.23 s, a further 0.18 s, and 0.05 s to spare: by then the button is compact
    // and shows the spinner.
    runFor(0.23 + 0.18 + 0.05);
    EXPECT_EQ(flags(), (Flags{true, false, true, false, "Check"}));
    changePhase(Phase::downloading);  // already compact: only the swap
    runFor(0.01);
    EXPECT_EQ(flags(), (Flags{true, false, false, true, "Check"}));
    changePhase(Phase::ready);
    // Expanding starts at once: the button is no longer compact and already holds its new title,
    // but keeps it hidden until the later check at 0.46 s.
    runFor(0.01);
    EXPECT_EQ(flags(), (Flags{false, false, false, false, "Restart"}));
    runFor(0.45);
    EXPECT_EQ(flags(), (Flags{false, true, false, false, "Restart"}));
}

TEST_F(UpdateRowTest, HighlightRunsOnlyWhileTheProfileStaysAndOnlyTheLastRequestFinishes) {
    int scrolls = 0;
    home->updates().scrollProfileToUpdatesRow = [&] { ++scrolls; };
    home->isShowingProfilePage = true;
    home->updates().scrollToUpdatesRow();
    runFor(0.3);
    home->updates().scrollToUpdatesRow();
    // The scroll itself is not delayed, so both requests have scrolled even though only the second
    // will go on to the highlight.
    EXPECT_EQ(scrolls, 2);
    // The clock is now at 0.7 s. The first request would have started its highlight at 0.6 s,
    // while the second, made at 0.3 s, is due at 0.9 s. The next step to 1.0 s therefore finds it
    // running.
    runFor(0.4);  // the first request's 0.6 s pass: it was cancelled
    EXPECT_FALSE(home->updates().isUpdateRowShimmerActive);
    runFor(0.3);
    EXPECT_TRUE(home->updates().isUpdateRowShimmerActive);
    // At 2.3 s the sweep is over. Its progress rests at 1.0 and does not return to 0.
    runFor(1.3);
    EXPECT_FALSE(home->updates().isUpdateRowShimmerActive);
    EXPECT_EQ(home->updates().updateRowShimmerProgress.get(), 1.0);

    home->isShowingProfilePage = false;  // left within 0.6 s: no highlight
    // The finished sweep left the progress at 1.0, so it is set back here. Otherwise the last
    // check could not tell a highlight that never ran from one that did.
    home->updates().updateRowShimmerProgress = 0;
    home->updates().scrollToUpdatesRow();
    runFor(2);
    EXPECT_FALSE(home->updates().isUpdateRowShimmerActive);
    EXPECT_EQ(home->updates().updateRowShimmerProgress.get(), 0.0);
}

}  // namespace
}  // namespace velra
