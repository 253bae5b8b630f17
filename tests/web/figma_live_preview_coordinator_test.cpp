/*
 * Drives the live preview's coordinator through page loads by hand, on a fake page and virtual
 * time. A load goes from loadEmbedIfNeeded through provisional start, commit and finish; after the
 * finish the coordinator probes the page every 0.18 s until its reveal rule is met, then reports
 * ready. The tests check the progress reported on the way and the conditions for the reveal. They
 * also check that a new navigation, a failure, an ended process or a dismantling retires the work
 * still scheduled for the old one.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/Scheduler.h"
#include "web/FigmaPrototypeLivePreviewCoordinator.h"

namespace velra {
namespace {

// Records what the coordinator asks for and lets a test set what the page claims about itself. By
// default it has loaded fully and passes each probe.
class FakeLivePage final : public FigmaPreviewPage {
public:
    std::vector<std::string> loads;
    int stops = 0;
    bool loading = false;
    double progress = 1.0;
    std::deque<bool> answers;  // then `laterAnswer` for ever
    bool laterAnswer = true;
    int probes = 0;
    int neutralizerRuns = 0;
    bool delegateCleared = false;
    sigc::signal<void(double)> progressSignal;

    void loadEmbed(const Url& embed) override { loads.push_back(embed.string()); }
    void stopLoading() override { ++stops; }
    bool isLoading() const override { return loading; }
    double estimatedProgress() const override { return progress; }
    sigc::signal<void(double)>& signalEstimatedProgress() override { return progressSignal; }
    // Answers before returning, so the probe times seen by the tests depend on the coordinator's
    // own 0.18 s interval alone.
    void runReadinessProbe(std::function<void(bool)> done) override {
        ++probes;
        bool answer = laterAnswer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        done(answer);
    }
    void runBackgroundNeutralizer() override { ++neutralizerRuns; }
    void clearNavigationDelegate() override { delegateCleared = true; }
};

const Url kLiveLink = *Url::parse("https://www.figma.com/proto/AbC/Shop?node-id=1-2");

// Tests act as the web view by calling the did… methods themselves. `progress` and `readyCount`
// collect what an owner of the preview would be told.
class CoordinatorTest : public ::testing::Test {
protected:
    VirtualScheduler clock;
    ScopedMainScheduler scoped{clock};
    // The fixture keeps the page in a shared pointer of its own, which one test resets to make the
    // page disappear.
    std::shared_ptr<FakeLivePage> page = std::make_shared<FakeLivePage>();
    std::shared_ptr<FigmaPrototypeLivePreviewCoordinator> coordinator =
        std::make_shared<FigmaPrototypeLivePreviewCoordinator>();
    std::vector<double> progress;
    int readyCount = 0;

    void SetUp() override {
        coordinator->setPage(page);
        coordinator->onProgress = [this](double p) { progress.push_back(p); };
        coordinator->onReady = [this] { ++readyCount; };
    }

    // A normal navigation up to its finish.
    void loadAndFinish() {
        coordinator->loadEmbedIfNeeded(kLiveLink);
        // Runs what the load posted for a later turn before the navigation begins, so that it
        // cannot be mixed up with later reports.
        clock.runDue();
        coordinator->didStartProvisionalNavigation();
        coordinator->didCommitNavigation();
        coordinator->didFinishNavigation();
    }
};

// Observed progress is scaled by 0.92 with a floor of 0.04: 0.5 gives 0.46, and 0.02 gives 0.0184,
// raised to 0.04. The commit uses the same scale with a floor of 0.32. Probing adds 0.0005 an
// attempt to 0.97 and stops at 0.99, which leaves 1.0 for the reveal.
TEST(FigmaProgressMapping, MapsEachPhaseIntoItsBand) {
    const std::pair<double, double> observed[] = {{0, 0.04}, {0.02, 0.04}, {0.5, 0.46}, {1.0, 0.92}};
    for (auto [in, out] : observed) EXPECT_DOUBLE_EQ(figmaObservedProgress(in), out) << in;
    EXPECT_DOUBLE_EQ(figmaCommitProgress(0.1), 0.32);
    EXPECT_DOUBLE_EQ(figmaCommitProgress(0.5), 0.46);
    const std::pair<int, double> probing[] = {{0, 0.97}, {1, 0.9705}, {10, 0.975}, {40, 0.99}, {1000, 0.99}};
    for (auto [attempt, out] : probing) EXPECT_DOUBLE_EQ(figmaProbingProgress(attempt), out) << attempt;
}

// Attempts count from 0, so attempt 9 is the tenth probe. Three successes in a row are needed in
// both modes; an interactive preview also waits for attempt 9 and has no way out without the
// successes, while a non-interactive one reveals at attempt 28 whatever the probes said.
TEST(FigmaRevealRule, InteractiveWaitsForTenProbesNonInteractiveGivesUpAfter28) {
    struct Case {
        bool interactive;
        int attempt, inARow;
        bool reveals;
    } cases[] = {
        {true, 2, 3, false}, {true, 8, 9, false}, {true, 9, 3, true},  {true, 9, 2, false},
        {true, 500, 2, false}, {false, 2, 3, true}, {false, 27, 0, false}, {false, 28, 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(figmaPreviewReveals(c.interactive, c.attempt, c.inARow), c.reveals)
            << c.interactive << " " << c.attempt << " " << c.inARow;
}

TEST(FigmaRenderSize, RoundsHalfAwayAndNeverGoesBelowOnePoint) {
    EXPECT_EQ(figmaRenderSize({0, 0}), (Size{1, 1}));
    EXPECT_EQ(figmaRenderSize({1439.5, 899.4}), (Size{1440, 899}));
    EXPECT_EQ(figmaRenderSize({375, 812}), (Size{375, 812}));
}

TEST_F(CoordinatorTest, InteractivePreviewThatPassesAtOnceRevealsOnlyAtTheTenthProbe) {
    coordinator->isInteractivePreview = true;
    loadAndFinish();
    // The first probe needs no wait, so the tenth comes at 9 × 0.18 = 1.62 s. Stopping a
    // millisecond before and after that pins it down.
    clock.advance(9 * 0.18 - 0.001);
    EXPECT_EQ(readyCount, 0);
    EXPECT_EQ(page->probes, 9);
    clock.advance(0.002);
    EXPECT_EQ(readyCount, 1);
    EXPECT_EQ(page->probes, 10);
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_TRUE(coordinator->didRevealCurrentNavigation);
    clock.advance(10);
    EXPECT_EQ(page->probes, 10);  // probing ends with the reveal
    EXPECT_EQ(readyCount, 1);
}

TEST_F(CoordinatorTest, InteractivePreviewThatNeverPassesKeepsProbing) {
    coordinator->isInteractivePreview = true;
    page->laterAnswer = false;
    loadAndFinish();
    clock.advance(60);
    EXPECT_EQ(readyCount, 0);
    // 60 s at 0.18 s a probe is about 333 probes; the loose bound shows that probing goes on
    // without fixing the exact number.
    EXPECT_GT(page->probes, 300);
    EXPECT_DOUBLE_EQ(progress.back(), 0.99);
}

TEST_F(CoordinatorTest, NonInteractivePreviewThatNeverPassesRevealsAtProbe28) {
    page->laterAnswer = false;
    loadAndFinish();
    clock.advance(28 * 0.18 - 0.001);
    EXPECT_EQ(readyCount, 0);
    clock.advance(0.002);
    EXPECT_EQ(readyCount, 1);
    // Attempt 28 is the 29th probe because attempts count from 0; it falls at 28 × 0.18 = 5.04 s.
    EXPECT_EQ(page->probes, 29);
}

TEST_F(CoordinatorTest, AFailedProbeRestartsTheCountOfSuccesses) {
    page->answers = {true, false, true, true, true};
    // Once the five listed answers are used up the probes fail, so a reveal can only come from
    // that list.
    page->laterAnswer = false;
    loadAndFinish();
    // Four probes have run by now, with two successes since the failure. Counting successes in
    // total would already give three and reveal too early.
    clock.advance(3 * 0.18 + 0.001);
    EXPECT_EQ(readyCount, 0);
    clock.advance(0.18);
    EXPECT_EQ(readyCount, 1);  // on the fifth answer, the third success in a row
    EXPECT_EQ(page->probes, 5);
}

TEST_F(CoordinatorTest, ATrueAnswerCountsOnlyWhenThePageHasLoaded) {
    coordinator->isInteractivePreview = true;
    page->loading = true;
    loadAndFinish();
    // The probes answer true all this time, but a page that is still loading makes them count for
    // nothing. The wait also passes the tenth probe, so later only the three successes are
    // missing.
    clock.advance(3);
    EXPECT_EQ(readyCount, 0);
    page->loading = false;
    page->progress = 0.98;
    clock.advance(1);
    EXPECT_EQ(readyCount, 0);
    page->progress = 0.99;
    // 0.99 is the lowest progress that counts as loaded, and the count starts from zero here, so
    // three more probes are needed.
    clock.advance(0.18 * 3 + 0.01);
    EXPECT_EQ(readyCount, 1);
}

TEST_F(CoordinatorTest, ReportsProgressInOrderOfANormalLoad) {
    coordinator->loadEmbedIfNeeded(kLiveLink);
    clock.runDue();
    page->progress = 0.2;
    coordinator->didStartProvisionalNavigation();
    coordinator->didCommitNavigation();
    page->progress = 1.0;
    coordinator->didFinishNavigation();
    clock.advance(0.18 * 3);
    // 0.04 is reported twice up to the provisional start. The commit would give 0.2 × 0.92 = 0.184
    // and is raised to 0.32, the finish gives 0.96, the first two probes 0.97 and 0.9705, and the
    // third success 1.0.
    const std::vector<double> expected{0.04, 0.04, 0.32, 0.96, 0.97, 0.9705, 1.0};
    ASSERT_EQ(progress.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(progress[i], expected[i], 1e-12) << i;
    ASSERT_EQ(page->loads.size(), 1u);
    EXPECT_EQ(page->loads[0], "https://www.figma.com/proto/AbC/Shop?node-id=1-2&hide-ui=1&scaling=scale-down-width"
                              "&content-scaling=fixed");
}

TEST_F(CoordinatorTest, NeutralisesTheBackgroundAtCommitAndFiveTimesAfterTheFinish) {
    page->laterAnswer = false;
    coordinator->isInteractivePreview = true;
    coordinator->loadEmbedIfNeeded(kLiveLink);
    coordinator->didStartProvisionalNavigation();
    coordinator->didCommitNavigation();
    EXPECT_EQ(page->neutralizerRuns, 1);
    coordinator->didFinishNavigation();
    clock.advance(1.0);
    // One run at the commit and four since the finish; the fifth after the finish falls between
    // 1.0 and 1.2 s.
    EXPECT_EQ(page->neutralizerRuns, 5);
    clock.advance(0.2);
    EXPECT_EQ(page->neutralizerRuns, 6);
    // A new navigation retires the pending ones.
    coordinator->didFinishNavigation();
    // Starting again right after the finish leaves the count at 6, so none of the five runs
    // happens inside didFinishNavigation itself; all are scheduled and can be retired.
    coordinator->didStartProvisionalNavigation();
    clock.advance(2);
    EXPECT_EQ(page->neutralizerRuns, 6);
}

TEST_F(CoordinatorTest, ObservedProgressIsReportedOnALaterTurn) {
    coordinator->observeProgress();
    EXPECT_TRUE(progress.empty());
    clock.runDue();
    EXPECT_EQ(progress, std::vector<double>{0.92});  // the initial value (1.0)
    page->progressSignal.emit(0.5);
    // Reports go out in the order of the signals, and a value lower than the one before is passed
    // on too: 0.01 comes out as the floor of 0.04.
    page->progressSignal.emit(0.01);
    clock.runDue();
    EXPECT_EQ(progress, (std::vector<double>{0.92, 0.46, 0.04}));
    coordinator->invalidateProgressObservation();
    page->progressSignal.emit(0.5);
    clock.runDue();
    EXPECT_EQ(progress.size(), 3u);
}

TEST_F(CoordinatorTest, TheSameLinkIsNotLoadedAgainAndKeepsItsReadiness) {
    loadAndFinish();
    clock.advance(1);
    ASSERT_EQ(readyCount, 1);
    // The second call must neither reload nor reset the reveal, because no navigation would follow
    // to make the preview ready again.
    coordinator->loadEmbedIfNeeded(kLiveLink);
    clock.advance(5);
    EXPECT_EQ(page->loads.size(), 1u);
    EXPECT_TRUE(coordinator->didRevealCurrentNavigation);
    EXPECT_EQ(readyCount, 1);
}

TEST_F(CoordinatorTest, AFailedLoadReportsZeroAndNeverReady) {
    coordinator->loadEmbedIfNeeded(kLiveLink);
    coordinator->didStartProvisionalNavigation();
    coordinator->didFailNavigation();
    clock.advance(20);
    EXPECT_DOUBLE_EQ(progress.back(), 0.0);
    EXPECT_EQ(readyCount, 0);
}

// A page whose process ended while probing: its probes end and it shows as a failed load; its
// owner may load it once more, which probes and reveals anew.
TEST_F(CoordinatorTest, APageWhoseProcessEndedStopsProbingAndCanBeLoadedAgain) {
    coordinator->isInteractivePreview = true;
    int terminations = 0;
    coordinator->onTerminated = [&] { ++terminations; };
    loadAndFinish();
    // Only the probes at 0, 0.18 and 0.36 s have run, well short of the ten an interactive preview
    // needs, so it has not been revealed when the process ends.
    clock.advance(0.5);
    coordinator->didTerminateWebContent();
    EXPECT_EQ(terminations, 1);
    EXPECT_DOUBLE_EQ(progress.back(), 0.0);
    const int probesSoFar = page->probes;
    clock.advance(5);
    EXPECT_EQ(page->probes, probesSoFar);
    EXPECT_EQ(readyCount, 0);

    // The same link is loaded again here, although loadEmbedIfNeeded would skip it as already
    // loaded. The coordinator does not do this by itself; the load count rises only after this
    // call.
    coordinator->reloadAfterTermination();
    ASSERT_EQ(page->loads.size(), 2u);
    EXPECT_EQ(page->loads[1], page->loads[0]);
    coordinator->didStartProvisionalNavigation();
    coordinator->didCommitNavigation();
    coordinator->didFinishNavigation();
    clock.advance(5);
    EXPECT_EQ(readyCount, 1);

    // Without an owner that listens, the end is only a failed load.
    coordinator->onTerminated = nullptr;
    coordinator->didTerminateWebContent();
    EXPECT_DOUBLE_EQ(progress.back(), 0.0);
    EXPECT_EQ(page->loads.size(), 2u);
}

TEST_F(CoordinatorTest, ANewNavigationDropsTheProbesOfTheOldOne) {
    coordinator->isInteractivePreview = true;
    loadAndFinish();
    clock.advance(0.5);
    // No finish follows this start, so nothing begins a new round of probes and the count has to
    // stand still.
    coordinator->didStartProvisionalNavigation();  // a script redirect, say
    const int probesSoFar = page->probes;
    clock.advance(5);
    EXPECT_EQ(page->probes, probesSoFar);
    EXPECT_EQ(readyCount, 0);
}

TEST_F(CoordinatorTest, LinksOtherThanFigmaPrototypesAreNotLoaded) {
    coordinator->observeProgress();
    // The path looks like a prototype's, so it is the host that gets this link refused.
    coordinator->loadEmbedIfNeeded(*Url::parse("https://example.com/proto/AbC"));
    coordinator->observeProgress();
    page->progressSignal.emit(0.3);
    clock.runDue();
    EXPECT_TRUE(page->loads.empty());
    EXPECT_EQ(progress.back(), 0.0);  // the web view's own progress says nothing about a refused link

    FigmaPrototypeLivePreviewCoordinator::setLinkCheckForTesting([](const Url& u) { return u.host() == "127.0.0.1"; });
    coordinator->loadEmbedIfNeeded(*Url::parse("http://127.0.0.1:8080/proto/AbC"));
    // The check is static and shared by all coordinators, so it is put back here; otherwise later
    // tests in the same process would run with the loopback rule.
    FigmaPrototypeLivePreviewCoordinator::setLinkCheckForTesting(nullptr);
    EXPECT_EQ(page->loads.size(), 1u);
}

TEST_F(CoordinatorTest, DismantlingRetiresEverythingAndStopsThePage) {
    coordinator->isInteractivePreview = true;
    loadAndFinish();
    clock.advance(0.5);
    // Comes in the middle of probing, so there is scheduled work to retire. The callbacks are
    // cleared as well, which releases whatever they captured.
    coordinator->dismantle();
    const int probesSoFar = page->probes;
    clock.advance(5);
    EXPECT_EQ(page->probes, probesSoFar);
    EXPECT_EQ(page->stops, 1);
    EXPECT_TRUE(page->delegateCleared);
    EXPECT_FALSE(coordinator->loadedURL);
    EXPECT_FALSE(coordinator->onReady);
    EXPECT_EQ(readyCount, 0);
}

TEST_F(CoordinatorTest, ProbesEndWhenThePageIsGone) {
    coordinator->isInteractivePreview = true;
    loadAndFinish();
    clock.advance(0.5);
    // Drops the fixture's reference. If the coordinator kept the page alive, probing would go on,
    // reach the tenth success within the five seconds and report ready.
    page.reset();
    clock.advance(5);
    EXPECT_EQ(readyCount, 0);
}

TEST(FigmaPolicy, PreviewsNeverHandLinksToTheDesktop) {
    FigmaPrototypeLivePreviewCoordinator coordinator;
    // The user gesture is set to show that even a deliberate click on a mail link is cancelled.
    EXPECT_EQ(coordinator.decidePolicy({.url = "mailto:a@example.com", .isUserGesture = true}),
              NavigationDecision::cancel);
    EXPECT_EQ(coordinator.decidePolicy({.url = "https://www.figma.com/proto/x"}), NavigationDecision::allow);
    EXPECT_EQ(coordinator.decidePolicy({.url = "https://www.pornhub.com/"}), NavigationDecision::cancel);
}

}  // namespace
}  // namespace velra
