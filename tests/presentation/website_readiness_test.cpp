#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

#include "core/Scheduler.h"
#include "presentation/WebsitePresentationReadiness.h"

namespace velra {
namespace {

// Answers probes from a script of samples; the answer arrives on a later turn like a real one.
class ReadinessTest : public ::testing::Test {
protected:
    VirtualScheduler clock;
    ScopedMainScheduler scoped{clock};
    std::deque<bool> answers;
    bool laterAnswer = true;
    bool loading = false;
    double progress = 1.0;
    int probes = 0;
    int readyCount = 0;

    WebsitePresentationReadiness readiness{[this](std::function<void(WebsiteReadinessSample)> done) {
        ++probes;
        bool answer = laterAnswer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        done({answer, loading, progress});
    }};

    void load(const char* url = "https://example.com/") {
        readiness.loadIfNeeded(url, [this] { ++readyCount; });
    }
};

TEST(WebsiteReadinessSuccess, NeedsTrueFromAPageThatIsNotLoadingAndHasItsBytes) {
    EXPECT_TRUE(isWebsiteReadinessSuccess({true, false, 0.99}));
    EXPECT_FALSE(isWebsiteReadinessSuccess({true, true, 1.0}));
    EXPECT_FALSE(isWebsiteReadinessSuccess({true, false, 0.98}));
    EXPECT_FALSE(isWebsiteReadinessSuccess({false, false, 1.0}));
}

TEST_F(ReadinessTest, ThreeSuccessesInARowReportOnce) {
    load();
    readiness.didStartProvisionalNavigation();
    readiness.didFinishNavigation();
    clock.advance(0.16 * 2 - 0.001);
    EXPECT_EQ(readyCount, 0);
    clock.advance(0.002);
    EXPECT_EQ(readyCount, 1);
    EXPECT_EQ(probes, 3);
    clock.advance(10);  // no fourth probe, and the fallback was cancelled
    EXPECT_EQ(probes, 3);
    EXPECT_EQ(readyCount, 1);
    EXPECT_FALSE(readiness.hasPendingFallback());
}

TEST_F(ReadinessTest, AFalseAnswerRestartsTheCount) {
    answers = {true, true, false, true, true, true};
    laterAnswer = false;
    load();
    readiness.didFinishNavigation();
    clock.advance(0.16 * 5 - 0.001);
    EXPECT_EQ(readyCount, 0);
    clock.advance(0.002);
    EXPECT_EQ(readyCount, 1);
    EXPECT_EQ(probes, 6);
}

TEST_F(ReadinessTest, APageThatNeverPassesReportsAfter48ProbesOrEightSeconds) {
    laterAnswer = false;
    load();
    clock.advance(1.0);  // the page finishes late: 48 probes would end after 8 s
    readiness.didFinishNavigation();
    clock.advance(7.0 - 0.001);
    EXPECT_EQ(readyCount, 0);
    clock.advance(0.002);
    EXPECT_EQ(readyCount, 1);  // the fallback, 8 s after the load

    // A page that finishes at once runs out of probes first: 48 probes, 0.16 s apart, then the
    // report 0.16 s after the last one, at 7.68 s.
    readyCount = 0;
    probes = 0;
    load("https://example.org/");
    readiness.didFinishNavigation();
    clock.advance(48 * 0.16 - 0.001);
    EXPECT_EQ(readyCount, 0);
    clock.advance(0.002);
    EXPECT_EQ(readyCount, 1);
    EXPECT_EQ(probes, 48);
}

TEST_F(ReadinessTest, ANavigationStartRestartsTheFallbackAndDropsOlderProbes) {
    laterAnswer = false;
    load();
    readiness.didFinishNavigation();
    clock.advance(5);
    readiness.didStartProvisionalNavigation();  // a script redirect
    const int probesSoFar = probes;
    clock.advance(7.9);
    EXPECT_EQ(probes, probesSoFar);
    EXPECT_EQ(readyCount, 0);
    clock.advance(0.2);
    EXPECT_EQ(readyCount, 1);
}

TEST_F(ReadinessTest, AFailedNavigationReportsAtOnce) {
    load();
    readiness.didStartProvisionalNavigation();
    readiness.didFailNavigation();
    EXPECT_EQ(readyCount, 1);
    readiness.didFailNavigation();
    clock.advance(10);
    EXPECT_EQ(readyCount, 1);
}

TEST_F(ReadinessTest, TheSameAddressNeitherReloadsNorResets) {
    load();
    readiness.didFinishNavigation();
    clock.advance(1);
    ASSERT_EQ(readyCount, 1);
    int otherCalls = 0;
    EXPECT_FALSE(readiness.loadIfNeeded("https://example.com/", [&] { ++otherCalls; }));
    EXPECT_TRUE(readiness.didReportReady);
    // Navigations after readiness change nothing.
    readiness.didStartProvisionalNavigation();
    readiness.didFinishNavigation();
    readiness.didFailNavigation();
    clock.advance(10);
    EXPECT_EQ(readyCount, 1);
    EXPECT_EQ(otherCalls, 0);

    EXPECT_TRUE(readiness.loadIfNeeded("https://example.com/other", [&] { ++otherCalls; }));
    EXPECT_FALSE(readiness.didReportReady);
    clock.advance(8);
    EXPECT_EQ(otherCalls, 1);
}

TEST_F(ReadinessTest, TearDownRetiresProbesAndTheFallback) {
    laterAnswer = false;
    load();
    readiness.didFinishNavigation();
    clock.advance(0.5);
    readiness.tearDown();
    const int probesSoFar = probes;
    clock.advance(10);
    EXPECT_EQ(probes, probesSoFar);
    EXPECT_EQ(readyCount, 0);
    EXPECT_FALSE(readiness.loadedURL);
}

TEST(WebsiteReadinessLifetime, AnswersAfterTheReadinessIsGoneAreIgnored) {
    VirtualScheduler clock;
    ScopedMainScheduler scoped{clock};
    std::function<void(WebsiteReadinessSample)> pending;
    int readyCount = 0;
    {
        WebsitePresentationReadiness readiness{[&](auto done) { pending = std::move(done); }};
        readiness.loadIfNeeded("https://example.com/", [&] { ++readyCount; });
        readiness.didFinishNavigation();
    }
    pending({true, false, 1.0});
    clock.advance(10);
    EXPECT_EQ(readyCount, 0);
}

// A failed main page is told in the engine's words only when its navigation had started: before
// that the web engine never asked for the page (its process was not up by the time-out), whatever
// its time-out says about the server. Every new load, reload and tear-down starts unasked.
TEST_F(ReadinessTest, AFailureBeforeTheNavigationStartedSaysThePageWasNeverRequested) {
    const WebsiteLoadFailure neverAsked{WebsitePresentationReadiness::kNeverRequestedReason, false};
    const std::string timedOut = "The server did not answer in time";

    load();
    clock.advance(35);  // the fallback revealed the view meanwhile; the engine still has not started
    EXPECT_EQ(readiness.loadFailure(timedOut), neverAsked);

    readiness.didStartProvisionalNavigation();
    EXPECT_EQ(readiness.loadFailure(timedOut), (WebsiteLoadFailure{timedOut, true}));
    EXPECT_EQ(readiness.loadFailure("Connection refused"), (WebsiteLoadFailure{"Connection refused", true}));

    readiness.restart();  // the page's process ended: loaded again from a new one
    EXPECT_EQ(readiness.loadFailure(timedOut), neverAsked);
    readiness.didStartProvisionalNavigation();
    readiness.tearDown();
    load("https://example.org/");
    EXPECT_EQ(readiness.loadFailure(timedOut), neverAsked);
}

}  // namespace
}  // namespace velra
