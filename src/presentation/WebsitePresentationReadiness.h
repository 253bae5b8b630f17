#pragma once
// When a presented website is worth showing: after three successful readiness probes in a row
// (0.16 s apart), after 48 probes, when the main page fails to load, or 8 s after the latest
// main-page navigation start, whichever comes first; at most once per loaded address.
// Plain C++ over the main scheduler; the surface's coordinator feeds it the web view's events.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Scheduler.h"

namespace velra {

// The page script of the probe: true when every readable document (main and same-origin iframes)
// is complete, its fonts are not loading and every image in view has loaded.
extern const char* const websiteReadinessScript;

// One probe answer with the web view's state when it arrived.
struct WebsiteReadinessSample {
    bool answeredTrue = false;  // the script answered the Boolean true (errors and other answers: false)
    bool isLoading = false;
    double estimatedProgress = 0;
};

// A success needs the true answer from a page that is not loading and has (almost) all its bytes.
inline bool isWebsiteReadinessSuccess(const WebsiteReadinessSample& s) {
    return s.answeredTrue && !s.isLoading && s.estimatedProgress >= 0.99;
}

// Why the main page of a presented website could not be loaded, as the presenter is told.
struct WebsiteLoadFailure {
    std::string reason;
    // The page was asked for. When the web engine never started its navigation (its process had
    // not started by the time-out, on a busy machine) no request went out: the server was never
    // asked, so its address and the connection are not what to check.
    bool requestWentOut = true;

    bool operator==(const WebsiteLoadFailure&) const = default;
};

class WebsitePresentationReadiness {
public:
    static constexpr double kFallbackDelay = 8.0;
    static constexpr double kProbeInterval = 0.16;
    static constexpr int kProbeAttemptLimit = 48;
    static constexpr int kSuccessesInARow = 3;
    static constexpr const char* kNeverRequestedReason =
        "Velra's web engine did not start in time, so the page was never requested";

    // Runs the probe script in the primary web view and hands back the sample; it does not call
    // back once the web view is gone.
    using Probe = std::function<void(std::function<void(WebsiteReadinessSample)>)>;

    explicit WebsitePresentationReadiness(Probe probe) : probe_(std::move(probe)) {}
    ~WebsitePresentationReadiness() { *alive_ = false; }
    WebsitePresentationReadiness(const WebsitePresentationReadiness&) = delete;
    WebsitePresentationReadiness& operator=(const WebsitePresentationReadiness&) = delete;

    std::optional<std::string> loadedURL;
    bool didReportReady = false;
    std::function<void()> onReady;
    int readinessGeneration = 0;
    // The latest load's main-page navigation has started: the web engine took the request (it
    // reports the start from the page's own process, once that runs).
    bool navigationStarted = false;

    // A new address starts over (true: the caller loads it); the same address changes nothing,
    // not even the callback.
    bool loadIfNeeded(const std::string& url, std::function<void()> callback);

    // Events of the primary web view's main frame.
    void didStartProvisionalNavigation();
    void didFinishNavigation();
    void didFailNavigation();

    // The page is loaded again from scratch (its process ended): not ready, with a new generation
    // and fallback; the address and the callback stay.
    void restart();

    // What the presenter is told of a main page that failed with the engine's `reason`.
    WebsiteLoadFailure loadFailure(const std::string& reason) const;

    void reportReady();
    // Retires every pending probe and fallback and forgets the address and the callback.
    void tearDown();

    bool hasPendingFallback() const { return readinessFallback_.pending(); }

private:
    void scheduleReadinessFallback(int generation);
    void evaluateReadiness(int generation, int attempt, int successes);
    void handleReadinessResult(int generation, int attempt, int successes, const WebsiteReadinessSample& sample);

    Probe probe_;
    StepHandle readinessFallback_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velra
