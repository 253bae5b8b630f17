#pragma once
// A drawer's heights over time. The content is laid out at the expanded height and keeps its top
// edge; only the visible height changes: the expanded height when open, 0 when closed. Opening and
// closing move with one spring (response 0.56 s, damping 0.95), a new expanded height with another
// (0.48 s, 0.94), which also carries the content's own height.

#include <sigc++/sigc++.h>

#include "ui/Animation.h"

namespace velra {

class PremiumDrawerViewportModel {
public:
    static constexpr double width = 420;

    PremiumDrawerViewportModel(bool isExpanded, double expandedHeight);

    bool isExpanded() const { return isExpanded_; }
    double expandedHeight() const { return contentHeight_.target(); }
    void setExpanded(bool expanded);
    void setExpandedHeight(double height);

    // What shows of the content now, from its top.
    double visibleHeight() const { return visibleHeight_.value(); }
    // The height the content is laid out at now.
    double contentHeight() const { return contentHeight_.value(); }
    bool isAnimating() const { return visibleHeight_.isAnimating() || contentHeight_.isAnimating(); }

    static Animation expansionAnimation() { return Animation::spring(0.56, 0.95, 0.1); }
    static Animation heightAnimation() { return Animation::spring(0.48, 0.94, 0.08); }

    sigc::signal<void()>& signalChanged() { return changed_; }

private:
    bool isExpanded_;
    AnimatedValue visibleHeight_;
    AnimatedValue contentHeight_;
    sigc::signal<void()> changed_;
};

}  // namespace velra
