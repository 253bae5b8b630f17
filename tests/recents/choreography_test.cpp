// The recents' staged sequences on the virtual clock: the session detail's opening and closing, the
// detail's screenshot change and the All Recents tray's opening and closing. A timeline records
// each change of the home's state with its time and the animation it was published in.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "../home/home_harness.h"
#include "recents/RecentsLayout.h"
#include "scroll_requests.h"
#include "ui/ViewAnimation.h"
#include "viewer/FakeViewerWindow.h"
#include "viewer/VelraQuickViewerWindowCoordinator.h"

namespace velra {
namespace {

using testing::HomeTest;

// Every change of the watched values: when, what, the new value and its animation.
class Timeline {
public:
    // One recorded change. The animation is empty when the value was published outside any
    // animation.
    struct Change {
        double at;
        std::string name;
        double value;
        std::optional<Animation> animation;
    };

    // Maps each watched type to a double through `number`, so that counts, flags and optionals
    // share one list. The name is also the key of the last seen value, so two observables watched
    // under one name would disturb each other.
    template <class T>
    void watch(Observable<T>& value, const std::string& name, std::function<double(const T&)> number) {
        // The value at this moment is the baseline and is not recorded, so a test has to start
        // watching before the action it measures.
        last_[name] = number(value.get());
        connections_.push_back(value.observe([this, name, number](const T& v) {
            const double x = number(v);
            // Publishing an equal number again is not a change. This compares the mapped number: a
            // session list replaced by another of the same size leaves no entry.
            if (last_[name] == x) return;
            last_[name] = x;
            // The animation is read inside the callback, while the publishing code's animation is
            // still the current one. Reading it later would give another answer.
            changes.push_back({Scheduler::main().now(), name, x, currentViewAnimation()});
        }));
    }
    void watch(Observable<double>& v, const std::string& name) {
        watch<double>(v, name, [](const double& x) { return x; });
    }
    void watch(Observable<int>& v, const std::string& name) {
        watch<int>(v, name, [](const int& x) { return double(x); });
    }
    void watch(Observable<bool>& v, const std::string& name) {
        watch<bool>(v, name, [](const bool& x) { return x ? 1.0 : 0.0; });
    }
    // The callbacks capture `this`, and the watched home may outlive the timeline, so they must be
    // disconnected before the members go away.
    ~Timeline() {
        for (auto& c : connections_) c.disconnect();
    }

    // The first change of `name` to `value`; none when it never happened.
    const Change* find(const std::string& name, double value) const {
        // The result points into `changes`; a later change or a clear may leave it dangling, so
        // use it before the clock runs on.
        for (const auto& c : changes)
            if (c.name == name && c.value == value) return &c;
        return nullptr;
    }
    // The last change of `name` to `value`.
    const Change* findLast(const std::string& name, double value) const {
        // Searching from the back matters where a value is reached twice: opening the detail sets
        // the stage to 5 for the prewarm, then to 0, and to 5 again at the end.
        for (auto c = changes.rbegin(); c != changes.rend(); ++c)
            if (c->name == name && c->value == value) return &*c;
        return nullptr;
    }
    // Counts changes to any value, which lets a test show that something changed exactly once or
    // not at all.
    int count(const std::string& name) const {
        return int(std::count_if(changes.begin(), changes.end(), [&](const Change& c) { return c.name == name; }));
    }

    std::vector<Change> changes;

private:
    // Kept apart from `changes`, so a test can clear the list between two phases and the next
    // change is still compared with the true previous value.
    std::map<std::string, double> last_;
    std::vector<sigc::connection> connections_;
};

// Which animation a change was published in, for the table of expectations.
enum class Motion { none, spring, standard, quickOut, easeOut, easeInOut };

// Tells whether a change was published in the expected animation. The duration counts for the
// curve motions and is ignored for `none` and `spring`.
bool matches(const std::optional<Animation>& a, Motion motion, double duration) {
    auto curveIs = [&](const CubicBezierCurve& c) {
        if (!a || a->kind != Animation::Kind::Curve || std::abs(a->duration - duration) > 1e-9) return false;
        // Curves are compared by their values at three points within 1e-9, so two curves of the
        // same shape match however they were built.
        for (double x : {0.2, 0.5, 0.8})
            if (std::abs(a->curve.value(x) - c.value(x)) > 1e-9) return false;
        return true;
    };
    switch (motion) {
        // Demands that there was no animation at all, so a jump that became animated by accident
        // fails.
        case Motion::none: return !a;
        case Motion::spring:
            return a && a->kind == Animation::Kind::Spring && a->response == 0.48 && a->dampingFraction == 0.94 &&
                   a->blendDuration == 0.08;
        case Motion::standard: return curveIs(kSharedEasing);
        case Motion::quickOut: return curveIs(kRevealEasing);
        case Motion::easeOut: return curveIs(kEaseOut);
        case Motion::easeInOut: return curveIs(kEaseInOut);
    }
    // Each enumerator returns above; this is reached for a value outside the enum.
    return false;
}

// The last change of `name` to `value` happened at `at`, in the given animation.
struct Expected {
    // A row that stops after the time leaves `motion` at `none` and so demands an unanimated
    // change.
    const char* name;
    double value;
    double at;  // seconds after the start
    Motion motion = Motion::none;
    double duration = 0;
};

// Checks the listed rows and nothing more: changes missing from the table pass unnoticed, and the
// order of the rows has no meaning. Tests that need completeness also count the changes.
void expectTimeline(const Timeline& timeline, double start, const std::vector<Expected>& expected,
                    const std::string& label) {
    for (const auto& e : expected) {
        const auto* change = timeline.findLast(e.name, e.value);
        // The pointer is used below, so a missing change ends this helper and the later rows go
        // unchecked. The calling test itself carries on.
        ASSERT_NE(change, nullptr) << label << ": " << e.name << " never became " << e.value;
        // The tolerance absorbs the rounding of delays added onto a start time that is not zero.
        EXPECT_NEAR(change->at - start, e.at, 1e-6) << label << ": " << e.name << " = " << e.value;
        EXPECT_TRUE(matches(change->animation, e.motion, e.duration))
            << label << ": " << e.name << " = " << e.value << " in the wrong animation";
    }
}

struct ChoreographyTest : HomeTest {
    // As a member it is built after the HomeTest base and destroyed before it.
    velra::testing::SharedViewerOnFakeWindows viewerWindows;

    // `count` sessions with `shots` screenshots each, on a home that lists two of them.
    void seed(int count, int shots = 4) {
        giveRecents(count);
        // A copy is extended and assigned back as a whole, so the screenshots arrive through the
        // observable as one new list.
        auto sessions = home->recents().recentSessions.get();
        for (auto& s : sessions)
            for (int k = 0; k < shots; ++k) s.fullScreenScreenshots.push_back({Uuid::generate(), {}, std::nullopt, 0});
        home->recents().recentSessions = sessions;
        completeSetUp();
        restAfterEntrance(3);
    }
    // The reference points into the model's current list and ends when that list is replaced.
    // Tests that remove a session therefore copy its id first.
    const Session& session(int i) { return home->recents().recentSessions.get()[std::size_t(i)]; }
    bool isListed(const Uuid& id) {
        const auto& list = home->recents().recentSessions.get();
        return std::any_of(list.begin(), list.end(), [&](const Session& s) { return s.id == id; });
    }

    // Watches what the detail's sequences touch, the tray's values included, because opening from
    // the home also opens the tray behind the detail.
    void watchDetail(Timeline& t) {
        t.watch(home->recents().recentSessionDetailRevealStage, "stage");
        t.watch(home->recents().recentSessionBackdropOpacity, "backdrop");
        t.watch(home->recents().isRecentSessionFooterFadeVisible, "footer");
        t.watch(home->recents().recentSessionPrewarmOpacity, "prewarm");
        t.watch(home->recents().isRecentSessionDetailVisible, "detail");
        t.watch(home->recents().isRecentSessionBackButtonVisible, "back");
        t.watch(home->recents().recentSessionHandoffProgress, "handoff");
        t.watch(home->recents().isRecentSessionTransitioning, "transitioning");
        t.watch(home->isTopIdentityRetired, "identityRetired");
        t.watch(home->recents().isAllRecentsToolbarVisible, "toolbar");
        t.watch(home->recents().allRecentsTrayProgress, "tray");
        t.watch(home->recents().allRecentsListProgress, "list");
        t.watch(home->recents().allRecentsRevealedRowCount, "rows");
        t.watch(home->recents().isRecentHeaderVisible, "header");
        // Reduced to whether anything is selected, so switching from one session to another would
        // not show.
        t.watch<std::optional<Uuid>>(home->recents().selectedRecentSessionID, "selected",
                                     [](const std::optional<Uuid>& id) { return id ? 1.0 : 0.0; });
        // Reduced to the length of the list, which is enough to time a removal.
        t.watch<std::vector<Session>>(home->recents().recentSessions, "sessions",
                                      [](const std::vector<Session>& s) { return double(s.size()); });
    }

    // One second covers the tray's 0.88 s opening. The checks make sure the chain has ended, so
    // that none of its steps falls into the sequence a test measures next.
    void openTray() {
        home->recents().openAllRecents();
        runFor(1);
        ASSERT_EQ(home->recents().allRecentsListProgress.get(), 1);
        ASSERT_FALSE(home->recents().allRecentsTransitionTask);
    }
    // Two seconds cover the longer of the two openings, 1.609 s. A detail still in transition
    // would hold back the next input instead of acting on it.
    void openDetail(int i) {
        home->recents().openRecentSessionDetail(session(i));
        runFor(2);
        ASSERT_FALSE(home->recents().isRecentSessionTransitioning.get());
    }
};

// ---- The detail ----

TEST_F(ChoreographyTest, OpeningTheDetailStepsInAt135OrAt161WhenTheWindowShrinksFirst) {
    struct Case {
        const char* label;
        double paneHeight;
        bool fromTray;
    };
    for (const Case c : {Case{"from the home, the window grows", 412, false},
                         Case{"from the home, the window shrinks", 760, false},
                         Case{"from the tray", 568, true}}) {
        makeHome();
        sizer.requests.clear();
        seed(3);
        // The detail wants a height of 616, so this value decides whether the window has to grow
        // (412 and 568) or shrink (760).
        home->visibleHeight = c.paneHeight;
        if (c.fromTray) openTray();
        // Drops the request made by opening the tray, since the test ends by counting exactly one
        // for the detail.
        sizer.requests.clear();
        Timeline t;
        watchDetail(t);
        const double start = clock.now();
        // The checks that follow run before the clock moves, so they see what the call does
        // synchronously.
        home->recents().openRecentSessionDetail(session(1));

        // The prewarm: the page fully revealed but all but invisible, at once.
        EXPECT_EQ(home->recents().selectedRecentSessionID.get(), session(1).id) << c.label;
        EXPECT_EQ(home->recents().recentSessionDetailRevealStage.get(), 5) << c.label;
        EXPECT_EQ(home->recents().recentSessionBackdropOpacity.get(), 1) << c.label;
        EXPECT_TRUE(home->recents().isRecentSessionFooterFadeVisible.get()) << c.label;
        EXPECT_EQ(home->recents().recentSessionPrewarmOpacity.get(), 0.001) << c.label;
        EXPECT_EQ(home->recents().recentSessionOpenedFromHome.get(), !c.fromTray) << c.label;
        EXPECT_TRUE(home->recents().isRecentSessionTransitioning.get()) << c.label;

        runFor(2);
        // The limit is one above the requested 616, so a window that is already about right does
        // not take the longer route.
        const bool shrinks = c.paneHeight > 617;
        // A shrinking window waits 0.26 s while the old content fades. Resize then falls at 0.294,
        // the back button at 0.654, the stages from 0.949 to 1.349 and the end at 1.609. Without
        // the lead the same steps fall at 0.034, 0.394, 0.689 to 1.089 and 1.349.
        const double lead = shrinks ? 0.26 : 0;
        const double resize = 0.034 + lead;
        // The handoff starts at 0.034 in either case, but it runs with the resize over 0.84 s when
        // the window grows and fades ahead of it in 0.24 s when it shrinks. Footer and stage were
        // already set by the prewarm, so these rows match their second arrival.
        std::vector<Expected> expected = {
            {"detail", 1, 0.034},
            {"prewarm", 0, 0.034},
            {"handoff", 1, shrinks ? 0.034 : resize, shrinks ? Motion::easeOut : Motion::standard,
             shrinks ? 0.24 : 0.84},
            {"back", 1, resize + 0.36, Motion::spring},
            {"footer", 1, resize + 0.36},
            {"backdrop", 1, resize + 0.36, Motion::standard, 0.74},
            {"stage", 1, resize + 0.655, Motion::quickOut, 0.32},
            {"stage", 2, resize + 0.755, Motion::quickOut, 0.32},
            {"stage", 3, resize + 0.855, Motion::quickOut, 0.32},
            {"stage", 4, resize + 0.955, Motion::quickOut, 0.32},
            {"stage", 5, resize + 1.055, Motion::quickOut, 0.32},
            {"transitioning", 0, shrinks ? 1.609 : 1.349},
        };
        // From the tray the toolbar has to leave, while the tray and the retired identity are
        // already in place and must not be published as new changes.
        if (c.fromTray) {
            expected.push_back({"toolbar", 0, 0.034, Motion::spring});
            EXPECT_FALSE(t.find("identityRetired", 1)) << c.label;
            EXPECT_FALSE(t.find("tray", 1)) << c.label;  // open already
        } else {
            // From the home the identity leaves as the page appears, and the tray opens together
            // with the window's resize.
            expected.push_back({"identityRetired", 1, 0.034, Motion::spring});
            expected.push_back({"tray", 1, resize, Motion::standard, 0.84});
        }
        expectTimeline(t, start, expected, c.label);
        // The page hides its prewarmed stages before it shows.
        const auto* hidden = t.find("stage", 0);
        // The first 0 comes at the same moment as the detail turning visible. Were it later, the
        // stages left at 5 by the prewarm would show at once and then vanish.
        ASSERT_TRUE(hidden) << c.label;
        EXPECT_NEAR(hidden->at - start, 0.034, 1e-6) << c.label;
        ASSERT_EQ(sizer.requests.size(), 1u) << c.label;
        EXPECT_EQ(sizer.requests[0].height, 616) << c.label;
        EXPECT_EQ(sizer.requests[0].duration, 0.84) << c.label;
        EXPECT_TRUE(sizer.requests[0].curve) << c.label;
        // The window moves together with the tray and backdrop steps timed from `resize`, so with
        // a shrinking window the request waits until 0.294.
        EXPECT_NEAR(sizer.requests[0].at - start, resize, 1e-6) << c.label;
    }
}

TEST_F(ChoreographyTest, ClosingTheDetailFoldsTheStagesThenResizesAndRemovesTheSessionLast) {
    // `trayOpenAfter` is not the same as `fromTray`: a removal leads to the tray even from a
    // detail opened on the home, unless no session is left to list.
    struct Case {
        const char* label;
        int sessions;
        bool fromTray;
        bool removing;
        bool trayOpenAfter;
    };
    for (const Case c : {Case{"back to the home", 3, false, false, false},
                         Case{"back to the tray", 3, true, false, true},
                         Case{"a removal restores the tray", 3, false, true, true},
                         Case{"the last session closes everything", 1, true, true, false}}) {
        makeHome();
        seed(c.sessions);
        if (c.fromTray) openTray();
        openDetail(0);
        // Copied, because the removal cases take the session out of the list that `session(0)`
        // refers to.
        const Uuid id = session(0).id;
        // Marks the session for removal without going through the deletion itself; the close finds
        // the mark and acts on it as its last step.
        if (c.removing) home->recents().pendingRecentSessionRemovalID = id;
        sizer.requests.clear();
        Timeline t;
        watchDetail(t);
        const double start = clock.now();
        home->recents().closeRecentSessionDetail();
        EXPECT_FALSE(home->recents().isRecentSessionFooterFadeVisible.get()) << c.label;

        // Stops 0.01 s short of the end at 1.46. Session and selection must still be there,
        // because the closing page keeps showing them until then.
        runFor(1.45);
        EXPECT_TRUE(home->recents().selectedRecentSessionID.get()) << c.label;
        EXPECT_TRUE(isListed(id)) << c.label;
        runFor(0.02);
        EXPECT_FALSE(home->recents().isRecentSessionTransitioning.get()) << c.label;

        const bool backToHome = !c.trayOpenAfter;
        // The stages fold 0.082 s apart, from 4 at once to 0 at 0.328. The resize starts at 0.59
        // and lasts 0.84 s, so it ends at 1.43, just before the selection is dropped at 1.46.
        std::vector<Expected> expected = {
            {"back", 0, 0, Motion::spring},
            {"backdrop", 0, 0, Motion::standard, 0.9},
            {"stage", 4, 0, Motion::easeOut, 0.24},
            {"stage", 3, 0.082, Motion::easeOut, 0.24},
            {"stage", 2, 0.164, Motion::easeOut, 0.24},
            {"stage", 1, 0.246, Motion::easeOut, 0.24},
            {"stage", 0, 0.328, Motion::easeOut, 0.24},
            {"handoff", 0, 0.59, Motion::standard, 0.84},
            {"selected", 0, 1.46},
            {"detail", 0, 1.46},
            {"transitioning", 0, 1.46},
        };
        // The tray folds along with the window, but the identity returns after the detail is gone.
        if (backToHome) {
            expected.push_back({"identityRetired", 0, 1.46, Motion::spring});
            expected.push_back({"tray", 0, 0.59, Motion::standard, 0.84});
        } else {
            expected.push_back({"toolbar", 1, 1.46, Motion::spring});
        }
        // These two jump without animation at the start of the resize. With three sessions the row
        // count becomes 2, so the doomed session is already left out although the list still holds
        // it until 1.46.
        if (c.removing && c.sessions > 1) {
            // The tray comes back fully open at once, with the rows that remain.
            expected.push_back({"list", 1, 0.59});
            expected.push_back({"rows", double(c.sessions - 1), 0.59});
        }
        if (c.removing) expected.push_back({"sessions", double(c.sessions - 1), 1.46});
        expectTimeline(t, start, expected, c.label);

        // The removal is the close's last change of the list, and nothing changes after the end.
        EXPECT_EQ(t.count("sessions"), c.removing ? 1 : 0) << c.label;
        EXPECT_EQ(isListed(id), !c.removing) << c.label;
        EXPECT_FALSE(home->recents().pendingRecentSessionRemovalID.get()) << c.label;
        EXPECT_EQ(home->recents().allRecentsListProgress.get() == 1, c.trayOpenAfter) << c.label;
        ASSERT_EQ(sizer.requests.size(), 1u) << c.label;
        EXPECT_NEAR(sizer.requests[0].at - start, 0.59, 1e-6) << c.label;
        // Three more seconds must add nothing, which shows that no delayed step outlives the
        // close.
        const auto changes = t.changes.size();
        runFor(3);
        EXPECT_EQ(t.changes.size(), changes) << c.label;
    }
}

TEST_F(ChoreographyTest, ClosingAfterTheLastSessionLeavesTheTrayClosedWithItsHeader) {
    seed(1);
    openTray();
    openDetail(0);
    home->recents().pendingRecentSessionRemovalID = session(0).id;
    home->recents().closeRecentSessionDetail();
    runFor(2);
    EXPECT_TRUE(home->recents().recentSessions.get().empty());
    EXPECT_EQ(home->recents().allRecentsTrayProgress.get(), 0);
    EXPECT_EQ(home->recents().allRecentsListProgress.get(), 0);
    // Expansion, opacity and row count go back to zero as well, or the next opening would start
    // with parts of the list already shown.
    EXPECT_EQ(home->recents().allRecentsListExpansionProgress.get(), 0);
    EXPECT_EQ(home->recents().allRecentsScrollableContentOpacity.get(), 0);
    EXPECT_EQ(home->recents().allRecentsRevealedRowCount.get(), 0);
    EXPECT_FALSE(home->recents().isAllRecentsToolbarVisible.get());
    EXPECT_FALSE(home->isTopIdentityRetired.get());
    // With no session left the window takes the height of the options alone.
    EXPECT_EQ(sizer.lastHeight(), home->optionsHomeHeight());

    // A new session later lists on the home under its header, with "See all" to open the tray.
    seed(1);
    EXPECT_TRUE(home->recents().isRecentHeaderVisible.get());
    home->recents().openAllRecents();
    runFor(1);
    EXPECT_EQ(home->recents().allRecentsListProgress.get(), 1);
}

TEST_F(ChoreographyTest, ASessionRestoredWhileTheDetailClosesStaysListed) {
    // The three moments lie in the folding of the stages, in the resize and 0.01 s before the
    // removal is due. The close must therefore read the pending id at its very end instead of
    // remembering it from the start.
    for (const double undoAt : {0.3, 1.0, 1.45}) {
        makeHome();
        seed(3);
        openDetail(0);
        const Uuid id = session(0).id;
        home->recents().activeOptionRecentSessionID = id;
        home->recents().pendingRecentSessionRemovalID = id;
        home->recents().closeRecentSessionDetail();
        runFor(undoAt);
        // What the session's Undo does to a removal still waiting for the close.
        home->recents().pendingRecentSessionRemovalID = std::nullopt;
        runFor(2);
        EXPECT_FALSE(home->recents().selectedRecentSessionID.get()) << undoAt;
        EXPECT_TRUE(isListed(id)) << undoAt;
        EXPECT_EQ(home->recents().recentSessions.get().size(), 3u) << undoAt;
        // The options stay on the session as well, since nothing was removed.
        EXPECT_EQ(home->recents().activeOptionRecentSessionID.get(), id) << undoAt;
    }
}

TEST_F(ChoreographyTest, ASequenceCancelledFromOutsideChangesNothingMore) {
    seed(3);
    home->recents().openRecentSessionDetail(session(0));
    // Past the page's appearance at 0.034 and before the earliest end at 1.349, so the opening
    // still has steps to lose.
    runFor(0.5);
    Timeline t;
    watchDetail(t);
    home->cancelHomeTasks();
    runFor(3);
    EXPECT_TRUE(t.changes.empty());
    // The flag stays set, because the step that clears it was cancelled with the rest. Cancelling
    // stops the sequence where it is and does not wind it back.
    EXPECT_TRUE(home->recents().isRecentSessionTransitioning.get());

    // A fresh home, since the first one was left in mid-transition.
    makeHome();
    seed(3);
    openDetail(0);
    home->recents().closeRecentSessionDetail();
    // Between the folds at 0.164 and 0.246. The selection would have been cleared at 1.46, so it
    // must still be there afterwards.
    runFor(0.2);
    Timeline closing;
    watchDetail(closing);
    home->cancelHomeTasks();
    runFor(3);
    EXPECT_TRUE(closing.changes.empty());
    EXPECT_TRUE(home->recents().selectedRecentSessionID.get());
}

// ---- Input while the detail moves ----

TEST_F(ChoreographyTest, InputDuringTheDetailsMovesWaitsForItsEndAndActsOnlyWhereItStillApplies) {
    // Back during the open: the detail closes once it has opened.
    seed(3);
    home->recents().openRecentSessionDetail(session(0));
    runFor(0.5);
    home->recents().closeRecentSessionDetail();
    // The close is held, not refused and not run over the opening.
    EXPECT_TRUE(home->holdsDeferredInput());
    // Long enough for the rest of the opening, at most 1.109 s, and the 1.46 s close that follows.
    runFor(4);
    EXPECT_FALSE(home->recents().selectedRecentSessionID.get());
    EXPECT_FALSE(home->recents().isRecentSessionTransitioning.get());

    // Back twice: the second lands in the close it started and does nothing more.
    openDetail(0);
    home->recents().closeRecentSessionDetail();
    runFor(0.3);
    home->recents().closeRecentSessionDetail();
    runFor(4);
    EXPECT_FALSE(home->recents().selectedRecentSessionID.get());
    // The second close was held too, but it found no open detail when its turn came. It must not
    // stay behind to close a detail opened later.
    EXPECT_FALSE(home->holdsDeferredInput());

    // A row clicked while the detail closes opens its session after the close.
    openDetail(0);
    const Uuid second = session(1).id;
    home->recents().closeRecentSessionDetail();
    runFor(0.3);
    // Held until the close ends at 1.46. The id was copied above because the check comes after
    // both sequences have run.
    home->recents().openRecentSessionDetail(session(1));
    runFor(4);
    EXPECT_EQ(home->recents().selectedRecentSessionID.get(), second);
    home->recents().closeRecentSessionDetail();
    runFor(4);

    // The confirmed deletion during the open: carried out once the detail stands, through its close.
    const Uuid doomed = session(0).id;
    home->recents().openRecentSessionDetail(session(0));
    runFor(0.3);
    // The removal waits for the opening and then runs through the ordinary close, so six seconds
    // have to cover both.
    home->recents().deleteRecentSession(doomed);
    runFor(6);
    EXPECT_FALSE(isListed(doomed));
    EXPECT_FALSE(home->recents().selectedRecentSessionID.get());
    EXPECT_EQ(home->recents().recentSessions.get().size(), 2u);

    // A held input is dropped with the home that disappears.
    home->recents().openRecentSessionDetail(session(0));
    runFor(0.3);
    home->recents().closeRecentSessionDetail();
    home->cancelHomeTasks();
    // Cancelling also empties the held input; otherwise the waiting close could act on a home that
    // is no longer shown.
    EXPECT_FALSE(home->holdsDeferredInput());
}

// ---- The screenshot change ----

TEST_F(ChoreographyTest, NextAndPreviousSwapTheImageOnceAt029) {
    // With four screenshots the indices run from 0 to 3. Starting at 1 going forward and at 2
    // going back leaves room for two steps, ending at 3 and at 0.
    struct Case {
        const char* label;
        int from;
        int step;
    };
    for (const Case c : {Case{"next", 1, +1}, Case{"previous", 2, -1}}) {
        makeHome();
        seed(2, 4);
        openDetail(0);
        home->recents().selectedRecentScreenshotIndex = c.from;
        // The pose listens to the model's signal, so it has to exist before the step is taken or
        // it would miss the first change.
        RecentScreenshotViewerPose pose(home->recents().recentScreenshotViewerPoseChanged);
        Timeline t;
        t.watch(home->recents().selectedRecentScreenshotIndex, "index");
        t.watch(pose.scale, "scale");
        t.watch(pose.offset, "offset");
        t.watch(pose.opacity, "opacity");
        t.watch(home->recents().isRecentScreenshotNavigating, "navigating");
        const double start = clock.now();
        // The sign gives the direction: next slides out to -16 and comes in from +16, previous
        // does the reverse.
        const double d = c.step;
        home->recents().stepRecentScreenshot(c.step);
        EXPECT_TRUE(home->recents().isRecentScreenshotNavigating.get()) << c.label;

        // A second click while it runs is ignored.
        runFor(0.2);
        // At 0.2 s the image is still sliding out. Accepting this click would move the index by
        // two.
        home->recents().stepRecentScreenshot(c.step);
        runFor(0.6);
        // Each move starts 0.005 s after the one before has ended: the shrink at 0.13, the slide
        // out at 0.285, the slide in at 0.48. At 0.29 the index changes and the offset jumps to
        // the other side without animation, while the opacity is 0, so neither is seen.
        expectTimeline(t, start,
                       {
                           {"scale", 0.972, 0, Motion::easeInOut, 0.13},
                           {"offset", d * -16, 0.135, Motion::easeInOut, 0.15},
                           {"opacity", 0, 0.135, Motion::easeInOut, 0.15},
                           {"index", double(c.from + c.step), 0.29},
                           {"offset", d * 16, 0.29},
                           {"offset", 0, 0.29, Motion::easeInOut, 0.19},
                           {"opacity", 1, 0.29, Motion::easeInOut, 0.19},
                           {"scale", 1, 0.485, Motion::easeOut, 0.2},
                           {"navigating", 0, 0.695},
                       },
                       c.label);
        EXPECT_EQ(t.count("index"), 1) << c.label;
        EXPECT_FALSE(home->recents().recentScreenshotNavigationTask) << c.label;

        // Afterwards it is accepted again.
        home->recents().stepRecentScreenshot(c.step);
        runFor(1);
        // Two accepted steps in all, the first and this one.
        EXPECT_EQ(home->recents().selectedRecentScreenshotIndex.get(), c.from + 2 * c.step) << c.label;
    }
}

TEST_F(ChoreographyTest, ClosingMidChangeStopsItAndTheNextOpeningIsAtRest) {
    seed(2, 4);
    openDetail(0);
    RecentScreenshotViewerPose pose(home->recents().recentScreenshotViewerPoseChanged);
    home->recents().stepRecentScreenshot(+1);
    runFor(0.2);  // shrunk, sliding out
    // Makes sure the change really is under way; at rest the checks below would prove nothing.
    ASSERT_LT(pose.opacity.get(), 1);
    Timeline t;
    t.watch(home->recents().selectedRecentScreenshotIndex, "index");
    home->recents().closeRecentSessionDetail();
    // The flag is cleared by the close itself, before the clock moves. Left set, it would make the
    // next detail ignore its screenshot buttons.
    EXPECT_FALSE(home->recents().isRecentScreenshotNavigating.get());
    runFor(2);
    // The swap to index 1 was due at 0.29, after the close began, so it must have been cancelled.
    EXPECT_FALSE(t.find("index", 1));
    EXPECT_EQ(pose.scale.get(), 1);
    EXPECT_EQ(pose.offset.get(), 0);
    EXPECT_EQ(pose.opacity.get(), 1);

    openDetail(1);
    EXPECT_EQ(home->recents().selectedRecentScreenshotIndex.get(), 0);
    EXPECT_EQ(pose.scale.get(), 1);
    EXPECT_EQ(pose.opacity.get(), 1);
}

// ---- The All Recents tray ----

TEST_F(ChoreographyTest, TheTrayOpensAndClosesIn088) {
    seed(3);
    // The caption stage decides how many rows the home lists. One row here and two before the
    // closing make the two directions start and end with different counts.
    home->captionStage = 2;  // the home lists one row
    ASSERT_EQ(home->homeRecentSessions().size(), 1u);
    Timeline t;
    t.watch(home->recents().allRecentsTrayProgress, "tray");
    t.watch(home->recents().allRecentsListProgress, "list");
    t.watch(home->recents().allRecentsListExpansionProgress, "expansion");
    t.watch(home->recents().allRecentsScrollableContentOpacity, "content");
    t.watch(home->recents().allRecentsRevealedRowCount, "rows");
    t.watch(home->recents().isRecentHeaderVisible, "header");
    t.watch(home->isTopIdentityRetired, "identityRetired");
    t.watch(home->recents().isAllRecentsToolbarVisible, "toolbar");

    double start = clock.now();
    home->recents().openAllRecents();
    // The main window holds still for exactly as long as the chain runs.
    EXPECT_TRUE(home->recents().isAllRecentsTransitionRunning.get());
    // The chain takes 0.88 s, slightly more than its 0.84 s curves. Checking at 0.87 and 0.89 pins
    // its end between the two.
    runFor(0.87);
    EXPECT_TRUE(home->recents().allRecentsTransitionTask);
    EXPECT_TRUE(home->recents().isAllRecentsTransitionRunning.get());
    runFor(0.02);
    EXPECT_FALSE(home->recents().allRecentsTransitionTask);
    EXPECT_FALSE(home->recents().isAllRecentsTransitionRunning.get());
    // The tray starts with the one row the home already showed. At 0.36, with the resize still
    // running, the content appears and the count goes to all three.
    expectTimeline(t, start,
                   {
                       {"rows", 1, 0},
                       {"header", 0, 0, Motion::spring},
                       {"identityRetired", 1, 0, Motion::spring},
                       {"tray", 1, 0, Motion::standard, 0.84},
                       {"list", 1, 0, Motion::standard, 0.84},
                       {"expansion", 1, 0, Motion::standard, 0.84},
                       {"content", 1, 0.36},
                       {"toolbar", 1, 0.36, Motion::spring},
                       {"rows", 3, 0.36, Motion::quickOut, 0.42},
                   },
                   "opening");
    ASSERT_EQ(sizer.requests.size(), 1u);
    EXPECT_EQ(sizer.requests[0].height, 616);
    EXPECT_EQ(sizer.requests[0].duration, 0.84);
    EXPECT_TRUE(sizer.requests[0].curve);

    // Closing with the retention sheet open: the sheet goes first, at once.
    isShowingRecentsSettings = true;
    // The count changes while the tray is open, so the close has to ask for it again: the rows go
    // to 2 and the height is that of two rows.
    home->captionStage = 3;  // now two rows on the home
    // The list is emptied but the last seen values stay, so the closing is compared with the open
    // tray.
    t.changes.clear();
    sizer.requests.clear();
    // Sheet and toolbar both change at time 0, where the timeline's times cannot tell which came
    // first. This list keeps their order.
    std::vector<std::pair<std::string, bool>> order;
    auto sheet = isShowingRecentsSettings.observe([&](bool shown) {
        order.push_back({"sheet", shown});
        EXPECT_FALSE(currentViewAnimation());
    });
    auto toolbar = home->recents().isAllRecentsToolbarVisible.observe([&](bool shown) {
        order.push_back({"toolbar", shown});
    });
    start = clock.now();
    home->recents().closeAllRecents();
    EXPECT_TRUE(home->recents().isAllRecentsTransitionRunning.get());
    runFor(0.89);
    EXPECT_FALSE(home->recents().isAllRecentsTransitionRunning.get());
    // Both callbacks capture the local `order`, so they are disconnected before it goes out of
    // scope.
    sheet.disconnect();
    toolbar.disconnect();
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], (std::pair<std::string, bool>{"sheet", false}));
    EXPECT_EQ(order[1], (std::pair<std::string, bool>{"toolbar", false}));
    EXPECT_FALSE(home->recents().allRecentsTransitionTask);
    // The rows shrink to the home's two at once, and the count falls to 0 at the very end, when
    // the tray is closed and the home shows its own rows. Identity and header return at 0.36,
    // halfway through the shrink.
    expectTimeline(t, start,
                   {
                       {"toolbar", 0, 0, Motion::spring},
                       {"rows", 2, 0, Motion::quickOut, 0.42},
                       {"tray", 0, 0, Motion::standard, 0.84},
                       {"list", 0, 0, Motion::standard, 0.84},
                       {"expansion", 0, 0, Motion::standard, 0.84},
                       {"content", 0, 0.36},
                       {"identityRetired", 0, 0.36, Motion::spring},
                       {"header", 1, 0.36, Motion::spring},
                       {"rows", 0, 0.88},
                   },
                   "closing");
    // The home's height for its two rows, not the height before the tray opened.
    ASSERT_EQ(sizer.requests.size(), 1u);
    EXPECT_EQ(sizer.requests[0].height, home->homeTrayHeight(2));
}

TEST_F(ChoreographyTest, ATrayOpeningDroppedForTheDetailNoLongerHoldsTheWindow) {
    seed(3);
    home->recents().openAllRecents();
    // Inside the opening's pause before its step at 0.36, so the chain is cut off before it could
    // clear the flag at its own end.
    runFor(0.2);
    home->recents().openRecentSessionDetail(session(0));
    runFor(0.01);
    // Whoever drops the chain must clear the flag too, or the main window would be held still with
    // nothing left to release it.
    EXPECT_FALSE(home->recents().isAllRecentsTransitionRunning.get());
    runFor(2);
    EXPECT_FALSE(home->recents().isAllRecentsTransitionRunning.get());
}

TEST_F(ChoreographyTest, ClosingAsksTheListToScrollUpOnlyWhenItIsScrolled) {
    // The limit is strict: 0.5 still counts as the top and 0.6 does not, so tiny leftovers of a
    // scroll start no movement.
    for (const auto& [offset, scrolled] :
         std::vector<std::pair<double, bool>>{{200, true}, {0.6, true}, {0.5, false}, {0.3, false}})
        EXPECT_EQ(recents_layout::isScrolled(offset), scrolled) << offset;

    using Scroll = RecentsModel::AllRecentsScroll;
    seed(10);
    velra::testing::ScrollRequests scrolls(home->recents());
    openTray();
    // Opening asks the list to start at the top; the request is cleared so that the closing's own
    // can be read alone.
    EXPECT_EQ(scrolls.requests, std::vector<Scroll>{Scroll::restart});
    scrolls.requests.clear();
    home->recents().closeAllRecents();
    runFor(0.01);
    // The model sends this although nothing was scrolled here, so the condition travels with the
    // request.
    EXPECT_EQ(scrolls.requests, std::vector<Scroll>{Scroll::backToTopIfScrolled});
    runFor(1);
    EXPECT_EQ(scrolls.requests, (std::vector<Scroll>{Scroll::backToTopIfScrolled, Scroll::restart}));
}

TEST_F(ChoreographyTest, CloseIsAcceptedOnceTheOpeningHasStartedAndSeeAllOnceTheClosingShrinks) {
    seed(5);
    home->recents().openAllRecents();
    // Runs the work that is due without moving the clock, so the opening has taken its first step
    // and stands in its pause.
    clock.runDue();  // the opening's first step
    ASSERT_EQ(home->recents().allRecentsListProgress.get(), 1);
    home->recents().closeAllRecents();
    // Stays short of the closing's own step at 0.36, so the "See all" below interrupts it in the
    // middle of the shrink.
    runFor(0.2);
    // The opening stopped at its pause: the closing's values stand.
    EXPECT_EQ(home->recents().allRecentsListProgress.get(), 0);
    EXPECT_EQ(home->recents().allRecentsScrollableContentOpacity.get(), 0);
    EXPECT_FALSE(home->recents().isAllRecentsToolbarVisible.get());

    // "See all" in the closing's shrink: the closing stops and the tray opens again.
    home->recents().openAllRecents();
    // Runs past 0.36 and 0.88, when a closing still alive would bring the header back, hide the
    // content and set the row count to 0.
    runFor(1);
    EXPECT_EQ(home->recents().allRecentsListProgress.get(), 1);
    EXPECT_EQ(home->recents().allRecentsScrollableContentOpacity.get(), 1);
    EXPECT_TRUE(home->recents().isAllRecentsToolbarVisible.get());
    EXPECT_FALSE(home->recents().isRecentHeaderVisible.get());
    EXPECT_EQ(home->recents().allRecentsRevealedRowCount.get(), 5);
    EXPECT_EQ(sizer.lastHeight(), 616);
}

// Escape steps back one page at a time, as the back buttons do: a detail opened from the list goes
// back to the list, the list to the home, the profile page to the home; on the home it does nothing.
TEST_F(ChoreographyTest, EscapeStepsBackOnePageAtATime) {
    seed(3);
    // The result says whether there was a page to leave; false means that the key press did
    // nothing.
    EXPECT_FALSE(home->goBack());
    home->recents().openAllRecents();
    // Each wait lets the running sequence finish, so that the next step back acts at once and is
    // not held as input during a move.
    runFor(2);
    home->recents().openRecentSessionDetail(session(1));
    runFor(3);
    ASSERT_TRUE(home->recents().selectedRecentSessionID.get());

    EXPECT_TRUE(home->goBack());
    runFor(3);
    EXPECT_FALSE(home->recents().selectedRecentSessionID.get());
    EXPECT_EQ(home->recents().allRecentsListProgress.get(), 1) << "back to the list it was opened from";
    EXPECT_TRUE(home->goBack());
    runFor(3);
    EXPECT_EQ(home->recents().allRecentsListProgress.get(), 0);
    // Both steps are used up, so the home answers as it did at the start.
    EXPECT_FALSE(home->goBack());

    // The profile page is reached from the home and not through the recents, so it is one step
    // deep and a second call finds nothing.
    home->openProfilePage(false);
    runFor(2);
    ASSERT_TRUE(home->isShowingProfilePage.get());
    EXPECT_TRUE(home->goBack());
    runFor(2);
    EXPECT_FALSE(home->isShowingProfilePage.get());
    EXPECT_FALSE(home->goBack());
}

}  // namespace
}  // namespace velra
