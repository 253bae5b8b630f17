/*
 * Follows one page from the start of its load to the moment it can be shown, turning navigation
 * events and repeated probes into progress and one ready call. A load moves through start, commit
 * and finish, after which each probe schedules the next until the reveal rule is met. The shared
 * renderGeneration ties this together: loads, navigation starts, a terminated page and dismantling
 * raise it, and delayed work that carries an older number drops out. The page and the coordinator
 * are held weakly by posted work, so waiting callbacks keep neither alive.
 */
#include "web/FigmaPrototypeLivePreviewCoordinator.h"

#include <algorithm>
#include <cmath>

#include "core/Scheduler.h"
#include "web/FigmaEmbedURL.h"

namespace velra {

namespace {

constexpr double kLoadStartProgress = 0.04;
constexpr double kFinishProgress = 0.96;
constexpr int kInteractiveMinimumAttempt = 9;
constexpr int kNonInteractiveLastAttempt = 28;
constexpr int kReadyChecksInARow = 3;

}  // namespace

// Each side is at least 1, so a design size of 0 × 812.4 gives a 1 × 812 view.
Size figmaRenderSize(Size designSize) {
    return {std::max(std::round(designSize.width), 1.0), std::max(std::round(designSize.height), 1.0)};
}

// Loading fills the range from 0.04 to 0.92: an estimate of 0.5 shows as 0.46. The rest is left
// for finishing at 0.96, probing from 0.97 and the reveal at 1.
double figmaObservedProgress(double estimatedProgress) {
    return std::clamp(estimatedProgress * 0.92, kLoadStartProgress, 0.92);
}

double figmaCommitProgress(double estimatedProgress) { return std::max(estimatedProgress * 0.92, 0.32); }

// Creeps up by 0.0005 for each probe, from 0.97 at attempt 0 to the cap of 0.99 at attempt 40, so
// that 1 is left for the reveal.
double figmaProbingProgress(int attempt) { return std::min(0.97 + attempt * 0.0005, 0.99); }

// Attempts count from 0. An interactive preview is revealed at the tenth probe at the earliest,
// and not without three good probes in a row. A locked one can be revealed at the third probe, and
// at attempt 28 it is revealed whatever the probes said.
bool figmaPreviewReveals(bool isInteractive, int attempt, int consecutiveReadyChecks) {
    if (isInteractive) return attempt >= kInteractiveMinimumAttempt && consecutiveReadyChecks >= kReadyChecksInARow;
    return consecutiveReadyChecks >= kReadyChecksInARow || attempt >= kNonInteractiveLastAttempt;
}

FigmaPrototypeLivePreviewCoordinator::~FigmaPrototypeLivePreviewCoordinator() { progressObservation.disconnect(); }

void FigmaPrototypeLivePreviewCoordinator::setLinkCheckForTesting(std::function<bool(const Url&)> check) {
    setFigmaLinkCheckForTesting(std::move(check));
}

// With a generation, the report is dropped once a newer navigation has begun. Without one, it is
// delivered as long as the coordinator lives.
void FigmaPrototypeLivePreviewCoordinator::reportLater(double progress, std::optional<int> generation) {
    std::weak_ptr<FigmaPrototypeLivePreviewCoordinator> weak = weak_from_this();
    Scheduler::main().post(0, [weak, progress, generation] {
        auto self = weak.lock();
        if (!self || (generation && self->renderGeneration != *generation)) return;
        self->report(progress);
    });
}

void FigmaPrototypeLivePreviewCoordinator::observeProgress() {
    // Dropping the old connection first leaves a single observer when the same page is wired
    // again.
    progressObservation.disconnect();
    auto page = page_.lock();
    if (!page) return;
    std::weak_ptr<FigmaPrototypeLivePreviewCoordinator> weak = weak_from_this();
    auto observe = [weak](double estimated) {
        auto self = weak.lock();
        // A refused link must stay at 0, and an observed value would lift it to at least 0.04.
        if (self && !self->linkRefused_) self->reportLater(figmaObservedProgress(estimated), std::nullopt);
    };
    progressObservation = page->signalEstimatedProgress().connect(observe);
    // Reports the present estimate too, so a page adopted midway shows its progress without
    // waiting for the next change.
    observe(page->estimatedProgress());
}

void FigmaPrototypeLivePreviewCoordinator::loadEmbedIfNeeded(const Url& sourceURL) {
    const Url embed = figmaEmbedURL(sourceURL);
    // Embed addresses are compared, so links that differ only in the three embed items count as
    // the same and do not reload.
    if (loadedURL && *loadedURL == embed) return;
    loadedURL = embed;
    const int generation = ++renderGeneration;
    auto page = page_.lock();
    // A preview shows Figma prototypes only: its policy lets pages roam the web, so it must not
    // start anywhere else. A refused link behaves like a failed load.
    linkRefused_ = !page || !mayLoadFigmaPrototypeLink(sourceURL);
    if (linkRefused_) {
        reportLater(0, generation);
        return;
    }
    reportLater(kLoadStartProgress, generation);
    page->loadEmbed(embed);
}

void FigmaPrototypeLivePreviewCoordinator::didStartProvisionalNavigation() {
    // Also covers navigations the page starts itself: probes for the previous document stop, and
    // readiness has to be earned again.
    ++renderGeneration;
    didRevealCurrentNavigation = false;
    consecutiveReadyChecks = 0;
    report(kLoadStartProgress);
}

void FigmaPrototypeLivePreviewCoordinator::didCommitNavigation() {
    auto page = page_.lock();
    if (!page) return;
    report(figmaCommitProgress(page->estimatedProgress()));
    page->runBackgroundNeutralizer();
}

void FigmaPrototypeLivePreviewCoordinator::didFinishNavigation() {
    const int generation = renderGeneration;
    report(kFinishProgress);
    std::weak_ptr<FigmaPrototypeLivePreviewCoordinator> weak = weak_from_this();
    // These runs check only the generation, so they go on after the reveal as long as no new
    // navigation starts.
    for (double delay : kNeutralizerDelays) {
        Scheduler::main().post(delay, [weak, generation] {
            if (auto self = weak.lock()) self->neutralizeDarkBackground(generation);
        });
    }
    scheduleReadinessCheck(generation, 0);
}

void FigmaPrototypeLivePreviewCoordinator::didFailNavigation() { report(0); }

void FigmaPrototypeLivePreviewCoordinator::didTerminateWebContent() {
    ++renderGeneration;
    didRevealCurrentNavigation = false;
    consecutiveReadyChecks = 0;
    report(0);
    // The handler is copied first because it may replace or clear onTerminated while it runs. The
    // state is already reset by then, so it can reload at once.
    if (auto handler = onTerminated) handler();
}

// Loads the remembered address directly, since loadEmbedIfNeeded would see the same address and
// return.
void FigmaPrototypeLivePreviewCoordinator::reloadAfterTermination() {
    auto page = page_.lock();
    if (!page || !loadedURL || linkRefused_) return;
    const int generation = ++renderGeneration;
    reportLater(kLoadStartProgress, generation);
    page->loadEmbed(*loadedURL);
}

NavigationDecision FigmaPrototypeLivePreviewCoordinator::decidePolicy(const NavigationRequest& request) const {
    return decideNavigationPolicy(request, NavigationPolicyOptions{.mayOpenExternally = false});
}

void FigmaPrototypeLivePreviewCoordinator::neutralizeDarkBackground(int generation) {
    if (renderGeneration != generation) return;
    if (auto page = page_.lock()) page->runBackgroundNeutralizer();
}

void FigmaPrototypeLivePreviewCoordinator::scheduleReadinessCheck(int generation, int attempt) {
    // A newer navigation or a reveal ends the chain of probes here.
    if (renderGeneration != generation || didRevealCurrentNavigation) return;
    auto page = page_.lock();
    if (!page) return;
    std::weak_ptr<FigmaPrototypeLivePreviewCoordinator> weak = weak_from_this();
    page->runReadinessProbe([weak, generation, attempt](bool answeredTrue) {
        // Script results are handled on a later turn of the main loop, as they would arrive.
        Scheduler::main().post(0, [weak, generation, attempt, answeredTrue] {
            if (auto self = weak.lock()) self->handleReadinessResult(generation, attempt, answeredTrue);
        });
    });
}

void FigmaPrototypeLivePreviewCoordinator::handleReadinessResult(int generation, int attempt, bool answeredTrue) {
    auto page = page_.lock();
    if (!page || renderGeneration != generation || didRevealCurrentNavigation) return;
    // The script's answer counts only when the web view also reports an idle, nearly complete
    // load. One bad probe starts the count over: good, good, bad, good leaves 1.
    const bool success = answeredTrue && !page->isLoading() && page->estimatedProgress() >= 0.99;
    consecutiveReadyChecks = success ? consecutiveReadyChecks + 1 : 0;

    if (figmaPreviewReveals(isInteractivePreview, attempt, consecutiveReadyChecks)) {
        // Stops further probes for this navigation and tells a preview that adopts the coordinator
        // later that the page is already ready.
        didRevealCurrentNavigation = true;
        report(1.0);
        if (onReady) onReady();
        return;
    }
    report(figmaProbingProgress(attempt));
    std::weak_ptr<FigmaPrototypeLivePreviewCoordinator> weak = weak_from_this();
    std::weak_ptr<FigmaPreviewPage> weakPage = page;
    Scheduler::main().post(kReadinessRetryDelay, [weak, weakPage, generation, attempt] {
        auto self = weak.lock();
        if (self && weakPage.lock()) self->scheduleReadinessCheck(generation, attempt + 1);
    });
}

// Raising the generation cancels the probes and neutralizer runs still waiting. Forgetting the
// address lets the same link load again if the coordinator is reused, and clearing the callbacks
// releases whatever the owner captured in them.
void FigmaPrototypeLivePreviewCoordinator::dismantle() {
    ++renderGeneration;
    didRevealCurrentNavigation = false;
    consecutiveReadyChecks = 0;
    progressObservation.disconnect();
    if (auto page = page_.lock()) {
        page->stopLoading();
        page->clearNavigationDelegate();
    }
    loadedURL.reset();
    onProgress = nullptr;
    onReady = nullptr;
    onTerminated = nullptr;
}

}  // namespace velra
