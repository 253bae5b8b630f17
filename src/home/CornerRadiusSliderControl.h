#pragma once
// The corner radius slider: a 210 × 40 capsule track whose white fill grows
// from 40 points at the minimum to the whole track at the maximum, a knob near
// the fill's end, the rounded value inside the fill (or past it, in white,
// while the fill is too short for it) and a "Default" mark while the rounded
// value is the default. A press jumps the value to the pointer without a tick;
// a drag ticks once each time the rounded value changes. The pointer is the
// left-right resize cursor over it. Tab reaches it and the left and right
// arrows step it a point (Home and End to the ends); screen readers read it as
// the "Corner Radius" slider with its value.
//
//   auto* slider =
//   Gtk::make_managed<CornerRadiusSliderControl>(CornerRadiusSliderControl::Range{0,
//   16, 12, 40}); slider->setValue(12); slider->onValueChanged = [&](double v)
//   { home.options().cornerRadiusValue = v; };

#include <gtkmm/gesturedrag.h>
#include <gtkmm/widget.h>

#include <functional>
#include <optional>

#include "core/Geometry.h"
#include "ui/Animation.h"
#include "ui/AnimationTicker.h"

namespace velra {

// The value under the pointer and the ticks of a drag (the tracking view's
// rules).
class CornerRadiusTrackingModel {
public:
    double minimumValue = 0;
    double maximumValue = 16;
    double thumbWidth = 40;
    double currentValue = 0;
    std::optional<long long> lastHapticStep;
    std::function<void(double)> onValueChanged;

    // The value at `x` in a view `width` wide; not rounded.
    double valueAt(double x, double width) const;
    // A press: jumps to the pointer, never ticks.
    void mouseDown(double x, double width);
    // A drag: ticks (HapticFeedback) whenever the rounded value differs from the
    // last event's.
    void mouseDragged(double x, double width);

private:
    void apply(double x, double width, bool isDrag);
};

// Where the slider's parts sit for a value.
struct CornerRadiusSliderLayout {
    double fillWidth = 0;
    bool isAtDefault = false;
    bool isValueInsideFill = false;
    long long shownValue = 0;
    Point defaultMarkCentre;
    Point outsideLabelCentre;
    Point insideLabelCentre;
    Point knobCentre;

    static CornerRadiusSliderLayout compute(double value, double minimum, double maximum, double defaultValue,
                                            double minimumFillWidth, double trackWidth);
};

class CornerRadiusSliderControl : public Gtk::Widget {
public:
    struct Range {
        double minimumValue = 0;
        double maximumValue = 16;
        double defaultValue = 12;
        double minimumFillWidth = 40;
    };
    static constexpr double width = 210;
    static constexpr double height = 40;

    explicit CornerRadiusSliderControl(Range range);
    ~CornerRadiusSliderControl() override;

    // The value from outside (the binding changed); no callback.
    void setValue(double value);
    double value() const { return tracking_.currentValue; }
    CornerRadiusTrackingModel& tracking() { return tracking_; }
    std::function<void(double)> onValueChanged;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void refreshFlags(bool animated);
    // A key's new value, as a press would set it.
    bool stepByKey(guint keyval);
    void updateAccessibleValue();

    Range range_;
    CornerRadiusTrackingModel tracking_;
    Glib::RefPtr<Gtk::GestureDrag> drag_;
    double pressX_ = 0;
    // Opacities of the default mark and of the inside and outside labels.
    AnimatedValue defaultMarkOpacity_{0};
    AnimatedValue insideLabelOpacity_{1};
    AnimatedValue outsideLabelOpacity_{0};
    AnimationTicker ticker_;
};

}  // namespace velra
