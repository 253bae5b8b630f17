/*
 * Draws a text bubble with an arrow as a layer inside the window and keeps it beside a moving
 * anchor widget. setShown puts the widget into the outermost overlay, hooks press and key
 * controllers to the window's root and starts a frame callback that compares the anchor's bounds
 * with the last ones. A change queues an allocation, which measures the text, picks the side and
 * stores the placement that drawing and hit testing then read. Closing is left to the owner:
 * presses, Escape and a vanished anchor post a call to onDismiss. A set host_ is what counts as
 * shown.
 */
#include "home/FreeHomeHelpBubble.h"

#include <gtk/gtk.h>
#include <gtkmm/snapshot.h>

#include <algorithm>
#include <cmath>

#include "core/Scheduler.h"
#include "ui/BackdropBlurs.h"
#include "ui/FreeHomeStyle.h"
#include "ui/RendererCache.h"
#include "ui/TextLabel.h"

namespace velra {

namespace {

constexpr double kRadius = 12;
constexpr double kArrowHalfWidth = 8;
constexpr double kPadding = 14;

// The bubble's outline with its arrow towards `tip`, as one path.
void bubblePath(cairo_t* cr, const Rect& r, HelpBubbleSide side, Point tip) {
    // Half the shorter side is the largest radius whose corner arcs still fit.
    const double rad = std::min({kRadius, r.width / 2, r.height / 2});
    const double l = r.minX(), t = r.minY(), rr = r.maxX(), b = r.maxY();
    const double a = FreeHomeHelpBubble::kArrowLength;
    // Keeps the arrow's base on the straight part of the edge, clear of the round corners.
    // std::clamp needs its lower bound not to exceed the upper, so the bubble must be at least 2 *
    // (12 + 8) = 40 points wide and high.
    const double ax = std::clamp(tip.x, l + rad + kArrowHalfWidth, rr - rad - kArrowHalfWidth);
    const double ay = std::clamp(tip.y, t + rad + kArrowHalfWidth, b - rad - kArrowHalfWidth);
    cairo_new_path(cr);
    cairo_move_to(cr, l + rad, t);
    // The outline runs clockwise from the top left, so the arrow's three points must be added
    // while the path is on their edge, in that same direction. A bubble below its anchor has the
    // arrow on its top edge.
    if (side == HelpBubbleSide::below) {
        cairo_line_to(cr, ax - kArrowHalfWidth, t);
        cairo_line_to(cr, ax, t - a);
        cairo_line_to(cr, ax + kArrowHalfWidth, t);
    }
    cairo_line_to(cr, rr - rad, t);
    cairo_arc(cr, rr - rad, t + rad, rad, -M_PI / 2, 0);
    if (side == HelpBubbleSide::left) {
        cairo_line_to(cr, rr, ay - kArrowHalfWidth);
        cairo_line_to(cr, rr + a, ay);
        cairo_line_to(cr, rr, ay + kArrowHalfWidth);
    }
    cairo_line_to(cr, rr, b - rad);
    cairo_arc(cr, rr - rad, b - rad, rad, 0, M_PI / 2);
    cairo_line_to(cr, l + rad, b);
    cairo_arc(cr, l + rad, b - rad, rad, M_PI / 2, M_PI);
    if (side == HelpBubbleSide::right) {
        cairo_line_to(cr, l, ay + kArrowHalfWidth);
        cairo_line_to(cr, l - a, ay);
        cairo_line_to(cr, l, ay - kArrowHalfWidth);
    }
    cairo_line_to(cr, l, t + rad);
    cairo_arc(cr, l + rad, t + rad, rad, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// The outermost overlay around `widget`: the layer over the whole window.
Gtk::Overlay* outermostOverlay(Gtk::Widget& widget) {
    Gtk::Overlay* found = nullptr;
    // Walks up to the root without stopping at the first match, so the last overlay found is the
    // outermost. The result is null when no ancestor is an overlay.
    for (Gtk::Widget* w = widget.get_parent(); w; w = w->get_parent())
        if (auto* overlay = dynamic_cast<Gtk::Overlay*>(w)) found = overlay;
    return found;
}

}  // namespace

HelpBubblePlacement helpBubblePlacement(const Rect& anchor, Size size, Size area) {
    const double a = FreeHomeHelpBubble::kArrowLength, m = FreeHomeHelpBubble::kMargin;
    // Centres the bubble on the anchor's height, then keeps it within the margins. The outer max
    // wins, so a bubble too tall for the area starts at the top margin. An anchor centred at 20
    // with a bubble 80 high gives -20, which becomes 6.
    auto level = [&] { return std::max(m, std::min(anchor.midY() - size.height / 2, area.height - m - size.height)); };
    // In an area 600 wide, a bubble of 240 beside an anchor that ends at 300 reaches 548, within
    // the limit of 594, and goes right. If the anchor spans 380 to 400 it would reach 648, so it
    // goes left, at 380 - 8 - 240 = 132.
    if (anchor.maxX() + a + size.width <= area.width - m)
        return {{anchor.maxX() + a, level(), size.width, size.height}, HelpBubbleSide::right};
    if (anchor.minX() - a - size.width >= m)
        return {{anchor.minX() - a - size.width, level(), size.width, size.height}, HelpBubbleSide::left};
    // Below is the last resort: x is kept within the margins, while y follows from the anchor
    // alone.
    const double x = std::max(m, std::min(anchor.midX() - size.width / 2, area.width - m - size.width));
    return {{x, anchor.maxY() + a, size.width, size.height}, HelpBubbleSide::below};
}

FreeHomeHelpBubble::FreeHomeHelpBubble(Gtk::Widget& anchor, const std::string& text, double width,
                                       double backgroundOpacity)
    : Glib::ObjectBase("FreeHomeHelpBubble"), anchor_(anchor), width_(width), backgroundOpacity_(backgroundOpacity) {
    set_name("help-bubble");
    label_ = makeTextLabel(text, {.size = 13, .colour = homeWhite(0.92), .lines = TextStyle::Lines::wrapped});
    label_->set_xalign(0);
    label_->set_max_width_chars(1);  // wraps within the width it is given, not its natural one
    label_->set_parent(*this);
}

FreeHomeHelpBubble::~FreeHomeHelpBubble() {
    // Hiding removes the frame callback and the layer. The unwatch after it also covers a bubble
    // that is not shown, for which setShown returns at once.
    setShown(false);
    unwatchWindow();
    if (label_ && label_->get_parent() == this) label_->unparent();
}

void FreeHomeHelpBubble::setShown(bool shown) {
    // Makes repeated calls harmless, so there is one layer and one frame callback at a time.
    if (shown == isShown()) return;
    if (!shown) {
        if (tick_) remove_tick_callback(tick_);
        tick_ = 0;
        unwatchWindow();
        // The host may have let its layers go already (the window closing).
        if (get_parent() == host_) host_->remove_overlay(*this);
        host_ = nullptr;
        return;
    }
    Gtk::Overlay* host = outermostOverlay(anchor_);
    // Nothing has changed yet at this point, so isShown() stays false and a later call can try
    // again.
    if (!host || !anchor_.get_mapped()) return;
    host_ = host;
    host_->add_overlay(*this);
    // Must follow add_overlay: get_root finds the window once this widget is in its tree.
    watchWindow();
    lastAnchor_ = anchorBounds().value_or(Rect{});
    // The anchor moves with its page (entrances, scrolling): the bubble follows it, and goes when
    // the anchor is no longer shown.
    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        // Posts on each frame until the owner closes the bubble; posts that run after that find it
        // hidden and do nothing.
        if (!anchor_.get_mapped()) {
            dismissLater();
            return true;
        }
        const auto bounds = anchorBounds();
        if (bounds && *bounds != lastAnchor_) {
            lastAnchor_ = *bounds;
            // An allocation is enough, as the measured size is zero wherever the anchor is;
            // size_allocate_vfunc places the bubble anew.
            queue_allocate();
        }
        return true;
    });
}

std::optional<Rect> FreeHomeHelpBubble::anchorBounds() const {
    // Bounds in this widget's own coordinates, the same ones that placement and drawing use. There
    // is no value when GTK cannot relate the two widgets.
    graphene_rect_t b;
    if (!gtk_widget_compute_bounds(const_cast<GtkWidget*>(GTK_WIDGET(anchor_.gobj())),
                                   const_cast<GtkWidget*>(GTK_WIDGET(gobj())), &b))
        return std::nullopt;
    return Rect{b.origin.x, b.origin.y, b.size.width, b.size.height};
}

void FreeHomeHelpBubble::watchWindow() {
    auto* root = dynamic_cast<Gtk::Widget*>(get_root());
    // Without a root there is nothing to watch, and a root already watched must not get a second
    // pair of controllers.
    if (!root || root == watchedRoot_) return;
    unwatchWindow();
    pressElsewhere_ = Gtk::GestureClick::create();
    // Button 0 listens to every mouse button.
    pressElsewhere_->set_button(0);
    pressElsewhere_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    // Seen before its target and never taken from it.
    pressElsewhere_->signal_pressed().connect([this](int, double x, double y) {
        if (!watchedRoot_ || !isShown()) return;
        double lx = 0, ly = 0;
        // Presses on the bubble, or in the band around it that contains_vfunc accepts, leave it
        // open.
        if (watchedRoot_->translate_coordinates(*this, x, y, lx, ly) && contains_vfunc(lx, ly)) return;
        // The anchor may take no presses itself (a cursor region over its button): what the press
        // reaches is what counts.
        if (Gtk::Widget* target = watchedRoot_->pick(x, y); target && (target == &anchor_ || target->is_ancestor(anchor_)))
            return;
        dismissLater();
    });
    root->add_controller(pressElsewhere_);
    escape_ = Gtk::EventControllerKey::create();
    escape_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    escape_->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType) {
            // Escape is consumed while the bubble shows, so it does not also act on what lies
            // below; other keys pass on.
            if (keyval != GDK_KEY_Escape || !isShown()) return false;
            dismissLater();
            return true;
        },
        false);
    root->add_controller(escape_);
    watchedRoot_ = root;
}

void FreeHomeHelpBubble::unwatchWindow() {
    // Controllers come off the root before their references go, since their handlers hold a
    // pointer to this bubble. A second call finds nothing to remove.
    if (watchedRoot_) {
        if (pressElsewhere_) watchedRoot_->remove_controller(pressElsewhere_);
        if (escape_) watchedRoot_->remove_controller(escape_);
    }
    pressElsewhere_.reset();
    escape_.reset();
    watchedRoot_ = nullptr;
}

void FreeHomeHelpBubble::unroot_vfunc() {
    // Leaving the window (its host let go, the window closing): its controllers go with it.
    unwatchWindow();
    if (tick_) remove_tick_callback(tick_);
    tick_ = 0;
    // Marks the bubble hidden without calling onDismiss.
    host_ = nullptr;
    Gtk::Widget::unroot_vfunc();
}

void FreeHomeHelpBubble::dismissLater() {
    // After the press has reached its target; closing takes this layer out of the window.
    Scheduler::main().post(0, [this, alive = lifetime_.token()] {
        // The token covers a bubble destroyed before the post runs; isShown() covers one that was
        // closed meanwhile.
        if (alive && isShown() && onDismiss) onDismiss();
    });
}

void FreeHomeHelpBubble::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                       int& naturalBaseline) const {
    // The layer asks for no room, so help text cannot enlarge the window; the bubble's real size
    // is worked out on allocation.
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

void FreeHomeHelpBubble::size_allocate_vfunc(int width, int height, int) {
    // A bubble 240 wide leaves 240 - 28 = 212 for text. The height measured at that width, plus
    // the same padding, becomes the bubble's height.
    const int textWidth = std::max(1, int(width_ - 2 * kPadding));
    int minimum = 0, natural = 0, ignored = 0;
    label_->measure(Gtk::Orientation::VERTICAL, textWidth, minimum, natural, ignored, ignored);
    const Rect anchor = anchorBounds().value_or(Rect{});
    placement_ = helpBubblePlacement(anchor, {width_, double(natural) + 2 * kPadding}, {double(width), double(height)});
    const graphene_point_t origin =
        GRAPHENE_POINT_INIT(float(placement_.bubble.x + kPadding), float(placement_.bubble.y + kPadding));
    gtk_widget_allocate(GTK_WIDGET(label_->gobj()), textWidth, natural, -1, gsk_transform_translate(nullptr, &origin));
}

bool FreeHomeHelpBubble::contains_vfunc(double x, double y) const {
    // Grown by the arrow's length on all four sides, so the arrow counts as part of the bubble
    // whichever side it is on.
    return isShown() && placement_.bubble.insetBy(-kArrowLength, -kArrowLength).contains({x, y});
}

void FreeHomeHelpBubble::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const Rect& r = placement_.bubble;
    if (r.isEmpty()) return;
    // Leaves room for the arrow and, with 2 points more, for the outline's stroke; drawing beyond
    // these bounds would be cut off.
    const Rect area = r.insetBy(-kArrowLength - 2, -kArrowLength - 2);
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(float(area.x), float(area.y), float(area.width), float(area.height));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &bounds);
    // Starts at the anchor's middle. One coordinate is then replaced to put the tip just off the
    // bubble's edge, and the other keeps pointing at the anchor.
    Point tip{lastAnchor_.midX(), lastAnchor_.midY()};
    if (placement_.side == HelpBubbleSide::right) tip.x = r.minX() - kArrowLength;
    if (placement_.side == HelpBubbleSide::left) tip.x = r.maxX() + kArrowLength;
    if (placement_.side == HelpBubbleSide::below) tip.y = r.minY() - kArrowLength;
    bubblePath(cr, r, placement_.side, tip);
    // The material's tint, darkened as the popover's body was.
    const Gdk::RGBA tint = VelraMaterial::ultraThin().fallbackTint;
    // Opaque: over the window's own rows, a see-through tint would mix their text with the help.
    cairo_set_source_rgb(cr, tint.get_red(), tint.get_green(), tint.get_blue());
    // Both fills preserve the path, as the darkening and the outline reuse it.
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, backgroundOpacity_);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.1);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_destroy(cr);
    // Added after the background, so the text lies on top.
    snapshot_child(*label_, snapshot);
}

}  // namespace velra
