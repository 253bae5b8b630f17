/*
 * Places, draws and dismisses a bubble whose arrow points at an icon, or towards it from the edge
 * of a safe area when the icon lies outside. setTarget turns the icon and window size into a
 * placement, allocation turns that into a bubble around the measured column, and drawing uses
 * both. A press elsewhere just calls the dismiss callback; once the owner answers with an empty
 * setTarget, the last bubble is still drawn from remembered values but no longer takes the
 * pointer.
 */
#include "editor/VelraDuplicateCommentTip.h"

#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/snapshot.h>

#include <algorithm>
#include <cmath>

#include "core/Scheduler.h"
#include "ui/RendererCache.h"
#include "ui/ColorFromHex.h"
#include "ui/TextLabel.h"

namespace velra {

namespace {

constexpr double kRadius = 12;
constexpr double kArrowHalfWidth = 9;
// How far the bubble keeps from its host's edges when it slides.
constexpr double kEdgeMargin = 4;

// The bubble's outline with its arrow, as one path.
void bubblePath(cairo_t* cr, const Rect& r, VelraTipArrowEdge edge, Point tip) {
    // At most half the shorter side, so that neighbouring corners do not overlap.
    const double rad = std::min({kRadius, r.width / 2, r.height / 2});
    const double l = r.minX(), t = r.minY(), rr = r.maxX(), b = r.maxY();
    // Where the arrow meets its edge, kept clear of the rounded corners.
    const double ax = std::clamp(tip.x, l + rad + kArrowHalfWidth, rr - rad - kArrowHalfWidth);
    const double ay = std::clamp(tip.y, t + rad + kArrowHalfWidth, b - rad - kArrowHalfWidth);
    // Runs clockwise from the end of the top-left corner: with y down, cairo's growing angles turn
    // that way too. Each arrow's points therefore follow the direction of its edge, left to right
    // on top and right to left at the bottom.
    cairo_new_path(cr);
    cairo_move_to(cr, l + rad, t);
    if (edge == VelraTipArrowEdge::top) {
        cairo_line_to(cr, ax - kArrowHalfWidth, t);
        cairo_line_to(cr, ax, t - VelraDuplicateCommentTip::kArrowLength);
        cairo_line_to(cr, ax + kArrowHalfWidth, t);
    }
    cairo_line_to(cr, rr - rad, t);
    cairo_arc(cr, rr - rad, t + rad, rad, -M_PI / 2, 0);
    if (edge == VelraTipArrowEdge::trailing) {
        cairo_line_to(cr, rr, ay - kArrowHalfWidth);
        cairo_line_to(cr, rr + VelraDuplicateCommentTip::kArrowLength, ay);
        cairo_line_to(cr, rr, ay + kArrowHalfWidth);
    }
    cairo_line_to(cr, rr, b - rad);
    cairo_arc(cr, rr - rad, b - rad, rad, 0, M_PI / 2);
    if (edge == VelraTipArrowEdge::bottom) {
        cairo_line_to(cr, ax + kArrowHalfWidth, b);
        cairo_line_to(cr, ax, b + VelraDuplicateCommentTip::kArrowLength);
        cairo_line_to(cr, ax - kArrowHalfWidth, b);
    }
    cairo_line_to(cr, l + rad, b);
    cairo_arc(cr, l + rad, b - rad, rad, M_PI / 2, M_PI);
    if (edge == VelraTipArrowEdge::leading) {
        cairo_line_to(cr, l, ay + kArrowHalfWidth);
        cairo_line_to(cr, l - VelraDuplicateCommentTip::kArrowLength, ay);
        cairo_line_to(cr, l, ay - kArrowHalfWidth);
    }
    cairo_line_to(cr, l, t + rad);
    cairo_arc(cr, l + rad, t + rad, rad, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

}  // namespace

// The sideways tests come first, so an icon beyond a corner gets a side arrow: in a 1000 × 800
// window one at (1100, 900) gives (988, 680) with a trailing arrow and the button. The last case
// takes both an icon inside the area and one above it.
VelraDuplicateCommentTipPlacement duplicateCommentTipPlacement(Point icon, Size window) {
    // Leaves 12 points at the sides, 60 above and 120 below: 1000 × 800 gives x from 12 to 988 and
    // y from 60 to 680. The floor of 1 keeps the clamp bounds in order in a tiny window.
    const Rect safe{12, 60, std::max(window.width - 24, 1.0), std::max(window.height - 180, 1.0)};
    const bool inside = icon.x >= safe.minX() && icon.x <= safe.maxX() && icon.y >= safe.minY() && icon.y <= safe.maxY();
    // An icon inside at (500, 300) puts the tip at (500, 288); near the top, a y of 65 becomes 53
    // and is clamped back to 60.
    const double y = inside ? icon.y - 12 : icon.y;
    VelraDuplicateCommentTipPlacement p;
    p.position = {std::clamp(icon.x, safe.minX(), safe.maxX()), std::clamp(y, safe.minY(), safe.maxY())};
    if (icon.x > safe.maxX())
        p.arrowEdge = VelraTipArrowEdge::trailing;
    else if (icon.x < safe.minX())
        p.arrowEdge = VelraTipArrowEdge::leading;
    else if (icon.y > safe.maxY())
        p.arrowEdge = VelraTipArrowEdge::bottom;
    else
        p.arrowEdge = VelraTipArrowEdge::top;
    p.showsButton = !inside;
    return p;
}

// Starts centred on the position, then moves the side with the arrow kArrowLength away from it, so
// the arrow that bubblePath draws reaches back to the position.
Rect duplicateCommentTipBubbleFrame(const VelraDuplicateCommentTipPlacement& placement, Size size, Size area) {
    const Point p = placement.position;
    const double a = VelraDuplicateCommentTip::kArrowLength;
    Rect r{p.x - size.width / 2, p.y - size.height / 2, size.width, size.height};
    switch (placement.arrowEdge) {
        case VelraTipArrowEdge::top: r.y = p.y + a; break;
        case VelraTipArrowEdge::bottom: r.y = p.y - a - size.height; break;
        case VelraTipArrowEdge::leading: r.x = p.x + a; break;
        case VelraTipArrowEdge::trailing: r.x = p.x - a - size.width; break;
    }
    // Slides along its arrow's edge only: the arrow keeps its length.
    auto slide = [](double origin, double length, double extent) {
        // With a length of 200 in an extent of 1000, an origin of 888 becomes 796 and one of -50
        // becomes 4. If the length does not fit, the outer max wins and the near edge keeps its
        // margin.
        return std::max(kEdgeMargin, std::min(origin, extent - kEdgeMargin - length));
    };
    const bool vertical = placement.arrowEdge == VelraTipArrowEdge::top || placement.arrowEdge == VelraTipArrowEdge::bottom;
    if (vertical)
        r.x = slide(r.x, r.width, area.width);
    else
        r.y = slide(r.y, r.height, area.height);
    return r;
}

VelraDuplicateCommentTip::VelraDuplicateCommentTip(std::function<void()> dismiss, std::function<void()> duplicate)
    : Glib::ObjectBase("VelraDuplicateCommentTip"), dismiss_(std::move(dismiss)), duplicate_(std::move(duplicate)) {
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    auto* text = makeTextLabel("Duplicate this screenshot to keep comments clear.",
                               {.size = 12, .colour = Gdk::RGBA(1, 1, 1, 0.88), .lines = TextStyle::Lines::wrapped});
    text->set_xalign(0);
    text->set_max_width_chars(1);  // wraps within the width asked for, not its natural one
    text->set_size_request(int(kWidth - 20), -1);
    column->append(*text);
    button_ = Gtk::make_managed<Gtk::Button>("Make a duplicate");
    button_->set_halign(Gtk::Align::START);
    button_->add_css_class("pill");
    button_->add_css_class("small");
    // The keyboard stays with the comment being typed.
    button_->set_focus_on_click(false);
    button_->set_focusable(false);
    // The duplication closes the tip itself, after reading which page it stands for.
    button_->signal_clicked().connect([this] {
        if (duplicate_) duplicate_();
    });
    column->append(*button_);
    column->set_parent(*this);
    column_ = column;
    set_focusable(false);
    signal_destroy().connect([this] { release(); });
}

VelraDuplicateCommentTip::~VelraDuplicateCommentTip() { release(); }

// Reached from the destroy signal and again from the destructor; the cleared pointers make the
// second run do nothing. The column was parented by hand, so it has to be unparented by hand
// before this widget is finalised.
void VelraDuplicateCommentTip::release() {
    if (watchedRoot_ && pressElsewhere_) watchedRoot_->remove_controller(pressElsewhere_);
    watchedRoot_ = nullptr;
    pressElsewhere_.reset();
    if (column_ && column_->get_parent() == this) column_->unparent();
    column_ = nullptr;
}

void VelraDuplicateCommentTip::on_realize() {
    Gtk::Widget::on_realize();
    // Presses anywhere in the window, seen before their targets and never taken from them.
    auto* root = dynamic_cast<Gtk::Widget*>(get_root());
    if (!root || root == watchedRoot_) return;
    pressElsewhere_ = Gtk::GestureClick::create();
    pressElsewhere_->set_button(0);
    pressElsewhere_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    pressElsewhere_->signal_pressed().connect([this](int, double x, double y) {
        if (!placement_ || !watchedRoot_) return;
        double lx = 0, ly = 0;
        if (!watchedRoot_->translate_coordinates(*this, x, y, lx, ly)) return;
        // contains_vfunc takes in a margin for the arrow, so a press on the arrow does not
        // dismiss.
        if (contains_vfunc(lx, ly)) return;
        // After the press has reached its target: the tip's own dismissal lays the window out.
        Scheduler::main().post(0, [this, alive = lifetime_.token()] {
            if (alive && placement_) close(true);
        });
    });
    root->add_controller(pressElsewhere_);
    watchedRoot_ = root;
}

// The gesture belongs to the window and its handler captures this tip, so it must not stay there
// after unrealize; clearing watchedRoot_ lets the next realize attach again.
void VelraDuplicateCommentTip::on_unrealize() {
    if (watchedRoot_ && pressElsewhere_) watchedRoot_->remove_controller(pressElsewhere_);
    watchedRoot_ = nullptr;
    pressElsewhere_.reset();
    Gtk::Widget::on_unrealize();
}

void VelraDuplicateCommentTip::close(bool userDismissed) {
    if (!placement_) return;
    // Kept until its owner takes the target away, so that it fades where it stood.
    if (userDismissed && dismiss_) dismiss_();
}

void VelraDuplicateCommentTip::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                             int& naturalBaseline) const {
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

void VelraDuplicateCommentTip::setTarget(std::optional<Point> icon, Size window) {
    if (!icon) {
        // Taken away by its owner: the owner knows, so no dismissal. The last bubble stays drawn
        // while the host fades it out.
        placement_.reset();
        pointsAt_.reset();
        return;
    }
    // An unchanged target needs no new layout; after a removal placement_ is empty, so the same
    // icon is placed afresh.
    if (placement_ && pointsAt_ == icon && host_ == window) return;
    pointsAt_ = icon;
    host_ = window;
    placement_ = duplicateCommentTipPlacement(*icon, window);
    // Set before the allocation, which measures the column: a hidden button takes no height.
    button_->set_visible(placement_->showsButton && bool(duplicate_));
    // Its size asks nothing of its host's (it fills it): a new place is a new allocation only.
    queue_allocate();
    queue_draw();
}

void VelraDuplicateCommentTip::size_allocate_vfunc(int width, int height, int) {
    if (!column_) return;
    // The width is fixed and the height follows the wrapped text: a natural 70 gives a bubble 90
    // high, with 10 points around the column. Without a placement the old bubble_ stays, so a
    // fading tip keeps its layout.
    if (placement_) {
        int minimum = 0, natural = 0, ignored = 0;
        column_->measure(Gtk::Orientation::VERTICAL, int(kWidth - 20), minimum, natural, ignored, ignored);
        bubble_ = duplicateCommentTipBubbleFrame(*placement_, {kWidth, double(natural) + 20},
                                                 {double(width), double(height)});
    }
    if (bubble_.isEmpty()) return;
    const graphene_point_t origin = GRAPHENE_POINT_INIT(float(bubble_.x + 10), float(bubble_.y + 10));
    gtk_widget_allocate(GTK_WIDGET(column_->gobj()), int(bubble_.width - 20), int(bubble_.height - 20), -1,
                        gsk_transform_translate(nullptr, &origin));
}

// The widget fills its host, so points away from the bubble must be refused for presses to reach
// what lies below; a tip without a target refuses all points.
bool VelraDuplicateCommentTip::contains_vfunc(double x, double y) const {
    return placement_.has_value() && bubble_.insetBy(-kArrowLength, -kArrowLength).contains({x, y});
}

void VelraDuplicateCommentTip::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (bubble_.isEmpty()) return;
    // With the target gone, the edge and tip of the last draw keep the arrow in place during the
    // fade.
    const VelraTipArrowEdge edge = placement_ ? placement_->arrowEdge : lastEdge_;
    const Point tip = placement_ ? placement_->position : lastTip_;
    if (placement_) {
        lastEdge_ = edge;
        lastTip_ = tip;
    }
    const Rect area = bubble_.insetBy(-40, -40);
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(float(area.x), float(area.y), float(area.width), float(area.height));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &bounds);
    // A soft shadow, 4 points down, in rings.
    for (int i = 5; i >= 1; --i) {
        // Rings 10, 8, 6, 4 and 2 points out overlap, so the shade builds up towards the bubble:
        // one layer of 0.05 at the rim, five closest in.
        const double grow = 2.0 * i;
        cairo_save(cr);
        cairo_translate(cr, 0, 4);
        bubblePath(cr, bubble_.insetBy(-grow, -grow), edge, tip);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.05);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    bubblePath(cr, bubble_, edge, tip);
    const Gdk::RGBA fill = colorFromHex("2B2B2B");
    cairo_set_source_rgba(cr, fill.get_red(), fill.get_green(), fill.get_blue(), 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.12);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_destroy(cr);
    if (column_) snapshot_child(*column_, snapshot);
}

}  // namespace velra
