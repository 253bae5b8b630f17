#pragma once
// The option switch's state over time. One spring (response 0.42 s, damping 0.84) carries the
// switch between off (0) and on (1); the knob and the fill's hole move together on it, so the hole
// stays under the knob all along.

#include <sigc++/sigc++.h>

#include "core/Geometry.h"
#include "ui/Animation.h"

namespace velra {

class ChromeShadowToggleModel {
public:
    static constexpr Size size{62, 40};
    static constexpr double offCenterX = 20;
    static constexpr double onCenterX = 42;
    static constexpr double knobDiameter = 28;

    explicit ChromeShadowToggleModel(bool isOn = false);

    bool isOn() const { return isOn_; }
    // Animates to the new state; nothing when it is the state already.
    void setOn(bool on);

    // 0 off ... 1 on; the spring passes the ends slightly.
    double progress() const { return progress_.value(); }
    double holeCenterX() const { return lerp(offCenterX, onCenterX, progress()); }
    Point knobCenter() const { return {holeCenterX(), size.height / 2}; }
    double fillOpacity() const;
    bool isAnimating() const { return progress_.isAnimating(); }

    static Animation animation() { return Animation::spring(0.42, 0.84, 0); }
    sigc::signal<void()>& signalChanged() { return progress_.signalChanged(); }

private:
    bool isOn_;
    AnimatedValue progress_;
};

}  // namespace velra
