/*
 * Builds the quick viewer's top row and its two-part mode switch, and keeps both in step with the
 * viewer's state. Two animated values drive the look: the header's `mode_`, which the switch reads
 * by reference for its selection and titles, and the surface progress, which the switch follows
 * for its background. A mode change enters at followMode, which sets the blend and the counter's
 * fade going and then re-applies the tints on each frame until the blend settles. Clicks go
 * straight to the viewer; the controls change only when its observed state does. The bindings
 * capture `this`, so they are cut before the children go.
 */
#include "viewer/VelraQuickViewerHeader.h"

#include <algorithm>

#include "ui/BackdropBlurs.h"
#include "ui/BackgroundBin.h"
#include "ui/FreeHomeStyle.h"
#include "ui/RendererCache.h"
#include "ui/ColorFromHex.h"
#include "ui/EffectBin.h"
#include "ui/PressStyledButton.h"
#include "ui/FrameStack.h"
#include "ui/ShapeSurface.h"
#include "ui/TextLabel.h"
#include "ui/ViewAnimation.h"
#include "viewer/VelraModeBlendedGlassSurface.h"
#include "viewer/VelraQuickViewerView.h"

namespace velra {

namespace {

constexpr double kRound = 40;
// One chevron's half of the pair: two halves and the 2-point divider make 2 × 35.5 + 2 = 73
// points.
constexpr double kChevronWidth = 35.5, kChevronHeight = 32;

// Blends channel by channel, alpha included. Halfway from white at 0.56 to black at 0.48 is mid
// grey at 0.52.
Gdk::RGBA mix(const Gdk::RGBA& a, const Gdk::RGBA& b, double t) {
    // An animation that overshoots its ends must not push a channel out of range.
    t = std::clamp(t, 0.0, 1.0);
    auto lerp = [t](double x, double y) { return x + (y - x) * t; };
    return Gdk::RGBA(lerp(a.get_red(), b.get_red()), lerp(a.get_green(), b.get_green()), lerp(a.get_blue(), b.get_blue()),
                     lerp(a.get_alpha(), b.get_alpha()));
}

Gdk::RGBA black(double a) { return Gdk::RGBA(0, 0, 0, a); }

// The icon `asset` (else `symbol` at 0.72 of the frame) in a `frame`-point square; the icon itself
// is returned in `icon` for its tint.
Gtk::Widget* makeIcon(const char* asset, const char* symbol, double frame, PermissionAssetIcon*& icon) {
    Gtk::Widget* box = makeHomeIcon(asset, symbol, frame, white(1));
    // Relies on the icon being the first child of the box: the cast gives null for any other
    // widget, and the callers tint through `icon` directly.
    icon = dynamic_cast<PermissionAssetIcon*>(box->get_first_child());
    return box;
}

// A round control: the icon centred in 40 × 40 on the mode-blended circle glass.
StyledButton makeRoundButton(VelraQuickViewerView& viewer, const char* asset, const char* symbol,
                             PermissionAssetIcon*& icon, const char* accessibleName, std::function<void()> action) {
    Gtk::Widget* content = makeIcon(asset, symbol, 24, icon);
    content->set_halign(Gtk::Align::CENTER);
    content->set_valign(Gtk::Align::CENTER);
    auto* label = Gtk::make_managed<BackgroundBin>(*modeBlendedCircleSurface(viewer), *content);
    label->set_size_request(int(kRound), int(kRound));
    StyledButton styled = makeStyledButton(*label, VelraShape::circle(), std::move(action), {});
    // The button shows only an icon, so its spoken name has to be set here. The C call takes a
    // variable list that -1 ends.
    gtk_accessible_update_property(GTK_ACCESSIBLE(styled.button->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, accessibleName, -1);
    // Keeps the region at its own height; a row would otherwise stretch it.
    styled.region->set_valign(Gtk::Align::CENTER);
    return styled;
}

// Behind the chevron pair: the ultra-thin material, black at 20% and a 1-point edge of white at 6%.
class VelraNavigationPairSurface : public BackdropView {
public:
    VelraNavigationPairSurface() : Glib::ObjectBase("VelraNavigationPairSurface"), BackdropView() {}

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const Rect b = bounds();
        if (b.isEmpty()) return;
        const VelraShape capsule = VelraShape::capsule();
        // The order is the stacking: the material first, the tint over it, the edge last.
        paintMaterial(snapshot->gobj(), sampler_, VelraMaterial::ultraThin(), capsule, b);
        const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(b.width), float(b.height));
        cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
        ShapeSurface::draw(cr, capsule, b, ShapeFill::solid(black(0.2)), std::nullopt);
        // A cairo stroke is centred on its path, so insetting by half a point keeps the whole
        // 1-point line within the bounds.
        ShapeSurface::draw(cr, capsule, b.insetBy(0.5, 0.5), std::nullopt, ShapeStroke{white(0.06), 1});
        cairo_destroy(cr);
    }
};

}  // namespace

// Only the sign of `step` counts. The offset points to the pair's middle: +1 for the left chevron,
// -1 for the right. A chevron that can't act keeps its hue and only loses alpha.
VelraNavigationChevronLook navigationChevronLabel(int step, bool isEnabled, bool isEditorMode) {
    VelraNavigationChevronLook look;
    look.symbol = step < 0 ? "chevron.left" : "chevron.right";
    look.offsetX = step < 0 ? 1 : -1;
    look.colour = isEditorMode ? black(isEnabled ? 0.48 : 0.14) : white(isEnabled ? 0.58 : 0.18);
    return look;
}

// ---- Mode switch ----

VelraQuickViewerModeSwitch::VelraQuickViewerModeSwitch(VelraQuickViewerView& viewer, const AnimatedValue& mode)
    : Glib::ObjectBase("VelraQuickViewerModeSwitch"),
      viewer_(viewer),
      mode_(mode),
      ticker_(*this, [this] { return progress_.isAnimating() || mode_.isAnimating(); }) {
    set_overflow(Gtk::Overflow::HIDDEN);
    blur_ = Gtk::make_managed<VelraNeutralBackdropBlur>();
    // Parented by hand, as are the two segments, so this class must also allocate, draw and
    // unparent them itself.
    blur_->set_parent(*this);
    // The titles are drawn with the switch, so their colours move with its every frame.
    auto makeSegment = [&](const char* title, double width, bool editor) {
        // An empty box: it gives the segment its size for clicks and focus, while snapshot_vfunc
        // draws the title.
        auto* label = Gtk::make_managed<Gtk::Box>();
        label->set_size_request(int(width), 32);
        auto styled = makeStyledButton(*label, VelraShape::capsule(), [&viewer, editor] { viewer.chooseEditorMode(editor); }, {});
        gtk_accessible_update_property(GTK_ACCESSIBLE(styled.button->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, title, -1);
        return styled;
    };
    quickLook_ = makeSegment("Quick Look", kQuickLookWidth, false);
    editor_ = makeSegment("Editor", kEditorWidth, true);
    quickLook_.region->set_parent(*this);
    editor_.region->set_parent(*this);
    // The background has its own value because the surface progress and the mode blend are
    // separate animations and need not move together.
    bindings_.value(progress_, [&viewer] { return viewer.editorSurfaceProgress.get(); }, viewer.editorSurfaceProgress);
    bindings_.watch(
        [this, &viewer] {
            const bool editor = viewer.editor().isEditorMode.get();
            setAccessibleSelected(*quickLook_.button, !editor);
            setAccessibleSelected(*editor_.button, editor);
        },
        viewer.editor().isEditorMode);
    // Wakes the ticker when the surface starts to move; applyMode does the same for the mode
    // blend. The ticker's condition covers both values.
    bindings_.onChange([this] { ticker_.kick(); }, viewer.editorSurfaceProgress);
    applyMode();
    // Bindings go first so that none of them reaches a segment being torn down. Children given a
    // parent by hand must be unparented by hand, and the null `blur_` then tells allocation and
    // drawing to do nothing.
    signal_destroy().connect([this] {
        bindings_.disconnect();
        for (Gtk::Widget* w : {blur_, static_cast<Gtk::Widget*>(quickLook_.region), static_cast<Gtk::Widget*>(editor_.region)})
            if (w) w->unparent();
        blur_ = nullptr;
        quickLook_ = editor_ = {};
    });
}

VelraQuickViewerModeSwitch::~VelraQuickViewerModeSwitch() { bindings_.disconnect(); }

// Position and width move together, so the capsule changes size as it slides: x 4 and width 106 at
// blend 0, x 57 and width 89 at 0.5, x 110 and width 72 at 1. The last ends at 182, leaving the
// same 4-point margin as on the left.
Rect VelraQuickViewerModeSwitch::selectionFrame() const {
    const double m = std::clamp(mode_.value(), 0.0, 1.0);
    return {4 + kQuickLookWidth * m, 4, kQuickLookWidth + (kEditorWidth - kQuickLookWidth) * m, 32};
}

// The two titles cross-fade in opposite directions. At blend 0.25 each channel of "Editor" has
// gone from 128 to about 101, and of "Quick Look" from 21 to about 48.
Gdk::RGBA VelraQuickViewerModeSwitch::titleColour(bool editor) const {
    const double m = std::clamp(mode_.value(), 0.0, 1.0);
    const Gdk::RGBA selected = colorFromHex("151515"), other = colorFromHex("808080");
    return editor ? mix(other, selected, m) : mix(selected, other, m);
}

// Stores nothing: drawing reads `mode_` afresh, so a redraw and a running ticker are enough.
void VelraQuickViewerModeSwitch::applyMode() {
    queue_draw();
    ticker_.kick();
}

void VelraQuickViewerModeSwitch::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                               int& minimumBaseline, int& naturalBaseline) const {
    minimum = natural = int(orientation == Gtk::Orientation::HORIZONTAL ? kWidth : kHeight);
    // -1 tells GTK that the switch has no baseline to align on.
    minimumBaseline = naturalBaseline = -1;
}

void VelraQuickViewerModeSwitch::size_allocate_vfunc(int width, int height, int) {
    if (!blur_) return;
    blur_->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
    // The segments lie where the selection comes to rest, so clicks match what is drawn: 4 + 106 +
    // 72 + 4 = 186.
    quickLook_.region->size_allocate(Gtk::Allocation(4, 4, int(kQuickLookWidth), 32), -1);
    editor_.region->size_allocate(Gtk::Allocation(4 + int(kQuickLookWidth), 4, int(kEditorWidth), 32), -1);
}

void VelraQuickViewerModeSwitch::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (!blur_) return;
    GtkSnapshot* s = snapshot->gobj();
    const Rect b{0, 0, double(get_width()), double(get_height())};
    const double p = std::clamp(progress_.value(), 0.0, 1.0);
    const VelraShape capsule = VelraShape::capsule();
    const GskRoundedRect clip = capsule.roundedClip(b);
    // Everything below is cut to the capsule until the last pop; each push here needs its own pop.
    gtk_snapshot_push_rounded_clip(s, &clip);
    // In full Quick Look the blur would be invisible, so it is not drawn at all.
    if (p > 0) {
        gtk_snapshot_push_opacity(s, p);
        snapshot_child(*blur_, snapshot);
        gtk_snapshot_pop(s);
    }
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(b.width), float(b.height));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), s, &area);
    // The white and black fills trade places with the surface: at progress 0.5 they stand at 5%
    // and 2.5%.
    ShapeSurface::draw(cr, capsule, b, ShapeFill::solid(white(0.10 * (1 - p))), std::nullopt);
    ShapeSurface::draw(cr, capsule, b, ShapeFill::solid(black(0.05 * p)), std::nullopt);
    // Drawn before the titles, which would otherwise vanish under the opaque white.
    ShapeSurface::draw(cr, capsule, selectionFrame(), ShapeFill::solid(white(1)), std::nullopt);
    cairo_destroy(cr);
    for (const bool editor : {false, true}) {
        auto layout = create_pango_layout(editor ? "Editor" : "Quick Look");
        Pango::FontDescription font;
        // An absolute size is in device units, so the titles don't grow with the font resolution
        // and overrun the fixed segments.
        font.set_absolute_size(15 * PANGO_SCALE);
        font.set_weight(Pango::Weight::MEDIUM);
        layout->set_font_description(font);
        int tw = 0, th = 0;
        layout->get_pixel_size(tw, th);
        const double x = editor ? 4 + kQuickLookWidth : 4, width = editor ? kEditorWidth : kQuickLookWidth;
        gtk_snapshot_save(s);
        // Centres the measured text in its segment: a title 80 wide in "Quick Look" starts at 4 +
        // (106 - 80) / 2 = 17.
        const graphene_point_t at = GRAPHENE_POINT_INIT(float(x + (width - tw) / 2), float(4 + (32 - th) / 2.0));
        gtk_snapshot_translate(s, &at);
        const Gdk::RGBA colour = titleColour(editor);
        gtk_snapshot_append_layout(s, layout->gobj(), colour.gobj());
        gtk_snapshot_restore(s);
    }
    // The segments draw only the keyboard's focus ring: the switch draws their titles itself.
    snapshot_child(*quickLook_.region, snapshot);
    snapshot_child(*editor_.region, snapshot);
    // The inner edge, over everything.
    cr = appendCairo(GTK_WIDGET(gobj()), s, &area);
    ShapeSurface::draw(cr, capsule, b.insetBy(0.5, 0.5), std::nullopt, ShapeStroke{white(0.04 * (1 - p)), 1});
    ShapeSurface::draw(cr, capsule, b.insetBy(0.5, 0.5), std::nullopt, ShapeStroke{black(0.04 * p), 1});
    cairo_destroy(cr);
    gtk_snapshot_pop(s);
}

// ---- Header ----

VelraQuickViewerHeader::VelraQuickViewerHeader(VelraQuickViewerView& viewer)
    : Glib::ObjectBase("VelraQuickViewerHeader"), Gtk::Box(Gtk::Orientation::HORIZONTAL, 6), viewer_(viewer) {
    // Set before any child is built, so the first tints already match the mode the viewer opens
    // in.
    mode_.set(viewer.editor().isEditorMode.get() ? 1 : 0);

    close_ = makeRoundButton(viewer, "quick-view-close-icon", "xmark", closeIcon_, "Close", [&viewer] {
        if (viewer.onClose) viewer.onClose();
    });
    append(*close_.region);

    // The counter: the icon, "Screenshot N", a gap and the chevron pair, 232 × 40 on capsule glass.
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    row->set_margin_start(12);
    row->set_margin_end(4);
    PermissionAssetIcon* photo = nullptr;
    Gtk::Widget* photoFrame = makeIcon("recent-screenshots-icon", "photo", 20, photo);
    photo->setForeground(white(0.5));
    row->append(*photoFrame);
    counterText_ = makeTextLabel("", {16, PANGO_WEIGHT_MEDIUM, white(0.5)});
    counterText_->set_valign(Gtk::Align::CENTER);
    counterText_->set_ellipsize(Pango::EllipsizeMode::NONE);
    row->append(*counterText_);
    auto* gap = Gtk::make_managed<Gtk::Box>();
    gap->set_hexpand(true);
    row->append(*gap);

    auto makeChevron = [&](int step, PermissionAssetIcon*& icon) {
        // Only the symbol and the nudge are taken from this look; refreshNavigation sets the
        // colour for the real state.
        const auto look = navigationChevronLabel(step, true, false);
        icon = Gtk::make_managed<PermissionAssetIcon>("", look.symbol, 14);
        // Nudged one point towards the pair's middle.
        icon->set_margin_start(look.offsetX > 0 ? 2 : 0);
        // The icon is centred in what the margin leaves, so 2 points on one side move it by 1.
        icon->set_margin_end(look.offsetX < 0 ? 2 : 0);
        auto* frame = Gtk::make_managed<Gtk::Box>();
        frame->append(*icon);
        icon->set_hexpand(true);
        // The index is read at the click, not when the button is built, so each press steps from
        // the current screenshot.
        auto styled = makeStyledButton(
            *frame, std::nullopt, [&viewer, step] { viewer.navigateToScreenshot(viewer.editor().selectedIndex.get() + step, step); },
            {});
        gtk_accessible_update_property(GTK_ACCESSIBLE(styled.button->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       step < 0 ? "Previous screenshot" : "Next screenshot", -1);
        // The pair clips to its capsule, and the divider stands between the two: the ring goes
        // inside the half, around the chevron.
        styled.button->setFocusRingInside(VelraShape::capsule());
        return styled;
    };
    previous_ = makeChevron(-1, previousIcon_);
    next_ = makeChevron(+1, nextIcon_);
    auto* pair = Gtk::make_managed<FrameStack>();
    pair->setNaturalSize(Size{2 * kChevronWidth + 2, kChevronHeight});
    pair->add(*Gtk::make_managed<VelraNavigationPairSurface>());
    pair->setClip([] { return VelraShape::capsule(); });
    auto* divider = Gtk::make_managed<ShapeSurface>(VelraShape::capsule(), ShapeFill::solid(white(0.07)));
    divider->set_can_target(false);
    pair->add(*previous_.region, [](Size) { return Rect{0, 0, kChevronWidth, kChevronHeight}; });
    // The divider fills the gap between the halves; in a height of 32 it starts at (32 - 20) / 2 =
    // 6.
    pair->add(*divider, [](Size s) { return Rect{kChevronWidth, (s.height - 20) / 2, 2, 20}; });
    pair->add(*next_.region, [](Size) { return Rect{kChevronWidth + 2, 0, kChevronWidth, kChevronHeight}; });
    pair->set_valign(Gtk::Align::CENTER);
    row->append(*pair);

    auto* capsule = Gtk::make_managed<BackgroundBin>(*modeBlendedCapsuleSurface(viewer), *row);
    capsule->set_size_request(232, int(kRound));
    // Wrapped so that the whole counter, glass included, can fade as one.
    counter_ = Gtk::make_managed<EffectBin>(*capsule);
    counter_->set_valign(Gtk::Align::CENTER);
    append(*counter_);

    auto* spacer = Gtk::make_managed<Gtk::Box>();
    // Takes up the spare width, which pushes the switch and the locate button to the trailing end.
    spacer->set_hexpand(true);
    spacer->set_size_request(24, -1);
    spacer->set_can_target(false);
    append(*spacer);

    modeSwitch_ = Gtk::make_managed<VelraQuickViewerModeSwitch>(viewer, mode_);
    modeSwitch_->set_valign(Gtk::Align::CENTER);
    append(*modeSwitch_);

    locate_ = makeRoundButton(viewer, "quick-view-locate-icon", "scope", locateIcon_, "Show in Files",
                              [&viewer] { viewer.revealCurrentScreenshot(); });
    append(*locate_.region);

    // The starting opacity is set without animation; otherwise a header opened in the editor would
    // show the counter fading out.
    withoutViewAnimation([&] { counter_->setEffect({.opacity = viewer.editor().isEditorMode.get() ? 0.0 : 1.0}); });
    // Acts on changes only, since the starting state has just been set by hand.
    bindings_.onChange([this] { followMode(); }, viewer.editor().isEditorMode);
    bindings_.watch([this] { refreshNavigation(); }, viewer.editor().selectedIndex, viewer.isScreenshotTransitioning);
    bindings_.watch([this] { refreshLocate(); }, viewer.editor().selectedIndex, viewer.editor().isEditorMode);
    applyMode();
    signal_destroy().connect([this] {
        bindings_.disconnect();
        modeTick_ = 0;
    });
}

VelraQuickViewerHeader::~VelraQuickViewerHeader() { bindings_.disconnect(); }

// Runs in the editor too, though the counter is hidden there, so its text and chevrons are right
// when it fades back in.
void VelraQuickViewerHeader::refreshNavigation() {
    counterText_->set_text(viewer_.screenshotCounterText());
    const bool editor = viewer_.editor().isEditorMode.get();
    for (const int step : {-1, +1}) {
        const bool enabled = viewer_.canNavigate(step);
        (step < 0 ? previous_ : next_).region->set_sensitive(enabled);
        (step < 0 ? previousIcon_ : nextIcon_)->setForeground(navigationChevronLabel(step, enabled, editor).colour);
    }
}

void VelraQuickViewerHeader::refreshLocate() {
    const bool hasFile = viewer_.canRevealCurrentScreenshot();
    locate_.region->set_sensitive(hasFile);
    // The dimming is applied here to the whole region, since applyMode sets the icon's tint from
    // the mode alone.
    locate_.region->set_opacity(hasFile ? 1 : 0.35);
}

void VelraQuickViewerHeader::followMode() {
    const bool editor = viewer_.editor().isEditorMode.get();
    // The blend gets its new target first: the check below on whether it is animating depends on
    // it.
    followValue(mode_, editor ? 1 : 0);
    followEffect(counter_->model(), {.opacity = editor ? 0.0 : 1.0});
    refreshNavigation();
    applyMode();
    // A tick already running also serves a change made halfway. With no animation, the applyMode
    // call above has set the final look.
    if (modeTick_ || !mode_.isAnimating()) return;
    modeTick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        // Applied before the check, so the frame on which the blend settles still gets its final
        // tints.
        applyMode();
        if (mode_.isAnimating()) return true;
        // Cleared before the callback removes itself by returning false; a stale id would stop the
        // next mode change from starting a tick.
        modeTick_ = 0;
        return false;
    });
}

void VelraQuickViewerHeader::applyMode() {
    // May be passed on unclamped, since mix limits it.
    const double m = mode_.value();
    closeIcon_->setForeground(mix(white(0.56), black(0.48), m));
    locateIcon_->setForeground(mix(white(0.66), black(0.54), m));
    modeSwitch_->applyMode();
}

}  // namespace velra
