#pragma once
// How the detail's viewer card draws the selected screenshot: scaled, moved sideways and faded
// while the screenshot changes or an undone deletion grows back in. The card keeps the pose; the
// recents' sequences publish its changes, each inside the animation it moves in.

#include <optional>

#include <sigc++/signal.h>

#include "core/Observable.h"

namespace velra {

class RecentScreenshotViewerPose {
public:
    // Only the values given move.
    struct Change {
        std::optional<double> scale;
        std::optional<double> offset;
        std::optional<double> opacity;
    };
    using Changes = sigc::signal<void(const Change&)>;
    static Change rest() { return {1.0, 0.0, 1.0}; }

    explicit RecentScreenshotViewerPose(Changes& changes)
        : connection_(changes.connect([this](const Change& change) { apply(change); })) {}
    ~RecentScreenshotViewerPose() { connection_.disconnect(); }
    RecentScreenshotViewerPose(const RecentScreenshotViewerPose&) = delete;
    RecentScreenshotViewerPose& operator=(const RecentScreenshotViewerPose&) = delete;

    Observable<double> scale{1};
    Observable<double> offset{0};
    Observable<double> opacity{1};

private:
    void apply(const Change& change) {
        if (change.scale) scale = *change.scale;
        if (change.offset) offset = *change.offset;
        if (change.opacity) opacity = *change.opacity;
    }

    sigc::connection connection_;
};

}  // namespace velra
