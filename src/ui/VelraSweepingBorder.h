#pragma once
// A highlight that runs along an outline: a pale blue tail (10.5 % of the outline) and a white head
// (2.6 %) ending at `progress`, clipped to the inside of the outline so only the inner half of each
// stroke shows. Invisible while inactive; never takes the pointer. The caller animates progress:
//
//   border->progress().animateTo(1, Animation::linear(1.6));

#include <gtkmm/widget.h>

#include "ui/Animation.h"
#include "ui/AnimationTicker.h"
#include "ui/VelraShape.h"

namespace velra {

struct SweepTrims {
    double tailFrom, tailTo, headFrom, headTo;
    static SweepTrims at(double progress);
};

class VelraSweepingBorder : public Gtk::Widget {
public:
    VelraSweepingBorder(VelraShape outline, double progress = 0, bool isActive = true);

    void setOutline(VelraShape outline);
    AnimatedValue& progress() { return progress_; }
    void setActive(bool active);
    bool isActive() const { return isActive_; }

    // Draws the sweep for `progress` along `outline` in `bounds` (used by the widget and by tests).
    static void draw(cairo_t* cr, const VelraShape& outline, const Rect& bounds, double progress);

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    VelraShape outline_;
    AnimatedValue progress_;
    bool isActive_;
    AnimationTicker ticker_;
};

}  // namespace velra
