#pragma once
// BlurOffsetModifier and OptionalCompositingGroup: named recipes over EffectBin.
//
//   auto* bin = Gtk::make_managed<EffectBin>(panel);
//   bin->animateTo(BlurOffsetModifier{8, 12, 0, 0.97}.effect(), Animation::timingCurve(kSharedEasing, 0.6));
//   OptionalCompositingGroup{true}.apply(*bin);

#include "ui/EffectBin.h"

namespace velra {

// Blur (radius, points), then scale about the centre, then offset (0, offsetY), then opacity.
struct BlurOffsetModifier {
    double blur = 0;
    double offsetY = 0;
    double opacity = 1;
    double scale = 1;

    Effect effect() const { return Effect{opacity, 0, offsetY, scale, blur, -1}; }
};

struct OptionalCompositingGroup {
    bool enabled = false;
    void apply(EffectBin& bin) const { bin.setCompositingGroup(enabled); }
};

}  // namespace velra
