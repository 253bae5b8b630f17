#pragma once
// The visual state of a collapsing option row, as one effect: opacity, blur (radius, points),
// vertical offset, and a scale about the top centre, so a row shrinks towards the row above it.
//
//   bin->animateTo(OptionClosure1VisualModifier{0, 0.55, -6, 0.996}.effect(), Animation::easeOut(0.17));

#include "ui/EffectModel.h"

namespace velra {

struct OptionClosure1VisualModifier {
    double opacity = 1;
    double blur = 0;
    double offsetY = 0;
    double scale = 1;

    Effect effect() const {
        Effect e;
        e.opacity = opacity;
        e.blur = blur;
        e.offsetY = offsetY;
        e.scale = scale;
        e.scaleAnchor = UnitPoint::top();
        return e;
    }
};

}  // namespace velra
