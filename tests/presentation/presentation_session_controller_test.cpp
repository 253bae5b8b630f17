/*
 * Drives a PresentationSessionController through whole presentations on a virtual clock, with a
 * fake environment and scripted random draws. A typical test starts a presentation, reports its
 * content ready or failed under the id it was given, advances the clock past a deadline, and reads
 * the controller's published values. Environment and window calls land in one shared log, and some
 * tests add observers that write to the same log, so the order of calls and publications can be
 * compared as one list. Timed work moves only when a test advances the scheduler, which is why
 * limits can be checked a millisecond before and exactly at their time. A second start in the same
 * test goes through the stop of the first session, so state must be read afresh after it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "presentation/PresentationFakes.h"
#include "presentation/PresentationSessionController.h"
#include "presentation/WebsitePresentationReadiness.h"
#include "ui/ViewAnimation.h"

namespace velra {
namespace {

using testing::FakePresentationEnvironment;
using testing::FakePresentationWindow;
using testing::HeadlessSurface;
using testing::ScriptedRandomSource;

// An aggregate with defaults, so a test names only the fields it depends on with designated
// initialisers, which must follow the declaration order. An omitted field means a plain 800 x 600
// website outside presentation mode, without zoom.
struct StartOptions {
    PresentationLoadingKind kind = PresentationLoadingKind::website;
    bool hasShadow = false;
    bool fullScreen = false;
    bool showsDock = false;
    bool canZoom = false;
    double width = 800, height = 600, cornerRadius = 18;
};

// Members are destroyed in reverse order of declaration. The controller is declared last, so it
// goes first, while the scheduler, environment and random source it works with still exist.
class PresentationControllerTest : public ::testing::Test {
protected:
    void SetUp() override { makeController(); }

    // The old controller is destroyed before the new one is built, so the two never overlap on the
    // shared environment. The random source is passed in here, so a test that replaces it must
    // call this again for the change to count.
    void makeController() {
        controller.reset();
        controller = std::make_unique<PresentationSessionController>(env, random);
    }

    // Gives each presentation a fresh id and returns it, because readiness and failure reports are
    // matched against it. The surface is not handed back; tests that fire surface callbacks call
    // startPresentation themselves.
    Uuid start(StartOptions o = {}) {
        const Uuid id = Uuid::generate();
        controller->startPresentation(std::make_shared<HeadlessSurface>(), id, o.kind, o.hasShadow, o.fullScreen,
                                      o.showsDock, o.canZoom, o.width, o.height, o.cornerRadius);
        return id;
    }

    // Looks up the newest window at each call, so after another start it gives a different one. It
    // is null when no window was made. A result kept in a variable also keeps that window alive
    // after the controller has let go of it.
    std::shared_ptr<FakePresentationWindow> window() { return env->lastWindow(); }

    // Log entries after the first one equal to `from`.
    std::vector<std::string> logSince(size_t mark) const {
        // The mark is a log size taken earlier, used as an index: with a mark of 5 the result
        // begins at the sixth entry. It must not exceed the current size. The result is a copy, so
        // later calls do not change it.
        return {env->log->begin() + static_cast<long>(mark), env->log->end()};
    }

    // Time stands still until a test calls runDue, advance or advanceTo, so no test waits for real
    // seconds.
    VirtualScheduler scheduler;
    // Declared after the scheduler it refers to, so that it is destroyed before it.
    ScopedMainScheduler scope{scheduler};
    std::shared_ptr<FakePresentationEnvironment> env = std::make_shared<FakePresentationEnvironment>();
    // The integer draw of 0 gives the shortest pause between progress steps and the real draw of
    // 0.1 the smallest fraction, which makes the first step predictable.
    std::shared_ptr<ScriptedRandomSource> random =
        std::make_shared<ScriptedRandomSource>(std::deque<int>{0}, std::deque<double>{0.1});
    std::unique_ptr<PresentationSessionController> controller;
};

TEST_F(PresentationControllerTest, StartRunsItsStepsInOrderAndPublishesPresenting) {
    // With reduced motion the entrance finishes inside the start call, so the log holds the whole
    // sequence without any advance of the clock.
    env->reducesMotion = true;
    // Writes into the environment's own log, which shows where the publication falls among the
    // window calls: after the window has its place, before it is ordered to the front.
    controller->isPresenting.observe([this](const bool& v) { env->log->push_back(v ? "presenting" : "idle"); });
    start({.kind = PresentationLoadingKind::website, .hasShadow = true, .fullScreen = true, .width = 800, .height = 600});

    // Centred on the whole screen in presentation mode: (1920-800)/2, (1080-600)/2.
    const std::vector<std::string> expected = {
        "env.screen",          "env.mainWindow",          "env.options(above,skip)", "env.makeWindow",
        "window.origin(560,240)", "presenting",            "window.alpha(0.00)",     "window.origin(560,252)",
        "window.orderFront",   "window.invalidateShadow", "window.origin(560,240)",  "window.alpha(1.00)",
        "window.invalidateShadow"};
    // The initial stop publishes "idle" before anything else.
    auto log = *env->log;
    // The idle entries are removed wherever they stand, so the comparison covers only the start's
    // own steps.
    log.erase(std::remove(log.begin(), log.end(), "idle"), log.end());
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(controller->isPresenting.get());
    // The options in force before the start are kept, here the defaults, because the stop puts
    // them back.
    EXPECT_EQ(controller->previousPresentationOptions(), PresentationOptions{});
    EXPECT_TRUE(window()->usesUnconstrainedPresentationFrame);
    EXPECT_EQ(window()->configuration.contentsScale, 1);
    EXPECT_EQ(window()->configuration.cornerRadius, 18);
    // The shadow is refreshed once more on the next turn while the window shows.
    scheduler.runDue();
    EXPECT_EQ(window()->shadowInvalidations, 4);  // twice at once, twice on the next turn
}

// Outside presentation mode no earlier options are recorded. That absence is what later tells a
// stop that there is nothing to restore.
TEST_F(PresentationControllerTest, StartWithoutPresentationModeLeavesOptionsAndUsesTheVisibleFrame) {
    env->reducesMotion = true;
    start({.fullScreen = false, .width = 801, .height = 601});
    EXPECT_FALSE(controller->previousPresentationOptions());
    EXPECT_EQ(env->options, PresentationOptions{});
    EXPECT_FALSE(window()->usesUnconstrainedPresentationFrame);
    // Visible frame (0, 32, 1920, 1048): x = round(559.5) = 560, y = round(32 + 524 - 300.5) = 256.
    EXPECT_EQ(window()->frame().origin(), (Point{560, 256}));
}

// The origin is the area's origin plus half the size difference, rounded in device pixels. A
// window wider than its area starts to the left of it: 1920 + (1280 - 1440) / 2 = 1840. On a
// screen left of the main one, -1280 + (1280 - 401) / 2 = -840.5 becomes -841.
TEST_F(PresentationControllerTest, OriginIsOnWholeDevicePixels) {
    struct Case {
        Rect area;
        Size size;
        double scale;
        Point expected;
    };
    const Case cases[] = {
        {{0, 0, 1920, 1080}, {800, 600}, 1, {560, 240}},
        {{0, 0, 1920, 1080}, {801, 601}, 1, {560, 240}},    // 559.5 and 239.5 round away from zero
        {{0, 0, 1920, 1080}, {801, 601}, 2, {559.5, 239.5}},  // half points are whole pixels at 2x
        {{0, 0, 1920, 1080}, {800.3, 600}, 2, {560, 240}},   // 559.85 -> 1119.7 px -> 1120 px
        {{1920, 24, 1280, 776}, {1440, 744}, 0.5, {1840, 40}},  // a scale below 1 counts as 1
        {{-1280, 0, 1280, 1024}, {401, 300}, 1, {-841, 362}},  // -840.5 rounds away from zero
    };
    for (const auto& c : cases)
        EXPECT_EQ(PresentationSessionController::centredOrigin(c.area, c.size, c.scale), c.expected)
            << c.area.x << "," << c.size.width << "@" << c.scale;
}

TEST_F(PresentationControllerTest, WithoutAScreenNothingStarts) {
    // The start gives up before it makes a window or takes the id as active.
    env->screen.reset();
    start();
    EXPECT_FALSE(controller->isPresenting.get());
    EXPECT_EQ(window(), nullptr);
    EXPECT_FALSE(controller->activePresentationID());
    // Twenty seconds is past the 15 s limit of the slow-loading notice, so a timer left running by
    // the abandoned start would show up here.
    scheduler.advance(20);
    EXPECT_FALSE(controller->presentationLoadingError.get());
}

TEST_F(PresentationControllerTest, EntranceFadesAndRisesWithACompositor) {
    start({.width = 800, .height = 600});
    auto w = window();
    const Point place{560, 256};
    EXPECT_EQ(w->alpha, 0);
    // Coordinates grow downwards, so the window begins 12 points below its place and rises while
    // it fades in.
    EXPECT_EQ(w->frame().origin(), (Point{place.x, place.y + 12}));
    // Part way through, both alpha and position must lie strictly between their start and end
    // values, which rules out a jump.
    scheduler.advance(0.15);
    EXPECT_GT(w->alpha, 0.3);
    EXPECT_LT(w->alpha, 1);
    EXPECT_GT(w->frame().y, place.y);
    EXPECT_LT(w->frame().y, place.y + 12);
    // 0.15 + 0.16 = 0.31 s, when the animation has reached its end but the settle step has not yet
    // run.
    scheduler.advance(0.16);
    EXPECT_EQ(w->alpha, 1);
    EXPECT_EQ(w->frame().origin(), place);
    // The settle step at 0.32 s puts it there outright.
    const size_t mark = env->log->size();
    // Brings the total to 0.33 s, past the settle step. It sets position and alpha again although
    // both are already right, so the end state does not depend on the last animation frame.
    scheduler.advance(0.02);
    EXPECT_EQ(logSince(mark), (std::vector<std::string>{"window.origin(560,256)", "window.alpha(1.00)"}));
}

TEST_F(PresentationControllerTest, EntranceIsImmediateWithReducedMotionOrWithoutCompositor) {
    for (int variant = 0; variant < 2; ++variant) {
        // Reduced motion with a compositor, then no compositor at all.
        env->reducesMotion = variant == 0;
        env->compositing = variant == 0;
        // The second pass starts while the first presentation still runs and so replaces it. The
        // checks ask for the window again each time.
        start({.width = 800, .height = 600});
        EXPECT_EQ(window()->alpha, 1) << variant;
        EXPECT_EQ(window()->frame().origin(), (Point{560, 256})) << variant;
        // Taken after the start, whose own origin calls are legitimate; only moves logged later
        // count as animation.
        const size_t mark = env->log->size();
        scheduler.advance(1);
        // Nothing animates afterwards.
        for (const auto& entry : logSince(mark)) EXPECT_EQ(entry.rfind("window.origin", 0), std::string::npos) << entry;
    }
}

TEST_F(PresentationControllerTest, StopRunsItsStepsInOrderAndBringsTheMainWindowBack) {
    env->reducesMotion = true;
    start({.fullScreen = true});
    // Holding the window keeps it alive through the stop, so its callbacks can still be examined
    // afterwards.
    auto w = window();
    // The observers are attached after the start, so what the start itself published stays out of
    // the log. Each writes a distinct word, which fixes the order of the state resets as well as
    // that of the window calls.
    controller->isPresentationContentReady.observe([this](const bool& v) { env->log->push_back(v ? "ready" : "notReady"); });
    controller->presentationLoadingProgress.observe([this](const double& p) { env->log->push_back("progress" + std::to_string(p).substr(0, 3)); });
    controller->presentationLoadingError.observe([this](const auto& e) { env->log->push_back(e ? "error" : "noError"); });
    controller->isPresentationTutorialVisible.observe([this](const bool& v) { env->log->push_back(v ? "tutorial" : "noTutorial"); });
    controller->presentationTutorialStep.observe([this](const auto& s) { env->log->push_back(std::string("step.") + std::string(toString(s))); });
    controller->isPresenting.observe([this](const bool& v) { env->log->push_back(v ? "presenting" : "idle"); });

    const size_t mark = env->log->size();
    // The argument asks for the main window to come back. That happens last, after the options are
    // restored and the state is reset, so an observer of isPresenting already sees idle when the
    // main window is raised.
    controller->stopPresentation(true);
    EXPECT_EQ(logSince(mark), (std::vector<std::string>{"window.orderOut", "window.releaseContent",
                                                         "env.options(normal,listed)", "notReady", "progress0.0",
                                                         "noError", "noTutorial", "step.capture", "idle",
                                                         "main.orderFront"}));
    // The key callbacks are cleared because the window can outlive the session, as it does here,
    // and a late key press must not reach a session that has ended.
    EXPECT_FALSE(w->onCommandQ);
    EXPECT_FALSE(w->onCommandArrow);
    EXPECT_EQ(controller->presentationWindow(), nullptr);  // the controller let go of it
    EXPECT_FALSE(controller->activePresentationID());
    EXPECT_FALSE(controller->previousPresentationOptions());
    EXPECT_FALSE(controller->presentationWindowCanZoom());
}

// A stop is allowed at any time. Without saved options or a recorded main window it has nothing to
// give back, yet it still brings the published values to their idle state.
TEST_F(PresentationControllerTest, StopWithoutASessionOnlyResetsState) {
    controller->stopPresentation(true);
    for (const auto& entry : *env->log) {
        EXPECT_EQ(entry.rfind("env.options", 0), std::string::npos) << "options restored that were never saved";
        EXPECT_NE(entry, "main.orderFront");  // there was no main window recorded yet
    }
    EXPECT_FALSE(controller->isPresenting.get());
    EXPECT_EQ(controller->presentationLoadingProgress.get(), 0);
}

TEST_F(PresentationControllerTest, StopDoesNotBringBackAMainWindowThatIsGoneOrNotAskedFor) {
    start();
    controller->stopPresentation(false);
    start();
    // The first stop did not ask for the main window. This one asks, but the window no longer
    // exists, so both conditions are needed before it is raised.
    env->main->alive = false;
    controller->stopPresentation(true);
    for (const auto& entry : *env->log) EXPECT_NE(entry, "main.orderFront");
}

TEST_F(PresentationControllerTest, SecondStartReplacesTheFirstWithoutTheMainWindow) {
    env->reducesMotion = true;
    const Uuid first = start({.fullScreen = true});
    // This is a weak reference, unlike the result of window(), so the test itself does not keep
    // the first window alive and can see that the controller released it.
    auto firstWindow = env->windows.back();
    const size_t mark = env->log->size();
    const Uuid second = start({.fullScreen = true});
    auto log = logSince(mark);
    EXPECT_TRUE(firstWindow.expired());
    EXPECT_EQ(log[0], "window.orderOut");
    EXPECT_EQ(log[1], "window.releaseContent");
    EXPECT_EQ(log[2], "env.options(normal,listed)");  // restored...
    EXPECT_NE(std::find(log.begin(), log.end(), "env.options(above,skip)"), log.end());  // ...and applied again
    // The stop inside a start does not ask for the main window, which would otherwise appear for a
    // moment between the two presentations.
    EXPECT_EQ(std::find(log.begin(), log.end(), "main.orderFront"), log.end());
    EXPECT_EQ(controller->activePresentationID(), second);
    // A report for the replaced presentation carries an id that no longer matches, so the second
    // one keeps loading.
    controller->markContentReady(first);
    scheduler.advance(1);
    EXPECT_FALSE(controller->isPresentationContentReady.get());
}

TEST_F(PresentationControllerTest, ProgressCreepsTowardsTheCeilingAndNeverPassesIt) {
    start({.kind = PresentationLoadingKind::image});
    // The start publishes the first value itself, before the observer below is attached, so the
    // recorded updates begin with the first step of the progress task.
    EXPECT_DOUBLE_EQ(controller->presentationLoadingProgress.get(), 0.06);
    std::vector<std::pair<double, double>> updates;  // time, value
    std::vector<double> durations;
    controller->presentationLoadingProgress.observe([&](const double& p) {
        updates.emplace_back(scheduler.now(), p);
        // Reads the animation in force at the moment of publication; -1 would mark a value
        // published without one.
        durations.push_back(currentViewAnimation() ? currentViewAnimation()->duration : -1);
    });
    scheduler.advance(0.1349);
    EXPECT_TRUE(updates.empty());
    // 0.1349 + 0.0001 = 0.135 s, the shortest pause: 135 ms plus the integer draw of 0.
    scheduler.advance(0.0001);
    ASSERT_EQ(updates.size(), 1u);
    // r = 0, u = 0.1: 0.06 + 0.85 * 0.1, animated over 135 / 750 s.
    EXPECT_DOUBLE_EQ(updates[0].second, 0.06 + 0.085);
    // The same 135 ms divided by 750 gives an animation of 0.18 s, longer than the pause, so one
    // movement runs into the next.
    EXPECT_DOUBLE_EQ(durations[0], 0.18);
    // The requested ranges fix the limits: a pause of 135 to 285 ms, and a step of 10 to 26
    // percent of what is left to the ceiling.
    EXPECT_EQ(random->lastIntegerRange, (std::pair<int, int>{0, 150}));
    EXPECT_EQ(random->lastRealRange, (std::pair<double, double>{0.1, 0.26}));

    scheduler.advance(60);
    double previous = 0.06;
    for (const auto& [time, value] : updates) {
        EXPECT_LE(value, 0.91);
        // Each step gains at least 0.006, or whatever remains below 0.91. Without that minimum a
        // fixed share of a shrinking rest would never arrive. From 0.900 the share of 0.1 is only
        // 0.001, so the minimum applies. The 1e-12 allows for floating-point rounding.
        if (previous < 0.91) {
            EXPECT_GE(value - previous, std::min(0.006, 0.91 - previous) - 1e-12) << time;
        }
        previous = value;
    }
    EXPECT_DOUBLE_EQ(controller->presentationLoadingProgress.get(), 0.91);
}

TEST_F(PresentationControllerTest, ProgressUsesTheSameDrawForTheSleepAndTheAnimation) {
    // The largest values of both ranges. The controller must be rebuilt because the fixture's
    // first one was given the old source.
    random = std::make_shared<ScriptedRandomSource>(std::deque<int>{150}, std::deque<double>{0.26});
    makeController();
    start();
    std::optional<Animation> animation;
    controller->presentationLoadingProgress.observe([&](const double&) { animation = currentViewAnimation(); });
    // The pause is now 135 + 150 = 285 ms, so nothing may be published at 0.284 s.
    scheduler.advance(0.284);
    EXPECT_FALSE(animation);
    scheduler.advance(0.001);
    ASSERT_TRUE(animation);
    // 285 / 750 = 0.38 s. A second draw for the animation could differ from the pause, so both
    // must come from one number.
    EXPECT_DOUBLE_EQ(animation->duration, 285.0 / 750.0);
    // The step is 26 percent of the 0.85 between the start value and the ceiling: 0.06 + 0.221 =
    // 0.281.
    EXPECT_DOUBLE_EQ(controller->presentationLoadingProgress.get(), 0.06 + 0.85 * 0.26);
}

TEST_F(PresentationControllerTest, SlowLoadingNoticeAfterFifteenSecondsForWebContentOnly) {
    struct Case {
        PresentationLoadingKind kind;
        bool noticed;
    };
    for (const Case c : {Case{PresentationLoadingKind::website, true}, Case{PresentationLoadingKind::figma, true},
                         Case{PresentationLoadingKind::image, false}}) {
        start({.kind = c.kind});
        // The clock runs on from case to case, so the limits are measured from this start. The
        // start also clears the notice left by the case before.
        const double began = scheduler.now();
        scheduler.advanceTo(began + 14.999);
        EXPECT_FALSE(controller->presentationLoadingError.get());
        scheduler.advanceTo(began + 15);
        // The notice is due at exactly 15 s for a website or a Figma presentation, while an image
        // passes the same moment without one.
        EXPECT_EQ(controller->presentationLoadingError.get().has_value(), c.noticed) << toString(c.kind);
        if (c.noticed) {
            EXPECT_EQ(*controller->presentationLoadingError.get(),
                      "This is taking longer than expected. Check your connection or close the window.");
        }
        // The mark keeps creeping after the notice.
        const double progress = controller->presentationLoadingProgress.get();
        scheduler.advance(1);
        EXPECT_GE(controller->presentationLoadingProgress.get(), progress);
        EXPECT_GT(controller->presentationLoadingProgress.get(), 0.06);
    }
}

TEST_F(PresentationControllerTest, NoNoticeAfterReadinessOrAfterStop) {
    const Uuid id = start();
    scheduler.advance(3);
    controller->markContentReady(id);
    // The clock reaches 23 s after the start, well past the limit, so a timer that readiness had
    // not ended would publish its notice here.
    scheduler.advance(20);
    EXPECT_FALSE(controller->presentationLoadingError.get());

    start();
    scheduler.advance(5);
    controller->stopPresentation(false);
    // The same for a stop: 5 + 20 s would pass the limit of a timer left over from the ended
    // session.
    scheduler.advance(20);
    EXPECT_FALSE(controller->presentationLoadingError.get());
}

TEST_F(PresentationControllerTest, ReadinessAfterTheNoticeClearsIt) {
    const Uuid id = start();
    // One second past the limit, so the notice stands before the page reports.
    scheduler.advance(16);
    ASSERT_TRUE(controller->presentationLoadingError.get());
    controller->markContentReady(id);
    // The report hands its work to a task, so the notice goes on the next turn of the scheduler,
    // without any time passing. Readiness itself follows 0.2 s later.
    scheduler.runDue();
    EXPECT_FALSE(controller->presentationLoadingError.get());
    scheduler.advance(0.2);
    EXPECT_TRUE(controller->isPresentationContentReady.get());
}

TEST_F(PresentationControllerTest, WebsiteReadyTwoTenthsAfterItsReportWithTheMarkFull) {
    const Uuid id = start({.kind = PresentationLoadingKind::website});
    scheduler.advance(1);
    controller->markContentReady(id);
    // Runs the task up to its first sleep: the mark is already full while the content still counts
    // as not ready.
    scheduler.runDue();
    EXPECT_EQ(controller->presentationLoadingProgress.get(), 1);
    // 0.199 s is just short of the 0.2 s sleep and the next millisecond completes it. The tutorial
    // becomes visible together with readiness.
    scheduler.advance(0.199);
    EXPECT_FALSE(controller->isPresentationContentReady.get());
    scheduler.advance(0.001);
    EXPECT_TRUE(controller->isPresentationContentReady.get());
    EXPECT_TRUE(controller->isPresentationTutorialVisible.get());
    EXPECT_EQ(controller->presentationLoadingProgress.get(), 1);
    scheduler.advance(5);  // the progress task is gone
    EXPECT_EQ(controller->presentationLoadingProgress.get(), 1);
}

// An image is ready at the later of 0.5 s after its start and 0.2 s after its report. A report at
// 0.2 s would give 0.4 s, so 0.5 s holds; one at 1.0 s gives 1.2 s, where the minimum no longer
// matters.
TEST_F(PresentationControllerTest, ImageIsNeverRevealedBeforeHalfASecond) {
    struct Case {
        double reportAt;
        double readyAt;
    };
    for (const Case c : {Case{0, 0.5}, Case{0.2, 0.5}, Case{1.0, 1.2}}) {
        const Uuid id = start({.kind = PresentationLoadingKind::image});
        const double began = scheduler.now();
        scheduler.advanceTo(began + c.reportAt);
        controller->markContentReady(id);
        // Each case is tested one millisecond before its time and then exactly at it, which shows
        // both that the wait is kept and that it is no longer than needed.
        scheduler.advanceTo(began + c.readyAt - 0.001);
        EXPECT_FALSE(controller->isPresentationContentReady.get()) << c.reportAt;
        scheduler.advanceTo(began + c.readyAt);
        EXPECT_TRUE(controller->isPresentationContentReady.get()) << c.reportAt;
    }
}

TEST_F(PresentationControllerTest, ReadinessIsAcceptedOnlyForTheActivePresentationOnce) {
    // No presentation: nothing matches.
    controller->markContentReady(Uuid::generate());
    scheduler.advance(1);
    EXPECT_FALSE(controller->isPresentationContentReady.get());

    const Uuid id = start();
    controller->markContentReady(Uuid::generate());
    // A default-constructed id must not match either, although it could be mistaken for "no
    // presentation".
    controller->markContentReady(Uuid());
    scheduler.advance(1);
    EXPECT_FALSE(controller->isPresentationContentReady.get());
    // An accepted report fills the mark to 1 at once, so a lower value shows that neither report
    // started the ready task.
    EXPECT_LT(controller->presentationLoadingProgress.get(), 1);

    // A repeat while the ready task runs, and a report after readiness, change nothing.
    int readyPublications = 0;
    // Adding the bool counts only publications of true. One publication means that the repeated
    // reports started no second ready task.
    controller->isPresentationContentReady.observe([&](const bool& v) { readyPublications += v; });
    controller->markContentReady(id);
    scheduler.advance(0.1);
    controller->markContentReady(id);
    scheduler.advance(0.1);
    controller->markContentReady(id);
    scheduler.advance(1);
    EXPECT_EQ(readyPublications, 1);
}

TEST_F(PresentationControllerTest, ReadinessAfterStopOrDuringAStopDoesNothing) {
    const Uuid id = start();
    controller->stopPresentation(false);
    controller->markContentReady(id);
    scheduler.advance(1);
    EXPECT_FALSE(controller->isPresentationContentReady.get());

    const Uuid second = start();
    controller->markContentReady(second);
    scheduler.advance(0.1);  // the ready task sleeps its 0.2 s
    controller->stopPresentation(false);
    // The stop has to end the sleeping task as well. If it woke after the stop, it would mark
    // content ready that no longer exists and could disturb the progress already reset to 0.
    scheduler.advance(1);
    EXPECT_FALSE(controller->isPresentationContentReady.get());
    EXPECT_EQ(controller->presentationLoadingProgress.get(), 0);
}

TEST_F(PresentationControllerTest, SuppressedTutorialsStayHiddenAfterReadiness) {
    EXPECT_FALSE(controller->suppressesPresentationTutorials.get());  // absent means false
    // Written after the fixture built its controller. The setting is read at construction, so a
    // new controller is needed to see it.
    UserDefaults::standard().setBool("velra.suppressesPresentationTutorials", true);
    makeController();
    EXPECT_TRUE(controller->suppressesPresentationTutorials.get());
    const Uuid id = start();
    controller->markContentReady(id);
    scheduler.advance(1);
    EXPECT_TRUE(controller->isPresentationContentReady.get());
    // Suppression affects only the tutorial; the content is revealed as usual.
    EXPECT_FALSE(controller->isPresentationTutorialVisible.get());
}

TEST_F(PresentationControllerTest, TogglingSuppressionWritesTheDefaultAtOnce) {
    controller->toggleSuppressesPresentationTutorials();
    // The stored default is read directly, not through the controller, to show that the toggle did
    // more than change the published value.
    EXPECT_EQ(UserDefaults::standard().boolValue("velra.suppressesPresentationTutorials"), true);
    EXPECT_TRUE(controller->suppressesPresentationTutorials.get());
    controller->toggleSuppressesPresentationTutorials();
    EXPECT_EQ(UserDefaults::standard().boolValue("velra.suppressesPresentationTutorials"), false);
    // Re-read by a new controller (a new launch).
    controller->toggleSuppressesPresentationTutorials();
    // The third toggle left the setting on. An absent key means off, so the new controller can
    // only have true from what was stored before the shared instance was dropped.
    UserDefaults::resetStandardForTesting();
    makeController();
    EXPECT_TRUE(controller->suppressesPresentationTutorials.get());
}

// The steps run from capture to close to move, and one further advance hides the tutorial. An
// advance counts only while the tutorial is visible, so surplus calls before or after are
// harmless.
TEST_F(PresentationControllerTest, TutorialAdvancesThroughItsStepsOnceAfterReadiness) {
    const Uuid id = start();
    controller->advancePresentationTutorial();  // hidden: nothing
    EXPECT_EQ(controller->presentationTutorialStep.get(), PresentationTutorialStep::capture);
    controller->markContentReady(id);
    scheduler.advance(1);
    ASSERT_TRUE(controller->isPresentationTutorialVisible.get());

    std::vector<std::pair<std::string, double>> changes;
    controller->presentationTutorialStep.observe([&](const auto& s) {
        // The animation is dereferenced unchecked, so these observers rely on each observed change
        // being made inside one. The stop at the end is observed too.
        changes.emplace_back(std::string(toString(s)), currentViewAnimation()->duration);
    });
    controller->isPresentationTutorialVisible.observe([&](const bool& v) {
        changes.emplace_back(v ? "shown" : "hidden", currentViewAnimation()->duration);
    });
    controller->advancePresentationTutorial();
    EXPECT_TRUE(controller->isMoveTutorialShowing() == false);
    controller->advancePresentationTutorial();
    EXPECT_TRUE(controller->isMoveTutorialShowing());
    controller->advancePresentationTutorial();
    controller->advancePresentationTutorial();  // hidden now: nothing more
    EXPECT_EQ(changes, (std::vector<std::pair<std::string, double>>{{"close", 0.28}, {"move", 0.28}, {"hidden", 0.22}}));
    // Hiding leaves the step at move; only the stop sets it back to capture for the next session.
    EXPECT_EQ(controller->presentationTutorialStep.get(), PresentationTutorialStep::move);
    controller->stopPresentation(false);
    EXPECT_EQ(controller->presentationTutorialStep.get(), PresentationTutorialStep::capture);
}

// A display capture under the tutorial: the tutorial leaves the screen at once (no fade), the
// screen is read only after the window has shown a frame without it, and it comes back when the
// image is taken; Shift+Super+3 at the capture step is that step done, other captures move nothing.
TEST_F(PresentationControllerTest, ACaptureTakesTheTutorialOffTheScreenUntilTheImageIsTaken) {
    const Uuid id = start();
    controller->markContentReady(id);
    scheduler.advance(1);
    ASSERT_TRUE(controller->isPresentationTutorialVisible.get());

    std::vector<std::pair<std::string, bool>> changes;  // change, animated
    // Records whether an animation was in force at each change, which tells the immediate hiding
    // for a capture from an ordinary fade.
    controller->isPresentationTutorialVisible.observe(
        [&](const bool& v) { changes.emplace_back(v ? "shown" : "hidden", currentViewAnimation().has_value()); });
    controller->presentationTutorialStep.observe(
        [&](const auto& s) { changes.emplace_back(std::string(toString(s)), currentViewAnimation().has_value()); });

    PresentationSessionController::CaptureHold hold;
    int readies = 0;
    // True stands for a capture of the display. The callback moves the hold out, because a hold
    // left in its parameter would end with the callback and the tutorial would return before the
    // image was taken.
    controller->clearTutorialForCapture(true, [&](PresentationSessionController::CaptureHold h) {
        ++readies;
        hold = std::move(h);
    });
    // The tutorial is hidden first and its step advanced afterwards, so the change from capture to
    // close is not seen on the screen.
    EXPECT_EQ(changes, (std::vector<std::pair<std::string, bool>>{{"hidden", false}, {"close", false}}));
    EXPECT_EQ(readies, 0) << "read before a frame without the tutorial was shown";
    // The callback waits for the window to show a frame, not for the hiding itself, since the
    // screen still holds the previous picture until then.
    window()->presentFrame();
    ASSERT_EQ(readies, 1);
    EXPECT_TRUE(hold);
    EXPECT_TRUE(controller->isTutorialHeldForCapture());
    // Time alone does not bring the tutorial back. Only the release of the hold does, so a slow
    // capture stays clear of it.
    scheduler.advance(2);
    EXPECT_FALSE(controller->isPresentationTutorialVisible.get()) << "back before the image was taken";
    hold.reset();
    EXPECT_TRUE(controller->isPresentationTutorialVisible.get());
    EXPECT_EQ(changes.back(), (std::pair<std::string, bool>{"shown", true}));
    EXPECT_EQ(controller->presentationTutorialStep.get(), PresentationTutorialStep::close);

    // A selection or window capture at the close step: off the screen and back, still at close.
    controller->clearTutorialForCapture(false, [&](PresentationSessionController::CaptureHold h) { hold = std::move(h); });
    window()->presentFrame();
    EXPECT_FALSE(controller->isPresentationTutorialVisible.get());
    hold.reset();
    EXPECT_TRUE(controller->isPresentationTutorialVisible.get());
    EXPECT_EQ(controller->presentationTutorialStep.get(), PresentationTutorialStep::close);

    // Two captures at once: the tutorial comes back when the second lets go.
    PresentationSessionController::CaptureHold first, second;
    controller->clearTutorialForCapture(true, [&](PresentationSessionController::CaptureHold h) { first = std::move(h); });
    // Both are display captures, yet the step stays at close: such a capture completes only the
    // capture step.
    controller->clearTutorialForCapture(true, [&](PresentationSessionController::CaptureHold h) { second = std::move(h); });
    window()->presentFrame();
    first.reset();
    // The first release may not show the tutorial, because the second capture could still be
    // reading the screen.
    EXPECT_FALSE(controller->isPresentationTutorialVisible.get());
    second.reset();
    EXPECT_TRUE(controller->isPresentationTutorialVisible.get());
    EXPECT_EQ(controller->presentationTutorialStep.get(), PresentationTutorialStep::close);
}

TEST_F(PresentationControllerTest, ACaptureWithoutTheTutorialOnTheScreenReadsAtOnceAndAStopEndsAHold) {
    // Loading, and with the tutorial dismissed: nothing of it to take away.
    const Uuid id = start();
    int readies = 0;
    PresentationSessionController::CaptureHold hold;
    controller->clearTutorialForCapture(true, [&](PresentationSessionController::CaptureHold h) {
        ++readies;
        hold = std::move(h);
    });
    // With nothing to remove, the callback runs inside the call and receives an empty hold, as no
    // later release has anything to restore.
    EXPECT_EQ(readies, 1);
    EXPECT_FALSE(hold);
    // Although this was a display capture, the step does not advance, because the tutorial was not
    // on the screen to be followed.
    EXPECT_EQ(controller->presentationTutorialStep.get(), PresentationTutorialStep::capture);

    controller->markContentReady(id);
    scheduler.advance(1);
    ASSERT_TRUE(controller->isPresentationTutorialVisible.get());
    controller->clearTutorialForCapture(true, [&](PresentationSessionController::CaptureHold h) { hold = std::move(h); });
    // Kept across the next start, which replaces the controller's window; the frame shown here
    // lets the waiting capture receive its hold.
    auto oldWindow = window();
    oldWindow->presentFrame();
    ASSERT_TRUE(hold);
    // The session stops (and another starts) before the image is taken: letting go changes nothing.
    const Uuid next = start();
    controller->markContentReady(next);
    scheduler.advance(1);
    // The new session's tutorial is finished on purpose. If the old hold still had an effect, its
    // release would make the tutorial visible again and the check below would fail.
    controller->advancePresentationTutorial();
    controller->advancePresentationTutorial();
    controller->advancePresentationTutorial();
    ASSERT_FALSE(controller->isPresentationTutorialVisible.get());
    hold.reset();
    EXPECT_FALSE(controller->isPresentationTutorialVisible.get());
    EXPECT_FALSE(controller->isTutorialHeldForCapture());
}

TEST_F(PresentationControllerTest, PresenterNoticesReachOnlyARunningPresentation) {
    // An empty entry means that the notice was cleared, so this list shows both the texts and
    // their ends in order.
    std::vector<std::optional<std::string>> notices;
    controller->presenterNotice.observe([&](const auto& n) { notices.push_back(n); });
    controller->showPresenterNotice("Screenshot kept");  // nothing presents
    EXPECT_TRUE(notices.empty());
    start();
    notices.clear();  // the start's own stop
    controller->showPresenterNotice("Screenshot kept");
    controller->showPresenterNotice("Screenshot kept");  // each one is told: the view decides
    // Two equal texts in a row are both published. An observable that dropped unchanged values
    // would lose the second one.
    EXPECT_EQ(notices, (std::vector<std::optional<std::string>>{"Screenshot kept", "Screenshot kept"}));

    // A capture ends the notice before it reads the screen (no tutorial shows while loading).
    int readies = 0;
    controller->clearTutorialForCapture(true, [&](PresentationSessionController::CaptureHold hold) {
        ++readies;
        EXPECT_FALSE(hold);
    });
    // The notice is cleared inside the call, but the callback still waits for a frame, as with the
    // tutorial. The hold is empty because a notice does not come back after the capture.
    EXPECT_EQ(notices.back(), std::nullopt);
    EXPECT_EQ(readies, 0) << "read before a frame without the notice was shown";
    window()->presentFrame();
    EXPECT_EQ(readies, 1);
    controller->clearTutorialForCapture(true, [&](PresentationSessionController::CaptureHold) { ++readies; });
    EXPECT_EQ(readies, 2) << "nothing of ours shows: read at once";
    // A notice that faded long ago shows nothing: no capture waits for it.
    controller->showPresenterNotice("Screenshot kept");
    // After exactly its lifetime the controller clears the notice itself. A capture from then on
    // has nothing to wait for.
    scheduler.advance(PresentationSessionController::kPresenterNoticeLifetime);
    EXPECT_EQ(notices.back(), std::nullopt);
    controller->clearTutorialForCapture(true, [&](PresentationSessionController::CaptureHold) { ++readies; });
    EXPECT_EQ(readies, 3) << "the notice has left the screen: read at once";
    // Emptied so that the expected list contains just the new notice and the clearing by the stop.
    notices.clear();
    controller->showPresenterNotice("Screenshot kept");
    controller->stopPresentation(false);
    EXPECT_EQ(notices, (std::vector<std::optional<std::string>>{"Screenshot kept", std::nullopt}));
}

// The presented page's process ended: the loading layer comes back with a notice while the page
// loads again, the next readiness report reveals it with the tutorial as it was, and an end after
// that leaves the notice for good.
TEST_F(PresentationControllerTest, APageThatEndsLoadsAgainWithANoticeAndASecondEndIsFinal) {
    // Kept by the test because the page's end is reported through this surface's callback, which
    // the start helper would not give access to.
    auto surface = std::make_shared<HeadlessSurface>();
    const Uuid id = Uuid::generate();
    controller->startPresentation(surface, id, PresentationLoadingKind::website, false, false, false, true, 800, 600,
                                  18);
    controller->markContentReady(id);
    scheduler.advance(1);
    ASSERT_TRUE(controller->isPresentationTutorialVisible.get());
    // Three advances finish the tutorial. This makes it possible to tell a reveal that restores
    // the earlier state from one that starts the tutorial again.
    for (int i = 0; i < 3; ++i) controller->advancePresentationTutorial();
    ASSERT_FALSE(controller->isPresentationTutorialVisible.get());
    ASSERT_TRUE(surface->onContentTerminated) << "the controller listens for the page's end";

    // True means that the page is loading again. The session goes back to its loading state under
    // the same id, with progress started anew.
    surface->onContentTerminated(true);
    EXPECT_FALSE(controller->isPresentationContentReady.get());
    EXPECT_EQ(controller->presentationLoadingError.get(),
              std::optional<std::string>(PresentationSessionController::kContentReloadingNotice));
    EXPECT_EQ(controller->presentationLoadingProgress.get(), PresentationSessionController::kProgressStart);
    // Longer than the 15 s limit, so the check below shows that the reloading notice is kept,
    // while the progress shows that loading still runs.
    scheduler.advance(20);
    EXPECT_GT(controller->presentationLoadingProgress.get(), PresentationSessionController::kProgressStart);
    EXPECT_EQ(controller->presentationLoadingError.get(),
              std::optional<std::string>(PresentationSessionController::kContentReloadingNotice))
        << "not replaced by the slow-loading notice";

    // A reload opens the session to one more report. Readiness is otherwise accepted once, so
    // without this the page would stay behind the loading layer.
    controller->markContentReady(id);
    scheduler.advance(1);
    EXPECT_TRUE(controller->isPresentationContentReady.get());
    EXPECT_FALSE(controller->presentationLoadingError.get());
    EXPECT_FALSE(controller->isPresentationTutorialVisible.get()) << "the finished tutorial stays finished";

    // False means that no further load follows. Progress goes to 0 and stays there, unlike the
    // reload, which restarts it at kProgressStart.
    surface->onContentTerminated(false);
    EXPECT_FALSE(controller->isPresentationContentReady.get());
    EXPECT_EQ(controller->presentationLoadingError.get(),
              std::optional<std::string>(PresentationSessionController::kContentEndedNotice));
    EXPECT_EQ(controller->presentationLoadingProgress.get(), 0);
    controller->markContentReady(id);  // a readiness fallback still under way
    scheduler.advance(5);
    // After a final end a report is refused even though its id is still the active one; accepting
    // it would reveal a page that no longer runs.
    EXPECT_FALSE(controller->isPresentationContentReady.get());
    EXPECT_EQ(controller->presentationLoadingProgress.get(), 0);
    EXPECT_TRUE(controller->isPresenting.get()) << "the user closes the window";

    // The first surface's reports mean nothing to the next presentation.
    const Uuid second = start();
    // This surface belonged to the replaced presentation. Its report must not put a notice over
    // the new one, which goes on to load and show its tutorial normally.
    surface->onContentTerminated(true);
    EXPECT_FALSE(controller->presentationLoadingError.get());
    controller->markContentReady(second);
    scheduler.advance(1);
    EXPECT_TRUE(controller->isPresentationContentReady.get());
    EXPECT_TRUE(controller->isPresentationTutorialVisible.get());
}

TEST_F(PresentationControllerTest, APageThatFailsToLoadSaysWhyAndStaysUntilClosed) {
    env->reducesMotion = true;
    Uuid id = start();
    // Failures are matched by id just as readiness is, so a late report from another presentation
    // shows nothing.
    controller->markContentFailed(Uuid::generate(), "refused");  // another presentation's
    EXPECT_FALSE(controller->presentationLoadingError.get());
    controller->markContentFailed(id, "Connection refused.");
    // The reason is placed after a colon and brings its own full stop, so the advice follows
    // directly.
    EXPECT_EQ(controller->presentationLoadingError.get(),
              "This page could not be loaded: Connection refused. Check the address and your connection, or close "
              "the window.");
    // The readiness that follows the failure and the time-out change nothing.
    controller->markContentReady(id);
    // The wait passes both the 0.2 s of a ready task and the 15 s of the slow-loading notice. The
    // failure ends loading for good, and progress stays at 0.
    scheduler.advance(20);
    EXPECT_FALSE(controller->isPresentationContentReady.get());
    EXPECT_EQ(controller->presentationLoadingProgress.get(), 0);

    // Revealed by the fallback before the load gave up: the layer comes back over the empty view.
    id = start();
    controller->markContentReady(id);
    scheduler.advance(1);
    ASSERT_TRUE(controller->isPresentationContentReady.get());
    // A failure is accepted even after readiness and takes back both the content and the tutorial.
    // With an empty reason the colon is left out, and the sentence ends after "loaded".
    controller->markContentFailed(id, "");
    EXPECT_FALSE(controller->isPresentationContentReady.get());
    EXPECT_FALSE(controller->isPresentationTutorialVisible.get());
    EXPECT_EQ(controller->presentationLoadingError.get(),
              "This page could not be loaded. Check the address and your connection, or close the window.");
}

// A page the web engine never asked for (its process had not started by the time-out) does not
// send the presenter to check a server that was never asked; it comes through the surface's report.
TEST_F(PresentationControllerTest, APageThatWasNeverRequestedSaysSoAndBlamesNoServer) {
    env->reducesMotion = true;
    auto surface = std::make_shared<HeadlessSurface>();
    const Uuid id = Uuid::generate();
    controller->startPresentation(surface, id, PresentationLoadingKind::website, false, false, false, true, 800, 600,
                                  18);
    ASSERT_TRUE(surface->onLoadFailed);
    // The surface's callback carries no id, so the controller ties it to the presentation it was
    // started with. This reason, reported with false, leads to advice to start again in place of
    // the usual advice to check the address.
    surface->onLoadFailed(WebsitePresentationReadiness::kNeverRequestedReason, false);
    EXPECT_EQ(controller->presentationLoadingError.get(),
              "This page could not be loaded: Velra's web engine did not start in time, so the page was never "
              "requested. Close the window and start the presentation again.");
}

TEST_F(PresentationControllerTest, CommandKeysStopAndNudge) {
    env->reducesMotion = true;
    start({.width = 800, .height = 600});
    auto w = window();
    const Point origin = w->frame().origin();
    // One key press moves the window 12 points. Up lowers y, since coordinates grow downwards.
    w->onCommandArrow(PresentationArrowKey::left);
    EXPECT_EQ(w->frame().origin(), (Point{origin.x - 12, origin.y}));
    w->onCommandArrow(PresentationArrowKey::up);
    EXPECT_EQ(w->frame().origin(), (Point{origin.x - 12, origin.y - 12}));
    w->onCommandArrow(PresentationArrowKey::right);
    w->onCommandArrow(PresentationArrowKey::right);
    w->onCommandArrow(PresentationArrowKey::down);
    w->onCommandArrow(PresentationArrowKey::down);
    // Two steps right and two down from (-12, -12) end at (+12, +12), so each nudge builds on the
    // current place.
    EXPECT_EQ(w->frame().origin(), (Point{origin.x + 12, origin.y + 12}));

    const size_t mark = env->log->size();
    // The stop clears the window's callbacks, so the test calls a copy that stays intact while the
    // session it belongs to is taken down.
    auto stop = w->onCommandQ;
    stop();
    EXPECT_FALSE(controller->isPresenting.get());
    const auto log = logSince(mark);
    EXPECT_EQ(log.back(), "main.orderFront");
}

TEST_F(PresentationControllerTest, DragMovesTheWindowByThePointersTravel) {
    env->reducesMotion = true;
    const Uuid id = start({.width = 800, .height = 600});
    controller->markContentReady(id);
    scheduler.advance(1);
    auto w = window();
    const Point origin = w->frame().origin();
    // The pointer's place on the screen is read from the environment, not from an event, so a test
    // moves it by setting this value.
    env->pointer = {1000, 500};
    controller->beginPresentationWindowDrag();
    EXPECT_EQ(controller->dragStartOrigin(), origin);
    EXPECT_EQ(controller->dragStartMouseLocation(), (Point{1000, 500}));
    env->pointer = {1030, 480};
    // If a repeated begin recorded the new pointer place, the travel would be zero and the window
    // would not follow.
    controller->beginPresentationWindowDrag();  // already recorded: unchanged
    controller->movePresentationWindowWithPointer();
    EXPECT_EQ(w->frame().origin(), (Point{origin.x + 30, origin.y - 20}));
    env->pointer = {900, 700};
    controller->movePresentationWindowWithPointer();
    // Travel is measured from the start of the drag, not from the previous move: 900 - 1000 = -100
    // and 700 - 500 = +200. Missed or merged pointer events therefore add no error.
    EXPECT_EQ(w->frame().origin(), (Point{origin.x - 100, origin.y + 200}));
    controller->endPresentationWindowDrag();
    EXPECT_FALSE(controller->dragStartOrigin());

    // A new drag starts from where the window is now.
    controller->beginPresentationWindowDrag();
    env->pointer = {910, 700};
    controller->movePresentationWindowWithPointer();
    EXPECT_EQ(w->frame().origin(), (Point{origin.x - 90, origin.y + 200}));
}

TEST_F(PresentationControllerTest, ZoomAnimatesToTheVisibleFrameAndBackToTheFrameBeforeIt) {
    env->reducesMotion = true;
    start({.kind = PresentationLoadingKind::website, .canZoom = true, .width = 800, .height = 600});
    auto w = window();
    const Rect before = w->frame();
    controller->togglePresentationZoom();
    // The frame before the zoom is recorded at the toggle. Its presence is what makes the next
    // toggle a return.
    EXPECT_EQ(controller->presentationRestoreFrame(), before);
    scheduler.advance(0.14);
    const Rect middle = w->frame();
    // The curve (0.22, 0.76, 0.26, 1) is well past halfway at half the time.
    const double expected = PresentationSessionController::kZoomCurve.value(std::floor(0.14 * 60) / 60 / 0.28);
    EXPECT_NEAR(middle.width, lerp(800, 1920, expected), 1e-6);
    EXPECT_GT(middle.width, 800 + (1920 - 800) * 0.5);
    // 0.14 + 0.15 = 0.29 s, just past the duration, so the window must sit exactly on the visible
    // frame.
    scheduler.advance(0.15);
    EXPECT_EQ(w->frame(), (Rect{0, 32, 1920, 1048}));

    // Dragged while zoomed: the second toggle still returns to the frame before the zoom.
    env->pointer = {100, 100};
    controller->beginPresentationWindowDrag();
    env->pointer = {140, 90};
    controller->movePresentationWindowWithPointer();
    controller->endPresentationWindowDrag();
    controller->togglePresentationZoom();
    // The recorded frame is cleared as soon as the way back begins, not when the animation ends,
    // so a further toggle would count as a new zoom.
    EXPECT_FALSE(controller->presentationRestoreFrame());
    scheduler.advance(0.3);
    EXPECT_EQ(w->frame(), before);
}

TEST_F(PresentationControllerTest, ZoomOnlyWhenAllowedAndOnAScreen) {
    env->reducesMotion = true;
    start({.kind = PresentationLoadingKind::image, .canZoom = false});
    controller->togglePresentationZoom();
    scheduler.advance(1);
    // The fake window's frame list stays empty, so not a single animation step was applied; an
    // unchanged final frame would not prove that.
    EXPECT_TRUE(window()->frames.empty());
    EXPECT_FALSE(controller->presentationRestoreFrame());

    start({.kind = PresentationLoadingKind::website, .canZoom = true});
    // Zooming needs the visible frame of the window's own screen. Without one there is no target,
    // and the toggle does nothing even though zoom is allowed.
    window()->screenValue.reset();
    controller->togglePresentationZoom();
    scheduler.advance(1);
    EXPECT_TRUE(window()->frames.empty());
}

TEST_F(PresentationControllerTest, SizesTheXServerCannotMapAreBroughtIntoRange) {
    env->reducesMotion = true;
    start({.width = 0, .height = -5, .cornerRadius = -3});
    // Zero and negative sizes become 1, the smallest side a window may have, and a negative corner
    // radius becomes 0.
    EXPECT_EQ(window()->configuration.size, (Size{1, 1}));
    EXPECT_EQ(window()->configuration.cornerRadius, 0);
    // Then fitted to the work area (1920 x 1048).
    start({.width = std::nan(""), .height = 1e9});
    // NaN compares false with everything, so it needs care to end up at 1. The height of 1e9 is
    // cut to the room, while the width stays at 1 because a website does not keep its aspect.
    EXPECT_EQ(window()->configuration.size, (Size{1, 1048}));
}

// With the aspect kept, both sides shrink by one factor: 900 / 1200 = 0.75 turns 1440 into 1080.
// Otherwise each side is cut by itself. Results go down to whole device pixels, never up, so they
// cannot exceed the room: at 2x, 1079.85 is 2159.7 px, then 2159 px, or 1079.5 points.
TEST(PresentationWindowFit, AWindowLargerThanTheWorkAreaIsShrunkToIt) {
    struct Case {
        Size requested, room;
        bool keepsAspect;
        double scale;
        Size expected;
    };
    const Case cases[] = {
        {{1200, 750}, {1440, 900}, true, 1, {1200, 750}},     // fits: unchanged
        {{1440, 900}, {1440, 900}, true, 1, {1440, 900}},     // exactly the room
        {{1440, 1200}, {1440, 900}, true, 1, {1080, 900}},    // an image keeps its aspect
        {{1440, 4320}, {1440, 900}, true, 1, {300, 900}},     // a tall one is as high as the room
        {{1440, 40000}, {1440, 900}, true, 1, {32, 900}},     // 32.4 down to whole pixels
        {{1600, 868}, {1440, 900}, false, 1, {1440, 868}},    // a page only loses what overhangs
        {{1600, 1200}, {1440, 900}, false, 1, {1440, 900}},
        {{1441, 1201}, {1440, 900}, true, 2, {1079.5, 900}},  // half points are whole pixels at 2x
        {{1440, 1200}, {0, 0}, true, 1, {1440, 1200}},        // no room known: as asked
    };
    for (const auto& c : cases)
        EXPECT_EQ(PresentationSessionController::fittedWindowSize(c.requested, c.room, c.keepsAspect, c.scale),
                  c.expected)
            << c.requested.width << "x" << c.requested.height << " in " << c.room.width << "x" << c.room.height;
}

TEST_F(PresentationControllerTest, AnOversizedWindowIsFittedAndCentredOnTheWorkArea) {
    env->reducesMotion = true;
    // The visible frame leaves out the top 32 points, so the room is 1440 x 868 although the
    // screen is 900 high.
    env->screen = PresentationScreen{{0, 0, 1440, 900}, {0, 32, 1440, 868}, 1};
    start({.kind = PresentationLoadingKind::image, .width = 1440, .height = 1200});
    // The factor 868 / 1200 gives 1440 x 0.7233 = 1041.6, cut to 1041.
    EXPECT_EQ(window()->configuration.size, (Size{1041, 868}));
    EXPECT_EQ(window()->configuration.room, (Size{1440, 868}));
    EXPECT_EQ(window()->frame(), (Rect{200, 32, 1041, 868}));  // 199.5 rounds away from zero
    // A website keeps its height, loses the width it overhangs.
    start({.kind = PresentationLoadingKind::website, .width = 1600, .height = 836});
    // The width falls from 1600 to 1440 and the height stays, which leaves 32 + (868 - 836) / 2 =
    // 48 for y.
    EXPECT_EQ(window()->frame(), (Rect{0, 48, 1440, 836}));
}

TEST_F(PresentationControllerTest, AWindowTheDesktopResizesIsCentredAgainUntilTheUserMovesIt) {
    env->reducesMotion = true;
    start({.width = 800, .height = 600});
    auto w = window();
    ASSERT_TRUE(w->onFrameSizeChanged);
    // Visible frame (0, 32, 1920, 1048): a window manager's 640 x 480 is centred there.
    w->frameValue.width = 640;
    w->frameValue.height = 480;
    w->onFrameSizeChanged();
    // Centring uses the size the window really has: (1920 - 640) / 2 = 640 and 32 + (1048 - 480) /
    // 2 = 316.
    EXPECT_EQ(w->frame(), (Rect{640, 316, 640, 480}));

    // Once nudged, the window stays where the user put it.
    w->onCommandArrow(PresentationArrowKey::left);
    w->frameValue.width = 800;
    w->frameValue.height = 600;
    w->onFrameSizeChanged();
    // 640 - 12 = 628 is kept. Centring the 800 x 600 window again would have put it at (560, 256)
    // and undone the user's move.
    EXPECT_EQ(w->frame().origin(), (Point{628, 316}));
}

TEST_F(PresentationControllerTest, AResizeDuringTheEntranceRisesToTheNewPlace) {
    start({.width = 800, .height = 600});
    auto w = window();
    // Still inside the entrance, before its settle step at 0.32 s.
    scheduler.advance(0.1);
    w->frameValue.width = 600;
    w->frameValue.height = 400;
    w->onFrameSizeChanged();
    // Lets both the animation and the settle step finish. Either would bring the window back to
    // (560, 256) if it kept the place computed at the start.
    scheduler.advance(1);
    // (1920 - 600) / 2, 32 + (1048 - 400) / 2.
    EXPECT_EQ(w->frame().origin(), (Point{660, 356}));
    EXPECT_EQ(w->alpha, 1);
}

TEST_F(PresentationControllerTest, ADestroyedControllerLeavesNoTaskBehind) {
    const Uuid id = start();
    controller->markContentReady(id);
    // Destroyed without a stop, while the ready task, the progress steps and the slow-loading
    // timer may still be pending. The destructor has to end them itself.
    controller.reset();
    scheduler.advance(30);  // nothing may touch the destroyed controller
    SUCCEED();
}

}  // namespace
}  // namespace velra
