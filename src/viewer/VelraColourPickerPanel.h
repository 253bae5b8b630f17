#pragma once
// The colour picker panel drawn from the viewer's model: the saturation and brightness field, the
// hue slider, the eyedropper and the opacity slider over a checkerboard, on a dark rounded panel
// whose move handle reaches 21 points above its top edge. The widget is the panel and the handle:
// 232 × 289, the panel's top edge 21 down. Drags write the model; the model's colour redraws it.

#include <cairo.h>
#include <gtkmm/widget.h>

#include <functional>

#include "core/Geometry.h"
#include "ui/StateBindings.h"

namespace velra {

class VelraQuickViewerView;
class ContentShapeButton;

class VelraColourPickerPanel : public Gtk::Widget {
public:
    enum class Part { field, hue, opacity };

    // The model must outlive the panel. `container` gives the size of the area it floats in.
    VelraColourPickerPanel(VelraQuickViewerView& viewer, std::function<Size()> container);
    ~VelraColourPickerPanel() override;

    // The widget's frame for an area of `container`: the panel around the model's centre, with the
    // handle's rise above it.
    static Rect frameIn(const VelraQuickViewerView& viewer, Size container);

    Gtk::Widget& part(Part which) const;
    Gtk::Widget& eyedropperButton() const;
    Gtk::Widget& moveHandle() const;

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    bool contains_vfunc(double x, double y) const override;

private:
    void release();

    VelraQuickViewerView& viewer_;
    Gtk::Widget* field_ = nullptr;
    Gtk::Widget* hue_ = nullptr;
    Gtk::Widget* opacity_ = nullptr;
    Gtk::Widget* eyedropperRegion_ = nullptr;
    ContentShapeButton* eyedropper_ = nullptr;
    Gtk::Widget* handleRegion_ = nullptr;
    Gtk::Widget* handle_ = nullptr;
    StateBindings bindings_;
};

// Draws one part of the picker for the colour (h, s, b, opacity) into `cr`, its frame at the origin
// (shared by the widget and the benchmark).
void drawColourPickerPart(cairo_t* cr, VelraColourPickerPanel::Part part, double hue, double saturation,
                          double brightness, double opacity);
// The panel's fill and border (no shadow) in its 232 × 268 frame at the origin.
void drawColourPickerBackground(cairo_t* cr);

}  // namespace velra
