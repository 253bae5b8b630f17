#pragma once
// A length of a layout that depends on published state and on the size the view is given: a change
// of the size (the window being resized) lands at once, a change of the state moves with the
// animation of its transaction, from where the length was last drawn.
//
//   AnimatedLength panelHeight{[&](Size s) { return home.entranceMinimumHeight(s.height); }};
//   bindings.onChange([&] { panelHeight.stateChanged(); stack->relayout(); }, home.captionStage);
//   stack->follow(panelHeight.motion());
//   ... in a frame: Rect{0, 0, s.width, panelHeight.at(s)}

#include <functional>

#include "core/Geometry.h"
#include "ui/Animation.h"

namespace velra {

class AnimatedLength {
public:
    explicit AnimatedLength(std::function<double(Size)> compute);

    // During layout: the length for `bounds` now, the moving part of a state change included.
    double at(Size bounds);
    // The state the length reads has changed: call from the change handler, inside the transaction.
    void stateChanged();
    // What moves while a state change animates (for the ticker of the view that lays out).
    AnimatedValue& motion() { return correction_; }

private:
    std::function<double(Size)> compute_;
    AnimatedValue correction_{0};
    Size lastBounds_;
    double lastTarget_ = 0;
    bool laidOut_ = false;
};

}  // namespace velra
