/*
 * Wires the home view to its models and works out the heights it shows at. The layout methods are
 * pure reads of shared state: the caption stage, the return from a presentation, permission setup,
 * the entrance and the recent sessions. Each call recomputes its result, so a caller that changes
 * the stage must decide whether it wants the height from before or after the change. The staged
 * transitions pass these heights to the window sizer, and the recents reach the same numbers
 * through the small forwarding methods.
 */
#include "home/FreeHomeView.h"
#include "home/HomeSourceOptionsModel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

#include "account/OnboardingSequence.h"
#include "home/FreeHomeCaptureSessions.h"
#include "core/Text.h"
#include "core/UserDefaults.h"
#include "presentation/PresentationSessionController.h"
#include "recents/DeleteConfirmationCandidate.h"
#include "recents/RecentsModel.h"
#include "ui/WindowSizeManager.h"

namespace velra {

namespace {

int localHour() {
    // localtime_r fills the local tm instead of the static one that localtime shares between
    // threads. The result runs from 0 to 23.
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm.tm_hour;
}

}  // namespace

// A negative visibleHeight is clamped to 0, and a null service falls back to the shared instance.
// The callbacks handed to the profile and the updates capture this and read the view's state when
// called, not now.
FreeHomeView::FreeHomeView(VelraUpdater& updater, OnboardingSequence& sequence, double visibleHeight,
                           SystemScreenshotSessionTracker& systemScreenshotTracker,
                           Observable<std::optional<PermissionSetupKind>>& activePermissionSheet,
                           Observable<std::optional<DeleteConfirmationCandidate>>& pendingScreenshotDeletion,
                           Observable<std::optional<ProfileDangerAction>>& pendingProfileDangerAction,
                           Observable<bool>& isShowingRecentsSettings, Observable<bool>& isShowingNicknameEditor,
                           Observable<RecentRetentionPeriod>& savedRetentionPeriod,
                           Observable<RecentRetentionPeriod>& draftRetentionPeriod, int profileUpdateNavigationRequest,
                           FreeHomeViewServices services)
    : options_(std::make_unique<HomeSourceOptionsModel>()),
      updater(updater),
      sequence(sequence),
      visibleHeight(std::max(visibleHeight, 0.0)),
      systemScreenshotTracker(systemScreenshotTracker),
      activePermissionSheet(activePermissionSheet),
      pendingScreenshotDeletion(pendingScreenshotDeletion),
      pendingProfileDangerAction(pendingProfileDangerAction),
      isShowingRecentsSettings(isShowingRecentsSettings),
      isShowingNicknameEditor(isShowingNicknameEditor),
      savedRetentionPeriod(savedRetentionPeriod),
      draftRetentionPeriod(draftRetentionPeriod),
      profileUpdateNavigationRequest(profileUpdateNavigationRequest),
      presentationSession(services.presentationSession ? *services.presentationSession
                                                       : PresentationSessionController::shared()),
      windowSizeManager(services.windowSizeManager ? *services.windowSizeManager : WindowSizeManager::shared()),
      permissionSetupCompleted(capture_.permissionSetupCompleted),
      currentHour(localHour),
      recents_(std::make_unique<RecentsModel>(static_cast<RecentsHost&>(*this), pendingScreenshotDeletion,
                                              isShowingRecentsSettings, savedRetentionPeriod, draftRetentionPeriod)),
      captureSessions_(std::make_unique<FreeHomeCaptureSessions>(*this)),
      capture_(*captureSessions_, *recents_, systemScreenshotTracker, activePermissionSheet, presentationSession),
      profile_(sequence, systemScreenshotTracker, pendingProfileDangerAction, isShowingNicknameEditor,
               {[this](const std::string& message, bool isReminder, bool isSuccess) {
                    showToast(message, isReminder, isSuccess);
                },
                [this] { return isShowingProfilePage.get(); }, [this] { options_->focusedInput = std::nullopt; },
                [this] {
                    // The tracker calls are optional, so each is tested at the moment of use; an
                    // unset one makes the request do nothing.
                    if (capture_.trackerCalls.refreshPermissionStatus) capture_.trackerCalls.refreshPermissionStatus();
                },
                [this] {
                    if (capture_.trackerCalls.startPermissionStatusPolling)
                        capture_.trackerCalls.startPermissionStatusPolling();
                }}),
      updates_(updater, [this] { return isShowingProfilePage.get(); }) {
    capture_.presentationDisplayID = FreeHomeCaptureSessions::presentationDisplayID;
    observeOwnInputs();
}

FreeHomeView::~FreeHomeView() {
    // The presentation session can be the shared one and outlive this view, so its observers are
    // cut here.
    for (auto& connection : connections_) connection.disconnect();
}

// ---- Layout helpers ----

namespace {
// The home's heights by caption stage: stages 0-2, stage 3, stage 4 on (and when returning from a
// presentation).
double byCaptionStage(int stage, bool returning, double early, double question, double retired) {
    // Returning from a presentation wins over the stage: with 470, 418 and 332, stage 1 gives 470,
    // but 332 while returning.
    if (returning) return retired;
    if (stage <= 2) return early;
    if (stage == 3) return question;
    return retired;
}
}  // namespace

double FreeHomeView::optionsHomeHeight() const {
    // The steps between stages are repeated elsewhere: the greeting's retirement aims at 418 plus
    // the rows, and the question's retirement subtracts 86 (418 - 86 = 332). Change them together.
    return byCaptionStage(captionStage, isReturningFromPresentation, 470, 418, 332);
}

double FreeHomeView::optionsContentHeight() const {
    // 48 less than optionsHomeHeight at every stage.
    return byCaptionStage(captionStage, isReturningFromPresentation, 422, 370, 284);
}

double FreeHomeView::permissionSetupHomeHeight() const {
    // 158 more than optionsHomeHeight at every stage, so the question's retirement can subtract
    // the same 86 here (576 - 86 = 490).
    return byCaptionStage(captionStage, isReturningFromPresentation, 628, 576, 490);
}

double FreeHomeView::entranceMinimumHeight(double paneHeight) const {
    // Before the entrance has completed during permission setup, the minimum is capped at the
    // pane, so a short pane isn't overflowed.
    if (!permissionSetupCompleted.get() && !hasCompletedOptionsEntrance.get())
        return std::min(optionsContentHeight(), paneHeight);
    if (permissionSetupCompleted.get() && homeRecentSessions().empty()) return paneHeight;
    return optionsContentHeight();
}

std::vector<RecentPresentationSession> FreeHomeView::homeRecentSessions() const {
    // No rows count until both the entrance and permission setup are done, so heights derived from
    // this list leave them out too.
    if (!hasCompletedOptionsEntrance.get() || !permissionSetupCompleted.get()) return {};
    // One row before stage 3, two from then on or while returning. The greeting's retirement
    // counts the sessions itself because it sizes the window while this limit is still 1.
    const std::size_t limit = isReturningFromPresentation.get() ? 2 : captionStage.get() < 3 ? 1 : 2;
    return recents_->accountRecentSessions(limit);
}

namespace {
double recentRowsHeight(std::size_t rows) {
    // Without this exit, zero rows would still yield the 48 of padding less one separator.
    if (rows == 0) return 0;
    const double n = static_cast<double>(rows);
    return n * FreeHomeView::recentRowHeight + (n - 1) * FreeHomeView::recentSeparatorHeight + 48;
}
}  // namespace

double FreeHomeView::homeRecentsBlockHeight() const { return recentRowsHeight(homeRecentSessions().size()); }

double FreeHomeView::homeTrayHeight(int rows) const {
    // Clamped before the cast, since a negative count would turn into a huge unsigned one.
    const std::size_t shown = rows < 1 ? 0 : static_cast<std::size_t>(std::min(rows, 2));
    // Two rows and the tallest heading: 679.
    const double tallest = 2 * recentRowHeight + recentSeparatorHeight + 466;
    // The cap equals stage 3 with two rows: 418 + 261 = 679. Two rows at an earlier stage would
    // need 470 + 261 = 731 and are held to 679; at stage 4 they take 593.
    return std::min(optionsHomeHeight() + recentRowsHeight(shown), tallest);
}

// ---- What the recents ask of the home ----

double FreeHomeView::paneHeight() const { return visibleHeight.get(); }

double FreeHomeView::trayHeight(int rows) const { return homeTrayHeight(rows); }

double FreeHomeView::homeHeightWithoutRecents() const { return optionsHomeHeight(); }

int FreeHomeView::homeRecentRowCount() const { return int(homeRecentSessions().size()); }

void FreeHomeView::setTopIdentityRetired(bool retired) { isTopIdentityRetired = retired; }

bool FreeHomeView::homeSizesWindow() const {
    // The transitioning flag is needed beside the showing flag: the profile resizes the window
    // before its page is marked as showing, and again after it is unmarked.
    return isHomeSurfaceVisible.get() && !options_->isShowingImageSelection.get() &&
           !recents_->selectedRecentSessionID.get() && !isShowingProfilePage.get() && !isProfilePageTransitioning.get();
}

void FreeHomeView::resizeWindowToHeight(double height, double duration) {
    windowSizeManager.resizeToHeight(height, duration, true);
}

bool FreeHomeView::showsGrowthShade() const {
    // The shade belongs only to a window that is growing, with the plain home in sight; a tray
    // progress below 0.001 counts as closed.
    if (!windowSizeManager.isResizing.get() || !windowSizeManager.isExpanding.get()) return false;
    if (isGreetingRetiring.get() || !isHomeSurfaceVisible.get()) return false;
    if (options_->isShowingImageSelection.get() || isShowingProfilePage.get() || isProfilePageTransitioning.get() ||
        recents_->isRecentSessionTransitioning.get())
        return false;
    if (recents_->selectedRecentSessionID.get() || recents_->allRecentsListProgress.get() >= 0.001) return false;
    // Strictly greater: a pane exactly at its minimum has no growth to shade.
    if (!(visibleHeight.get() > entranceMinimumHeight())) return false;
    return !permissionSetupCompleted.get() || !homeRecentSessions().empty();
}

// ---- Text helpers ----

std::string FreeHomeView::greetingText(int hour, const std::string& firstName) {
    // Hours 0 to 4 fall through to evening along with 17 to 23. Hour 9 with "Ana" gives "Good
    // morning, Ana."; an empty name drops the comma as well.
    std::string text = hour >= 5 && hour <= 11 ? "Good morning" : hour >= 12 && hour <= 16 ? "Good afternoon" : "Good evening";
    if (!firstName.empty()) text += ", " + firstName;
    return text + ".";
}

std::string FreeHomeView::greetingText() const {
    // An empty currentHour falls back to the system clock.
    return greetingText(currentHour ? currentHour() : localHour(), profile_.firstName());
}

}  // namespace velra
