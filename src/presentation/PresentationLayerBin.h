#pragma once
// A layer of the presentation root view: one child, drawn with an offset, a horizontal scale about
// its centre and an optional blur. Input still goes to the child's own place.

#include <gtkmm/widget.h>

namespace velra {

class PresentationLayerBin : public Gtk::Widget {
public:
    PresentationLayerBin();
    ~PresentationLayerBin() override;

    void setChild(Gtk::Widget* child);
    Gtk::Widget* child() const { return child_; }

    void setOffsetY(double offset);
    void setScaleX(double scale);
    // Blur radius in points; the sharp content stays beneath so the edges keep opaque.
    void setBlurRadius(double radius);
    double blurRadius() const { return blurRadius_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    Gtk::Widget* child_ = nullptr;
    double offsetY_ = 0, scaleX_ = 1, blurRadius_ = 0;
};

}  // namespace velra
