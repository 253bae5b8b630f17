// The home's staged transitions: the greeting and the question retiring, the hand-off from the
// inputs to the option page and back, and the profile page opening and closing. Each is a task on
// the main loop that sets state between fixed waits; where a step says so it stops when cancelled.

#include <algorithm>

#include "account/OnboardingSequence.h"
#include "home/FreeHomeView.h"
#include "home/HomeSourceOptionsModel.h"
#include "recents/RecentsModel.h"
#include "ui/WindowSizeManager.h"

namespace velra {

namespace {
constexpr std::uint64_t pageHandoffNanoseconds = 350'000'000;
constexpr double imagePageResizeDuration = 1.08;
const Animation homeSectionFadeAnimation = Animation::timingCurve(kRevealEasing, 0.28);
constexpr double homeTrayResizeDuration = 0.72;
const Animation optionPageTrayExtensionAnimation = Animation::timingCurve(kSharedEasing, 0.72);
// A resize's completion normally comes one frame after its duration. The sizer drops it when it
// has no window or another resize takes over; the chain waiting on it ends this much later then.
constexpr double kResizeCompletionGrace = 0.25;
constexpr int kProfileRevealStages = 13;
}  // namespace

// ---- Greeting and question ----

Task FreeHomeView::runGreetingRetirement() {
    const auto alive = lifetime_.token();
    co_await sleepFor(6.0);
    if (!alive) co_return;
    // A loaded machine can run a started entrance late: the greeting retires once the entrance and
    // the card's reveal have played, or their later steps would bring the greeting back and size
    // the window over the retirement.
    while (!Task::currentIsCancelled() && ((hasStarted.get() && !hasCompletedOptionsEntrance.get()) ||
                                           isPermissionSectionRevealing.get())) {
        co_await sleepFor(0.05);
        if (!alive) co_return;
    }
    if (Task::currentIsCancelled() || isReturningFromPresentation.get() || captionStage.get() > 2) co_return;

    const int rows = static_cast<int>(std::min<std::size_t>(recents_->recentSessions.get().size(), 2));
    double target = rows == 0 ? 418 : recentRowHeight * rows + recentSeparatorHeight * (rows - 1) + 48 + 418;
    if (!permissionSetupCompleted.get()) target = 576;
    isGreetingRetiring = true;
    // Not under a page that holds the window at its own height (the option page, a detail, the profile).
    const bool homeInSight = homeSizesWindow();
    if (homeInSight) windowSizeManager.resizeToHeight(target, 0.82, true);
    // Under such a page nobody sees the home retire: it lands at once instead of drawing frames.
    withViewAnimation(homeInSight ? Animation::easeInOut(0.82) : Animation::none(), [&] {
        captionStage = 3;
        recents_->revealHomeRecentRows(rows);
    });

    co_await sleepFor(0.82);
    if (!alive || Task::currentIsCancelled()) co_return;
    isGreetingRetiring = false;
    if (greetingRetirementTask.holdsCurrent()) greetingRetirementTask = Task();
    scheduleQuestionRetirement();
}

void FreeHomeView::scheduleQuestionRetirement() {
    if (!sequence.restoredHomeSession.get() || !options_->hasInitiatedSourceOption.get() || captionStage.get() != 3)
        return;
    if (questionRetirementTask) return;
    questionRetirementTask = runQuestionRetirement();
}

Task FreeHomeView::runQuestionRetirement() {
    const auto alive = lifetime_.token();
    co_await sleepFor(5.0);
    if (!alive) co_return;
    // Only this task clears its slot: a later retirement may already hold it.
    const bool isOwnSlot = questionRetirementTask.holdsCurrent();
    if (Task::currentIsCancelled() || !options_->hasInitiatedSourceOption.get() || captionStage.get() != 3) {
        if (isOwnSlot) questionRetirementTask = Task();
        co_return;
    }
    const double base = permissionSetupCompleted.get()
                            ? homeTrayHeight(static_cast<int>(homeRecentSessions().size()))
                            : permissionSetupHomeHeight();
    if (homeSizesWindow()) windowSizeManager.resizeToHeight(std::max(base - 86, 192.0), 0.72, true);
    withViewAnimation(Animation::easeInOut(0.72), [&] { captionStage = 4; });
    if (isOwnSlot) questionRetirementTask = Task();
}

// ---- Option page hand-off ----

void FreeHomeView::beginOptionPageTransition() {
    if (!options_->isAnySourceChosen() || options_->isShowingImageSelection.get() ||
        options_->isImagePageTransitioning.get())
        return;
    options_->imagePageTransitionTask.cancel();
    options_->isImagePageTransitioning = true;
    options_->imagePageTransitionTask = runOptionPageHandoff();
}

Task FreeHomeView::runOptionPageHandoff() {
    const auto alive = lifetime_.token();
    withViewAnimation(optionPageTrayExtensionAnimation, [&] {
        areHomeOptionsVisible = false;
        areHomeRecentsVisible = false;
        homeTrayTransitionExtensionProgress = 1;
    });
    co_await sleepFor(0.54);
    if (!alive) co_return;
    if (Task::currentIsCancelled() || !options_->isAnySourceChosen()) co_return;
    withoutViewAnimation([&] { options_->isShowingImageSelection = true; });

    co_await sleepFor(0.04);
    if (!alive) co_return;
    if (Task::currentIsCancelled() || !options_->isAnySourceChosen() || !options_->isShowingImageSelection.get())
        co_return;
    // The option page scrolls to its top, reveals its card and then asks for resizeForOptionPage.
    options_->imageScrollResetRequest = options_->imageScrollResetRequest.get() + 1;

    co_await sleepFor(0.15);
    if (!alive || Task::currentIsCancelled()) co_return;
    withoutViewAnimation([&] { isHomeSurfaceVisible = false; });
}

void FreeHomeView::resizeForOptionPage() {
    if (!options_->isAnySourceChosen() || !options_->isShowingImageSelection.get()) return;
    // The hand-off ends with this resize's completion. Without a window (or when another resize
    // takes over) the sizer never calls it, which would leave the page transitioning for good and
    // the link fields and the profile closed; so it also ends once the resize would have.
    const auto alive = lifetime_.token();
    auto finished = std::make_shared<bool>(false);
    auto finish = [this, alive, finished] {
        if (!alive || *finished) return;
        *finished = true;
        optionPageResizeDidFinish();
    };
    optionPageResizeFallback_ = Scheduler::main().schedule(imagePageResizeDuration + kResizeCompletionGrace, finish);
    windowSizeManager.resizeToHeight(pageWindowHeight, imagePageResizeDuration, true, finish);
}

void FreeHomeView::optionPageResizeDidFinish() {
    if (!options_->isAnySourceChosen() || !options_->isShowingImageSelection.get()) return;
    options_->isImagePageTransitioning = false;
    if (options_->selectedURL.get()) {
        withViewAnimation(Animation::easeInOut(0.38), [&] { options_->isURLWebsitePreviewMounted = true; });
        if (webLoaders.urlPageTransitionDidComplete) webLoaders.urlPageTransitionDidComplete();
    }
    if (options_->selectedFigmaPrototype.get() && webLoaders.figmaPageTransitionDidComplete)
        webLoaders.figmaPageTransitionDidComplete();
}

// ---- Back from the option page ----

void FreeHomeView::startImagePageReturn() { options_->imagePageTransitionTask = runImagePageReturn(); }

Task FreeHomeView::runImagePageReturn() {
    const auto alive = lifetime_.token();
    // A return that stops early settles at its end, unless another hand-off has taken over: left
    // half-way it would keep the source chosen and the page transitioning for good.
    auto stop = [this] {
        if (options_->imagePageTransitionTask.holdsCurrent()) settleImagePageReturn();
    };

    co_await sleepFor(static_cast<double>(pageHandoffNanoseconds) / 1e9);
    if (!alive) co_return;
    if (Task::currentIsCancelled() || !options_->isAnySourceChosen() || !options_->isShowingImageSelection.get()) {
        stop();
        co_return;
    }
    withoutViewAnimation([&] {
        options_->showWindowSettings = false;
        options_->imagePageOptionsVisible = false;
        options_->imageScrollResetRequest = 0;
    });
    areHomeOptionsVisible = false;
    areHomeRecentsVisible = false;
    windowSizeManager.resizeToHeight(optionsHomeHeight(), homeTrayResizeDuration, true);

    co_await sleepFor(0.75);
    if (!alive) co_return;
    if (Task::currentIsCancelled() || !options_->isAnySourceChosen() || !options_->isShowingImageSelection.get()) {
        stop();
        co_return;
    }
    withoutViewAnimation([&] {
        homeTrayTransitionExtensionProgress = 0;
        options_->isShowingImageSelection = false;
        isHomeSurfaceVisible = true;
    });
    withViewAnimation(homeSectionFadeAnimation, [&] { areHomeOptionsVisible = true; });

    co_await sleepFor(0.3);
    if (!alive) co_return;
    if (Task::currentIsCancelled()) {
        stop();
        co_return;
    }
    // From here on the return runs to its end, cancelled or not.
    const auto rows = homeRecentSessions();
    if (!rows.empty()) {
        windowSizeManager.resizeToHeight(homeTrayHeight(static_cast<int>(rows.size())), homeTrayResizeDuration, true);
        co_await sleepFor(0.09);
        if (!alive) co_return;
        withViewAnimation(homeSectionFadeAnimation, [&] { areHomeRecentsVisible = true; });
        co_await sleepFor(0.66);
        if (!alive) co_return;
    }
    finishImagePageReturn();
}

void FreeHomeView::settleImagePageReturn() {
    withoutViewAnimation([&] {
        options_->showWindowSettings = false;
        options_->imagePageOptionsVisible = false;
        options_->imageScrollResetRequest = 0;
        homeTrayTransitionExtensionProgress = 0;
        options_->isShowingImageSelection = false;
        isHomeSurfaceVisible = true;
        areHomeOptionsVisible = true;
        if (!homeRecentSessions().empty()) areHomeRecentsVisible = true;
    });
    finishImagePageReturn();
}

void FreeHomeView::finishImagePageReturn() {
    options_->selectedImage = std::nullopt;
    options_->selectedURL = std::nullopt;
    options_->selectedFigmaPrototype = std::nullopt;
    if (webLoaders.tearDownCornerPreview) webLoaders.tearDownCornerPreview();
    options_->isFigmaPrototypePreviewLoaded = false;
    options_->figmaPrototypeLoadProgress = 0;
    options_->figmaPrototypeStageOrigin = Point{};
    options_->figmaCornerReturnFrame = nullptr;
    options_->isURLWebsitePreviewMounted = false;
    options_->isImagePageTransitioning = false;
}

// ---- Profile page ----

void FreeHomeView::openProfilePage(bool scrollToUpdates) {
    if (!isHomeSurfaceVisible.get()) return;
    if (isHomeTransitioning()) {
        deferUntilTransitionsEnd([this, scrollToUpdates] { openProfilePage(scrollToUpdates); });
        return;
    }
    if (isShowingProfilePage.get() || isProfilePageTransitioning.get() || options_->isShowingImageSelection.get() ||
        options_->isImagePageTransitioning.get() || recents_->isRecentSessionTransitioning.get())
        return;
    // Not over a session detail, nor over an All Recents tray that is even slightly open.
    if (recents_->selectedRecentSessionID.get() || recents_->allRecentsTrayProgress.get() >= 0.001) return;

    profilePageTransitionTask.cancel();
    if (capture_.trackerCalls.refreshPermissionStatus) capture_.trackerCalls.refreshPermissionStatus();
    isProfilePageTransitioning = true;
    profilePageRevealStage = 0;
    updates_.cancelUpdateRowHighlight();
    updates_.isUpdateRowShimmerActive = false;
    updates_.updateRowShimmerProgress = 0;
    isProfileHomeButtonVisible = false;
    options_->focusedInput = std::nullopt;
    profileChain_ = ProfileChain::opening;
    profilePageTransitionTask = runProfileOpen(scrollToUpdates);
}

Task FreeHomeView::runProfileOpen(bool scrollToUpdates) {
    const auto alive = lifetime_.token();
    auto stop = [this] {
        if (profilePageTransitionTask.holdsCurrent()) settleProfilePage(true);
    };

    withViewAnimation(Animation::timingCurve(kSharedEasing, 0.78), [&] {
        isTopIdentityRetired = true;
        areHomeOptionsVisible = false;
        areHomeRecentsVisible = false;
        homeTrayTransitionExtensionProgress = 1;
    });
    windowSizeManager.resizeToHeight(pageWindowHeight, 0.92, true);
    co_await sleepFor(0.18);
    if (!alive) co_return;
    if (Task::currentIsCancelled()) {
        stop();
        co_return;
    }
    withViewAnimation(Animation::timingCurve(kSharedEasing, 0.44), [&] {
        isShowingProfilePage = true;
        isProfileHomeButtonVisible = true;
    });

    // The rows come in one stage after another, the first 0.07 s after the page shows.
    co_await sleepFor(0.07);
    if (!alive) co_return;
    for (int stage = 1;; ++stage) {
        if (Task::currentIsCancelled() || !isShowingProfilePage.get()) {
            stop();
            co_return;
        }
        withViewAnimation(Animation::timingCurve(kRevealEasing, 0.34), [&] { profilePageRevealStage = stage; });
        if (stage == kProfileRevealStages) break;
        co_await sleepFor(0.078);
        if (!alive) co_return;
    }
    co_await sleepFor(0.16);
    if (!alive) co_return;
    if (Task::currentIsCancelled()) {
        stop();
        co_return;
    }
    finishProfileChain();
    if (scrollToUpdates) updates_.profileUpdateScrollRequest = updates_.profileUpdateScrollRequest.get() + 1;
}

void FreeHomeView::settleProfilePage(bool isOpen) {
    // The page as the open or the close leaves it, without the window resize or the scroll to the
    // update row.
    withoutViewAnimation([&] {
        isTopIdentityRetired = isOpen;
        areHomeOptionsVisible = !isOpen;
        areHomeRecentsVisible = !isOpen;
        homeTrayTransitionExtensionProgress = isOpen ? 1 : 0;
        isShowingProfilePage = isOpen;
        isProfileHomeButtonVisible = isOpen;
        profilePageRevealStage = isOpen ? kProfileRevealStages : 0;
    });
    finishProfileChain();
}

void FreeHomeView::closeProfilePage() {
    if (!isShowingProfilePage.get()) return;
    if (isProfilePageTransitioning.get()) {
        // Back during the open closes the page once it has opened; during the close it is the same
        // close (the page is gone by its end).
        deferUntilTransitionsEnd([this] { closeProfilePage(); });
        return;
    }
    profilePageTransitionTask.cancel();
    updates_.cancelUpdateRowHighlight();
    updates_.isUpdateRowShimmerActive = false;
    isProfilePageTransitioning = true;
    options_->focusedInput = std::nullopt;
    isShowingNicknameEditor = false;
    profileChain_ = ProfileChain::closing;
    profilePageTransitionTask = runProfileClose();
}

bool FreeHomeView::goBack() {
    if (isShowingProfilePage.get()) {
        closeProfilePage();
        return true;
    }
    if (recents_->selectedRecentSessionID.get()) {
        recents_->closeRecentSessionDetail();
        return true;
    }
    if (recents_->allRecentsListProgress.get() > 0.001) {
        recents_->closeAllRecents();
        return true;
    }
    return false;
}

Task FreeHomeView::runProfileClose() {
    const auto alive = lifetime_.token();
    auto stop = [this] {
        if (profilePageTransitionTask.holdsCurrent()) settleProfilePage(false);
    };

    withViewAnimation(Animation::timingCurve(kSharedEasing, 0.44), [&] {
        isProfileHomeButtonVisible = false;
        profilePageRevealStage = 0;
    });
    co_await sleepFor(0.46);
    if (!alive) co_return;
    if (Task::currentIsCancelled()) {
        stop();
        co_return;
    }
    withViewAnimation(Animation::timingCurve(kSharedEasing, 0.44), [&] { isShowingProfilePage = false; });
    const double height = permissionSetupCompleted.get()
                              ? homeTrayHeight(static_cast<int>(homeRecentSessions().size()))
                              : permissionSetupHomeHeight();
    windowSizeManager.resizeToHeight(height, 0.78, true);
    withViewAnimation(Animation::timingCurve(kSharedEasing, 0.78), [&] {
        homeTrayTransitionExtensionProgress = 0;
        areHomeOptionsVisible = true;
        areHomeRecentsVisible = true;
        isTopIdentityRetired = false;
    });

    co_await sleepFor(0.8);
    if (!alive) co_return;
    if (Task::currentIsCancelled()) {
        stop();
        co_return;
    }
    finishProfileChain();
}

void FreeHomeView::finishProfileChain() {
    isProfilePageTransitioning = false;
    profileChain_ = ProfileChain::none;
    if (profilePageTransitionTask.holdsCurrent()) profilePageTransitionTask = Task();
}

}  // namespace velra
