/*
 * Shows an option row whose height and look follow its model. The content sits in a clipping
 * frame, which sits in an effect bin, the widget's direct child. A change in the model kicks the
 * ticker, which asks for resize work because the height moves too, and layout and drawing each
 * pass the model's current height to the frame.
 */
#include "ui/OptionClosure1Row.h"

#include <gtk/gtk.h>

#include <cmath>

namespace velra {

OptionClosure1Row::OptionClosure1Row(Gtk::Widget& content, bool isVisible, double topSpacing, double contentHeight,
                                     bool collapsesWhenHidden)
    : Glib::ObjectBase("OptionClosure1Row"),
      model_(isVisible, topSpacing, contentHeight, collapsesWhenHidden),
      frame_(content),
      bin_(frame_, model_.effect()),
      ticker_(*this, [this] { return model_.isAnimating(); }, [] { return AnimationTicker::Work::Resize; }) {
    bin_.set_parent(*this);
    model_.signalChanged().connect([this] { ticker_.kick(); });
    // With a spacing of 10 and a content of 50, the content spans 10 to 60; a frame height of 30
    // leaves its top 20 points showing.
    frame_.setContentRect({0, topSpacing, OptionClosure1RowModel::width, contentHeight});
    follow();
    applyInteraction();
    signal_destroy().connect([this] {
        // The bin is a member, not a managed widget, so it must leave the tree before it is
        // destroyed. The parent check lets the handler and the destructor both try.
        if (bin_.get_parent() == this) bin_.unparent();
    });
}

OptionClosure1Row::~OptionClosure1Row() {
    if (bin_.get_parent() == this) bin_.unparent();
}

void OptionClosure1Row::setVisible(bool visible) {
    model_.setVisible(visible);
    // Applied at once, not when the animation ends: a row on its way out already lets clicks
    // through.
    applyInteraction();
}

void OptionClosure1Row::applyInteraction() {
    set_can_target(model_.takesClicks());
    const bool hidden = model_.isHiddenFromAccessibility();
    gtk_accessible_update_state(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_STATE_HIDDEN, hidden, -1);
}

void OptionClosure1Row::follow() { frame_.setFrameSize({OptionClosure1RowModel::width, model_.frameHeight()}); }

Gtk::SizeRequestMode OptionClosure1Row::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void OptionClosure1Row::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                      int& minimum_baseline, int& natural_baseline) const {
    // Rounded up to whole units: a height of 10.2 asks for 11, while the frame keeps 10.2.
    minimum = natural = int(std::ceil(orientation == Gtk::Orientation::HORIZONTAL ? OptionClosure1RowModel::width
                                                                                  : model_.frameHeight()));
    minimum_baseline = natural_baseline = -1;
    int bmin = 0, bnat = 0, b1 = 0, b2 = 0;
    // The result is not used. GTK expects a child to be measured before it is allocated, and warns
    // otherwise.
    bin_.measure(orientation, -1, bmin, bnat, b1, b2);
}

void OptionClosure1Row::size_allocate_vfunc(int width, int height, int baseline) {
    follow();
    bin_.size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
}

void OptionClosure1Row::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    follow();
    snapshot_child(bin_, snapshot);
}

}  // namespace velra
