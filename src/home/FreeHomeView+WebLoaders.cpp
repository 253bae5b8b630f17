// The home's web loaders: the website preview, the Figma thumbnail and the corner preview.
#include "home/FreeHomeView.h"
#include "presentation/PresentationSessionController.h"
#include "web/FigmaCornerPreviewPreloader.h"
#include "web/FigmaPrototypeThumbnailLoader.h"
#include "web/URLPresentationPreviewLoader.h"

namespace velra {

void FreeHomeView::attachWebLoaders(FreeHomeWebLoaders loaders) {
    urlPreviewLoader = std::move(loaders.urlPreviewLoader);
    figmaPreviewLoader = std::move(loaders.figmaPreviewLoader);
    figmaCornerPreviewPreloader = std::move(loaders.figmaCornerPreviewPreloader);

    // Weak: the calls may be copied into a chain that outlives a loader replaced meanwhile.
    std::weak_ptr<URLPresentationPreviewLoader> url = urlPreviewLoader;
    std::weak_ptr<FigmaPrototypeThumbnailLoader> figma = figmaPreviewLoader;
    std::weak_ptr<FigmaCornerPreviewPreloader> corner = figmaCornerPreviewPreloader;

    webLoaders.urlPageTransitionDidComplete = [url] {
        if (auto loader = url.lock()) loader->pageTransitionDidComplete();
    };
    // Once a presentation shows the page, the preview's own render of it is on show nowhere: it
    // ends with what it has, and its web process (for a heavy page gigabytes) goes with it.
    connections_.push_back(presentationSession.isPresenting.observe([url](bool presenting) {
        if (!presenting) return;
        if (auto loader = url.lock()) loader->endRender();
    }));
    webLoaders.figmaPageTransitionDidComplete = [figma] {
        if (auto loader = figma.lock()) loader->pageTransitionDidComplete();
    };
    webLoaders.cancelURLPreview = [url] {
        if (auto loader = url.lock()) loader->cancel();
    };
    webLoaders.cancelFigmaThumbnail = [figma] {
        if (auto loader = figma.lock()) loader->cancel();
    };
    webLoaders.tearDownCornerPreview = [corner] {
        if (auto preloader = corner.lock()) preloader->tearDown();
    };
    // The home's "force refresh" is the preloader's progressive refresh; the preloader measures the
    // strip's inset itself, so the home's inset is not passed on.
    webLoaders.refreshVisibleSnapshot = [corner](const Url& link, bool forceRefresh,
                                                 std::function<void(ImageRef)> completion, double) {
        if (auto preloader = corner.lock()) preloader->refreshVisibleSnapshot(link, forceRefresh, std::move(completion));
    };
    // No inset known (another link, nothing preloaded, nothing measurable): the home keeps the one
    // it has.
    webLoaders.requestPreviewStripTopInset = [corner](const Url& link, bool forceRefresh,
                                                      std::function<void(double)> completion) {
        auto preloader = corner.lock();
        if (!preloader) return;
        preloader->requestPreviewStripTopInset(link, forceRefresh,
                                               [completion = std::move(completion)](std::optional<double> inset) {
                                                   if (inset && completion) completion(*inset);
                                               });
    };
}

}  // namespace velra
