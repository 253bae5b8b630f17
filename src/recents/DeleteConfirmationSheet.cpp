/*
 * Builds the slide-to-delete sheet from hand-placed child widgets. The constructor creates each
 * part and adopts it as a direct child, allocation puts the parts at fixed offsets from the
 * sheet's edges, and the snapshot paints the frame, then the preview card, then the children. The
 * list of adopted children drives both painting and release, and once it is empty, allocation does
 * nothing. Closing and confirming only call the functions handed in.
 */
#include "recents/DeleteConfirmationSheet.h"

#include <gtk/gtk.h>
#include <gtkmm/box.h>

#include <cmath>

#include "ui/RendererCache.h"
#include "ui/ColorFromHex.h"
#include "ui/ContentShapeButton.h"
#include "ui/EffectBin.h"
#include "ui/PermissionAssetIcon.h"
#include "ui/PermissionPressButtonStyle.h"
#include "ui/PopupSheet.h"
#include "ui/PopupSheetOverlay.h"
#include "ui/ScreenshotDeleteSlider.h"
#include "ui/ShapeBin.h"
#include "ui/ShapeSurface.h"
#include "ui/TextLabel.h"
#include "ui/VelraPagePreviewImage.h"
#include "ui/VelraShape.h"

namespace velra {

namespace {

// Left inset, badge width and gap: the title and detail start at x = 72 and, 274 wide, end at 346.
constexpr int kColumnX = 20 + 40 + 12;
constexpr int kColumnWidth = 274;
constexpr int kCardX = 10, kCardWidth = 384, kCardHeight = 118;
// The slider's 10 bottom margin and 60 height plus a gap of 10. In a sheet 322 high the card spans
// y 124 to 242 and the slider 252 to 312.
constexpr int kCardBottomInset = 80;
constexpr int kCardLeading = 8, kCardTrailing = 12, kCardSpacing = 14;


// The natural height at the given width, which a wrapped label needs to know before it can say how
// many lines it takes.
int heightFor(Gtk::Widget& w, int width) {
    int min = 0, nat = 0, b1 = 0, b2 = 0;
    w.measure(Gtk::Orientation::VERTICAL, width, min, nat, b1, b2);
    return nat;
}

// The preview card's picture: the image aspect-filled in rounded corners with a soft shadow and a
// hairline; a screenshot (not a source thumbnail) lies under a veil with a picture icon.
class DeleteConfirmationThumbnail : public Gtk::Widget {
public:
    // Takes `image` as its child, so the sheet must not parent it as well; the sheet adopts only
    // this frame.
    DeleteConfirmationThumbnail(VelraPagePreviewImage& image, Size size, bool veiled)
        : Glib::ObjectBase("DeleteConfirmationThumbnail"), image_(&image), size_(size) {
        // Pointer events pass through the picture.
        set_can_target(false);
        image_->setCornerRadius(kRadius);
        image_->set_parent(*this);
        if (veiled) {
            icon_ = Gtk::make_managed<PermissionAssetIcon>("file-picker-icon", "photo", 24);
            icon_->setForeground(white(0.82));
            icon_->set_parent(*this);
        }
        // The children must be unparented before the widget is finalized. The destructor calls
        // release() too, which is harmless because the first call clears both pointers.
        signal_destroy().connect([this] { release(); });
    }
    ~DeleteConfirmationThumbnail() override { release(); }

protected:
    void measure_vfunc(Gtk::Orientation o, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        // Rounded the same way as in the sheet's allocation, so the space given is never below
        // this minimum.
        minimum = natural = static_cast<int>(std::round(o == Gtk::Orientation::HORIZONTAL ? size_.width : size_.height));
        minimumBaseline = naturalBaseline = -1;
    }
    void size_allocate_vfunc(int width, int height, int) override {
        if (image_) image_->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
        // Centres the 24 by 24 icon whatever the frame's size.
        if (icon_) icon_->size_allocate(Gtk::Allocation((width - 24) / 2, (height - 24) / 2, 24, 24), -1);
    }
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        GtkSnapshot* s = snapshot->gobj();
        const Rect b{0, 0, double(get_width()), double(get_height())};
        const VelraShape shape = VelraShape::roundedRectangle(kRadius, true);
        const GskRoundedRect rounded = shape.roundedClip(b);
        GdkRGBA shadow{0, 0, 0, 0.24f};
        // Appended before the image so that it lies beneath it.
        gtk_snapshot_append_outset_shadow(s, &rounded, &shadow, 0, 3, 0, static_cast<float>(gskBlurRadius(7)));
        if (image_) snapshot_child(*image_, snapshot);
        if (icon_) {
            // The veil is a plain rectangle, so it is clipped to the rounded corners. The icon
            // follows after the pop and stays undimmed on top.
            gtk_snapshot_push_rounded_clip(s, &rounded);
            GdkRGBA veil{0, 0, 0, 0.2f};
            gtk_snapshot_append_color(s, &veil, &rounded.bounds);
            gtk_snapshot_pop(s);
            snapshot_child(*icon_, snapshot);
        }
        // One unit larger than the picture on each side, leaving room for the antialiased edge of
        // the stroke.
        const graphene_rect_t area = GRAPHENE_RECT_INIT(-1, -1, float(b.width + 2), float(b.height + 2));
        cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), s, &area);
        // Inset by half the line width, so the 0.5 line covers 0 to 0.5 from the edge and stays
        // inside the picture's bounds.
        shape.addPath(cr, b.insetBy(0.25, 0.25));
        cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
        cairo_set_line_width(cr, 0.5);
        cairo_stroke(cr);
        cairo_destroy(cr);
    }

private:
    static constexpr double kRadius = 12;
    void release() {
        // The parent check keeps a child that has already been moved or unparented from being
        // unparented again.
        if (image_ && image_->get_parent() == this) image_->unparent();
        if (icon_ && icon_->get_parent() == this) icon_->unparent();
        image_ = nullptr;
        icon_ = nullptr;
    }
    VelraPagePreviewImage* image_;
    Size size_;
    PermissionAssetIcon* icon_ = nullptr;
};

}  // namespace

// The arguments are moved into the members first, so the body reads candidate_, close_ and
// confirm_, never the emptied parameters.
DeleteConfirmationSheet::DeleteConfirmationSheet(DeleteConfirmationCandidate candidate, std::function<void()> close,
                                                 std::function<void()> confirm)
    : Glib::ObjectBase("DeleteConfirmationSheet"),
      candidate_(std::move(candidate)),
      close_(std::move(close)),
      confirm_(std::move(confirm)) {
    const Gdk::RGBA red = colorFromHex("EC0000");
    background_ = popupSheetBackground();
    adopt(*background_);

    auto* badgeIcon = Gtk::make_managed<PermissionAssetIcon>("delete-screenshot-icon", "trash", 20);
    badgeIcon->setForeground(red);
    badge_ = Gtk::make_managed<ShapeBin>(*badgeIcon, VelraShape::circle(), ShapeFill::solid(withOpacity(red, 0.16)),
                                         withOpacity(red, 0.1), 40, 40);
    adopt(*badge_);

    titleLabel_ = makeTextLabel(candidate_.title, {16, PANGO_WEIGHT_NORMAL, white(0.8), 0, TextStyle::Lines::singleLine});
    adopt(*titleLabel_);
    detailLabel_ = makeTextLabel(candidate_.detail, {14, PANGO_WEIGHT_NORMAL, white(0.3), 1, TextStyle::Lines::wrapped});
    adopt(*detailLabel_);

    const auto closeStyled = popupSheetCloseButton([this] {
        if (close_) close_();
    });
    closeButton_ = closeStyled.button;
    closeRegion_ = closeStyled.region;
    // Only the region becomes a direct child and gets a place in the layout; the button is kept
    // just for reference.
    adopt(*closeRegion_);

    thumbnail_ = Gtk::make_managed<VelraPagePreviewImage>();
    thumbnail_->setSource(candidate_.image);
    // The frame's size comes from the same previewSize() call that allocation repeats, so
    // candidate_ must keep its image for both to agree.
    thumbnailFrame_ = Gtk::make_managed<DeleteConfirmationThumbnail>(*thumbnail_, candidate_.previewSize(),
                                                                     !candidate_.presentsSourceThumbnail);
    adopt(*thumbnailFrame_);

    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    column->set_valign(Gtk::Align::CENTER);
    column->append(*makeTextLabel(candidate_.previewTitle, {16, PANGO_WEIGHT_NORMAL, white(0.5)}));
    column->append(*makeTextLabel(candidate_.previewName, {16, PANGO_WEIGHT_NORMAL, white(0.9)}));
    auto* moving = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    auto* trash = Gtk::make_managed<PermissionAssetIcon>("delete-screenshot-icon", "trash", 16);
    trash->setForeground(white(0.5));
    trash->set_valign(Gtk::Align::CENTER);
    moving->append(*trash);
    moving->append(*makeTextLabel("Moving to trash", {16, PANGO_WEIGHT_NORMAL, white(0.5)}));
    column->append(*moving);
    previewColumn_ = column;
    adopt(*previewColumn_);

    // Captures its own copy of the confirm function rather than `this`, so a completed slide
    // reaches it without going through the sheet's members.
    slider_ = Gtk::make_managed<ScreenshotDeleteSlider>(ScreenshotDeleteSliderLabels{}, [confirm = confirm_] {
        if (confirm) confirm();
    });
    adopt(*slider_);
    // Children go when the widget is disposed, which for a managed sheet comes before the destructor.
    signal_destroy().connect([this] { releaseChildren(); });
}

DeleteConfirmationSheet::~DeleteConfirmationSheet() { releaseChildren(); }

// Adoption order is also paint order: a child adopted later is drawn over earlier ones.
void DeleteConfirmationSheet::adopt(Gtk::Widget& child) {
    child.set_parent(*this);
    children_.push_back(&child);
}

void DeleteConfirmationSheet::releaseChildren() {
    // Clearing the list afterwards makes the second call, from the destructor, do nothing.
    for (auto* child : children_)
        if (child->get_parent() == this) child->unparent();
    children_.clear();
}

Gtk::SizeRequestMode DeleteConfirmationSheet::get_request_mode_vfunc() const {
    // Neither dimension depends on the other, as measure_vfunc ignores the size it is given.
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void DeleteConfirmationSheet::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                            int& minimumBaseline, int& naturalBaseline) const {
    minimum = natural = static_cast<int>(orientation == Gtk::Orientation::HORIZONTAL ? kWidth : kHeight);
    minimumBaseline = naturalBaseline = -1;
}

void DeleteConfirmationSheet::size_allocate_vfunc(int width, int height, int) {
    // After releaseChildren() the member pointers may dangle, and the empty list is the sign not
    // to touch them.
    if (children_.empty()) return;
    background_->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
    badge_->size_allocate(Gtk::Allocation(20, 20, 40, 40), -1);
    // The text starts 10 below the badge's top. The detail follows the measured title: with a
    // title 20 high it lies at 30 + 20 + 6 = 56.
    int y = 20 + 10;
    const int titleHeight = heightFor(*titleLabel_, kColumnWidth);
    titleLabel_->size_allocate(Gtk::Allocation(kColumnX, y, kColumnWidth, titleHeight), -1);
    y += titleHeight + 6;
    detailLabel_->size_allocate(Gtk::Allocation(kColumnX, y, kColumnWidth, heightFor(*detailLabel_, kColumnWidth)), -1);
    closeRegion_->size_allocate(Gtk::Allocation(width - 20 - 30, 20, 30, 30), -1);

    const int cardY = height - kCardBottomInset - kCardHeight;
    // A 1600 by 1000 screenshot is scaled by 157 / 1600 to about 157 by 98. It then sits at x =
    // 18, 10 below the card's top, and the text column starts at 18 + 157 + 14 = 189.
    const Size thumb = candidate_.previewSize();
    const int tw = static_cast<int>(std::round(thumb.width)), th = static_cast<int>(std::round(thumb.height));
    const int thumbX = kCardX + kCardLeading;
    thumbnailFrame_->size_allocate(Gtk::Allocation(thumbX, cardY + (kCardHeight - th) / 2, tw, th), -1);
    const int columnX = thumbX + tw + kCardSpacing;
    // What is left up to the card's trailing inset at x = 382: 193 beside a thumbnail 157 wide,
    // and still 150 beside the widest source thumbnail of 200.
    const int columnWidth = std::max(0, kCardX + kCardWidth - kCardTrailing - columnX);
    const int columnHeight = heightFor(*previewColumn_, columnWidth);
    previewColumn_->size_allocate(Gtk::Allocation(columnX, cardY + (kCardHeight - columnHeight) / 2, columnWidth, columnHeight), -1);

    // Its top is 70 above the sheet's bottom, which kCardBottomInset relies on; change the two
    // together.
    slider_->size_allocate(Gtk::Allocation(10, height - 10 - 60, 384, 60), -1);
}

void DeleteConfirmationSheet::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    // Comes first, since everything after it is painted over the frame.
    snapshotPopupSheetFrame(*this, *background_, snapshot);
    // The preview card.
    const Rect card{double(kCardX), get_height() - double(kCardBottomInset + kCardHeight), double(kCardWidth),
                    double(kCardHeight)};
    // The margin of 1 on each side holds the part of the 1 wide border that may fall outside the
    // card.
    const graphene_rect_t area = GRAPHENE_RECT_INIT(float(card.x - 1), float(card.y - 1), float(card.width + 2),
                                                    float(card.height + 2));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
    // The card is painted, not a widget, so its rectangle has to use the same constants as
    // size_allocate_vfunc for the thumbnail and text to land inside it.
    ShapeSurface::draw(cr, VelraShape::roundedRectangle(22, true), card,
                       ShapeFill::verticalGradient(white(0.06), white(0.22)), ShapeStroke{white(0.08), 1});
    cairo_destroy(cr);
    for (auto* child : children_)
        if (child != background_) snapshot_child(*child, snapshot);
}

}  // namespace velra
