/*
 * Lays out and paints the permission sheet by hand at one fixed size. The constructor builds the
 * children and records them in children_, which painting and teardown both walk. setHelpText swaps
 * the two icon rows for an explanation and queues an allocation; that allocation decides whether
 * the body text still fits above the explanation, and the snapshot leaves the body out when it
 * does not. The buttons only call the callbacks given at construction, so closing and allowing are
 * the owner's work.
 */
#include "capture/PermissionSetupSheet.h"

#include <gtk/gtk.h>
#include <gtkmm/box.h>

#include <algorithm>

#include "capture/PermissionSetupSheetModel.h"
#include "ui/ColorFromHex.h"
#include "ui/EffectBin.h"
#include "ui/PermissionAssetIcon.h"
#include "ui/PopupSheet.h"
#include "ui/PopupSheetOverlay.h"
#include "ui/PermissionPressButtonStyle.h"
#include "ui/ShapeBin.h"
#include "ui/TextLabel.h"
#include "ui/VelraShape.h"

namespace velra {

namespace {

constexpr double kWidth = PermissionSetupOverlayModel::kSheetWidth;
constexpr double kHeight = PermissionSetupOverlayModel::kSheetHeight;
// The left inset, the badge's width and the gap after it: the text column starts at 72.
constexpr int kColumnX = 20 + 40 + 12;
constexpr int kColumnWidth = 274;
// One-line rows may run on to the sheet's right inset: the desktop's fonts are wider than the
// column was measured for, and a row is never wrapped.
constexpr int kRowWidth = static_cast<int>(kWidth) - kColumnX - 20;


Gtk::Label* makeLabel(const std::string& text, double size, PangoWeight weight, const Gdk::RGBA& colour,
                      double lineSpacing, bool wraps) {
    return makeTextLabel(text, {size, weight, colour, lineSpacing,
                                wraps ? TextStyle::Lines::wrapped : TextStyle::Lines::singleLine});
}

PermissionAssetIcon* makeIcon(const PermissionIconName& name, double size, const Gdk::RGBA& colour) {
    auto* icon = Gtk::make_managed<PermissionAssetIcon>(name.asset, name.fallback, size);
    icon->setForeground(colour);
    return icon;
}

// Gives the natural height at a fixed width, which for a wrapped label grows with the number of
// lines.
int heightFor(Gtk::Widget& w, int width) {
    int min = 0, nat = 0, b1 = 0, b2 = 0;
    w.measure(Gtk::Orientation::VERTICAL, width, min, nat, b1, b2);
    return nat;
}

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
                                         ShapeFill::solid(withOpacity(colorFromHex(content.badgeFill), content.badgeFillOpacity)),
                                         withOpacity(colorFromHex(content.badgeAccent), 0.22), 40, 40);
    adopt(*badge_);

    titleLabel_ = makeLabel(content.title, 16, PANGO_WEIGHT_NORMAL, white(0.8), 2, true);
    adopt(*titleLabel_);
    bodyLabel_ = makeLabel(content.body, 14, PANGO_WEIGHT_NORMAL, white(0.3), 1, true);
    adopt(*bodyLabel_);

    // Icons and text become separate children, so the text starts at the same x in both rows
    // however many icons stand before it.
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
    // The rows show first; setHelpText keeps rows and help from being visible together.
    helpLabel_->set_visible(false);
    adopt(*helpLabel_);

    const auto closeStyled = popupSheetCloseButton([this] {
        if (close_) close_();
    });
    closeButton_ = closeStyled.button;
    // The region is what the sheet parents and allocates; the button inside it is kept as a
    // separate pointer. The Allow button below is handled the same way.
    closeRegion_ = closeStyled.region;
    adopt(*closeRegion_);

    auto* allowRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    allowRow->append(*makeIcon({"permission_allow", "circle.inset.filled"}, 16, colorFromHex("000000")));
    allowRow->append(*makeLabel("Allow Permission", 16, PANGO_WEIGHT_SEMIBOLD, colorFromHex("000000"), 0, false));
    // The 384 by 60 must match the allocation of allowRegion_ in size_allocate_vfunc, so change
    // both together.
    auto* pill = Gtk::make_managed<ShapeBin>(*allowRow, VelraShape::roundedRectangle(30, true), ShapeFill::solid(white(0.94)),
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

// Called on the destroy signal and from the destructor. The parent test passes over a child that
// has already left the sheet, and the emptied list makes the second call do nothing.
void PermissionSetupSheet::releaseChildren() {
    for (auto* child : children_)
        if (child->get_parent() == this) child->unparent();
    children_.clear();
}

// The sheet is no container, so it must itself allocate, paint and unparent what it adopts. The
// order of these calls is also the paint order of the children after the background.
void PermissionSetupSheet::adopt(Gtk::Widget& child) {
    child.set_parent(*this);
    children_.push_back(&child);
}

// Tells the outcome of the last allocation, so after setHelpText it is current only once the sheet
// has been laid out again.
bool PermissionSetupSheet::showsBody() const { return !bodyHidden_; }

void PermissionSetupSheet::setHelpText(const std::string& text) {
    helpLabel_->set_text(text);
    helpLabel_->set_visible(!text.empty());
    for (auto& row : rows_) {
        row.icons->set_visible(text.empty());
        row.text->set_visible(text.empty());
    }
    // The text moves the content but never the sheet's own size, so a new allocation is enough.
    queue_allocate();
}

Gtk::SizeRequestMode PermissionSetupSheet::get_request_mode_vfunc() const {
    // Holds because measure_vfunc ignores the size offered for the other direction.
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

    // With a title 22 high and a body 40 high, the body starts at 30 + 22 + 6 = 58, and the help
    // or the first row at 58 + 40 + 12 = 110.
    int y = 20 + 10;
    const int titleHeight = heightFor(*titleLabel_, kColumnWidth);
    titleLabel_->size_allocate(Gtk::Allocation(kColumnX, y, kColumnWidth, titleHeight), -1);
    y += titleHeight + 6;
    const int bodyHeight = heightFor(*bodyLabel_, kColumnWidth);
    bodyLabel_->size_allocate(Gtk::Allocation(kColumnX, y, kColumnWidth, bodyHeight), -1);
    // Nothing may run under the Allow button: help that would is given the body's place (it says
    // what to do now, which matters more than what the permission is).
    const int contentBottom = height - 10 - 60 - 10;
    // Decided anew each time, so a shorter or cleared help text brings the body back.
    bodyHidden_ = false;
    if (helpLabel_->get_visible()) {
        const int helpHeight = heightFor(*helpLabel_, kRowWidth);
        // In a sheet 300 high the content ends at 220. With the body at 58 and 40 high, help of
        // 110 ends exactly there and fits, while 111 hides the body and moves up to 58. Help too
        // tall even for that place is not shortened.
        if (y + bodyHeight + 12 + helpHeight > contentBottom) bodyHidden_ = true;
        const int helpY = bodyHidden_ ? y : y + bodyHeight + 12;
        helpLabel_->size_allocate(Gtk::Allocation(kColumnX, helpY, kRowWidth, helpHeight), -1);
    } else {
        y += bodyHeight + 12;
        for (auto& row : rows_) {
            // At least 17, the icons' size, so a lower line of text does not squeeze them.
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
    snapshotPopupSheetFrame(*this, *background_, snapshot);
    // The background is passed over because the frame helper above was given it. A hidden body is
    // still a visible, allocated widget; leaving it out here is all that hides it, which avoids
    // changing visibility during an allocation.
    for (auto* child : children_)
        if (child != background_ && !(bodyHidden_ && child == bodyLabel_)) snapshot_child(*child, snapshot);
}

}  // namespace velra
