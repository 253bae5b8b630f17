/*
 * Shows a text and fades from the old one to the new when it changes. Two labels share the
 * widget's area: current_ holds the newest text and alone decides the requested size, while
 * outgoing_ holds the one fading away. setText swaps their roles and runs progress_ from 0 to 1,
 * and snapshot_vfunc blends them by it.
 */
#include "ui/CrossFadeLabel.h"

#include <gtkmm/snapshot.h>

#include <algorithm>

namespace velra {

CrossFadeLabel::CrossFadeLabel(const std::string& text, const TextStyle& style, Alignment alignment)
    : Glib::ObjectBase("CrossFadeLabel"),
      alignment_(alignment),
      ticker_(*this, [this] { return progress_.isAnimating(); }, [] { return AnimationTicker::Work::Draw; }) {
    current_ = makeTextLabel(text, style);
    current_->set_parent(*this);
    // The outgoing label keeps the style; only its text changes.
    outgoing_ = makeTextLabel("", style);
    outgoing_->set_parent(*this);
    signal_destroy().connect([this] { release(); });
}

CrossFadeLabel::~CrossFadeLabel() { release(); }

// Both pointers end up null, so a second call does nothing and the other methods need to test only
// current_.
void CrossFadeLabel::release() {
    for (Gtk::Label** child : {&current_, &outgoing_}) {
        if (*child && (*child)->get_parent() == this) (*child)->unparent();
        *child = nullptr;
    }
}

std::string CrossFadeLabel::text() const { return current_ ? current_->get_text().raw() : std::string(); }

void CrossFadeLabel::setText(const std::string& text, const Animation& animation) {
    if (!current_ || current_->get_text().raw() == text) return;
    // An unmapped widget has no fade to show, so the text changes at once and progress 1 leaves
    // outgoing_ undrawn.
    if (!animation.isAnimated() || !get_mapped()) {
        current_->set_text(text);
        progress_.set(1);
        queue_resize();
        return;
    }
    // A change in the middle of a fade starts from the text shown most: the older one simply goes.
    std::swap(current_, outgoing_);
    // If A is fading to B at 0.3 when C arrives, the swap leaves A in current_, and A is copied
    // over B to fade into C. At 0.7 B stays in outgoing_ and fades instead.
    if (progress_.value() < 0.5) outgoing_->set_text(current_->get_text());
    current_->set_text(text);
    progress_.set(0);
    progress_.animateTo(1, animation);
    // Kicked after animateTo, as the ticker's condition reads progress_.isAnimating().
    ticker_.kick();
    queue_resize();
}

Gtk::SizeRequestMode CrossFadeLabel::get_request_mode_vfunc() const {
    return current_ ? current_->get_request_mode() : Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void CrossFadeLabel::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                   int& minimumBaseline, int& naturalBaseline) const {
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
    if (current_) current_->measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
}

void CrossFadeLabel::place(Gtk::Label& label, int width, int height) {
    int min = 0, w = 0, b1 = 0, b2 = 0;
    // Also gives outgoing_ the measuring that GTK expects before allocation, which measure_vfunc
    // leaves out.
    label.measure(Gtk::Orientation::HORIZONTAL, -1, min, w, b1, b2);
    w = std::min(w, width);
    // A label 60 wide in a width of 100 starts at 20; each label is centred by its own width.
    const int x = alignment_ == Alignment::centre ? (width - w) / 2 : 0;
    label.size_allocate(Gtk::Allocation(x, 0, alignment_ == Alignment::centre ? w : width, height), -1);
}

void CrossFadeLabel::size_allocate_vfunc(int width, int height, int) {
    if (!current_) return;
    place(*current_, width, height);
    place(*outgoing_, width, height);
}

void CrossFadeLabel::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (!current_) return;
    // A spring may pass 1, but an opacity may not.
    const double p = std::clamp(progress_.value(), 0.0, 1.0);
    if (p >= 1) return snapshot_child(*current_, snapshot);
    snapshot->push_opacity(1 - p);
    snapshot_child(*outgoing_, snapshot);
    snapshot->pop();
    snapshot->push_opacity(p);
    snapshot_child(*current_, snapshot);
    snapshot->pop();
}

}  // namespace velra
