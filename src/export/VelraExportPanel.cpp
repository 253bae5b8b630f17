/*
 * Builds the export controls: a toolbar button that opens or closes the choice, and a panel with a
 * preview strip, option rows, a kind selector and the Export button. The choices live in the
 * model: clicks call it or set its values, and watchers bound in the constructors bring the
 * widgets into line. The panel's outer layers are built once, while the column between them is
 * rebuilt on a change of kind or an opening. For a PDF the column sits in an elastic scroller,
 * whose offset an observer passes to the model. The model is held by reference and must outlive
 * the widgets.
 */
#include "export/VelraExportPanel.h"

#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/viewport.h>

#include <algorithm>
#include <cmath>

#include "core/Curves.h"
#include "ui/BackdropBlurs.h"
#include "ui/MacCursorRegionView.h"
#include "ui/RendererCache.h"
#include "ui/ColorFromHex.h"
#include "ui/ContentShapeButton.h"
#include "ui/DarkNativeSpinner.h"
#include "ui/EffectBin.h"
#include "ui/FrameStack.h"
#include "ui/PermissionAssetIcon.h"
#include "ui/PressStyledButton.h"
#include "ui/PermissionPressButtonStyle.h"
#include "ui/ScaleOnlyBounceButtonStyle.h"
#include "ui/ShapeSurface.h"
#include "ui/TextLabel.h"
#include "ui/Tooltips.h"
#include "ui/VelraLetterSweepText.h"
#include "ui/VelraPagePreviewImage.h"
#include "ui/ViewAnimation.h"
#include "export/VelraEditorExportModel.h"

namespace velra {

namespace {

Gdk::RGBA hex(const char* code, double opacity = 1) { return withOpacity(colorFromHex(code), opacity); }
Gdk::RGBA black(double opacity) { return Gdk::RGBA(0, 0, 0, opacity); }


// Measures the width first with no limit, then the height for that width, as a wrapping or
// aspect-bound widget may give another height for another width. The frame functions below use it
// to centre children, so they follow a changed text at the next layout.
Size naturalSize(Gtk::Widget& w) {
    int minimum = 0, width = 0, height = 0, ignored = -1;
    w.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, width, ignored, ignored);
    w.measure(Gtk::Orientation::VERTICAL, width, minimum, height, ignored, ignored);
    return {double(width), double(height)};
}

// A leaf drawn with cairo into its bounds; it takes no clicks.
class Painting : public Gtk::Widget {
public:
    using Draw = std::function<void(cairo_t*, Size)>;
    explicit Painting(Draw draw) : Glib::ObjectBase("VelraExportPainting"), draw_(std::move(draw)) {
        set_can_target(false);
    }
    // Asks for a redraw but no resize: the widget reports a size of zero whatever it draws, so a
    // new drawing cannot change its layout.
    void setDraw(Draw draw) {
        draw_ = std::move(draw);
        queue_draw();
    }

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        // There is no size of its own to ask for. The frame given by the parent decides how large
        // the drawing is, and the drawing function gets that size.
        minimum = natural = 0;
        minimumBaseline = naturalBaseline = -1;
    }
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const Size size{double(get_width()), double(get_height())};
        // An empty function is allowed: the panel's cursor layer is made with one, and calling it
        // would throw std::bad_function_call. A widget without area is skipped too, so the drawing
        // functions may count on a positive width and height.
        if (size.width <= 0 || size.height <= 0 || !draw_) return;
        // Shadows and strokes may reach a little past the bounds.
        const graphene_rect_t area = GRAPHENE_RECT_INIT(-40, -40, float(size.width + 80), float(size.height + 80));
        cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
        draw_(cr, size);
        cairo_destroy(cr);
    }
    bool contains_vfunc(double, double) const override { return false; }

private:
    Draw draw_;
};

// Holds one child at a time, filling it (the column, then the PDF's scroller in its place).
class Slot : public Gtk::Widget {
public:
    // GTK wants a widget's children unparented before it is finalized, and the destroy signal is
    // the moment when this can still be done. The destructor calls the same function, which does
    // nothing the second time because the pointer is null by then.
    Slot() : Glib::ObjectBase("VelraExportSlot") {
        signal_destroy().connect([this] { dropChild(); });
    }
    // A managed slot's destructor runs while GTK finalizes it: the child went at its destruction,
    // and the slot itself may no longer be asked anything.
    ~Slot() override { dropChild(); }
    // Null empties the slot. The slot holds a plain pointer, so taking out a managed child nobody
    // else refers to destroys it with everything in it; the caller must not use pointers into the
    // old child afterwards.
    void setChild(Gtk::Widget* child) {
        if (child == child_) return;
        dropChild();
        child_ = child;
        if (child_) child_->set_parent(*this);
        queue_resize();
    }

protected:
    void measure_vfunc(Gtk::Orientation o, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        minimum = natural = 0;
        minimumBaseline = naturalBaseline = -1;
        // The child's answer is dropped, as the slot takes its size from the frame it is given.
        // The call is still needed: GTK warns when a widget is allocated that has not been
        // measured.
        if (child_) {
            int a = 0, b = 0, c = -1, d = -1;
            child_->measure(o, -1, a, b, c, d);
        }
    }
    void size_allocate_vfunc(int width, int height, int) override {
        if (child_) child_->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
    }

private:
    void dropChild() {
        // The parent is checked first, so that a child which has been moved elsewhere in the
        // meantime is not torn out of its new place.
        if (child_ && child_->get_parent() == this) child_->unparent();
        child_ = nullptr;
    }
    Gtk::Widget* child_ = nullptr;
};

Painting* shape(VelraShape s, std::optional<ShapeFill> fill, std::optional<ShapeStroke> stroke = std::nullopt) {
    return Gtk::make_managed<Painting>([s = std::move(s), fill, stroke](cairo_t* cr, Size size) {
        ShapeSurface::draw(cr, s, {0, 0, size.width, size.height}, fill, stroke);
    });
}

// A vertical fade through `stops` (location, opacity of "1E1E1E").
Painting* fade(std::vector<std::pair<double, double>> stops) {
    // The gradient runs over the widget's height, so the locations are fractions of it: in the
    // panel's top bar, 104 high, the stop at 0.5 lies 52 from the top.
    return Gtk::make_managed<Painting>([stops = std::move(stops)](cairo_t* cr, Size size) {
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, size.height);
        for (const auto& [at, opacity] : stops)
            cairo_pattern_add_color_stop_rgba(p, at, 0x1E / 255.0, 0x1E / 255.0, 0x1E / 255.0, opacity);
        cairo_rectangle(cr, 0, 0, size.width, size.height);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    });
}

// A shape's soft shadow, drawn by stacking blurred-looking rings (cheap, no offscreen pass).
void drawShadow(cairo_t* cr, const VelraShape& s, Rect r, double opacity, double radius, double dy) {
    // The rings go from the largest to the smallest, each with an eighth of the opacity, so they
    // add up towards the middle. With radius 26 the outermost reaches 13 past each side and the
    // innermost about 1.6. With opacity 0.3 a layer has 0.0375, and where all eight overlap they
    // give about 0.26, a little under the 0.3 asked for.
    const int steps = 8;
    for (int i = steps; i >= 1; --i) {
        const double grow = radius * i / steps;
        s.addPath(cr, Rect{r.x - grow / 2, r.y + dy - grow / 2, r.width + grow, r.height + grow});
        cairo_set_source_rgba(cr, 0, 0, 0, opacity / steps);
        cairo_fill(cr);
    }
}

Gtk::Widget* icon(const std::string& asset, const std::string& symbol, const Gdk::RGBA& colour, double size = 14.4) {
    auto* i = Gtk::make_managed<PermissionAssetIcon>(asset, symbol, size);
    i->setForeground(colour);
    return i;
}

Gtk::Label* text(const std::string& s, double size, PangoWeight weight, const Gdk::RGBA& colour) {
    return makeTextLabel(s, {.size = size, .weight = weight, .colour = colour});
}

Pango::FontDescription font(double size, PangoWeight weight) {
    Pango::FontDescription f;
    // An absolute size is in device units rather than points, so 13 stays 13 whatever the font
    // resolution of the screen.
    f.set_absolute_size(size * PANGO_SCALE);
    f.set_weight(static_cast<Pango::Weight>(weight));
    return f;
}

// A horizontal run of children centred vertically in `height`, from `x`, each at its natural width
// unless one is given.
void layoutRow(FrameStack& stack, std::vector<std::pair<Gtk::Widget*, double>> items, double x, double spacing,
               std::function<double()> height) {
    auto widths = std::make_shared<std::vector<double>>();
    // Each child's frame is found by walking the row from its start to that child, so a title that
    // grows moves those after it at the next layout without any stored positions. In the option
    // rows the icon, given 20, starts at 15, and the title at 15 + 20 + 10 = 45. A negative width
    // stands for the natural one.
    for (std::size_t k = 0; k < items.size(); ++k) {
        Gtk::Widget* w = items[k].first;
        stack.add(*w, [items, k, x, spacing, height](Size) {
            double at = x;
            Rect frame;
            for (std::size_t j = 0; j <= k; ++j) {
                const Size n = naturalSize(*items[j].first);
                const double width = items[j].second >= 0 ? items[j].second : n.width;
                // A child with a given width is made at least as high as it is wide, up to the
                // row's height, so a 20-wide icon gets a box of 20 × 20 even if it asks for less.
                const double h = items[j].second >= 0 ? std::max(n.height, std::min(width, height())) : n.height;
                frame = Rect{at, (height() - h) / 2, width, h};
                at += width + spacing;
            }
            return frame;
        });
    }
}

}  // namespace

// ---- Toolbar button ----

struct VelraExportButton::Parts {
    // The region is the outer widget that is parented and laid out; the button inside it takes the
    // tooltip and the focus. The region's pointer turns null on release, which is how the other
    // methods know that it is gone.
    StyledButton styled;
    FrameStack* label = nullptr;
    PermissionAssetIcon* exportIcon = nullptr;
    PermissionAssetIcon* cancelIcon = nullptr;
    Gtk::Label* title = nullptr;
};

VelraExportButton::VelraExportButton(VelraEditorExportModel& model)
    : Glib::ObjectBase("VelraExportButton"), parts_(std::make_unique<Parts>()) {
    auto& p = *parts_;
    p.label = Gtk::make_managed<FrameStack>();
    p.label->setNaturalSize(Size{103, 40});
    p.label->add(*shape(VelraShape::capsule(), ShapeFill::solid(hex("FFFFFF")), ShapeStroke{hex("C8C8C8"), 0.4}));
    p.exportIcon = static_cast<PermissionAssetIcon*>(icon("editor-export-icon", "arrow.down.to.line.circle", hex("999999")));
    p.cancelIcon = static_cast<PermissionAssetIcon*>(icon("editor-export-cancel-icon", "xmark", hex("999999")));
    p.title = text("Export", 15, PANGO_WEIGHT_SEMIBOLD, black(0.9));
    auto& v = model;
    auto open = [&v] { return v.isEditorExportChoiceVisible.get(); };
    for (auto* i : {p.exportIcon, p.cancelIcon})
        p.label->add(*i, [open, i, this](Size s) {
            // Both icons stay in the label and trade places: the cancel icon has the 20 × 20 frame
            // while the choice is open, the export icon while it is closed, and the other one gets
            // an empty frame.
            const bool cancel = i == parts_->cancelIcon;
            return cancel == open() ? Rect{12, (s.height - 20) / 2, 20, 20} : Rect{};
        });
    p.label->add(*p.title, [open, this](Size s) {
        // The title starts at 38 while the choice is open and at 40 while it is closed, the gap
        // after the icon being 6 or 8.
        const Size n = naturalSize(*parts_->title);
        return Rect{12 + 20 + (open() ? 6.0 : 8.0), (s.height - n.height) / 2, n.width, n.height};
    });
    p.styled = ScaleOnlyBounceButtonStyle::lively().makeButton(*p.label, [&v] { v.toggleExportChoice(); });
    p.styled.button->set_tooltip_text("Export screenshots with editor annotations");
    p.styled.region->set_parent(*this);
    bindings_.watch(
        [this, open] {
            // The text is set before the relayout because the title's frame is measured from it;
            // the other way round, "Cancel" would be placed with the width of "Export".
            parts_->exportIcon->set_visible(!open());
            parts_->cancelIcon->set_visible(open());
            parts_->title->set_text(open() ? "Cancel" : "Export");
            parts_->label->relayout();
        },
        v.isEditorExportChoiceVisible);
    signal_destroy().connect([this] { release(); });
}

VelraExportButton::~VelraExportButton() { release(); }

// Runs at the widget's destruction and again from its destructor. The watchers go first, so that
// no change of the model reaches the label while it is taken apart, and the null region makes the
// second run harmless.
void VelraExportButton::release() {
    bindings_.disconnect();
    if (parts_ && parts_->styled.region) {
        parts_->styled.region->unparent();
        parts_->styled.region = nullptr;
    }
}

Gtk::Widget& VelraExportButton::button() const { return *parts_->styled.button; }

void VelraExportButton::measure_vfunc(Gtk::Orientation o, int, int& minimum, int& natural, int& minimumBaseline,
                                      int& naturalBaseline) const {
    // The same size in both states, equal to the label's natural size, so the toolbar does not
    // move when the title changes.
    minimum = natural = o == Gtk::Orientation::HORIZONTAL ? 103 : 40;
    minimumBaseline = naturalBaseline = -1;
}

void VelraExportButton::size_allocate_vfunc(int width, int height, int) {
    if (parts_->styled.region) parts_->styled.region->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
}

// ---- Scroll observer ----

VelraEditorExportScrollObserver::VelraEditorExportScrollObserver(std::function<void(double)> onChange)
    : Glib::ObjectBase("VelraEditorExportScrollObserver"), onOffsetChange(std::move(onChange)) {
    // The observer draws nothing and takes no clicks. What matters is its place in the widget
    // tree, since its ancestors lead to the scroller it watches.
    set_can_target(false);
}

VelraEditorExportScrollObserver::~VelraEditorExportScrollObserver() { detachFromClipView(); }

void VelraEditorExportScrollObserver::on_map() {
    Gtk::Widget::on_map();
    // Posted rather than called, so that the mapping under way can finish before the scroll
    // position is read. The token guards against the observer being destroyed in between, and
    // attachToClipView asks again whether it is still mapped.
    Scheduler::main().post(0, [this, alive = lifetime_.token()] {
        if (alive) attachToClipView();
    });
}

void VelraEditorExportScrollObserver::on_unmap() {
    // Detaching also forgets the adjustment, so the next mapping attaches afresh and takes its
    // starting position anew.
    detachFromClipView();
    Gtk::Widget::on_unmap();
}

// Climbs to the nearest scrolled window above. Without one, or while unmapped, nothing is observed
// and no offset is reported.
void VelraEditorExportScrollObserver::attachToClipView() {
    if (!get_mapped()) return;
    Gtk::Widget* w = get_parent();
    while (w && !dynamic_cast<Gtk::ScrolledWindow*>(w)) w = w->get_parent();
    auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(w);
    if (!scroller) return;
    auto adjustment = scroller->get_vadjustment();
    // The adjustment already observed is left alone: attaching to it again would turn the present
    // position into the new zero.
    if (!adjustment || adjustment == observed_) return;
    detachFromClipView();
    observed_ = adjustment;
    elastic_ = dynamic_cast<VelraElasticScroller*>(scroller);
    // Must come after the adjustment and the scroller are stored, because originY reads both.
    // Offsets are reported against this value: attached at 0 and scrolled to 30, the observer
    // reports 30.
    initialOriginY_ = originY();
    auto report = [this] {
        if (!observed_ || !initialOriginY_) return;
        if (onOffsetChange) onOffsetChange(originY() - *initialOriginY_);
    };
    // Two signals are needed. Past an end the adjustment's value stands still and the overscroll
    // alone moves, while within the range it is the other way round.
    valueChanged_ = adjustment->signal_value_changed().connect(report);
    if (elastic_) overscrollChanged_ = elastic_->signalOverscrollChanged().connect(report);
    // Reports zero at once, so that the listener does not keep an offset from an earlier
    // attachment until the first scroll.
    if (onOffsetChange) onOffsetChange(0);
}

double VelraEditorExportScrollObserver::originY() const {
    // Adding the overscroll lets the offset go on past the ends, where the adjustment stays within
    // its range. Needs an observed adjustment: the callers set or check it first.
    return observed_->get_value() + (elastic_ ? elastic_->overscroll() : 0);
}

void VelraEditorExportScrollObserver::detachFromClipView() {
    // The signals are disconnected before the pointers are cleared, as their handler reads them.
    // It may be called when nothing is attached.
    valueChanged_.disconnect();
    overscrollChanged_.disconnect();
    observed_.reset();
    elastic_ = nullptr;
    initialOriginY_.reset();
}

// ---- Elastic scroller ----

VelraElasticScroller::VelraElasticScroller() : Glib::ObjectBase("VelraElasticScroller") {
    // Horizontally the column must fit. Vertically it scrolls without a scrollbar, and its height
    // does not force the scroller to grow with it.
    set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::EXTERNAL);
    set_has_frame(false);
    // Before the scroller's own wheel handling: past an end the wheel is ours.
    auto wheel = Gtk::EventControllerScroll::create();
    wheel->set_flags(Gtk::EventControllerScroll::Flags::VERTICAL);
    wheel->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    wheel->signal_scroll().connect(
        [this, w = wheel.get()](double dx, double dy) {
            // A wheel's clicks move by the scroller's own step; a touchpad's deltas are points.
            const double step = w->get_unit() == Gdk::ScrollUnit::WHEEL
                                    ? std::pow(std::max(get_vadjustment()->get_page_size(), double(get_height())), 2.0 / 3.0)
                                    : 1;
            // True keeps the event from the scroller's own handling, false lets it through. One
            // wheel click in a view 1000 high counts as 1000 to the power of 2/3, which is 100;
            // touchpad deltas are taken as they come.
            return onScroll(dx * step, dy * step);
        },
        false);
    // Where the device tells that its scroll has ended, the content springs back right away. The
    // timer that onScroll has posted then finds nothing left to do.
    wheel->signal_scroll_end().connect([this] { rest(); });
    add_controller(wheel);
}

VelraElasticScroller::~VelraElasticScroller() {
    // The frame callback holds a plain pointer to this object, so it must not outlive it.
    if (tick_) remove_tick_callback(tick_);
}

void VelraElasticScroller::setContent(Gtk::Widget& content) {
    // The content goes into a bin that can be drawn shifted, which is how the overscroll is shown
    // while the adjustment stays at its end. GTK puts a child that cannot scroll by itself into a
    // viewport, and this is what get_child gives below.
    bin_ = Gtk::make_managed<EffectBin>(content);
    set_child(*bin_);
    // The column scrolls at its full height (the viewport would give it its minimum, 0).
    if (auto* viewport = dynamic_cast<Gtk::Viewport*>(get_child()))
        viewport->set_vscroll_policy(Gtk::Scrollable::Policy::NATURAL);
}

// The farther the pull, the less of it is shown, and it never reaches the extent. With an extent
// of 550 a pull of 100 shows 50 and one of 1000 shows 275. The sign is kept: negative is past the
// top. Without an extent there is nothing to divide by, so the result is 0.
double VelraElasticScroller::rubberBand(double distance, double extent) {
    if (extent <= 0) return 0;
    const double shown = (1 - 1 / (std::abs(distance) * 0.55 / extent + 1)) * extent;
    return distance < 0 ? -shown : shown;
}

// The inverse of rubberBand: 50 shown in an extent of 550 gives back a pull of 100. The fraction
// stops at 0.999, since at 1 the formula would divide by zero.
double VelraElasticScroller::pulledFor(double shown, double extent) {
    if (extent <= 0 || shown == 0) return 0;
    const double fraction = std::min(std::abs(shown) / extent, 0.999);
    const double distance = (1 / (1 - fraction) - 1) * extent / 0.55;
    return shown < 0 ? -distance : distance;
}

// Decides for each turn of the wheel whether the scroller moves or the content is pulled past its
// end. A turn goes to the scroller when nothing is pulled or shown and there is room in that
// direction; otherwise it adds to the pull and is consumed. When the content fits the view there
// is no room either way, so every vertical turn pulls.
bool VelraElasticScroller::onScroll(double, double dy) {
    if (dy == 0) return false;
    auto adjustment = get_vadjustment();
    const double end = adjustment->get_upper() - adjustment->get_page_size();
    // Half a point of tolerance, so that a position which rounding has left just short of the end
    // counts as the end.
    const bool scrolls = dy > 0 ? adjustment->get_value() < end - 0.5 : adjustment->get_value() > adjustment->get_lower() + 0.5;
    const double extent = get_height(), shown = overscroll_.value();
    if (pulled_ == 0 && shown == 0 && scrolls) return false;
    // Caught while springing back: the wheel takes the content on from where it is.
    const double from = pulled_ != 0 ? pulled_ : pulledFor(shown, extent);
    // Back past the resting point the content stops there; the next turn scrolls.
    const double to = from + dy;
    // A change of sign means the turn has gone through the resting point. From a pull of -30 a
    // turn of 50 would lead to 20, so the pull becomes 0 instead and the content does not jump to
    // the other side. From 0 any turn is taken as it is.
    pulled_ = from != 0 && (to > 0) != (from > 0) ? 0 : to;
    overscroll_.set(rubberBand(pulled_, extent));
    apply();
    // Springs back once the wheel has rested a moment.
    Scheduler::main().post(0.15, [this, alive = lifetime_.token(), turn = ++wheelTurn_] {
        // Each turn raises the counter, so a post from an earlier turn finds a different number
        // and does nothing. Only the last turn's post brings the content back, 0.15 seconds after
        // it.
        if (alive && turn == wheelTurn_) rest();
    });
    return true;
}

void VelraElasticScroller::rest() {
    // Nothing is pulled and the value is at zero or on its way there: starting the spring again
    // would disturb one already running.
    if (pulled_ == 0 && overscroll_.target() == 0) return;
    pulled_ = 0;
    overscroll_.animateTo(0, Animation::spring(0.4, 1.0));
    // A callback that is still running from an earlier spring carries the new one too; a second
    // would apply every frame twice.
    if (tick_) return;
    tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        // Applied before asking whether the animation goes on, so that the last value is drawn as
        // well. Returning false makes GTK remove the callback, and the id is cleared so that the
        // destructor does not remove it a second time.
        apply();
        if (overscroll_.isAnimating()) return true;
        tick_ = 0;
        return false;
    });
}

void VelraElasticScroller::apply() {
    // The sign is turned because a pull past the bottom is positive and must move the content up.
    // The signal then lets the scroll observer report the new offset.
    if (bin_) bin_->setEffect(Effect{.offsetY = -overscroll_.value()});
    overscrollChanged_.emit();
}

// ---- Panel ----

double exportPreviewAspect(const VelraQuickViewerItem& item) {
    // An image without height, or one pixel high, is treated as one high, which avoids a division
    // by zero: 1920 × 1080 gives about 1.78, while 300 × 1 gives 300.
    const double w = item.image.pixelWidth(), h = item.image.pixelHeight();
    return h > 1 ? w / h : w;
}

// For portrait pages the strip gets the height that a middle page needs at its full width of 304,
// plus the 52 kept free around it: an aspect of 0.9 gives about 390. From about 0.8 downwards the
// limit of 430 holds. Square and wider pages get 250. The floor of 0.25 keeps an aspect of zero
// from dividing.
double exportStripHeight(double a) { return a >= 1 ? 250 : std::clamp(304 / std::max(a, 0.25) + 52, 250.0, 430.0); }

// Fits the page into its box without changing its proportions. At a strip height of 250 the middle
// box is 304 × 198: an aspect of 1.6 is wider than the box and gives 304 × 190, a square gives 198
// × 198. A neighbour's box is smaller, 276 × 179. An aspect of zero or less gives an empty size.
Size exportStripPageSize(double aspect, double S, bool middle) {
    const Size box = middle ? Size{304, std::max(S - 52, 198.0)} : Size{276, std::max(S - 71, 179.0)};
    if (aspect <= 0 || box.height <= 0) return {};
    if (aspect > box.width / box.height) return {box.width, box.width / aspect};
    return {aspect * box.height, box.height};
}

namespace {

// One page box of the strip at rest, for the preview index `g`.
struct StripPage {
    Uuid id;
    int index = 0;
    Rect frame;
    double opacity = 1, dimming = 0, border = 0.22;
};

// Lays out the middle page and its neighbours, up to three, in the strip's coordinates. The first
// and last page have one neighbour fewer, and an index outside the list, as with no pages at all,
// gives an empty layout.
std::vector<StripPage> stripPages(const VelraEditorExportModel& v, int g, double stripHeight) {
    std::vector<StripPage> out;
    const int count = int(v.editor().editorItems.size());
    if (g < 0 || g >= count) return out;
    const double S = stripHeight;
    const double M = exportStripPageSize(exportPreviewAspect(v.editor().editorItems[std::size_t(g)]), S, true).height;
    for (int i = std::max(0, g - 1); i <= std::min(count - 1, g + 1); ++i) {
        const auto& item = v.editor().editorItems[std::size_t(i)];
        const bool middle = i == g;
        const Size size = exportStripPageSize(exportPreviewAspect(item), S, middle);
        double cy = S / 2;
        // Neighbours are placed 14 from the middle page's edge, not at a fixed distance from the
        // centre. With a strip of 250 and pages of aspect 1.6 the middle one spans 30 to 220; the
        // next begins at 234, so 16 points of it show, and the previous ends at 16.
        if (i < g) cy = S / 2 - M / 2 - 14 - size.height / 2;
        if (i > g) cy = S / 2 + M / 2 + 14 + size.height / 2;
        // 181 is the middle of the strip, which is 362 wide.
        out.push_back({item.id, i, Rect{181 - size.width / 2, cy - size.height / 2, size.width, size.height},
                       middle ? 1.0 : 0.3, middle ? 0.0 : 0.42, middle ? 0.22 : 0.12});
    }
    return out;
}

// A page of the strip: its preview clipped to radius 8, dimmed, with its inside border.
class StripPageView : public Gtk::Widget {
public:
    StripPageView() : Glib::ObjectBase("VelraExportStripPage") {
        image_ = Gtk::make_managed<VelraPagePreviewImage>();
        image_->setCornerRadius(8);
        image_->set_parent(*this);
        set_can_target(false);
        signal_destroy().connect([this] { release(); });
    }
    ~StripPageView() override { release(); }
    // The null pointer marks the page as released: layout, drawing and setSource all check it, and
    // a second call does nothing.
    void release() {
        if (image_) image_->unparent();
        image_ = nullptr;
    }
    void setSource(const ImageSource& source) {
        // An unchanged source is not set again, as the panel goes through all its pages whenever
        // the preview cache changes.
        if (image_ && !(image_->source() == source)) image_->setSource(source);
    }
    // Plain values read at drawing. Whoever changes them must ask for a redraw, as the strip's
    // frame function does.
    double dimming = 0, border = 0.22;

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        minimum = natural = 0;
        minimumBaseline = naturalBaseline = -1;
    }
    void size_allocate_vfunc(int width, int height, int) override {
        if (image_) image_->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
    }
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        if (!image_) return;
        // The picture comes first, the dimming over it and the border last, so that the border is
        // not darkened with the picture.
        snapshot_child(*image_, snapshot);
        const Rect b{0, 0, double(get_width()), double(get_height())};
        if (b.isEmpty()) return;
        const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(b.width), float(b.height));
        cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
        const VelraShape rounded = VelraShape::roundedRectangle(8);
        if (dimming > 0) ShapeSurface::draw(cr, rounded, b, ShapeFill::solid(black(dimming)), std::nullopt);
        ShapeSurface::draw(cr, rounded, b, std::nullopt, ShapeStroke{white(border), 0.6});
        cairo_destroy(cr);
    }

private:
    VelraPagePreviewImage* image_ = nullptr;
};

// The label capsule's and chevrons' backing: the dark blur under black at 0.6, an inside stroke and a shadow.
Gtk::Widget* darkBacking(VelraShape s) {
    // From the bottom up: shadow, blur, black. The blur has a stack of its own because the clip
    // must cut the blur alone; on the outer stack it would also cut off the shadow, which reaches
    // past the shape.
    auto* stack = Gtk::make_managed<FrameStack>();
    stack->add(*Gtk::make_managed<Painting>([s](cairo_t* cr, Size size) {
        drawShadow(cr, s, {0, 0, size.width, size.height}, 0.3, 4, 1);
    }));
    auto* blur = Gtk::make_managed<FrameStack>();
    blur->add(*Gtk::make_managed<VelraDarkBackdropBlur>());
    blur->setClip([s] { return std::optional<VelraShape>(s); });
    stack->add(*blur);
    stack->add(*shape(s, ShapeFill::solid(black(0.6)), ShapeStroke{white(0.2), 1}));
    return stack;
}

// The strip's up or down chevron glyph, 18 × 18 in a 30 × 30 frame.
Painting* stripChevron(int step, std::function<bool()> enabled) {
    return Gtk::make_managed<Painting>([step, enabled = std::move(enabled)](cairo_t* cr, Size size) {
        cairo_translate(cr, (size.width - 18) / 2, (size.height - 18) / 2 + (step < 0 ? -1 : 1));
        // "top" is the height of the glyph's two ends and "bottom" that of its tip, with y running
        // downwards. The up chevron has its ends at 11.5 and its tip at 6.5, the down chevron the
        // reverse, and each is moved one point in its own direction.
        const double top = step < 0 ? 11.5 : 6.5, bottom = step < 0 ? 6.5 : 11.5;
        cairo_move_to(cr, 3.5, top);
        cairo_line_to(cr, 9, bottom);
        cairo_line_to(cr, 14.5, top);
        cairo_set_line_width(cr, 2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        // Whether a step is possible is asked at every drawing, so a change of the preview index
        // has to be followed by a redraw of the glyph.
        cairo_set_source_rgba(cr, 1, 1, 1, enabled() ? 0.72 : 0.18);
        cairo_stroke(cr);
    });
}

}  // namespace

struct VelraExportPanel::Parts {
    VelraEditorExportModel* model = nullptr;
    FrameStack* root = nullptr;   // clipped to the panel's shape
    Slot* columnHost = nullptr;
    VelraElasticScroller* scroller = nullptr;
    EffectBin* topBlur = nullptr;
    EffectBin* topFade = nullptr;
    EffectBin* bottomBlur = nullptr;
    // The kind that the present column was made for, empty before the first. It decides whether a
    // change of the model needs a new column, and how much of the panel the column's host covers.
    std::optional<VelraEditorExportKind> builtKind;
    // The visibility at the last look, kept to tell an opening from a change made while the panel
    // was open.
    bool wasVisible = false;

    // The strip.
    FrameStack* strip = nullptr;
    // One view for each editor item at the time the column was built, found by the item's id. The
    // widget tree owns the views; the list is emptied before they are destroyed.
    std::vector<std::pair<Uuid, StripPageView*>> pages;
    AnimatedValue carousel{1};  // 0 → 1: from the old index's layout to the new one's
    // The strip's layouts at the two ends of the carousel. They are equal when nothing has to
    // slide.
    int fromIndex = 0, toIndex = 0;
    Gtk::Label* stripLabel = nullptr;
    std::vector<std::pair<Painting*, StyledButton>> stripChevrons;

    // Rows and selector.
    VelraLetterSweepText* screenshotsValue = nullptr;
    VelraLetterSweepText* formatValue = nullptr;
    struct RowChevron {
        PermissionAssetIcon* glyph;
        StyledButton styled;
        std::function<bool()> enabled;
    };
    std::vector<RowChevron> rowChevrons;
    // The thumb's left edge within the selector: 4 under the first title, 170 under the second.
    AnimatedValue thumb{4};
    std::vector<Gtk::Label*> kindTitles;
    std::vector<ContentShapeButton*> kindButtons;

    // The Export button.
    StyledButton action;
    FrameStack* actionLabel = nullptr;
    PermissionAssetIcon* actionIcon = nullptr;
    DarkNativeSpinner* spinner = nullptr;
};

VelraExportPanel::VelraExportPanel(VelraEditorExportModel& model)
    : Glib::ObjectBase("VelraExportPanel"), parts_(std::make_unique<Parts>()) {
    auto& p = *parts_;
    auto& v = model;
    p.model = &model;
    holdTooltipsOutside(*this);
    p.root = Gtk::make_managed<FrameStack>();
    p.root->setClip([] { return std::optional<VelraShape>(VelraShape::roundedRectangle(35)); });
    p.root->set_parent(*this);

    // Layer 0: the background; the column (or its scroller) is inserted above it by rebuildColumn.
    p.root->add(*shape(VelraShape::roundedRectangle(35), ShapeFill::solid(hex("1E1E1E"))));
    p.columnHost = Gtk::make_managed<Slot>();
    p.root->add(*p.columnHost, [this](Size s) {
        // For a PDF the scroller takes the whole panel, so that the column can pass under the
        // blurred edges and the selector. Otherwise the column just has its own height.
        const bool pdf = parts_->builtKind == VelraEditorExportKind::groupedPDF;
        return pdf ? Rect{0, 0, s.width, s.height} : Rect{0, 0, s.width, 270 + parts_->model->exportPreviewHeight()};
    });

    auto top = [](double h) { return [h](Size s) { return Rect{0, 0, s.width, h}; }; };
    auto bottom = [](double h) { return [h](Size s) { return Rect{0, s.height - h, s.width, h}; }; };
    p.topBlur = Gtk::make_managed<EffectBin>(*Gtk::make_managed<VelraGradientBackdropBlur>(VelraGradientBackdropBlur::Edge::top));
    p.bottomBlur =
        Gtk::make_managed<EffectBin>(*Gtk::make_managed<VelraGradientBackdropBlur>(VelraGradientBackdropBlur::Edge::bottom));
    p.topFade = Gtk::make_managed<EffectBin>(*fade({{0, 1}, {0.5, 0.9}, {1, 0}}));
    // These lie over the column and would otherwise take the clicks and wheel turns meant for it.
    for (auto* bin : {p.topBlur, p.bottomBlur, p.topFade}) bin->set_can_target(false);
    // The bottom fade needs no effect bin, since its opacity does not change with the kind. It
    // ends opaque, so a scrolled column vanishes behind the Export button.
    auto* bottomFade = fade({{0, 0}, {0.5, 0.94}, {1, 1}});
    // Drawing order: blurs (0), fades (2), selector and Export button (3).
    p.root->add(*p.topBlur, top(104));
    p.root->add(*p.bottomBlur, bottom(92));
    p.root->add(*p.topFade, top(104));
    p.root->add(*bottomFade, bottom(92));

    // The kind selector.
    auto* selector = Gtk::make_managed<FrameStack>();
    selector->setClip([] { return std::optional<VelraShape>(VelraShape::capsule()); });
    selector->add(*shape(VelraShape::capsule(), ShapeFill::solid(hex("343434"))));
    auto* thumb = Gtk::make_managed<Painting>([](cairo_t* cr, Size size) {
        const VelraShape c = VelraShape::capsule();
        drawShadow(cr, c, {0, 0, size.width, size.height}, 0.16, 5, 2);
        ShapeSurface::draw(cr, c, {0, 0, size.width, size.height}, ShapeFill::solid(hex("1E1E1E")), std::nullopt);
    });
    // The thumb is 168 wide in a selector of 342, so at 4 and at 170 it leaves the same margin of
    // 4 at the outer edge.
    selector->add(*thumb, [this](Size s) { return Rect{parts_->thumb.value(), (s.height - 32) / 2, 168, 32}; });
    selector->follow(p.thumb);
    const std::pair<const char*, VelraEditorExportKind> kinds[] = {{"Export as Single", VelraEditorExportKind::separateImages},
                                                                   {"Export as PDF", VelraEditorExportKind::groupedPDF}};
    for (int k = 0; k < 2; ++k) {
        auto* title = text(kinds[k].first, 15, PANGO_WEIGHT_MEDIUM, white(0.3));
        p.kindTitles.push_back(title);
        auto* label = Gtk::make_managed<FrameStack>();
        label->setNaturalSize(Size{171, 40});
        label->add(*title, [title](Size s) {
            const Size n = naturalSize(*title);
            return Rect{(s.width - n.width) / 2, (s.height - n.height) / 2, n.width, n.height};
        });
        // Copied out because the array of kinds ends with the constructor, while the click handler
        // lives on.
        const auto target = kinds[k].second;
        auto styled = makeStyledButton(*label, std::nullopt, [&v, target] {
            v.switchExportKind(v.editorExportKind.get(), target);
        }, {});
        styled.region->set_name(k == 0 ? "export-kind-single" : "export-kind-pdf");
        // The selector clips to its capsule: the ring goes inside the segment, around the thumb.
        styled.button->setFocusRingInside(VelraShape::capsule());
        p.kindButtons.push_back(styled.button);
        selector->add(*styled.region, [k](Size) { return Rect{171.0 * k, 0, 171, 40}; });
    }
    p.root->add(*selector, [](Size s) { return Rect{(s.width - 342) / 2, 20, 342, 40}; });

    // The Export button.
    p.actionLabel = Gtk::make_managed<FrameStack>();
    p.actionLabel->setNaturalSize(Size{362, 50});
    p.actionLabel->add(*shape(VelraShape::capsule(), ShapeFill::solid(hex("FFFFFF")), ShapeStroke{hex("C8C8C8"), 0.4}));
    p.actionIcon = static_cast<PermissionAssetIcon*>(icon("editor-export-icon", "arrow.down.to.line.circle", hex("999999")));
    p.spinner = Gtk::make_managed<DarkNativeSpinner>();
    auto* exportTitle = text("Export", 15, PANGO_WEIGHT_SEMIBOLD, black(0.9));
    auto titleSize = [exportTitle] { return naturalSize(*exportTitle); };
    // Icon, gap and title are centred as one group. With a title 50 wide the group takes 78, so
    // the icon starts at 142 and the title at 170. The spinner has the icon's frame, and the title
    // stays where it is while an export runs.
    auto contentX = [titleSize](Size s) { return (s.width - (20 + 8 + titleSize().width)) / 2; };
    p.actionLabel->add(*p.actionIcon, [contentX](Size s) { return Rect{contentX(s), (s.height - 20) / 2, 20, 20}; });
    p.actionLabel->add(*p.spinner, [contentX](Size s) { return Rect{contentX(s), (s.height - 20) / 2, 20, 20}; });
    p.actionLabel->add(*exportTitle, [contentX, titleSize](Size s) {
        const Size n = titleSize();
        return Rect{contentX(s) + 28, (s.height - n.height) / 2, n.width, n.height};
    });
    p.action = PermissionPressButtonStyle{}.makeButton(*p.actionLabel, [&v] {
        // The kind is read at the click, not when the button is built, so one button serves both
        // kinds. Without a kind the click does nothing.
        if (const auto kind = v.editorExportKind.get()) v.runExport(*kind);
    });
    p.action.region->set_name("export-action");
    p.root->add(*p.action.region, [](Size s) { return Rect{(s.width - 362) / 2, s.height - 10 - 50, 362, 50}; });

    // The whole panel shows the arrow over what lies beneath it (priority 50); it is this widget's
    // first child, under the content.
    auto& cursor = macCursorModifier(*Gtk::make_managed<Painting>(Painting::Draw{}), Cursor::arrow(), 50);
    cursor.insert_at_start(*this);
    cursor.set_name("export-panel-cursor");

    auto followKind = [this] {
        auto& p = *parts_;
        const auto kind = p.model->editorExportKind.get();
        const bool pdf = kind == VelraEditorExportKind::groupedPDF;
        // With no kind chosen the thumb and the bright title stay on the first segment, but
        // neither button is marked as selected for assistive technology.
        followValue(p.thumb, pdf ? 170 : 4);
        for (int k = 0; k < 2; ++k) {
            applyTextStyle(*p.kindTitles[std::size_t(k)],
                           {.size = 15, .weight = PANGO_WEIGHT_MEDIUM, .colour = white((k == 1) == pdf ? 0.9 : 0.3)});
            setAccessibleSelected(*p.kindButtons[std::size_t(k)], kind && (k == 1) == pdf);
        }
        followEffect(p.bottomBlur->model(), Effect{.opacity = pdf ? 1.0 : 0.0});
        // The scrolled flag counts for the PDF alone, so one left from an earlier PDF column does
        // not blur the top of the other kind.
        const bool scrolled = pdf && p.model->isEditorExportPDFScrolled.get();
        followEffect(p.topBlur->model(), Effect{.opacity = scrolled ? 1.0 : 0.0});
        followEffect(p.topFade->model(), Effect{.opacity = scrolled ? 1.0 : 0.0});
        // Every opening builds the column afresh: the pages may have changed while it was hidden.
        const bool opened = p.model->isEditorExportChoiceVisible.get() && !p.wasVisible;
        p.wasVisible = p.model->isEditorExportChoiceVisible.get();
        // Without a kind there is nothing to build, and the old column stays. When neither the
        // kind nor the visibility has changed, as when the column is merely scrolled, it must not
        // be rebuilt: that would throw away the very scroller being used.
        if (kind && (kind != p.builtKind || opened)) rebuildColumn();
        queue_resize();
    };
    bindings_.watch(followKind, v.editorExportKind, v.isEditorExportPDFScrolled, v.isEditorExportChoiceVisible);
    // The previews are drawn at the strip's pixels.
    auto followScale = [this] { parts_->model->exportPreviewPixelScale = std::max(get_scale_factor(), 1); };
    signal_realize().connect(followScale);
    property_scale_factor().signal_changed().connect(followScale);
    bindings_.watch(
        [this] {
            auto& p = *parts_;
            const bool working = p.model->isEditorExportWorking.get();
            const bool empty = p.model->exportItems().empty();
            p.actionIcon->set_visible(!working);
            p.spinner->set_visible(working);
            // A second export cannot be started while one runs or while its destination is being
            // chosen. The button fades only when there is nothing to export.
            p.action.region->set_sensitive(!working && !empty && !p.model->isChoosingExportDestination.get());
            p.action.region->set_opacity(empty ? 0.46 : 1);
            if (p.screenshotsValue) p.screenshotsValue->setText(p.model->exportScreenshotsValue());
            // Followed only while the column shows the image format; the PDF's row has a fixed
            // "PDF" that this would overwrite.
            if (p.formatValue && p.builtKind == VelraEditorExportKind::separateImages)
                p.formatValue->setText(p.model->editorExportImageFormat.get() == VelraEditorExportImageFormat::jpeg ? "JPEG"
                                                                                                                       : "PNG");
            // A value of another width: its capsule lays it out again (and again once the sweep ends).
            for (auto* value : {p.screenshotsValue, p.formatValue})
                if (value)
                    if (auto* capsule = dynamic_cast<FrameStack*>(value->get_parent())) capsule->relayout();
            // The buttons built last are asked anew whether their side leads anywhere, so a scope
            // or format set by other means shows here as well.
            for (auto& chevron : p.rowChevrons) {
                const bool on = chevron.enabled();
                chevron.styled.region->set_sensitive(on);
                chevron.glyph->setForeground(white(on ? 0.52 : 0.14));
            }
        },
        v.isEditorExportWorking, v.editorExportScope, v.editorExportImageFormat, v.editor().editorExportPreviewIndex,
        v.editorExportKind, v.isChoosingExportDestination);
    bindings_.watch(
        [this] {
            auto& p = *parts_;
            const int g = p.model->editor().editorExportPreviewIndex.get();
            if (g != p.toIndex) {
                // The carousel slides only with a change that animates (the chevrons'); an opening jumps.
                const bool animated = currentViewAnimation().has_value();
                // A new step during a slide starts from the page that is nearer. Going from 2 to 3
                // and then on to 4, the slide starts again from 2 if it was not yet half done, and
                // from 3 after that.
                p.fromIndex = animated && p.carousel.value() < 0.5 ? p.fromIndex : p.toIndex;
                p.toIndex = g;
                if (animated) {
                    p.carousel.set(0);
                    p.carousel.animateTo(1, Animation::timingCurve(kSharedEasing, 0.62));
                } else {
                    // Without an animation both ends become the new index and the carousel stands
                    // at its end, so the strip shows the new layout at once.
                    p.fromIndex = g;
                    p.carousel.set(1);
                }
            }
            if (p.stripLabel) p.stripLabel->set_text("Screenshot " + std::to_string(g + 1));
            for (auto& [glyph, styled] : p.stripChevrons) {
                glyph->queue_draw();
                // The direction is read from the name that rebuildColumn gives the button.
                // Renaming the up button there without changing this line would make both buttons
                // count as down.
                const int target = g + (styled.region->get_name() == "export-strip-up" ? -1 : 1);
                styled.region->set_sensitive(target >= 0 && target < int(p.model->editor().editorItems.size()));
            }
            if (p.strip) p.strip->relayout();
            queue_resize();
        },
        v.editor().editorExportPreviewIndex);
    bindings_.onChange(
        [this] {
            auto& p = *parts_;
            // Previews may arrive after the column was built, so each page takes its picture
            // again. A page whose item has left the editor keeps the one it has.
            for (auto& [id, view] : p.pages)
                if (auto index = p.model->editor().editorIndexOf(id))
                    view->setSource(p.model->exportPreviewImage(p.model->editor().editorItems[std::size_t(*index)]));
        },
        v.editorExportPreviewCache);
    // Both ends start at the current index, so that the first layout shows it without a slide.
    p.toIndex = p.fromIndex = v.editor().editorExportPreviewIndex.get();
    signal_destroy().connect([this] { release(); });
}

VelraExportPanel::~VelraExportPanel() { release(); }

void VelraExportPanel::release() {
    bindings_.disconnect();
    // Once only: the destructor of a managed panel runs while GTK finalizes it, after this ran at
    // its destruction, and must not ask the widget for its children then.
    if (!parts_ || !parts_->root) return;
    while (Gtk::Widget* child = get_first_child()) child->unparent();
    parts_->root = nullptr;
}

// Null unless the column was last built for a PDF.
Gtk::Widget* VelraExportPanel::pdfScroller() const { return parts_->scroller; }

// 547 is the height with the lowest strip, 250. Every point the strip gains is added to the panel:
// a strip of 430 gives 727.
double VelraExportPanel::panelHeight() const { return 547 + (parts_->model->exportPreviewHeight() - 250); }

// Replaces the whole column from the model's present state. It runs within the kind watcher, and
// the other watchers reach the column through the pointers set here, so each of those must be
// replaced or cleared along with its widget.
void VelraExportPanel::rebuildColumn() {
    auto& p = *parts_;
    auto& v = *p.model;
    const auto kind = v.editorExportKind.get();
    p.builtKind = kind;
    const bool pdf = kind == VelraEditorExportKind::groupedPDF;
    // These lists go before the old column is dropped, since their entries point into it.
    p.rowChevrons.clear();
    p.stripChevrons.clear();
    p.pages.clear();
    p.columnHost->setChild(nullptr);
    p.screenshotsValue = p.formatValue = nullptr;

    auto* column = Gtk::make_managed<FrameStack>();
    auto stripHeight = [&v] { return v.exportPreviewHeight(); };
    // Above the strip there are 70, below it 14, two rows of 50 and 10 between them, which makes
    // 194. The other 76 stay free at the bottom, so the last row can be scrolled clear of the
    // Export button, which takes up the lowest 60.
    column->setNaturalSize(Size{kWidth, 270 + stripHeight()});

    // The preview frame: the strip clipped to radius 26 and bordered.
    auto* strip = Gtk::make_managed<FrameStack>();
    p.strip = strip;
    strip->setClip([] { return std::optional<VelraShape>(VelraShape::roundedRectangle(26)); });
    strip->add(*shape(VelraShape::roundedRectangle(26), ShapeFill::solid(hex("101010"))));
    for (const auto& item : v.editor().editorItems) {
        auto* page = Gtk::make_managed<StripPageView>();
        page->setSource(v.exportPreviewImage(item));
        p.pages.emplace_back(item.id, page);
        const Uuid id = item.id;
        // Places a page between its spot in the old index's layout and that in the new one's.
        // Going from index 2 to 3, page 2 moves from the middle to the side and fades from 1 to
        // 0.3, page 1 fades out, page 4 fades in, and the others stay hidden.
        strip->add(*page, [this, page, id](Size s) {
            auto& p = *parts_;
            const double t = std::clamp(p.carousel.value(), 0.0, 1.0);
            const double eased = t;  // the value animates on its own curve
            auto find = [&](int g) -> std::optional<StripPage> {
                for (const auto& sp : stripPages(*p.model, g, s.height))
                    if (sp.id == id) return sp;
                return std::nullopt;
            };
            const auto a = find(p.fromIndex), b = find(p.toIndex);
            if (!a && !b) {
                page->set_opacity(0);
                return Rect{};
            }
            // A page found in one layout only uses that frame for both ends, so it stays where it
            // is while its opacity runs from or to zero.
            const StripPage from = a ? *a : *b, to = b ? *b : *a;
            auto mix = [eased](double x, double y) { return x + (y - x) * eased; };
            const double fromOpacity = a ? from.opacity : 0, toOpacity = b ? to.opacity : 0;
            page->set_opacity(mix(fromOpacity, toOpacity));
            page->dimming = mix(from.dimming, to.dimming);
            page->border = mix(from.border, to.border);
            // Dimming and border are plain fields that do not announce a change, so the redraw has
            // to be asked for here.
            page->queue_draw();
            return Rect{mix(from.frame.x, to.frame.x), mix(from.frame.y, to.frame.y), mix(from.frame.width, to.frame.width),
                        mix(from.frame.height, to.frame.height)};
        });
    }
    strip->follow(p.carousel);
    // The label capsule, 12 from the left and 10 from the bottom.
    p.stripLabel = text("Screenshot " + std::to_string(v.editor().editorExportPreviewIndex.get() + 1), 13, PANGO_WEIGHT_MEDIUM,
                        white(0.78));
    auto* labelCapsule = Gtk::make_managed<FrameStack>();
    labelCapsule->add(*darkBacking(VelraShape::capsule()));
    auto* label = p.stripLabel;
    labelCapsule->add(*label, [label](Size s) {
        const Size n = naturalSize(*label);
        return Rect{11, (s.height - n.height) / 2, n.width, n.height};
    });
    strip->add(*labelCapsule, [label](Size s) {
        // The capsule is the label plus 11 on either side, so it widens when the number gets
        // another digit.
        const double w = naturalSize(*label).width + 22;
        return Rect{12, s.height - 10 - 30, w, 30};
    });
    // The chevrons, 12 from the right and 10 from the bottom, up above down.
    for (int step : {-1, 1}) {
        auto enabled = [&v, step] {
            const int target = v.editor().editorExportPreviewIndex.get() + step;
            return target >= 0 && target < int(v.editor().editorItems.size());
        };
        auto* glyph = stripChevron(step, enabled);
        auto* face = Gtk::make_managed<FrameStack>();
        face->setNaturalSize(Size{30, 30});
        face->add(*darkBacking(VelraShape::roundedRectangle(15)));
        face->add(*glyph);
        auto styled = ScaleOnlyBounceButtonStyle::lively().makeButton(*face, [&v, step, enabled] {
            // Asked again at the click, so the index cannot leave the list even if the button's
            // state lags behind the model.
            if (!enabled()) return;
            // The surrounding animation is what the index watcher looks for: set without it, the
            // strip would jump. The slide itself runs on the carousel's own 0.62 seconds, not on
            // the 0.42 given here.
            withViewAnimation(Animation::timingCurve(kSharedEasing, 0.42),
                              [&] { v.editor().editorExportPreviewIndex = v.editor().editorExportPreviewIndex.get() + step; });
        });
        styled.region->set_name(step < 0 ? "export-strip-up" : "export-strip-down");
        styled.button->setAccessibleName(step < 0 ? "Previous screenshot" : "Next screenshot");
        p.stripChevrons.emplace_back(glyph, styled);
        strip->add(*styled.region, [step](Size s) {
            // The up button sits 35 higher than the down button: its own height of 30 and a gap of
            // 5.
            const double y = s.height - 10 - 30 - (step < 0 ? 35 : 0);
            return Rect{s.width - 12 - 30, y, 30, 30};
        });
    }
    auto* frame = Gtk::make_managed<FrameStack>();
    frame->add(*strip);
    // The border is a sibling of the strip and not one of its layers, so it lies over the pages
    // and the strip's clip does not cut it.
    frame->add(*shape(VelraShape::roundedRectangle(26), std::nullopt, ShapeStroke{hex("2A2A2A"), 1}));
    column->add(*frame, [stripHeight](Size s) { return Rect{(s.width - 362) / 2, 70, 362, stripHeight()}; });

    // The option rows.
    auto row = [&](const std::string& asset, const std::string& symbol, const std::string& title, const std::string& value,
                   std::function<bool()> leftEnabled, std::function<void()> left, std::function<bool()> rightEnabled,
                   std::function<void()> right, VelraLetterSweepText** valueOut) {
        auto* r = Gtk::make_managed<FrameStack>();
        r->setNaturalSize(Size{362, 50});
        r->add(*shape(VelraShape::roundedRectangle(25), ShapeFill::solid(hex("292929")), ShapeStroke{hex("303030"), 1}));
        auto* i = Gtk::make_managed<FrameStack>();
        i->setNaturalSize(Size{20, 20});
        auto* glyph = icon(asset, symbol, white(0.8));
        i->add(*glyph, [glyph](Size s) {
            const Size n = naturalSize(*glyph);
            return Rect{(s.width - n.width) / 2, (s.height - n.height) / 2, n.width, n.height};
        });
        auto* t = text(title, 15, PANGO_WEIGHT_MEDIUM, white(0.8));
        layoutRow(*r, {{i, 20}, {t, -1}}, 15, 10, [] { return 50.0; });

        auto* capsule = Gtk::make_managed<FrameStack>();
        capsule->add(*shape(VelraShape::capsule(), ShapeFill::solid(hex("1E1E1E")), ShapeStroke{hex("181818"), 1}));
        auto* sweep = Gtk::make_managed<VelraLetterSweepText>(value, font(13, PANGO_WEIGHT_MEDIUM), white(0.72));
        // Hands the value's widget back, so that the panel's watcher can change the text later
        // without building the row again.
        if (valueOut) *valueOut = sweep;
        // The value's width changes while its letters sweep, so the capsule places it anew on
        // every change of the sweep's model.
        sweep->model().signalChanged().connect([capsule, sweep] {
            capsule->relayout();
            sweep->queue_draw();
        });
        capsule->add(*sweep, [sweep](Size s) {
            const Size n = naturalSize(*sweep);
            return Rect{14, (s.height - n.height) / 2, n.width, n.height};
        });
        auto* chevrons = Gtk::make_managed<FrameStack>();
        chevrons->add(*shape(VelraShape::capsule(), ShapeFill::solid(hex("353535")), ShapeStroke{white(0.04), 1}));
        const std::pair<std::function<bool()>, std::function<void()>> sides[] = {{leftEnabled, left}, {rightEnabled, right}};
        for (int k = 0; k < 2; ++k) {
            auto enabled = sides[k].first;
            auto* g = Gtk::make_managed<PermissionAssetIcon>("", k == 0 ? "chevron.left" : "chevron.right", 14);
            auto* chevronFace = Gtk::make_managed<FrameStack>();
            chevronFace->setNaturalSize(Size{24, 24});
            chevronFace->add(*g, [g](Size s) {
                const Size n = naturalSize(*g);
                return Rect{(s.width - n.width) / 2, (s.height - n.height) / 2, n.width, n.height};
            });
            auto action = sides[k].second;
            auto styled = ScaleOnlyBounceButtonStyle::lively().makeButton(*chevronFace, [enabled, action] {
                // The action may be empty: the PDF's format row has no other choice and passes
                // none.
                if (enabled() && action) action();
            });
            styled.region->set_name(title + (k == 0 ? "-left" : "-right"));
            styled.button->setAccessibleName(title + (k == 0 ? ": previous choice" : ": next choice"));
            styled.region->set_sensitive(enabled());
            g->setForeground(white(enabled() ? 0.52 : 0.14));
            p.rowChevrons.push_back({g, styled, enabled});
            // The two sides start at 5.5 and at 5.5 + 38 = 43.5. With the divider at 35.5 between
            // them, the second ends at 67.5 and leaves the same 5.5 free in the 73-wide capsule.
            chevrons->add(*styled.region, [k](Size s) { return Rect{5.5 + k * (24 + 6 + 2 + 6), (s.height - 24) / 2, 24, 24}; });
        }
        chevrons->add(*shape(VelraShape::capsule(), ShapeFill::solid(white(0.1))),
                      [](Size s) { return Rect{5.5 + 24 + 6, (s.height - 20) / 2, 2, 20}; });
        capsule->add(*chevrons, [](Size s) { return Rect{s.width - 4 - 73, (s.height - 32) / 2, 73, 32}; });
        r->add(*capsule, [](Size s) { return Rect{s.width - 5 - 181, (s.height - 40) / 2, 181, 40}; });
        return r;
    };
    auto animated = [&v](std::function<void()> change) {
        // Wraps a change so that it runs inside the model's animated state change. The change is
        // copied into the handler, as it is a temporary where the rows are made.
        return [&v, change] { v.animateEditorStateChange(change, 0.28); };
    };
    // The left side leads back to the current screenshot and the right one to all of them. As the
    // two test for different scopes, at most one is enabled.
    auto* screenshots = row(
        "editor-export-screenshots-icon", "rectangle.stack", "Screenshots", v.exportScreenshotsValue(),
        [&v] { return v.editorExportScope.get() == VelraEditorExportScope::all; },
        animated([&v] { v.setExportScope(VelraEditorExportScope::current); }),
        [&v] { return v.editorExportScope.get() == VelraEditorExportScope::current; },
        animated([&v] { v.setExportScope(VelraEditorExportScope::all); }), &p.screenshotsValue);
    Gtk::Widget* format = nullptr;
    if (pdf) {
        format = row("editor-export-format-icon", "doc.richtext", "Format", "PDF", [] { return false; }, {},
                     [] { return false; }, {}, &p.formatValue);
    } else {
        format = row(
            "editor-export-format-icon", "photo.badge.arrow.down", "Format",
            v.editorExportImageFormat.get() == VelraEditorExportImageFormat::jpeg ? "JPEG" : "PNG",
            [&v] { return v.editorExportImageFormat.get() == VelraEditorExportImageFormat::jpeg; },
            animated([&v] { v.setExportImageFormat(VelraEditorExportImageFormat::png); }),
            [&v] { return v.editorExportImageFormat.get() == VelraEditorExportImageFormat::png; },
            animated([&v] { v.setExportImageFormat(VelraEditorExportImageFormat::jpeg); }), &p.formatValue);
    }
    column->add(*screenshots, [stripHeight](Size s) { return Rect{(s.width - 362) / 2, 70 + stripHeight() + 14, 362, 50}; });
    column->add(*format, [stripHeight](Size s) { return Rect{(s.width - 362) / 2, 70 + stripHeight() + 14 + 60, 362, 50}; });

    // Into the panel: as it is, or in a scroller for the PDF.
    p.scroller = nullptr;
    Gtk::Widget* content = column;
    if (pdf) {
        auto* columnStack = Gtk::make_managed<FrameStack>();
        columnStack->setNaturalSize(Size{kWidth, 270 + stripHeight()});
        // The observer must sit inside the scroller's content, because it finds the scroller by
        // climbing from its own place. It is added below the column and tells the model each
        // offset.
        auto* observer = Gtk::make_managed<VelraEditorExportScrollObserver>(
            [&v](double offset) { v.updateExportPDFScrolled(offset); });
        columnStack->add(*observer);
        columnStack->add(*column);
        p.scroller = Gtk::make_managed<VelraElasticScroller>();
        p.scroller->setContent(*columnStack);
        p.scroller->set_name("export-pdf-scroller");
        content = p.scroller;
    }
    p.columnHost->setChild(content);
    // The host's frame depends on the kind just built, so the root has to place it again.
    p.root->relayout();
}

void VelraExportPanel::measure_vfunc(Gtk::Orientation o, int, int& minimum, int& natural, int& minimumBaseline,
                                     int& naturalBaseline) const {
    minimum = natural = int(std::ceil(o == Gtk::Orientation::HORIZONTAL ? kWidth : panelHeight()));
    minimumBaseline = naturalBaseline = -1;
    // The sizes are not used, as the panel's own is fixed by its content; the children are
    // measured because GTK expects it before they are allocated.
    for (const Gtk::Widget* child = get_first_child(); child; child = child->get_next_sibling()) {
        int a = 0, b = 0, c = -1, d = -1;
        child->measure(o, -1, a, b, c, d);
    }
}

void VelraExportPanel::size_allocate_vfunc(int width, int height, int) {
    for (Gtk::Widget* child = get_first_child(); child; child = child->get_next_sibling())
        child->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
}

void VelraExportPanel::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const Rect b{0, 0, double(get_width()), double(get_height())};
    if (!b.isEmpty()) {
        const graphene_rect_t area = GRAPHENE_RECT_INIT(-60, -60, float(b.width + 120), float(b.height + 120));
        cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
        // Drawn before the children, so it lies beneath them. At its lowest it reaches 12 + 13 =
        // 25 past the bottom edge, well within the 60 that the drawing area allows on each side.
        drawShadow(cr, VelraShape::roundedRectangle(35), b, 0.3, 26, 12);
        cairo_destroy(cr);
    }
    for (Gtk::Widget* child = get_first_child(); child; child = child->get_next_sibling()) snapshot_child(*child, snapshot);
    if (b.isEmpty()) return;
    const graphene_rect_t area = GRAPHENE_RECT_INIT(0, 0, float(b.width), float(b.height));
    cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
    // The border comes last, over the blurs and fades that run up to the panel's edge. It is not
    // part of the root, whose clip follows the same outline.
    ShapeSurface::draw(cr, VelraShape::roundedRectangle(35), b, std::nullopt, ShapeStroke{hex("393939"), 1});
    cairo_destroy(cr);
}

}  // namespace velra
