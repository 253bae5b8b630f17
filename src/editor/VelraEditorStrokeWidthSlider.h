#pragma once
// The slider that sets the width of new strokes: a dark capsule track and a white knob whose dark
// centre dot grows with the value, so the knob previews the width. A press sets the value where it
// lands and a drag follows the pointer; nothing is rounded.
//
// It reads and writes only its binding (an Observable), which must outlive it.

#include <gtkmm/widget.h>

#include <algorithm>

#include "core/Observable.h"
#include "ui/StateBindings.h"

namespace velra {

struct VelraStrokeWidthRange {
    double lower = 2;
    double upper = 42;
};

class VelraEditorStrokeWidthSlider : public Gtk::Widget {
public:
    static constexpr double kWidth = 216;
    static constexpr double kHeight = 38;
    static constexpr double kKnob = 38;

    // ---- Geometry for a slider `width` points wide ----
    static double trackLength(double width) { return std::max(width - kKnob, 1.0); }
    // Where the value lies in the range, clamped to 0 … 1 (equal bounds divide by 0.001).
    static double fraction(double value, VelraStrokeWidthRange range);
    // The knob's left edge.
    static double knobX(double value, VelraStrokeWidthRange range, double width);
    // The dark dot on the knob: 4 points at the lower end, 28 at the upper.
    static double dotDiameter(double value, VelraStrokeWidthRange range);
    // The value a press or drag at `x` (in the slider) sets.
    static double valueAt(double x, VelraStrokeWidthRange range, double width);

    VelraEditorStrokeWidthSlider(Observable<double>& value, VelraStrokeWidthRange range);
    ~VelraEditorStrokeWidthSlider() override;

    // What a press or a drag at `x` does (the gestures call it).
    void dragTo(double x);

protected:
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
    bool contains_vfunc(double x, double y) const override;

private:
    Observable<double>& value_;
    VelraStrokeWidthRange range_;
    StateBindings bindings_;
};

}  // namespace velra
