// The home's lifecycle: appearing and disappearing, the entrance and the permission section's
// reveal, the greeting's scheduling, presentations starting and stopping, the application becoming
// active or quitting, and the two alerts.

#include "account/OnboardingSequence.h"
#include "core/UserDefaults.h"
#include "home/FreeHomeView.h"
#include "home/HomeSourceOptionsModel.h"
#include "recents/RecentsModel.h"
#include "presentation/PresentationSessionController.h"
#include "recents/RecentRetentionPeriod.h"
#include "ui/WindowSizeManager.h"
#include "updates/VelraUpdater.h"
#include "web/WebGraphicsWarmUp.h"

namespace velra {

namespace {
const Animation entranceSpring = Animation::spring(0.9, 1.0, 0);
constexpr double kEntranceHeight = 470;
constexpr double kFigmaReturnFrameDelay = 0.35;
}  // namespace

void FreeHomeView::observeOwnInputs() {
    recents_->observeRecentSessionsSignature();
    observeTransitionsForDeferredInput();
    // Change handlers: they run on a change of the value, never for the first one.
    auto lastNavigationRequest = std::make_shared<int>(profileUpdateNavigationRequest.get());
    connections_.push_back(profileUpdateNavigationRequest.observe([this, lastNavigationRequest](const int& request) {
        if (request == *lastNavigationRequest) return;
        *lastNavigationRequest = request;
        openProfilePage(true);
    }));

    auto lastPresenting = std::make_shared<bool>(presentationSession.isPresenting.get());
    connections_.push_back(presentationSession.isPresenting.observe([this, lastPresenting](const bool& presenting) {
        if (presenting == *lastPresenting) return;
        *lastPresenting = presenting;
        handlePresentingChange(presenting);
    }));

    // The entrance is keyed by the sequence's readiness: while the home is on screen, every change
    // starts it again (a run already under way is cancelled and finishes at once).
    auto lastReady = std::make_shared<bool>(sequence.homeAnimationReady.get());
    connections_.push_back(sequence.homeAnimationReady.observe([this, lastReady](const bool& ready) {
        if (ready == *lastReady) return;
        *lastReady = ready;
        if (isAppeared_) homeEntranceTask_ = runHomeEntrance();
    }));

    // The home's widget may map before the start-up restores a returning user's home: the
    // greeting retirement that appearing could not schedule then starts once the restore lands.
    auto wasRestored = std::make_shared<bool>(sequence.restoredHomeSession.get());
    connections_.push_back(sequence.restoredHomeSession.observe([this, wasRestored](const bool& restored) {
        if (restored == *wasRestored) return;
        *wasRestored = restored;
        if (restored && isAppeared_) scheduleGreetingRetirement();
    }));

    observeLinkFieldTexts();
    // A link field taken up: a page is coming, and the graphics WebKit sets up for its first one
    // are set up now, off the main loop, rather than when the address is submitted.
    connections_.push_back(options_->focusedInput.observe([](const std::optional<HomeInputField>& field) {
        if (field == HomeInputField::websiteURL || field == HomeInputField::figmaURL) warmUpWebGraphics();
    }));
}

// ---- Appear and disappear ----

void FreeHomeView::handleAppear() {
    const bool wasAppeared = isAppeared_;
    isAppeared_ = true;
    recents_->ensureRecentSessionsLoaded();
    if (capture_.shotFolderCalls.prepareRootFolder) capture_.shotFolderCalls.prepareRootFolder();
    const RecentRetentionPeriod retention = savedRetentionPeriod.get();
    if (retention != RecentRetentionPeriod::untilDeleted && capture_.shotFolderCalls.purgeExpiredSessionFolders)
        capture_.shotFolderCalls.purgeExpiredSessionFolders(retentionDays(retention));
    scheduleGreetingRetirement();
    capture_.refreshPermissionsOnAppear();
    // The entrance task the body keeps, started when the home appears (a repeated appearance
    // must not cut a running entrance short).
    if (!wasAppeared) homeEntranceTask_ = runHomeEntrance();
}

void FreeHomeView::handleDisappear() {
    isAppeared_ = false;
    homeEntranceTask_.cancel();
    cancelHomeTasks();
}

void FreeHomeView::cancelHomeTasks() {
    // An input held for the end of a transition belongs to the home that went away.
    deferredInput_.drop();

    recents_->cancelStagedTasks();

    greetingRetirementTask.cancel();
    greetingRetirementTask = Task();
    isGreetingRetiring = false;

    questionRetirementTask.cancel();
    questionRetirementTask = Task();

    // A profile chain stopped here would leave the page "transitioning" for good, which blocks
    // the profile and the home's clicks: it settles where it was going.
    const ProfileChain profileChain = profileChain_;
    profilePageTransitionTask.cancel();
    profilePageTransitionTask = Task();
    if (profileChain != ProfileChain::none) settleProfilePage(profileChain == ProfileChain::opening);

    // A toast whose sequence stops keeps no phase: a phase left behind would drop every later
    // failure toast as "another toast shows".
    sourceToastTask.cancel();
    sourceToastTask = Task();
    withoutViewAnimation([&] { sourceToastPhase = std::nullopt; });

    options_->figmaOptionShimmerTask.cancel();
    options_->figmaOptionShimmerTask = Task();
    options_->designSizeGuidanceTask.cancel();
    options_->designSizeGuidanceTask = Task();
    updates_.cancelUpdateButtonTransition();
}

// ---- Entrance ----

Task FreeHomeView::runHomeEntrance() {
    // A cancelled sleep ends at once and the entrance goes on: a started entrance always reaches
    // its end state.
    const auto alive = lifetime_.token();
    if (!sequence.homeAnimationReady.get() || hasStarted.get()) co_return;
    recents_->ensureRecentSessionsLoaded();
    hasStarted = true;

    co_await sleepFor(0.18);
    if (!alive) co_return;
    withViewAnimation(entranceSpring, [&] { captionStage = 1; });
    co_await sleepFor(1.35);
    if (!alive) co_return;
    withViewAnimation(entranceSpring, [&] { captionStage = 2; });
    co_await sleepFor(0.22);
    if (!alive) co_return;
    // A page opened meanwhile (the profile, by its badge) keeps the window at its own height.
    if (homeSizesWindow()) windowSizeManager.resizeToHeight(kEntranceHeight, 1.04, true);
    co_await sleepFor(0);
    if (!alive) co_return;

    withViewAnimation(options_->controlSpring, [&] { showFileOption = true; });
    co_await sleepFor(0.12);
    if (!alive) co_return;
    withViewAnimation(options_->controlSpring, [&] { showURLOption = true; });
    co_await sleepFor(0.12);
    if (!alive) co_return;
    withViewAnimation(options_->controlSpring, [&] { showFigmaOption = true; });
    co_await sleepFor(0.8);
    if (!alive) co_return;
    hasCompletedOptionsEntrance = true;

    if (permissionSetupCompleted.get()) {
        const auto rows = homeRecentSessions();
        if (!rows.empty()) {
            if (homeSizesWindow())
                windowSizeManager.resizeToHeight(homeTrayHeight(static_cast<int>(rows.size())), 0.82, true);
            scheduleGreetingRetirement();
        }
        co_return;
    }
    // The entrance awaits the permission section's reveal: the reveal carries on as the entrance
    // task, so cancelling the entrance cancels it too.
    Task reveal = revealPermissionSection();
    if (Task::currentIsCancelled()) reveal.cancel();
    if (homeEntranceTask_.holdsCurrent())
        homeEntranceTask_ = std::move(reveal);
    else
        reveal.detach();
}

std::vector<FreeHomeView::TimedStep> FreeHomeView::permissionRevealSteps() {
    if (permissionSetupCompleted.get() || isPermissionSectionRevealing.get()) return {};
    const Animation easeOut = Animation::easeOut(0.3);
    return {
        {[this] {
             isPermissionSectionRevealing = true;
             withoutViewAnimation([&] {
                 capture_.showPermissionCTA = false;
                 capture_.showPermissionPrimaryText = false;
                 capture_.showPermissionSecondaryText = false;
             });
             if (homeSizesWindow()) windowSizeManager.resizeToHeight(permissionSetupHomeHeight(), 0.92, true);
         },
         0.1},
        {[this, easeOut] { withViewAnimation(easeOut, [&] { capture_.showPermissionCTA = true; }); }, 0.21},
        {[this, easeOut] { withViewAnimation(easeOut, [&] { capture_.showPermissionPrimaryText = true; }); }, 0.18},
        {[this, easeOut] { withViewAnimation(easeOut, [&] { capture_.showPermissionSecondaryText = true; }); }, 0.45},
        {[this] { isPermissionSectionRevealing = false; }, 0},
    };
}

Task FreeHomeView::revealPermissionSection() {
    // Like the entrance, a cancelled wait is skipped and the next step still runs.
    const auto alive = lifetime_.token();
    const std::vector<TimedStep> reveal = permissionRevealSteps();
    for (const TimedStep& step : reveal) {
        step.action();
        if (step.waitAfter <= 0) continue;
        co_await sleepFor(step.waitAfter);
        if (!alive) co_return;
    }
}

void FreeHomeView::scheduleGreetingRetirement() {
    const bool hasHistory = sequence.restoredHomeSession.get() || !recents_->recentSessions.get().empty();
    if (hasHistory && !isReturningFromPresentation.get() && captionStage.get() <= 2) {
        greetingRetirementTask.cancel();
        greetingRetirementTask = runGreetingRetirement();
        return;
    }
    scheduleQuestionRetirement();
}

// ---- Presentations ----

void FreeHomeView::handlePresentingChange(bool isPresenting) {
    const auto alive = lifetime_.token();
    if (isPresenting) {
        capture_.startCaptureTracking();
        const auto& figma = options_->selectedFigmaPrototype.get();
        if (!figma || !webLoaders.refreshVisibleSnapshot) return;
        const Url url = figma->url;
        webLoaders.refreshVisibleSnapshot(
            url, false,
            [this, alive, url](ImageRef image) {
                if (alive && options_->isChosenFigmaURL(url)) options_->figmaCornerReturnFrame = std::move(image);
            },
            options_->figmaPrototypeStageOrigin.get().y);
        return;
    }
    if (capture_.trackerCalls.endTracking) capture_.trackerCalls.endTracking(recents_->activeOptionRecentSessionID.get());
    if (const auto& figma = options_->selectedFigmaPrototype.get()) {
        const Url url = figma->url;
        figmaReturnRefreshStep_ =
            Scheduler::main().schedule(kFigmaReturnFrameDelay, [this, url] { refreshFigmaReturnFrameAfterStop(url); });
    }
}

void FreeHomeView::refreshFigmaReturnFrameAfterStop(const Url& url) {
    // The presentation window has gone: measure the strip again and take a fresh corner.
    if (!options_->isChosenFigmaURL(url) || !webLoaders.requestPreviewStripTopInset) return;
    const auto alive = lifetime_.token();
    webLoaders.requestPreviewStripTopInset(url, true, [this, alive, url](double inset) {
        if (!alive || !options_->isChosenFigmaURL(url)) return;
        withoutViewAnimation([&] {
            options_->figmaPrototypeStageOrigin = Point{options_->figmaPrototypeStageOrigin.get().x, inset};
        });
        if (!webLoaders.refreshVisibleSnapshot) return;
        webLoaders.refreshVisibleSnapshot(
            url, false,
            [this, alive, url](ImageRef image) {
                if (alive && image && options_->isChosenFigmaURL(url))
                    options_->figmaCornerReturnFrame = std::move(image);
            },
            inset);
    });
}

// ---- Application activity ----

void FreeHomeView::handleDidBecomeActive() {
    if (capture_.trackerCalls.handleActivation) capture_.trackerCalls.handleActivation();
}

void FreeHomeView::handleWillTerminate() {
    // A load under way lands first: the last save must hold the stored sessions.
    recents_->finishLoadingRecentSessions();
    recents_->commitPendingDeletionsAtTermination();
    recents_->saveRecentSessions();
    // The process ends after this: the save must land first.
    recents_->waitForRecentSessionsWrites();
}

}  // namespace velra
