/*
 * Draws download progress with cairo in two widgets that share the number limiting and labels of
 * UpdatePresentation. The row indicator redraws on every frame while mapped, since its glyph sweep
 * runs without end and its ring spins while progress is unknown; both are computed from the time
 * since mapping. The capsule redraws through a ticker tied to its fill animation. In both, the
 * accessible label takes a new value at once while the drawn arc or fill moves towards it.
 */
#include "updates/UpdateProgressViews.h"

#include <gtkmm/snapshot.h>
#include <pangomm/layout.h>

#include <array>
#include <cmath>
#include <vector>

#include "core/Scheduler.h"
#include "ui/ColorFromHex.h"
#include "updates/UpdatePresentation.h"

namespace velra {

namespace {

using Run = std::vector<std::array<double, 2>>;

// Points are fractions of the rectangle, so the arrow scales with it. In a 16-point square the
// shaft runs from (8, 1.92) to (8, 10.4).
std::array<Run, 3> arrowRuns(const Rect& r) {
    const double x = r.x, y = r.y, w = r.width, h = r.height;
    return {Run{{x + 0.5 * w, y + 0.12 * h}, {x + 0.5 * w, y + 0.65 * h}},
            Run{{x + 0.25 * w, y + 0.43 * h}, {x + 0.5 * w, y + 0.68 * h}, {x + w - 0.25 * w, y + 0.43 * h}},
            Run{{x + 0.18 * w, y + 0.79 * h}, {x + 0.18 * w, y + 0.90 * h}, {x + w - 0.18 * w, y + 0.90 * h},
                {x + w - 0.18 * w, y + 0.79 * h}}};
}

void setColour(const Cairo::RefPtr<Cairo::Context>& cr, const char* hex, double alpha = 1) {
    const auto c = colorFromHex(hex);
    cr->set_source_rgba(c.get_red(), c.get_green(), c.get_blue(), alpha);
}

}  // namespace

// Measures all runs first, then spends that length segment by segment, cutting the last one short.
// In a 16-point square the total is about 33.5; a trim of 0.5 leaves 16.8, which covers the shaft
// (8.5), the first arrowhead leg (5.7) and almost half of the second, with no tray. The path is
// only added; the caller strokes it.
void DownloadStrokeShape::addPath(const Cairo::RefPtr<Cairo::Context>& cr, const Rect& rect, double trim) {
    const auto runs = arrowRuns(rect);
    double total = 0;
    for (const auto& run : runs)
        for (std::size_t i = 1; i < run.size(); ++i)
            total += std::hypot(run[i][0] - run[i - 1][0], run[i][1] - run[i - 1][1]);
    double left = std::clamp(trim, 0.0, 1.0) * total;
    for (const auto& run : runs) {
        if (left <= 0) return;
        cr->move_to(run[0][0], run[0][1]);
        for (std::size_t i = 1; i < run.size() && left > 0; ++i) {
            const double dx = run[i][0] - run[i - 1][0], dy = run[i][1] - run[i - 1][1];
            const double length = std::hypot(dx, dy);
            // A segment of no length counts as whole, which avoids dividing by zero.
            const double f = length > 0 ? std::min(1.0, left / length) : 1;
            cr->line_to(run[i - 1][0] + dx * f, run[i - 1][1] + dy * f);
            left -= length;
        }
    }
}

// ---- Row indicator ----

UpdateRowDownloadIndicator::UpdateRowDownloadIndicator() {
    set_size_request(kSize, kSize);
    set_can_target(false);
    setProgress(std::nullopt);
}

UpdateRowDownloadIndicator::~UpdateRowDownloadIndicator() {
    // The callback captures this, so it must not outlive the widget.
    if (tick_) remove_tick_callback(tick_);
}

// Unknown progress sends the arc back to 0, so a first known value grows from there. The frame
// callback added in on_map draws the steps in between.
void UpdateRowDownloadIndicator::setProgress(std::optional<double> progress) {
    progress_ = progress;
    arc_.animateTo(progress ? updates::limitedProgress(*progress) : 0, Animation::linear(0.2));
    const std::string label = updates::rowIndicatorAccessibleLabel(progress);
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
    queue_draw();
}

double UpdateRowDownloadIndicator::glyphSweep() const {
    if (!startedAt_) return 0;
    // Forward over 1.4 s, then back, forever.
    const double phase = std::fmod(Scheduler::main().now() - *startedAt_, 2.8) / 1.4;
    return phase <= 1 ? phase : 2 - phase;
}

double UpdateRowDownloadIndicator::ringRotation() const {
    if (!startedAt_) return 0;
    // Degrees, one turn every 1.2 s: 0.3 s gives 90.
    return std::fmod(Scheduler::main().now() - *startedAt_, 1.2) / 1.2 * 360;
}

void UpdateRowDownloadIndicator::on_map() {
    Gtk::Widget::on_map();
    startedAt_ = Scheduler::main().now();  // every showing starts the animations from 0
    if (!tick_)
        tick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
            queue_draw();
            return true;
        });
}

void UpdateRowDownloadIndicator::on_unmap() {
    if (tick_) remove_tick_callback(tick_);
    tick_ = 0;
    startedAt_.reset();
    Gtk::Widget::on_unmap();
}

void UpdateRowDownloadIndicator::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int&, int&) const {
    minimum = natural = kSize;
}

void UpdateRowDownloadIndicator::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double size = kSize;
    auto cr = snapshot->append_cairo(Gdk::Rectangle(0, 0, kSize, kSize));
    // Half the line width is taken off on each side, so the 2.4-wide stroke stays inside the
    // 29-point square.
    const double c = size / 2, radius = (size - 2.4) / 2;
    cr->set_line_width(2.4);
    cr->arc(c, c, radius, 0, 2 * M_PI);
    cr->set_source_rgba(0, 0, 0, 0.18);
    cr->set_line_cap(Cairo::Context::LineCap::BUTT);
    cr->stroke();

    // Unknown progress shows a turning arc of 0.24 of the circle. Known progress starts at -90
    // degrees, the top, as cairo measures angles from the right and clockwise here.
    const double length = progress_ ? arc_.value() : 0.24;
    const double rotation = (progress_ ? -90 : ringRotation()) * M_PI / 180;
    // With round caps, an arc of no length could still leave a dot.
    if (length > 0) {
        cr->arc(c, c, radius, rotation, rotation + 2 * M_PI * length);
        cr->set_source_rgb(0, 0, 0);
        cr->set_line_cap(Cairo::Context::LineCap::ROUND);
        cr->stroke();
    }

    const Rect glyph{(size - 16) / 2, (size - 16) / 2, 16, 16};
    cr->set_line_width(2);
    cr->set_line_cap(Cairo::Context::LineCap::ROUND);
    cr->set_line_join(Cairo::Context::LineJoin::ROUND);
    // The whole arrow goes down faintly first, then the swept part is stroked in full black over
    // it.
    DownloadStrokeShape::addPath(cr, glyph);
    cr->set_source_rgba(0, 0, 0, 0.25);
    cr->stroke();
    DownloadStrokeShape::addPath(cr, glyph, glyphSweep());
    cr->set_source_rgb(0, 0, 0);
    cr->stroke();
}

// ---- Capsule ----

UpdateDownloadProgressCapsule::UpdateDownloadProgressCapsule()
    : ticker_(*this, [this] { return fill_.isAnimating(); }) {
    set_size_request(kWidth, kHeight);
    set_can_target(false);
}

// Preparing changes the label only; the fill still follows the progress given.
void UpdateDownloadProgressCapsule::set(double progress, bool isPreparing) {
    progress_ = progress;
    isPreparing_ = isPreparing;
    fill_.animateTo(updates::limitedProgress(progress), Animation::linear(0.18));
    const std::string label = updates::capsuleLabel(progress, isPreparing);
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(), -1);
    // Kicked after animateTo, so the ticker's condition already sees the new animation.
    ticker_.kick();
}

void UpdateDownloadProgressCapsule::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int&,
                                                  int&) const {
    minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? kWidth : kHeight;
}

void UpdateDownloadProgressCapsule::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double w = get_width(), h = get_height();
    auto cr = snapshot->append_cairo(Gdk::Rectangle(0, 0, get_width(), get_height()));
    const double r = h / 2;
    // The two half circles are joined by straight edges into a capsule, and the clip rounds
    // everything painted after it, including the square-ended fill.
    cr->arc(r, r, r, M_PI / 2, 3 * M_PI / 2);
    cr->arc(w - r, r, r, -M_PI / 2, M_PI / 2);
    cr->close_path();
    cr->clip();
    setColour(cr, "414143");
    cr->paint();
    const double fillWidth = fill_.value() * w;
    setColour(cr, "99999B");
    cr->rectangle(0, 0, fillWidth, h);
    cr->fill();

    auto layout = create_pango_layout(updates::capsuleLabel(progress_, isPreparing_));
    Pango::FontDescription font("Sans 16px");
    font.set_weight(Pango::Weight::SEMIBOLD);
    layout->set_font_description(font);
    int tw = 0, th = 0;
    layout->get_pixel_size(tw, th);
    // Grey over the track, white where the fill lies under it.
    cr->move_to((w - tw) / 2, (h - th) / 2);
    setColour(cr, "88888C");
    layout->show_in_cairo_context(cr);
    // Clips add up, so the second copy of the text shows only where capsule and fill overlap. At
    // half fill on a width of 384 that is the left 192.
    cr->rectangle(0, 0, fillWidth, h);
    cr->clip();
    // Clipping used up the path and its current point, so the text position has to be set again.
    cr->move_to((w - tw) / 2, (h - th) / 2);
    cr->set_source_rgb(1, 1, 1);
    layout->show_in_cairo_context(cr);
}

}  // namespace velra
