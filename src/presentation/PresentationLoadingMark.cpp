#include "presentation/PresentationLoadingMark.h"

#include <glib.h>
#include <gtk/gtk.h>

#include <glibmm/main.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "presentation/PresentationTween.h"
#include "ui/VelraMarkShape.h"

namespace velra {

namespace {
// Seconds between the Unix epoch and 2001-01-01, the reference date of the mark's turn.
constexpr double kReferenceDateOffset = 978307200;

// The pause after a frame. On a clock held to the display's refresh the next frame after it is one
// interval after the last (a 60 Hz display's second frame); on a clock of its own it comes at once.
constexpr double kPause = (1000 / PresentationLoadingMark::kFramesPerSecond - 5) / 1000.0;
constexpr double kLongestPause = 1.0 / PresentationLoadingMark::kSlowestFramesPerSecond;
// The mark's frames take at most 1 / (1 + this) of a processor.
constexpr double kPausePerFrameCost = 8;

// Processor time of the whole process: GL drawn in software rasterises on threads of its own, and
// a swap that waits for the display costs nothing.
gint64 processCpuMicros() {
    timespec ts{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return -1;
    return static_cast<gint64>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}
}  // namespace

double PresentationLoadingMark::pauseAfterFrame(double frameCost) {
    if (!std::isfinite(frameCost) || frameCost <= 0) return kPause;
    return std::clamp(frameCost * kPausePerFrameCost, kPause, kLongestPause);
}

PresentationLoadingMark::PresentationLoadingMark(double markSize) : markSize_(markSize) {
    set_content_width(100);
    set_content_height(100);
    set_can_target(false);
    set_draw_func(sigc::mem_fun(*this, &PresentationLoadingMark::draw));
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "Loading presentation", -1);
    signal_map().connect([this] { requestFrame(); });
    signal_unmap().connect([this] { stopFrames(); });
}

PresentationLoadingMark::~PresentationLoadingMark() { stopFrames(); }

void PresentationLoadingMark::stopFrames() {
    pause_.disconnect();
    painted_.disconnect();
    // A widget already finalised has dropped its tick callbacks (and its C object) itself.
    if (tickId_ && gobj()) remove_tick_callback(tickId_);
    tickId_ = 0;
}

void PresentationLoadingMark::requestFrame() {
    if (tickId_ || pause_.connected() || painted_.connected()) return;
    tickId_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
        tickId_ = 0;
        tickedAt_ = g_get_monotonic_time();
        tickedCpu_ = processCpuMicros();
        queue_draw();
        // The pause starts when the window has painted this frame, and lasts by what it cost.
        painted_ = clock->signal_paint().connect(
            [this] {
                painted_.disconnect();
                const gint64 cpu = processCpuMicros();
                const gint64 spent = cpu >= 0 && tickedCpu_ >= 0 ? cpu - tickedCpu_ : g_get_monotonic_time() - tickedAt_;
                const double cost = static_cast<double>(spent) / 1e6;
                frameCost_ = frameCost_ < 0 ? cost : 0.7 * frameCost_ + 0.3 * cost;
                pause_ = Glib::signal_timeout().connect(
                    [this] {
                        pause_ = {};  // this source ends as it returns
                        requestFrame();
                        return false;
                    },
                    static_cast<unsigned>(std::lround(pauseAfterFrame(frameCost_) * 1000)));
            },
            true);  // after the window's own paint
        return false;
    });
}

void PresentationLoadingMark::setProgress(double progress, std::optional<Animation> animation) {
    const gint64 now = g_get_monotonic_time();
    if (animationStart_ < 0 && progress == to_) return;
    if (!animation || !animation->isAnimated() || !get_mapped() || presentationReducesMotion()) {
        from_ = to_ = progress;
        animationStart_ = -1;
    } else {
        from_ = progressAt(now);
        to_ = progress;
        animation_ = *animation;
        animationStart_ = now;
    }
    // Drawn with the next frame the mark asks for; shown at once when it is not turning yet.
    if (!get_mapped()) queue_draw();
}

double PresentationLoadingMark::progressAt(gint64 monotonicMicros) const {
    if (animationStart_ < 0) return to_;
    const double elapsed = static_cast<double>(monotonicMicros - animationStart_) / 1e6;
    if (elapsed >= animation_.settlingDuration()) return to_;
    const double p = animation_.progressAt(std::max(elapsed, 0.0));
    return from_ + (to_ - from_) * p;
}

double PresentationLoadingMark::displayedProgress() const { return progressAt(g_get_monotonic_time()); }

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
    drawMark(cr, (width - markSize_) / 2, (height - markSize_) / 2, markSize_, angleAt(seconds),
             progressAt(g_get_monotonic_time()));
}

}  // namespace velra
