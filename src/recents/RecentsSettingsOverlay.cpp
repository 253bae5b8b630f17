/*
 * Draws the recents settings sheet and connects its controls to RecentsSettingsModel. A click goes
 * to the model, and a changed draft comes back through observers: the switcher slides to the new
 * label while the sheet decides again whether Apply is lit. The overlay watches the presented flag
 * through its overlay model, builds the sheet when there is something to display, drops it when
 * there is not, and tells its base frame whether to show it. The widgets parent their children by
 * hand, so their clean-up runs from the destroy signal as well as the destructor and has to
 * tolerate running twice.
 */
#include "recents/RecentsSettingsOverlay.h"

#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <pango/pangocairo.h>

#include <cmath>

#include "ui/MacCursorRegionView.h"
#include "ui/RendererCache.h"
#include "ui/ColorFromHex.h"
#include "ui/ContentShapeButton.h"
#include "ui/EffectBin.h"
#include "ui/PermissionAssetIcon.h"
#include "ui/PermissionPressButtonStyle.h"
#include "ui/PopupSheet.h"
#include "ui/ScaleOnlyBounceButtonStyle.h"
#include "ui/ShapeBin.h"
#include "ui/ShapeSurface.h"
#include "ui/TextLabel.h"
#include "ui/VelraShape.h"

namespace velra {

namespace {

constexpr double kSwitcherWidth = 194, kSwitcherHeight = 40;
// Two 36-point chevron frames and the 1-point divider between them: 36 + 1 + 36 = 73. Change these
// together with chevron() and the divider.
constexpr double kPairWidth = 73, kPairHeight = 32;
// In the 404-point sheet a row leaves (404 - 374) / 2 = 15 points on either side.
constexpr double kRowWidth = 374, kRowHeight = 50;
const Animation& periodAnimation() {
    // Built on the first call and shared afterwards; a change of period takes 0.28 seconds.
    static const Animation a = Animation::timingCurve(kRevealEasing, 0.28);
    return a;
}



// An icon of the sheet's rows: the asset when the bundle has it, else the symbol at 14.4 points in
// white at 0.46, in a 20-point frame.
PermissionAssetIcon* rowIcon(const char* asset, const char* symbol) {
    auto* icon = Gtk::make_managed<PermissionAssetIcon>(asset, symbol, 20);
    icon->setForeground(white(0.46));
    icon->set_valign(Gtk::Align::CENTER);
    return icon;
}

Gtk::Label* rowText(const char* text) {
    auto* label = makeTextLabel(text, {16, PANGO_WEIGHT_NORMAL, white(0.82)});
    label->set_valign(Gtk::Align::CENTER);
    return label;
}

// A 1-point line is centred on its path, so the path is moved in by 0.5: at the left edge the line
// then covers 0 to 1 instead of -0.5 to 0.5, half of it outside the widget.
void strokeInside(cairo_t* cr, const VelraShape& shape, const Rect& r, const Gdk::RGBA& colour) {
    shape.addPath(cr, r.insetBy(0.5, 0.5));
    gdk_cairo_set_source_rgba(cr, colour.gobj());
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

// A 20 × 20 symbol in a frame of its own size, for the chevrons (15 points, medium).
PermissionAssetIcon* chevron(const char* symbol) {
    auto* icon = Gtk::make_managed<PermissionAssetIcon>(symbol, symbol, 15);
    icon->set_size_request(36, 32);
    return icon;
}

}  // namespace

// ---- Period switcher ----

RetentionPeriodSwitcher::RetentionPeriodSwitcher(RecentsSettingsModel& model)
    : Glib::ObjectBase("RetentionPeriodSwitcher"),
      model_(model),
      shown_(model.draftRetentionPeriod()),
      previous_(model.draftRetentionPeriod()),
      ticker_(*this, [this] { return transition_.isAnimating(); }) {
    auto* pair = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    auto* leftIcon = chevron("chevron.left");
    auto* rightIcon = chevron("chevron.right");
    leftIcon_ = leftIcon;
    rightIcon_ = rightIcon;
    // The button carries the accessible name and description; the region is what goes into the box
    // and is made insensitive at the ends.
    auto left = ScaleOnlyBounceButtonStyle::lively().makeButton(*leftIcon, [this] { model_.step(-1); });
    auto right = ScaleOnlyBounceButtonStyle::lively().makeButton(*rightIcon, [this] { model_.step(+1); });
    left_ = left.button;
    right_ = right.button;
    // Named as the export panel's choices are; the period they step is their description.
    left_->setAccessibleName("Auto delete: previous choice");
    right_->setAccessibleName("Auto delete: next choice");
    leftRegion_ = left.region;
    rightRegion_ = right.region;
    auto* divider = Gtk::make_managed<ShapeSurface>(VelraShape::capsule(), ShapeFill::solid(white(0.07)));
    divider->set_size_request(1, 20);
    divider->set_valign(Gtk::Align::CENTER);
    pair->append(*leftRegion_);
    pair->append(*divider);
    pair->append(*rightRegion_);
    pair_ = Gtk::make_managed<ShapeBin>(*pair, VelraShape::capsule(), ShapeFill::solid(white(0.1)), white(0.06),
                                        int(kPairWidth), int(kPairHeight));
    pair_->set_parent(*this);
    // The handler uses this widget's children, so release() has to cut the connection before it
    // lets go of them.
    draftChange_ = model_.draft().observe([this](const RecentRetentionPeriod& p) { periodChanged(p); });
    signal_destroy().connect([this] { release(); });
    // Nothing has changed yet, and periodChanged() ignores the period already shown, so the first
    // colours, sensitivity and description are set by hand.
    refreshChevrons();
}

RetentionPeriodSwitcher::~RetentionPeriodSwitcher() { release(); }

// Runs on destroy and again from the destructor. The second run finds a cut connection and a null
// pair_ and does nothing. The parent check skips a pair that has already been detached.
void RetentionPeriodSwitcher::release() {
    draftChange_.disconnect();
    if (pair_ && pair_->get_parent() == this) pair_->unparent();
    pair_ = nullptr;
}

// Starts the slide from the shown label to the new one. A change during a slide restarts it: the
// label that was entering becomes the leaving one, and the older leaving label is no longer drawn.
void RetentionPeriodSwitcher::periodChanged(RecentRetentionPeriod period) {
    if (period == shown_) return;
    previous_ = shown_;
    shown_ = period;
    // Read when the draft notifies, so the model has to set its direction before it changes the
    // draft.
    direction_ = model_.retentionTransitionDirection();
    // A finished slide rests at 1, and animateTo(1) from there would have no distance to cover, so
    // the value goes back to 0 first.
    transition_.set(0);
    transition_.animateTo(1, VelraPopupSheetSlide::animationFor(*this, periodAnimation()));
    refreshChevrons();
    // Comes after animateTo() because the ticker's condition asks whether transition_ is
    // animating.
    ticker_.kick();
}

// Brings both chevrons and their description in line with shown_. With three periods, index 0 dims
// the left icon, 2 dims the right and 1 dims neither. A period outside the list is coloured as
// index 0; whether a chevron takes clicks is the model's canStep() alone.
void RetentionPeriodSwitcher::refreshChevrons() {
    const int index = RecentsSettingsModel::index(shown_).value_or(0);
    // The cast holds because both icon pointers are set once, from chevron(), which returns this
    // type.
    static_cast<PermissionAssetIcon*>(leftIcon_)->setForeground(white(index >= 1 ? 0.58 : 0.18));
    static_cast<PermissionAssetIcon*>(rightIcon_)->setForeground(white(index <= 1 ? 0.58 : 0.18));
    leftRegion_->set_sensitive(model_.canStep(-1));
    rightRegion_->set_sensitive(model_.canStep(+1));
    // The period is drawn, not a label: screen readers hear it with the chevrons.
    const std::string period(RecentsSettingsModel::label(shown_));
    // The label is copied into a string because a string_view need not end in a null character,
    // which the C call requires. The -1 closes the call's argument list.
    for (ContentShapeButton* chevron : {left_, right_})
        gtk_accessible_update_property(GTK_ACCESSIBLE(chevron->gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                       period.c_str(), -1);
}

void RetentionPeriodSwitcher::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                            int& minimumBaseline, int& naturalBaseline) const {
    minimum = natural = static_cast<int>(orientation == Gtk::Orientation::HORIZONTAL ? kSwitcherWidth : kSwitcherHeight);
    minimumBaseline = naturalBaseline = -1;
}

void RetentionPeriodSwitcher::size_allocate_vfunc(int width, int height, int) {
    // The pair is gone after release().
    if (!pair_) return;
    // At 194 × 40 the pair sits at x = 194 - 73 - 4 = 117 and y = (40 - 32) / 2 = 4, which leaves
    // 4 points to the right, above and below.
    pair_->size_allocate(Gtk::Allocation(int(width - kPairWidth - 4), int((height - kPairHeight) / 2), int(kPairWidth),
                                         int(kPairHeight)),
                         -1);
}

void RetentionPeriodSwitcher::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const Rect b{0, 0, double(get_width()), double(get_height())};
    const VelraShape capsule = VelraShape::capsule();
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(b.width), float(b.height));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
    capsule.addPath(cr, b);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.38);
    // Keeps the capsule path so that cairo_clip() can use it. The clip stops a sliding label from
    // drawing outside the capsule.
    cairo_fill_preserve(cr);
    cairo_clip(cr);
    // The entering label rises from 7 points below (stepping right) or comes down from above
    // (stepping left); the leaving one moves on the other way, both fading.
    const double t = transition_.value();
    auto drawLabel = [&](RecentRetentionPeriod period, double opacity, double dy) {
        if (opacity <= 0) return;
        auto layout = create_pango_layout(Glib::ustring(std::string(RecentsSettingsModel::label(period))));
        Pango::FontDescription font;
        font.set_family("system-ui");
        // An absolute size is in device units, so the font resolution does not scale it and the
        // text keeps fitting the fixed layout.
        font.set_absolute_size(16 * PANGO_SCALE);
        layout->set_font_description(font);
        // For a width of 194 this allows 101 points: text runs from 12 to 113 at most and stops 4
        // short of the pair at 117. Longer labels end in an ellipsis.
        layout->set_width(int((b.width - 12 - 81) * PANGO_SCALE));
        layout->set_ellipsize(Pango::EllipsizeMode::END);
        int w = 0, h = 0;
        layout->get_pixel_size(w, h);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.92 * opacity);
        cairo_move_to(cr, 12, (b.height - h) / 2 + dy);
        pango_cairo_show_layout(cr, layout->gobj());
    };
    // Cairo's y grows downwards. Stepping right with t = 0.25, the leaving label has opacity 0.75
    // and sits 1.75 points up, while the entering one has 0.25 and sits 5.25 points down. At t = 1
    // only the shown label is drawn, with no offset.
    if (t < 1) drawLabel(previous_, 1 - t, -7 * direction_ * t);
    drawLabel(shown_, t, 7 * direction_ * (1 - t));
    // The outline follows the capsule's edge, so the clip is lifted before it is stroked.
    cairo_reset_clip(cr);
    strokeInside(cr, capsule, b, colorFromHex("1C1C1C"));
    // The Cairo drawing is finished before the chevrons are added, so they land on top of it.
    cairo_destroy(cr);
    snapshot_child(*pair_, snapshot);
}

// ---- Sheet ----

// The Apply capsule: white at 0.94 while there is something to apply, else 0.3.
class RecentsSettingsSheet::ApplyLabel : public Gtk::Widget {
public:
    ApplyLabel() : Glib::ObjectBase("RecentsSettingsApplyLabel") {
        label_ = makeTextLabel("Apply changes", {16, PANGO_WEIGHT_MEDIUM, withOpacity(colorFromHex("000000"), 0.9)});
        label_->set_parent(*this);
        signal_destroy().connect([this] { release(); });
    }
    ~ApplyLabel() override { release(); }
    // Only the capsule's opacity depends on this, not the size, so a redraw is enough and no new
    // layout is asked for.
    void setLit(bool lit) {
        lit_ = lit;
        queue_draw();
    }

protected:
    void measure_vfunc(Gtk::Orientation o, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        // The same 384 × 60 that the sheet allocates to the Apply region.
        minimum = natural = o == Gtk::Orientation::HORIZONTAL ? 384 : 60;
        minimumBaseline = naturalBaseline = -1;
    }
    // Centres the text at its natural size. The width is measured first because the height is
    // asked for at that width; text 110 wide would start at (384 - 110) / 2 = 137.
    void size_allocate_vfunc(int width, int height, int) override {
        if (!label_) return;
        int min = 0, w = 0, h = 0, b1 = 0, b2 = 0;
        label_->measure(Gtk::Orientation::HORIZONTAL, -1, min, w, b1, b2);
        label_->measure(Gtk::Orientation::VERTICAL, w, min, h, b1, b2);
        label_->size_allocate(Gtk::Allocation((width - w) / 2, (height - h) / 2, w, h), -1);
    }
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const Rect b{0, 0, double(get_width()), double(get_height())};
        const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(b.width), float(b.height));
        cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
        ShapeSurface::draw(cr, VelraShape::capsule(), b, ShapeFill::solid(white(lit_ ? 0.94 : 0.3)), std::nullopt);
        cairo_destroy(cr);
        if (label_) snapshot_child(*label_, snapshot);
    }

private:
    void release() {
        if (label_ && label_->get_parent() == this) label_->unparent();
        label_ = nullptr;
    }
    Gtk::Label* label_ = nullptr;
    bool lit_ = false;
};

RecentsSettingsSheet::RecentsSettingsSheet(RecentsSettingsModel& model, double sheetHeight)
    : Glib::ObjectBase("RecentsSettingsSheet"), model_(model), sheetHeight_(sheetHeight) {
    background_ = popupSheetBackground();
    adopt(*background_);

    badge_ = Gtk::make_managed<ShapeBin>(*rowIcon("recent-settings-popup-icon", "gearshape"), VelraShape::circle(),
                                         ShapeFill::solid(withOpacity(colorFromHex("757575"), 0.16)), white(0.1), 40, 40);
    adopt(*badge_);
    title_ = makeTextLabel("Settings", {16, PANGO_WEIGHT_NORMAL, white(0.8)});
    adopt(*title_);
    const auto close = popupSheetCloseButton([this] { model_.close(); });
    closeButton_ = close.button;
    closeRegion_ = close.region;
    adopt(*closeRegion_);

    auto* autoDelete = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 11);
    autoDelete->set_margin_start(15);
    // Equals the gap above and below the 40-point switcher in the 50-point row, (50 - 40) / 2 = 5.
    autoDelete->set_margin_end(5);
    autoDelete->append(*rowIcon("recent-settings-auto-delete-icon", "trash"));
    auto* autoDeleteText = rowText("Auto delete");
    // The text takes the spare width, which pushes the switcher to the row's end: 374 - 15 - 5 -
    // 20 - 194 - 2 × 11 leaves 118 points for it.
    autoDeleteText->set_hexpand(true);
    autoDelete->append(*autoDeleteText);
    switcher_ = Gtk::make_managed<RetentionPeriodSwitcher>(model_);
    switcher_->set_valign(Gtk::Align::CENTER);
    autoDelete->append(*switcher_);
    autoDeleteRow_ = Gtk::make_managed<ShapeBin>(*autoDelete, VelraShape::roundedRectangle(25, true),
                                                 ShapeFill::solid(colorFromHex("171717")), colorFromHex("1C1C1C"),
                                                 int(kRowWidth), int(kRowHeight), ShapeBin::ChildPlacement::fills);
    adopt(*autoDeleteRow_);

    auto* folder = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 11);
    folder->set_margin_start(15);
    folder->set_margin_end(15);
    folder->append(*rowIcon("locate-in-finder-icon", "folder"));
    folder->append(*rowText("Open Velra Folder"));
    auto* folderPill = Gtk::make_managed<ShapeBin>(*folder, VelraShape::roundedRectangle(25, true),
                                                   ShapeFill::solid(colorFromHex("171717")), colorFromHex("1C1C1C"),
                                                   int(kRowWidth), int(kRowHeight), ShapeBin::ChildPlacement::fills);
    // The whole pill is the button's content, unlike the auto-delete row, where only the chevrons
    // act.
    const auto folderButton = ScaleOnlyBounceButtonStyle::lively().makeButton(*folderPill, [this] { model_.openShotsFolder(); });
    folderButton_ = folderButton.button;
    folderRegion_ = folderButton.region;
    adopt(*folderRegion_);

    applyLabel_ = Gtk::make_managed<ApplyLabel>();
    const auto apply = PermissionPressButtonStyle{}.makeButton(*applyLabel_, [this] { model_.apply(); });
    applyButton_ = apply.button;
    applyRegion_ = apply.region;
    adopt(*applyRegion_);

    connections_.push_back(model_.draft().observe([this](const RecentRetentionPeriod&) { refreshApply(); }));
    // Sets the first look of Apply, which must wait until applyLabel_ and applyRegion_ exist.
    refreshApply();
    signal_destroy().connect([this] { releaseChildren(); });
}

RecentsSettingsSheet::~RecentsSettingsSheet() { releaseChildren(); }

// Parents a child and records it for releaseChildren(). The order of the calls is also the order
// in which the children are painted.
void RecentsSettingsSheet::adopt(Gtk::Widget& child) {
    child.set_parent(*this);
    children_.push_back(&child);
}

// Cuts the observers first, since they reach into the children about to be detached. Both lists
// end up empty, so a second run does nothing and size_allocate_vfunc() can tell that the children
// are gone.
void RecentsSettingsSheet::releaseChildren() {
    for (auto& c : connections_) c.disconnect();
    connections_.clear();
    for (auto* child : children_)
        if (child->get_parent() == this) child->unparent();
    children_.clear();
}

// Changes the look and the sensitivity together, so a dimmed capsule does not take clicks.
void RecentsSettingsSheet::refreshApply() {
    // The saved period changes only together with a draft (Apply), so the draft is enough to watch.
    const bool lit = model_.canApply();
    applyLabel_->setLit(lit);
    applyRegion_->set_sensitive(lit);
}

// Neither dimension depends on the other; measure_vfunc() ignores the size it is given.
Gtk::SizeRequestMode RecentsSettingsSheet::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void RecentsSettingsSheet::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                         int& minimumBaseline, int& naturalBaseline) const {
    minimum = natural = static_cast<int>(orientation == Gtk::Orientation::HORIZONTAL ? kWidth : sheetHeight_);
    minimumBaseline = naturalBaseline = -1;
}

void RecentsSettingsSheet::size_allocate_vfunc(int width, int height, int) {
    // The member pointers are not cleared by releaseChildren(); the empty list is the sign not to
    // use them.
    if (children_.empty()) return;
    background_->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
    badge_->size_allocate(Gtk::Allocation(20, 20, 40, 40), -1);
    int min = 0, nat = 0, b1 = 0, b2 = 0;
    title_->measure(Gtk::Orientation::VERTICAL, -1, min, nat, b1, b2);
    // The title starts 11 points right of the badge, at x = 71, and is centred on the badge's 40
    // points: a height of 20 gives y = 30.
    title_->size_allocate(Gtk::Allocation(20 + 40 + 11, 20 + (40 - nat) / 2, 200, nat), -1);
    closeRegion_->size_allocate(Gtk::Allocation(width - 20 - 30, 20, 30, 30), -1);
    // 60 for the header, then 20, 50, 10, 50, 30, 60 and 10, from the top of a 290-point sheet;
    // a taller or shorter sheet keeps the stack centred.
    const int top = (height - 290) / 2;
    const int rowX = (width - int(kRowWidth)) / 2;
    // At a height of 290, top is 0: the rows span 80 to 130 and 140 to 190, and Apply 220 to 280.
    // At 330, top is 20 and all three move down by 20, while the badge, title and close button
    // stay put.
    autoDeleteRow_->size_allocate(Gtk::Allocation(rowX, top + 80, int(kRowWidth), int(kRowHeight)), -1);
    folderRegion_->size_allocate(Gtk::Allocation(rowX, top + 140, int(kRowWidth), int(kRowHeight)), -1);
    applyRegion_->size_allocate(Gtk::Allocation((width - 384) / 2, top + 220, 384, 60), -1);
}

void RecentsSettingsSheet::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    // The background is handed to the frame drawing here, so the loop below leaves it out and
    // paints the others over it.
    snapshotPopupSheetFrame(*this, *background_, snapshot);
    for (auto* child : children_)
        if (child != background_) snapshot_child(*child, snapshot);
}

// ---- Overlay ----

RecentsSettingsOverlay::RecentsSettingsOverlay(RecentsSettingsModel& model, double height, double bottomInset,
                                               double sheetHeight, double hiddenClearance)
    : Glib::ObjectBase("RecentsSettingsOverlay"),
      PopupSheetOverlayFrame(RecentsSettingsSheet::kWidth, sheetHeight, hiddenClearance, height, bottomInset,
                             [this] { model_.close(); }),
      model_(model),
      sheetHeight_(sheetHeight),
      overlayModel_(sheetHeight, hiddenClearance) {
    // Connected before presentation is followed, so the first change already reaches
    // modelChanged().
    modelChange_ = overlayModel_.signalChanged().connect([this](bool animated) { modelChanged(animated); });
    followFromFirstMap<bool>(model_.isPresented(), [this](const bool& presented) { follow(presented); });
    signal_destroy().connect([this] { disconnectAll(); });
}

RecentsSettingsOverlay::~RecentsSettingsOverlay() { disconnectAll(); }

// Only forgets the sheet; the widget itself was handed to the base frame by setSheet().
void RecentsSettingsOverlay::disconnectAll() {
    modelChange_.disconnect();
    sheet_ = nullptr;
}

// The sheet needs no data of its own, so an empty value stands for shown and no value for hidden.
void RecentsSettingsOverlay::follow(bool presented) {
    if (presented) overlayModel_.follow(std::monostate{});
    else overlayModel_.follow(std::nullopt);
}

// Whether a sheet exists and whether it is visible are separate questions, so a sheet can still be
// there while it slides away. One built after a drop starts from the model's current draft.
void RecentsSettingsOverlay::modelChanged(bool animated) {
    const bool wantsSheet = overlayModel_.displayed().has_value();
    if (wantsSheet && !sheet_) {
        sheet_ = Gtk::make_managed<RecentsSettingsSheet>(model_, sheetHeight_);
        setSheet(sheet_);
    } else if (!wantsSheet && sheet_) {
        sheet_ = nullptr;
        setSheet(nullptr);
    }
    // Comes last so that a sheet just created is already in the frame when it is told to appear.
    present(overlayModel_.isSheetVisible(), animated);
}

}  // namespace velra
