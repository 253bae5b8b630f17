#pragma once
// The zoom input of a canvas (the editor's pages or the Quick Look picture): a touchpad pinch where
// the X server and driver send one, and Ctrl+wheel, which stands in for it elsewhere (each notch a
// step of 10 %, the gesture ended when the wheel rests). Both zoom about the fingers or the pointer
// through the editor model's pinch handlers.

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/eventcontrollerscroll.h>
#include <gtkmm/gesturezoom.h>
#include <gtkmm/widget.h>

#include <functional>
#include <optional>

#include "core/Geometry.h"
#include "core/Scheduler.h"

namespace velra {

class VelraEditorModel;

class VelraCanvasZoomInput {
public:
    // Attaches to `widget` (removed again when destroyed). `stageInset` is how much larger the
    // widget is than the stage it zooms, which stays centred in it; `isActive` says whether the
    // widget's zoom is the one shown (a pinch or Ctrl+wheel while it is false passes on).
    VelraCanvasZoomInput(Gtk::Widget& widget, VelraEditorModel& editor, std::function<Size()> stageInset,
                         std::function<bool()> isActive = {});
    ~VelraCanvasZoomInput();
    VelraCanvasZoomInput(const VelraCanvasZoomInput&) = delete;
    VelraCanvasZoomInput& operator=(const VelraCanvasZoomInput&) = delete;

    // A point of the widget as a unit point of the stage (the centre when it has no size).
    UnitPoint stageUnitPoint(Point widgetPoint) const;
    // A point of the widget in the stage's own points.
    Point stagePoint(Point widgetPoint) const;
    // The pointer's last place over the widget.
    std::optional<Point> pointer() const { return pointer_; }

private:
    bool handleScroll(double dy);
    bool active() const { return !isActive_ || isActive_(); }
    std::optional<Point> pointerNow();

    Gtk::Widget& widget_;
    VelraEditorModel& editor_;
    std::function<Size()> stageInset_;
    std::function<bool()> isActive_;
    Glib::RefPtr<Gtk::GestureZoom> pinch_;
    Glib::RefPtr<Gtk::EventControllerScroll> wheel_;
    Glib::RefPtr<Gtk::EventControllerMotion> motion_;
    UnitPoint pinchAnchor_;
    double wheelMagnification_ = 1;
    StepHandle wheelEnd_;
    std::optional<Point> pointer_;
};

}  // namespace velra
