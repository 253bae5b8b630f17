// What the recents views ask of the home: the selected session and screenshot, the tray's and the
// detail's opens and closes with their guards, and the detail's actions. The staged services land
// in their end state at once, each resize still animated, so every view can be reached.

#include <algorithm>

#include "app/WindowSizeManager.h"
#include "home/FreeHomeView.h"
#include "recents/RecentRetentionPeriod.h"
#include "recents/RecentsLayout.h"
#include "viewer/VelraQuickViewerWindowCoordinator.h"

namespace velra {

namespace {
constexpr double kRecentsResizeDuration = 0.84;
const Animation kRecentsMotion = Animation::timingCurve(kSharedEasing, 0.84);
const Animation kRowReveal = Animation::timingCurve(kRevealEasing, 0.42);

// The tray at rest, fully open with `revealed` rows or closed, with its toolbar and header.
void placeAllRecentsTray(FreeHomeView& home, bool open, int revealed) {
    const double progress = open ? 1 : 0;
    home.allRecentsTrayProgress = progress;
    home.allRecentsListProgress = progress;
    home.allRecentsListExpansionProgress = progress;
    home.allRecentsScrollableContentOpacity = progress;
    home.allRecentsRevealedRowCount = revealed;
    home.isAllRecentsToolbarVisible = open;
    home.isRecentHeaderVisible = !open;
    home.isTopIdentityRetired = open;
}

// Whether closing the detail closes the All Recents tray again.
bool closesTray(bool openedFromHome, bool removalPending, bool removingLast) {
    return (openedFromHome && !removalPending) || removingLast;
}
}  // namespace

std::optional<FreeHomeView::RecentPresentationSession> FreeHomeView::selectedRecentSession() const {
    const auto id = selectedRecentSessionID.get();
    if (!id) return std::nullopt;
    for (auto& session : accountRecentSessions())
        if (session.id == *id) return session;
    return std::nullopt;
}

std::optional<FreeHomeView::SessionScreenshot> FreeHomeView::selectedRecentScreenshot() const {
    const auto session = selectedRecentSession();
    if (!session) return std::nullopt;
    const int index = selectedRecentScreenshotIndex.get();
    if (index < 0 || index >= int(session->fullScreenScreenshots.size())) return std::nullopt;
    return session->fullScreenScreenshots[std::size_t(index)];
}

std::vector<FreeHomeView::RecentPresentationSession> FreeHomeView::listedRecentSessions() const {
    auto sessions = accountRecentSessions();
    if (const auto removing = pendingRecentSessionRemovalID.get())
        std::erase_if(sessions, [&](const auto& s) { return s.id == *removing; });
    return sessions;
}

// ---- The All Recents tray ----

void FreeHomeView::openAllRecents() {
    if (recentSessions.get().empty()) return;
    if (allRecentsListProgress.get() >= 0.001) return;
    if (isRecentSessionTransitioning.get()) return;
    allRecentsTransitionTask = runAllRecentsOpen();
}

void FreeHomeView::closeAllRecents() {
    if (allRecentsListProgress.get() <= 0.999) return;
    allRecentsTransitionTask = runAllRecentsClose();
}

void FreeHomeView::openRecentsSettingsFromAllRecents() {
    draftRetentionPeriod = savedRetentionPeriod.get();
    windowSizeManager.resizeToHeight(allRecentsSettingsWindowHeight, 0.82, true);
    withViewAnimation(Animation::timingCurve(kSharedEasing, 0.82), [&] { isShowingRecentsSettings = true; });
}

Task FreeHomeView::runAllRecentsOpen() {
    const int homeRows = int(homeRecentSessions().size());
    withoutViewAnimation([&] {
        allRecentsScrollOffset = 0;
        allRecentsListExpansionProgress = 0;
        allRecentsScrollableContentOpacity = 0;
        allRecentsRevealedRowCount = homeRows;
    });
    withViewAnimation(allRecentsToolbarAnimation, [&] {
        isRecentHeaderVisible = false;
        isTopIdentityRetired = true;
    });
    withViewAnimation(kRecentsMotion, [&] {
        allRecentsTrayProgress = 1;
        allRecentsListProgress = 1;
        allRecentsListExpansionProgress = 1;
    });
    windowSizeManager.resizeToHeight(recentSessionDetailWindowHeight, kRecentsResizeDuration, true);
    withoutViewAnimation([&] { allRecentsScrollableContentOpacity = 1; });
    withViewAnimation(allRecentsToolbarAnimation, [&] { isAllRecentsToolbarVisible = true; });
    withViewAnimation(kRowReveal, [&] { allRecentsRevealedRowCount = int(recentSessions.get().size()); });
    co_return;
}

Task FreeHomeView::runAllRecentsClose() {
    const int homeRows = int(homeRecentSessions().size());
    withoutViewAnimation([&] { isShowingRecentsSettings = false; });
    withViewAnimation(allRecentsToolbarAnimation, [&] { isAllRecentsToolbarVisible = false; });
    if (allRecentsScrollOffset.get() > 0.5) allRecentsScrollResetRequest = allRecentsScrollResetRequest.get() + 1;
    withViewAnimation(kRowReveal, [&] { allRecentsRevealedRowCount = homeRows; });
    withViewAnimation(kRecentsMotion, [&] {
        allRecentsTrayProgress = 0;
        allRecentsListProgress = 0;
        allRecentsListExpansionProgress = 0;
    });
    windowSizeManager.resizeToHeight(homeTrayHeight(homeRows), kRecentsResizeDuration, true);
    withoutViewAnimation([&] { allRecentsScrollableContentOpacity = 0; });
    withViewAnimation(allRecentsToolbarAnimation, [&] {
        isTopIdentityRetired = false;
        isRecentHeaderVisible = true;
    });
    withoutViewAnimation([&] {
        allRecentsScrollOffset = 0;
        allRecentsListExpansionProgress = 0;
        allRecentsRevealedRowCount = 0;
    });
    co_return;
}

void FreeHomeView::updateAllRecentsScrollOffset(double reported, double overflow) {
    const auto next = recents_layout::scrollOffsetUpdate(reported, overflow, allRecentsScrollOffset.get());
    if (next) withoutViewAnimation([&] { allRecentsScrollOffset = *next; });
}

void FreeHomeView::resetAllRecentsScroll() {
    allRecentsScrollOffset = 0;
    allRecentsScrollResetRequest = allRecentsScrollResetRequest.get() + 1;
}

// ---- The session detail ----

void FreeHomeView::openRecentSessionDetail(const RecentPresentationSession& session) {
    if (selectedRecentSessionID.get()) return;
    if (isRecentSessionTransitioning.get()) return;
    recentSessionDetailTransitionTask.cancel();
    allRecentsTransitionTask = Task();
    recentScreenshotNavigationTask.cancel();

    selectedRecentScreenshotIndex = 0;
    recentScreenshotViewerScale = 1;
    recentScreenshotViewerOffset = 0;
    recentScreenshotViewerOpacity = 1;
    isRecentScreenshotNavigating = false;
    recentSessionDetailRevealStage = 0;
    recentSessionBackdropOpacity = 0;
    isRecentSessionFooterFadeVisible = false;
    isRecentSessionDetailVisible = false;
    isRecentSessionBackButtonVisible = false;

    isRecentSessionTransitioning = true;
    recentSessionOpenedFromHome = allRecentsListProgress.get() < 0.5;
    withoutViewAnimation([&] { runRecentSessionDetailOpenFirstStep(session.id); });
    recentSessionDetailTransitionTask = runRecentSessionDetailOpen();
}

void FreeHomeView::runRecentSessionDetailOpenFirstStep(const Uuid& sessionID) {
    selectedRecentSessionID = sessionID;
    recentSessionDetailRevealStage = 5;
    recentSessionBackdropOpacity = 1;
    isRecentSessionFooterFadeVisible = true;
    recentSessionPrewarmOpacity = 0.001;
}

Task FreeHomeView::runRecentSessionDetailOpen() {
    const auto alive = lifetime_.token();
    withoutViewAnimation([&] {
        recentSessionDetailRevealStage = 0;
        recentSessionBackdropOpacity = 0;
        isRecentSessionFooterFadeVisible = false;
        isRecentSessionDetailVisible = true;
    });
    withViewAnimation(allRecentsToolbarAnimation, [&] {
        isRecentSessionBackButtonVisible = true;
        isAllRecentsToolbarVisible = false;
        isTopIdentityRetired = true;
    });
    withViewAnimation(kRecentsMotion, [&] {
        // The page covers the home, which stays underneath.
        isHomeSurfaceVisible = false;
        recentSessionDetailRevealStage = 5;
        recentSessionBackdropOpacity = 1;
        isRecentSessionFooterFadeVisible = true;
    });
    windowSizeManager.resizeToHeight(recentSessionDetailWindowHeight, kRecentsResizeDuration, true);
    co_await sleepFor(kRecentsResizeDuration);
    if (!alive) co_return;
    if (recentSessionDetailTransitionTask.holdsCurrent()) isRecentSessionTransitioning = false;
}

void FreeHomeView::closeRecentSessionDetail() {
    const auto selected = selectedRecentSessionID.get();
    if (!selected) return;
    if (isRecentSessionTransitioning.get()) return;
    VelraQuickViewerWindowCoordinator::shared().closeViewerIfShowing(*selected);

    const auto removing = pendingRecentSessionRemovalID.get();
    const int remaining = int(std::count_if(recentSessions.get().begin(), recentSessions.get().end(),
                                            [&](const auto& s) { return !removing || s.id != *removing; }));
    const bool removingLast = removing && remaining == 0;
    bool restoreAllRecents = false;
    double target = 0;
    if (!removing) {
        target = recentSessionOpenedFromHome.get() ? homeTrayHeight(std::min(remaining, 2))
                                                   : recentSessionDetailWindowHeight;
    } else if (!removingLast) {
        target = recentSessionDetailWindowHeight;
        restoreAllRecents = true;
    } else {
        target = optionsHomeHeight();
    }

    recentSessionDetailTransitionTask.cancel();
    recentScreenshotNavigationTask.cancel();
    isRecentScreenshotNavigating = false;
    isRecentSessionTransitioning = true;
    if (restoreAllRecents) withoutViewAnimation([&] { resetAllRecentsScroll(); });
    withoutViewAnimation([&] { isRecentSessionFooterFadeVisible = false; });
    recentSessionDetailTransitionTask =
        runRecentSessionDetailClose(restoreAllRecents, remaining, removingLast, target, removing);
}

Task FreeHomeView::runRecentSessionDetailClose(bool restoreAllRecentsFirst, int remainingCount,
                                               bool isRemovingLastSession, double targetHeight,
                                               std::optional<Uuid> pendingRemovalID) {
    const auto alive = lifetime_.token();
    withViewAnimation(allRecentsToolbarAnimation, [&] {
        isRecentSessionBackButtonVisible = false;
        const bool trayStaysOpen =
            allRecentsListProgress.get() > 0.5 &&
            !closesTray(recentSessionOpenedFromHome.get(), pendingRemovalID.has_value(), isRemovingLastSession);
        isTopIdentityRetired = trayStaysOpen;
        isAllRecentsToolbarVisible = trayStaysOpen;
    });
    withViewAnimation(Animation::easeOut(0.3), [&] {
        isHomeSurfaceVisible = true;
        recentSessionBackdropOpacity = 0;
        recentSessionDetailRevealStage = 0;
    });
    const bool closeTray =
        closesTray(recentSessionOpenedFromHome.get(), pendingRemovalID.has_value(), isRemovingLastSession);
    if (restoreAllRecentsFirst) {
        withoutViewAnimation([&] { placeAllRecentsTray(*this, true, remainingCount); });
    } else if (closeTray) {
        withViewAnimation(kRecentsMotion, [&] { placeAllRecentsTray(*this, false, 0); });
    }
    windowSizeManager.resizeToHeight(targetHeight, kRecentsResizeDuration, true);
    co_await sleepFor(0.87);
    if (!alive || Task::currentIsCancelled()) co_return;
    isRecentSessionTransitioning = false;
    finishRecentSessionDetailClose();
}

void FreeHomeView::finishRecentSessionDetailClose() {
    isRecentSessionDetailVisible = false;
    selectedRecentSessionID = std::nullopt;
    const auto removing = pendingRecentSessionRemovalID.get();
    if (!removing) return;
    auto sessions = recentSessions.get();
    std::erase_if(sessions, [&](const auto& s) { return s.id == *removing; });
    recentSessions = sessions;
    if (activeOptionRecentSessionID.get() == removing) activeOptionRecentSessionID = std::nullopt;
    pendingRecentSessionRemovalID = std::nullopt;
}

// ---- Stepping through the detail's screenshots ----

void FreeHomeView::stepRecentScreenshot(int step) {
    const auto session = selectedRecentSession();
    if (!session || session->fullScreenScreenshots.empty() || isRecentScreenshotNavigating.get()) return;
    const int current = selectedRecentScreenshotIndex.get();
    const int next = std::clamp(current + step, 0, int(session->fullScreenScreenshots.size()) - 1);
    if (next == current) return;
    recentScreenshotNavigationTask.cancel();
    selectedRecentScreenshotIndex = next;
}

}  // namespace velra
