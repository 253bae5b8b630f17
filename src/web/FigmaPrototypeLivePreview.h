#pragma once
// A Figma prototype link shown live at its design size: interactive in the Figma presentation
// surface, locked (no pointer input, selection or dragging) in the option page's corner preview.
// Reports loading progress (0..1) and readiness once per navigation that passes the probe.
//
// Lifetime as a view: constructing it makes the coordinator and the view (adopting a preloaded
// one when a preloader has it), update() applies a changed value, destroying it dismantles.

#include <gtkmm/widget.h>

#include <functional>
#include <memory>

#include "core/Geometry.h"
#include "core/Url.h"
#include "web/FigmaCornerPreviewPreloader.h"
#include "web/FigmaPrototypeLivePreviewCoordinator.h"
#include "web/FigmaPrototypePreviewHostView.h"

namespace velra {

class FigmaPrototypeLivePreview {
public:
    using Coordinator = FigmaPrototypeLivePreviewCoordinator;

    struct Value {
        Url sourceURL;
        Size designSize;
        bool isInteractive = false;
        FigmaCornerPreviewPreloader* preloader = nullptr;  // not owned
        std::function<void(double)> onProgress;
        std::function<void()> onReady;
        // The page's web process ended. Without it the preview shows as a failed load (progress
        // 0); with it, the owner decides, and may reload (coordinator()->reloadAfterTermination).
        std::function<void()> onTerminated = nullptr;
    };

    explicit FigmaPrototypeLivePreview(Value value);
    ~FigmaPrototypeLivePreview();
    FigmaPrototypeLivePreview(const FigmaPrototypeLivePreview&) = delete;
    FigmaPrototypeLivePreview& operator=(const FigmaPrototypeLivePreview&) = delete;

    void update(Value value);

    // The host view's widget, at the render size; the owner scales it.
    Gtk::Widget& widget() { return host_->widget(); }
    const std::shared_ptr<Coordinator>& coordinator() const { return coordinator_; }
    const std::shared_ptr<FigmaPrototypePreviewHostView>& host() const { return host_; }

    // Builds a host view with its web view for `value` and starts loading (also used by the
    // corner preview preloader). The interaction lock is decided here, once.
    static std::shared_ptr<FigmaPrototypePreviewHostView> makePreviewHost(const std::shared_ptr<Coordinator>& coordinator,
                                                                          const Value& value);
    static void loadEmbedIfNeeded(Coordinator& coordinator, const Value& value);

private:
    static void adopt(const std::shared_ptr<Coordinator>& coordinator,
                      const std::shared_ptr<FigmaPrototypePreviewHostView>& host, const Value& value);

    Value value_;
    std::shared_ptr<Coordinator> coordinator_;
    std::shared_ptr<FigmaPrototypePreviewHostView> host_;
};

}  // namespace velra
