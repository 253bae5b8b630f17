#pragma once
// The gradient behind the main window's content: black through "2B396D" to "CCCCCC", spread so that
// the bottom edge shows the colour at 1/1.3 of the way, softened by a blurred copy of itself.
// Fills whatever it is given; never takes the pointer.

#include <gtkmm/widget.h>

namespace velra {

class VelraGradientSurface : public Gtk::Widget {
public:
    VelraGradientSurface();

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
};

}  // namespace velra
