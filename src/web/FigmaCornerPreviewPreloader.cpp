#include "web/FigmaCornerPreviewPreloader.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "web/FigmaPrototypeLivePreviewCoordinator.h"

namespace velra {

namespace {

// A dark-band row: every sample below this luminance; a row below the band: most samples above
// the other. Between the two lies the soft edge that the look-ahead steps over.
constexpr double kDarkRowLuminance = 0.075;
constexpr double kLightRowLuminance = 0.095;
// The page has not painted when the rows at 1/6, 1/2 and 5/6 of the snapshot are all this dark.
constexpr double kUnpaintedRowLuminance = 0.08;
constexpr std::size_t kSampleColumns = 7;
constexpr std::size_t kSamplesToJudgeARow = 5;
// Insets closer than this are the same measurement.
constexpr double kInsetTolerance = 0.5;

int roundedPixels(double value) { return static_cast<int>(std::round(value)); }

bool isDarkRow(const std::vector<double>& luminances, double below) {
    return luminances.size() >= kSamplesToJudgeARow &&
           std::all_of(luminances.begin(), luminances.end(), [below](double l) { return l < below; });
}

bool isLightRow(const std::vector<double>& luminances) {
    return static_cast<std::size_t>(std::count_if(luminances.begin(), luminances.end(), [](double l) {
               return l > kLightRowLuminance;
           })) >= kSamplesToJudgeARow;
}

}  // namespace

FigmaCornerPreviewPreloader::FigmaCornerPreviewPreloader()
    : FigmaCornerPreviewPreloader(offscreenFigmaCornerPreviewPages()) {}

FigmaCornerPreviewPreloader::FigmaCornerPreviewPreloader(FigmaCornerPreviewPageFactory makePage)
    : makePage_(std::move(makePage)) {}

FigmaCornerPreviewPreloader::~FigmaCornerPreviewPreloader() = default;

// ---- Preload and tear-down ----

void FigmaCornerPreviewPreloader::preload(const Url& url) {
    if (sourceURL_ && *sourceURL_ == url && page_) return;
    std::vector<InsetCompletion> dropped = retirePreload();

    previewCoordinator_ = std::make_shared<Coordinator>();
    auto onReady = [this, alive = lifetime_.token(), url] {
        if (alive) requestStripInsetWhenReady(url);
    };
    page_ = makePage_(previewCoordinator_, url, kPreloadRenderSize, onReady);
    sourceURL_ = url;
    wasTaken_ = false;

    // Answered once the new preload stands, so a caller that reacts by asking again meets it.
    answer(std::move(dropped), std::nullopt);
}

void FigmaCornerPreviewPreloader::tearDown() { answer(retirePreload(), std::nullopt); }

std::vector<FigmaCornerPreviewPreloader::InsetCompletion> FigmaCornerPreviewPreloader::retirePreload() {
    progressiveRefreshTask_ = Task();
    if (previewCoordinator_) {
        // Its pending probes and reports end, also in a live preview that adopted it.
        ++previewCoordinator_->renderGeneration;
        previewCoordinator_->invalidateProgressObservation();
    }
    if (page_) {
        page_->stop();
        page_->closeRenderingWindow();
    }
    previewCoordinator_.reset();
    page_.reset();
    sourceURL_.reset();
    wasTaken_ = false;
    previewStripTopInset_.reset();
    snapshotInFlight_ = false;
    visibleSnapshotInFlight_ = false;
    snapshotAttempt_ = 0;
    pendingTopInset_.reset();
    ++snapshotGeneration_;
    measuringRetry_.cancel();
    stripCallbacks_.clear();
    return std::exchange(snapshotCallbacks_, {});
}

// ---- Hand-over ----

std::shared_ptr<FigmaCornerPreviewPreloader::Coordinator> FigmaCornerPreviewPreloader::takePreloadedCoordinator(
    const Url& url) {
    if (!sourceURL_ || *sourceURL_ != url || wasTaken_) return nullptr;
    return previewCoordinator_;
}

std::shared_ptr<FigmaPrototypePreviewHostView> FigmaCornerPreviewPreloader::takePreloadedHost(const Url& url) {
    if (!sourceURL_ || *sourceURL_ != url || wasTaken_ || !page_) return nullptr;
    wasTaken_ = true;
    // The page keeps its host, so snapshots go on in the live preview that shows it.
    page_->closeRenderingWindow();
    return page_->host();
}

// ---- Strip top inset ----

void FigmaCornerPreviewPreloader::answer(std::vector<InsetCompletion> callbacks, std::optional<double> inset) {
    for (auto& callback : callbacks)
        if (callback) callback(inset);
}

void FigmaCornerPreviewPreloader::answerWaiting(std::optional<double> inset) {
    answer(std::exchange(snapshotCallbacks_, {}), inset);
}

void FigmaCornerPreviewPreloader::requestPreviewStripTopInset(const Url& url, bool forceRefresh,
                                                              InsetCompletion completion) {
    if (!sourceURL_ || *sourceURL_ != url || !page_) {
        if (completion) completion(std::nullopt);
        return;
    }
    if (previewStripTopInset_ && !forceRefresh) {
        if (completion) completion(previewStripTopInset_);
        return;
    }
    snapshotCallbacks_.push_back(std::move(completion));
    if (snapshotInFlight_) return;  // the running measurement answers this request too
    snapshotInFlight_ = true;
    snapshotAttempt_ = 0;
    pendingTopInset_.reset();
    captureStripInsetSnapshot(url, snapshotGeneration_);
}

void FigmaCornerPreviewPreloader::requestStripInsetWhenReady(const Url& url) {
    requestPreviewStripTopInset(url, false, nullptr);
}

void FigmaCornerPreviewPreloader::captureStripInsetSnapshot(const Url& url, int generation) {
    if (!isCurrent(url, generation) || !page_) return;
    ++snapshotAttempt_;
    page_->takeSnapshot(kMeasuringSnapshotRect, kSnapshotWidth,
                        [this, alive = lifetime_.token(), url, generation](ImageRef image) {
                            if (alive) handleStripInsetSnapshot(image, url, generation);
                        });
}

void FigmaCornerPreviewPreloader::handleStripInsetSnapshot(const ImageRef& image, const Url& url, int generation) {
    if (!isCurrent(url, generation)) return;
    const std::optional<double> measured = measureStripTopInset(image);
    const bool lastAttempt = snapshotAttempt_ >= kMeasuringSnapshots;
    auto retry = [this, url, generation] {
        measuringRetry_ = Scheduler::main().schedule(kMeasuringRetryDelay, [this, alive = lifetime_.token(), url,
                                                                            generation] {
            if (alive) captureStripInsetSnapshot(url, generation);
        });
    };

    if (!measured) {
        if (!lastAttempt) return retry();
        // Nothing usable in four snapshots: the waiting requests learn there is no new measurement
        // rather than waiting for ever.
        snapshotInFlight_ = false;
        pendingTopInset_.reset();
        return answerWaiting(previewStripTopInset_);
    }
    const double t = *measured;
    const bool changed = previewStripTopInset_ && std::abs(t - *previewStripTopInset_) > kInsetTolerance;
    const bool confirmed = pendingTopInset_ && std::abs(t - *pendingTopInset_) <= kInsetTolerance;
    if (changed && !confirmed) {
        if (!lastAttempt) {
            pendingTopInset_ = t;
            return retry();
        }
        snapshotInFlight_ = false;
        pendingTopInset_.reset();
        return answerWaiting(previewStripTopInset_);
    }
    snapshotInFlight_ = false;
    previewStripTopInset_ = t;
    pendingTopInset_.reset();
    answerWaiting(t);
}

// ---- Strip images ----

void FigmaCornerPreviewPreloader::refreshVisibleSnapshot(const Url& url, bool progressive,
                                                         StripCompletion completion) {
    if (progressive)
        progressiveRefreshTask_ = runProgressiveRefresh(lifetime_.token(), url, snapshotGeneration_, completion);
    if (!sourceURL_ || *sourceURL_ != url || !page_) {
        if (completion) completion(nullptr);
        return;
    }
    takeStripSnapshot(url, std::move(completion));
}

void FigmaCornerPreviewPreloader::takeStripSnapshot(const Url& url, StripCompletion completion) {
    if (completion) stripCallbacks_.push_back(std::move(completion));
    if (visibleSnapshotInFlight_) return;  // the running snapshot's strip goes to this request too
    visibleSnapshotInFlight_ = true;
    page_->takeSnapshot(kStripSnapshotRect, kSnapshotWidth,
                        [this, alive = lifetime_.token(), url, generation = snapshotGeneration_](ImageRef image) {
                            if (alive) handleVisibleSnapshot(image, url, generation);
                        });
}

void FigmaCornerPreviewPreloader::handleVisibleSnapshot(const ImageRef& image, const Url& url, int generation) {
    if (!isCurrent(url, generation)) return;
    visibleSnapshotInFlight_ = false;
    std::vector<StripCompletion> callbacks = std::exchange(stripCallbacks_, {});
    const ImageRef strip = makeVisibleStripImage(image);
    if (!strip) return;  // the next pass or request tries again
    for (auto& callback : callbacks) callback(strip);
}

// A replaced task runs on without a handle, possibly past the preloader: `alive` is taken when
// the task is made, before its first step, and checked before each pass touches anything.
Task FigmaCornerPreviewPreloader::runProgressiveRefresh(Lifetime::Token alive, Url url, int generation,
                                                        StripCompletion completion) {
    for (double wait : kProgressiveRefreshWaits) {
        co_await sleepFor(wait);
        if (!alive || Task::currentIsCancelled()) co_return;
        if (!sourceURL_ || *sourceURL_ != url || snapshotGeneration_ != generation) co_return;
        if (!page_) {
            if (completion) completion(nullptr);
            continue;
        }
        if (visibleSnapshotInFlight_) continue;
        takeStripSnapshot(url, completion);
    }
}

// ---- Strip maths ----

std::vector<double> FigmaCornerPreviewPreloader::sampleRowLuminances(const Image& image, int row,
                                                                     Transparency transparency) {
    std::vector<double> luminances;
    const int w = image.pixelWidth();
    if (row < 0 || row >= image.pixelHeight() || w < 1) return luminances;
    luminances.reserve(kSampleColumns);
    for (std::size_t i = 1; i <= kSampleColumns; ++i) {
        const int x = std::min(w - 1, static_cast<int>(static_cast<long long>(w) * i / (kSampleColumns + 1)));
        const std::uint32_t p = image.pixelAt(x, row);
        // Premultiplied. Read as black, a transparent pixel is black, like a page that has not
        // painted; read over the stage, a pixel is composited over the white the stage shows.
        const double alpha = p >> 24;
        auto component = [alpha, transparency](std::uint32_t c) {
            if (transparency == Transparency::stage) return std::min((c + 255.0 - alpha) / 255.0, 1.0);
            return alpha > 0 ? std::min(c / alpha, 1.0) : 0.0;
        };
        const double r = component(p >> 16 & 0xFF), g = component(p >> 8 & 0xFF), b = component(p & 0xFF);
        luminances.push_back(0.2126 * r + 0.7152 * g + 0.0722 * b);
    }
    return luminances;
}

std::optional<double> FigmaCornerPreviewPreloader::measureStripTopInset(const ImageRef& image) {
    if (!image) return std::nullopt;
    const int w = image->pixelWidth(), h = image->pixelHeight();
    const double s = w / kReferenceWidth;
    const int band = roundedPixels(s * kStripHeight);
    if (band < 1 || h < band) return std::nullopt;

    const int guardRows[] = {h / 6, h / 2, 5 * h / 6};
    if (std::all_of(std::begin(guardRows), std::end(guardRows), [&](int row) {
            return isDarkRow(sampleRowLuminances(*image, row), kUnpaintedRowLuminance);
        }))
        return std::nullopt;

    // Below the band the page is judged as the stage shows it: the live preview makes the page's
    // own dark backgrounds transparent over the stage's white.
    const auto stageRow = [&](int row) { return sampleRowLuminances(*image, row, Transparency::stage); };
    const int limit = std::min(h - band, roundedPixels(s * kSearchDepth));
    int d = 0;
    while (d < limit && isDarkRow(stageRow(d), kDarkRowLuminance)) ++d;
    if (d < std::max(roundedPixels(s), 1) || d > roundedPixels(s * kMaximumDarkBand)) return 0.0;

    const int end = std::min(d + roundedPixels(s * kLookAhead), limit);
    for (int y = d; y <= end; ++y)
        if (isLightRow(stageRow(y))) return y / s;
    return 0.0;
}

ImageRef FigmaCornerPreviewPreloader::makeVisibleStripImage(const ImageRef& image) {
    const std::optional<double> inset = measureStripTopInset(image);
    if (!inset || image->pixelWidth() < 1) return nullptr;
    const double s = image->pixelWidth() / kReferenceWidth;
    const int band = roundedPixels(s * kStripHeight);
    const int offset = roundedPixels(s * *inset);
    if (band < 1 || offset < 0 || image->pixelHeight() < offset + band) return nullptr;
    ImageRef strip = image->cropped(0, offset, image->pixelWidth(), band);
    return strip ? strip->withScale(s) : nullptr;
}

}  // namespace velra
