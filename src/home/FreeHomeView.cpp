#include "home/FreeHomeView.h"

#include "capture/ShotDelivery.h"
#include "core/UserDefaults.h"

namespace velra {

std::string_view FreeHomeView::rawValue(RecentSessionKind kind) {
    switch (kind) {
        case RecentSessionKind::image: return "Image";
        case RecentSessionKind::figma: return "Figma";
        case RecentSessionKind::url: return "URL";
    }
    return "Image";
}

std::optional<FreeHomeView::RecentSessionKind> FreeHomeView::recentSessionKind(std::string_view raw) {
    for (auto kind : {RecentSessionKind::image, RecentSessionKind::figma, RecentSessionKind::url})
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

FreeHomeView::FreeHomeView(VelraUpdater& updater, OnboardingSequence& sequence, double visibleHeight,
                           SystemScreenshotSessionTracker& systemScreenshotTracker,
                           Observable<std::optional<PermissionSetupKind>>& activePermissionSheet,
                           Observable<std::optional<DeleteConfirmationCandidate>>& pendingScreenshotDeletion,
                           Observable<std::optional<ProfileDangerAction>>& pendingProfileDangerAction,
                           Observable<bool>& isShowingRecentsSettings, Observable<bool>& isShowingNicknameEditor,
                           Observable<RecentRetentionPeriod>& savedRetentionPeriod,
                           Observable<RecentRetentionPeriod>& draftRetentionPeriod, int profileUpdateNavigationRequest)
    : updater(updater),
      sequence(sequence),
      visibleHeight(visibleHeight),
      systemScreenshotTracker(systemScreenshotTracker),
      activePermissionSheet(activePermissionSheet),
      pendingScreenshotDeletion(pendingScreenshotDeletion),
      pendingProfileDangerAction(pendingProfileDangerAction),
      isShowingRecentsSettings(isShowingRecentsSettings),
      isShowingNicknameEditor(isShowingNicknameEditor),
      savedRetentionPeriod(savedRetentionPeriod),
      draftRetentionPeriod(draftRetentionPeriod),
      profileUpdateNavigationRequest(profileUpdateNavigationRequest),
      permissionSetupCompleted(UserDefaults::standard().boolValue("velra.permissionSetupCompleted").value_or(false)),
      presentationDisplayID(defaultPresentationDisplayID),
      beginCaptureTracking(defaultCaptureTrackingStart(systemScreenshotTracker)),
      shotWriter(std::make_shared<BackgroundShotWriter>()) {}

FreeHomeView::~FreeHomeView() = default;

// ---- Home toast ----

void FreeHomeView::showToast(const std::string& message, bool isPermissionReminder, bool isSuccess) {
    if (isSuccess) {
        sourceToastTask.cancel();
    } else if (sourceToastPhase.get()) {
        return;  // dropped, not queued
    }
    sourceToastMessage = message;
    sourceToastIsPermissionReminder = isPermissionReminder;
    sourceToastIsSuccess = isSuccess;
    sourceToastPhase = ScreenshotDeletionToastPhase::entering;
    sourceToastTask = runToastPhases();
}

Task FreeHomeView::runToastPhases() {
    // The task starts on a later turn, so the entering state is drawn before anything moves. The
    // waits count from the start of each step's animation, which the widget runs on the change.
    static constexpr struct {
        std::optional<ScreenshotDeletionToastPhase> phase;
        double wait;
    } kSteps[] = {
        {ScreenshotDeletionToastPhase::icon, 0.36},
        {ScreenshotDeletionToastPhase::expanded, 3.2},
        {ScreenshotDeletionToastPhase::icon, 0.32},
        {ScreenshotDeletionToastPhase::exiting, 0.39},
    };
    for (const auto& step : kSteps) {
        if (Task::currentIsCancelled()) co_return;
        sourceToastPhase = step.phase;
        co_await sleepFor(step.wait);
    }
    if (Task::currentIsCancelled()) co_return;
    sourceToastPhase = std::nullopt;
}

}  // namespace velra
