/*
 * Sets up a fixed-size, centred spinner that lets pointer input through and carries its own
 * colour.
 */
#include "ui/DarkNativeSpinner.h"

#include <gtk/gtk.h>
#include <gtkmm/cssprovider.h>

namespace velra {

DarkNativeSpinner::DarkNativeSpinner() {
    set_size_request(kSize, kSize);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);
    set_can_target(false);
    auto css = Gtk::CssProvider::create();
    // The light appearance's spinner: dark grey spokes, whatever the window's colours.
    css->load_from_data("spinner { color: rgba(0, 0, 0, 0.62); min-width: 16px; min-height: 16px; }");
    // The provider goes on this widget's own style context, so other spinners keep their colours;
    // application priority outranks the theme's.
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(gobj())), GTK_STYLE_PROVIDER(css->gobj()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    start();
}

}  // namespace velra
