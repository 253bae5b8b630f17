/*
 * Builds a non-interactive live preview's host view and keeps it in an offscreen window, which is
 * ordered in as soon as the page is constructed. Snapshots and stopping go to the host, while
 * closing touches only the window, so a page can still take snapshots after its window is gone.
 */
#include "web/FigmaCornerPreviewPage.h"

#include "web/FigmaPrototypeLivePreview.h"
#include "web/OffscreenRenderWindow.h"

namespace velra {

namespace {

class OffscreenFigmaCornerPreviewPage final : public FigmaCornerPreviewPage {
public:
    // The window is made from host_, since the parameter has already been moved from; this needs
    // host_ declared before window_. The host must not be null.
    explicit OffscreenFigmaCornerPreviewPage(std::shared_ptr<FigmaPrototypePreviewHostView> host)
        : host_(std::move(host)), window_(makeOffscreenRenderWindow(host_->widget())) {
        window_->orderIn();
    }

    void takeSnapshot(const Rect& rect, int pixelWidth, std::function<void(ImageRef)> done) override {
        host_->webView().takeSnapshot(rect, pixelWidth, std::move(done));
    }

    void stop() override {
        host_->stopLoading();
        host_->clearNavigationDelegate();
    }

    bool hasRenderingWindow() const override { return window_ != nullptr; }

    // Later calls do nothing. The content is released before the window is destroyed, and host_
    // keeps the view alive for whoever adopts it.
    void closeRenderingWindow() override {
        if (!window_) return;
        window_->orderOut();
        window_->releaseContent();
        window_.reset();
    }

    std::shared_ptr<FigmaPrototypePreviewHostView> host() const override { return host_; }

private:
    // The window goes first: it gives the host's widget back before the host may go.
    std::shared_ptr<FigmaPrototypePreviewHostView> host_;
    std::unique_ptr<OffscreenRenderWindow> window_;
};

}  // namespace

FigmaCornerPreviewPageFactory offscreenFigmaCornerPreviewPages() {
    return [](const std::shared_ptr<FigmaPrototypeLivePreviewCoordinator>& coordinator, const Url& sourceURL,
              Size renderSize, std::function<void()> onReady) -> std::unique_ptr<FigmaCornerPreviewPage> {
        // Only readiness is reported back: the preview gets neither a progress callback nor a
        // preloader of its own.
        const FigmaPrototypeLivePreview::Value value{.sourceURL = sourceURL,
                                                     .designSize = renderSize,
                                                     .isInteractive = false,
                                                     .preloader = nullptr,
                                                     .onProgress = nullptr,
                                                     .onReady = std::move(onReady)};
        return std::make_unique<OffscreenFigmaCornerPreviewPage>(
            FigmaPrototypeLivePreview::makePreviewHost(coordinator, value));
    };
}

}  // namespace velra
