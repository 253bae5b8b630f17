#pragma once
// The entrance of the option page's elements: hidden, an element is transparent, blurred 0.7,
// 7 points low and at 0.995 of its size (about its centre); it rises into place with a critically
// damped spring (response 0.72 s) that starts `delay` seconds after the change, in both directions.
//
//   auto* bin = Gtk::make_managed<EffectBin>(startRow);
//   bin->setEffect(ImagePageOptionEntranceModifier{visible, 0.42}.effect());    // as it is now
//   ImagePageOptionEntranceModifier{visible, 0.42}.update(bin->model());        // on each change

#include "ui/EffectModel.h"

namespace velra {

struct ImagePageOptionEntranceModifier {
    bool isVisible = false;
    double delay = 0;

    Effect effect() const {
        Effect e;
        if (isVisible) return e;
        e.opacity = 0;
        e.blur = 0.7;
        e.offsetY = 7;
        e.scale = 0.995;
        return e;
    }
    Animation animation() const { return Animation::spring(0.72, 1.0, 0).delayed(delay); }
    // Moves an element there when `isVisible` changed; nothing when it is there already.
    void update(EffectModel& element) const {
        if (element.target() == effect()) return;
        element.animateTo(effect(), animation());
    }
};

}  // namespace velra
