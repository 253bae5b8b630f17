#include "platform/X11ForeignDestroy.h"

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>

#include <optional>
#include <unordered_map>
#include <vector>

// Last: the extension writers' header of Xlib defines short macro names.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
// Its min and max macros would break the next file of a batched build.
#undef min
#undef max

namespace velra::x11 {

namespace {

struct LostWindow {
    GdkDisplay* display = nullptr;
    // The server's DestroyNotify, held back from the toolkit until the window is let go.
    std::optional<XEvent> destroyNotify;
};

// Ids are handed out by this client and not reused by it in practice: the map only grows by the
// windows other programs destroy.
std::unordered_map<unsigned long, LostWindow>& lostWindows() {
    static auto* windows = new std::unordered_map<unsigned long, LostWindow>;  // kept for the process
    return *windows;
}

// Lost windows whose GL drawables may still draw errors: from the loss until the toolkit has let go
// of the surface and the server has answered everything asked before.
int gUnsettledLosses = 0;

GdkDisplay* gdkDisplayOf(Display* xdisplay) {
    GSList* displays = gdk_display_manager_list_displays(gdk_display_manager_get());
    GdkDisplay* found = nullptr;
    for (GSList* d = displays; d && !found; d = d->next)
        if (GDK_IS_X11_DISPLAY(d->data) && gdk_x11_display_get_xdisplay(GDK_DISPLAY(d->data)) == xdisplay)
            found = GDK_DISPLAY(d->data);
    g_slist_free(displays);
    return found;
}

// The native widget (a window or a popover) of a live surface of the toolkit's with X id `xid`.
GtkNative* liveNativeOf(GdkDisplay* display, unsigned long xid) {
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    GdkSurface* surface = gdk_x11_surface_lookup_for_display(GDK_X11_DISPLAY(display), xid);
    if (!surface || gdk_surface_is_destroyed(surface)) return nullptr;
    return gtk_native_get_for_surface(surface);
}

struct LetGo {
    GtkWidget* widget;
    unsigned long xid;
};

gboolean letGoOfLostWindow(gpointer data) {
    const auto* request = static_cast<LetGo*>(data);
    GtkWidget* widget = request->widget;
    LostWindow& lost = lostWindows()[request->xid];
    // Closed as a window manager closes it: the window's owner decides what that means (the
    // toolkit closes realized windows only).
    if (GTK_IS_WINDOW(widget) && gtk_widget_get_realized(widget)) gtk_window_close(GTK_WINDOW(widget));
    // Whatever the owner kept, the dead X window is not used again: hidden and unrealized the
    // ordinary way (the renderer lets go of the surface before the surface goes), a window shown
    // again gets a new one.
    if (gtk_widget_get_realized(widget)) {
        gtk_widget_set_visible(widget, FALSE);
        gtk_widget_unrealize(widget);
    }
    XSync(gdk_x11_display_get_xdisplay(lost.display), False);
    --gUnsettledLosses;
    // Now the toolkit may see the server's notice: the surface is one it destroyed itself.
    if (lost.destroyNotify) {
        XPutBackEvent(gdk_x11_display_get_xdisplay(lost.display), &*lost.destroyNotify);
        lost.destroyNotify.reset();
    }
    return G_SOURCE_REMOVE;
}

// Marks `xid` lost and, once, lets go of its window on the next turn: not from inside the toolkit's
// event translation or Xlib's error processing, and before the next frame.
void windowLost(GdkDisplay* display, unsigned long xid, GtkNative* native) {
    auto [entry, added] = lostWindows().try_emplace(xid);
    if (!added) return;
    entry->second.display = display;
    ++gUnsettledLosses;
    g_idle_add_full(G_PRIORITY_HIGH, letGoOfLostWindow, new LetGo{GTK_WIDGET(g_object_ref(native)), xid},
                    [](gpointer data) {
                        auto* request = static_cast<LetGo*>(data);
                        g_object_unref(request->widget);
                        delete request;
                    });
}

// An error about a window of ours that another program destroyed is expected until the toolkit has
// let go of it, and may come before the server's DestroyNotify is read: a missing window or
// drawable that is a live surface of ours is such a loss. Dropped where Xlib turns the error off
// the wire, ahead of any error handler: the toolkit swaps its own handler in around its requests,
// and that one ends the process for an error it did not expect.
using WireToError = Bool (*)(Display*, XErrorEvent*, xError*);

// The errors looked at, and what Xlib did with each before.
struct FilteredError {
    int code;
    WireToError previous;
};
std::vector<FilteredError>& filteredErrors() {
    static auto* errors = new std::vector<FilteredError>;  // kept for the life of the process
    return *errors;
}

Bool reportUnlessAboutALostWindow(Display* xdisplay, XErrorEvent* error, xError* wire) {
    if (lostWindows().count(error->resourceid)) return False;
    if (error->error_code == BadWindow || error->error_code == BadDrawable) {
        GdkDisplay* display = gdkDisplayOf(xdisplay);
        if (GtkNative* native = liveNativeOf(display, error->resourceid)) {
            windowLost(display, error->resourceid, native);
            return False;
        }
    }
    // The GL drawable of the window (a GLX window of an id of its own) and the graphics contexts
    // made for it go with the window: letting go of them after the loss draws errors too.
    if (gUnsettledLosses > 0) return False;
    for (const auto& filtered : filteredErrors())
        if (filtered.code == error->error_code) return filtered.previous ? filtered.previous(xdisplay, error, wire) : True;
    return True;
}

void filterErrors(Display* xdisplay, int code) {
    filteredErrors().push_back({code, XESetWireToError(xdisplay, code, &reportUnlessAboutALostWindow)});
}

gboolean onForeignDestroyXEvent(GdkX11Display* x11Display, gpointer data, gpointer) {
    const auto* event = static_cast<const XEvent*>(data);
    if (event->type != DestroyNotify) return GDK_EVENT_PROPAGATE;
    const XDestroyWindowEvent& destroyed = event->xdestroywindow;
    if (destroyed.event != destroyed.window) return GDK_EVENT_PROPAGATE;  // about a child
    GdkDisplay* display = GDK_DISPLAY(x11Display);
    // A surface the toolkit destroyed itself is already marked so: the usual way. Left to the
    // toolkit, a live one would be destroyed as foreign, which aborts on a GL surface.
    GdkSurface* surface = gdk_x11_surface_lookup_for_display(x11Display, destroyed.window);
    if (!surface || gdk_surface_is_destroyed(surface)) return GDK_EVENT_PROPAGATE;
    GtkNative* native = gtk_native_get_for_surface(surface);
    if (!native) {
        // The toolkit's own hidden surface (its client leader, also the GL context's): nothing to
        // close, and the toolkit draws without it; only the requests on its id go unanswered.
        lostWindows()[destroyed.window].display = display;
        return GDK_EVENT_STOP;
    }
    windowLost(display, destroyed.window, native);
    lostWindows()[destroyed.window].destroyNotify = *event;
    return GDK_EVENT_STOP;
}

}  // namespace

void treatForeignDestroyAsClose(GdkDisplay* display) {
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    static const char* const kWatched = "velra-foreign-destroy-watched";
    if (g_object_get_data(G_OBJECT(display), kWatched)) return;
    g_object_set_data(G_OBJECT(display), kWatched, GINT_TO_POINTER(1));
    g_signal_connect(display, "xevent", G_CALLBACK(onForeignDestroyXEvent), nullptr);
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    for (int code : {BadWindow, BadDrawable, BadGC, BadPixmap, BadMatch}) filterErrors(xdisplay, code);
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (XQueryExtension(xdisplay, "GLX", &opcode, &firstEvent, &firstError))
        for (int glx : {2 /* BadDrawable */, 3 /* BadPixmap */, 5 /* BadCurrentWindow */, 11 /* BadCurrentDrawable */,
                        12 /* BadWindow */})
            filterErrors(xdisplay, firstError + glx);
}

void treatForeignDestroyAsClose() { treatForeignDestroyAsClose(gdk_display_get_default()); }

bool wasDestroyedByAnotherProgram(unsigned long xid) { return lostWindows().count(xid) > 0; }

}  // namespace velra::x11
