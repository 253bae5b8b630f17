// The change from one Quick Look screenshot to the next: the picture presses in a little, slides
// 16 points away while fading, is swapped, slides in from the other side and grows back. One change
// runs at a time; requests meanwhile are refused, so a quick double press moves one screenshot.

#include <algorithm>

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
    const int target = editor_.selectedIndex.get() + step;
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
        editor_.selectedIndex = index;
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

}  // namespace velra
