/*
 * Ties a piece of the widget tree to the cursor coordinator. The region wraps one child, gives it
 * the whole area, and answers from the live tree which window it is in, whether it is mapped, how
 * opaque it is and what part of it shows. Entering or leaving a window and changing size are
 * passed on as they happen, and state changes feed the widget's sensitivity into the region.
 */
#include "ui/MacCursorRegionView.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "ui/EffectBin.h"
#include "ui/GtkWindowPort.h"

namespace velra {

CursorRegionWidget::CursorRegionWidget(Cursor cursor, std::optional<int> priority, VelraCursorCoordinator& coordinator)
    : CursorRegion(std::move(cursor), priority, coordinator) {
    set_overflow(Gtk::Overflow::VISIBLE);
    // A managed widget's destructor runs after GTK disposed of it: the content goes back then.
    signal_destroy().connect([this] { setContent(nullptr); });
}

CursorRegionWidget::~CursorRegionWidget() {
    // After the destroy handler content_ is null, so the child is unparented once, whichever of
    // the two comes first.
    if (content_) content_->unparent();
}

// The new content must have no parent yet: GTK refuses to parent a widget that already has one.
void CursorRegionWidget::setContent(Gtk::Widget* content) {
    if (content_ == content) return;
    if (content_) content_->unparent();
    content_ = content;
    if (content_) content_->set_parent(*this);
    queue_resize();
}

ShellWindow* CursorRegionWidget::regionWindow() const { return shellWindowFor(*this); }

bool CursorRegionWidget::isHiddenOrHasHiddenAncestor() const {
    // GTK maps a widget only while it and all its ancestors are shown.
    return !get_mapped();
}

// Takes the lowest opacity on the way up, not the product: 0.5 inside 0.8 gives 0.5, not 0.4.
double CursorRegionWidget::minimumOpacity() const {
    double lowest = 1;
    for (const Gtk::Widget* w = this; w; w = w->get_parent()) {
        lowest = std::min(lowest, w->get_opacity());
        // The kit fades views in snapshot, not through the widget's own opacity.
        if (const auto* bin = dynamic_cast<const EffectBin*>(w)) lowest = std::min(lowest, bin->presentedOpacity());
    }
    return lowest;
}

Rect CursorRegionWidget::visibleRectInWindow() const {
    auto* self = GTK_WIDGET(const_cast<CursorRegionWidget*>(this)->gobj());
    GtkRoot* root = gtk_widget_get_root(self);
    if (!root) return {};
    // The region and its clips are all measured against the root, so that they share one
    // coordinate space and can be intersected.
    auto boundsIn = [&](GtkWidget* w) -> std::optional<Rect> {
        graphene_rect_t r;
        if (!gtk_widget_compute_bounds(w, GTK_WIDGET(root), &r)) return std::nullopt;
        return Rect{r.origin.x, r.origin.y, r.size.width, r.size.height};
    };
    auto own = boundsIn(self);
    if (!own) return {};
    Rect visible = *own;
    // Ancestors that clip their children cut the region to what shows.
    for (GtkWidget* a = gtk_widget_get_parent(self); a; a = gtk_widget_get_parent(a)) {
        // The root counts as a clip whatever its overflow setting. A region 100 wide at x = 350 in
        // a window 400 wide comes out 50 wide.
        if (gtk_widget_get_overflow(a) != GTK_OVERFLOW_HIDDEN && a != GTK_WIDGET(root)) continue;
        auto clip = boundsIn(a);
        if (!clip) return {};
        visible = visible.intersection(*clip);
    }
    return visible;
}

void CursorRegionWidget::root_vfunc() {
    Gtk::Widget::root_vfunc();
    movedToWindow();
}

void CursorRegionWidget::unroot_vfunc() {
    Gtk::Widget::unroot_vfunc();
    // The region stays registered but no longer counts: its window is none now.
    coordinator_.scheduleCursorResolution(nullptr);
}

Gtk::SizeRequestMode CursorRegionWidget::get_request_mode_vfunc() const {
    return content_ ? content_->get_request_mode() : Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void CursorRegionWidget::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                       int& minimumBaseline, int& naturalBaseline) const {
    // These values stand when there is no visible content: the region then asks for no space and
    // has no baseline.
    minimum = natural = 0;
    minimumBaseline = naturalBaseline = -1;
    if (content_ && content_->get_visible())
        content_->measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
}

void CursorRegionWidget::size_allocate_vfunc(int width, int height, int baseline) {
    if (content_ && content_->get_visible()) content_->size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
    // The stored size starts at -1, so the first allocation counts as a change; a repeat of the
    // same size does not.
    if (width != width_ || height != height_) {
        width_ = width;
        height_ = height;
        sizeChanged();
    }
}

MacCursorRegionView::MacCursorRegionView(Gtk::Widget& content, Cursor cursor, std::optional<int> priority)
    : CursorRegionWidget(std::move(cursor), priority) {
    setContent(&content);
}

void MacCursorRegionView::setRegion(const Cursor& cursor, std::optional<int> priority) {
    update(is_sensitive(), priority, cursor);
}

// GTK calls this for other flags too, such as hover and focus, so update often gets unchanged
// values. An ancestor turning insensitive also arrives here, because GTK passes that flag down to
// its children.
void MacCursorRegionView::on_state_flags_changed(Gtk::StateFlags previous) {
    Gtk::Widget::on_state_flags_changed(previous);
    update(is_sensitive(), priorityOverride(), cursor());
}

MacCursorRegionView& macCursorModifier(Gtk::Widget& content, const Cursor& cursor, std::optional<int> priority) {
    return *Gtk::make_managed<MacCursorRegionView>(content, cursor, priority);
}

}  // namespace velra
