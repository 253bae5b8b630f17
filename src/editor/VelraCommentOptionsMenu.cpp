/*
 * Lays out, paints and animates a comment's options menu: title field, theme swatches and delete
 * row. Title and theme are read and written through bindings, while deletion and dismissal go out
 * through callbacks. The child widgets sit in column_, but the panel, shadow, row backgrounds and
 * divider are painted beneath them at fixed rectangles, so a row's size has to change in both
 * places. Two hover values and the opacity drive the ticker, which is kicked after an animation
 * starts. Escape is watched on the root widget for as long as the menu is rooted.
 */
#include "editor/VelraCommentOptionsMenu.h"

#include <gtk/gtk.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/snapshot.h>

#include "core/Curves.h"
#include "core/Text.h"
#include "ui/RendererCache.h"
#include "ui/ColorFromHex.h"
#include "ui/PermissionAssetIcon.h"
#include "ui/ScaleOnlyBounceButtonStyle.h"
#include "ui/StableSingleLineTextField.h"
#include "ui/StyledButton.h"
#include "ui/TextLabel.h"
#include "ui/Tooltips.h"
#include "ui/VelraShape.h"
#include "ui/ViewAnimation.h"

namespace velra {

namespace {

constexpr std::size_t kTitleLimit = 48;  // grapheme clusters, as the comment keeps

// The menu's fixed rows, in its own points.
const Rect kTitleRow{10, 10, 235, 32};
// Starts where the title row ends, 10 + 32 = 42. Its height is the header's 32, a gap of 6, the
// swatches' 25 and their bottom margin of 6, together 69.
const Rect kThemeSection{10, 42, 235, 69};
// The theme section ends at 42 + 69 = 111; 8 points on comes the line at 119, and 8 points below
// it the delete row at 128. The column's 17-point spacer stands for the same stretch.
const Rect kDivider{10, 119, 235, 1};
const Rect kDeleteRow{10, 128, 235, 32};

// Asset and symbol get different sizes, 20 and 16, in the same 20-point box, so the text beside
// them lines up whichever is found.
PermissionAssetIcon* menuIcon(const char* asset, const char* symbol, const char* colour) {
    const bool hasAsset = PermissionAssetIcon::resolve(asset, symbol) == PermissionAssetIcon::Source::Asset;
    auto* icon = Gtk::make_managed<PermissionAssetIcon>(asset, symbol, hasAsset ? 20 : 16);
    icon->set_size_request(20, 20);
    icon->setForeground(colorFromHex(colour));
    icon->set_valign(Gtk::Align::CENTER);
    return icon;
}

Gtk::Box* row(double height, int leading) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    box->set_size_request(235, int(height));
    box->set_margin_start(leading);
    return box;
}

// `alpha` multiplies the colour's own, which lets a hover value from 0 to 1 fade a background in.
// The path is cleared first so that an earlier shape is not filled again.
void fill(cairo_t* cr, const VelraShape& shape, const Rect& r, const Gdk::RGBA& c, double alpha = 1) {
    cairo_new_path(cr);
    shape.addPath(cr, r);
    cairo_set_source_rgba(cr, c.get_red(), c.get_green(), c.get_blue(), c.get_alpha() * alpha);
    cairo_fill(cr);
}

// Cairo centres a stroke on its path, so the path is inset by half the width to keep the outer
// edge on `r`: a 2-point ring in a 25-point circle follows a 23-point one.
void strokeInside(cairo_t* cr, const VelraShape& shape, const Rect& r, const Gdk::RGBA& c, double width) {
    cairo_new_path(cr);
    shape.addPath(cr, r.insetBy(width / 2, width / 2));
    cairo_set_source_rgba(cr, c.get_red(), c.get_green(), c.get_blue(), c.get_alpha());
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

// A theme's swatch: a 25-point circle in its accent, a white ring inside its edge and, when it is
// the comment's theme, a grey ring 4 points outside.
class ThemeSwatch : public Gtk::Widget {
public:
    ThemeSwatch(VelraEditorCommentTheme theme, std::function<bool()> isChosen)
        : Glib::ObjectBase("VelraThemeSwatch"), theme_(theme), isChosen_(std::move(isChosen)) {}

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        minimum = natural = 25;
        minimumBaseline = naturalBaseline = -1;
    }
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        // Larger than the widget to make room for the chosen ring, which spans -4 to 29 while
        // these bounds span -6 to 31.
        const graphene_rect_t bounds = GRAPHENE_RECT_INIT(-6, -6, 37, 37);
        cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &bounds);
        const Rect r{0, 0, 25, 25};
        // Asked at each draw and not stored, so a swatch needs a redraw when the theme changes;
        // refresh queues one.
        const bool chosen = isChosen_();
        fill(cr, VelraShape::circle(), r, colorFromHex(std::string(accentColour(theme_))));
        strokeInside(cr, VelraShape::circle(), r, Gdk::RGBA(1, 1, 1, chosen ? 0.72 : 0.24), chosen ? 2 : 1);
        if (chosen) strokeInside(cr, VelraShape::circle(), r.insetBy(-4, -4), colorFromHex("A7A7A7"), 1);
        cairo_destroy(cr);
    }

private:
    VelraEditorCommentTheme theme_;
    std::function<bool()> isChosen_;
};

}  // namespace

// `number` appears only in the placeholder: 3 gives "Comment 3" while the title is empty.
VelraCommentOptionsMenu::VelraCommentOptionsMenu(int number, Binding<std::string> title,
                                                 Binding<VelraEditorCommentTheme> theme, std::function<void()> onDelete)
    : Glib::ObjectBase("VelraCommentOptionsMenu"),
      title_(std::move(title)),
      theme_(std::move(theme)),
      onDelete_(std::move(onDelete)),
      ticker_(*this, [this] { return colourHover_.isAnimating() || deleteHover_.isAnimating() || opacity_.isAnimating(); }) {
    column_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
    holdTooltipsOutside(*this);
    column_->set_margin_start(10);
    column_->set_margin_top(10);

    // Title row. The field shows no more than the comment keeps: what passes 48 characters is cut
    // as it is typed or pasted.
    auto* titleRow = row(32, 6);
    titleRow->set_margin_end(6);
    // Margins lie outside the requested width, so 223 with 6 on either side fills the painted
    // row's 235.
    titleRow->set_size_request(223, 32);
    titleRow->append(*menuIcon("comment-bubble-icon", "ellipsis.message", "666666"));
    StableSingleLineTextFieldDescription field;
    field.text = {[this] { return title_.get(); },
                  [this](std::string typed) {
                      title_.set(typed);
                      const std::string kept = text::prefixGraphemes(typed, kTitleLimit);
                      // Pasting 50 characters leaves the first 48 in the field, with the caret put
                      // at the end by -1. Should the cut itself be reported as a change, `kept`
                      // equals `typed` and it goes no further. field_ is null until the field has
                      // been constructed.
                      if (kept != typed && field_) {
                          field_->set_text(kept);
                          field_->set_position(-1);
                      }
                  }};
    field.placeholder = "Comment " + std::to_string(number);
    field.textColor = colorFromHex("E1E1E1");
    field.placeholderColor = Gdk::RGBA(1, 1, 1, 0.3);
    field.fontSize = 14;
    field_ = Gtk::make_managed<StableSingleLineTextField>(std::move(field));
    field_->set_hexpand(true);
    field_->set_valign(Gtk::Align::CENTER);
    titleRow->append(*field_);
    column_->append(*titleRow);

    // Theme section.
    auto* section = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    section->set_size_request(235, 69);
    auto* header = row(32, 6);
    colourIcon_ = menuIcon("editor-eyedropper-icon", "eyedropper", "797979");
    header->append(*colourIcon_);
    colourLabel_ = makeTextLabel("Change color", {.size = 14, .weight = PANGO_WEIGHT_MEDIUM, .colour = colorFromHex("797979")});
    colourLabel_->set_valign(Gtk::Align::CENTER);
    header->append(*colourLabel_);
    section->append(*header);
    auto* swatches = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    swatches->set_margin_start(36);
    swatches->set_margin_bottom(6);
    for (auto t : kAllCommentThemes) {
        auto* face = Gtk::make_managed<ThemeSwatch>(t, [this, t] { return theme_.get() == t; });
        auto styled = ScaleOnlyBounceButtonStyle::lively().makeButton(*face, [this, t] {
            // The theme is written inside the animation's scope, so what follows it can move along
            // the 0.24 s curve. refresh then redraws the swatches, because the old one must lose
            // its ring as the new one gains it.
            withViewAnimation(Animation::timingCurve(kRevealEasing, 0.24), [&] { theme_.set(t); });
            refresh();
        });
        styled.button->set_tooltip_text(std::string(rawValue(t)));
        swatches_[std::size_t(t)] = styled.region;
        // refresh dereferences each entry of this array, so the loop has to fill them all.
        swatchFaces_[std::size_t(t)] = face;
        swatches->append(*styled.region);
    }
    section->append(*swatches);
    auto sectionHover = Gtk::EventControllerMotion::create();
    sectionHover->signal_enter().connect([this](double, double) { setHovered(VelraCommentMenuHoverTarget::colour); });
    sectionHover->signal_leave().connect([this] {
        // Clears the highlight only while it is still this section's. If the delete row's enter
        // has come first, its highlight stays; the delete row's leave handler keeps to the same
        // rule.
        if (hovered_ == VelraCommentMenuHoverTarget::colour) setHovered(std::nullopt);
    });
    section->add_controller(sectionHover);
    column_->append(*section);

    auto* spacer = Gtk::make_managed<Gtk::Box>();
    spacer->set_size_request(235, 17);  // the divider with 8 points either side, drawn beneath
    column_->append(*spacer);

    // Delete.
    auto* deleteRow = row(32, 0);
    auto* deleteContent = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    deleteContent->set_margin_start(6);
    deleteContent->append(*menuIcon("comment-menu-delete-icon", "trash", "E01A1D"));
    auto* deleteLabel =
        makeTextLabel("Delete Comment", {.size = 14, .weight = PANGO_WEIGHT_MEDIUM, .colour = colorFromHex("E01A1D")});
    deleteLabel->set_valign(Gtk::Align::CENTER);
    deleteContent->append(*deleteLabel);
    deleteContent->set_size_request(235, 32);
    auto styledDelete = makeStyledButton(*deleteContent, VelraShape::rectangle(), [this] {
        if (onDelete_) onDelete_();
    }, {});
    delete_ = styledDelete.region;
    deleteRow->append(*delete_);
    auto deleteHover = Gtk::EventControllerMotion::create();
    deleteHover->signal_enter().connect([this](double, double) { setHovered(VelraCommentMenuHoverTarget::deleteButton); });
    deleteHover->signal_leave().connect([this] {
        if (hovered_ == VelraCommentMenuHoverTarget::deleteButton) setHovered(std::nullopt);
    });
    deleteRow->add_controller(deleteHover);
    column_->append(*deleteRow);
    // The column is parented to the menu directly, with no layout manager in between, so
    // allocating, drawing and unparenting it are done by hand in size_allocate_vfunc,
    // snapshot_vfunc and release.
    column_->set_parent(*this);

    auto hover = Gtk::EventControllerMotion::create();
    hover->signal_enter().connect([this](double, double) {
        if (onHoverChanged) onHoverChanged(true);
    });
    hover->signal_leave().connect([this] {
        if (onHoverChanged) onHoverChanged(false);
    });
    add_controller(hover);
    signal_destroy().connect([this] { release(); });
}

VelraCommentOptionsMenu::~VelraCommentOptionsMenu() {
    // The key watch sits on the root, which may outlive the menu; left there, its handler would
    // run with a dangling this.
    removeKeyWatch();
    release();
}

void VelraCommentOptionsMenu::root_vfunc() {
    Gtk::Widget::root_vfunc();
    auto* root = dynamic_cast<Gtk::Widget*>(get_root());
    // A second watch would handle each key twice, so one already in place is kept.
    if (keyWatch_ || !root) return;
    keyWatch_ = Gtk::EventControllerKey::create();
    // The capture phase runs from the root down, so Escape gets here before the focused title
    // field can use it.
    keyWatch_->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keyWatch_->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) { return handleKeyPressed(keyval, state); }, false);
    root->add_controller(keyWatch_);
    watchedWindow_ = root;
}

void VelraCommentOptionsMenu::unroot_vfunc() {
    removeKeyWatch();
    Gtk::Widget::unroot_vfunc();
}

// Takes the controller off the widget it was added to, as noted in watchedWindow_, not off
// whatever get_root() returns by now. Both unrooting and the destructor come here; the second call
// finds no watch and returns.
void VelraCommentOptionsMenu::removeKeyWatch() {
    if (!keyWatch_) return;
    if (watchedWindow_) watchedWindow_->remove_controller(keyWatch_);
    keyWatch_.reset();
    watchedWindow_ = nullptr;
}

bool VelraCommentOptionsMenu::handleKeyPressed(unsigned keyval, Gdk::ModifierType state) {
    // Caps Lock and Num Lock are not among these, so Escape still works with them on. With Shift,
    // Ctrl, Alt or Super held, or while the menu is unmapped or has no onDismiss, the key passes
    // on.
    const auto modifiers = Gdk::ModifierType::SHIFT_MASK | Gdk::ModifierType::CONTROL_MASK |
                           Gdk::ModifierType::ALT_MASK | Gdk::ModifierType::SUPER_MASK;
    if (keyval != GDK_KEY_Escape || (state & modifiers) != Gdk::ModifierType(0) || !get_mapped() || !onDismiss)
        return false;
    // A turn later: closing destroys this menu, whose controller is still handling the key.
    Scheduler::main().post(0, [this, alive = lifetime_.token()] {
        // Tested again because the menu may be gone, or onDismiss cleared, by the time this runs.
        if (alive && onDismiss) onDismiss();
    });
    return true;
}

// A GTK child has to be unparented before its parent is finalised. The destroy signal and the
// destructor both call this, and clearing column_ makes the later call do nothing; allocation and
// drawing test the pointer for the same reason.
void VelraCommentOptionsMenu::release() {
    if (column_ && column_->get_parent() == this) column_->unparent();
    column_ = nullptr;
}

void VelraCommentOptionsMenu::refresh() {
    // A focused field is left alone, so a refresh does not replace text or move the caret while
    // someone types; otherwise the field follows the binding.
    if (!field_->has_focus() && field_->get_text().raw() != title_.get()) field_->set_text(title_.get());
    queue_draw();
    for (auto* face : swatchFaces_) face->queue_draw();
}

void VelraCommentOptionsMenu::on_map() {
    Gtk::Widget::on_map();
    // Shown at 0 at once, then faded in from the next turn.
    opacity_.set(0);
    Scheduler::main().post(0, [this, alive = lifetime_.token()] {
        if (!alive) return;
        opacity_.animateTo(1, Animation::easeOut(0.18));
        // Kicked after animateTo, so that the ticker's condition, a value still animating, already
        // holds.
        ticker_.kick();
    });
}

void VelraCommentOptionsMenu::setHovered(std::optional<VelraCommentMenuHoverTarget> target) {
    // A repeated target returns here, so it does not start the 0.18 s fade again. A real change
    // sets both values: going from the theme section to the delete row sends one to 0 and the
    // other to 1.
    if (hovered_ == target) return;
    hovered_ = target;
    const Animation curve = Animation::timingCurve(kRevealEasing, 0.18);
    colourHover_.animateTo(target == VelraCommentMenuHoverTarget::colour ? 1 : 0, curve);
    deleteHover_.animateTo(target == VelraCommentMenuHoverTarget::deleteButton ? 1 : 0, curve);
    restyle();
    ticker_.kick();
}

// The eyedropper and its label switch colour at once while the background behind them fades. The
// delete row keeps its red content, and only its background reacts to the pointer.
void VelraCommentOptionsMenu::restyle() {
    const char* colour = hovered_ == VelraCommentMenuHoverTarget::colour ? "E1E1E1" : "797979";
    colourIcon_->setForeground(colorFromHex(colour));
    applyTextStyle(*colourLabel_, {.size = 14, .weight = PANGO_WEIGHT_MEDIUM, .colour = colorFromHex(colour)});
}

void VelraCommentOptionsMenu::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                            int& minimumBaseline, int& naturalBaseline) const {
    minimum = natural = int(orientation == Gtk::Orientation::HORIZONTAL ? kWidth : kHeight);
    minimumBaseline = naturalBaseline = -1;
}

void VelraCommentOptionsMenu::size_allocate_vfunc(int width, int height, int) {
    // The column gets the whole menu; its own start and top margins of 10 bring the rows onto the
    // painted rectangles.
    if (column_) column_->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
}

void VelraCommentOptionsMenu::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double opacity = opacity_.value();
    // The opacity group takes in the painted panel and the child widgets, so both fade as one; it
    // stays open until the pop at the end.
    gtk_snapshot_push_opacity(snapshot->gobj(), opacity);
    const Rect panel{0, 0, kWidth, kHeight};
    // 20 points around the panel hold the shadow: its widest ring grows by 14 and sits 6 lower,
    // reaching exactly 20 below the panel.
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(-20, -20, float(kWidth + 40), float(kHeight + 40));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &bounds);
    // Shadow: black at 0.26, radius 14, 6 down, in rings.
    for (int i = 6; i >= 1; --i) {
        // The rings run from 14 points of growth down to 2.33, each at 0.26 / 6 ≈ 0.043. They
        // overlap, so the shade deepens towards the panel, where all six together come to about 1
        // - 0.957⁶ ≈ 0.23.
        const double grow = 14.0 * i / 6;
        fill(cr, VelraShape::roundedRectangle(18 + grow), panel.offsetBy(0, 6).insetBy(-grow, -grow), Gdk::RGBA(0, 0, 0, 1),
             0.26 / 6);
    }
    fill(cr, VelraShape::roundedRectangle(18), panel, colorFromHex("1E1E1E"));
    strokeInside(cr, VelraShape::roundedRectangle(18), panel, colorFromHex("323232"), 1);
    fill(cr, VelraShape::roundedRectangle(10), kTitleRow, colorFromHex("000000"));
    strokeInside(cr, VelraShape::roundedRectangle(10), kTitleRow, colorFromHex("292929"), 1);
    // The hover values serve as alpha, so at 0 this background and the delete row's are fully
    // transparent.
    fill(cr, VelraShape::roundedRectangle(10), kThemeSection, colorFromHex("2E2E2E"), colourHover_.value());
    fill(cr, VelraShape::rectangle(), kDivider, colorFromHex("323232"));
    fill(cr, VelraShape::roundedRectangle(10), kDeleteRow, colorFromHex("3C1F1F"), deleteHover_.value());
    cairo_destroy(cr);
    // Added after the cairo drawing, so the widgets come out on top of the backgrounds painted for
    // them.
    if (column_) snapshot_child(*column_, snapshot);
    gtk_snapshot_pop(snapshot->gobj());
}

}  // namespace velra
