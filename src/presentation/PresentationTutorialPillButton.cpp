#include "presentation/PresentationTutorialPillButton.h"

#include <gtk/gtk.h>

#include "presentation/PresentationStyle.h"
#include "ui/KeyboardReach.h"
#include "ui/PressStyledButton.h"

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
    // A Tab stop (the presentation moves Tab among the tutorial's buttons); a click leaves the
    // focus where it was, so pointer users never see a ring.
    set_focusable(true);
    set_focus_on_click(false);
    followShownTextAsName(*this);
    set_cursor("default");
    signal_clicked().connect([this] {
        if (auto action = action_) action();
    });
}

void PresentationTutorialPillButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    Gtk::Button::snapshot_vfunc(snapshot);
    if (!showsKeyboardFocus(GTK_WIDGET(gobj()))) return;
    const float w = float(get_width()), h = float(get_height());
    const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, w, h);
    GskRoundedRect capsule;
    gsk_rounded_rect_init_from_rect(&capsule, &bounds, h / 2);
    appendFocusRing(snapshot->gobj(), capsule);
}

}  // namespace velra
