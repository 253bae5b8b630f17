#include "platform/KdeServerDecoration.h"

#include <gdk/wayland/gdkwayland.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <wayland-client.h>

#include "platform/WaylandGlobals.h"

namespace velra {

namespace {

// KDE's org_kde_kwin_server_decoration_manager and org_kde_kwin_server_decoration, version 1,
// described by hand: no header on the machine ships the protocol.
extern const wl_interface kKdeServerDecorationInterface;
const wl_interface* kKdeNoTypes[] = {nullptr};
const wl_interface* kKdeCreateTypes[] = {&kKdeServerDecorationInterface, &wl_surface_interface};
const wl_message kKdeManagerRequests[] = {{"create", "no", kKdeCreateTypes}};
const wl_message kKdeManagerEvents[] = {{"default_mode", "u", kKdeNoTypes}};
const wl_interface kKdeServerDecorationManagerInterface = {
    "org_kde_kwin_server_decoration_manager", 1, 1, kKdeManagerRequests, 1, kKdeManagerEvents};
const wl_message kKdeDecorationRequests[] = {{"release", "", kKdeNoTypes},
                                             {"request_mode", "u", kKdeNoTypes}};
const wl_message kKdeDecorationEvents[] = {{"mode", "u", kKdeNoTypes}};
const wl_interface kKdeServerDecorationInterface = {"org_kde_kwin_server_decoration", 1, 2, kKdeDecorationRequests,
                                                    1, kKdeDecorationEvents};
constexpr std::uint32_t kKdeCreate = 0, kKdeRelease = 0, kKdeRequestMode = 1, kKdeModeClient = 1;
constexpr const char* kKdeDecorationKey = "velra-kde-server-decoration";
constexpr const char* kKdeReleaseKey = "velra-kde-server-decoration-release";

// KWin's decoration manager, bound once on the toolkit's connection (null on another compositor).
// Only KWin: sway speaks the protocol too, and its test desktop draws no frames anyway; a second
// object there is untried.
wl_proxy* kdeServerDecorationManager(wl_display* display) {
    static wl_display* boundOn = nullptr;
    static wl_proxy* manager = nullptr;
    if (boundOn == display) return manager;
    boundOn = display;
    wayland::WaylandGlobals globals(display);
    const std::uint32_t found = globals.find(kKdeServerDecorationManagerInterface.name);
    // KWin offers its own shell protocol. The manager's events (the compositor's default mode) go to
    // the toolkit's queue, where nothing listens.
    if (found && globals.find("org_kde_plasma_shell"))
        manager = globals.bind(found, kKdeServerDecorationManagerInterface, 1);
    return manager;
}

}  // namespace

void askCompositorForNoDecoration(Gtk::Window& window) {
    // KWin runs in KDE's sessions: elsewhere not even the compositor's globals are asked for.
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    if (!desktop || !std::strstr(desktop, "KDE")) return;
    auto surface = window.get_surface();
    GdkDisplay* display = window.get_display()->gobj();
    if (!surface || !GDK_IS_WAYLAND_DISPLAY(display) || !GDK_IS_WAYLAND_SURFACE(surface->gobj())) return;
    GObject* object = G_OBJECT(window.gobj());
    if (g_object_get_data(object, kKdeDecorationKey)) return;
    wl_proxy* manager = kdeServerDecorationManager(gdk_wayland_display_get_wl_display(display));
    wl_surface* wl = gdk_wayland_surface_get_wl_surface(surface->gobj());
    if (!manager || !wl) return;
    // GTK's own object asked for a title bar when the surface was made. KWin takes the first object
    // of a surface that has none when its window is made, and a later one over it: so this one is
    // made once the window is (after map), and it comes before the window's first configure.
    wl_proxy* decoration = wl_proxy_marshal_constructor(manager, kKdeCreate, &kKdeServerDecorationInterface,
                                                        nullptr, wl);
    if (!decoration) return;
    wl_proxy_marshal(decoration, kKdeRequestMode, kKdeModeClient);
    g_object_set_data(object, kKdeDecorationKey, decoration);
    // Released before the toolkit destroys the surface (its own handler runs last).
    if (g_object_get_data(object, kKdeReleaseKey)) return;
    g_object_set_data(object, kKdeReleaseKey, GINT_TO_POINTER(1));
    g_signal_connect(object, "unrealize", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                         auto* d = static_cast<wl_proxy*>(g_object_steal_data(G_OBJECT(widget), kKdeDecorationKey));
                         if (!d) return;
                         wl_proxy_marshal(d, kKdeRelease);
                         wl_proxy_destroy(d);
                     }),
                     nullptr);
}

}  // namespace velra
