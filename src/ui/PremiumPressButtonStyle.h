#pragma once
// The press style of the home screen's and onboarding's buttons: while pressed, a faint dark veil
// and a white hairline over the label (rounded by `cornerRadius`), the label shrunk to 98.5 % and
// nudged half a point down. Pressing eases out over 0.1 s; letting go springs back (response 0.4 s,
// damping 0.55). The button sets no cursor of its own: the window's cursor arbitration shows the
// arrow over it unless a region of higher priority covers it.
//
//   auto* button = Gtk::make_managed<Gtk::Button>();
//   PremiumPressButtonStyle::apply(*button, *label, 16, /*rasterizesLabel=*/false);
//
// The style replaces the button's theme look entirely: the label is all that is drawn.

#include <gtkmm/button.h>

#include "ui/AnimationTicker.h"
#include "ui/EffectBin.h"
#include "ui/PressStyledButton.h"

namespace velra {

// The style's state and values over time; the widget only forwards presses and draws these.
class PremiumPressStyleModel {
public:
    PremiumPressStyleModel(double cornerRadius, bool rasterizesLabel);

    double cornerRadius() const { return cornerRadius_; }
    bool rasterizesLabel() const { return rasterizesLabel_; }

    void setPressed(bool pressed);
    bool isPressed() const { return pressed_; }

    // 0 at rest ... 1 fully pressed (a spring may overshoot slightly on release).
    double amount() const { return amount_.value(); }
    double veilOpacity() const;      // black
    double hairlineOpacity() const;  // white, 1 point
    double scale() const { return 1 - 0.015 * amount(); }
    double offsetY() const { return 0.5 * amount(); }
    bool isAnimating() const { return amount_.isAnimating(); }

    static Animation pressAnimation() { return Animation::easeOut(0.1); }
    static Animation releaseAnimation() { return Animation::spring(0.4, 0.55, 0); }

    AnimatedValue& amountValue() { return amount_; }

private:
    double cornerRadius_;
    bool rasterizesLabel_;
    bool pressed_ = false;
    AnimatedValue amount_{0};
};

class PremiumPressButtonStyle : public Gtk::Widget {
public:
    // Makes `label` the styled content of `button`. The style object is owned by the button.
    static PremiumPressButtonStyle* apply(Gtk::Button& button, Gtk::Widget& label, double cornerRadius,
                                          bool rasterizesLabel);

    PremiumPressButtonStyle(Gtk::Widget& label, double cornerRadius, bool rasterizesLabel);
    ~PremiumPressButtonStyle() override;

    PremiumPressStyleModel& model() { return model_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    EffectBin bin_;
    PremiumPressStyleModel model_;
    AnimationTicker ticker_;
};

}  // namespace velra
