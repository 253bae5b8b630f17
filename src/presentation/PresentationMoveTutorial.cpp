/*
 * Builds the column that explains how to move the window: an icon, a text, an Okay button and a
 * toggle that turns the instructions off. Clicks go to the controller, which holds both the
 * tutorial's progress and the toggle's value. The check box is painted from that value, and an
 * observer redraws it after a change, so it also follows changes made elsewhere.
 */
#include "presentation/PresentationMoveTutorial.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <cmath>

#include "presentation/PresentationHelpIcon.h"
#include "presentation/PresentationSessionController.h"
#include "presentation/PresentationStyle.h"
#include "presentation/PresentationTutorialPillButton.h"
#include "ui/KeyboardReach.h"
#include "ui/PressStyledButton.h"

namespace velra {

namespace {
// An empty box that holds vertical space and is no pointer target itself.
Gtk::Widget* gap(int height) {
    auto* box = Gtk::make_managed<Gtk::Box>();
    box->set_size_request(-1, height);
    box->set_can_target(false);
    return box;
}

// The toggle has no chrome of its own to carry a ring: it draws the keyboard's around its row.
class RingedPlainButton : public Gtk::Button {
protected:
    // The ring is appended after the button's own content, so it lies on top of the row.
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        Gtk::Button::snapshot_vfunc(snapshot);
        if (!showsKeyboardFocus(GTK_WIDGET(gobj()))) return;
        const graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, float(get_width()), float(get_height()));
        GskRoundedRect shape;
        gsk_rounded_rect_init_from_rect(&shape, &bounds, 4);
        appendFocusRing(snapshot->gobj(), shape);
    }
};
}  // namespace

PresentationMoveTutorial::PresentationMoveTutorial(PresentationSessionController& controller)
    : Gtk::Box(Gtk::Orientation::VERTICAL), controller_(controller) {
    installPresentationStyle();
    set_halign(Gtk::Align::CENTER);
    set_valign(Gtk::Align::START);

    // The column sets no spacing of its own, so these gaps give the distances, which differ from
    // item to item.
    append(*gap(31));
    auto* icon = Gtk::make_managed<PresentationHelpIcon>("presentation-move-help-icon", "arrow.up", 24,
                                                          PresentationColour{1, 1, 1, 0.92});
    icon->set_halign(Gtk::Align::CENTER);
    append(*icon);
    append(*gap(16));

    auto* text = Gtk::make_managed<Gtk::Label>(kMoveText);
    text->add_css_class("velra-presentation-move-text");
    text->set_justify(Gtk::Justification::CENTER);
    text->set_halign(Gtk::Align::CENTER);
    text->set_can_target(false);
    append(*text);
    append(*gap(18));

    auto* okay = Gtk::make_managed<PresentationTutorialPillButton>("Okay", 51, [this] {
        controller_.advancePresentationTutorial();
    });
    append(*okay);
    append(*gap(14));

    // The whole row toggles.
    auto* toggle = Gtk::make_managed<RingedPlainButton>();
    toggle->add_css_class("velra-presentation-plain");
    toggle->set_halign(Gtk::Align::CENTER);
    // A Tab stop like "Okay"; a click leaves the focus where it was.
    toggle->set_focusable(true);
    toggle->set_focus_on_click(false);
    toggle->set_cursor("default");
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    row->set_valign(Gtk::Align::CENTER);
    // The check box is kept as a member so that the observer and the draw function can reach it
    // after construction.
    checkBox_.set_content_width(17);
    checkBox_.set_content_height(17);
    checkBox_.set_valign(Gtk::Align::CENTER);
    checkBox_.set_draw_func(sigc::mem_fun(*this, &PresentationMoveTutorial::drawCheckBox));
    row->append(checkBox_);
    auto* label = Gtk::make_managed<Gtk::Label>("Do not show instructions again");
    label->add_css_class("velra-presentation-toggle-text");
    row->append(*label);
    toggle->set_child(*row);
    followShownTextAsName(*toggle);
    toggle->signal_clicked().connect([this] { controller_.toggleSuppressesPresentationTutorials(); });
    append(*toggle);
    toggle_ = toggle;

    suppressConnection_ =
        controller_.suppressesPresentationTutorials.observe([this](const bool&) { checkBox_.queue_draw(); });
}

// The observer captures this and uses checkBox_, so it is cut before either goes.
PresentationMoveTutorial::~PresentationMoveTutorial() { suppressConnection_.disconnect(); }

void PresentationMoveTutorial::drawCheckBox(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    const double r = 4, w = width, h = height;
    // Shrinks the radius along with the box, which keeps an inner outline parallel to the outer
    // one. On the 17-unit box an inset of 0.5 gives a side of 16 and a radius of 3.5. The inset
    // has to stay below r, or the corner radius would drop to 0 or less.
    auto rounded = [&](double inset) {
        const double x = inset, y = inset, ww = w - 2 * inset, hh = h - 2 * inset, rr = r - inset;
        cr->begin_new_sub_path();
        cr->arc(x + ww - rr, y + rr, rr, -M_PI / 2, 0);
        cr->arc(x + ww - rr, y + hh - rr, rr, 0, M_PI / 2);
        cr->arc(x + rr, y + hh - rr, rr, M_PI / 2, M_PI);
        cr->arc(x + rr, y + rr, rr, M_PI, 3 * M_PI / 2);
        cr->close_path();
    };
    rounded(0);
    cr->set_source_rgba(1, 1, 1, 0.10);
    cr->fill();
    // A stroke straddles its path: with a width of 1 and an inset of 0.5 it covers exactly the
    // outermost unit, where at an inset of 0 half of it would fall outside.
    rounded(0.5);  // a 1-point border inside the box
    cr->set_line_width(1);
    cr->set_source_rgba(1, 1, 1, 0.34);
    cr->stroke();
    // The value is read at paint time, not stored here. The 10-unit mark is centred, starting (17
    // - 10) / 2 = 3.5 units in from the left and the top.
    if (controller_.suppressesPresentationTutorials.get())
        drawPresentationSymbol(cr, "checkmark", (w - 10) / 2, (h - 10) / 2, 10, PresentationColour{1, 1, 1, 0.9}, 1.1);
}

}  // namespace velra
