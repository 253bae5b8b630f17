#include "presentation/PresentationTutorialPillButton.h"

#include "presentation/PresentationStyle.h"

namespace velra {

PresentationTutorialPillButton::PresentationTutorialPillButton(const Glib::ustring& title, int width,
                                                               std::function<void()> action)
    : action_(std::move(action)) {
    installPresentationStyle();
    set_label(title);
    add_css_class("velra-presentation-capsule");
    add_css_class("velra-presentation-pill");
    set_size_request(width, 28);
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::CENTER);
    // Keyboard focus stays with the presented content, where arrow keys belong.
    set_focusable(false);
    set_focus_on_click(false);
    set_cursor("default");
    signal_clicked().connect([this] {
        if (auto action = action_) action();
    });
}

}  // namespace velra
