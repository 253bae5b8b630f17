#pragma once
// The drawn Figma mark: five coloured pieces on a 2 × 3 grid of cells. The option page's prototype
// icon (FigmaPrototypeAsset) draws it where its artwork is missing.

#include <gtkmm/widget.h>

#include <array>

#include "ui/VelraShape.h"

namespace velra {

class FigmaMark : public Gtk::Widget {
public:
    struct Piece {
        const char* hex;
        Rect cell;  // cw × ch, offset from the top-left corner
        enum class Shape { TopLeftRounded, Circle, Rectangle } shape;
    };
    static std::array<Piece, 5> pieces(const Size& size);
    // Draws the mark into `size` at the current origin.
    static void draw(cairo_t* cr, const Size& size);

    FigmaMark();

protected:
    void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
};

}  // namespace velra
