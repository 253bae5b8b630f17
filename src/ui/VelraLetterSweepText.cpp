/*
 * Draws one line of text that can change letter by letter. The model holds the text and the state
 * of the sweep; its change signal kicks the ticker, and asks for a new size when the text itself
 * differs. At rest the whole string is drawn as one layout; during a sweep two rows of separately
 * placed letters take its place.
 */
#include "ui/VelraLetterSweepText.h"

#include <gtk/gtk.h>

namespace velra {

VelraLetterSweepText::VelraLetterSweepText(std::string text, Pango::FontDescription font, Gdk::RGBA colour)
    : Glib::ObjectBase("VelraLetterSweepText"),
      model_(std::move(text)),
      font_(std::move(font)),
      colour_(colour),
      ticker_(*this, [this] { return model_.isAnimating(); }) {
    measuredText_ = model_.text();
    // The last measured text is compared so that a change that leaves the text alone costs no new
    // size negotiation; the ticker is kicked either way.
    model_.signalChanged().connect([this] {
        if (measuredText_ != model_.text()) {
            measuredText_ = model_.text();
            queue_resize();
        }
        ticker_.kick();
    });
    // Leaving the screen stops a running sweep where it is.
    signal_unmap().connect([this] { model_.disappear(); });
}

void VelraLetterSweepText::setFont(Pango::FontDescription font) {
    font_ = std::move(font);
    queue_resize();
}

void VelraLetterSweepText::setColour(Gdk::RGBA colour) {
    colour_ = colour;
    queue_draw();
}

Glib::RefPtr<Pango::Layout> VelraLetterSweepText::layoutFor(const std::string& text) const {
    auto layout = const_cast<VelraLetterSweepText*>(this)->create_pango_layout(text);
    layout->set_font_description(font_);
    return layout;
}

void VelraLetterSweepText::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                         int& minimum_baseline, int& natural_baseline) const {
    // An empty text is measured as a space, which keeps the line's height and baseline; only the
    // width becomes 0, so clearing the label does not collapse it vertically.
    auto layout = layoutFor(model_.text().empty() ? std::string(" ") : model_.text());
    int w = 0, h = 0;
    layout->get_pixel_size(w, h);
    if (model_.text().empty()) w = 0;
    minimum = natural = orientation == Gtk::Orientation::HORIZONTAL ? w : h;
    minimum_baseline = natural_baseline = -1;
    if (orientation == Gtk::Orientation::VERTICAL) minimum_baseline = natural_baseline = layout->get_baseline() / PANGO_SCALE;
}

void VelraLetterSweepText::drawRow(const Glib::RefPtr<Gtk::Snapshot>& snapshot,
                                   const std::vector<LetterSweepModel::Letter>& row) {
    GtkSnapshot* s = snapshot->gobj();
    double x = 0;
    for (const auto& letter : row) {
        auto layout = layoutFor(letter.text);
        int w = 0, h = 0;
        layout->get_pixel_size(w, h);
        // A letter too faint to see is not drawn, yet its width still moves x on, so the letters
        // after it keep their places.
        if (letter.opacity > 0.001) {
            gtk_snapshot_save(s);
            const graphene_point_t at = GRAPHENE_POINT_INIT(float(x), float(letter.offsetY));
            gtk_snapshot_translate(s, &at);
            gtk_snapshot_push_opacity(s, letter.opacity);
            gtk_snapshot_append_layout(s, layout->gobj(), colour_.gobj());
            gtk_snapshot_pop(s);
            gtk_snapshot_restore(s);
        }
        x += w;
    }
}

void VelraLetterSweepText::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    if (!model_.isSweeping()) {
        gtk_snapshot_append_layout(snapshot->gobj(), layoutFor(model_.text())->gobj(), colour_.gobj());
        return;
    }
    // Both rows start at x = 0, with the incoming letters over the outgoing ones.
    drawRow(snapshot, model_.outgoingRow());
    drawRow(snapshot, model_.incomingRow());
}

}  // namespace velra
