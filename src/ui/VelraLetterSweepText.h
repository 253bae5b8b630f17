#pragma once
// A one-line label that sweeps to new text letter by letter (see LetterSweepModel). It always takes
// the size of its current text; the outgoing letters may overhang while they leave.
//
//   auto* label = Gtk::make_managed<VelraLetterSweepText>("Quick Look", font, colorFromHex("FFFFFF"));
//   label->setText("Editor");

#include <gtkmm/widget.h>
#include <pangomm/fontdescription.h>
#include <pangomm/layout.h>

#include "ui/AnimationTicker.h"
#include "ui/LetterSweepModel.h"

namespace velra {

class VelraLetterSweepText : public Gtk::Widget {
public:
    VelraLetterSweepText(std::string text, Pango::FontDescription font, Gdk::RGBA colour);

    void setText(std::string text) { model_.setText(std::move(text)); }
    void setFont(Pango::FontDescription font);
    void setColour(Gdk::RGBA colour);
    LetterSweepModel& model() { return model_; }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    Glib::RefPtr<Pango::Layout> layoutFor(const std::string& text) const;
    void drawRow(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const std::vector<LetterSweepModel::Letter>& row);

    LetterSweepModel model_;
    Pango::FontDescription font_;
    Gdk::RGBA colour_;
    std::string measuredText_;
    AnimationTicker ticker_;
};

}  // namespace velra
