#pragma once
// The on/off switch of the window shadow and the other presentation options: a 62 × 40 capsule
// track in the panel gradient, a white fill with a round hole that fades in when on, the knob
// (a circle continuing the panel's gradient) sliding 22 points from x 20 to 42, and a faint
// outline. It has no action of its own and never takes the pointer: the row around it toggles it.
//
//   auto* toggle = Gtk::make_managed<ChromeShadowToggle>(isChromeShadowEnabled, canvasHeight);
//   row.onClick = [=] { toggle->setOn(!toggle->isOn()); };

#include <gtkmm/widget.h>

#include "ui/AnimationTicker.h"
#include "ui/ChromeShadowToggleModel.h"
#include "ui/VelraGradientMaskedCircle.h"

namespace velra {

class ChromeShadowToggle : public Gtk::Widget {
public:
    ChromeShadowToggle(bool isOn, double canvasHeight);
    ~ChromeShadowToggle() override;

    bool isOn() const { return model_.isOn(); }
    void setOn(bool on) { model_.setOn(on); }
    void setCanvasHeight(double canvasHeight) { knob_.setCanvasHeight(canvasHeight); }
    ChromeShadowToggleModel& model() { return model_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    ChromeShadowToggleModel model_;
    VelraGradientMaskedCircle knob_;
    AnimationTicker ticker_;
};

}  // namespace velra
