#include "presentation/PresentationLoadingMark.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "ui/VelraMarkShape.h"

namespace velra {

namespace {
// Seconds between the Unix epoch and 2001-01-01, the reference date of the mark's turn.
constexpr double kReferenceDateOffset = 978307200;

}  // namespace

PresentationLoadingMark::PresentationLoadingMark(double markSize)
    : markSize_(markSize), progress_(*this, 0, [this](double) { queue_draw(); }) {
    set_content_width(100);
    set_content_height(100);
    set_can_target(false);
    set_draw_func(sigc::mem_fun(*this, &PresentationLoadingMark::draw));
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Loading presentation", -1);
    tickId_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        queue_draw();
        return true;
    });
}

PresentationLoadingMark::~PresentationLoadingMark() {
    if (tickId_ && gobj()) remove_tick_callback(tickId_);
}

void PresentationLoadingMark::setProgress(double progress, std::optional<Animation> animation) {
    progress_.set(progress, animation);
}

double PresentationLoadingMark::angleAt(double referenceSeconds) {
    return std::fmod(referenceSeconds, 5.0) * 72.0;
}

double PresentationLoadingMark::revealedWidth(double markSize, double progress) {
    return markSize * std::clamp(progress, 0.0, 1.0);
}

void PresentationLoadingMark::drawMark(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double markSize,
                                       double angleDegrees, double progress) {
    auto turned = [&] {
        cr->save();
        cr->translate(x + markSize / 2, y + markSize / 2);
        cr->rotate(angleDegrees * M_PI / 180.0);
        cr->translate(-markSize / 2, -markSize / 2);
        VelraMarkShape::addPath(cr->cobj(), Rect{0, 0, markSize, markSize});
        cr->restore();
    };
    cr->set_source_rgba(1, 1, 1, 0.18);
    turned();
    cr->fill();

    // The reveal runs across the view, not across the turning mark.
    const double revealed = revealedWidth(markSize, progress);
    if (revealed <= 0) return;
    cr->save();
    cr->rectangle(x, y, revealed, markSize);
    cr->clip();
    cr->set_source_rgba(1, 1, 1, 0.94);
    turned();
    cr->fill();
    cr->restore();
}

void PresentationLoadingMark::draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    const double seconds = static_cast<double>(g_get_real_time()) / 1e6 - kReferenceDateOffset;
    drawMark(cr, (width - markSize_) / 2, (height - markSize_) / 2, markSize_, angleAt(seconds), progress_.value());
}

}  // namespace velra
