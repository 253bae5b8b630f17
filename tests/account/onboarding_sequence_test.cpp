// The onboarding sequence's timelines on the virtual clock: what changes when, and with which
// animation; the hand-over to the home, also when its resize never completes; the restored home.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "account/OnboardingSequence.h"
#include "app/FakeShellWindow.h"
#include "core/UserDefaults.h"
#include "ui/ViewAnimation.h"
#include "ui/WindowSizeManager.h"

namespace velra {
namespace {

// One published change: when, what, and the animation it came in ("enter", "button", "ease 0.46",
// "-" for none).
struct Change {
    // Seconds since the fixture's origin, which start() resets, so expected lists count from the
    // start of the task under test.
    double time;
    std::string what;
    std::string animation;
    bool operator==(const Change& o) const {
        // Times are sums of floating-point delays, so they match within a microsecond; the text
        // and the animation must match exactly.
        return std::abs(time - o.time) < 1e-6 && what == o.what && animation == o.animation;
    }
};

// Lets GoogleTest print a readable list when two vectors of changes differ.
std::ostream& operator<<(std::ostream& out, const Change& c) {
    return out << "{" << c.time << ", " << c.what << ", " << c.animation << "}";
}

class OnboardingSequenceTest : public ::testing::Test {
protected:
    // Declaration order matters here: the clock becomes the main scheduler before the sizer and
    // the sequence are built, and both are destroyed before it is taken away again.
    VirtualScheduler clock;
    ScopedMainScheduler scoped{clock};
    VelraWindowMotionCoordinator motion;
    VelraCursorCoordinator cursors;
    WindowSizeManager sizer{motion, cursors};
    testing::FakeShellWindow window{Rect{630, 200, 420, 362}};
    OnboardingSequence sequence{&sizer};
    std::vector<Change> changes;
    std::vector<sigc::connection> connections;
    double origin = 0;

    void SetUp() override { sizer.setWindow(&window); }
    // The observers write into `changes`, which is destroyed before `sequence`; disconnecting them
    // first keeps a late change from reaching a dead vector.
    void TearDown() override {
        for (auto& c : connections) c.disconnect();
    }

    // Names the animation in force while an observer runs. The two springs are told apart by their
    // exact response, 0.9 or 0.72; anything else is named by kind and duration, so a 0.46 s curve
    // reads "curve 0.46". A change to either response in the sequence needs the same change here.
    std::string animationName() const {
        const auto a = currentViewAnimation();
        if (!a) return "-";
        if (a->kind == Animation::Kind::Spring && a->response == 0.9) return "enter";
        if (a->kind == Animation::Kind::Spring && a->response == 0.72) return "button";
        std::ostringstream out;
        out << (a->kind == Animation::Kind::Spring ? "spring " : "curve ") << a->duration;
        return out.str();
    }
    template <class T>
    void record(const char* name, Observable<T>& value) {
        // Each assignment is logged, even of an equal value: the caption run expects "zone=96" at
        // 0 and again at 1.75. Connecting logs nothing by itself. The name is kept as a bare
        // pointer, so pass a string literal.
        connections.push_back(value.observe([this, name](const T& v) {
            std::ostringstream out;
            out << name << "=" << v;
            changes.push_back({clock.now() - origin, out.str(), animationName()});
        }));
    }
    void recordCaptionsAndButtons() {
        record("top", sequence.topIndex);
        record("zone", sequence.captionZoneHeight);
        record("area", sequence.showSignInButtonArea);
        record("apple", sequence.showAppleButton);
        record("google", sequence.showGoogleButton);
        record("field", sequence.showNameField);
        record("continue", sequence.showNameContinueButton);
        // Logs only the newest caption, its words joined by single blanks across rows, as in
        // "append Welcome, Mia." It reads the last element, so the list must not be empty when it
        // changes.
        connections.push_back(sequence.captions.observe([this](const std::vector<OnboardingSequence::Caption>& all) {
            std::string words;
            for (const auto& row : all.back().rows)
                for (const auto& w : row) words += (words.empty() ? "" : " ") + w;
            changes.push_back({clock.now() - origin, "append " + words, animationName()});
        }));
    }
    void recordHandOver() {
        record("complete", sequence.onboardingComplete);
        record("handoff", sequence.handoffComplete);
        record("restored", sequence.restoredHomeSession);
        record("progress", sequence.homeTransitionProgress);
        record("home", sequence.showHomeContent);
        record("ready", sequence.homeAnimationReady);
    }
    // Starts a task now; its steps count from now.
    void start(Task task) {
        // The origin is set before the task runs, so that its first changes get time 0. Running
        // the due steps then brings those out without moving the clock.
        origin = clock.now();
        task.detach();
        clock.runDue();
    }
    // Shows the buttons as the caption run leaves them, without recording.
    void afterCaptionRun() {
        start(sequence.runCaptions());
        // The last button appears at 8.03 s, so 9 s covers the whole run. Tests connect their
        // recorders after this call to keep the run out of their lists.
        clock.advance(9);
        changes.clear();
    }
};

// The zone height follows the rows of the caption on top: 96 for one row and 176 for the three-row
// caption at index 2. The sign-in area opens first, then the buttons follow 0.18 s apart.
TEST_F(OnboardingSequenceTest, CaptionRunSpeaksEachCaptionThenRevealsTheButtons) {
    recordCaptionsAndButtons();
    start(sequence.runCaptions());
    clock.advance(20);
    const std::vector<Change> expected{
        {0, "top=-1", "-"},           {0, "zone=96", "-"},
        {0.35, "top=0", "enter"},     {1.75, "top=1", "enter"},
        {1.75, "zone=96", "enter"},   {3.25, "top=2", "enter"},
        {3.25, "zone=176", "enter"},  {5.65, "top=3", "enter"},
        {5.65, "zone=96", "enter"},   {6.65, "top=4", "enter"},
        {6.65, "zone=96", "enter"},   {7.67, "area=1", "button"},
        {7.85, "apple=1", "button"},  {8.03, "google=1", "button"},
    };
    EXPECT_EQ(changes, expected);
    EXPECT_EQ(sequence.captions.get().size(), 5u);
}

// Without the returning flag the run stops at the name step. Each new caption is appended with no
// animation and raised 0.05 s later, for example at 0.62 and 0.67. The home stays unstarted and
// the sizer unpaused, since submitName carries on from there.
TEST_F(OnboardingSequenceTest, NewAccountIsWelcomedThenAskedForItsName) {
    afterCaptionRun();
    recordCaptionsAndButtons();
    recordHandOver();
    start(sequence.runPostSignIn());
    clock.advance(20);
    const std::vector<Change> expected{
        {0, "google=0", "button"},
        {0.12, "apple=0", "button"},
        {0.30, "area=0", "button"},
        {0.62, "append You're all set.", "-"},
        {0.67, "top=5", "enter"},
        {0.67, "zone=96", "enter"},
        {2.07, "append Can we call you this?", "-"},
        {2.12, "top=6", "enter"},
        {2.12, "zone=96", "enter"},
        {3.32, "field=1", "button"},
        {3.50, "continue=1", "button"},
    };
    EXPECT_EQ(changes, expected);
    EXPECT_FALSE(sequence.homeStarted);
    EXPECT_FALSE(sizer.automaticSizingPaused);
}

TEST_F(OnboardingSequenceTest, ReturningAccountIsWelcomedBackAndHandedOverWithoutTheNameStep) {
    afterCaptionRun();
    sequence.isReturningAuthenticatedUser = true;
    sequence.userName = "Mia Wong";
    recordCaptionsAndButtons();
    recordHandOver();
    start(sequence.runPostSignIn());
    // The two advances bracket the hand-over at 1.67 s: at 1.66 the sizer still sizes by itself,
    // at 1.68 it is paused.
    clock.advance(1.66);
    EXPECT_FALSE(sequence.homeStarted);
    EXPECT_FALSE(sizer.automaticSizingPaused);
    clock.advance(0.02);
    EXPECT_TRUE(sizer.automaticSizingPaused);
    clock.advance(5);
    const std::vector<Change> expected{
        {0, "google=0", "button"},
        {0.12, "apple=0", "button"},
        {0.30, "area=0", "button"},
        {0.62, "append Welcome back.", "-"},
        {0.67, "top=5", "enter"},
        {0.67, "zone=96", "enter"},
        {1.67, "restored=1", "-"},
        {1.67, "field=0", "-"},
        {1.67, "continue=0", "-"},
        {1.67, "handoff=1", "-"},
        {1.67, "complete=1", "-"},
        {1.67, "progress=0", "-"},
        {1.67 + 1.0 / 60, "progress=1", "curve 0.46"},
    };
    // Guards the slice below, which would run past the end of a shorter list. The two extra
    // entries are checked apart because their time depends on the resize.
    ASSERT_GE(changes.size(), expected.size() + 2);
    EXPECT_EQ(std::vector<Change>(changes.begin(), changes.begin() + expected.size()), expected);
    // The home follows the resize to 260 that starts 0.46 s later and takes 1.04 s.
    const double resizeStart = 1.67 + 1.0 / 60 + 0.46;
    EXPECT_EQ(changes[expected.size()].what, "home=1");
    EXPECT_EQ(changes[expected.size() + 1].what, "ready=1");
    EXPECT_GE(changes[expected.size()].time, resizeStart + 1.04 - 1e-9);
    EXPECT_LT(changes[expected.size()].time, resizeStart + 1.04 + 0.05);
    EXPECT_EQ(window.frame().height, 260);
    EXPECT_TRUE(sequence.homeStarted);
    EXPECT_EQ(UserDefaults::standard().boolValue("velra.didEnterHome"), true);
    EXPECT_EQ(UserDefaults::standard().stringValue("velra.homeUserName"), "Mia Wong");
}

TEST_F(OnboardingSequenceTest, ReturningAccountWhoseHomeStartedAlreadyChangesNothingMore) {
    sequence.isReturningAuthenticatedUser = true;
    sequence.homeStarted = true;
    // Only the hand-over values are recorded, so an empty list says that the home is not entered a
    // second time; it says nothing about captions or buttons.
    recordHandOver();
    start(sequence.runPostSignIn());
    clock.advance(10);
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(sizer.automaticSizingPaused);
}

TEST_F(OnboardingSequenceTest, NameStepWelcomesTheFirstWordAndStoresTheNameAsTyped) {
    afterCaptionRun();
    recordCaptionsAndButtons();
    recordHandOver();
    // The extra blanks separate the two uses of the name: the caption greets the first word,
    // "Mia", while the stored name keeps every blank.
    const std::string typed = "  Mia   Wong ";
    sequence.userName = typed;
    changes.clear();
    start(sequence.submitName(typed));
    // Stops at 1.59 and then 1.61 s, either side of the step at 1.60 that pauses the sizer as the
    // name controls begin to leave.
    clock.advance(1.59);
    EXPECT_FALSE(sizer.automaticSizingPaused);
    clock.advance(0.02);
    EXPECT_TRUE(sizer.automaticSizingPaused);
    clock.advance(5);
    const std::vector<Change> expected{
        {0.35, "append Welcome, Mia.", "-"},
        {0.40, "top=5", "enter"},
        {0.40, "zone=96", "enter"},
        {1.60, "continue=0", "button"},
        {1.72, "field=0", "button"},
        {2.12, "handoff=1", "-"},
        {2.12, "complete=1", "-"},
        {2.17, "progress=0", "-"},
        {2.17 + 1.0 / 60, "progress=1", "curve 0.46"},
    };
    ASSERT_GE(changes.size(), expected.size());
    EXPECT_EQ(std::vector<Change>(changes.begin(), changes.begin() + expected.size()), expected);
    EXPECT_TRUE(sequence.showHomeContent.get());
    EXPECT_EQ(sequence.userName.get(), typed);
    EXPECT_EQ(UserDefaults::standard().stringValue("velra.homeUserName"), typed);
}

TEST_F(OnboardingSequenceTest, EnterHomeRunsOnceAndShowsTheHomeOnce) {
    // With an active account the name is stored twice, under the general key and under one ending
    // in the account ID. Both must keep "First", as the second enterHome comes too late to store
    // anything.
    UserDefaults::standard().setString("velra.activeAccountID", "A");
    sequence.userName = "First";
    recordHandOver();
    sequence.enterHome();
    sequence.userName = "Second";
    sequence.enterHome();
    clock.advance(10);
    auto count = [&](const std::string& what) {
        return std::count_if(changes.begin(), changes.end(), [&](const Change& c) { return c.what == what; });
    };
    EXPECT_EQ(count("progress=0"), 1);
    EXPECT_EQ(count("home=1"), 1);
    EXPECT_EQ(count("ready=1"), 1);
    EXPECT_EQ(UserDefaults::standard().stringValue("velra.homeUserName"), "First");
    EXPECT_EQ(UserDefaults::standard().stringValue("velra.accountName.A"), "First");
}

// The sizer drops the completion of a resize that another request interrupts, and runs none
// without a window; the home comes all the same, right after the resize's own duration.
TEST_F(OnboardingSequenceTest, HomeShowsWhateverBecomesOfItsResize) {
    // enterHome asks for the resize one frame plus 0.46 s after the call, about 0.477 s; the times
    // in the cases count from that moment.
    const double resizeStart = 1.0 / 60 + 0.46;
    struct Case {
        const char* name;
        double windowHeight;
        std::function<void()> interfere;  // 0.3 s into the resize
        // The home must still be hidden at the first time and shown by the second. A completed
        // resize shows it just after 1.04 s, a window already 260 high at once, and a lost
        // completion between 1.28 and 1.29 s.
        double hiddenAt, shownAt;         // seconds after the resize was asked for
    } cases[] = {
        {"completed", 362, {}, 1.03, 1.04 + 1.0 / 60 + 0.001},
        {"already 260 high", 260, {}, -0.001, 0.001},
        {"interrupted", 362, [this] { sizer.resizeToHeight(400, 0.82, true); }, 1.04 + 0.24, 1.04 + 0.25},
        {"without a window", 362, [this] { sizer.setWindow(nullptr); }, 1.04 + 0.24, 1.04 + 0.25},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::FakeShellWindow w{Rect{630, 200, 420, c.windowHeight}};
        sizer.setWindow(&w);
        OnboardingSequence s{&sizer};
        // The clock and the sizer are shared by all cases, so each one measures from the present
        // time instead of zero.
        const double t0 = clock.now() + resizeStart;
        s.enterHome();
        if (c.interfere) {
            clock.advanceTo(t0 + 0.3);
            c.interfere();
        }
        clock.advanceTo(t0 + c.hiddenAt);
        EXPECT_FALSE(s.showHomeContent.get());
        clock.advanceTo(t0 + c.shownAt);
        EXPECT_TRUE(s.showHomeContent.get());
        EXPECT_TRUE(s.homeAnimationReady.get());
        // Lets remaining steps run out while this case's window and sequence still exist. The
        // sizer then gets the fixture's window back, because `w` ends with the iteration.
        clock.advance(3);
        sizer.setWindow(&window);
    }
}

TEST_F(OnboardingSequenceTest, RestoredHomeShowsAtOnceOncePerSequence) {
    struct Case {
        std::string stored;
        // A name of three blanks is shown as it stands, neither trimmed nor replaced.
        std::string shown;
    } cases[] = {{"", OnboardingSequence::kFallbackFirstName}, {"   ", "   "}, {"Mia Wong", "Mia Wong"}};
    for (const auto& c : cases) {
        OnboardingSequence s{&sizer};
        // Reset for each case, since the previous restore left the shared sizer paused and the
        // check below would pass without proving anything.
        sizer.automaticSizingPaused = false;
        s.restoreHome(c.stored);
        EXPECT_EQ(s.userName.get(), c.shown);
        EXPECT_TRUE(s.onboardingStarted);
        EXPECT_TRUE(s.onboardingComplete.get() && s.handoffComplete.get() && s.showHomeContent.get());
        EXPECT_TRUE(s.restoredHomeSession.get() && s.homeAnimationReady.get());
        EXPECT_EQ(s.homeTransitionProgress.get(), 1);
        // A restore sets the final values directly and does not go through enterHome, which is
        // also why it stores nothing.
        EXPECT_FALSE(s.homeStarted);
        EXPECT_TRUE(sizer.automaticSizingPaused);
        s.restoreHome("Someone Else");
        EXPECT_EQ(s.userName.get(), c.shown);
    }
    // Nothing is stored by a restore.
    EXPECT_FALSE(UserDefaults::standard().hasObject("velra.didEnterHome"));
    EXPECT_FALSE(UserDefaults::standard().hasObject("velra.homeUserName"));
    // Once the caption run has been started, a restore does nothing.
    OnboardingSequence started{&sizer};
    // The same flag that a restore sets also blocks one, so a restore can neither repeat nor cut
    // into a caption run.
    started.onboardingStarted = true;
    started.restoreHome("Mia");
    EXPECT_FALSE(started.onboardingComplete.get());
    EXPECT_TRUE(started.userName.get().empty());
}

TEST_F(OnboardingSequenceTest, CaptionZoneFitsTheSpokenCaption) {
    sequence.showCaption(2);
    EXPECT_EQ(sequence.captionZoneHeight.get(), 176);
    sequence.showCaption(-1);  // before the first caption: the first one's height
    EXPECT_EQ(sequence.captionZoneHeight.get(), 96);
    EXPECT_EQ(sequence.topIndex.get(), -1);
    const OnboardingSequence::Rows twoRows{{"One"}, {"Two"}};
    // The sequence and the rows come in as parameters, not captures: a coroutine's frame keeps its
    // parameters, but captures would die with this temporary lambda while the task is still
    // waiting. Both objects outlive the task because they belong to the fixture and the test.
    start([](OnboardingSequence& s, const OnboardingSequence::Rows& rows) -> Task {
        auto appending = s.appendCaption(rows);
        const bool shown = co_await appending;
        EXPECT_TRUE(shown);
    }(sequence, twoRows));
    // The caption joins the list at once but comes to the top 0.05 s later. As the sixth it has
    // index 5, and its two rows give 136, between 96 for one row and 176 for three.
    EXPECT_EQ(sequence.captions.get().size(), 6u);
    EXPECT_EQ(sequence.topIndex.get(), -1);
    clock.advance(0.05);
    EXPECT_EQ(sequence.topIndex.get(), 5);
    EXPECT_EQ(sequence.captionZoneHeight.get(), 136);
}

TEST_F(OnboardingSequenceTest, StepsEndQuietlyWhenTheSequenceGoesAway) {
    auto s = std::make_unique<OnboardingSequence>(&sizer);
    s->runCaptions().detach();
    s->runPostSignIn().detach();
    s->submitName("Mia").detach();
    s->enterHome();
    // Half a second leaves the tasks waiting between steps; post-sign-in, for one, has steps at
    // 0.30 and 0.62 s when it runs alone. A step that touched the sequence without checking that
    // it still exists would use freed memory.
    clock.advance(0.5);
    s.reset();
    clock.advance(20);  // every pending step finds the sequence gone
    SUCCEED();
}

}  // namespace
}  // namespace velra
