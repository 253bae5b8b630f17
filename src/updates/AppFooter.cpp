#include "updates/AppFooter.h"

#include <gtkmm/gestureclick.h>
#include <gtkmm/snapshot.h>
#include <pangomm/layout.h>

#include <cmath>

#include "home/FreeHomeView.h"
#include "ui/VelraMarkShape.h"
#include "updates/VelraUpdater.h"

namespace velra {

namespace {
constexpr double kButtonRadius = 14;
constexpr double kButtonInset = 34;  // from the right edge to the button's centre
}  // namespace

AppFooter::AppFooter(VelraUpdater& updater) : updater_(updater) {
    set_size_request(-1, kHeight);
    set_hexpand(true);
    set_vexpand(false);
    gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   "Open profile and check for updates", -1);
    phaseConnection_ = updater_.phase.observe([this](const VelraUpdater::Phase&) { queue_draw(); });

    auto click = Gtk::GestureClick::create();
    click->signal_released().connect([this](int, double x, double y) {
        if (isInsideProfileButton(x, y)) activateProfileButton();
    });
    add_controller(click);
}

void AppFooter::activateProfileButton() {
    if (canOpenProfile_ && openProfileUpdates_) openProfileUpdates_();
}

std::string AppFooter::versionText() { return "V" + FreeHomeView::appShortVersion(); }

bool AppFooter::isUpdateAvailable() const { return updater_.phase.get() == VelraUpdater::Phase::available; }

bool AppFooter::isInsideProfileButton(double x, double y) const {
    const double cx = get_width() - kButtonInset, cy = kHeight / 2.0;
    return std::hypot(x - cx, y - cy) <= kButtonRadius + 4;
}

void AppFooter::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const double w = get_width(), h = get_height();
    auto cr = snapshot->append_cairo(Gdk::Rectangle(0, 0, static_cast<int>(w), static_cast<int>(h)));

    // Logo.
    cr->save();
    cr->translate(20, (h - 18) / 2);
    VelraMarkShape::addPath(cr->cobj(), Rect{0, 0, 18, 18});
    cr->set_source_rgba(1, 1, 1, 0.9);
    cr->fill();
    cr->restore();

    if (isVersionVisible_) {
        auto layout = create_pango_layout(versionText());
        Pango::FontDescription font("Sans 9");
        font.set_weight(Pango::Weight::MEDIUM);
        layout->set_font_description(font);
        int tw = 0, th = 0;
        layout->get_pixel_size(tw, th);
        cr->move_to(46, (h - th) / 2);
        cr->set_source_rgba(1, 1, 1, 0.45);
        layout->show_in_cairo_context(cr);
    }

    // Profile-and-updates button.
    const double cx = w - kButtonInset, cy = h / 2;
    cr->arc(cx, cy, kButtonRadius, 0, 2 * M_PI);
    cr->set_source_rgba(1, 1, 1, canOpenProfile_ ? 0.1 : 0.05);
    cr->fill();
    cr->set_source_rgba(1, 1, 1, canOpenProfile_ ? 0.85 : 0.4);
    cr->set_line_width(1.6);
    cr->set_line_cap(Cairo::Context::LineCap::ROUND);
    if (isUpdateAvailable()) {
        cr->move_to(cx, cy - 6);
        cr->line_to(cx, cy + 4);
        cr->move_to(cx - 4, cy);
        cr->line_to(cx, cy + 4);
        cr->line_to(cx + 4, cy);
        cr->move_to(cx - 5, cy + 7);
        cr->line_to(cx + 5, cy + 7);
        cr->stroke();
        cr->arc(cx + 10, cy - 10, 3.5, 0, 2 * M_PI);
        cr->set_source_rgb(1.0, 0.23, 0.19);
        cr->fill();
    } else {
        cr->arc(cx, cy - 3, 3.5, 0, 2 * M_PI);
        cr->stroke();
        cr->arc(cx, cy + 9, 7, M_PI * 1.15, M_PI * 1.85);
        cr->stroke();
    }
}

}  // namespace velra
