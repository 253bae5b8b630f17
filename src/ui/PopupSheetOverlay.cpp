/*
 * Stacks a dimming backdrop and one sliding sheet in a widget of fixed width, and draws the
 * sheet's frame. `present` sets `visible_`, from which `sheetOffset` derives the slide's
 * translation; new heights or insets recompute the same offset, so place and state agree. The
 * backdrop and the slide are parented by hand, so `releaseChildren` has to unparent them, on
 * destroy or in the destructor, whichever comes first. A follower registered by a subclass is
 * first run by `on_map`.
 */
#include "ui/PopupSheetOverlay.h"

#include <gtk/gtk.h>

#include "ui/RendererCache.h"
#include "ui/PopupSheet.h"

namespace velra {

// The order of the calls is the stacking order: shadow lowest, then the background, then the
// outline. The caller draws its content afterwards, on top of all three.
void snapshotPopupSheetFrame(Gtk::Widget& sheet, Gtk::Widget& background, const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    const Rect b{0, 0, double(sheet.get_width()), double(sheet.get_height())};
    const VelraShape outline = PopupSheetBackground::shape();
    const GskRoundedRect rounded = outline.roundedClip(b);
    GdkRGBA shadow{0, 0, 0, 0.32f};
    gtk_snapshot_append_outset_shadow(s, &rounded, &shadow, 0, 0, 0, static_cast<float>(gskBlurRadius(32.8)));
    gtk_widget_snapshot_child(sheet.gobj(), background.gobj(), s);
    const graphene_rect_t area = GRAPHENE_RECT_INIT(-1, -1, float(b.width + 2), float(b.height + 2));
    cairo_t* cr = appendCairo(sheet.gobj(), s, &area);
    // Inset by half the line width, the 1-point stroke covers the strip from 0 to 1 inside the
    // edge instead of straddling it.
    outline.addPath(cr, b.insetBy(0.5, 0.5));
    cairo_set_source_rgba(cr, 1, 1, 1, 0.1);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_destroy(cr);
}

PopupSheetCard::PopupSheetCard(Gtk::Widget& content) : BackgroundBin(*popupSheetBackground(), content) {}

void PopupSheetCard::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    snapshotPopupSheetFrame(*this, *background(), snapshot);
    snapshot_child(*content(), snapshot);
}

PopupSheetOverlayFrame::PopupSheetOverlayFrame(double sheetWidth, double sheetHeight, double hiddenClearance,
                                               double height, double bottomInset, std::function<void()> dismiss)
    : Glib::ObjectBase("PopupSheetOverlayFrame"),
      sheetWidth_(sheetWidth),
      sheetHeight_(sheetHeight),
      hiddenClearance_(hiddenClearance),
      height_(height),
      bottomInset_(bottomInset),
      dismiss_(std::move(dismiss)) {
    set_overflow(Gtk::Overflow::HIDDEN);
    // Matches `visible_`, which starts false; `present` changes both together.
    set_can_target(false);
    backdrop_ = Gtk::make_managed<DismissiblePopupBackdrop>(false, kDimmingOpacity, [this] {
        if (dismiss_) dismiss_();
    });
    backdrop_->set_parent(*this);
    // Children go when the widget is disposed, which for a managed overlay comes before the destructor.
    signal_destroy().connect([this] { releaseChildren(); });
}

PopupSheetOverlayFrame::~PopupSheetOverlayFrame() { releaseChildren(); }

void PopupSheetOverlayFrame::on_map() {
    Gtk::Widget::on_map();
    if (mappedOnce_) return;
    // Set before the follower runs, because the observer drops changes for as long as this flag is
    // false.
    mappedOnce_ = true;
    if (followCurrent_) followCurrent_();
}

void PopupSheetOverlayFrame::releaseChildren() {
    // The source is cut off first, so a late change can't reach a frame that has lost its
    // children. A second run finds null pointers and does nothing.
    followChange_.disconnect();
    followCurrent_ = nullptr;
    if (slide_ && slide_->get_parent() == this) slide_->unparent();
    if (backdrop_ && backdrop_->get_parent() == this) backdrop_->unparent();
    slide_ = nullptr;
    backdrop_ = nullptr;
    sheet_ = nullptr;
}

void PopupSheetOverlayFrame::setGeometry(double height, double bottomInset) {
    height_ = height;
    bottomInset_ = bottomInset;
    // The hidden offset depends on the inset: 20 inset, 300 sheet and 40 clearance give 360. It
    // has to be set again here, without motion.
    if (slide_) slide_->setTranslation(sheetOffset(), Animation::none());
    queue_resize();
}

void PopupSheetOverlayFrame::setSheetHeight(double sheetHeight) {
    if (sheetHeight == sheetHeight_) return;
    sheetHeight_ = sheetHeight;
    // A hidden sheet stays wholly out of sight at its new height.
    if (slide_ && !visible_) slide_->setTranslation(sheetOffset(), Animation::none());
    queue_resize();
}

void PopupSheetOverlayFrame::setSheet(Gtk::Widget* sheet) {
    sheet_ = sheet;
    if (slide_) {
        // The slide is kept and with it its translation, so a swap in the middle of a motion
        // doesn't restart it. With null the slide stays, and `snapshot_vfunc` leaves it out.
        slide_->setChild(sheet);
        return;
    }
    if (!sheet) return;
    // Starts at the offset of the current state: below the edge while hidden, at 0 if already
    // presented.
    slide_ = Gtk::make_managed<VelraPopupSheetSlide>(*sheet, sheetOffset());
    slide_->setCompositingGroup(true);  // the sheet moves and fades as one picture
    slide_->set_parent(*this);
}

void PopupSheetOverlayFrame::present(bool visible, bool animated) {
    const bool changed = visible != visible_;
    visible_ = visible;
    // Clicks pass through as soon as hiding is asked for, even while the sheet is still moving
    // out.
    set_can_target(visible);
    queue_allocate();
    // Hidden again while hidden (the content was swapped while the sheet leaves): the motion goes on.
    if (!changed) return;
    const Animation animation = animated ? popupSheetMotion() : Animation::none();
    if (backdrop_) backdrop_->setVisible(visible, animation);
    if (slide_) slide_->setTranslation(sheetOffset(), animation);
}

bool PopupSheetOverlayFrame::dismissFromKeyboard() {
    if (!visible_ || !dismiss_) return false;
    dismiss_();
    return true;
}

void PopupSheetOverlayFrame::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                           int& minimumBaseline, int& naturalBaseline) const {
    minimum = natural = static_cast<int>(orientation == Gtk::Orientation::HORIZONTAL ? kOverlayWidth : height_);
    minimumBaseline = naturalBaseline = -1;
}

void PopupSheetOverlayFrame::size_allocate_vfunc(int width, int height, int) {
    if (backdrop_) backdrop_->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
    const int w = static_cast<int>(sheetWidth_);
    const int h = static_cast<int>(sheetHeight_);
    // This is the resting place; the slide's translation is separate from it. In 420 by 800, a
    // sheet of 380 by 300 with an inset of 20 gets x = 20 and y = 480.
    if (slide_)
        slide_->size_allocate(Gtk::Allocation((width - w) / 2, height - static_cast<int>(bottomInset_) - h, w, h), -1);
}

void PopupSheetOverlayFrame::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (backdrop_) snapshot_child(*backdrop_, snapshot);
    if (slide_ && sheet_) snapshot_child(*slide_, snapshot);
}

}  // namespace velra
