/*
 * Builds the permission card: a white pill button with the mark, the title and the progress ring,
 * and two explanation lines below it. The constructor makes the widgets once; from then on the
 * model drives them through `bindings_`, where a changed grant or refusal rewrites the texts and
 * the ring, and the reveal flags fade and move the button and the lines. Control returns to the
 * model in two places: a press on the button and the mapping of the mark. The mark asks for frames
 * only while it spins and is mapped.
 */
#include "capture/FreeHomePermissionSetupCard.h"

#include <gtk/gtk.h>
#include <gtkmm/box.h>

#include <cmath>

#include "capture/PermissionPreflight.h"
#include "capture/PermissionSetupProgressRing.h"
#include "capture/PermissionSetupSheetModel.h"
#include "ui/RendererCache.h"
#include "ui/ColorFromHex.h"
#include "ui/PermissionPressButtonStyle.h"
#include "ui/ShapeSurface.h"
#include "ui/TextLabel.h"
#include "ui/VelraMarkShape.h"

namespace velra {

namespace {

constexpr double kTurnSeconds = 6;

// The mark, filled black in a 24 × 24 frame. While spinning it turns once every six seconds, for as
// long as it is on screen.
class SpinningMark : public Gtk::Widget {
public:
    // Not a pointer target, so a press on the mark reaches the button that holds it.
    SpinningMark() : Glib::ObjectBase("FreeHomePermissionMark") { set_can_target(false); }
    ~SpinningMark() override { stop(); }

    void setSpinning(bool spinning) {
        // A repeated true must not reset `start_`, or the mark would jump back to upright in
        // mid-turn.
        if (spinning == spinning_) return;
        spinning_ = spinning;
        if (spinning_) start_ = g_get_monotonic_time();
        refresh();
    }
    // The angle comes from the clock and not from counted frames, so dropped frames or a spell off
    // screen do not slow the turn. 7.5 s after the start, fmod leaves 1.5 s of 6, which is a
    // quarter turn (π/2).
    double angle() const {
        if (!spinning_) return 0;
        const double seconds = double(g_get_monotonic_time() - start_) / 1e6;
        return 2 * M_PI * std::fmod(seconds, kTurnSeconds) / kTurnSeconds;
    }

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override {
        minimum = natural = 24;
        minimumBaseline = naturalBaseline = -1;
    }
    void on_map() override {
        // The base class goes first, because `refresh` adds the tick only once `get_mapped()` is
        // true.
        Gtk::Widget::on_map();
        refresh();
    }
    void on_unmap() override {
        stop();
        Gtk::Widget::on_unmap();
    }
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        const double w = get_width(), h = get_height();
        // Four extra points on each side, 32 × 32 for a 24 × 24 mark, because a turned shape can
        // reach past its upright bounds.
        const graphene_rect_t area = GRAPHENE_RECT_INIT(-4, -4, float(w + 8), float(h + 8));
        cairo_t* cr = appendCairo(GTK_WIDGET(gobj()), snapshot->gobj(), &area);
        // Moving the origin to the centre and back makes the mark turn in place; rotation alone
        // would swing it around the top left corner.
        cairo_translate(cr, w / 2, h / 2);
        cairo_rotate(cr, angle());
        cairo_translate(cr, -w / 2, -h / 2);
        VelraMarkShape::addPath(cr, {0, 0, w, h});
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_fill(cr);
        cairo_destroy(cr);
    }

private:
    // Brings the tick callback in line with the state: at most one exists, and only while the mark
    // is both spinning and mapped. The redraw at the end also covers stopping, when the mark must
    // return to angle 0.
    void refresh() {
        if (spinning_ && get_mapped() && !tick_) {
            tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
                queue_draw();
                return true;
            });
        } else if (!(spinning_ && get_mapped())) {
            stop();
        }
        queue_draw();
    }
    // Can be called repeatedly: a zero `tick_` means there is nothing to remove, and clearing it
    // lets `refresh` add a new callback later.
    void stop() {
        if (tick_ && gobj()) remove_tick_callback(tick_);
        tick_ = 0;
    }
    bool spinning_ = false;
    gint64 start_ = 0;
    guint tick_ = 0;
};

// What the card's button shows: the mark, the title, a flexible space and the ring on a white pill.
Gtk::Widget* makeButtonLabel(Gtk::Widget& mark, Gtk::Label& title, Gtk::Widget& ring) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 11);
    row->set_margin_start(22);
    row->set_margin_end(8);
    // The margins count towards the pill: 22 + 370 + 8 makes it 400 wide, which fills the 420 card
    // between the button's side margins of 10. At a height of 60, the radius of 30 gives fully
    // round ends.
    row->set_size_request(400 - 22 - 8, 60);
    mark.set_valign(Gtk::Align::CENTER);
    title.set_valign(Gtk::Align::CENTER);
    // The title takes the spare width, which pushes the ring to the right end.
    title.set_hexpand(true);
    ring.set_valign(Gtk::Align::CENTER);
    row->append(mark);
    row->append(title);
    row->append(ring);
    auto* pill =
        Gtk::make_managed<ShapeSurface>(VelraShape::roundedRectangle(30), ShapeFill::solid(colorFromHex("FFFFFF")));
    return Gtk::make_managed<BackgroundBin>(*pill, *row);
}

// A line of the explanation: wraps and keeps its full height; comes in by fading and rising 6
// points.
EffectBin* makeExplanationLine(const std::string& text, double opacity, Gtk::Label*& label) {
    // `label` is an out parameter: the caller places the returned bin and keeps the label to
    // change its text later.
    label = makeTextLabel(text, {14, PANGO_WEIGHT_NORMAL, withOpacity(colorFromHex("FFFFFF"), opacity), 2,
                                 TextStyle::Lines::wrapped});
    return Gtk::make_managed<EffectBin>(*label);
}

PermissionCardLines linesFor(CaptureModel& model) {
    const auto& tracker = model.systemScreenshotTracker;
    return permissionCardLines(tracker.screenRecordingGranted.get(), tracker.inputMonitoringGranted.get(),
                               permissionsGrantedByDesktopPortals(), model.screenshotsRefused.get());
}

// `hiddenOffset` is how far below its place a hidden part waits; shown, it is opaque at offset 0.
Effect revealEffect(bool shown, double hiddenOffset) {
    return Effect{.opacity = shown ? 1.0 : 0.0, .offsetY = shown ? 0.0 : hiddenOffset};
}

}  // namespace

FreeHomePermissionSetupCard::FreeHomePermissionSetupCard(CaptureModel& model)
    : Glib::ObjectBase("FreeHomePermissionSetupCard"),
      BackgroundBin(*Gtk::make_managed<ShapeSurface>(VelraShape::rectangle(), ShapeFill::solid(colorFromHex("000000"))),
                    *Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0)),
      model_(model) {
    // The cast holds because the box passed to BackgroundBin above is its content.
    auto* column = static_cast<Gtk::Box*>(content());
    column->set_size_request(int(width), int(height));

    auto* mark = Gtk::make_managed<SpinningMark>();
    mark_ = mark;
    title_ = makeTextLabel(model.permissionSetupCardTitle(), {16, PANGO_WEIGHT_NORMAL, colorFromHex("000000")});
    ring_ = Gtk::make_managed<PermissionSetupProgressRing>(model.grantedPermissionCount());
    // The press handler refers to the model directly, so the model must outlive the card.
    button_ = PermissionPressButtonStyle{}.makeButton(*makeButtonLabel(*mark, *title_, *ring_),
                                                      [&model] { model.presentPermissionSetup(); });
    auto* buttonBin = Gtk::make_managed<EffectBin>(*button_.region);
    buttonBin->set_margin_top(10);
    buttonBin->set_margin_start(10);
    buttonBin->set_margin_end(10);
    buttonBin->set_halign(Gtk::Align::START);
    column->append(*buttonBin);

    auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    lines->set_margin_top(15);
    lines->set_margin_start(25);
    lines->set_margin_end(25);
    const auto text = linesFor(model);
    auto* primary = makeExplanationLine(text.primary, 0.22, primaryLine_);
    auto* secondary = makeExplanationLine(text.secondary, 0.4, secondaryLine_);
    lines->append(*primary);
    lines->append(*secondary);
    column->append(*lines);

    auto& tracker = model.systemScreenshotTracker;
    // Title, ring and lines are refreshed together, so they cannot show different permission
    // states.
    bindings_.watch(
        [this] {
            title_->set_text(model_.permissionSetupCardTitle());
            ring_->setGrantedCount(model_.grantedPermissionCount());
            const auto lines = linesFor(model_);
            primaryLine_->set_text(lines.primary);
            secondaryLine_->set_text(lines.secondary);
        },
        tracker.screenRecordingGranted, tracker.inputMonitoringGranted, model.screenshotsRefused);
    bindings_.effect(
        buttonBin->model(), [this] { return revealEffect(model_.showPermissionCTA.get(), 8); }, model.showPermissionCTA);
    bindings_.effect(
        primary->model(), [this] { return revealEffect(model_.showPermissionPrimaryText.get(), 6); },
        model.showPermissionPrimaryText);
    bindings_.effect(
        secondary->model(), [this] { return revealEffect(model_.showPermissionSecondaryText.get(), 6); },
        model.showPermissionSecondaryText);
    bindings_.watch([mark, this] { mark->setSpinning(model_.isPermissionMarkSpinning.get()); },
                    model.isPermissionMarkSpinning);
    // The mark coming on screen starts its turning (once: the model ignores a second appearance).
    mark->signal_map().connect([this] { model_.permissionMarkDidAppear(); });
    // The watches use plain pointers to child widgets, so they are cut when the card is destroyed,
    // before a late change could reach a child that is gone.
    signal_destroy().connect([this] { bindings_.disconnect(); });
}

// `mark_` is kept as a plain widget because SpinningMark is local to this source; the constructor
// sets it to nothing else, so the cast holds.
double FreeHomePermissionSetupCard::markAngle() const { return static_cast<const SpinningMark*>(mark_)->angle(); }

}  // namespace velra
