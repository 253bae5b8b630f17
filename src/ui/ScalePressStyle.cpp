/*
 * Wraps a label in an effect bin that starts released, then animates the bin's model whenever the
 * pressed state changes.
 */
#include "ui/ScalePressStyle.h"

#include "ui/EffectBin.h"

namespace velra {

Effect ScalePressStyle::effect(bool pressed) const {
    Effect e;
    e.scale = pressed ? pressedScale : 1;
    e.scaleAnchor = anchor;
    return e;
}

StyledButton ScalePressStyle::makeButton(Gtk::Widget& label, std::function<void()> action) const {
    auto* bin = Gtk::make_managed<EffectBin>(label);
    bin->setCompositingGroup(true);
    bin->setEffect(effect(false));
    // The callback holds a copy of the style, so a temporary style may be used.
    return makeStyledButton(*bin, VelraShape::capsule(), std::move(action),
                            [style = *this, bin](bool pressed) { style.setPressed(bin->model(), pressed); });
}

}  // namespace velra
