// The option page's decisions: the card's height and close action, the reveal
// after the scroll reset, the size fields' digits, the design size tooltip and
// guidance, the option switches and the Figma corner preview's chain.

#include <unicode/uchar.h>

#include "core/Text.h"
#include "home/FreeHomeView.h"
#include "recents/RecentsModel.h"
#include "presentation/PresentationSessionController.h"

namespace velra {

namespace {
constexpr std::size_t kSizeFieldMaximumDigits = 5;
constexpr double kGuidanceSweepDelay = 0.43;
constexpr double kGuidanceSweepDuration = 1.16;
constexpr double kGuidanceSweepHold = 1.19;
constexpr double kGuidanceSweepEnd = 1.115;
}  // namespace

std::string FreeHomeView::presentationHelpText() const {
    // Linux cannot hide the desktop's panels or dock: both variants say what the desktop does.
    return "Keeps the presentation above other windows and out of the taskbar while presenting. Return to "
           "Velra and press Stop playing, or press Ctrl+Q.";
}

double FreeHomeView::sourceSectionHeight() const {
    if (selectedFigmaPrototype.get()) return 309;
    if (selectedURL.get()) return 235;
    return 136;
}

void FreeHomeView::handleOptionPageScrollReset() {
    if (!currentSourcePreviewImage() || !isShowingImageSelection.get() || showImageCard.get()) return;
    withViewAnimation(controlSpring, [&] { showImageCard = true; });
    imagePageOptionsVisible = true;
    const auto alive = lifetime_.token();
    Scheduler::main().post(0, [this, alive] {
        if (alive) resizeForOptionPage();
    });
}

void FreeHomeView::removeSelectedSource() {
    if (isImagePageTransitioning.get()) {
        // Close during the way in closes the page once it stands; during the way back it is the
        // same close, already running (no source is chosen by its end).
        deferUntilTransitionsEnd([this] {
            if (isAnySourceChosen()) removeSelectedSource();
        });
        return;
    }
    presentationSession.stopPresentation(false);
    if (capture_.trackerCalls.endTracking) capture_.trackerCalls.endTracking(recents_->activeOptionRecentSessionID.get());
    discardDraftRecentSession();
    recents_->activeOptionRecentSessionID = std::nullopt;
    isReturningFromPresentation = true;
    isImagePageTransitioning = true;
    if (webLoaders.cancelURLPreview) webLoaders.cancelURLPreview();
    if (webLoaders.cancelFigmaThumbnail) webLoaders.cancelFigmaThumbnail();
    for (Task* task :
         {&imagePageTransitionTask, &windowOptionClosureTask, &customisationClosureTask, &designSizeGuidanceTask})
        task->cancel();
    isShowingPresentationHelp = false;
    isShowingDesignSizeTooltip = false;
    isDesignSizeShimmerActive = false;
    isSettingsWindowResizing = false;
    designSizeShimmerProgress = 0;
    withViewAnimation(pageHandoffAnimation, [&] { showImageCard = false; });
    startImagePageReturn();
}

// ---- Size fields ----

std::string FreeHomeView::sizeFieldDigits(std::string_view text) {
    // Per grapheme, so a digit with a combining mark goes as a whole rather than
    // leaving the mark.
    std::string kept;
    std::size_t count = 0;
    for (const auto& grapheme : text::graphemes(text)) {
        const auto scalars = text::toUtf32(grapheme);
        if (scalars.size() != 1) continue;
        const auto type = u_charType(static_cast<UChar32>(scalars.front()));
        if (type != U_DECIMAL_DIGIT_NUMBER && type != U_LETTER_NUMBER && type != U_OTHER_NUMBER) continue;
        if (count == kSizeFieldMaximumDigits) break;
        kept += grapheme;
        ++count;
    }
    return kept;
}

void FreeHomeView::sizeFieldDigitsFilter(Observable<std::string>& field) {
    auto filtered = sizeFieldDigits(field.get());
    if (filtered != field.get()) field = std::move(filtered);
}

// ---- Design size tooltip and guidance ----

void FreeHomeView::showDesignSizeTooltipOnce() {
    if (didShowFigmaDesignSizeTooltip.get()) return;
    didShowFigmaDesignSizeTooltip = true;
    isShowingDesignSizeTooltip = true;
}

void FreeHomeView::showDesignSizeGuidance() {
    designSizeGuidanceTask.cancel();
    focusedInput = std::nullopt;
    withoutViewAnimation([&] {
        isDesignSizeShimmerActive = false;
        designSizeShimmerProgress = 0;
        designSizeScrollRequest = designSizeScrollRequest.get() + 1;
    });
    designSizeGuidanceTask = runDesignSizeGuidance();
}

Task FreeHomeView::runDesignSizeGuidance() {
    const auto alive = lifetime_.token();
    co_await sleepFor(kGuidanceSweepDelay);
    if (!alive || Task::currentIsCancelled()) co_return;
    withoutViewAnimation([&] {
        isDesignSizeShimmerActive = true;
        designSizeShimmerProgress = 0;
    });
    co_await sleepFor(0);
    if (!alive || Task::currentIsCancelled()) co_return;
    withViewAnimation(Animation::timingCurve(kSharedEasing, kGuidanceSweepDuration),
                      [&] { designSizeShimmerProgress = kGuidanceSweepEnd; });
    co_await sleepFor(kGuidanceSweepHold);
    if (!alive || Task::currentIsCancelled()) co_return;
    withoutViewAnimation([&] { isDesignSizeShimmerActive = false; });
    if (designSizeGuidanceTask.holdsCurrent()) designSizeGuidanceTask = Task();
}

// ---- Switches ----

void FreeHomeView::toggleOption(Observable<bool>& flag) {
    focusedInput = std::nullopt;
    withViewAnimation(controlSpring, [&] {
        flag = !flag.get();
        if (&flag == &isPresentationModeEnabled && !isPresentationModeEnabled.get()) isPresentationDockVisible = false;
    });
}

void FreeHomeView::toggleOptionHelp(Observable<bool>& flag) {
    focusedInput = std::nullopt;
    withoutViewAnimation([&] { flag = !flag.get(); });
}

void FreeHomeView::selectFigmaPrototypeMode(FigmaPrototypeMode mode) {
    focusedInput = std::nullopt;
    withViewAnimation(Animation::easeInOut(0.32), [&] { figmaPrototypeMode = mode; });
}

// ---- Figma corner preview ----

void FreeHomeView::handleFigmaCornerPreviewProgress(const Url& url, double fraction) {
    if (isChosenFigmaURL(url)) figmaPrototypeLoadProgress = fraction;
}

void FreeHomeView::handleFigmaCornerPreviewReady(const Url& url) {
    if (!isChosenFigmaURL(url)) return;
    withViewAnimation(Animation::easeInOut(0.46), [&] { isFigmaPrototypePreviewLoaded = true; });
    if (!webLoaders.requestPreviewStripTopInset) return;
    const auto alive = lifetime_.token();
    webLoaders.requestPreviewStripTopInset(url, true, [this, alive, url](double inset) {
        if (alive) handleFigmaCornerStripInset(url, inset);
    });
}

void FreeHomeView::handleFigmaCornerStripInset(const Url& url, double inset) {
    if (!isChosenFigmaURL(url)) return;
    withoutViewAnimation([&] { figmaPrototypeStageOrigin = Point{figmaPrototypeStageOrigin.get().x, inset}; });
    if (!webLoaders.refreshVisibleSnapshot) return;
    const auto alive = lifetime_.token();
    webLoaders.refreshVisibleSnapshot(
        url, true,
        [this, alive, url](ImageRef image) {
            if (alive) handleFigmaCornerSnapshot(url, std::move(image));
        },
        inset);
}

void FreeHomeView::handleFigmaCornerSnapshot(const Url& url, ImageRef image) {
    if (!isChosenFigmaURL(url) || !image) return;
    withoutViewAnimation([&] { figmaCornerReturnFrame = std::move(image); });
}

}  // namespace velra
