#pragma once
// The gradient behind the main window's content: black through "2B396D" to "CCCCCC", spread so that
// the bottom edge shows the colour at 1/1.3 of the way, softened by a blurred copy of itself.
// Fills whatever it is given; never takes the pointer.
//
// The copy is rendered at a quarter of the resolution, where its wide blur costs a small fraction
// and looks the same, and kept while the size stays: a panel that grows with the window every frame
// would otherwise blur its whole area anew on each.

#include <gtkmm/widget.h>

namespace velra {

class VelraGradientSurface : public Gtk::Widget {
public:
    VelraGradientSurface();

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    void on_unrealize() override;

private:
    // The blurred copy, rendered once per size at a quarter of the resolution.
    Glib::RefPtr<Gdk::Texture> softened(int width, int height);
    Glib::RefPtr<Gdk::Texture> softened_;
    int softenedWidth_ = 0, softenedHeight_ = 0;
};

}  // namespace velra
