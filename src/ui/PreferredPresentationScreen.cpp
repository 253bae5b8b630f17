/*
 * Gathers the candidate monitors for a presentation and leaves the ranking to
 * `choosePresentationScreen`; the result is null without a display or a monitor.
 */
#include "ui/PreferredPresentationScreen.h"

#include <gdkmm/display.h>

#include "platform/X11Window.h"
#include "ui/GtkWindowPort.h"
#include "ui/WindowSizeManager.h"

namespace velra {

Glib::RefPtr<Gdk::Monitor> preferredPresentationScreen() {
    using Monitor = Glib::RefPtr<Gdk::Monitor>;
    std::optional<Monitor> windowScreen, mainScreen;
    std::vector<Monitor> screens;

    Glib::RefPtr<Gdk::Display> display = Gdk::Display::get_default();
    if (auto* port = dynamic_cast<GtkWindowPort*>(WindowSizeManager::shared().window())) {
        // The window's own display replaces the default one, so the lookups below ask the display
        // it is on.
        display = port->gtkWindow().get_display();
        // A window that isn't mapped gives no candidate, and the main screen is tried next.
        if (auto surface = port->gtkWindow().get_surface(); surface && port->gtkWindow().get_mapped())
            if (auto monitor = display->get_monitor_at_surface(surface)) windowScreen = monitor;
    }
    if (!display) return {};
    if (auto monitor = x11::mainMonitor(display)) mainScreen = monitor;
    auto list = display->get_monitors();
    for (guint i = 0; i < list->get_n_items(); ++i)
        if (auto monitor = std::dynamic_pointer_cast<Gdk::Monitor>(list->get_object(i))) screens.push_back(monitor);
    return choosePresentationScreen(windowScreen, mainScreen, screens).value_or(nullptr);
}

}  // namespace velra
