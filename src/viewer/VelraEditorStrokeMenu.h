#pragma once
// The toolbar's colour and stroke section: "Fill colour", a swatch of the drawing colour that opens
// and closes the colour picker, and "Stroke width", a pill with the stroke icon and a small swatch
// that opens and closes the stroke-width popover above the toolbar. All three views observe the
// viewer's model, which must outlive them.

#include <gtkmm/box.h>
#include <gtkmm/widget.h>

#include "core/Geometry.h"
#include "ui/StateBindings.h"

namespace velra {

class VelraQuickViewerView;
struct StyledButton;

// colourSwatch: a white disc filling its frame with a disc of `discSize` in the drawing colour
// (opacity included) centred on it.
class VelraEditorColourSwatch : public Gtk::Widget {
public:
    VelraEditorColourSwatch(VelraQuickViewerView& viewer, double discSize, double frame);
    ~VelraEditorColourSwatch() override;

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    VelraQuickViewerView& viewer_;
    double discSize_, frame_;
    StateBindings bindings_;
};

// The 104-point section: the two buttons 8 apart, centred in its 40-point height.
class VelraEditorStrokeMenu : public Gtk::Box {
public:
    static constexpr double kWidth = 104;
    // The "Stroke width" button's frame in the section (40 high).
    static constexpr Rect kStrokeButtonFrame{40, 4, 64, 32};

    explicit VelraEditorStrokeMenu(VelraQuickViewerView& viewer);

    Gtk::Widget& fillColourButton() const { return *fill_; }
    Gtk::Widget& strokeWidthButton() const { return *stroke_; }

private:
    Gtk::Widget* fill_ = nullptr;
    Gtk::Widget* stroke_ = nullptr;
};

// strokeWidthPopover: the dark 232 × 54 panel holding the width slider (range 2 … 42).
class VelraEditorStrokeWidthPopover : public Gtk::Widget {
public:
    static constexpr Size kSize{232, 54};
    // Its frame in the section of the "Stroke width" button: centred on the button, its bottom edge
    // 12 points above the button's top.
    static Rect frameInSection();

    explicit VelraEditorStrokeWidthPopover(VelraQuickViewerView& viewer);
    ~VelraEditorStrokeWidthPopover() override;

    Gtk::Widget& slider() const { return *slider_; }

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    bool contains_vfunc(double x, double y) const override;

private:
    Gtk::Widget* slider_ = nullptr;
};

}  // namespace velra
