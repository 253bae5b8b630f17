// The update controller over a fake engine on the virtual clock: the callback table, the phase
// rules of its three operations, the background-check throttle, silent background errors,
// progress, and the release-notes cleaning.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Scheduler.h"
#include "core/Text.h"
#include "ui/ApplicationActivity.h"
#include "updates/VelraUpdater.h"
#include "FakeUpdateEngine.h"

namespace velra {
namespace {

using Phase = VelraUpdater::Phase;
using updates::UpdateChoice;

using FakeEngine = velra::testing::FakeUpdateEngine;

// The member order is part of the setup: the virtual clock and its scope exist before the updater
// is constructed and outlive it. The updater owns the engine through the unique_ptr, and the raw
// pointer is kept so that a test can reach the driver and the counters.
struct Fixture {
    VirtualScheduler clock;
    ScopedMainScheduler scoped{clock};
    FakeEngine* engine = new FakeEngine;
    std::vector<std::string> opened;
    VelraUpdater updater{std::unique_ptr<updates::UpdateEngine>(engine),
                         [this](const std::string& url) { opened.push_back(url); }};
    std::vector<UpdateChoice> replies;

    // The reply only records the choice, so the size of `replies` tells how often the updater
    // answered.
    updates::UpdateReply reply() {
        return [this](UpdateChoice c) { replies.push_back(c); };
    }
    updates::UpdateItem item(bool informationOnly = false) {
        updates::UpdateItem i;
        i.version = i.displayVersion = "1.27";
        i.description = "<p>New</p>";
        i.informationOnly = informationOnly;
        return i;
    }
    // Walks a fresh fixture through the phases in order and stops at the wanted one. Driver
    // reports make most steps; downloadUpdate and installAndRelaunch make the two that belong to
    // the user. There is no branch for Phase::idle, which would run on to installing, so callers
    // skip the call for it. The check is reported on the driver directly, so engine->userChecks
    // stays 0.
    void bringTo(Phase phase) {
        engine->driver->userCheckStarted();
        if (phase == Phase::checking) return;
        if (phase == Phase::upToDate) return engine->driver->updateNotFound([] {});
        if (phase == Phase::failed) return engine->driver->updaterError({}, [] {});
        engine->driver->updateFound(item(), updates::UpdateStage::notDownloaded, reply());
        if (phase == Phase::available) return;
        updater.downloadUpdate();
        if (phase == Phase::downloading) return;
        engine->driver->extractionStarted();
        if (phase == Phase::extracting) return;
        engine->driver->readyToInstall(reply());
        if (phase == Phase::ready) return;
        updater.installAndRelaunch();
    }
};

TEST(UpdateController, StartFailureShowsTheErrorAndAFailedPhase) {
    VirtualScheduler clock;
    ScopedMainScheduler scoped(clock);
    auto* engine = new FakeEngine;
    // The error must be in place before the updater exists, because the engine is started during
    // its construction. This is why the test does not use Fixture.
    engine->startError = updates::UpdateError{updates::UpdateErrorKind::notWritable, ""};
    VelraUpdater updater{std::unique_ptr<updates::UpdateEngine>(engine)};
    EXPECT_EQ(updater.phase.get(), Phase::failed);
    EXPECT_TRUE(updater.isShowingError.get());
    EXPECT_EQ(updater.errorMessage.get(), engine->startError->message());
    // The flag follows the engine's canCheck, which is still true, so a failed start does not stop
    // the user from checking.
    EXPECT_TRUE(updater.canCheckForUpdates.get());
}

TEST(UpdateController, LaunchActivationAndTheStartupCheckStartOneInformationCheckThenThrottle) {
    Fixture f;
    // The activation comes at 0.5 s, ahead of the start-up check, and so becomes the first check
    // that the throttle measures from.
    f.clock.advance(0.5);
    applicationDidBecomeActive().emit();
    f.clock.runDue();
    EXPECT_EQ(f.engine->informationChecks, 1);
    EXPECT_TRUE(f.updater.isInformationCheck());
    // Ending the cycle leaves the throttle, not a running check, as the reason why the next one
    // does not start.
    f.engine->driver->finishedUpdateCycle();
    f.clock.advance(2.0);  // the start-up check: throttled
    EXPECT_EQ(f.engine->informationChecks, 1);

    // 899 s after the first check an activation does nothing; at 900 s it checks.
    f.clock.advanceTo(0.5 + 899);
    // The clock reads 899.5 here and 900.5 at the next try. The refused activation must not
    // restart the window, or the one a second later would be refused too.
    applicationDidBecomeActive().emit();
    f.clock.runDue();
    EXPECT_EQ(f.engine->informationChecks, 1);
    f.clock.advanceTo(0.5 + 900);
    applicationDidBecomeActive().emit();
    f.clock.runDue();
    EXPECT_EQ(f.engine->informationChecks, 2);
    f.engine->driver->finishedUpdateCycle();

    // The hourly timer.
    f.clock.advanceTo(3600);
    // The second check was at 900.5 s, so 2,699.5 s have passed and the throttle lets the timer's
    // check through.
    EXPECT_EQ(f.engine->informationChecks, 3);
}

TEST(UpdateController, BackgroundChecksWaitForIdlePhasesAndCanCheck) {
    for (Phase busy : {Phase::checking, Phase::available, Phase::downloading, Phase::extracting, Phase::ready,
                       Phase::installing}) {
        Fixture f;
        f.bringTo(busy);
        ASSERT_EQ(f.updater.phase.get(), busy);
        // Two seconds are enough for the start-up check to fire, as the idle cases below show, so
        // a count of 0 means that the phase held it back.
        f.clock.advance(2.0);
        EXPECT_EQ(f.engine->informationChecks, 0) << static_cast<int>(busy);
    }
    Fixture f;
    f.engine->canCheck.set(false);
    EXPECT_FALSE(f.updater.canCheckForUpdates.get());
    f.clock.advance(2.0);
    f.updater.checkForUpdates();
    // Both counters only go up, so a sum of 0 proves that neither kind of check reached the
    // engine.
    EXPECT_EQ(f.engine->informationChecks + f.engine->userChecks, 0);
    for (Phase idle : {Phase::upToDate, Phase::failed}) {
        Fixture g;
        g.bringTo(idle);
        // The failed phase came with an alert. It is closed here as a user would close it, so the
        // check is tried with no alert open.
        g.updater.isShowingError = false;
        g.clock.advance(2.0);
        EXPECT_EQ(g.engine->informationChecks, 1);
    }
}

TEST(UpdateController, BackgroundErrorIsSilent) {
    Fixture f;
    f.clock.advance(2.0);
    ASSERT_TRUE(f.updater.isInformationCheck());
    bool acknowledged = false;
    // The same report in a user's cycle raises an alert; the running information check is what
    // makes it silent. The acknowledgement still has to be called.
    f.engine->driver->updaterError({updates::UpdateErrorKind::offline, ""}, [&] { acknowledged = true; });
    EXPECT_TRUE(acknowledged);
    EXPECT_FALSE(f.updater.isInformationCheck());
    EXPECT_EQ(f.updater.phase.get(), Phase::idle);
    EXPECT_FALSE(f.updater.isShowingError.get());
    EXPECT_FALSE(f.updater.errorMessage.get());
    // Its valid-update report still lights the footer.
    f.engine->driver->foundValidUpdate(f.item());
    EXPECT_TRUE(f.updater.hasAvailableUpdate.get());
    // hasAvailableUpdate is separate from the phase: these two reports switch it on and off
    // without a user check.
    f.engine->driver->foundNoUpdate();
    EXPECT_FALSE(f.updater.hasAvailableUpdate.get());
}

// `checks` is the number of new engine checks and `sheet` tells whether the update sheet opens.
// Once an update has been found, a user check shows that update instead of looking again; while
// checking or installing it does neither.
TEST(UpdateController, UserCheckByPhase) {
    struct Case {
        Phase phase;
        int checks;
        bool sheet;
    } cases[] = {{Phase::idle, 1, false},      {Phase::upToDate, 1, false},    {Phase::failed, 1, false},
                 {Phase::checking, 0, false},  {Phase::installing, 0, false},  {Phase::available, 0, true},
                 {Phase::downloading, 0, true}, {Phase::extracting, 0, true}, {Phase::ready, 0, true}};
    for (const auto& c : cases) {
        Fixture f;
        if (c.phase != Phase::idle) f.bringTo(c.phase);
        const int before = f.engine->userChecks;
        f.updater.checkForUpdates();
        EXPECT_EQ(f.engine->userChecks - before, c.checks) << static_cast<int>(c.phase);
        EXPECT_EQ(f.updater.isShowingUpdateSheet.get(), c.sheet) << static_cast<int>(c.phase);
    }
}

TEST(UpdateController, AFullCycleFollowsTheCallbackTable) {
    Fixture f;
    // The fake engine reports userCheckStarted from inside this call, so the phase has already
    // changed when it returns.
    f.updater.checkForUpdates();
    EXPECT_EQ(f.updater.phase.get(), Phase::checking);
    f.engine->driver->updateFound(f.item(), updates::UpdateStage::downloaded, f.reply());
    EXPECT_EQ(f.updater.phase.get(), Phase::available);
    EXPECT_TRUE(f.updater.hasAvailableUpdate.get());
    EXPECT_EQ(f.updater.version.get(), "1.27");
    EXPECT_EQ(f.updater.releaseNotes.get(), "New");
    EXPECT_TRUE(f.updater.wasAlreadyDownloaded.get());
    EXPECT_FALSE(f.updater.isShowingUpdateSheet.get()) << "the sheet is opened by the row, not by the find";

    f.updater.installAndRelaunch();  // wrong phase: nothing
    EXPECT_TRUE(f.replies.empty());
    f.updater.downloadUpdate();
    EXPECT_EQ(f.replies, std::vector<UpdateChoice>{UpdateChoice::install});
    EXPECT_EQ(f.updater.phase.get(), Phase::downloading);
    f.updater.downloadUpdate();  // the reply is used once
    EXPECT_EQ(f.replies.size(), 1u);

    f.engine->driver->expectedContentLength(0);  // unknown length: indeterminate while data comes
    f.engine->driver->receivedData(100);
    EXPECT_FALSE(f.updater.downloadProgress.get());
    // A new length starts the count again. The 100 bytes from before are forgotten, so 50 of 200
    // gives 0.25 and not 0.75.
    f.engine->driver->expectedContentLength(200);
    EXPECT_EQ(f.updater.downloadProgress.get(), 0.0);
    f.engine->driver->receivedData(50);
    EXPECT_EQ(f.updater.downloadProgress.get(), 0.25);
    // 550 of 200 bytes would be 2.75, so the value is held at 1.
    f.engine->driver->receivedData(500);  // overrun
    EXPECT_EQ(f.updater.downloadProgress.get(), 1.0);

    f.engine->driver->extractionStarted();
    EXPECT_EQ(f.updater.phase.get(), Phase::extracting);
    // Download and extraction share one progress value. It is cleared between them, or the new
    // phase would begin with a full bar.
    EXPECT_FALSE(f.updater.downloadProgress.get());
    f.engine->driver->extractionProgress(0.4);
    EXPECT_EQ(f.updater.downloadProgress.get(), 0.4);
    // Infinity is not held at 1 like the overrun above: a value that is not finite clears the
    // progress.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        f.engine->driver->extractionProgress(bad);
        EXPECT_FALSE(f.updater.downloadProgress.get()) << "non-finite progress is shown as unknown";
    }
    f.engine->driver->readyToInstall(f.reply());
    EXPECT_EQ(f.updater.phase.get(), Phase::ready);
    EXPECT_EQ(f.updater.downloadProgress.get(), 1.0);
    f.updater.installAndRelaunch();
    EXPECT_EQ(f.updater.phase.get(), Phase::installing);
    // One reply was used to begin the download and a second one, handed over by readyToInstall, to
    // install.
    EXPECT_EQ(f.replies.size(), 2u);
    bool acknowledged = false;
    f.engine->driver->installedAndRelaunched([&] { acknowledged = true; });
    EXPECT_EQ(f.updater.phase.get(), Phase::idle);
    EXPECT_TRUE(acknowledged);
}

TEST(UpdateController, StagesErrorsAndDismissal) {
    {  // A staged update goes straight to ready, its reply kept as the install reply.
        Fixture f;
        f.engine->driver->updateFound(f.item(), updates::UpdateStage::installing, f.reply());
        EXPECT_EQ(f.updater.phase.get(), Phase::ready);
        // The two replies are kept apart, since downloadUpdate uses one and installAndRelaunch the
        // other. The stage decides which of them updateFound fills.
        EXPECT_TRUE(f.updater.hasInstallChoice());
        EXPECT_FALSE(f.updater.hasUpdateChoice());
    }
    {  // Information-only: the main action opens the changelog and stays available.
        Fixture f;
        f.engine->driver->updateFound(f.item(true), updates::UpdateStage::notDownloaded, f.reply());
        f.updater.informationURL = std::string("https://docs.example/docs/changelog");
        // The fixture's callback records the address instead of opening it. The reply is not used,
        // so the action can be taken again.
        f.updater.downloadUpdate();
        EXPECT_EQ(f.opened, std::vector<std::string>{"https://docs.example/docs/changelog"});
        EXPECT_EQ(f.updater.phase.get(), Phase::available);
        EXPECT_TRUE(f.updater.hasUpdateChoice());
        EXPECT_TRUE(f.replies.empty());
    }
    {  // A user-cycle error: alert, sheet closed, replies dropped; dismissal keeps failed.
        Fixture f;
        f.bringTo(Phase::available);
        f.updater.isShowingUpdateSheet = true;
        f.engine->driver->updaterError({updates::UpdateErrorKind::notVerified, ""}, [] {});
        EXPECT_EQ(f.updater.phase.get(), Phase::failed);
        EXPECT_TRUE(f.updater.isShowingError.get());
        EXPECT_EQ(f.updater.errorMessage.get(), "The update could not be verified, so it was not installed.");
        EXPECT_FALSE(f.updater.isShowingUpdateSheet.get());
        EXPECT_FALSE(f.updater.hasUpdateChoice());
        // A dismissal can follow an error, and it must not wipe the failed phase before the user
        // has seen it.
        f.engine->driver->cycleDismissed();
        EXPECT_EQ(f.updater.phase.get(), Phase::failed);
        f.updater.checkForUpdates();  // a new user check clears the message
        EXPECT_FALSE(f.updater.errorMessage.get());
    }
    {  // Dismissal: upToDate stays, other phases go idle.
        Fixture f;
        f.bringTo(Phase::upToDate);
        f.engine->driver->cycleDismissed();
        EXPECT_EQ(f.updater.phase.get(), Phase::upToDate);
        Fixture g;
        g.bringTo(Phase::available);
        g.updater.isShowingUpdateSheet = true;
        g.engine->driver->cycleDismissed();
        EXPECT_EQ(g.updater.phase.get(), Phase::idle);
        EXPECT_FALSE(g.updater.isShowingUpdateSheet.get());
        // The reply belongs to the dismissed cycle, so it is dropped along with the sheet.
        EXPECT_FALSE(g.updater.hasUpdateChoice());
    }
}

TEST(UpdateController, ReleaseNotesCleaning) {
    // The limit is 180 characters, and a text of exactly that length is left alone.
    const std::string s180(180, 'a');
    // This is 170 + 1 + 10 = 181 characters, one too many. The cut falls back to the space,
    // leaving the 170 letters and an ellipsis. With no space to fall back to, 181 letters become
    // 177 and an ellipsis.
    const std::string words181 = std::string(170, 'b') + " " + std::string(10, 'c');
    // Headings go together with their text, other tags go alone, and runs of white space become
    // one space. If nothing is left, a standard sentence is used. "&amp;nbsp;" also ends as a
    // space, so an entity that was escaped twice is still decoded.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"<h2>What's new</h2><p>Faster&nbsp;exports &amp; fixes</p>", "Faster exports & fixes"},
        {"a &amp;nbsp; b", "a b"},
        {"", "Improvements and fixes for Velra."},
        {"<H3 class=x>Only\na heading</h3>  <br/>\n\t", "Improvements and fixes for Velra."},
        {"  many \n\n  spaces\there ", "many spaces here"},
        {"<p>a</p><h1>x</h1><p>b</p>", "a b"},
        {s180, s180},
        {words181, std::string(170, 'b') + "\u2026"},
        {std::string(181, 'd'), std::string(177, 'd') + "\u2026"},
    };
    for (const auto& c : cases) EXPECT_EQ(VelraUpdater::cleanReleaseNotes(c.in), c.out) << c.in;
    // Characters, not bytes: 180 accented letters stay whole.
    std::string accented;
    // Each letter takes two bytes in UTF-8, 360 in all, so a limit counted in bytes would cut this
    // text.
    for (int i = 0; i < 180; ++i) accented += "\u00e9";
    EXPECT_EQ(VelraUpdater::cleanReleaseNotes(accented), accented);
}

}  // namespace
}  // namespace velra
