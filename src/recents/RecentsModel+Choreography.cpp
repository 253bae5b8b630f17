// The recents' staged sequences: the session detail's opening and closing, the detail's screenshot
// change, and the All Recents tray's opening and closing. Each is a task on the main loop that sets
// state between fixed pauses and ends after a pause at which it finds itself cancelled; the values
// switch when their animation starts, so the guards of the starters read where things are going.

#include <algorithm>

#include "recents/RecentsLayout.h"
#include "recents/RecentsModel.h"
#include "ui/ViewAnimation.h"
#include "viewer/VelraQuickViewerWindowCoordinator.h"

namespace velra {

namespace {
// Window resizes and kStandardMotion both run 0.84 s, so the window and the tray inside it arrive
// together. Change one with the other, and keep the pauses that outlast them: 0.36 + 0.52 = 0.88 s
// for the tray, 0.87 s at the end of the detail's close.
constexpr double kRecentsResizeDuration = 0.84;
const Animation kStandardMotion = Animation::timingCurve(kSharedEasing, 0.84);
const Animation kRowReveal = Animation::timingCurve(kRevealEasing, 0.42);
const Animation kStageReveal = Animation::timingCurve(kRevealEasing, 0.32);
const Animation kStageFold = Animation::easeOut(0.24);
const Animation kHandoffLead = Animation::easeOut(0.24);

// Whether a sequence should go on after a pause: its owner is alive and it was not cancelled.
bool goesOn(const Lifetime::Token& alive) { return alive && !Task::currentIsCancelled(); }

// Marks an All Recents transition as running from its start until its coroutine's frame goes,
// however it ends (finished, cancelled, replaced, or dropped before it ever ran: the mark is one of
// the coroutine's parameters); a newer transition's mark is left alone.
class AllRecentsTransitionMark {
public:
    // The counter is raised before it is stored, so each mark holds its own number. If a second
    // transition starts while the first is still alive, they hold 1 and 2, and the end of the
    // first finds 1 != 2 and leaves the flag set for the second.
    AllRecentsTransitionMark(RecentsModel& model, Lifetime::Token alive)
        : model_(model), alive_(std::move(alive)), generation_(++model.allRecentsTransitionGeneration) {
        model_.isAllRecentsTransitionRunning = true;
    }
    // The token is tested first because model_ is a plain reference: a coroutine frame can outlive
    // the model, and then nothing of it may be read.
    ~AllRecentsTransitionMark() {
        if (alive_ && model_.allRecentsTransitionGeneration == generation_)
            model_.isAllRecentsTransitionRunning = false;
    }
    // A copy would clear the flag when it died, while the transition still ran. The coroutine
    // shares one mark through a shared_ptr instead.
    AllRecentsTransitionMark(const AllRecentsTransitionMark&) = delete;
    AllRecentsTransitionMark& operator=(const AllRecentsTransitionMark&) = delete;

private:
    RecentsModel& model_;
    Lifetime::Token alive_;
    int generation_;
};
}  // namespace

// ---- The All Recents tray ----

void RecentsModel::openAllRecents() {
    if (recentSessions.get().empty()) return;
    // The progress switches to its target as soon as a motion starts. A tray still folding
    // therefore already reads 0 and can be reopened, while one still unfolding reads 1 and is left
    // alone.
    if (allRecentsListProgress.get() >= 0.001) return;
    if (isRecentSessionTransitioning.get()) {
        host_.deferUntilTransitionsEnd([this] { openAllRecents(); });
        return;
    }
    allRecentsTransitionTask.cancel();
    allRecentsTransitionTask = runAllRecentsOpen(std::make_shared<AllRecentsTransitionMark>(*this, lifetime_.token()));
}

void RecentsModel::closeAllRecents() {
    // The mirror of the opening's guard: a tray that is closed or already folding reads 0 and
    // returns here, while one still unfolding reads 1 and can be turned back at once.
    if (allRecentsListProgress.get() <= 0.999) return;
    allRecentsTransitionTask.cancel();
    allRecentsTransitionTask = runAllRecentsClose(std::make_shared<AllRecentsTransitionMark>(*this, lifetime_.token()));
}

// The parameter is never read; it lives in the coroutine's frame and so ties the mark to it.
// Although typed as void, the shared_ptr still runs the mark's own destructor.
Task RecentsModel::runAllRecentsOpen([[maybe_unused]] std::shared_ptr<void> running) {
    const auto alive = lifetime_.token();
    // An interrupted close can leave these values anywhere, so they are set without animation
    // first. The unfolding below then starts from the same state each time.
    withoutViewAnimation([&] {
        allRecentsScrollRequested.emit(AllRecentsScroll::restart);
        allRecentsListExpansionProgress = 0;
        allRecentsScrollableContentOpacity = 0;
        // The rows already on the home stay revealed.
        allRecentsRevealedRowCount = host_.homeRecentRowCount();
    });
    withViewAnimation(allRecentsToolbarAnimation, [&] {
        isRecentHeaderVisible = false;
        host_.setTopIdentityRetired(true);
    });
    withViewAnimation(kStandardMotion, [&] {
        allRecentsTrayProgress = 1;
        allRecentsListProgress = 1;
        allRecentsListExpansionProgress = 1;
    });
    host_.resizeWindowToHeight(recentSessionDetailWindowHeight, kRecentsResizeDuration);

    co_await sleepFor(0.36);
    if (!goesOn(alive)) co_return;
    withoutViewAnimation([&] { allRecentsScrollableContentOpacity = 1; });
    withViewAnimation(allRecentsToolbarAnimation, [&] { isAllRecentsToolbarVisible = true; });
    // The list is counted after the pause, so a session added or removed in the meantime is
    // reflected in the number of revealed rows.
    withViewAnimation(kRowReveal, [&] { allRecentsRevealedRowCount = int(recentSessions.get().size()); });

    // Counted from the start, the row reveal ends at 0.36 + 0.42 = 0.78 s and the resize at 0.84
    // s; this pause ends at 0.88 s, after both.
    co_await sleepFor(0.52);
    if (!goesOn(alive)) co_return;
    // The handle is cleared only while it still holds this very task; otherwise a newer transition
    // stored there would be thrown away.
    if (allRecentsTransitionTask.holdsCurrent()) allRecentsTransitionTask = Task();
}

Task RecentsModel::runAllRecentsClose([[maybe_unused]] std::shared_ptr<void> running) {
    const auto alive = lifetime_.token();
    if (isShowingRecentsSettings_.get()) withoutViewAnimation([&] { isShowingRecentsSettings_ = false; });
    withViewAnimation(allRecentsToolbarAnimation, [&] { isAllRecentsToolbarVisible = false; });
    allRecentsScrollRequested.emit(AllRecentsScroll::backToTopIfScrolled);
    // Read once, so that the rows left revealed and the height the window shrinks to come from the
    // same count.
    const int homeRows = host_.homeRecentRowCount();
    withViewAnimation(kRowReveal, [&] { allRecentsRevealedRowCount = homeRows; });
    withViewAnimation(kStandardMotion, [&] {
        allRecentsListExpansionProgress = 0;
        allRecentsListProgress = 0;
        allRecentsTrayProgress = 0;
    });
    // The home's height for its own rows, not the height the window had before the tray opened.
    host_.resizeWindowToHeight(host_.trayHeight(homeRows), kRecentsResizeDuration);

    co_await sleepFor(0.36);
    if (!goesOn(alive)) co_return;
    withoutViewAnimation([&] { allRecentsScrollableContentOpacity = 0; });
    withViewAnimation(allRecentsToolbarAnimation, [&] {
        host_.setTopIdentityRetired(false);
        isRecentHeaderVisible = true;
    });

    co_await sleepFor(0.52);
    if (!goesOn(alive)) co_return;
    // Everything has stopped moving by now, so the scroll position and the row count can return to
    // their resting values without a visible jump.
    withoutViewAnimation([&] {
        allRecentsScrollRequested.emit(AllRecentsScroll::restart);
        allRecentsListExpansionProgress = 0;
        allRecentsRevealedRowCount = 0;
    });
    if (allRecentsTransitionTask.holdsCurrent()) allRecentsTransitionTask = Task();
}

void RecentsModel::resetAllRecentsScroll() { allRecentsScrollRequested.emit(AllRecentsScroll::backToTop); }

// ---- The session detail ----

void RecentsModel::openRecentSessionDetail(const RecentPresentationSession& session) {
    if (isRecentSessionTransitioning.get()) {
        // The row's session as the list holds it then: gone (deleted meanwhile), nothing opens.
        host_.deferUntilTransitionsEnd([this, id = session.id] {
            const auto& sessions = recentSessions.get();
            const auto it = std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) { return s.id == id; });
            if (it != sessions.end()) openRecentSessionDetail(RecentPresentationSession(*it));
        });
        return;
    }
    // A second row clicked during an opening is deferred above and then ends here, because a
    // detail is selected by that time. Only one detail is open at once.
    if (selectedRecentSessionID.get()) return;
    recentSessionDetailTransitionTask.cancel();
    allRecentsTransitionTask = Task();
    recentScreenshotNavigationTask.cancel();

    selectedRecentScreenshotIndex = 0;
    recentScreenshotViewerPoseChanged.emit(RecentScreenshotViewerPose::rest());
    isRecentScreenshotNavigating = false;
    recentSessionDetailRevealStage = 0;
    recentSessionBackdropOpacity = 0;
    isRecentSessionFooterFadeVisible = false;
    isRecentSessionDetailVisible = false;
    isRecentSessionBackButtonVisible = false;

    isRecentSessionTransitioning = true;
    // Recorded now because the close needs it later to choose its height and whether to fold the
    // tray. The progress is switched to 0 or 1 rather than counted up, so 0.5 separates the two
    // cleanly.
    recentSessionOpenedFromHome = allRecentsListProgress.get() < 0.5;
    // Called directly rather than from the task, so the selection is already set when this method
    // returns.
    withoutViewAnimation([&] { runRecentSessionDetailOpenFirstStep(session.id); });
    recentSessionDetailTransitionTask = runRecentSessionDetailOpen();
}

void RecentsModel::runRecentSessionDetailOpenFirstStep(const Uuid& sessionID) {
    // The page is built fully revealed but practically invisible, so its layout and pictures are
    // ready before it shows.
    selectedRecentSessionID = sessionID;
    recentSessionDetailRevealStage = 5;
    recentSessionBackdropOpacity = 1;
    isRecentSessionFooterFadeVisible = true;
    recentSessionPrewarmOpacity = 0.001;
}

Task RecentsModel::runRecentSessionDetailOpen() {
    const auto alive = lifetime_.token();
    co_await sleepFor(0.034);
    if (!goesOn(alive)) co_return;
    // The prewarmed page folds back to stage 0 in the same unanimated step that makes the detail
    // visible, so the fully revealed page is never seen.
    withoutViewAnimation([&] {
        recentSessionDetailRevealStage = 0;
        recentSessionBackdropOpacity = 0;
        isRecentSessionFooterFadeVisible = false;
        recentSessionPrewarmOpacity = 0;
        isRecentSessionDetailVisible = true;
    });
    const bool fromHome = recentSessionOpenedFromHome.get();
    withViewAnimation(allRecentsToolbarAnimation, [&] {
        if (fromHome) {
            host_.setTopIdentityRetired(true);
        } else {
            isAllRecentsToolbarVisible = false;
        }
    });
    // A window about to shrink lets the list hand over first.
    if (recentSessionDetailWindowHeight < host_.paneHeight() - 1) {
        withViewAnimation(kHandoffLead, [&] { recentSessionHandoffProgress = 1; });
        co_await sleepFor(0.26);
        if (!goesOn(alive)) co_return;
    }
    withViewAnimation(kStandardMotion, [&] {
        recentSessionHandoffProgress = 1;
        if (fromHome) allRecentsTrayProgress = 1;
    });
    host_.resizeWindowToHeight(recentSessionDetailWindowHeight, kRecentsResizeDuration);

    co_await sleepFor(0.36);
    if (!goesOn(alive)) co_return;
    withViewAnimation(allRecentsToolbarAnimation, [&] { isRecentSessionBackButtonVisible = true; });
    withoutViewAnimation([&] { isRecentSessionFooterFadeVisible = true; });
    withViewAnimation(Animation::timingCurve(kSharedEasing, 0.74), [&] { recentSessionBackdropOpacity = 1; });

    co_await sleepFor(0.225);
    if (!goesOn(alive)) co_return;
    co_await sleepFor(0.07);
    if (!goesOn(alive)) co_return;
    // Measured from the resize, stage 1 starts at 0.36 + 0.225 + 0.07 = 0.655 s and stage 5 four
    // steps of 0.1 s later, at 1.055 s. Each fade lasts 0.32 s, so neighbouring stages overlap.
    for (int stage = 1; stage <= 5; ++stage) {
        if (stage > 1) {
            co_await sleepFor(0.1);
            if (!goesOn(alive)) co_return;
        }
        withViewAnimation(kStageReveal, [&] { recentSessionDetailRevealStage = stage; });
    }

    co_await sleepFor(0.26);
    if (!goesOn(alive)) co_return;
    // A cancelled run never gets here. Both methods that cancel this task set the flag to true
    // again for their own sequence, which then has to clear it.
    isRecentSessionTransitioning = false;
}

void RecentsModel::closeRecentSessionDetail() {
    const auto selected = selectedRecentSessionID.get();
    if (!selected) return;
    if (isRecentSessionTransitioning.get()) {
        // Back during the open closes the detail once it has opened; during the close it is the
        // same close, already running (the selection is gone by then).
        host_.deferUntilTransitionsEnd([this, id = *selected] {
            if (selectedRecentSessionID.get() == id) closeRecentSessionDetail();
        });
        return;
    }
    VelraQuickViewerWindowCoordinator::shared().closeViewerIfShowing(*selected);

    const auto removing = pendingRecentSessionRemovalID.get();
    // The session being removed stays in the list until the close ends, so it is left out of the
    // count. With three listed and one pending, two remain; with only that one listed, none do and
    // the whole tray closes.
    const int remaining = int(std::count_if(recentSessions.get().begin(), recentSessions.get().end(),
                                            [&](const auto& s) { return !removing || s.id != *removing; }));
    const bool removingLast = removing && remaining == 0;
    bool returnsToTray = false;
    double target = 0;
    // Without a removal the window returns to where the detail was opened: at most two rows on the
    // home, or the unchanged height of the tray. A removal that leaves sessions ends in the tray,
    // even if the detail was opened from the home.
    if (!removing) {
        target = recentSessionOpenedFromHome.get() ? host_.trayHeight(std::min(remaining, 2))
                                                   : recentSessionDetailWindowHeight;
    } else if (!removingLast) {
        target = recentSessionDetailWindowHeight;
        returnsToTray = true;
    } else {
        target = host_.homeHeightWithoutRecents();
    }

    recentSessionDetailTransitionTask.cancel();
    recentScreenshotNavigationTask.cancel();
    isRecentScreenshotNavigating = false;
    isRecentSessionTransitioning = true;
    if (returnsToTray) withoutViewAnimation([&] { resetAllRecentsScroll(); });
    withoutViewAnimation([&] { isRecentSessionFooterFadeVisible = false; });
    recentSessionDetailTransitionTask =
        runRecentSessionDetailClose(returnsToTray, remaining, removingLast, target, removing);
}

// The page folds for 5 × 0.082 + 0.18 = 0.59 s, then the window moves for 0.87 s, about 1.46 s in
// all. The undo toast of a deleted session first waits 1.56 s, so it drops in after the detail has
// gone.
Task RecentsModel::runRecentSessionDetailClose(bool restoreAllRecentsFirst, int remainingCount,
                                               bool isRemovingLastSession, double targetHeight,
                                               std::optional<Uuid> pendingRemovalID) {
    const auto alive = lifetime_.token();
    withViewAnimation(allRecentsToolbarAnimation, [&] { isRecentSessionBackButtonVisible = false; });
    withViewAnimation(Animation::timingCurve(kSharedEasing, 0.9), [&] { recentSessionBackdropOpacity = 0; });
    withViewAnimation(kStageFold, [&] { recentSessionDetailRevealStage = 4; });
    for (int stage = 3; stage >= 0; --stage) {
        co_await sleepFor(0.082);
        if (!goesOn(alive)) co_return;
        withViewAnimation(kStageFold, [&] { recentSessionDetailRevealStage = stage; });
    }
    co_await sleepFor(0.082);
    if (!goesOn(alive)) co_return;
    co_await sleepFor(0.18);
    if (!goesOn(alive)) co_return;

    // The tray is put in place before the handoff retracts, so the detail gives way to a finished
    // list instead of one still unfolding.
    if (restoreAllRecentsFirst) withoutViewAnimation([&] { showAllRecentsTrayExpanded(remainingCount); });
    withViewAnimation(kStandardMotion,
                      [&] { retractRecentSessionHandoff(restoreAllRecentsFirst, isRemovingLastSession); });
    host_.resizeWindowToHeight(targetHeight, kRecentsResizeDuration);

    co_await sleepFor(0.87);
    if (!goesOn(alive)) co_return;
    withoutViewAnimation([&] { finishRecentSessionDetailClose(pendingRemovalID, isRemovingLastSession); });
    const bool backToHome = isRemovingLastSession || (recentSessionOpenedFromHome.get() && !restoreAllRecentsFirst);
    withViewAnimation(allRecentsToolbarAnimation, [&] {
        if (backToHome) {
            host_.setTopIdentityRetired(false);
        } else {
            isAllRecentsToolbarVisible = true;
        }
    });
    // Reset only after the selection is cleared; done earlier, the closing page would switch to
    // its first picture.
    selectedRecentScreenshotIndex = 0;
    isRecentSessionTransitioning = false;
}

// These are the values an opened tray ends with, except for the toolbar, which the close shows
// once its motion is over.
void RecentsModel::showAllRecentsTrayExpanded(int revealedRowCount) {
    allRecentsTrayProgress = 1;
    allRecentsListProgress = 1;
    allRecentsListExpansionProgress = 1;
    allRecentsScrollableContentOpacity = 1;
    allRecentsRevealedRowCount = revealedRowCount;
    isRecentHeaderVisible = false;
    host_.setTopIdentityRetired(true);
}

void RecentsModel::retractRecentSessionHandoff(bool returnsToTray, bool closesTray) {
    recentSessionHandoffProgress = 0;
    // A detail opened from the home raised only the tray progress, so only that is lowered. When
    // the tray stays, nothing but the handoff moves back.
    if (closesTray || (recentSessionOpenedFromHome.get() && !returnsToTray)) allRecentsTrayProgress = 0;
    if (closesTray) {
        allRecentsListProgress = 0;
        allRecentsListExpansionProgress = 0;
        allRecentsScrollableContentOpacity = 0;
    }
}

void RecentsModel::finishRecentSessionDetailClose(std::optional<Uuid> removalID, bool closesTray) {
    isRecentSessionDetailVisible = false;
    recentSessionPrewarmOpacity = 0;
    isRecentSessionFooterFadeVisible = false;
    selectedRecentSessionID = std::nullopt;
    // A removal undone while the detail closed is no longer pending: the session stays.
    if (removalID && pendingRecentSessionRemovalID.get() == removalID) {
        auto sessions = recentSessions.get();
        std::erase_if(sessions, [&](const auto& s) { return s.id == *removalID; });
        recentSessions = sessions;
        // The active option must not point at a session that is no longer listed. The undo record
        // noted beforehand whether it did, so a restore can set both values again.
        if (activeOptionRecentSessionID.get() == removalID) {
            activeOptionRecentSessionID = std::nullopt;
            activeOptionShotsFolderURL = std::nullopt;
        }
        // Until this is cleared, deleteRecentSession refuses any further session.
        pendingRecentSessionRemovalID = std::nullopt;
    }
    recentScreenshotViewerPoseChanged.emit(RecentScreenshotViewerPose::rest());
    // The list may just have lost a row: with five revealed and four left, the count drops to
    // four.
    allRecentsRevealedRowCount = std::min(allRecentsRevealedRowCount.get(), int(recentSessions.get().size()));
    if (closesTray) {
        allRecentsScrollRequested.emit(AllRecentsScroll::restart);
        allRecentsRevealedRowCount = 0;
        isAllRecentsToolbarVisible = false;
        // The tray at rest closed shows its header, or a later session would list without "See all".
        isRecentHeaderVisible = true;
    }
}

// For a removal with no detail to animate away, and for termination, when the animated close could
// not finish. The tray's state is left as it is.
void RecentsModel::finishRecentSessionDetailClose() {
    finishRecentSessionDetailClose(pendingRecentSessionRemovalID.get(), false);
}

// ---- The detail's screenshot change ----

void RecentsModel::stepRecentScreenshot(int step) {
    const auto session = selectedRecentSession();
    // The empty check also protects the clamp below, whose upper bound would otherwise be -1,
    // under its lower bound of 0.
    if (!session || session->fullScreenScreenshots.empty() || isRecentScreenshotNavigating.get()) return;
    const int current = selectedRecentScreenshotIndex.get();
    // At either end the step is absorbed: with four pictures and index 3, a step of 1 gives 4, is
    // clamped to 3 and changes nothing.
    const int target = std::clamp(current + step, 0, int(session->fullScreenScreenshots.size()) - 1);
    if (target == current) return;
    recentScreenshotNavigationTask.cancel();
    isRecentScreenshotNavigating = true;
    recentScreenshotNavigationTask = runRecentScreenshotNavigation(target, step < 0 ? -1.0 : 1.0);
}

// Each pause slightly outlasts the animation before it, such as 0.135 s for 0.13 s, so the phases
// do not overlap. Further steps are ignored for about 0.7 s in all.
Task RecentsModel::runRecentScreenshotNavigation(int targetIndex, double direction) {
    const auto alive = lifetime_.token();
    auto pose = [this](RecentScreenshotViewerPose::Change change) { recentScreenshotViewerPoseChanged.emit(change); };
    withViewAnimation(Animation::easeInOut(0.13), [&] { pose({.scale = 0.972}); });
    co_await sleepFor(0.135);
    if (!goesOn(alive)) co_return;
    // Stepping forward, the old picture leaves towards -16 and the new one comes in from +16;
    // stepping back swaps the signs.
    withViewAnimation(Animation::easeInOut(0.15), [&] { pose({.offset = direction * -16, .opacity = 0.0}); });
    co_await sleepFor(0.155);
    if (!goesOn(alive)) co_return;
    // The swap, while the image is invisible; it comes in from the other side.
    withoutViewAnimation([&] {
        selectedRecentScreenshotIndex = targetIndex;
        pose({.offset = direction * 16});
    });
    withViewAnimation(Animation::easeInOut(0.19), [&] { pose({.offset = 0.0, .opacity = 1.0}); });
    co_await sleepFor(0.195);
    if (!goesOn(alive)) co_return;
    withViewAnimation(Animation::easeOut(0.2), [&] { pose({.scale = 1.0}); });
    co_await sleepFor(0.21);
    if (!goesOn(alive)) co_return;
    // Skipped when the run is cancelled, which is why opening and closing the detail both clear
    // this flag themselves.
    isRecentScreenshotNavigating = false;
    if (recentScreenshotNavigationTask.holdsCurrent()) recentScreenshotNavigationTask = Task();
}

}  // namespace velra
