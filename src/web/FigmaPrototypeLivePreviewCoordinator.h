#pragma once
// The state of one Figma live preview: which embed address it loaded, the loading progress it
// reports and when it reveals the prototype. It drives a page (the preview's web view) through a
// small interface, so its rules run headless in tests with a fake page and the virtual scheduler.

#include <sigc++/sigc++.h>

#include <functional>
#include <memory>
#include <optional>

#include "core/Geometry.h"
#include "core/Url.h"
#include "web/WebViewDelegates.h"

namespace velra {

// What the coordinator needs of the web view that shows the prototype.
class FigmaPreviewPage {
public:
    virtual ~FigmaPreviewPage() = default;
    // Loads the address with the fixed user agent as header and the page request time-out.
    virtual void loadEmbed(const Url& embed) = 0;
    virtual void stopLoading() = 0;
    virtual bool isLoading() const = 0;
    virtual double estimatedProgress() const = 0;
    virtual sigc::signal<void(double)>& signalEstimatedProgress() = 0;
    // Runs the readiness probe; `done` gets whether it answered the Boolean true (a script error
    // or any other answer is false). Not called once the page is gone.
    virtual void runReadinessProbe(std::function<void(bool answeredTrue)> done) = 0;
    // Runs the background neutraliser, ignoring its result.
    virtual void runBackgroundNeutralizer() = 0;
    // Stops reporting navigations to the coordinator.
    virtual void clearNavigationDelegate() = 0;
};

// The render size: each side rounded half away from zero, at least 1 point.
Size figmaRenderSize(Size designSize);

// Progress reported for the web view's own estimate (0..1) while loading: 0.04 .. 0.92.
double figmaObservedProgress(double estimatedProgress);
// Progress reported at the commit: at least 0.32.
double figmaCommitProgress(double estimatedProgress);
// Progress reported while probe `attempt` (0, 1, ...) has not revealed: 0.97 creeping to 0.99.
double figmaProbingProgress(int attempt);

// Whether a probe result reveals the prototype: an interactive preview waits for three successes
// in a row and at least ten probes; a non-interactive one takes three in a row or gives up
// waiting after probe 28.
bool figmaPreviewReveals(bool isInteractive, int attempt, int consecutiveReadyChecks);

class FigmaPrototypeLivePreviewCoordinator final : public WebNavigationDelegate,
                                                   public std::enable_shared_from_this<FigmaPrototypeLivePreviewCoordinator> {
public:
    static constexpr double kReadinessRetryDelay = 0.18;
    static constexpr double kNeutralizerDelays[] = {0, 0.12, 0.32, 0.65, 1.1};

    std::optional<Url> loadedURL;
    int renderGeneration = 0;
    sigc::connection progressObservation;
    std::function<void(double)> onProgress;
    std::function<void()> onReady;
    std::function<void()> onTerminated;
    bool isInteractivePreview = false;
    bool didRevealCurrentNavigation = false;
    int consecutiveReadyChecks = 0;

    ~FigmaPrototypeLivePreviewCoordinator() override;

    // The page this coordinator drives; held weakly.
    void setPage(std::weak_ptr<FigmaPreviewPage> page) { page_ = std::move(page); }
    std::shared_ptr<FigmaPreviewPage> page() const { return page_.lock(); }

    // Replaces the progress observation: reports the current estimate and every change.
    void observeProgress();
    void invalidateProgressObservation() { progressObservation.disconnect(); }

    // Loads the embed address of `sourceURL` unless it is the one already loaded.
    void loadEmbedIfNeeded(const Url& sourceURL);

    // Navigation events of the page's main frame.
    void didStartProvisionalNavigation();
    void didCommitNavigation();
    void didFinishNavigation();
    void didFailNavigation();
    // The page's web process ended: as a failed load (progress 0, pending probes retired), then
    // onTerminated.
    void didTerminateWebContent();
    // Loads the embed address once more, in a new web process, and probes it anew.
    void reloadAfterTermination();
    // Only web content loads inside a preview, adult sites never, and nothing goes to the desktop.
    NavigationDecision decidePolicy(const NavigationRequest& request) const;

    void scheduleReadinessCheck(int generation, int attempt);
    void handleReadinessResult(int generation, int attempt, bool answeredTrue);
    void neutralizeDarkBackground(int generation);

    // Retires all pending work, stops the page and forgets the callbacks (the page itself stays).
    void dismantle();

    // Replaces the check that only Figma prototype links are loaded (nullptr restores it), for
    // every Figma web view (setFigmaLinkCheckForTesting). Tests only: they serve prototype-shaped
    // pages from loopback addresses.
    static void setLinkCheckForTesting(std::function<bool(const Url&)> check);

    // WebNavigationDelegate
    void webViewDidStartProvisionalNavigation(VelraNoSafeAreaWebView&) override { didStartProvisionalNavigation(); }
    void webViewDidCommitNavigation(VelraNoSafeAreaWebView&) override { didCommitNavigation(); }
    void webViewDidFinishNavigation(VelraNoSafeAreaWebView&) override { didFinishNavigation(); }
    void webViewDidFailNavigation(VelraNoSafeAreaWebView&, bool) override { didFailNavigation(); }
    void webViewWebContentProcessDidTerminate(VelraNoSafeAreaWebView&) override { didTerminateWebContent(); }
    NavigationDecision webViewDecidePolicy(VelraNoSafeAreaWebView&, const NavigationRequest& request) override {
        return decidePolicy(request);
    }

private:
    void report(double progress) const {
        if (onProgress) onProgress(progress);
    }
    // Reports on a later turn of the main loop, while the generation still holds.
    void reportLater(double progress, std::optional<int> generation);

    std::weak_ptr<FigmaPreviewPage> page_;
    bool linkRefused_ = false;  // the current link was not loaded: the web view's progress says nothing
};

}  // namespace velra
