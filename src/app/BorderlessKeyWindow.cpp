#include "app/BorderlessKeyWindow.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include <cmath>

#include "core/Scheduler.h"
#include "platform/X11Window.h"

namespace velra {

namespace {
void installWindowStyle() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(R"(
        window.velra-borderless { background: transparent; }
        window.velra-borderless > .velra-window-frame {
            background-color: #000000;
            border: 1px solid rgba(255, 255, 255, 0.1);
            border-radius: 25px;
        }
    )");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}
}  // namespace

BorderlessKeyWindow::BorderlessKeyWindow(int width, int height, double cornerRadius) : cornerRadius_(cornerRadius) {
    installWindowStyle();
    set_decorated(false);
    set_resizable(false);
    set_default_size(width, height);
    add_css_class("velra-borderless");
    auto settings = Gtk::Settings::get_default();
    if (settings) settings->property_gtk_application_prefer_dark_theme() = true;
}

void BorderlessKeyWindow::on_realize() {
    Gtk::Window::on_realize();
}

void BorderlessKeyWindow::on_map() {
    Gtk::Window::on_map();
    updateShape();
    if (centerPending_) centerOnScreen();
}

void BorderlessKeyWindow::size_allocate_vfunc(int width, int height, int baseline) {
    Gtk::Window::size_allocate_vfunc(width, height, baseline);
    if (width != shapedWidth_ || height != shapedHeight_) updateShape();
}

void BorderlessKeyWindow::updateShape() {
    if (!get_mapped()) return;
    shapedWidth_ = get_width();
    shapedHeight_ = get_height();
    // With a compositor the transparent corners blend; without one they would show black.
    if (x11::isCompositing(*this)) x11::clearShape(*this);
    else x11::applyRoundedShape(*this, cornerRadius_);
}

void BorderlessKeyWindow::centerOnScreen() {
    if (!get_mapped()) {
        centerPending_ = true;
        return;
    }
    centerPending_ = false;
    auto screen = x11::visibleFrameFor(*this);
    if (!screen) return;
    int w = get_width(), h = get_height();
    if (w <= 0 || h <= 0) get_default_size(w, h);
    x11::moveTo(*this, {std::round(screen->x + (screen->width - w) / 2), std::round(screen->y + (screen->height - h) / 2)});
}

void BorderlessKeyWindow::makeKeyAndOrderFront() {
    present();
    x11::raiseAndFocus(*this);
}

}  // namespace velra
