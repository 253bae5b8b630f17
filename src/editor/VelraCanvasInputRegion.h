#pragma once
// Scrolling over the editor canvas as pan deltas: two-finger touchpad scrolling, and the mouse wheel
// (vertically; with Shift, horizontally), which on Linux is how most people scroll. Ctrl+wheel is
// the zoom's and passes on. Deltas are summed and delivered at most 120 times a second, none lost;
// the pan ends at the controller's scroll-end where the driver sends one, else 0.14 s after the
// last event. X11 sends no momentum.

#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/widget.h>

#include <functional>

#include "core/Geometry.h"
#include "core/Scheduler.h"

namespace velra {

// Points of pan per unit of a touchpad scroll delta. GTK reports X11 touchpad scrolling in wheel
// units (one notch's worth of finger travel per 1.0); a notch moves a page view by about this much.
inline constexpr double kTouchpadPointsPerScrollUnit = 20;
// Points of pan per wheel notch along an axis the canvas shows `extent` points of: the step
// desktop scrolled views take, about a tenth of a page.
double wheelPanStep(double extent);

// The delivery and end timing, apart from GTK so it runs on any scheduler.
class TrackpadPanCoalescer {
public:
    explicit TrackpadPanCoalescer(Scheduler& scheduler = Scheduler::main()) : scheduler_(scheduler) {}

    std::function<void(Size)> onTrackpadPan;
    std::function<void()> onTrackpadPanEnded;

    // A delta of the pan under way: delivered with the others of the next 1/120 s.
    void accumulatePanDelta(Size delta);
    // The fingers lifted: what is left is delivered at once, then the end.
    void endTrackpadPan();
    // Panning turned off or the region gone: forgets what is pending and reports no end.
    void stopTrackpadPan();
    bool isPanning() const { return panEnd_.pending(); }

private:
    void schedulePanEnd();
    void flushPendingPan();

    Scheduler& scheduler_;
    Size pendingPanDelta_;
    StepHandle panFlush_, panEnd_;
};

class VelraCanvasInputRegion {
public:
    // Attaches to `canvas`; the region must outlive nothing of the canvas (it removes its
    // controller when destroyed).
    explicit VelraCanvasInputRegion(Gtk::Widget& canvas, Scheduler& scheduler = Scheduler::main());
    ~VelraCanvasInputRegion();
    VelraCanvasInputRegion(const VelraCanvasInputRegion&) = delete;
    VelraCanvasInputRegion& operator=(const VelraCanvasInputRegion&) = delete;

    void setTrackpadPanEnabled(bool enabled);
    bool isTrackpadPanEnabled() const { return enabled_; }
    TrackpadPanCoalescer& pan() { return pan_; }

    enum class Source { touchpad, wheel };
    // The scroll handler, also for tests: true when the scroll was taken as a pan. `shift` turns a
    // wheel's vertical scrolling horizontal; `control` leaves it to the zoom.
    bool handleScroll(double dx, double dy, Source source, bool shift = false, bool control = false);

private:
    Gtk::Widget& canvas_;
    Glib::RefPtr<Gtk::EventControllerScroll> scroll_;
    TrackpadPanCoalescer pan_;
    bool enabled_ = true;
};

}  // namespace velra
