/*
 * Decides when a loading website counts as ready and tells the owner through onReady. A new
 * address or a restart raises readinessGeneration and arms a fallback timer; a finished navigation
 * starts a chain of probes in which each answer schedules the next, and both routes end in
 * reportReady(). Delayed steps carry the generation they began with and drop out once it has moved
 * on, so a newer navigation or tearDown() need not track what is still waiting. They also hold a
 * weak alive flag, because the object may be destroyed before they run.
 */
#include "presentation/WebsitePresentationReadiness.h"

namespace velra {

const char* const websiteReadinessScript = R"JS((() => {
  const docs = [document];
  for (const frame of document.querySelectorAll('iframe')) {
    try {
      if (frame.contentDocument) docs.push(frame.contentDocument);
    } catch (e) {}
  }
  for (const d of docs) {
    if (d.readyState !== 'complete') return false;
    if (d.fonts && d.fonts.status === 'loading') return false;
    const view = d.defaultView || window;
    const vw = view.innerWidth, vh = view.innerHeight;
    for (const img of d.images) {
      const r = img.getBoundingClientRect();
      const inView = r.width > 0 && r.height > 0 && r.bottom > 0 && r.right > 0 && r.top < vh && r.left < vw;
      if (inView && !img.complete) return false;
    }
  }
  return true;
})())JS";

bool WebsitePresentationReadiness::loadIfNeeded(const std::string& url, std::function<void()> callback) {
    if (loadedURL && *loadedURL == url) return false;
    loadedURL = url;
    didReportReady = false;
    navigationStarted = false;
    ++readinessGeneration;
    scheduleReadinessFallback(readinessGeneration);
    onReady = std::move(callback);
    return true;
}

void WebsitePresentationReadiness::didStartProvisionalNavigation() {
    // Every main-frame navigation before readiness (a script redirect, say) restarts the 8 s and
    // retires the probes of the one before.
    navigationStarted = true;
    if (didReportReady) return;
    ++readinessGeneration;
    scheduleReadinessFallback(readinessGeneration);
}

void WebsitePresentationReadiness::didFinishNavigation() {
    if (didReportReady) return;
    evaluateReadiness(readinessGeneration, 0, 0);
}

// A failed load counts as ready, so the owner is not left waiting for the fallback. Going through
// reportReady() means that a failure after readiness calls nothing a second time.
void WebsitePresentationReadiness::didFailNavigation() { reportReady(); }

void WebsitePresentationReadiness::restart() {
    didReportReady = false;
    navigationStarted = false;
    ++readinessGeneration;
    scheduleReadinessFallback(readinessGeneration);
}

WebsiteLoadFailure WebsitePresentationReadiness::loadFailure(const std::string& reason) const {
    // The engine's own words for a load it never began would blame the server (its time-out says
    // the server did not answer).
    if (!navigationStarted) return {kNeverRequestedReason, false};
    return {reason, true};
}

void WebsitePresentationReadiness::reportReady() {
    if (didReportReady) return;
    // Set before the callback runs, so a call back into this method from onReady returns at once.
    didReportReady = true;
    readinessFallback_.cancel();
    if (onReady) onReady();
}

void WebsitePresentationReadiness::tearDown() {
    readinessFallback_.cancel();
    loadedURL.reset();
    navigationStarted = false;
    ++readinessGeneration;
    onReady = nullptr;
}

// The generation check turns away a timer armed for an earlier navigation even if it still fires.
void WebsitePresentationReadiness::scheduleReadinessFallback(int generation) {
    std::weak_ptr<bool> alive = alive_;
    readinessFallback_ = Scheduler::main().schedule(kFallbackDelay, [this, alive, generation] {
        auto a = alive.lock();
        if (!a || !*a || readinessGeneration != generation || didReportReady) return;
        reportReady();
    });
}

// When the probe never calls back, the chain ends here and only the fallback timer can still
// report readiness.
void WebsitePresentationReadiness::evaluateReadiness(int generation, int attempt, int successes) {
    std::weak_ptr<bool> alive = alive_;
    probe_([this, alive, generation, attempt, successes](WebsiteReadinessSample sample) {
        // Answers are handled on a later turn of the main loop.
        Scheduler::main().post(0, [this, alive, generation, attempt, successes, sample] {
            auto a = alive.lock();
            if (a && *a) handleReadinessResult(generation, attempt, successes, sample);
        });
    });
}

void WebsitePresentationReadiness::handleReadinessResult(int generation, int attempt, int successes,
                                                         const WebsiteReadinessSample& sample) {
    if (generation != readinessGeneration || didReportReady) return;
    if (isWebsiteReadinessSuccess(sample)) {
        // The count travels by value from probe to probe and a miss clears it: true, true, false,
        // true, true, true reports on the sixth answer, not the fourth.
        if (++successes >= kSuccessesInARow) {
            reportReady();
            return;
        }
    } else {
        successes = 0;
    }
    std::weak_ptr<bool> alive = alive_;
    Scheduler::main().post(kProbeInterval, [this, alive, generation, attempt, successes] {
        auto a = alive.lock();
        if (!a || !*a || generation != readinessGeneration || didReportReady) return;
        // Attempts run from 0 to 47. After the answer to attempt 47, next is 48 and the page is
        // reported ready anyway, at least 48 x 0.16 = 7.68 s after the first answer; slow answers
        // can let the fallback come first.
        const int next = attempt + 1;
        if (next < kProbeAttemptLimit)
            evaluateReadiness(generation, next, successes);
        else
            reportReady();
    });
}

}  // namespace velra
