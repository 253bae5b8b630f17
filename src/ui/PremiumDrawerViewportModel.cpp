/*
 * Keeps two animated heights, visible and content, and forwards the changes of both through
 * `changed_`.
 */
#include "ui/PremiumDrawerViewportModel.h"

#include <algorithm>

namespace velra {

PremiumDrawerViewportModel::PremiumDrawerViewportModel(bool isExpanded, double expandedHeight)
    : isExpanded_(isExpanded),
      visibleHeight_(isExpanded ? std::max(expandedHeight, 0.0) : 0),
      contentHeight_(std::max(expandedHeight, 0.0)) {
    visibleHeight_.signalChanged().connect([this] { changed_.emit(); });
    contentHeight_.signalChanged().connect([this] { changed_.emit(); });
}

void PremiumDrawerViewportModel::setExpanded(bool expanded) {
    if (expanded == isExpanded_) return;
    isExpanded_ = expanded;
    // `expandedHeight` is the content's target, so opening during a height change heads for the
    // final height.
    visibleHeight_.animateTo(expanded ? expandedHeight() : 0, expansionAnimation());
}

void PremiumDrawerViewportModel::setExpandedHeight(double height) {
    height = std::max(height, 0.0);
    if (height == expandedHeight()) return;
    contentHeight_.animateTo(height, heightAnimation());
    // A closed drawer stays at 0: going from 249 to 309 moves the content height alone.
    if (isExpanded_) visibleHeight_.animateTo(height, heightAnimation());
}

}  // namespace velra
