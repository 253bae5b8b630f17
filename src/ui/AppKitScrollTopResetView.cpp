#include "ui/AppKitScrollTopResetView.h"

#include <gtkmm/scrolledwindow.h>

namespace velra {

AppKitScrollTopResetView::AppKitScrollTopResetView()
    : Glib::ObjectBase("AppKitScrollTopResetView"), model_([this] { return scrollEnclosingScrollViewToTop(*this); }) {
    set_can_target(false);
    set_can_focus(false);
}

bool AppKitScrollTopResetView::scrollEnclosingScrollViewToTop(Gtk::Widget& widget) {
    for (Gtk::Widget* w = widget.get_parent(); w; w = w->get_parent()) {
        auto* scrolled = dynamic_cast<Gtk::ScrolledWindow*>(w);
        if (!scrolled) continue;
        if (!scrolled->get_child()) return false;
        // GTK's content grows downwards from the adjustment's lower bound, which is its top; a
        // content shorter than the view already rests there. There is no elasticity or content
        // inset to configure on this desktop.
        auto adjustment = scrolled->get_vadjustment();
        adjustment->set_value(adjustment->get_lower());
        return true;
    }
    return false;
}

void AppKitScrollTopResetView::measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                                             int& natural_baseline) const {
    minimum = natural = 0;
    minimum_baseline = natural_baseline = -1;
}

}  // namespace velra
