// The change from one Quick Look screenshot to the next: the picture presses in a little, slides
// 16 points away while fading, is swapped, slides in from the other side and grows back. One change
// runs at a time; requests meanwhile are refused, so a quick double press moves one screenshot.
//
// Also the editor's re-centring on a page just duplicated.

#include <algorithm>

#include "core/Curves.h"
#include "ui/ViewAnimation.h"
#include "viewer/VelraQuickViewerView.h"

namespace velra {

namespace {

constexpr double kPressedScale = VelraQuickViewerView::screenshotPressedScale;
constexpr double kSlide = 16;

}  // namespace

void VelraQuickViewerView::navigateToScreenshot(int index, int direction) {
    if (index < 0 || index >= int(items.size())) return;
    if (isScreenshotTransitioning.get()) return;
    // Only a finished change, or one started but not yet begun, can be here: it is replaced.
    screenshotTransitionTask.cancel();
    screenshotTransitionTask = runScreenshotChange(index, direction);
}

bool VelraQuickViewerView::canNavigate(int step) const {
    const int target = selectedIndex.get() + step;
    return target >= 0 && target < int(items.size()) && !isScreenshotTransitioning.get();
}

Task VelraQuickViewerView::runScreenshotChange(int index, int direction) {
    isScreenshotTransitioning = true;
    withViewAnimation(Animation::easeInOut(0.13), [&] { screenshotTransitionScale = kPressedScale; });
    co_await sleepFor(0.135);
    if (Task::currentIsCancelled()) co_return;

    withViewAnimation(Animation::easeInOut(0.15), [&] {
        screenshotTransitionOffset = direction * -kSlide;
        screenshotTransitionOpacity = 0.0;
    });
    co_await sleepFor(0.155);
    if (Task::currentIsCancelled()) co_return;

    withoutViewAnimation([&] {
        selectedIndex = index;
        screenshotTransitionOffset = direction * kSlide;
    });
    if (onIndexChange) onIndexChange(index);
    withViewAnimation(Animation::easeInOut(0.19), [&] {
        screenshotTransitionOffset = 0.0;
        screenshotTransitionOpacity = 1.0;
    });
    co_await sleepFor(0.195);
    if (Task::currentIsCancelled()) co_return;

    withViewAnimation(Animation::easeOut(0.2), [&] { screenshotTransitionScale = 1.0; });
    co_await sleepFor(0.205);
    // The rest values, whatever happened during the last pause.
    withoutViewAnimation([&] {
        screenshotTransitionOffset = 0.0;
        screenshotTransitionOpacity = 1.0;
        screenshotTransitionScale = 1.0;
        isScreenshotTransitioning = false;
    });
}

void VelraQuickViewerView::centreCanvasOnNewPage(const VelraQuickViewerItem& item) {
    runCanvasRecentring(lifetime_.token(), item.id).detach();
}

Task VelraQuickViewerView::runCanvasRecentring(Lifetime::Token alive, Uuid pageID, UnitPoint at) {
    // One turn, so that the insertion that asked for this has taken effect.
    co_await sleepFor(0);
    if (!alive) co_return;
    const auto index = editorIndexOf(pageID);
    if (!index) co_return;  // removed meanwhile: the canvas stays
    const auto arrangement = editorArrangement(canvasSize.get());
    const double zoom = std::max(committedZoom.get(), 0.001);
    withViewAnimation(Animation::timingCurve(kSharedEasing, 0.62), [&] {
        centreCanvasOnPage(*index, zoom, arrangement);
        const std::size_t i = std::size_t(*index);
        if (i < arrangement.count() && (at.x != 0.5 || at.y != 0.5)) {
            const Size page = arrangement.sizes[i];
            committedOffset = Size{committedOffset.get().width - (at.x - 0.5) * page.width * zoom,
                                   committedOffset.get().height - (at.y - 0.5) * page.height * zoom};
        }
    });
}

}  // namespace velra
