#pragma once
// A fixed-size ShapeSurface look (a shape filled with a colour or a top-to-bottom gradient,
// optionally outlined by a 1-point stroke) with one child on it, centred at its natural size or
// filling it.
//
//   auto* pill = Gtk::make_managed<ShapeBin>(*row, VelraShape::roundedRectangle(30), ShapeFill::solid(white), std::nullopt, 384, 60);

#include <gdkmm/rgba.h>
#include <gtkmm/widget.h>

#include <optional>

#include "ui/ShapeSurface.h"
#include "ui/VelraShape.h"

namespace velra {

class ShapeBin : public Gtk::Widget {
public:
    enum class ChildPlacement { centred, fills };

    ShapeBin(Gtk::Widget& child, VelraShape shape, ShapeFill fill, std::optional<Gdk::RGBA> stroke, int width,
             int height, ChildPlacement placement = ChildPlacement::centred);
    ~ShapeBin() override;

protected:
    void measure_vfunc(Gtk::Orientation o, int, int& minimum, int& natural, int& minBaseline,
                       int& natBaseline) const override;
    void size_allocate_vfunc(int width, int height, int) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void release();

    Gtk::Widget* child_;
    VelraShape shape_;
    ShapeFill fill_;
    std::optional<Gdk::RGBA> stroke_;
    int width_, height_;
    ChildPlacement placement_;
};

}  // namespace velra
