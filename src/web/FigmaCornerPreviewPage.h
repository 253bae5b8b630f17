#pragma once
// What the corner preview preloader needs of the preview it loads in advance: snapshots of the
// page's top-left corner, a way to stop it, and the offscreen render window it sits in until a
// live preview adopts its host view. The real page is a locked live preview's host view in an
// offscreen render window; tests give the preloader fakes and run it on the virtual scheduler.

#include <functional>
#include <memory>

#include "core/Geometry.h"
#include "core/Image.h"
#include "core/Url.h"

namespace velra {

class FigmaPrototypeLivePreviewCoordinator;
class FigmaPrototypePreviewHostView;

class FigmaCornerPreviewPage {
public:
    virtual ~FigmaCornerPreviewPage() = default;

    // A picture of `rect` (the page's points from its top-left corner) scaled to `pixelWidth`
    // pixels wide; `done` gets null when there is none. Not called once the page's view is gone.
    virtual void takeSnapshot(const Rect& rect, int pixelWidth, std::function<void(ImageRef)> done) = 0;
    // Stops loading and reporting navigations, also when the view is on screen elsewhere.
    virtual void stop() = 0;

    virtual bool hasRenderingWindow() const = 0;
    // Orders the render window out, takes the view out of it and drops the window.
    virtual void closeRenderingWindow() = 0;

    // The host view a live preview adopts; none for a page without a view (tests).
    virtual std::shared_ptr<FigmaPrototypePreviewHostView> host() const = 0;
};

// Builds the page of a preload and starts loading it: `coordinator` drives it, `onReady` is the
// page's readiness callback.
using FigmaCornerPreviewPageFactory = std::function<std::unique_ptr<FigmaCornerPreviewPage>(
    const std::shared_ptr<FigmaPrototypeLivePreviewCoordinator>& coordinator, const Url& sourceURL, Size renderSize,
    std::function<void()> onReady)>;

// The real pages: a locked live preview (FigmaPrototypeLivePreview::makePreviewHost) of the link
// at the render size, in an offscreen render window that is ordered in at once.
FigmaCornerPreviewPageFactory offscreenFigmaCornerPreviewPages();

}  // namespace velra
