#pragma once
// Loopback pages standing in for Figma prototypes, which tests cannot reach.

#include "core/Url.h"
#include "web/FigmaPrototypeLivePreviewCoordinator.h"

namespace velra::testing {

// Shaped like a prototype page: a large canvas on a dark stage.
inline constexpr const char* kPrototypePage =
    "<!doctype html><html><head><style>html,body{margin:0;height:100%;background:#1e1e1e}</style></head><body>"
    "<div id=stage style='position:fixed;inset:0;background:rgb(44,44,44)'>"
    "  <canvas id=design style='width:100%;height:100%'></canvas>"
    "</div></body></html>";

// For its lifetime, live previews load loopback addresses under /proto/ as Figma prototype links.
struct LoopbackPrototypes {
    LoopbackPrototypes() {
        FigmaPrototypeLivePreviewCoordinator::setLinkCheckForTesting(
            [](const Url& url) { return url.host() == "127.0.0.1" && url.path().starts_with("/proto/"); });
    }
    ~LoopbackPrototypes() { FigmaPrototypeLivePreviewCoordinator::setLinkCheckForTesting(nullptr); }
    LoopbackPrototypes(const LoopbackPrototypes&) = delete;
    LoopbackPrototypes& operator=(const LoopbackPrototypes&) = delete;
};

}  // namespace velra::testing
