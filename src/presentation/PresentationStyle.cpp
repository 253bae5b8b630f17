/*
 * Installs one style sheet for the whole display, and widgets take part by adding its class names.
 * The first call that finds a display does the work, and later calls return at once. The shadow
 * value is spliced in between two pieces of raw text, so it comes from the shared constant in
 * WindowShadow.h and is not repeated here.
 */
#include "presentation/PresentationStyle.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <string>

#include "ui/WindowShadow.h"

namespace velra {

void installPresentationStyle() {
    // A plain flag without a lock, so calls belong on the GTK thread. It keeps a second view from
    // adding the same sheet again.
    static bool installed = false;
    if (installed) return;
    auto display = Gdk::Display::get_default();
    // Leaves the flag unset, so a later call tries again once there is a display.
    if (!display) return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    // Buttons drop the theme's chrome: the views draw their own capsules.
    css->load_from_data(std::string(R"(
        window.velra-presentation-window { background: transparent; box-shadow: none; }
        .velra-presentation-frame { background: transparent; }
        .velra-presentation-frame.velra-presentation-shadow { box-shadow: )" +
                        std::string(windowShadow::kBoxShadow) + R"(; }
        .velra-presentation-loading { background-color: #000000; }
        .velra-presentation-dim { background-color: rgba(0, 0, 0, 0.32); }
        .velra-presentation-notice {
            color: rgba(255, 255, 255, 0.76); font-size: 14px; font-weight: 500;
        }
        button.velra-presentation-capsule {
            background: #ffffff; background-image: none; border: none; box-shadow: none; outline: none;
            border-radius: 999px; padding: 0; margin: 0; min-height: 0; min-width: 0;
        }
        button.velra-presentation-capsule:hover, button.velra-presentation-capsule:active {
            background: #ffffff; background-image: none; box-shadow: none;
        }
        button.velra-presentation-close > label { color: #000000; font-size: 14px; font-weight: 500; }
        button.velra-presentation-close { padding-left: 22px; padding-right: 22px; min-height: 34px; }
        button.velra-presentation-pill > label {
            color: rgba(0, 0, 0, 0.58); font-size: 14px; font-weight: 500;
        }
        button.velra-presentation-plain {
            background: none; background-image: none; border: none; box-shadow: none; outline: none;
            padding: 0; margin: 0; min-height: 0; min-width: 0;
        }
        .velra-presentation-instruction {
            color: rgba(255, 255, 255, 0.5); font-size: 16px; font-weight: 400; line-height: 1.3;
        }
        .velra-presentation-note {
            color: rgba(255, 255, 255, 0.82); font-size: 14px; font-weight: 400; line-height: 1.35;
        }
        .velra-presentation-move-text {
            color: rgba(255, 255, 255, 0.82); font-size: 16px; font-weight: 400; line-height: 1.3;
        }
        .velra-presentation-toggle-text {
            color: rgba(255, 255, 255, 0.58); font-size: 12px; font-weight: 400;
        }
    )"));
    // The display holds its own reference to the provider, so the local one may go. Application
    // priority wins over the theme, while a user's own GTK style sheet still wins over this one.
    Gtk::StyleContext::add_provider_for_display(display, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace velra
