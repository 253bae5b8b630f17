// The option page's steps that reach past its values: the card's reveal after the scroll reset and
// its close action, and the Figma corner preview's chain.

#include "home/FreeHomeView.h"
#include "home/HomeSourceOptionsModel.h"
#include "recents/RecentsModel.h"
#include "presentation/PresentationSessionController.h"

namespace velra {

namespace {
// Runs the option page's steps that touch more than its values: showing the image card, closing
// the page, and taking in the corner preview's answers. The close stops the presentation, ends
// tracking and the draft, resets the page's state and hands over to startImagePageReturn last. The
// preview chain runs from ready to inset to snapshot, and each step checks its url again because
// the chosen source can change between answers. Callbacks carry a lifetime token, so an answer
// arriving after the view is gone does nothing.
const Animation pageHandoffAnimation = Animation::timingCurve(kSharedEasing, 0.32);
}  // namespace

// Once the card is up, later scroll resets return here, so the spring starts once for each reveal.
void FreeHomeView::handleOptionPageScrollReset() {
    if (!options_->currentSourcePreviewImage() || !options_->isShowingImageSelection.get() ||
        options_->showImageCard.get())
        return;
    withViewAnimation(options_->controlSpring, [&] { options_->showImageCard = true; });
    options_->imagePageOptionsVisible = true;
    const auto alive = lifetime_.token();
    // Posted, not called directly, so the resize runs in a later turn, with the card and the
    // options already marked visible.
    Scheduler::main().post(0, [this, alive] {
        if (alive) resizeForOptionPage();
    });
}

void FreeHomeView::removeSelectedSource() {
    if (options_->isImagePageTransitioning.get()) {
        // Close during the way in closes the page once it stands; during the way back it is the
        // same close, already running (no source is chosen by its end).
        deferUntilTransitionsEnd([this] {
            if (options_->isAnySourceChosen()) removeSelectedSource();
        });
        return;
    }
    presentationSession.stopPresentation(false);
    // The session ID is read here, ahead of the calls that discard the draft and end the session
    // it belongs to.
    if (capture_.trackerCalls.endTracking) capture_.trackerCalls.endTracking(recents_->activeOptionRecentSessionID.get());
    discardDraftRecentSession();
    recents_->endActiveOptionSession();
    isReturningFromPresentation = true;
    // From here on, a second close takes the deferring branch at the top.
    options_->isImagePageTransitioning = true;
    if (webLoaders.cancelURLPreview) webLoaders.cancelURLPreview();
    if (webLoaders.cancelFigmaThumbnail) webLoaders.cancelFigmaThumbnail();
    for (Task* task : {&options_->imagePageTransitionTask, &options_->windowOptionClosureTask,
                       &options_->customisationClosureTask, &options_->designSizeGuidanceTask})
        task->cancel();
    options_->isShowingPresentationHelp = false;
    options_->isShowingDesignSizeTooltip = false;
    options_->isDesignSizeShimmerActive = false;
    options_->isSettingsWindowResizing = false;
    options_->designSizeShimmerProgress = 0;
    withViewAnimation(pageHandoffAnimation, [&] { options_->showImageCard = false; });
    startImagePageReturn();
}

// ---- Design size tooltip and guidance ----

// ---- Switches ----

// ---- Figma corner preview ----

void FreeHomeView::handleFigmaCornerPreviewProgress(const Url& url, double fraction) {
    if (options_->isChosenFigmaURL(url)) options_->figmaPrototypeLoadProgress = fraction;
}

void FreeHomeView::handleFigmaCornerPreviewReady(const Url& url) {
    if (!options_->isChosenFigmaURL(url)) return;
    withViewAnimation(Animation::easeInOut(0.46), [&] { options_->isFigmaPrototypePreviewLoaded = true; });
    // Without this loader the chain ends here: the preview counts as loaded, and the origin and
    // return frame stay as they are.
    if (!webLoaders.requestPreviewStripTopInset) return;
    const auto alive = lifetime_.token();
    webLoaders.requestPreviewStripTopInset(url, true, [this, alive, url](double inset) {
        if (alive) handleFigmaCornerStripInset(url, inset);
    });
}

void FreeHomeView::handleFigmaCornerStripInset(const Url& url, double inset) {
    if (!options_->isChosenFigmaURL(url)) return;
    withoutViewAnimation([&] {
        // Only the vertical part is replaced: origin (12, 0) with an inset of 48 becomes (12, 48).
        options_->figmaPrototypeStageOrigin = Point{options_->figmaPrototypeStageOrigin.get().x, inset};
    });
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
    // A missing image leaves the earlier return frame in place.
    if (!options_->isChosenFigmaURL(url) || !image) return;
    withoutViewAnimation([&] { options_->figmaCornerReturnFrame = std::move(image); });
}

}  // namespace velra
