#pragma once
// The home's web loaders: the ones it owns for its whole life, and the calls its chains make on
// them. They render offscreen web views, so the root view makes them where a display exists and
// hands them over (FreeHomeView::attachWebLoaders); headless tests leave them out and fill the
// calls with fakes.

#include <functional>
#include <memory>

#include "core/Image.h"
#include "core/Url.h"

namespace velra {

class URLPresentationPreviewLoader;
class FigmaPrototypeThumbnailLoader;
class FigmaCornerPreviewPreloader;

// Left empty, nothing is asked and no picture arrives.
struct FreeHomeWebLoaderCalls {
    // The corner preview preloader: snapshots of the prototype's visible corner below `inset`.
    std::function<void(const Url& url, bool forceRefresh, std::function<void(ImageRef)> completion, double inset)>
        refreshVisibleSnapshot;
    std::function<void(const Url& url, bool forceRefresh, std::function<void(double inset)> completion)>
        requestPreviewStripTopInset;
    std::function<void()> tearDownCornerPreview;
    // The website and Figma loaders release what they held back during the page hand-off.
    std::function<void()> urlPageTransitionDidComplete;
    std::function<void()> figmaPageTransitionDidComplete;
    // The website and Figma loaders drop the page they were working on.
    std::function<void()> cancelURLPreview;
    std::function<void()> cancelFigmaThumbnail;
};

struct FreeHomeWebLoaders {
    std::shared_ptr<URLPresentationPreviewLoader> urlPreviewLoader;
    std::shared_ptr<FigmaPrototypeThumbnailLoader> figmaPreviewLoader;
    std::shared_ptr<FigmaCornerPreviewPreloader> figmaCornerPreviewPreloader;
};

}  // namespace velra
