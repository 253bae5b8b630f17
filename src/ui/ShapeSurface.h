#pragma once
// A shape filled with one colour or a vertical gradient, optionally outlined: the look of panels,
// rows and pills. It fills the size it is given, asks for none, and never takes the pointer.
//
//   auto* pill = Gtk::make_managed<ShapeSurface>(VelraShape::roundedRectangle(30), ShapeFill::solid(white));

#include <gtkmm/widget.h>

#include <optional>

#include "ui/VelraShape.h"

namespace velra {

struct ShapeFill {
    Gdk::RGBA top;
    Gdk::RGBA bottom;  // the same as top for a plain fill
    static ShapeFill solid(const Gdk::RGBA& colour) { return {colour, colour}; }
    static ShapeFill verticalGradient(const Gdk::RGBA& top, const Gdk::RGBA& bottom) { return {top, bottom}; }
};

struct ShapeStroke {
    Gdk::RGBA colour;
    double width = 1;
};

class ShapeSurface : public Gtk::Widget {
public:
    ShapeSurface(VelraShape shape, std::optional<ShapeFill> fill, std::optional<ShapeStroke> stroke = std::nullopt);

    // Draws the surface into `bounds` (used by the widget and by views that draw it themselves).
    static void draw(cairo_t* cr, const VelraShape& shape, const Rect& bounds, const std::optional<ShapeFill>& fill,
                     const std::optional<ShapeStroke>& stroke);

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    bool contains_vfunc(double, double) const override { return false; }

private:
    VelraShape shape_;
    std::optional<ShapeFill> fill_;
    std::optional<ShapeStroke> stroke_;
};

}  // namespace velra
