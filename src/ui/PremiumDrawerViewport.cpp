/*
 * Ties the drawer's height model to a clipping frame: a model change kicks the ticker, whose work
 * is a resize, and the two overrides then report the frame size and content rectangle from the
 * model's current values.
 */
#include "ui/PremiumDrawerViewport.h"

namespace velra {

PremiumDrawerViewport::PremiumDrawerViewport(Gtk::Widget& content, bool isExpanded, double expandedHeight)
    : Glib::ObjectBase("PremiumDrawerViewport"),
      ClippingFrame(content),
      model_(isExpanded, expandedHeight),
      ticker_(*this, [this] { return model_.isAnimating(); }, [] { return AnimationTicker::Work::Resize; }) {
    model_.signalChanged().connect([this] { ticker_.kick(); });
}

Size PremiumDrawerViewport::currentFrameSize() const {
    return {PremiumDrawerViewportModel::width, model_.visibleHeight()};
}

Rect PremiumDrawerViewport::currentContentRect() const {
    return {0, 0, PremiumDrawerViewportModel::width, model_.contentHeight()};
}

}  // namespace velra
