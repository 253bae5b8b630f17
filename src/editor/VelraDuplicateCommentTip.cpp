#include "editor/VelraDuplicateCommentTip.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <algorithm>

#include "core/Scheduler.h"

namespace velra {

VelraDuplicateCommentTipPlacement duplicateCommentTipPlacement(Point icon, Size window) {
    const Rect safe{12, 60, std::max(window.width - 24, 1.0), std::max(window.height - 180, 1.0)};
    const bool inside = icon.x >= safe.minX() && icon.x <= safe.maxX() && icon.y >= safe.minY() && icon.y <= safe.maxY();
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

Gtk::PositionType popoverPosition(VelraTipArrowEdge edge) {
    switch (edge) {
        case VelraTipArrowEdge::top: return Gtk::PositionType::BOTTOM;
        case VelraTipArrowEdge::bottom: return Gtk::PositionType::TOP;
        case VelraTipArrowEdge::leading: return Gtk::PositionType::RIGHT;
        case VelraTipArrowEdge::trailing: return Gtk::PositionType::LEFT;
    }
    return Gtk::PositionType::BOTTOM;
}

VelraDuplicateCommentTip::VelraDuplicateCommentTip(std::function<void()> dismiss, std::function<void()> duplicate)
    : Glib::ObjectBase("VelraDuplicateCommentTip"), dismiss_(std::move(dismiss)), duplicate_(std::move(duplicate)) {
    set_can_target(false);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    column->set_margin(10);
    auto* text = Gtk::make_managed<Gtk::Label>("Duplicate this screenshot to keep comments clear.");
    text->set_wrap(true);
    text->set_xalign(0);
    text->set_max_width_chars(1);  // wraps within the width asked for, not its natural one
    text->set_size_request(230, -1);
    Pango::AttrList attrs;
    auto size = Pango::Attribute::create_attr_size_absolute(12 * PANGO_SCALE);
    attrs.insert(size);
    text->set_attributes(attrs);
    column->append(*text);
    button_ = Gtk::make_managed<Gtk::Button>("Make a duplicate");
    button_->set_halign(Gtk::Align::START);
    button_->add_css_class("pill");
    button_->add_css_class("small");
    button_->signal_clicked().connect([this] {
        popover_->popdown();  // closes, which dismisses
        if (duplicate_) duplicate_();
    });
    column->append(*button_);
    popover_ = Gtk::make_managed<Gtk::Popover>();
    popover_->set_child(*column);
    popover_->set_autohide(true);
    popover_->set_has_arrow(true);
    popover_->set_parent(*this);
    popover_->signal_closed().connect([this] {
        if (!presented_) return;
        presented_ = false;
        if (!closingQuietly_ && dismiss_) dismiss_();
    });
    signal_destroy().connect([this] { release(); });
}

VelraDuplicateCommentTip::~VelraDuplicateCommentTip() { release(); }

void VelraDuplicateCommentTip::release() {
    if (popover_ && popover_->get_parent() == this) popover_->unparent();
    popover_ = nullptr;
}

void VelraDuplicateCommentTip::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                                             int& naturalBaseline) const {
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
}

void VelraDuplicateCommentTip::setTarget(std::optional<Point> icon, Size window) {
    if (!popover_) return;
    if (!icon) {
        placement_.reset();
        if (presented_) {
            // Taken away by its owner: the owner knows, so no dismissal.
            closingQuietly_ = true;
            popover_->popdown();
            closingQuietly_ = false;
            presented_ = false;
        }
        return;
    }
    placement_ = duplicateCommentTipPlacement(*icon, window);
    button_->set_visible(placement_->showsButton && bool(duplicate_));
    popover_->set_pointing_to(
        Gdk::Rectangle(int(placement_->position.x), int(placement_->position.y), 1, 1));
    popover_->set_position(popoverPosition(placement_->arrowEdge));
    popUpLater();
}

void VelraDuplicateCommentTip::popUpLater() {
    // Never from within a layout: showing the popover lays its parent out again.
    Scheduler::main().post(0, [this, alive = lifetime_.token()] {
        if (!alive || !popover_ || !placement_ || presented_ || !get_mapped()) return;
        presented_ = true;
        popover_->popup();
    });
}

void VelraDuplicateCommentTip::on_map() {
    Gtk::Widget::on_map();
    if (placement_ && !presented_) popUpLater();
}

void VelraDuplicateCommentTip::size_allocate_vfunc(int, int, int) {
    if (popover_) popover_->present();
}

}  // namespace velra
