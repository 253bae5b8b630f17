#pragma once
// The gradient behind the main window's content: black through "2B396D" to "CCCCCC", spread so that
// the bottom edge shows the colour at 1/1.3 of the way, softened by a blurred copy of itself.
// Fills whatever it is given; never takes the pointer.
//
// The copy is rendered at a quarter of the resolution, where its wide blur costs a small fraction
// and looks the same, and kept while the size stays. While the size changes (the window growing
// over a transition) the last copy is stretched to fit and a new one is made once the size has
// held for a moment: at 0.32 opacity under the sharp gradient the stretch does not show, and a
// fresh blur on every frame of a resize costs the frame on a software renderer.

#include <glibmm/main.h>
#include <gtkmm/widget.h>

namespace velra {

class VelraGradientSurface : public Gtk::Widget {
public:
    VelraGradientSurface();
    ~VelraGradientSurface() override;

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    void on_unrealize() override;

private:
    // The blurred copy for this size, rendered at a quarter of the resolution; or, while the size
    // keeps changing, the last one (to be stretched) with its renewal scheduled.
    Glib::RefPtr<Gdk::Texture> softened(int width, int height);
    Glib::RefPtr<Gdk::Texture> render(int width, int height);
    Glib::RefPtr<Gdk::Texture> softened_;
    int softenedWidth_ = 0, softenedHeight_ = 0;
    sigc::connection renewal_;
};

}  // namespace velra
