#pragma once
// A drawer of the option page: 420 points wide, showing its content at the expanded height or
// cutting it to nothing, with springs on both changes (see PremiumDrawerViewportModel). A closing
// drawer is cut off from its bottom edge upwards; its rows are never laid out again.
//
//   auto* drawer = Gtk::make_managed<PremiumDrawerViewport>(*rows, true, 249);
//   drawer->setExpandedHeight(309);

#include "ui/AnimationTicker.h"
#include "ui/ClippingFrame.h"
#include "ui/PremiumDrawerViewportModel.h"

namespace velra {

class PremiumDrawerViewport : public ClippingFrame {
public:
    PremiumDrawerViewport(Gtk::Widget& content, bool isExpanded, double expandedHeight);

    void setExpanded(bool expanded) { model_.setExpanded(expanded); }
    void setExpandedHeight(double height) { model_.setExpandedHeight(height); }
    PremiumDrawerViewportModel& model() { return model_; }

protected:
    Size currentFrameSize() const override;
    Rect currentContentRect() const override;

private:
    PremiumDrawerViewportModel model_;
    AnimationTicker ticker_;
};

}  // namespace velra
