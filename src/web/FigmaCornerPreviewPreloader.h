#pragma once
// Where a non-interactive live preview can adopt a prototype that was already loaded offscreen.
// The corner preview preloader implements this; until one has loaded something, nothing is
// preloaded and a live preview builds its own view.

#include <memory>

#include "core/Url.h"

namespace velra {

class FigmaPrototypeLivePreviewCoordinator;
class FigmaPrototypePreviewHostView;

class FigmaCornerPreviewPreloader {
public:
    virtual ~FigmaCornerPreviewPreloader() = default;

    // The preloaded coordinator for `url`, or none (another link, or already taken).
    virtual std::shared_ptr<FigmaPrototypeLivePreviewCoordinator> takePreloadedCoordinator(const Url& url) {
        (void)url;
        return nullptr;
    }
    // The preloaded host view for `url`, or none; giving it marks the preload as taken.
    virtual std::shared_ptr<FigmaPrototypePreviewHostView> takePreloadedHost(const Url& url) {
        (void)url;
        return nullptr;
    }
};

}  // namespace velra
