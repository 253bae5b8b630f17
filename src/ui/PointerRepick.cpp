#include "ui/PointerRepick.h"

#include <gtk/gtk.h>

// Exported by GDK 4.8 without a public header: GTK asks it itself after a surface's layout changes.
extern "C" void gdk_surface_request_motion(GdkSurface* surface);

namespace velra {

namespace {

// Long enough for the motions that go with a change of what takes clicks (a toast widening, a row
// sliding in): the control may arrive under the pointer only at their end.
constexpr gint64 kRepickMicroseconds = 700000;

GdkSurface* surfaceOf(GtkWidget* widget) {
    GtkNative* native = gtk_widget_get_native(widget);
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    return surface && gdk_surface_get_mapped(surface) ? surface : nullptr;
}

void requestMotion(GdkSurface* surface) {
    gdk_surface_request_motion(surface);
    if (GdkFrameClock* clock = gdk_surface_get_frame_clock(surface))
        gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_FLUSH_EVENTS);
}

struct Repick {
    guint tick = 0;
    gint64 until = 0;
};

const char* kRepickKey = "velra-pointer-repick";

gboolean repickOnFrame(GtkWidget* widget, GdkFrameClock* clock, gpointer) {
    auto* repick = static_cast<Repick*>(g_object_get_data(G_OBJECT(widget), kRepickKey));
    if (GdkSurface* surface = surfaceOf(widget)) requestMotion(surface);
    if (!repick || gdk_frame_clock_get_frame_time(clock) < repick->until) return G_SOURCE_CONTINUE;
    repick->tick = 0;
    return G_SOURCE_REMOVE;
}

}  // namespace

void repickPointer(Gtk::Widget& widget) {
    GtkWidget* w = widget.gobj();
    GdkSurface* surface = surfaceOf(w);
    if (!surface) return;
    requestMotion(surface);
    // And at every frame of the motion that may follow, while this widget is shown.
    auto* repick = static_cast<Repick*>(g_object_get_data(G_OBJECT(w), kRepickKey));
    if (!repick) {
        repick = new Repick;
        g_object_set_data_full(G_OBJECT(w), kRepickKey, repick, [](gpointer p) { delete static_cast<Repick*>(p); });
    }
    GdkFrameClock* clock = gdk_surface_get_frame_clock(surface);
    repick->until = (clock ? gdk_frame_clock_get_frame_time(clock) : g_get_monotonic_time()) + kRepickMicroseconds;
    if (!repick->tick && gtk_widget_get_mapped(w)) repick->tick = gtk_widget_add_tick_callback(w, repickOnFrame, nullptr, nullptr);
}

void setCanTargetRepicking(Gtk::Widget& widget, bool canTarget) {
    if (widget.get_can_target() == canTarget) return;
    widget.set_can_target(canTarget);
    repickPointer(widget);
}

}  // namespace velra
