#include "ui/PressStyledButton.h"

#include <gtk/gtk.h>
#include <gtkmm/cssprovider.h>

namespace velra {

namespace {

void installButtonReset(Gtk::Widget& anyWidget) {
    static bool installed = false;
    if (installed) return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(
        "button.velra-press-style, button.velra-press-style:hover, button.velra-press-style:active,"
        "button.velra-press-style:focus, button.velra-press-style:checked {"
        " background: none; border: none; box-shadow: none; outline: none; padding: 0;"
        " min-width: 0; min-height: 0; transition: none; }");
    gtk_style_context_add_provider_for_display(anyWidget.get_display()->gobj(), GTK_STYLE_PROVIDER(css->gobj()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

GQuark pressStyledQuark() {
    static const GQuark quark = g_quark_from_static_string("velra-press-styled");
    return quark;
}

}  // namespace

void markPressStyled(Gtk::Button& button) {
    g_object_set_qdata(G_OBJECT(button.gobj()), pressStyledQuark(), GINT_TO_POINTER(1));
}

bool isPressStyled(GtkWidget* widget) {
    return widget && g_object_get_qdata(G_OBJECT(widget), pressStyledQuark()) != nullptr;
}

bool isButtonPressed(const Gtk::Button& button) {
    return (button.get_state_flags() & Gtk::StateFlags::ACTIVE) == Gtk::StateFlags::ACTIVE;
}

void adoptPressStyle(Gtk::Button& button, std::function<void(bool pressed)> onPressedChanged) {
    installButtonReset(button);
    button.add_css_class("velra-press-style");
    markPressStyled(button);
    if (!onPressedChanged) return;
    // State flags change for many reasons (hover, focus, backdrop); the style hears only presses.
    button.signal_state_flags_changed().connect(
        [&button, pressed = false, onPressedChanged = std::move(onPressedChanged)](Gtk::StateFlags) mutable {
            const bool now = isButtonPressed(button);
            if (now == pressed) return;
            pressed = now;
            onPressedChanged(now);
        });
}

}  // namespace velra
