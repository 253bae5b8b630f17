#include "capture/PermissionSetupSheet.h"

#include <gtk/gtk.h>
#include <gtkmm/box.h>

#include <algorithm>

#include "capture/PermissionSetupSheetModel.h"
#include "ui/ColorFromHex.h"
#include "ui/EffectBin.h"
#include "ui/PermissionAssetIcon.h"
#include "ui/PopupSheet.h"
#include "ui/PermissionPressButtonStyle.h"
#include "ui/VelraShape.h"

namespace velra {

namespace {

constexpr double kWidth = PermissionSetupOverlayModel::kSheetWidth;
constexpr double kHeight = PermissionSetupOverlayModel::kSheetHeight;
constexpr int kColumnX = 20 + 40 + 12;
constexpr int kColumnWidth = 274;
// One-line rows may run on to the sheet's right inset: the desktop's fonts are wider than the
// column was measured for, and a row is never wrapped.
constexpr int kRowWidth = static_cast<int>(kWidth) - kColumnX - 20;

Gdk::RGBA white(double opacity) { return withOpacity(colorFromHex("FFFFFF"), opacity); }

Gtk::Label* makeLabel(const std::string& text, double size, PangoWeight weight, const Gdk::RGBA& colour,
                      double lineSpacing, bool wraps) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_xalign(0);
    label->set_yalign(0);
    if (wraps) {
        label->set_wrap(true);
        label->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    } else {
        label->set_single_line_mode(true);
        label->set_ellipsize(Pango::EllipsizeMode::END);
    }
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_size_new_absolute(static_cast<int>(size * PANGO_SCALE)));
    pango_attr_list_insert(attrs, pango_attr_weight_new(weight));
    pango_attr_list_insert(attrs, pango_attr_foreground_new(static_cast<guint16>(colour.get_red() * 65535),
                                                            static_cast<guint16>(colour.get_green() * 65535),
                                                            static_cast<guint16>(colour.get_blue() * 65535)));
    pango_attr_list_insert(attrs, pango_attr_foreground_alpha_new(static_cast<guint16>(colour.get_alpha() * 65535)));
    if (lineSpacing > 0) {
        // Extra space between lines on top of the font's own line height.
        pango_attr_list_insert(
            attrs, pango_attr_line_height_new_absolute(static_cast<int>((size * 1.2 + lineSpacing) * PANGO_SCALE)));
    }
    gtk_label_set_attributes(label->gobj(), attrs);
    pango_attr_list_unref(attrs);
    return label;
}

PermissionAssetIcon* makeIcon(const PermissionIconName& name, double size, const Gdk::RGBA& colour) {
    auto* icon = Gtk::make_managed<PermissionAssetIcon>(name.asset, name.fallback, size);
    icon->setForeground(colour);
    return icon;
}

int heightFor(Gtk::Widget& w, int width) {
    int min = 0, nat = 0, b1 = 0, b2 = 0;
    w.measure(Gtk::Orientation::VERTICAL, width, min, nat, b1, b2);
    return nat;
}

// A shape filled (and optionally stroked) behind one child centred in it.
class ShapeBin : public Gtk::Widget {
public:
    ShapeBin(Gtk::Widget& child, VelraShape shape, Gdk::RGBA fill, std::optional<Gdk::RGBA> stroke, int width,
             int height)
        : Glib::ObjectBase("PermissionSetupShapeBin"),
          child_(&child),
          shape_(std::move(shape)),
          fill_(fill),
          stroke_(stroke),
          width_(width),
          height_(height) {
        child_->set_parent(*this);
        signal_destroy().connect([this] { release(); });
    }
    ~ShapeBin() override { release(); }
    void release() {
        if (child_ && child_->get_parent() == this) child_->unparent();
        child_ = nullptr;
    }

protected:
    void measure_vfunc(Gtk::Orientation o, int, int& minimum, int& natural, int& minBaseline,
                       int& natBaseline) const override {
        minimum = natural = o == Gtk::Orientation::HORIZONTAL ? width_ : height_;
        minBaseline = natBaseline = -1;
    }
    void size_allocate_vfunc(int width, int height, int) override {
        if (!child_) return;
        int min = 0, w = 0, h = 0, b1 = 0, b2 = 0;
        child_->measure(Gtk::Orientation::HORIZONTAL, -1, min, w, b1, b2);
        child_->measure(Gtk::Orientation::VERTICAL, w, min, h, b1, b2);
        child_->size_allocate(Gtk::Allocation((width - w) / 2, (height - h) / 2, w, h), -1);
    }
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const Rect b{0, 0, double(get_width()), double(get_height())};
        const graphene_rect_t area = GRAPHENE_RECT_INIT(-1, -1, float(b.width + 2), float(b.height + 2));
        cairo_t* cr = gtk_snapshot_append_cairo(snapshot->gobj(), &area);
        shape_.addPath(cr, b);
        gdk_cairo_set_source_rgba(cr, fill_.gobj());
        cairo_fill(cr);
        if (stroke_) {
            shape_.addPath(cr, b.insetBy(0.5, 0.5));
            gdk_cairo_set_source_rgba(cr, stroke_->gobj());
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
        cairo_destroy(cr);
        if (child_) snapshot_child(*child_, snapshot);
    }

private:
    Gtk::Widget* child_;
    VelraShape shape_;
    Gdk::RGBA fill_;
    std::optional<Gdk::RGBA> stroke_;
    int width_, height_;
};

}  // namespace

PermissionSetupSheet::PermissionSetupSheet(PermissionSetupKind kind, std::function<void()> close,
                                           std::function<void()> allow)
    : Glib::ObjectBase("PermissionSetupSheet"), kind_(kind), close_(std::move(close)), allow_(std::move(allow)) {
    const auto& content = permissionSetupSheetContent(kind);
    title_ = content.title;

    background_ = popupSheetBackground();
    adopt(*background_);

    auto* badgeIcon = makeIcon(content.badgeIcon, 20, colorFromHex(content.badgeAccent));
    badge_ = Gtk::make_managed<ShapeBin>(*badgeIcon, VelraShape::circle(),
                                         withOpacity(colorFromHex(content.badgeFill), content.badgeFillOpacity),
                                         withOpacity(colorFromHex(content.badgeAccent), 0.22), 40, 40);
    adopt(*badge_);

    titleLabel_ = makeLabel(content.title, 16, PANGO_WEIGHT_NORMAL, white(0.8), 2, true);
    adopt(*titleLabel_);
    bodyLabel_ = makeLabel(content.body, 14, PANGO_WEIGHT_NORMAL, white(0.3), 1, true);
    adopt(*bodyLabel_);

    auto addRow = [this](const char* text, const std::vector<PermissionIconName>& icons) {
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
        box->set_halign(Gtk::Align::END);
        box->set_valign(Gtk::Align::CENTER);
        for (const auto& icon : icons) box->append(*makeIcon(icon, 17, white(0.5)));
        auto* label = makeLabel(text, 14, PANGO_WEIGHT_NORMAL, white(0.5), 0, false);
        adopt(*box);
        adopt(*label);
        rows_.push_back({box, label});
    };
    addRow(content.row1Text, content.row1Icons);
    addRow(content.row2Text, {content.row2Icon});

    helpLabel_ = makeLabel("", 13, PANGO_WEIGHT_NORMAL, white(0.5), 1, true);
    helpLabel_->set_visible(false);
    adopt(*helpLabel_);

    const auto closeStyled = PermissionPressButtonStyle{}.makeButton(*popupSheetCloseButtonLabel(), [this] {
        if (close_) close_();
    });
    closeButton_ = closeStyled.button;
    closeRegion_ = closeStyled.region;
    adopt(*closeRegion_);

    auto* allowRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    allowRow->append(*makeIcon({"permission_allow", "circle.inset.filled"}, 16, colorFromHex("000000")));
    allowRow->append(*makeLabel("Allow Permission", 16, PANGO_WEIGHT_SEMIBOLD, colorFromHex("000000"), 0, false));
    auto* pill = Gtk::make_managed<ShapeBin>(*allowRow, VelraShape::roundedRectangle(30, true), white(0.94),
                                             std::nullopt, 384, 60);
    const auto allowStyled = PermissionPressButtonStyle{}.makeButton(*pill, [this] {
        if (allow_) allow_();
    });
    allowButton_ = allowStyled.button;
    allowRegion_ = allowStyled.region;
    adopt(*allowRegion_);
    // Children go when the widget is disposed, which for a managed sheet comes before the destructor.
    signal_destroy().connect([this] { releaseChildren(); });
}

PermissionSetupSheet::~PermissionSetupSheet() { releaseChildren(); }

void PermissionSetupSheet::releaseChildren() {
    for (auto* child : children_)
        if (child->get_parent() == this) child->unparent();
    children_.clear();
}

void PermissionSetupSheet::adopt(Gtk::Widget& child) {
    child.set_parent(*this);
    children_.push_back(&child);
}

void PermissionSetupSheet::setHelpText(const std::string& text) {
    helpLabel_->set_text(text);
    helpLabel_->set_visible(!text.empty());
    for (auto& row : rows_) {
        row.icons->set_visible(text.empty());
        row.text->set_visible(text.empty());
    }
    queue_allocate();
}

Gtk::SizeRequestMode PermissionSetupSheet::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void PermissionSetupSheet::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                         int& minimumBaseline, int& naturalBaseline) const {
    minimum = natural = static_cast<int>(orientation == Gtk::Orientation::HORIZONTAL ? kWidth : kHeight);
    minimumBaseline = naturalBaseline = -1;
}

void PermissionSetupSheet::size_allocate_vfunc(int width, int height, int) {
    background_->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
    badge_->size_allocate(Gtk::Allocation(20, 20, 40, 40), -1);

    int y = 20 + 10;
    const int titleHeight = heightFor(*titleLabel_, kColumnWidth);
    titleLabel_->size_allocate(Gtk::Allocation(kColumnX, y, kColumnWidth, titleHeight), -1);
    y += titleHeight + 6;
    const int bodyHeight = heightFor(*bodyLabel_, kColumnWidth);
    bodyLabel_->size_allocate(Gtk::Allocation(kColumnX, y, kColumnWidth, bodyHeight), -1);
    y += bodyHeight + 12;
    if (helpLabel_->get_visible()) {
        helpLabel_->size_allocate(Gtk::Allocation(kColumnX, y, kRowWidth, heightFor(*helpLabel_, kRowWidth)), -1);
    } else {
        for (auto& row : rows_) {
            const int rowHeight = std::max(heightFor(*row.text, kRowWidth), 17);
            row.text->size_allocate(Gtk::Allocation(kColumnX, y, kRowWidth, rowHeight), -1);
            // The icons end 6 points before the text, in the column under the badge.
            row.icons->size_allocate(Gtk::Allocation(kColumnX - 46, y, 40, rowHeight), -1);
            y += rowHeight + 12;
        }
    }
    closeRegion_->size_allocate(Gtk::Allocation(width - 20 - 30, 20, 30, 30), -1);
    allowRegion_->size_allocate(Gtk::Allocation(10, height - 10 - 60, 384, 60), -1);
}

void PermissionSetupSheet::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    GtkSnapshot* s = snapshot->gobj();
    const Rect b{0, 0, double(get_width()), double(get_height())};
    const VelraShape outline = VelraShape::roundedRectangle(38, true);
    const GskRoundedRect rounded = outline.roundedClip(b);
    GdkRGBA shadow{0, 0, 0, 0.32f};
    gtk_snapshot_append_outset_shadow(s, &rounded, &shadow, 0, 0, 0, static_cast<float>(gskBlurRadius(32.8)));
    snapshot_child(*background_, snapshot);
    const graphene_rect_t area = GRAPHENE_RECT_INIT(-1, -1, float(b.width + 2), float(b.height + 2));
    cairo_t* cr = gtk_snapshot_append_cairo(s, &area);
    outline.addPath(cr, b.insetBy(0.5, 0.5));
    cairo_set_source_rgba(cr, 1, 1, 1, 0.1);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_destroy(cr);
    for (auto* child : children_)
        if (child != background_) snapshot_child(*child, snapshot);
}

}  // namespace velra
